/*
 * Keeps the vault text in a file under the data directory when a file service is configured, and a
 * mirror of it in the key-value store. `read` takes the primary file, then the mirror, then the
 * `.bak` generation; `write` replaces the file durably and then records the revision, the mirror
 * and its time in one store transaction, writing to the store alone when no file service is
 * configured or nothing has been written to disk yet. Further routines quarantine unreadable text,
 * keep a diverging mirror beside the file, seal plain side copies after a protected save and
 * detect changes made by another program through the file stamp and the revision key. The public
 * methods take `m_mutex`; in a dry run the helpers append a description to `m_planned` instead of
 * touching files or the store.
 */
#include "core/storage/vault.h"

#include <cstdio>

#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/ids.h"
#include "core/util/js_number.h"
#include "core/util/json.h"

namespace fenira::storage {

namespace {

    void logLine(const std::string& message) { std::fprintf(stderr, "[storage] %s\n", message.c_str()); }

}

std::string_view sourceName(Source source)
{
    switch (source) {
    case Source::Primary:
        return "primary";
    case Source::Mirror:
        return "mirror";
    case Source::Bak:
        return ".bak";
    case Source::None:
        break;
    }
    // `None`, and any value outside the enumerators, gives "none".
    return "none";
}

bool isEnvelopeText(std::string_view text)
{
    // Cheap rejection first: every envelope is a JSON object that starts with its marker member.
    if (text.find("__enc") == std::string_view::npos)
        return false;
    auto parsed = util::jsonParse(text);
    if (!parsed || !parsed->is_object())
        return false;
    const Json& marker = util::field(*parsed, "__enc");
    // Only a numeric marker equal to 1 counts; the text "1" or a missing member does not.
    return marker.is_number() && marker.get<double>() == 1;
}

Vault::Vault(std::filesystem::path dataDirectory, FileAccess& files, KeyValueStore& store, VaultOptions options)
    : m_directory(std::move(dataDirectory))
    , m_files(files)
    , m_store(store)
    , m_options(std::move(options))
{
}

// The clock option, when set, replaces the wall clock for the revision and mirror-time values
// written below.
std::int64_t Vault::now() const { return m_options.clock ? m_options.clock() : util::nowMillis(); }

Source Vault::lastReadSource() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSource;
}

bool Vault::readError() const
{
    std::lock_guard lock(m_mutex);
    return m_readError;
}

bool Vault::diskMode() const
{
    std::lock_guard lock(m_mutex);
    return m_diskMode;
}

std::string Vault::cache() const
{
    std::lock_guard lock(m_mutex);
    return m_cache;
}

// `ok` is optional; a dry run reports success without touching the store.
void Vault::storeSet(std::string_view key, std::string_view value, bool* ok)
{
    if (dryRun()) {
        m_planned.push_back("store " + std::string(key));
        if (ok)
            *ok = true;
        return;
    }
    bool result = m_store.set(key, value);
    if (ok)
        *ok = result;
}

void Vault::storeRemove(std::string_view key)
{
    if (dryRun()) {
        m_planned.push_back("unset " + std::string(key));
        return;
    }
    m_store.remove(key);
}

// `changedByAnotherProgram` compares against these two values; a primary whose stamp cannot be
// read is remembered as absent.
void Vault::rememberPrimaryStamp()
{
    auto stamp = m_files.stamp(pathOf(VAULT_FILE));
    m_knownStamp = stamp ? std::optional<FileStamp>(*stamp) : std::nullopt;
    m_knownRev = m_store.get(VAULT_REV_KEY);
}

std::optional<std::string> Vault::read()
{
    std::lock_guard lock(m_mutex);
    // Both flags describe only the latest call and are reset before each read.
    m_readError = false;
    m_lastSource = Source::None;
    if (m_options.fileService) {
        auto primary = pathOf(VAULT_FILE);
        auto exists = m_files.exists(primary);
        // An error while testing or reading the primary sets `m_readError` but does not stop the
        // fallback to the mirror and `.bak` below.
        if (!exists) {
            m_readError = true;
            logLine("cannot test " + primary.string() + ": " + exists.error().detail);
        } else if (*exists) {
            auto text = m_files.readFile(primary);
            if (!text) {
                m_readError = true;
                logLine("cannot read the vault: " + text.error().detail);
            } else if (text->empty()) {
                // An empty primary is an interrupted write, never an empty vault.
                m_readError = true;
                logLine("the vault file is empty");
            } else {
                // Once the primary has been read, disk mode is set, so a later failed file write
                // is not replaced by a store-only write.
                m_diskMode = true;
                m_cache = *text;
                m_lastSource = Source::Primary;
                rememberPrimaryStamp();
                checkDivergentMirror(*text);
                return text.value();
            }
        }
    }
    // An empty mirror is skipped; reading the mirror leaves disk mode unchanged.
    if (auto mirror = m_store.get(STORAGE_KEY); mirror && !mirror->empty()) {
        m_cache = *mirror;
        m_lastSource = Source::Mirror;
        return mirror;
    }
    // The previous generation is tried only when there is neither a usable primary nor a mirror;
    // its read errors are not recorded.
    if (m_options.fileService) {
        auto bak = pathOf(VAULT_BAK);
        auto exists = m_files.exists(bak);
        if (exists && *exists) {
            auto text = m_files.readFile(bak);
            if (text && !text->empty()) {
                m_diskMode = true;
                m_cache = *text;
                m_lastSource = Source::Bak;
                logLine("the primary vault file was missing or unreadable; using the previous generation");
                return text.value();
            }
        }
    }
    return std::nullopt;
}

