/*
 * Keeps a small string table in one SQLite file behind a recursive mutex. open configures the
 * connection and the table, then get, set and remove each prepare, run and finalize one statement
 * under the lock. set checks the byte quota and writes inside its own transaction, or inside a
 * savepoint when a Transaction object has already opened one. The m_inTransaction flag is what
 * set, Transaction and scrub share to tell those cases apart, and scrub is refused while it is
 * set.
 */
#include "core/storage/key_value_store.h"

#include <cstdio>

#include <sqlite3.h>

namespace fenira::storage {

namespace {

    // Statements are short-lived; the table holds a handful of keys.
    struct Statement {
        sqlite3_stmt* handle = nullptr;
        // A failed prepare leaves handle null, and callers test it through operator bool before
        // stepping. Finalizing a null handle is a no-op in SQLite, so the destructor needs no
        // check.
        Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &handle, nullptr); }
        ~Statement() { sqlite3_finalize(handle); }
        explicit operator bool() const { return handle != nullptr; }
        void bind(int index, std::string_view text)
        {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string_view only has to live
            // until this call returns.
            sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    };

    bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::open(
    const std::filesystem::path& path, std::size_t quotaBytes, bool readOnly)
{
    sqlite3* db = nullptr;
    int flags
        = SQLITE_OPEN_FULLMUTEX | (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    // Even a failed open can hand back a connection, which must still be closed. A null handle
    // means SQLite could not allocate one.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return fail(ErrorCode::StoreOpenFailed, message);
    }
    sqlite3_busy_timeout(db, 5000);
    if (!readOnly) {
        // WAL with full sync: a committed mirror survives a crash of the process and of the machine.
        // Deleted and overwritten values are zeroed on disk: the plain mirror of an unprotected vault must
        // not survive in freed pages once protection is on.
        exec(db, "PRAGMA secure_delete=ON");
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=FULL");
        if (!exec(db, "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)")) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            return fail(ErrorCode::StoreOpenFailed, message);
        }
    }
    return std::unique_ptr<KeyValueStore>(new KeyValueStore(db, quotaBytes, readOnly));
}

KeyValueStore::KeyValueStore(sqlite3* db, std::size_t quotaBytes, bool readOnly)
    : m_db(db)
    , m_quota(quotaBytes)
    , m_readOnly(readOnly)
{
}

KeyValueStore::~KeyValueStore() { sqlite3_close(m_db); }

std::optional<std::string> KeyValueStore::get(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    // No row and a failed prepare or step both give nullopt, so a caller cannot tell a missing key
    // from a read error.
    Statement statement(m_db, "SELECT value FROM kv WHERE key = ?1");
    if (!statement)
        return std::nullopt;
    statement.bind(1, key);
    if (sqlite3_step(statement.handle) != SQLITE_ROW)
        return std::nullopt;
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, 0));
    int length = sqlite3_column_bytes(statement.handle, 0);
    return std::string(text ? text : "", static_cast<std::size_t>(length));
}

