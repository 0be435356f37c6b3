/*
 * Tests the startup helpers: the marker file that records the running version and reports a
 * change, the data directory lookup order, and the lock that keeps a second holder out of a data
 * directory. File tests run in a fresh mkdtemp directory that TempDir removes.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "app/startup/startup.h"

namespace fenira::app {

namespace {

    class TempDir {
    public:
        TempDir()
        {
            // mkdtemp rewrites the X's in place, so the pattern must be a writable array.
            char pattern[] = "/tmp/fenira-app-test-XXXXXX";
            m_path = ::mkdtemp(pattern);
        }
        ~TempDir() { std::filesystem::remove_all(m_path); }
        const std::filesystem::path& path() const { return m_path; }

    private:
        std::filesystem::path m_path;
    };

    std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

}

struct MarkerCase {
    const char* name;
    const char* stored; // nullptr: no file
    const char* line;
};

TEST(VersionMarker, Table)
{
    // A line returns only when a readable stored version differs; a trailing newline is ignored,
    // case counts, and non-UTF-8 yields none. The file always ends holding the current version,
    // and the never-created nested path shows missing directories get created.
    const MarkerCase cases[] = {
        { "first_start", nullptr, "" },
        { "same_with_line_end", "1.0.48-beta\n", "" },
        { "older", "1.0.47",
            "[Fenira] Version changed (1.0.47 -> 1.0.48-beta) on Linux: relying on WebKitGTK self-management.\n" },
        { "capitals_count_as_change", "1.0.48-BETA",
            "[Fenira] Version changed (1.0.48-BETA -> 1.0.48-beta) on Linux: relying on WebKitGTK self-management.\n" },
        { "not_utf8", "\xff\xfe", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto data = dir.path() / "nested" / "data";
        if (c.stored) {
            std::filesystem::create_directories(data);
            std::ofstream(data / ".app-version", std::ios::binary) << c.stored;
        }
        EXPECT_EQ(updateVersionMarker(data, "1.0.48-beta"), c.line);
        EXPECT_EQ(readFile(data / ".app-version"), "1.0.48-beta");
    }
}

TEST(VersionMarker, UnwritableDirectoryIsSilent)
{
    // Paths that cannot be written, including empty, return no line instead of failing.
    EXPECT_EQ(updateVersionMarker("/proc/fenira-cannot-exist", "1.0.48-beta"), "");
    EXPECT_EQ(updateVersionMarker("", "1.0.48-beta"), "");
}

TEST(ResolveDataDirectory, FlagThenEnvironmentThenXdgThenHome)
{
    // Flag wins, then environment, then XDG plus the app folder, then home/.local/share; relative
    // XDG, empty and null count as absent.
    EXPECT_EQ(resolveDataDirectory("/a", "/b", "/c", "/d"), "/a");
    EXPECT_EQ(resolveDataDirectory("", "/b", "/c", "/d"), "/b");
    EXPECT_EQ(resolveDataDirectory("", "", "/c", "/d"), "/c/com.orsanworks.fenira");
    EXPECT_EQ(resolveDataDirectory("", nullptr, "relative", "/d"), "/d/.local/share/com.orsanworks.fenira");
    EXPECT_EQ(resolveDataDirectory("", nullptr, nullptr, nullptr), "");
}

TEST(DataDirLock, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    TempDir dir;
    auto first = DataDirLock::acquire(dir.path());
    ASSERT_TRUE(first && *first);
    // flock locks belong to the open file description, so a second open in this process conflicts as a
    // second process would.
    auto second = DataDirLock::acquire(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, ErrorCode::DataDirInUse);
    EXPECT_NE(second.error().detail.find("already in use"), std::string::npos);
    first->reset();
    EXPECT_TRUE(DataDirLock::acquire(dir.path()));
}

}
