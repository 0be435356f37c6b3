/*
 * Tests the vault inspection command runVaultInfo in-process, with argument lists and string
 * streams in place of a terminal. Each run's standard output is parsed as a JSON report; tests
 * check which copy was adopted, record counts, the digest, the unlock verdict and the exit code,
 * and that files change only under --repair.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "../storage/storage_test_support.h"
#include "core/model/model.h"
#include "core/protection/protection.h"

using namespace fenira;
using fenira::test::readText;
using fenira::test::TempDir;
using fenira::test::writeText;

namespace {

struct Run {
    int code;
    Json report;
};

// Always passes --data-dir first, with extra options after it; standard output that is not JSON
// yields a null report.
Run vaultInfo(const TempDir& dir, std::vector<std::string> extra = {}, const std::string& input = "")
{
    std::vector<std::string> args = { "--data-dir", dir.path().string() };
    args.insert(args.end(), extra.begin(), extra.end());
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = protection::runVaultInfo(args, in, out, err);
    auto parsed = util::jsonParse(out.str());
    return { code, parsed ? *parsed : Json(nullptr) };
}

std::string payload(const char* name)
{
    return std::string(R"({"config":{"name":")") + name
        + R"("},"clients":[{"id":"a"},{"id":"b"}],"invoices":[{"id":"i","number":"F-1"}]})";
}

TEST(VaultInfo, PlainVault)
{
    TempDir dir;
    writeText(dir / "vault.json", payload("P"));
    auto run = vaultInfo(dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.report["protected"], false);
    EXPECT_EQ(run.report["adopted"], "primary");
    EXPECT_EQ(run.report["recoveryScreen"], false);
    // Counts come from the arrays in the payload: two clients, one invoice.
    EXPECT_EQ(run.report["counts"]["clients"], 2);
    EXPECT_EQ(run.report["counts"]["invoices"], 1);
    EXPECT_EQ(run.report["sha256"].get<std::string>().size(), 64u);
    // The same data gives the same digest.
    EXPECT_EQ(vaultInfo(dir).report["sha256"], run.report["sha256"]);
}

TEST(VaultInfo, WritesNothingUnlessRepair)
{
    TempDir dir;
    writeText(dir / "vault.json", "{broken");
    writeText(dir / "vault.json.bak", payload("B"));
    // The broken primary leads to the .bak being adopted; without --repair the writes are listed
    // in skippedWrites and none happen, not even creating the store.
    auto run = vaultInfo(dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.report["adopted"], ".bak");
    EXPECT_FALSE(run.report["skippedWrites"].empty());
    EXPECT_EQ(readText(dir / "vault.json"), "{broken");
    EXPECT_FALSE(std::filesystem::exists(dir / "vault.corrupt.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "store.db"));

    // With --repair the .bak content becomes the primary and the broken text is kept in
    // vault.corrupt.json.
    auto repaired = vaultInfo(dir, { "--repair" });
    EXPECT_EQ(repaired.report["adopted"], ".bak");
    EXPECT_EQ(readText(dir / "vault.json"), payload("B"));
    EXPECT_EQ(readText(dir / "vault.corrupt.json"), "{broken");
}

TEST(VaultInfo, RecoveryScreenWhenNothingIsReadable)
{
    TempDir dir;
    writeText(dir / "vault.json", "");
    auto run = vaultInfo(dir);
    // With no readable copy the run ends with code 1 and reports the recovery screen.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.report["recoveryScreen"], true);
    EXPECT_EQ(run.report["adopted"], "none");
}

TEST(VaultInfo, ProtectedVaultReadsThePasswordFromStandardInput)
{
    TempDir dir;
    protection::SecureBytes dek = protection::generateDek();
    Json wraps = { { "pw",
        protection::wrapDek(dek, protection::SecureText::fromText("geheim-123"), protection::KDF_ITER_MIN) } };
    writeText(dir / "vault.json", protection::encryptV2(payload("P"), dek, wraps, protection::KDF_ITER_MIN));

    // The password is read as one line from standard input; a wrong one gives code 1 and the
    // unlock field "wrong".
    auto wrong = vaultInfo(dir, {}, "falsch\n");
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.report["unlock"], "wrong");
    EXPECT_EQ(wrong.report["generation"], 2);

    std::string before = readText(dir / "vault.json");
    auto right = vaultInfo(dir, {}, "geheim-123\n");
    EXPECT_EQ(right.code, 0);
    EXPECT_EQ(right.report["protected"], true);
    EXPECT_EQ(right.report["unlock"], "ok");
    EXPECT_EQ(right.report["counts"]["clients"], 2);
    // The low count would be raised by a save; without --repair nothing is written.
    EXPECT_EQ(readText(dir / "vault.json"), before);

    // No rk wrap exists, so the recovery key read from input gives "no-rk".
    auto recovery = vaultInfo(dir, { "--recovery-key" }, "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA-A\n");
    EXPECT_EQ(recovery.report["unlock"], "no-rk");
}

TEST(VaultInfo, Usage)
{
    std::istringstream in;
    std::ostringstream out, err;
    // Without --data-dir the run exits with 2, even when other options are given.
    EXPECT_EQ(protection::runVaultInfo({ "--password", "x" }, in, out, err), 2);
    EXPECT_EQ(protection::runVaultInfo({}, in, out, err), 2);
}

}
