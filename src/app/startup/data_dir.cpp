/*
 * Finds the data directory and holds an exclusive lock on it for the life of the process.
 * resolveDataDirectory takes the first usable source in order. acquire creates the directory,
 * opens `.lock` and takes a non-blocking flock. The returned object owns the descriptor, so the
 * lock lasts until the object is destroyed.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/startup/startup.h"

namespace fenira::app {

std::filesystem::path resolveDataDirectory(
    std::string_view flag, const char* envDataDir, const char* xdgDataHome, const char* home)
{
    if (!flag.empty())
        return std::filesystem::absolute(std::filesystem::path(flag));
    if (envDataDir && *envDataDir)
        return std::filesystem::absolute(std::filesystem::path(envDataDir));
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    if (xdgDataHome && *xdgDataHome == '/')
        return std::filesystem::path(xdgDataHome) / APP_ID;
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / APP_ID;
    return {};
}

Result<std::unique_ptr<DataDirLock>> DataDirLock::acquire(const std::filesystem::path& dataDirectory)
{
    std::error_code ec;
    std::filesystem::create_directories(dataDirectory, ec);
    auto path = dataDirectory / ".lock";
    // O_CLOEXEC keeps programs this process starts from inheriting the descriptor, and with it the
    // lock; a directory that could not be created shows up here as an open failure.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(ErrorCode::IoError, "cannot open " + path.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may overwrite it.
        int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return fail(ErrorCode::DataDirInUse,
                "the data directory " + dataDirectory.string() + " is already in use by another Fenira process");
        return fail(ErrorCode::IoError, "cannot lock " + path.string() + ": " + std::strerror(code));
    }
    return std::unique_ptr<DataDirLock>(new DataDirLock(fd));
}

DataDirLock::~DataDirLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}
