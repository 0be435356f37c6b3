/*
 * Implements the camt-read and camt-match subcommands. readStatement applies the size limit, reads
 * a bank file whole and parses it. camt-read prints the parsed statement through the JSON
 * builders. camt-match also opens the data directory read-only with readVaultForCommand and passes
 * both to the bank review builder along with today's local date. It then prints the proposed
 * invoice for each credit, the debits, the warnings and the balance comparison. The builders write
 * absent optionals as null and add flag fields only when they are set.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/banking/bank_review.h"
#include "core/banking/banking.h"
#include "core/model/model.h"
#include "core/util/util.h"
#include "host/commands.h"
#include "host/commands/read_vault.h"

namespace fenira::host {

namespace {

    namespace bs = app::bankscreens;

    // Absent text becomes JSON null rather than an empty string, so a missing value can be told
    // apart from an empty one.
    Json optionalText(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

    Json balanceJson(const std::optional<banking::Balance>& balance)
    {
        if (!balance)
            return nullptr;
        return Json { { "amount", balance->amount }, { "currency", balance->currency }, { "date", balance->date } };
    }

    Json accountJson(const banking::Account& account)
    {
        return Json { { "iban", account.iban }, { "owner", account.owner }, { "currency", account.currency } };
    }

    Json entryJson(const banking::Entry& entry)
    {
        Json out = Json::object();
        out["date"] = entry.date;
        out["valueDate"] = entry.valueDate;
        out["amount"] = entry.amount;
        out["currency"] = entry.currency;
        out["direction"] = entry.direction;
        out["reference"] = optionalText(entry.reference);
        out["referenceIsFreeText"] = entry.referenceIsFreeText;
        out["description"] = entry.description;
        // A payer without an IBAN still appears as an object with iban null; an entry with no
        // payer at all gives null.
        out["payer"] = entry.payer ? Json { { "name", entry.payer->name }, { "iban", optionalText(entry.payer->iban) } }
                                   : Json(nullptr);
        out["acctIban"] = entry.acctIban;
        // These three keys appear only when set, so readers must treat a missing key as false or
        // zero (batchCount 0 is never printed).
        if (entry.detailsInNotification)
            out["detailsInNotification"] = true;
        if (entry.batchCount > 0)
            out["batchCount"] = entry.batchCount;
        if (entry.reversal)
            out["reversal"] = true;
        return out;
    }

    Json statementJson(const banking::Statement& statement)
    {
        Json out = Json::object();
        // Any kind other than Notification is reported as "statement".
        out["kind"] = statement.kind == banking::FileKind::Notification ? "notification" : "statement";
        out["account"] = accountJson(statement.account);
        out["period"] = Json { { "from", statement.period.from }, { "to", statement.period.to } };
        out["closingBalance"] = balanceJson(statement.closingBalance);
        Json statements = Json::array();
        // Each statement held in the file is listed with its own account, period and closing
        // balance, beside the top-level ones taken from the Statement itself.
        for (const auto& s : statement.statements)
            statements.push_back(Json { { "account", accountJson(s.account) },
                { "period", Json { { "from", s.period.from }, { "to", s.period.to } } },
                { "closingBalance", balanceJson(s.closingBalance) } });
        out["statements"] = std::move(statements);
        out["skippedInvalid"] = statement.skippedInvalid;
        out["batchesWithoutDetails"] = statement.batchesWithoutDetails;
        Json entries = Json::array();
        for (const auto& e : statement.entries)
            entries.push_back(entryJson(e));
        out["entries"] = std::move(entries);
        return out;
    }

    // The file read whole, refused above the reader's limit before it is read. 0, else the exit code.
    int readStatement(std::string_view command, const std::filesystem::path& path, banking::Statement& statement)
    {
        std::error_code error;
        // A failing file_size, for example on a missing path, is caught before the size check. A
        // path that exists but is not a regular file is reported the same way.
        auto size = std::filesystem::file_size(path, error);
        if (error || !std::filesystem::is_regular_file(path, error)) {
            std::cerr << command << ": cannot read " << path.string() << "\n";
            return 1;
        }
        // Refusing above kMaxCamtBytes before opening the file keeps an oversized file from being
        // read into memory; both cases exit 1.
        if (size > banking::kMaxCamtBytes) {
            std::cerr << command << ": " << path.string() << " is too large for a bank file\n";
            return 1;
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in && !in.eof()) {
            std::cerr << command << ": cannot read " << path.string() << "\n";
            return 1;
        }
        auto parsed = banking::parseCamt(text.str());
        if (!parsed) {
            std::cerr << command << ": not a readable camt.053 or camt.054 file: " << parsed.error().detail << "\n";
            return 1;
        }
        // The caller's statement is assigned only on success; on any failure it is left untouched
        // and the exit code is returned.
        statement = std::move(*parsed);
        return 0;
    }

    int camtReadUsage()
    {
        std::cerr << "usage: fenira camt-read FILE\n";
        return 2;
    }

    int camtMatchUsage()
    {
        std::cerr << "usage: fenira camt-match --data-dir DIR FILE\n"
                     "  The password of a protected vault is read from standard input.\n";
        return 2;
    }

    // Gives the stable key printed under "refused". None yields an empty string, but callers print
    // the key only for rows whose block is not None.
    std::string_view blockName(bs::Block block)
    {
        switch (block) {
        case bs::Block::Batch:
            return "batch_in_notification";
        case bs::Block::Foreign:
            return "foreign_currency";
        case bs::Block::None:
            break;
        }
        return "";
    }

}

// `fenira camt-read FILE`: what the reader found in a camt.053 statement or camt.054 notification, as JSON. Exit
// codes: 0 printed, 1 the file could not be read, 2 usage.
int camtReadCommand(const CommandContext& context)
{
    // Exactly one argument, not starting with "--", is accepted; "camt-read --x" or two files give
    // the usage text and exit 2. No data directory is needed.
    if (context.args.size() != 1 || context.args[0].starts_with("--"))
        return camtReadUsage();
    banking::Statement statement;
    if (int failed = readStatement("camt-read", context.args[0], statement))
        return failed;
    std::cout << util::jsonStringify(statementJson(statement), util::Indent::TwoSpaces) << "\n";
    return 0;
}

// `fenira camt-match --data-dir DIR FILE`: the invoice the review dialog would propose for every credit, without
// recording anything. The vault is opened as `fenira books` does (read only; the password on standard input).
int camtMatchCommand(const CommandContext& context)
{
    std::filesystem::path directory = context.dataDirectory;
    std::optional<std::filesystem::path> file;
    const auto& args = context.args;
    // The first non-option argument is the file. A second one, or any option other than --data-dir
    // with a value, is a usage error; a --data-dir here replaces the global one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--data-dir" && i + 1 < args.size())
            directory = args[++i];
        else if (!arg.starts_with("--") && !file)
            file = std::filesystem::path(args[i]);
        else
            return camtMatchUsage();
    }
    if (!file)
        return camtMatchUsage();
    // The bank file is read and parsed before the vault is opened, so a bad file fails before any
    // password is read from standard input.
    banking::Statement statement;
    if (int failed = readStatement("camt-match", *file, statement))
        return failed;
    model::State state;
    if (int failed = readVaultForCommand("camt-match", directory, state))
        return failed;
    // The statement is moved into the review. From here on, entries are read through
    // review.statement, which the rows and debits index.
    auto review = bs::buildReview(
        state, std::move(statement), file->filename().string(), util::formatIsoDate(util::localToday()));

    Json out = Json::object();
    out["kind"] = review.statement.kind == banking::FileKind::Notification ? "notification" : "statement";
    out["account"] = accountJson(review.statement.account);
    Json warnings = Json::array();
    if (review.accountMismatch)
        warnings.push_back("iban_mismatch");
    if (review.statement.skippedInvalid > 0)
        warnings.push_back("skipped_invalid");
    if (review.sharedReferences)
        warnings.push_back("shared_references");
    if (review.statement.batchesWithoutDetails > 0)
        warnings.push_back("batches_without_details");
    out["warnings"] = std::move(warnings);
    Json matches = Json::array();
    for (const auto& row : review.rows) {
        Json m = Json::object();
        // row.entry indexes review.statement.entries; row.candidate, when present, indexes
        // review.candidates.
        m["entry"] = entryJson(review.statement.entries[row.entry]);
        if (row.candidate) {
            const auto& c = review.candidates[*row.candidate];
            Json invoice = Json::object();
            invoice["id"] = c.id;
            invoice["number"] = c.number;
            // A candidate without an amount prints null rather than zero.
            invoice["amount"] = c.amount ? Json(*c.amount) : Json(nullptr);
            invoice["currency"] = c.currency;
            invoice["customer"] = c.payerName;
            m["invoice"] = std::move(invoice);
        } else {
            m["invoice"] = nullptr;
        }
        m["confidence"] = std::string(banking::confidenceName(row.confidence));
        m["reason"] = row.reason;
        m["preselected"] = row.selected;
        // The "refused" key is added only for a blocked row, named by blockName.
        if (row.block != bs::Block::None)
            m["refused"] = std::string(blockName(row.block));
        matches.push_back(std::move(m));
    }
    out["matches"] = std::move(matches);
    Json debits = Json::array();
    for (const auto& d : review.debits) {
        Json debit = Json::object();
        debit["entry"] = entryJson(review.statement.entries[d.entry]);
        debit["booked"] = d.booked;
        if (d.foreign)
            debit["refused"] = "foreign_currency";
        debits.push_back(std::move(debit));
    }
    out["debits"] = std::move(debits);
    // The key is always present: null unless the review produced a balance comparison.
    out["balance"] = nullptr;
    if (review.balance) {
        Json balance = Json::object();
        balance["statement"] = review.balance->statement;
        balance["books"] = review.balance->books;
        balance["difference"] = review.balance->difference;
        balance["agrees"] = review.balance->agrees;
        balance["date"] = review.balance->date;
        out["balance"] = std::move(balance);
    }
    std::cout << util::jsonStringify(out, util::Indent::TwoSpaces) << "\n";
    return 0;
}

}
