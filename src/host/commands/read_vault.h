#pragma once

#include <filesystem>
#include <string_view>

#include "core/model/model.h"

namespace fenira::host {

// Reads the vault of `directory` for a command without writing anything there; a protected vault is unlocked with
// the password on standard input (the only place a command takes it). Returns 0 with `state` filled, else the
// command's exit code (2: not a directory, 1: no data, unreadable or still locked) after saying why on standard
// error, prefixed with `command`.
int readVaultForCommand(std::string_view command, const std::filesystem::path& directory, model::State& state);

}
