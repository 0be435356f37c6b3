// links: fenira_core_exchange
// libFuzzer target for the vCard reader: any bytes must give clients with a one-line name and UTF-8 texts, and the
// clients written back as vCard must read again to the same names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/exchange/exchange.h"

using namespace fenira::exchange;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<fenira::Json> clients = parseVCardImport(bytes);
    for (const fenira::Json& client : clients) {
        std::string name = client["name"].get<std::string>();
        check(!name.empty() && name.find_first_of("\r\n") == std::string::npos);
        for (const auto& [key, value] : client.items())
            check(isValidUtf8(value.get<std::string>()));
    }
    std::vector<fenira::Json> again = parseVCardImport(clientsToVCard(fenira::Json(clients)));
    check(again.size() == clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i)
        check(again[i]["name"] == clients[i]["name"]);
    return 0;
}
