/*
 * Compares the version stored in `.app-version` with the running one, then rewrites the file with
 * the running version, so a first run prints no message but leaves a marker behind. A stored text
 * that cannot be read, or is not valid UTF-8, counts as no marker. Every write error is ignored.
 */
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/startup/startup.h"
#include "core/util/util.h"

namespace fenira::app {

namespace {

    bool isValidUtf8(const std::string& text)
    {
        std::size_t i = 0;
        while (i < text.size()) {
            auto c = static_cast<unsigned char>(text[i]);
            std::size_t extra = 0;
            if (c < 0x80)
                extra = 0;
            else if ((c >> 5) == 0x6)
                extra = 1;
            else if ((c >> 4) == 0xE)
                extra = 2;
            else if ((c >> 3) == 0x1E)
                extra = 3;
            else
                return false;
            // A lead byte whose continuation bytes would run past the end fails: a two-byte lead
            // as the last byte has extra 1 and i + 1 equal to the size, so the check returns
            // false.
            if (i + extra >= text.size() && extra > 0)
                return false;
            for (std::size_t k = 1; k <= extra; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

}

std::string updateVersionMarker(const std::filesystem::path& dataDirectory, std::string_view version)
{
    if (dataDirectory.empty())
        return {};
    auto path = dataDirectory / ".app-version";
    std::string line;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            std::string old = buffer.str();
            if (in.good() || in.eof()) {
                if (isValidUtf8(old)) {
                    old = util::trim(old);
                    // Whitespace around the stored value is dropped, so a trailing newline added
                    // by hand does not count as a change.
                    if (old != version)
                        line = "[Fenira] Version changed (" + old + " -> " + std::string(version)
                            + ") on Linux: relying on WebKitGTK self-management.\n";
                }
            }
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(dataDirectory, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out << version;
    return line;
}

}
