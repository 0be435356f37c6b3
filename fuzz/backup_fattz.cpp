// links: fenira_core_backup
// libFuzzer target for the .fattz and backup readers: the client import's reader and the restore must never
// crash on any input, a restore either refuses or yields data whose members have the types the apply step
// trusts, and applying it and undoing it again must give back the state before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/backup/backup.h"
#include "core/model/vault_payload.h"

using namespace fenira;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parsed = backup::parseFattzImport(text)) {
        for (const auto& client : parsed->clients)
            if (!client.is_object() || !client.at("name").is_string() || client.at("name").get<std::string>().empty())
                std::abort();
        if (!parsed->invoices.is_array() || !parsed->services.is_array())
            std::abort();
    }
    // No key in memory and no password: an envelope is only recognised, never derived against.
    auto read = backup::readRestoreText(text, nullptr, std::nullopt);
    if (read.data.has_value() == read.refusal.has_value())
        std::abort();
    if (!read.data)
        return 0;
    model::State state;
    state.config = Json { { "name", "Fuzz" }, { "sync", { { "enabled", false } } } };
    state.clients = Json::array({ { { "id", "a" }, { "name", "A" } } });
    auto before = model::serializeVault(state);
    auto record = backup::applyRestore(state, *read.data, "fuzz.fattz", 1);
    if (!state.clients.is_array() || !state.invoices.is_array() || !state.services.is_array())
        std::abort();
    backup::applyUndo(state, record, "dev", 2);
    if (model::serializeVault(state) != before)
        std::abort();
    return 0;
}
