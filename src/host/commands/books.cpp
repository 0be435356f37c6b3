#include <charconv>
#include <filesystem>
#include <iostream>

#include "core/accounting/accounting.h"
#include "core/model/model.h"
#include "core/util/util.h"
#include "host/commands.h"
#include "host/commands/read_vault.h"

namespace fenira::host {

namespace {

    int booksUsage()
    {
        std::cerr << "usage: fenira books --data-dir DIR --year YYYY [--quarter Q]\n"
                     "  The password of a protected vault is read from standard input.\n";
        return 2;
    }

    // A whole number in [low, high] and nothing else.
    bool readNumber(std::string_view text, int low, int high, int& value)
    {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
    }

}

// `fenira books --data-dir DIR --year YYYY [--quarter Q]`: the balance sheet, the income statement, the VAT figures
// and, for public-entity books, the MCA2 statement of accounts as JSON. Opens the vault the way vault-info does
// (nothing written to the data directory; a protected vault's password is read from standard input, never an
// argument). Exit codes: 0 printed, 1 the data could not be opened, 2 usage.
int booksCommand(const CommandContext& context)
{
    std::filesystem::path directory = context.dataDirectory;
    int year = 0;
    int quarter = 0;
    bool hasYear = false;
    const auto& args = context.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        bool hasValue = i + 1 < args.size();
        // A --data-dir given after the command name wins over the global one.
        if (arg == "--data-dir" && hasValue)
            directory = args[++i];
        else if (arg == "--year" && hasValue) {
            if (!readNumber(args[++i], 1900, 9999, year))
                return booksUsage();
            hasYear = true;
        } else if (arg == "--quarter" && hasValue) {
            if (!readNumber(args[++i], 1, 4, quarter))
                return booksUsage();
        } else {
            return booksUsage();
        }
    }
    if (!hasYear)
        return booksUsage();
    model::State state;
    if (int failed = readVaultForCommand("books", directory, state))
        return failed;
    std::cout << util::jsonStringify(accounting::booksReport(state, year, quarter), util::Indent::TwoSpaces) << "\n";
    return 0;
}

}
