/*
 * Runs the crash-safety check with a thousand kills per run, for small and large padding and for
 * plain and encrypted vaults. The large runs allow a longer random delay before each kill.
 */
#include "crash_test_support.h"

namespace {

constexpr std::size_t kLarge = 5u * 1024u * 1024u;

TEST(CrashSafetyLong, SmallPlain)
{
    fenira::test::runCrashTest({ .padBytes = 2000, .encrypted = false, .kills = 1000, .maxDelayMicros = 30000 });
}

TEST(CrashSafetyLong, SmallEncrypted)
{
    fenira::test::runCrashTest({ .padBytes = 2000, .encrypted = true, .kills = 1000, .maxDelayMicros = 30000 });
}

TEST(CrashSafetyLong, LargePlain)
{
    fenira::test::runCrashTest({ .padBytes = kLarge, .encrypted = false, .kills = 1000, .maxDelayMicros = 400000 });
}

TEST(CrashSafetyLong, LargeEncrypted)
{
    fenira::test::runCrashTest({ .padBytes = kLarge, .encrypted = true, .kills = 1000, .maxDelayMicros = 400000 });
}

}
