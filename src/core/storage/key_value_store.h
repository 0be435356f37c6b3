#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/result.h"

struct sqlite3;

namespace fenira::storage {

// Store keys (the web view's key-value store of the original design, here `store.db`).
inline constexpr const char* STORAGE_KEY = "fenira-v2";
inline constexpr const char* VAULT_ONDISK_KEY = "fenira-v2:ondisk";
inline constexpr const char* VAULT_REV_KEY = "fenira-v2:rev";
inline constexpr const char* VAULT_MIRRORAT_KEY = "fenira-v2:mirrorAt";
inline constexpr const char* VAULT_CORRUPT_KEY = "fenira-v2:corrupt";
inline constexpr const char* LANG_KEY = "fenira-v2:lang";

inline constexpr std::size_t DEFAULT_STORE_QUOTA = 5u * 1024u * 1024u;

// A small persistent key-value table in SQLite with a quota on the bytes of all keys and values, so the
// vault mirror behaves as it would in a browser store: it is kept while it fits and withdrawn otherwise.
// get/set/remove never throw; set returns false on any failure, an exceeded quota included.
// Safe to use from several threads.
class KeyValueStore {
public:
    // Opens (creating when `create`) the store at `path`; ":memory:" gives a private in-memory store.
    static Result<std::unique_ptr<KeyValueStore>> open(
        const std::filesystem::path& path, std::size_t quotaBytes = DEFAULT_STORE_QUOTA, bool readOnly = false);
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    std::optional<std::string> get(std::string_view key);
    bool set(std::string_view key, std::string_view value);
    bool remove(std::string_view key);

    // Groups the writes of its lifetime into one transaction (one sync to disk instead of one per key).
    // Holds the store for the calling thread until it ends.
    class Transaction {
    public:
        explicit Transaction(KeyValueStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        KeyValueStore& m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_began = false;
    };

    void setQuota(std::size_t quotaBytes);
    std::size_t quota() const;
    // Bytes of all keys and values now stored.
    std::size_t usedBytes();
    bool readOnly() const { return m_readOnly; }
    // Leaves no earlier value in the store's files (freed pages, write-ahead log): after protection is
    // switched on. Slow on a large store; false when it could not (read-only, inside a transaction).
    bool scrub();

private:
    KeyValueStore(sqlite3* db, std::size_t quotaBytes, bool readOnly);
    sqlite3* m_db = nullptr;
    std::size_t m_quota;
    bool m_readOnly;
    mutable std::recursive_mutex m_mutex;
    bool m_inTransaction = false;
};

}
