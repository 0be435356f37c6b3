// links: fenira_core_protection fenira_core_storage
// libFuzzer target for envelope parsing and vault loading. The input is taken as the text of vault.json (and,
// split at the first NUL byte, of vault.json.bak): loading, rescue and normalisation must never crash, and
// envelope parsing, the iteration bound and decryption with a fixed key must fail cleanly on any input.
// No key derivation runs here: a derivation per input would make the target useless.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"

using namespace fenira;

namespace {

const std::filesystem::path& directory()
{
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("fenira-fuzz-vault-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

void put(const char* name, std::string_view text)
{
    std::ofstream(directory() / name, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto split = input.find('\0');
    std::string_view primary = input.substr(0, split);
    std::string_view bak = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory(), ignored))
        std::filesystem::remove(entry.path(), ignored);
    put("vault.json", primary);
    if (!bak.empty())
        put("vault.json.bak", bak);

    storage::PosixFileAccess files;
    auto store = storage::KeyValueStore::open(":memory:");
    if (!store)
        return 0;
    storage::Vault vault(directory(), files, **store);
    model::State state;
    storage::loadState(state, vault, { "", 1765000000000 }, "");
    if (!state.locked && !state.corruptDataDetected)
        (void)model::serializeVault(state);

    if (auto envelope = protection::parseEnc(primary)) {
        (void)protection::kdfIterations(*envelope);
        static const protection::SecureBytes key(32);
        (void)protection::decryptV2WithDek(*envelope, key);
        (void)protection::decryptSyncWithDek(*envelope, key, "a", "g", 1);
    }
    (void)protection::b64ToBytes(primary);
    (void)protection::normalizeRecoveryKey(primary);
    return 0;
}
