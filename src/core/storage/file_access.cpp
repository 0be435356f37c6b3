/*
 * Implements the storage file operations on POSIX calls, each returning a Result that on failure
 * carries an IoError naming the operation, the path and the system message. writeFileDurable only
 * creates new files and flushes their data before closing them. replaceFile pairs it with rename
 * so that the target path switches from the old content to the fully written new content in one
 * step. Callers can then use syncDirectory to flush the directory entry. Missing paths are not
 * errors for exists and remove.
 */
#include "core/storage/file_access.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenira::storage {

namespace {

    // Builds messages such as "open /data/state.json: No such file or directory".
    tl::unexpected<Error> posixError(const char* operation, const std::filesystem::path& path, int error)
    {
        return fail(ErrorCode::IoError, std::string(operation) + " " + path.string() + ": " + std::strerror(error));
    }

}

// stat follows symbolic links, so a dangling link counts as absent. ENOTDIR, where a component of
// the path is a file, also means absent, while errors such as EACCES are reported.
Result<bool> PosixFileAccess::exists(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return posixError("stat", path, errno);
}

Result<std::string> PosixFileAccess::readFile(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return posixError("open", path, errno);
    std::string content;
    struct stat info { };
    // The size is only a capacity hint; reading goes on until end of file, so a file that grows or
    // reports size 0 is still read in full.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // An interrupted read is retried rather than reported, and the descriptor is closed on
            // every path out of the loop.
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return posixError("read", path, error);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

Result<void> PosixFileAccess::writeFileDurable(const std::filesystem::path& path, std::string_view data)
{
    // O_EXCL makes creation fail when the file already exists, which is why replaceFile removes
    // any leftover temporary first. Mode 0600 is further reduced by the process umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return posixError("create", path, errno);
    std::size_t done = 0;
    // write may store fewer bytes than asked, so the loop continues from the offset reached until
    // every byte is written.
    while (done < data.size()) {
        ssize_t count = ::write(fd, data.data() + done, data.size() - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return posixError("write", path, error);
        }
        done += static_cast<std::size_t>(count);
    }
    // Data must reach the disk before the caller renames the file over the real one; otherwise a
    // crash could leave the new name pointing at incomplete content.
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        return posixError("fsync", path, error);
    }
    // A failing close is reported too, since it can be the first sign that written data was lost.
    if (::close(fd) != 0)
        return posixError("close", path, errno);
    return {};
}

Result<void> PosixFileAccess::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return posixError("rename", from, errno);
    return {};
}

Result<void> PosixFileAccess::link(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        return posixError("link", from, errno);
    return {};
}

Result<void> PosixFileAccess::remove(const std::filesystem::path& path)
{
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return posixError("unlink", path, errno);
    return {};
}

Result<void> PosixFileAccess::syncDirectory(const std::filesystem::path& directory)
{
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return posixError("open directory", directory, errno);
    int result = ::fsync(fd);
    // errno is saved before close, which could overwrite it.
    int error = errno;
    ::close(fd);
    // EINVAL is tolerated because some filesystems do not support fsync on a directory.
    if (result != 0 && error != EINVAL)
        return posixError("fsync directory", directory, error);
    return {};
}

Result<void> PosixFileAccess::createDirectories(const std::filesystem::path& directory)
{
    std::error_code error;
    // Directories that already exist are not an error.
    std::filesystem::create_directories(directory, error);
    if (error)
        return fail(ErrorCode::IoError, "create directories " + directory.string() + ": " + error.message());
    return {};
}

Result<FileStamp> PosixFileAccess::stamp(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return posixError("stat", path, errno);
    FileStamp result;
    result.device = static_cast<std::uint64_t>(info.st_dev);
    result.inode = static_cast<std::uint64_t>(info.st_ino);
    result.size = static_cast<std::int64_t>(info.st_size);
    // For example, 1 second and 5 nanoseconds give 1000000005.
    result.modifiedNanos = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return result;
}

Result<std::vector<std::string>> PosixFileAccess::list(const std::filesystem::path& directory)
{
    std::error_code error;
    std::vector<std::string> names;
    // Only file names are returned, without "." or "..", in no set order; an error stops the
    // iteration and is reported.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        return fail(ErrorCode::IoError, "list " + directory.string() + ": " + error.message());
    return names;
}

Result<void> replaceFile(
    FileAccess& files, const std::filesystem::path& path, std::string_view data, std::string_view suffix)
{
    // The temporary is the path plus the suffix, for example "state.json" and ".tmp" give
    // "state.json.tmp".
    auto temporary = path;
    temporary += std::string(suffix);
    (void)files.remove(temporary);
    auto written = files.writeFileDurable(temporary, data);
    // The rename runs only after a durable write. On any failure the temporary is removed and the
    // first error is returned, so the original file is left as it was.
    if (written)
        written = files.rename(temporary, path);
    if (!written)
        (void)files.remove(temporary);
    return written;
}

}
