/*
 * Shared helpers for the storage tests. TempDir gives each fixture its own directory, readText and
 * writeText move whole files as raw bytes, and openStore opens the key-value store file inside a
 * directory. FaultyFileAccess forwards every call to PosixFileAccess unless one of its public
 * fields, set by the test between vault calls, asks that call to fail. Its crash mode counts the
 * changing operations as they run.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/storage/storage.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/ids.h"

namespace fenira::test {

// A fresh directory under the system temp folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        // Process id plus eight random base36 characters keep parallel test processes and fixtures
        // in one process from sharing a directory.
        m_path = std::filesystem::temp_directory_path()
            / ("fenira-vault-" + std::to_string(getpid()) + "-" + util::randomBase36(8));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }
    // Lets tests write dir / "vault.json" for a file inside the directory.
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline std::string readText(const std::filesystem::path& path)
{
    // Binary mode returns the bytes unchanged, which matters when comparing envelopes and exact
    // generations.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(path, std::ios::binary) << text;
}

// The real file system with injected faults. `crashAfter` simulates a process that dies: once that many
// changing operations have run, every further one fails without any effect.
class FaultyFileAccess final : public storage::FileAccess {
public:
    std::set<std::string> readErrors; // file names whose read fails
    std::set<std::string> existsErrors; // file names whose existence test fails
    bool diskFull = false; // writes store half the data, then fail with "no space"
    // Each of these three makes every call of its operation fail without doing anything.
    bool renameFails = false;
    bool linkFails = false;
    bool syncDirFails = false;
    // -1 turns crash mode off; 0 fails the very first changing operation.
    int crashAfter = -1;
    // Counts the changing operations seen while crash mode is on, including the ones that failed.
    int changes = 0;

    // Faults match on the file name alone, so "vault.json" matches in any directory.
    Result<bool> exists(const std::filesystem::path& path) override
    {
        if (existsErrors.contains(path.filename().string()))
            return fail(ErrorCode::IoError, "injected stat error");
        return m_real.exists(path);
    }
    Result<std::string> readFile(const std::filesystem::path& path) override
    {
        if (readErrors.contains(path.filename().string()))
            return fail(ErrorCode::IoError, "injected read error");
        return m_real.readFile(path);
    }
    Result<void> writeFileDurable(const std::filesystem::path& path, std::string_view data) override
    {
        // The crash check runs first, so a crashed process writes nothing even when diskFull is
        // also set.
        if (dead())
            return fail(ErrorCode::IoError, "crashed");
        if (diskFull) {
            // The truncated write is kept on purpose: 10 bytes of data leave 5 on disk, and then
            // the call reports no space.
            m_real.writeFileDurable(path, data.substr(0, data.size() / 2));
            return fail(ErrorCode::IoError, "No space left on device");
        }
        return m_real.writeFileDurable(path, data);
    }
    Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (dead() || renameFails)
            return fail(ErrorCode::IoError, "injected rename failure");
        return m_real.rename(from, to);
    }
    Result<void> link(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (dead() || linkFails)
            return fail(ErrorCode::IoError, "injected link failure");
        return m_real.link(from, to);
    }
    Result<void> remove(const std::filesystem::path& path) override
    {
        if (dead())
            return fail(ErrorCode::IoError, "crashed");
        return m_real.remove(path);
    }
    Result<void> syncDirectory(const std::filesystem::path& directory) override
    {
        if (dead() || syncDirFails)
            return fail(ErrorCode::IoError, "injected fsync failure");
        return m_real.syncDirectory(directory);
    }
    Result<void> createDirectories(const std::filesystem::path& directory) override
    {
        if (dead())
            return fail(ErrorCode::IoError, "crashed");
        return m_real.createDirectories(directory);
    }
    // stamp and list are never faulted and do not count as changes.
    Result<storage::FileStamp> stamp(const std::filesystem::path& path) override { return m_real.stamp(path); }
    Result<std::vector<std::string>> list(const std::filesystem::path& directory) override
    {
        return m_real.list(directory);
    }

private:
    // With crashAfter 2, the first two changing calls see changes 0 and 1 and pass, and every
    // later one fails; changes grows on each call, failed ones included.
    bool dead()
    {
        if (crashAfter < 0)
            return false;
        return changes++ >= crashAfter;
    }
    storage::PosixFileAccess m_real;
};

inline std::unique_ptr<storage::KeyValueStore> openStore(
    const std::filesystem::path& directory, std::size_t quota = storage::DEFAULT_STORE_QUOTA)
{
    auto store = storage::KeyValueStore::open(directory / storage::STORE_FILE, quota);
    // Returns nullptr when the store cannot be opened; quota defaults to the store's standard
    // limit.
    return store ? std::move(*store) : nullptr;
}

}
