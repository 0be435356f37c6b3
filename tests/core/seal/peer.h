#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// Runs a real peer (node, the openssl command line) on a temporary input file and returns its standard output.
namespace fenira::seal::test {

inline std::string sourceDir() { return FENIRA_SOURCE_DIR; }

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/fenira-seal-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& path() const { return m_path; }
    std::string write(const std::string& name, const std::string& content) const
    {
        std::string file = m_path + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string m_path;
};

// `command` with `input` on stdin; the output, or "" when the command failed.
inline std::string runPeer(const std::string& command, const std::string& input, int* status = nullptr)
{
    TempDir dir;
    std::string in = dir.write("stdin", input);
    std::string out = dir.path() + "/stdout";
    int rc = std::system((command + " < '" + in + "' > '" + out + "' 2>/dev/null").c_str());
    if (status)
        *status = rc;
    std::ifstream stream(out, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

inline std::string nodeScript(const std::string& name)
{
    return "node '" + sourceDir() + "/tests/core/seal/" + name + "'";
}

}
