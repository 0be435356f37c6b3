#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"

namespace fenira::storage {

// Identity of a file's current content as far as the file system tells it: a rename onto the name, a new
// inode, a rewrite or a touch all change it. Used to tell our own writes from another program's.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedNanos = 0;
    bool operator==(const FileStamp&) const = default;
};

// Every file operation the vault performs goes through this interface, so tests can inject read errors,
// short writes, a full disk, failing renames or a crash at any step. Implementations never throw.
class FileAccess {
public:
    virtual ~FileAccess() = default;

    // false when the name does not exist; an error when existence cannot be established (never "absent").
    virtual Result<bool> exists(const std::filesystem::path& path) = 0;
    virtual Result<std::string> readFile(const std::filesystem::path& path) = 0;
    // Creates `path` exclusively, writes all of `data`, fsyncs and closes it. A failure may leave a partial
    // file behind; the caller removes it.
    virtual Result<void> writeFileDurable(const std::filesystem::path& path, std::string_view data) = 0;
    // Atomic replace of `to` (POSIX rename).
    virtual Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // A second name for the same file (POSIX link); fails when `to` exists.
    virtual Result<void> link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removing a name that does not exist succeeds.
    virtual Result<void> remove(const std::filesystem::path& path) = 0;
    virtual Result<void> syncDirectory(const std::filesystem::path& directory) = 0;
    virtual Result<void> createDirectories(const std::filesystem::path& directory) = 0;
    virtual Result<FileStamp> stamp(const std::filesystem::path& path) = 0;
    // Names of the entries of a directory.
    virtual Result<std::vector<std::string>> list(const std::filesystem::path& directory) = 0;
};

// The real file system (POSIX calls, EINTR retried, short writes continued).
class PosixFileAccess final : public FileAccess {
public:
    Result<bool> exists(const std::filesystem::path& path) override;
    Result<std::string> readFile(const std::filesystem::path& path) override;
    Result<void> writeFileDurable(const std::filesystem::path& path, std::string_view data) override;
    Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    Result<void> link(const std::filesystem::path& from, const std::filesystem::path& to) override;
    Result<void> remove(const std::filesystem::path& path) override;
    Result<void> syncDirectory(const std::filesystem::path& directory) override;
    Result<void> createDirectories(const std::filesystem::path& directory) override;
    Result<FileStamp> stamp(const std::filesystem::path& path) override;
    Result<std::vector<std::string>> list(const std::filesystem::path& directory) override;
};

// Replaces `path` whole: `data` is written durably under `path` + `suffix`, then renamed over `path`, so a failure
// (a full disk, a crash) never leaves half a file under the name. The temporary name is removed on failure.
Result<void> replaceFile(
    FileAccess& files, const std::filesystem::path& path, std::string_view data, std::string_view suffix = ".tmp");

}