// Example: with the mirror written at 1,000,000 ms and the file modified at 994,000 ms, 1,000,000
// > 999,000 and the mirror is kept aside; at 996,000 ms it is not. The nanosecond stamp is
// truncated to whole milliseconds, and the negated comparison also returns when either value is
// NaN.
void Vault::checkDivergentMirror(const std::string& fileText)
{
    auto mirror = m_store.get(STORAGE_KEY);
    if (!mirror || *mirror == fileText)
        return;
    auto mirrorAt = m_store.get(VAULT_MIRRORAT_KEY);
    if (!mirrorAt)
        return;
    auto stamp = m_files.stamp(pathOf(VAULT_FILE));
    if (!stamp)
        return;
    double mirrorMillis = util::jsNumberFromText(*mirrorAt);
    double fileMillis = static_cast<double>(stamp->modifiedNanos / 1000000);
    if (!(mirrorMillis > fileMillis + 5000))
        return;
    // Nothing is chosen silently: the file stays in use and the newer mirror is kept beside it.
    if (writeSideFile(pathOf(VAULT_DIVERGENT), *mirror))
        logLine("the store mirror was newer than the vault file; kept as " + std::string(VAULT_DIVERGENT));
}

// Offers the mirror and then `.bak` as recovery text, dropping empty text, the excluded text and
// any duplicate, so each candidate is distinct; the primary is never among them.
std::vector<Candidate> Vault::readCandidates(std::optional<std::string_view> exclude)
{
    std::lock_guard lock(m_mutex);
    std::vector<Candidate> candidates;
    auto add = [&](Source source, std::string content) {
        if (content.empty() || (exclude && content == *exclude))
            return;
        for (const auto& earlier : candidates)
            if (earlier.content == content)
                return;
        candidates.push_back({ source, std::move(content) });
    };
    if (auto mirror = m_store.get(STORAGE_KEY))
        add(Source::Mirror, *mirror);
    if (m_options.fileService) {
        auto bak = pathOf(VAULT_BAK);
        auto exists = m_files.exists(bak);
        if (exists && *exists)
            if (auto text = m_files.readFile(bak))
                add(Source::Bak, *text);
    }
    return candidates;
}

// Callers hold `m_mutex`. The data is written under a random temporary name and renamed into
// place, so `path` never holds a partial text; the directory is created once, and retried while
// creation fails.
bool Vault::writeSideFile(const std::filesystem::path& path, std::string_view data)
{
    if (dryRun()) {
        m_planned.push_back("write " + path.filename().string());
        return true;
    }
    if (!m_dirEnsured && m_files.createDirectories(m_directory))
        m_dirEnsured = true;
    auto temporary = pathOf(std::string(VAULT_TMP_PREFIX) + util::randomBase36(8));
    if (!m_files.writeFileDurable(temporary, data) || !m_files.rename(temporary, path)) {
        m_files.remove(temporary);
        return false;
    }
    m_files.syncDirectory(m_directory);
    return true;
}

// Overwrites any earlier quarantine file, whereas the store copy below keeps the first text it
// received.
void Vault::quarantine(std::string_view content)
{
    std::lock_guard lock(m_mutex);
    if (content.empty() || !m_options.fileService)
        return;
    if (!writeSideFile(pathOf(VAULT_CORRUPT), content))
        logLine("could not quarantine the unreadable vault text");
}

void Vault::quarantineInStore(std::string_view content)
{
    std::lock_guard lock(m_mutex);
    if (content.empty())
        return;
    // A non-empty existing store copy is never replaced.
    if (auto existing = m_store.get(VAULT_CORRUPT_KEY); existing && !existing->empty())
        return;
    storeSet(VAULT_CORRUPT_KEY, content);
}

bool Vault::ensureDirectory()
{
    // When creating the directory fails, creating its `backups` subdirectory is tried; either
    // success marks the directory as present.
    if (m_files.createDirectories(m_directory)) {
        m_dirEnsured = true;
        return true;
    }
    if (m_files.createDirectories(m_directory / "backups")) {
        m_dirEnsured = true;
        return true;
    }
    return false;
}

