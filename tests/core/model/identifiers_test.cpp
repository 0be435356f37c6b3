/*
 * Checks the identifiers the model generates and the device id, which is derived from machine
 * facts or read from a .device file in a given directory. The regular expressions fix each kind of
 * id to digits and lowercase letters of set lengths, with and without a device prefix. The file
 * tests expect loadOrCreateDeviceId to keep a well-formed stored id and to replace a malformed one
 * with the fact-derived id, while readDeviceId falls back to that same id without creating the
 * file.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/model/model.h"

using namespace fenira;

TEST(Identifiers, Shapes)
{
    const std::string device(32, 'a');
    const std::int64_t now = 1765766806123;
    // Two uid calls with the same clock value must still differ, as the last check expects, so
    // part of each uid does not come from now.
    EXPECT_TRUE(std::regex_match(model::uid(now), std::regex("[0-9a-z]{8}[0-9a-z]{4}")));
    // An empty device gives a bare 12-character id, and a device id adds itself and a hyphen in
    // front.
    EXPECT_TRUE(std::regex_match(model::uid2("", now), std::regex("[0-9a-z]{12}")));
    EXPECT_TRUE(std::regex_match(model::uid2(device, now), std::regex("a{32}-[0-9a-z]{12}")));
    EXPECT_TRUE(std::regex_match(model::jeId(device, now), std::regex("je-a{32}-[0-9a-z]+-[0-9a-z]{5}")));
    EXPECT_TRUE(std::regex_match(model::jeId("", now), std::regex("je-[0-9a-z]+-[0-9a-z]{5}")));
    EXPECT_TRUE(std::regex_match(model::svcId(now), std::regex("svc_[0-9a-z]+[0-9a-z]{4}")));
    EXPECT_NE(model::uid(now), model::uid(now));
}

TEST(DeviceId, StableFactsOnly)
{
    model::MachineFacts facts { "host", "linux", "x86_64", "Debian GNU/Linux 12 (bookworm)" };
    std::string id = model::deviceIdFromFacts(facts);
    EXPECT_TRUE(model::isDeviceId(id));
    EXPECT_EQ(id, model::deviceIdFromFacts(facts));
    facts.hostName = "other";
    EXPECT_NE(id, model::deviceIdFromFacts(facts));
}

TEST(DeviceId, FileIsKeptOrRepaired)
{
    // The process id in the name keeps this directory apart from one made by another run of the
    // same test at the same time.
    auto directory = std::filesystem::temp_directory_path() / ("fenira-device-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    model::MachineFacts facts { "host", "linux", "x86_64", "" };
    const std::string kept = "0123456789abcdef0123456789abcdef";

    // A stored id of 32 hex characters followed by a newline is expected back unchanged.
    std::ofstream(directory / ".device") << kept << "\n";
    EXPECT_EQ(model::loadOrCreateDeviceId(directory, facts), kept);

    // Text that is not hex is refused, so a new id is derived from the facts and written back to
    // the file, as the read below checks.
    std::ofstream(directory / ".device") << "NOT-HEX";
    std::string made = model::loadOrCreateDeviceId(directory, facts);
    EXPECT_EQ(made, model::deviceIdFromFacts(facts));
    std::ifstream file(directory / ".device");
    std::string stored;
    file >> stored;
    EXPECT_EQ(stored, made);
    std::filesystem::remove_all(directory);
}

TEST(DeviceId, ReadingForAReportWritesNothing)
{
    auto directory = std::filesystem::temp_directory_path() / ("fenira-device-read-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    model::MachineFacts facts { "host", "linux", "x86_64", "" };
    // With no file present, the derived id is returned and nothing is written.
    EXPECT_EQ(model::readDeviceId(directory, facts), model::deviceIdFromFacts(facts));
    EXPECT_FALSE(std::filesystem::exists(directory / ".device"));
    const std::string kept = "fedcba9876543210fedcba9876543210";
    std::ofstream(directory / ".device") << kept;
    EXPECT_EQ(model::readDeviceId(directory, facts), kept);
    std::filesystem::remove_all(directory);
}
