#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Subcommands of the fenira executable (`fenira vault-info`, `fenira export-pdf ...`). To add one, write
// its function in src/host/commands/<name>.cpp (picked up by the build) and add one line to the table
// in commands.cpp.
namespace fenira::host {

struct CommandContext {
    std::filesystem::path dataDirectory; // --data-dir / FENIRA_DATA_DIR / the XDG default
    std::vector<std::string> args; // the arguments after the command name
};

struct Command {
    const char* name;
    const char* summary; // one line for --help
    int (*run)(const CommandContext&);
};

std::span<const Command> commands();
const Command* findCommand(std::string_view name);

}
