#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "core/protection/secure_buffer.h"

namespace fenira::protection {

// `fenira vault-info --data-dir DIR [--repair] [--recovery-key]`: loads the vault exactly as the app does
// (same rescue order) and prints a JSON report: protection, envelope generation, the adopted copy, whether
// the recovery screen would show, record counts and the SHA-256 of the serialised vault after normalisation.
// Writes nothing unless --repair. A protected vault's password (or recovery key) is read from `in`, never
// from an argument. Exit codes: 0 data opened, 1 data not opened (recovery screen, wrong secret), 2 usage.
// `args` excludes the program and command names.
int runVaultInfo(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// One line of `in` (a password or recovery key on standard input) without its line end; the read buffer is
// wiped.
SecureText readSecretLine(std::istream& in);

}
