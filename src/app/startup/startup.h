#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/util.h"

// Start-up facts shared by the desktop and the serve host: where the data lives, the version marker,
// and the one-writer lock on the data directory.
namespace fenira::app {

inline constexpr std::string_view APP_ID = "com.orsanworks.fenira";

// --data-dir, else FENIRA_DATA_DIR, else $XDG_DATA_HOME/com.orsanworks.fenira, else
// ~/.local/share/com.orsanworks.fenira. Empty when nothing can be resolved.
std::filesystem::path resolveDataDirectory(
    std::string_view flag, const char* envDataDir, const char* xdgDataHome, const char* home);

// Reads and rewrites `.app-version`. Returns the line to print on stderr when the stored version differs
// (empty otherwise). Never fails: every file error is ignored, start-up goes on.
std::string updateVersionMarker(const std::filesystem::path& dataDirectory, std::string_view version);

// An advisory lock (flock) on `<dir>/.lock`, held for the life of the process; one writer per data
// directory. Released when the object is destroyed. Fails with ErrorCode::DataDirInUse while another process
// holds it, ErrorCode::IoError when the lock file cannot be opened or locked.
class DataDirLock {
public:
    static Result<std::unique_ptr<DataDirLock>> acquire(const std::filesystem::path& dataDirectory);
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

private:
    explicit DataDirLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};

}