bool KeyValueStore::set(std::string_view key, std::string_view value)
{
    std::lock_guard lock(m_mutex);
    if (m_readOnly)
        return false;
    // Inside a caller's transaction a savepoint undoes a refused write alone.
    const bool nested = m_inTransaction;
    // BEGIN IMMEDIATE takes the write lock before the quota is read, so no other connection can
    // add rows between the check and the insert.
    if (!exec(m_db, nested ? "SAVEPOINT kv_set" : "BEGIN IMMEDIATE"))
        return false;
    bool ok = false;
    {
        // Leaving out the row of the same key measures a replacement without its old value.
        // Example: with quota 100 and other rows at 60 bytes, a 10-byte key with a 30-byte value
        // totals 100 and is written. A 31-byte value is refused.
        Statement used(m_db,
            "SELECT COALESCE(SUM(length(CAST(key AS BLOB)) + length(CAST(value AS BLOB))), 0) FROM kv WHERE key <> ?1");
        if (used) {
            used.bind(1, key);
            if (sqlite3_step(used.handle) == SQLITE_ROW) {
                auto others = static_cast<std::size_t>(sqlite3_column_int64(used.handle, 0));
                if (others + key.size() + value.size() <= m_quota) {
                    Statement write(m_db, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)");
                    if (write) {
                        write.bind(1, key);
                        write.bind(2, value);
                        ok = sqlite3_step(write.handle) == SQLITE_DONE;
                    }
                }
            }
        }
    }
    if (ok)
        ok = exec(m_db, nested ? "RELEASE kv_set" : "COMMIT");
    // Any refusal or failure undoes the write. Under a caller's transaction it rolls back only to
    // the savepoint, which is then released so the outer transaction goes on; otherwise the whole
    // transaction is rolled back.
    if (!ok) {
        if (nested) {
            exec(m_db, "ROLLBACK TO kv_set");
            exec(m_db, "RELEASE kv_set");
        } else {
            exec(m_db, "ROLLBACK");
        }
        std::fprintf(stderr, "[storage] store write of %.*s failed\n", static_cast<int>(key.size()), key.data());
    }
    return ok;
}

bool KeyValueStore::remove(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    if (m_readOnly)
        return false;
    Statement statement(m_db, "DELETE FROM kv WHERE key = ?1");
    if (!statement)
        return false;
    statement.bind(1, key);
    return sqlite3_step(statement.handle) == SQLITE_DONE;
}

KeyValueStore::Transaction::Transaction(KeyValueStore& store)
    : m_store(store)
    , m_lock(store.m_mutex)
{
    // A nested Transaction, a read-only store or a failed BEGIN leaves m_began false. Its
    // destructor then does nothing, and the writes fall to the outer transaction or run on their
    // own.
    if (!m_store.m_readOnly && !m_store.m_inTransaction && exec(m_store.m_db, "BEGIN IMMEDIATE")) {
        m_store.m_inTransaction = true;
        m_began = true;
    }
}

KeyValueStore::Transaction::~Transaction()
{
    if (!m_began)
        return;
    // A failed COMMIT is rolled back so the connection does not stay inside an open transaction.
    // The flag is reset while m_lock still holds the mutex, because members are destroyed only
    // after this body.
    if (!exec(m_store.m_db, "COMMIT"))
        exec(m_store.m_db, "ROLLBACK");
    m_store.m_inTransaction = false;
}

void KeyValueStore::setQuota(std::size_t quotaBytes)
{
    std::lock_guard lock(m_mutex);
    m_quota = quotaBytes;
}

std::size_t KeyValueStore::quota() const
{
    std::lock_guard lock(m_mutex);
    return m_quota;
}

std::size_t KeyValueStore::usedBytes()
{
    std::lock_guard lock(m_mutex);
    Statement used(m_db, "SELECT COALESCE(SUM(length(CAST(key AS BLOB)) + length(CAST(value AS BLOB))), 0) FROM kv");
    if (!used || sqlite3_step(used.handle) != SQLITE_ROW)
        return 0;
    return static_cast<std::size_t>(sqlite3_column_int64(used.handle, 0));
}

bool KeyValueStore::scrub()
{
    std::lock_guard lock(m_mutex);
    // SQLite cannot VACUUM inside an open transaction, so scrubbing is refused while one is
    // active. Every step below still runs after an earlier failure, and the result is true only
    // when all three succeeded. The second checkpoint truncates the log again after VACUUM's own
    // writes.
    if (m_readOnly || m_inTransaction)
        return false;
    // The write-ahead log still holds the frames of earlier values until it is checkpointed and truncated;
    // VACUUM rebuilds the file so no freed page keeps old content either.
    bool ok = exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)");
    ok = exec(m_db, "VACUUM") && ok;
    ok = exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)") && ok;
    return ok;
}

}
