#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace fenira::test {

// Runs `script` with Node.js, feeding `input` on standard input; the standard output, or nullopt when
// node is missing or fails. Node is the independent reference for JavaScript-compatible behaviour.
inline std::optional<std::string> runNode(const std::string& script, const std::string& input)
{
    auto directory = std::filesystem::temp_directory_path() / ("fenira-node-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    auto scriptPath = directory / "script.cjs";
    auto inputPath = directory / "input.json";
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath, std::ios::binary) << input;
    std::string command = "node '" + scriptPath.string() + "' < '" + inputPath.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[65536];
    std::size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    int status = pclose(pipe);
    std::filesystem::remove_all(directory);
    if (status != 0)
        return std::nullopt;
    return output;
}

}