// WARNING: this sequence is what keeps ten years of books safe. At every instant `vault.json` names either
// the complete previous text or the complete new one: the new text is fsynced under a temporary name, the
// previous generation gets its `.bak` name as a second hard link (the primary name is never vacated), and
// one atomic rename puts the new text in place. Only where hard links are refused does it fall back to
// renaming the primary away, which opens a short window covered by `.bak` and the mirror.
bool Vault::writeAttempt(std::string_view value)
{
    auto primary = pathOf(VAULT_FILE);
    auto bak = pathOf(VAULT_BAK);
    auto temporary = pathOf(std::string(VAULT_TMP_PREFIX) + util::randomBase36(8));
    // The dry run returns before any temporary file is created.
    if (dryRun()) {
        m_planned.push_back("write " + std::string(VAULT_FILE));
        return true;
    }
    // A failed durable write leaves both the primary and `.bak` untouched.
    if (auto written = m_files.writeFileDurable(temporary, value); !written) {
        logLine(written.error().detail);
        m_files.remove(temporary);
        return false;
    }
    auto exists = m_files.exists(primary);
    // When the existence test itself fails, the primary is assumed present and the link is still
    // tried; the old `.bak` is removed first because a hard link cannot replace an existing name.
    if (!exists || *exists) {
        m_files.remove(bak);
        if (!m_files.link(primary, bak))
            m_files.rename(primary, bak);
    }
    if (auto renamed = m_files.rename(temporary, primary); !renamed) {
        logLine(renamed.error().detail);
        m_files.remove(temporary);
        return false;
    }
    // A failed directory sync marks the attempt as failed even though the new text is already in
    // place, so `write` makes its second attempt.
    if (auto synced = m_files.syncDirectory(m_directory); !synced) {
        logLine(synced.error().detail);
        return false;
    }
    return true;
}

bool Vault::write(std::string_view value)
{
    std::lock_guard lock(m_mutex);
    if (m_options.fileService) {
        // Two attempts at most; before the second, the directory is created if it was not ensured
        // yet.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            if (attempt == 2 && !m_dirEnsured)
                ensureDirectory();
            if (!writeAttempt(value)) {
                logLine("vault write attempt " + std::to_string(attempt) + " failed");
                continue;
            }
            m_diskMode = true;
            m_cache = std::string(value);
            KeyValueStore::Transaction transaction(m_store);
            auto nowText = std::to_string(now());
            storeSet(VAULT_REV_KEY, nowText);
            bool mirrored = false;
            storeSet(STORAGE_KEY, value, &mirrored);
            // When the mirror cannot be stored, the old mirror and its time are removed and the
            // on-disk marker is set, so the store never keeps an older mirror beside a newer file.
            if (mirrored) {
                storeSet(VAULT_MIRRORAT_KEY, nowText);
                storeRemove(VAULT_ONDISK_KEY);
            } else {
                storeRemove(STORAGE_KEY);
                storeRemove(VAULT_MIRRORAT_KEY);
                storeSet(VAULT_ONDISK_KEY, "1");
            }
            if (!dryRun())
                rememberPrimaryStamp();
            return true;
        }
        // A mirror newer than the file would be lost at the next start: never fall back to it here.
        if (m_diskMode)
            return false;
    }
    // Reached without a file service, or when both file attempts failed before anything was ever
    // written to disk; the mirror time is recorded only when the store accepted the text.
    bool stored = false;
    storeSet(STORAGE_KEY, value, &stored);
    if (stored) {
        m_cache = std::string(value);
        storeSet(VAULT_MIRRORAT_KEY, std::to_string(now()));
    }
    return stored;
}

bool Vault::remove()
{
    std::lock_guard lock(m_mutex);
    // `gone` reflects only whether the primary is absent afterwards; it stays true without a file
    // service and in a dry run.
    bool gone = true;
    if (m_options.fileService) {
        for (const char* name : { VAULT_FILE, VAULT_BAK, VAULT_CORRUPT, VAULT_DIVERGENT }) {
            if (dryRun())
                m_planned.push_back("remove " + std::string(name));
            else
                m_files.remove(pathOf(name));
        }
        if (!dryRun()) {
            auto exists = m_files.exists(pathOf(VAULT_FILE));
            gone = exists && !*exists;
        }
    }
    storeRemove(STORAGE_KEY);
    storeRemove(VAULT_ONDISK_KEY);
    storeRemove(VAULT_MIRRORAT_KEY);
    storeRemove(VAULT_CORRUPT_KEY);
    m_cache.clear();
    m_diskMode = false;
    return gone;
}

void Vault::resetSideCopyCheck()
{
    std::lock_guard lock(m_mutex);
    // Makes the next `protectSideCopies` call check every copy again.
    m_sideCopiesProtected = false;
}

