#pragma once

#include <string>
#include <vector>

#include "core/model/state.h"
#include "core/util/json.h"

namespace fenira::docs::test {

// A business profile with QR-IBAN and IBAN, as the first-run form leaves it.
Json profile();
// A Swiss client.
Json client(const std::string& id = "c1");
// An open invoice with `lines` lines of 100.00 at 8.1 %.
Json invoice(const std::string& id, const std::string& number, int lines = 1);
// A state holding the profile, one client and the given invoices.
model::State stateWith(const Json& invoices, const Json& config = profile());

// Runs a command, returns its standard output ("" on failure).
std::string run(const std::string& command);
std::string tempDir();
bool toolAvailable(const std::string& tool);
// Every QR code of a PDF's pages, rasterised with pdftoppm and read with ZXing-cpp (tests/docs/decode_qr.py).
std::vector<std::string> decodeQrCodes(const std::string& pdfPath);

}
