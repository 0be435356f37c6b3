#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/file_access.h"
#include "core/storage/key_value_store.h"
#include "core/util/result.h"

namespace fenira::storage {

inline constexpr const char* VAULT_FILE = "vault.json";
inline constexpr const char* VAULT_BAK = "vault.json.bak";
inline constexpr const char* VAULT_CORRUPT = "vault.corrupt.json";
inline constexpr const char* VAULT_DIVERGENT = "vault.divergente.json";
inline constexpr const char* VAULT_TMP_PREFIX = "vault.json.tmp-";
inline constexpr const char* STORE_FILE = "store.db";

// Wraps plaintext in the envelope with the keys of the moment (the protection subsystem supplies it).
using SealFunction = std::function<Result<std::string>(std::string_view plaintext)>;

// Where the text that `read` returned came from.
enum class Source { None, Primary, Mirror, Bak };
std::string_view sourceName(Source source); // "none", "primary", "mirror", ".bak"

struct Candidate {
    Source source = Source::None;
    std::string content;
};

// True when the text parses as JSON and its `__enc` member is the number 1: an encryption envelope.
bool isEnvelopeText(std::string_view text);

enum class WriteMode {
    Normal,
    // Nothing is written, renamed, removed or stored; every such step is recorded in plannedWrites().
    DryRun,
};

struct VaultOptions {
    // false: the store alone holds the vault (no file service).
    bool fileService = true;
    WriteMode mode = WriteMode::Normal;
    std::function<std::int64_t()> clock; // milliseconds since the epoch; the system clock when empty
};

// The vault on disk: `vault.json` with its previous generation `vault.json.bak`, quarantine and divergent
// copies, and the mirror in the key-value store. All file access goes through `FileAccess`.
// Every public operation is serialised by one mutex, so the save worker and the UI thread may share it.
// No operation throws.
class Vault {
public:
    Vault(std::filesystem::path dataDirectory, FileAccess& files, KeyValueStore& store, VaultOptions options = {});

    const std::filesystem::path& dataDirectory() const { return m_directory; }
    std::filesystem::path pathOf(std::string_view name) const { return m_directory / std::string(name); }
    KeyValueStore& store() { return m_store; }
    bool fileService() const { return m_options.fileService; }

    // The vault text: the primary file, else the mirror, else the previous generation; nullopt when none.
    // A primary that exists but cannot be read or is empty sets readError(); it is never taken as absent.
    std::optional<std::string> read();
    Source lastReadSource() const;
    bool readError() const;
    bool diskMode() const;
    std::string cache() const;

    // Rescue copies when the primary's content is unusable: the mirror, then `.bak`, each left out when
    // equal to `exclude` or to an earlier candidate.
    std::vector<Candidate> readCandidates(std::optional<std::string_view> exclude);

    // Best effort copy of unreadable content to `vault.corrupt.json`.
    void quarantine(std::string_view content);
    // The store's quarantine key keeps the first damaged text; it is not overwritten by later ones.
    void quarantineInStore(std::string_view content);

    // Stores the vault text crash-safely (temporary file, fsync, previous generation kept as `.bak`, atomic
    // rename, fsync of the directory), then the rev key and the mirror while it fits. false when the file
    // could not be written after the file had worked in this session; the mirror is then left alone.
    bool write(std::string_view value);

    // Deletes the vault files, mirror keys and the quarantined copy; false when `vault.json` still exists afterwards.
    bool remove();

    // After a protected save: every plain-text copy left beside the vault (`.bak`, quarantine, divergent
    // copy, the store's quarantine key) is replaced by its envelope, so no plain vault text stays on disk.
    void protectSideCopies(const SealFunction& seal);
    // A plain save makes the check due again for the next protected save.
    void resetSideCopyCheck();

    // Whether `vault.json` or the rev key changed since this process last read or wrote them.
    bool changedByAnotherProgram();

    // Recovery screen: the damaged text to offer for download, and "continue with an empty installation".
    std::optional<std::string> corruptDownload();
    void moveDamagedPrimaryAside();

    const std::vector<std::string>& plannedWrites() const { return m_planned; }

private:
    std::int64_t now() const;
    bool dryRun() const { return m_options.mode == WriteMode::DryRun; }
    bool writeAttempt(std::string_view value);
    bool ensureDirectory();
    void checkDivergentMirror(const std::string& fileText);
    void rememberPrimaryStamp();
    void storeSet(std::string_view key, std::string_view value, bool* ok = nullptr);
    void storeRemove(std::string_view key);
    bool writeSideFile(const std::filesystem::path& path, std::string_view data);

    std::filesystem::path m_directory;
    FileAccess& m_files;
    KeyValueStore& m_store;
    VaultOptions m_options;
    mutable std::recursive_mutex m_mutex;

    bool m_diskMode = false;
    bool m_readError = false;
    bool m_dirEnsured = false;
    bool m_sideCopiesProtected = false;
    std::string m_cache;
    Source m_lastSource = Source::None;
    std::optional<FileStamp> m_knownStamp;
    std::optional<std::string> m_knownRev;
    std::vector<std::string> m_planned;
};

}
