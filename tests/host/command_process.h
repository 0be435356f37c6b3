#pragma once

// Runs `fenira` as a user does from a shell, for the command tests: arguments, standard input, and what comes out.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fenira::commandtest {

struct Run {
    int code = -1;
    std::string out;
    std::string err;
};

// A temporary folder, removed with everything in it.
struct Folder {
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fenira-command-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// `binary args < input`; `args` holds only paths of temporary folders and fixed words.
inline Run runCommand(const std::string& binary, const std::string& args, const std::string& input = "")
{
    Folder scratch;
    const auto in = scratch.path / "stdin.txt";
    const auto err = scratch.path / "stderr.txt";
    std::ofstream(in) << input;
    std::string line = binary + " " + args + " < " + in.string() + " 2> " + err.string();
    Run run;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream text;
    text << std::ifstream(err).rdbuf();
    run.err = text.str();
    return run;
}

}
