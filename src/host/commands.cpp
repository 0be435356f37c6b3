/*
 * Maps subcommand names to their functions through one static table. commands() hands the whole
 * table, in order, to the --help listing. findCommand scans the table by exact name and returns a
 * pointer into it, or null when nothing matches.
 */
#include "host/commands.h"

#include <cstdio>

#include "app/startup/startup.h"

namespace fenira::host {

// Defined among the host commands; they are declared here so the table below can take their
// addresses.
int vaultInfoCommand(const CommandContext& context);
int exportPdfCommand(const CommandContext& context);
int booksCommand(const CommandContext& context);
int backupCommand(const CommandContext& context);
int restoreCommand(const CommandContext& context);
int sealVerifyCommand(const CommandContext& context);
int camtReadCommand(const CommandContext& context);
int camtMatchCommand(const CommandContext& context);

namespace {

    // Prints the directory the host resolved, without checking that it exists, and always exits 0.
    int dataDirCommand(const CommandContext& context)
    {
        std::printf("%s\n", context.dataDirectory.c_str());
        return 0;
    }

}

// One line per subcommand, in the order --help lists them.
static const Command COMMANDS[] = {
    { "data-dir", "print the application-data directory in use", dataDirCommand },
    { "vault-info", "check the vault of the data directory (--repair, --recovery-key; password on stdin)",
        vaultInfoCommand },
    { "export-pdf", "write invoice PDFs as the batch export does (--out DIR, --invoice ID...; password on stdin)",
        exportPdfCommand },
    { "books", "print a year's statements, VAT figures and MCA2 summary as JSON (--year, --quarter; password on stdin)",
        booksCommand },
    { "backup", "write the full .fattz backup the app exports (--out FILE; password on stdin)", backupCommand },
    { "restore", "restore a backup file into the data directory, with an undo record (FILE; password on stdin)",
        restoreCommand },
    { "seal-verify", "check a document seal read from standard input and print the verdict as JSON",
        sealVerifyCommand },
    { "camt-read", "print what a camt.053 or camt.054 bank file holds as JSON (FILE)", camtReadCommand },
    { "camt-match", "print the invoices a bank file's credits would pay, recording nothing (FILE; password on stdin)",
        camtMatchCommand },
};

// The span views the static array, so it stays valid for the whole run.
std::span<const Command> commands() { return COMMANDS; }

const Command* findCommand(std::string_view name)
{
    // Exact, case-sensitive comparison in table order; the first match wins, so a repeated name
    // would hide the later line.
    for (const auto& command : COMMANDS)
        if (name == command.name)
            return &command;
    return nullptr;
}

}
