#include "crash_test_support.h"

namespace {

// A short run in the default suite; the thousand-kill run carries the label "long".
TEST(CrashSafety, PlainVaultSurvivesKills)
{
    fenira::test::runCrashTest({ .padBytes = 2000, .encrypted = false, .kills = 25, .maxDelayMicros = 30000 });
}

TEST(CrashSafety, EncryptedVaultSurvivesKills)
{
    fenira::test::runCrashTest({ .padBytes = 2000, .encrypted = true, .kills = 25, .maxDelayMicros = 30000 });
}

}
