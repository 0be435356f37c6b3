/*
 * Keeps at most one "undo last import" record in memory and mirrors it to a file in the data
 * directory, or to a key-value store when there is no directory or the file write fails. persist
 * wraps the record with a kind and a time stamp, and seals the text first for protected data. load
 * reads the file before the store, opens sealed text, and drops records that are malformed or
 * older than UNDO_TTL_MS. clear empties memory, file and store together.
 */
#include "core/backup/backup.h"
#include "core/protection/envelope.h"
#include "core/util/access.h"

namespace fenira::backup {

bool UndoStore::persist(
    const Json& record, bool isProtected, const storage::SealFunction& seal, std::int64_t nowMs, const Log& log)
{
    Json wrapper = Json::object();
    wrapper["kind"] = UNDO_KIND;
    wrapper["ts"] = nowMs;
    wrapper["data"] = record;
    std::string text = util::jsonStringify(wrapper);
    if (isProtected) {
        // With no seal function this fails like a missing key, so protected text is never written
        // unsealed.
        auto sealed = seal ? seal(text) : Result<std::string>(fail(ErrorCode::NoKeyInMemory));
        if (!sealed) {
            // Memory only; an older file on disk would come back as a stale record, so it goes.
            clear();
            if (log)
                log("[import] undo record kept in memory only: " + sealed.error().detail);
            return false;
        }
        text = std::move(*sealed);
    }
    // Without a data directory (a host that keeps nothing on disk) the key-value store is the only place.
    if (!m_directory.empty() && storage::replaceFile(m_files, path(), text)) {
        // The file now holds the record, so any older store copy is removed and only one copy
        // remains.
        if (m_store)
            m_store->remove(UNDO_STORE_KEY);
        return true;
    }
    if (m_store && m_store->set(UNDO_STORE_KEY, text))
        return true;
    if (log)
        log("[import] undo record could not be written");
    return false;
}

std::optional<Json> UndoStore::replace(
    Json record, bool isProtected, const storage::SealFunction& seal, std::int64_t nowMs, const Log& log)
{
    std::optional<Json> previous = std::move(m_record);
    m_record = record;
    persist(record, isProtected, seal, nowMs, log);
    // Set again after persist because persist's failure path calls clear(), which resets m_record;
    // without this, a failed seal would also drop the record from memory.
    m_record = std::move(record);
    return previous;
}

void UndoStore::restore(
    std::optional<Json> previous, bool isProtected, const storage::SealFunction& seal, std::int64_t nowMs)
{
    if (!previous) {
        clear();
        return;
    }
    m_record = std::move(previous);
    persist(*m_record, isProtected, seal, nowMs, {});
}

void UndoStore::clear()
{
    m_record.reset();
    if (!m_directory.empty())
        (void)m_files.remove(path());
    if (m_store)
        m_store->remove(UNDO_STORE_KEY);
}

void UndoStore::load(const storage::OpenFunction& open, std::int64_t nowMs)
{
    // A record already in memory wins over anything stored.
    if (m_record)
        return;
    std::optional<std::string> text;
    bool fromFile = false;
    auto read = m_directory.empty() ? Result<std::string>(fail(ErrorCode::IoError)) : m_files.readFile(path());
    if (read) {
        text = std::move(*read);
        fromFile = true;
    } else if (m_store) {
        text = m_store->get(UNDO_STORE_KEY);
    }
    if (!text)
        return;
    (void)fromFile;
    std::string plain;
    // When there is no open function or opening fails, load returns without clearing, so the
    // stored text can still be read after an unlock.
    if (protection::isEncrypted(*text)) {
        if (!open)
            return; // wait for the unlock
        auto opened = open(*text);
        if (!opened)
            return;
        plain = std::move(*opened);
    } else {
        plain = std::move(*text);
    }
    auto parsed = util::jsonParse(plain);
    bool valid = parsed && parsed->is_object() && util::str(*parsed, "kind") == UNDO_KIND
        && util::field(*parsed, "ts").is_number() && util::field(*parsed, "data").is_object();
    if (valid) {
        auto age = nowMs - util::field(*parsed, "ts").get<std::int64_t>();
        // A negative age (a time stamp ahead of nowMs) counts as invalid like an expired one; both
        // reach clear(), which deletes the stored copies.
        if (age >= 0 && age < UNDO_TTL_MS) {
            m_record = parsed->at("data");
            return;
        }
    }
    clear();
}

}
