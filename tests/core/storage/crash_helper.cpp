// Saves the vault in a loop until killed, printing "saved N" after each acknowledged save. The crash tests
// kill it with SIGKILL at random moments and check what the next load finds.
//   vault_crash_helper DIR START PAD_BYTES [DEK_HEX WRAPS_JSON]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"

using namespace fenira;

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    std::filesystem::path directory = argv[1];
    long generation = std::atol(argv[2]);
    std::size_t pad = static_cast<std::size_t>(std::atol(argv[3]));
    std::optional<protection::SecureBytes> dek;
    Json wraps = nullptr;
    if (argc >= 6) {
        std::string hex = argv[4];
        protection::SecureBytes key(hex.size() / 2);
        for (std::size_t i = 0; i < key.size(); ++i)
            key.data()[i] = static_cast<unsigned char>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
        dek = key;
        wraps = *util::jsonParse(argv[5]);
    }
    storage::PosixFileAccess files;
    auto store = storage::KeyValueStore::open(directory / storage::STORE_FILE);
    if (!store)
        return 3;
    storage::Vault vault(directory, files, **store);
    model::State state;
    state.config = Json { { "name", "crash" }, { "pad", std::string(pad, 'x') } };
    state.isEncrypted = dek.has_value();
    storage::SealFunction seal;
    if (dek)
        seal = [&](std::string_view plaintext) -> Result<std::string> {
            return protection::encryptV2(plaintext, *dek, wraps, protection::PBKDF2_ITER_V2);
        };
    for (;; ++generation) {
        state.config["generation"] = generation;
        auto outcome = storage::saveStateSync(state, vault, seal);
        if (outcome != storage::SaveOutcome::Saved)
            return 4;
        std::printf("saved %ld\n", generation);
        std::fflush(stdout);
    }
}
