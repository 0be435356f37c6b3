#include <filesystem>
#include <iostream>

#include "core/model/model.h"
#include "core/util/util.h"
#include "docs/docs.h"
#include "host/commands.h"
#include "host/commands/read_vault.h"

namespace fenira::host {

// `fenira export-pdf --data-dir DIR --out DIR [--invoice ID]...`: opens the vault the way vault-info does
// (same rescue order, nothing written to the data directory; a protected vault's password is read from
// standard input, never an argument) and writes the files the batch export writes.
// Exit codes: 0 every file written, 1 some failed or the data could not be opened, 2 usage.
int exportPdfCommand(const CommandContext& context)
{
    std::filesystem::path directory = context.dataDirectory;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < context.args.size(); ++i) {
        // A --data-dir given after the command name wins over the global one.
        if (context.args[i] == "--data-dir" && i + 1 < context.args.size())
            directory = context.args[++i];
        else
            args.push_back(context.args[i]);
    }
    model::State state;
    if (int failed = readVaultForCommand("export-pdf", directory, state))
        return failed;
    return docs::runExportPdf(
        args, model::vaultPayload(state), state.lang.empty() ? "it" : state.lang, std::cout, std::cerr);
}

}
