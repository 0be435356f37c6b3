// links: fenira_core_exchange
// libFuzzer target for client files read as text: decoding, the CSV parser, header recognition and the client
// rows. Any input must give well-formed rows and clients without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/exchange/exchange.h"
#include "core/util/text.h"

using namespace fenira::exchange;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Decoding must give valid UTF-8 for any bytes.
    std::string text = decodeText(bytes);
    check(isValidUtf8(text));

    Rows rows = importParseCSV(text);
    // Every parsed cell comes back trimmed, and no row is made only of empty cells.
    for (const Row& row : rows) {
        bool any = false;
        for (const std::string& cell : row) {
            check(cell == fenira::util::trim(cell));
            any = any || !cell.empty();
        }
        check(any);
    }

    auto file = readClientFile("fuzz.csv", bytes);
    // A refused file ends the run; only files that were read are checked further.
    if (!file)
        return 0;
    // The mapping has one entry per header.
    check(file->mapping.size() == file->headers.size());
    for (const fenira::Json& client : file->clients) {
        check(client.is_object() && client.contains("country"));
        // Every member of a client is a non-empty UTF-8 string, and only "notes" may contain line
        // breaks or tabs.
        for (const auto& [key, value] : client.items()) {
            std::string s = value.get<std::string>();
            check(!s.empty() && isValidUtf8(s));
            if (key != "notes")
                check(s.find_first_of("\r\n\t") == std::string::npos);
        }
    }
    ClientPreview preview = previewClientImport(file->clients, fenira::Json::array());
    // Against an empty client list, each imported client is counted exactly once, as new,
    // duplicate or error.
    check(preview.newCount + preview.duplicateCount + preview.errorCount == file->clients.size());
    (void)clientsToCsv(fenira::Json(file->clients), "it");
    return 0;
}