void Vault::protectSideCopies(const SealFunction& seal)
{
    std::lock_guard lock(m_mutex);
    // Skipped after a fully successful run until `resetSideCopyCheck`; a run with any failure
    // leaves the flag false, so the next protected save retries.
    if (m_sideCopiesProtected || !seal)
        return;
    bool allDone = true;
    auto sealFile = [&](const char* name) {
        auto path = pathOf(name);
        auto exists = m_files.exists(path);
        // An existence error counts as unfinished, so the copy is checked again on a later save.
        if (!exists) {
            allDone = false;
            return;
        }
        if (!*exists)
            return;
        auto text = m_files.readFile(path);
        if (!text) {
            allDone = false;
            return;
        }
        if (text->empty() || isEnvelopeText(*text))
            return;
        auto sealed = seal(*text);
        if (!sealed || !writeSideFile(path, *sealed)) {
            allDone = false;
            logLine(std::string("could not encrypt the plain-text copy ") + name);
        }
    };
    if (m_options.fileService) {
        for (const char* name : { VAULT_BAK, VAULT_CORRUPT, VAULT_DIVERGENT })
            sealFile(name);
        // Temporary files left by a crash may hold an older plain text.
        if (auto names = m_files.list(m_directory)) {
            for (const auto& name : *names) {
                // A leftover temporary file is removed only when it was read and is not an
                // envelope; an unreadable one is left in place.
                if (!name.starts_with(VAULT_TMP_PREFIX))
                    continue;
                if (dryRun()) {
                    m_planned.push_back("remove " + name);
                    continue;
                }
                auto text = m_files.readFile(pathOf(name));
                if (text && !isEnvelopeText(*text))
                    m_files.remove(pathOf(name));
            }
        }
    }
    // The stored quarantine copy is sealed in place, and its result counts toward `allDone`.
    if (auto corrupt = m_store.get(VAULT_CORRUPT_KEY); corrupt && !corrupt->empty() && !isEnvelopeText(*corrupt)) {
        auto sealed = seal(*corrupt);
        bool ok = false;
        if (sealed)
            storeSet(VAULT_CORRUPT_KEY, *sealed, &ok);
        allDone = allDone && ok;
    }
    // A plain mirror is dropped rather than sealed; its removal and the scrub below do not affect
    // `allDone`.
    if (auto mirror = m_store.get(STORAGE_KEY); mirror && !mirror->empty() && !isEnvelopeText(*mirror)) {
        storeRemove(STORAGE_KEY);
        storeRemove(VAULT_MIRRORAT_KEY);
    }
    // The plain values just replaced still sit in the store's log and freed pages.
    if (!dryRun() && !m_store.readOnly() && !m_store.scrub())
        logLine("could not scrub the plain-text remnants from the store");
    m_sideCopiesProtected = allDone;
}

bool Vault::changedByAnotherProgram()
{
    std::lock_guard lock(m_mutex);
    auto stamp = m_files.stamp(pathOf(VAULT_FILE));
    std::optional<FileStamp> current = stamp ? std::optional<FileStamp>(*stamp) : std::nullopt;
    // The file stamp is compared only with a file service; the revision key is always compared, so
    // a write from another window through the store is detected too. The vault's own writes
    // refresh both remembered values.
    bool fileChanged = m_options.fileService && current != m_knownStamp;
    bool revChanged = m_store.get(VAULT_REV_KEY) != m_knownRev;
    return fileChanged || revChanged;
}

// The stored quarantine copy comes first, then the quarantine file, then the last text read or
// written.
std::optional<std::string> Vault::corruptDownload()
{
    std::lock_guard lock(m_mutex);
    if (auto stored = m_store.get(VAULT_CORRUPT_KEY); stored && !stored->empty())
        return stored;
    if (m_options.fileService) {
        auto text = m_files.readFile(pathOf(VAULT_CORRUPT));
        if (text && !text->empty())
            return text.value();
    }
    if (!m_cache.empty())
        return m_cache;
    return std::nullopt;
}

void Vault::moveDamagedPrimaryAside()
{
    std::lock_guard lock(m_mutex);
    if (!m_options.fileService)
        return;
    auto primary = m_files.exists(pathOf(VAULT_FILE));
    auto corrupt = m_files.exists(pathOf(VAULT_CORRUPT));
    // The primary is moved only when it exists and the quarantine file is known to be absent, so
    // an earlier quarantine copy is never replaced; an existence error on either file skips the
    // move.
    if (primary && *primary && corrupt && !*corrupt) {
        if (dryRun()) {
            m_planned.push_back("rename vault.json to vault.corrupt.json");
            return;
        }
        if (auto renamed = m_files.rename(pathOf(VAULT_FILE), pathOf(VAULT_CORRUPT)); !renamed)
            logLine(renamed.error().detail);
    }
}

}
