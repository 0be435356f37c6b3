/*
 * Builds the JSON fixtures that the document tests share and runs the shell helpers they rely on.
 * profile, client and invoice return fresh values on each call. stateWith joins them into a
 * model::State whose one client has the id "c1", the id every invoice fixture points at. run
 * captures a command's standard output, and toolAvailable and decodeQrCodes build on it, while
 * tempDir gives callers a new directory for the files those commands read.
 */
#include "docs/fixtures.h"

#include <glib.h>

#include <array>
#include <cstdio>
#include <memory>

namespace fenira::docs::test {

Json profile()
{
    // Both a QR-IBAN and an ordinary IBAN are set, so a test can drop either one; postalLayout
    // "none" with zero offsets leaves the address window off unless a test overrides it.
    return Json {
        { "name", "Muster Treuhand GmbH" },
        { "street", "Bahnhofstrasse" },
        { "number", "12" },
        { "zip", "8001" },
        { "city", "Zürich" },
        { "country", "CH" },
        { "iban", "CH9300762011623852957" },
        { "qrIban", "CH4431999123000889012" },
        { "bankBic", "" },
        { "bankName", "" },
        { "vatNumber", "CHE-123.456.789 MWST" },
        { "vatRate", 8.1 },
        { "currency", "CHF" },
        { "email", "info@muster.ch" },
        { "phone", "+41 44 123 45 67" },
        { "logo", "" },
        { "brandColor", "#0e0e0c" },
        { "slogan", "Zahlen mit Sorgfalt" },
        { "website", "https://muster.ch" },
        { "docLogoSize", 22 },
        { "docNameSize", 24 },
        { "docSealSize", 20 },
        { "docNameFont", "serif-italic" },
        { "notesPosition", "bottom" },
        { "legalFooter", "" },
        { "postalLayout", "none" },
        { "postalOffsetX", 0 },
        { "postalOffsetY", 0 },
    };
}

Json client(const std::string& id)
{
    return Json { { "id", id }, { "name", "Pia-Maria Rutschmann-Schnyder" }, { "contactPerson", "" },
        { "street", "Grosse Marktgasse" }, { "number", "28" }, { "zip", "9400" }, { "city", "Rorschach" },
        { "country", "CH" }, { "email", "" }, { "phone", "" } };
}

Json invoice(const std::string& id, const std::string& number, int lines)
{
    Json items = Json::array();
    // Each line is 1 × 100 at 8.1 %, so n lines total n × 108.10 with VAT, e.g. 216.20 for two.
    for (int i = 0; i < lines; ++i)
        items.push_back(Json { { "description", "Beratung Position " + std::to_string(i + 1) }, { "qty", 1 },
            { "price", 100 }, { "vatRate", 8.1 } });
    // clientId is always "c1" and the snapshot is the default client, whatever id the invoice
    // gets; _issuedNumber starts equal to number.
    return Json { { "id", id }, { "kind", "invoice" }, { "number", number }, { "_issuedNumber", number },
        { "date", "2026-03-05" }, { "dueDate", "2026-04-04" }, { "clientId", "c1" }, { "clientSnapshot", client() },
        { "items", items }, { "notes", "" }, { "vatRate", 8.1 }, { "vatIncluded", false }, { "status", "open" },
        { "paidAt", nullptr }, { "reminders", Json::array() }, { "isTemplate", false } };
}

model::State stateWith(const Json& invoices, const Json& config)
{
    model::State state;
    state.config = config;
    state.clients = Json::array({ client() });
    state.invoices = invoices;
    return state;
}

std::string run(const std::string& command)
{
    std::string output;
    // pclose as deleter closes the pipe and waits for the shell on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return output;
    std::array<char, 4096> buffer {};
    std::size_t n;
    // fread returns 0 at the end of output or on error, which ends the loop.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), n);
    return output;
}

std::string tempDir()
{
    // g_dir_make_tmp replaces the XXXXXX to create a new directory; if it returns null, the path
    // falls back to /tmp.
    gchar* dir = g_dir_make_tmp("fenira-docs-test-XXXXXX", nullptr);
    std::string path = dir ? dir : "/tmp";
    g_free(dir);
    return path;
}

// command -v prints a path only when the tool is found, so any output means it is available.
bool toolAvailable(const std::string& tool) { return !run("command -v " + tool + " 2>/dev/null").empty(); }

std::vector<std::string> decodeQrCodes(const std::string& pdfPath)
{
    const std::string script = std::string(FENIRA_SOURCE_DIR) + "/tests/docs/decode_qr.py";
    std::string output = run("/usr/bin/python3 " + script + " " + pdfPath + " 2>/dev/null");
    std::vector<std::string> codes;
    std::size_t start = 0;
    // Splits the output on newlines; a last line without a newline still counts, and empty lines
    // are skipped. Each line is parsed as a JSON string, so a decoded payload may hold newlines of
    // its own.
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        if (end > start)
            codes.push_back(Json::parse(output.substr(start, end - start)).get<std::string>());
        start = end + 1;
    }
    return codes;
}

}
