#pragma once

#include <csignal>
#include <random>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "core/protection/protection.h"
#include "core/storage/storage.h"
#include "storage_test_support.h"

namespace fenira::test {

struct CrashRun {
    std::size_t padBytes = 0;
    bool encrypted = false;
    int kills = 20;
    int maxDelayMicros = 20000;
};

// Starts the helper, lets it save for a random moment, kills it with SIGKILL and returns the last generation
// it acknowledged (-1 for none).
inline long runAndKill(const std::vector<std::string>& args, int delayMicros)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -2;
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    // Start-up takes longer than a save: wait for the first acknowledged save, then kill at a random moment.
    std::string output;
    char buffer[4096];
    ssize_t count;
    struct pollfd ready {
        pipeFds[0], POLLIN, 0
    };
    if (poll(&ready, 1, 10000) > 0 && (count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(count));
    usleep(static_cast<useconds_t>(delayMicros));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(count));
    close(pipeFds[0]);
    long last = -1;
    std::size_t at = 0;
    while ((at = output.find("saved ", at)) != std::string::npos) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos)
            break; // a line cut by the kill was not acknowledged
        last = std::stol(output.substr(at + 6, end - at - 6));
        at = end;
    }
    return last;
}

// The generation stored in a loaded vault, or -1 when it holds none.
inline long generationOf(const std::string& text, const protection::SecureBytes* dek)
{
    std::string plaintext = text;
    if (dek) {
        auto envelope = protection::parseEnc(text);
        if (!envelope)
            return -1;
        auto opened = protection::decryptV2WithDek(*envelope, *dek);
        if (!opened)
            return -1;
        plaintext = *opened;
    }
    auto parsed = util::jsonParse(plaintext);
    if (!parsed)
        return -1;
    const Json& generation = util::field(util::field(*parsed, "config"), "generation");
    return generation.is_number() ? generation.get<long>() : -1;
}

inline void runCrashTest(const CrashRun& run)
{
    TempDir dir;
    std::mt19937 random(static_cast<unsigned>(run.padBytes + run.encrypted * 7 + run.kills));
    protection::SecureBytes dek = protection::generateDek();
    std::string dekHex = util::toHex(dek.data(), dek.size());
    // Wraps are carried as they are; the test opens the data with the DEK directly.
    std::string wraps = R"({"pwAt":1})";

    long lastAcknowledged = -1;
    long next = 1;
    for (int kill = 0; kill < run.kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        std::vector<std::string> args
            = { VAULT_CRASH_HELPER, dir.path().string(), std::to_string(next), std::to_string(run.padBytes) };
        if (run.encrypted) {
            args.push_back(dekHex);
            args.push_back(wraps);
        }
        long acknowledged = runAndKill(args, static_cast<int>(random() % static_cast<unsigned>(run.maxDelayMicros)));
        ASSERT_GE(acknowledged, -1);
        if (acknowledged >= 0)
            lastAcknowledged = acknowledged;

        storage::PosixFileAccess files;
        auto store = openStore(dir.path());
        ASSERT_TRUE(store);
        storage::Vault vault(dir.path(), files, *store);
        model::State state;
        auto report = storage::loadState(state, vault, { "", util::nowMillis() }, "");
        if (lastAcknowledged < 0 && !std::filesystem::exists(dir / "vault.json")) {
            EXPECT_TRUE(report.firstRun);
            continue;
        }
        ASSERT_FALSE(report.unreadable);
        ASSERT_EQ(report.read, storage::Source::Primary) << "the primary vault file was missing or unreadable";
        EXPECT_EQ(state.locked, run.encrypted);
        long loaded = generationOf(vault.cache(), run.encrypted ? &dek : nullptr);
        // The newest acknowledged save, or the one that was in flight when the process died.
        ASSERT_GE(loaded, lastAcknowledged) << "an acknowledged save is missing";
        ASSERT_LE(loaded, lastAcknowledged + 1);
        if (std::filesystem::exists(dir / "vault.json.bak")) {
            long previous = generationOf(readText(dir / "vault.json.bak"), run.encrypted ? &dek : nullptr);
            EXPECT_GE(previous, 1);
            EXPECT_LE(previous, loaded);
        }
        lastAcknowledged = loaded;
        next = loaded + 1;
    }
    // The kills must have landed while saving, not before the helper started.
    EXPECT_GT(lastAcknowledged, run.kills / 2) << "the helper hardly saved; the run proved nothing";
    std::printf("crash run: %d kills, %ld generations saved\n", run.kills, lastAcknowledged);
}

}
