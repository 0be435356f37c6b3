#include <iostream>

#include "core/protection/protection.h"
#include "host/commands.h"

namespace fenira::host {

// `fenira vault-info [--repair] [--recovery-key]`: the data directory comes from --data-dir /
// FENIRA_DATA_DIR like every command; the password is read from standard input, never an argument.
int vaultInfoCommand(const CommandContext& context)
{
    // A --data-dir given after the command name comes later and wins.
    std::vector<std::string> args = { "--data-dir", context.dataDirectory.string() };
    args.insert(args.end(), context.args.begin(), context.args.end());
    return protection::runVaultInfo(args, std::cin, std::cout, std::cerr);
}

}
