/*
 * Checks that the envelope formats interoperate with WebCrypto by running Node scripts kept in
 * this test folder: Node opens envelopes written here, and envelopes written by Node are opened
 * here. runScript hands a JSON request to a script on standard input and returns its output;
 * nodeOpens turns a reply into the plaintext or nullopt. Each test makes one first call and skips
 * when it returns nothing, so machines without Node still pass.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/protection/protection.h"
#include "core/util/access.h"
#include "core/util/ids.h"
#include "core/util/json.h"

using namespace fenira;
using namespace fenira::protection;

namespace {

constexpr int kIter = KDF_ITER_MIN;

// Runs one of the WebCrypto scripts beside this file with `input` on standard input.
std::optional<std::string> runScript(const char* script, const Json& input)
{
    auto scriptPath = std::filesystem::path(FENIRA_SOURCE_DIR) / "tests/core/protection" / script;
    // The pid and a random suffix keep concurrent test runs from sharing an input file.
    auto inputPath = std::filesystem::temp_directory_path()
        / ("fenira-webcrypto-" + std::to_string(getpid()) + "-" + util::randomBase36(6) + ".json");
    std::ofstream(inputPath, std::ios::binary) << util::jsonStringify(input);
    // Input goes through a file redirect, so the pipe only carries output back.
    std::string command = "node '" + scriptPath.string() + "' < '" + inputPath.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[65536];
    std::size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    // pclose gives the script's exit status; the input file is removed before the status is
    // checked, so a failing script leaves none behind either.
    int status = pclose(pipe);
    std::filesystem::remove(inputPath);
    if (status != 0)
        return std::nullopt;
    return output;
}

// Node's verdict on an envelope we wrote: the plaintext, or nullopt when WebCrypto refused it.
std::optional<std::string> nodeOpens(
    const std::string& envelope, const std::string& secret, const char* mode, Json extra = Json::object())
{
    Json input = extra;
    input["envelope"] = envelope;
    input["secret"] = secret;
    input["mode"] = mode;
    auto output = runScript("webcrypto_open.mjs", input);
    if (!output)
        return std::nullopt;
    auto reply = util::jsonParse(*output);
    // Output that is not JSON is recorded as a test failure, then treated like a refusal.
    EXPECT_TRUE(reply.has_value()) << *output;
    // ok must be truthy for an opened verdict; anything else is nullopt.
    if (!reply || !util::truthy(*reply, "ok"))
        return std::nullopt;
    return util::str(*reply, "plaintext");
}

// Non-ASCII letters and symbols check that both sides handle UTF-8 text the same way.
const std::string kPlain = R"({"config":{"name":"Bäckerei Müller – Zürich ✓"},"clients":[]})";

TEST(WebCryptoInterop, NodeOpensOurEnvelopes)
{
    // A probe with an empty-object envelope; a nullopt result is taken to mean Node is
    // unavailable.
    if (!runScript("webcrypto_open.mjs", Json { { "envelope", "{}" } }))
        GTEST_SKIP() << "node is not installed";
    SecureText password = SecureText::fromText("pässwort-123");
    std::string recovery(generateRecoveryKey().view());

    EXPECT_EQ(nodeOpens(encrypt(kPlain, password), "pässwort-123", "password"), kPlain);

    SecureBytes dek = generateDek();
    Json wraps = { { "pw", wrapDek(dek, password, kIter) }, { "pwAt", 1 },
        { "rk", wrapDek(dek, normalizeRecoveryKey(recovery), kIter) }, { "rkAt", 1 } };
    std::string v2 = encryptV2(kPlain, dek, wraps, kIter);
    EXPECT_EQ(nodeOpens(v2, "pässwort-123", "password"), kPlain);
    // Recovery mode gets the key as displayed, with dashes, so Node must normalise it the same
    // way.
    EXPECT_EQ(nodeOpens(v2, recovery, "recovery"), kPlain);
    EXPECT_EQ(nodeOpens(v2, "wrong", "password"), std::nullopt);

    std::string sync = encryptSync(kPlain, dek, wraps, kIter, "hash42", "grp-1", 12);
    Json ids = { { "accountHash", "hash42" }, { "groupId", "grp-1" }, { "revision", 12 } };
    EXPECT_EQ(nodeOpens(sync, "pässwort-123", "sync", ids), kPlain);
    for (const char* field : { "accountHash", "groupId", "revision" }) {
        SCOPED_TRACE(field);
        Json changed = ids;
        // Revision becomes 13 and the two strings become "other"; changing any one must make Node
        // refuse.
        changed[field] = changed[field].is_number() ? Json(13) : Json("other");
        EXPECT_EQ(nodeOpens(sync, "pässwort-123", "sync", changed), std::nullopt);
    }
}

TEST(WebCryptoInterop, WeOpenNodeEnvelopes)
{
    std::string recovery = "ABCDE-FGHJK-MNPQR-STVWX-YZ012-3";
    auto v1 = runScript(
        "webcrypto_make.mjs", Json { { "kind", "v1" }, { "plaintext", kPlain }, { "password", "pässwort-123" } });
    if (!v1)
        GTEST_SKIP() << "node is not installed";
    SecureText password = SecureText::fromText("pässwort-123");
    EXPECT_EQ(decrypt(*v1, password).value(), kPlain);

    auto v2 = runScript("webcrypto_make.mjs",
        Json { { "kind", "v2" }, { "plaintext", kPlain }, { "password", "pässwort-123" }, { "recoveryKey", recovery },
            { "iterations", kIter } });
    ASSERT_TRUE(v2);
    auto opened = open(*v2, password);
    ASSERT_TRUE(opened) << describe(opened.error());
    EXPECT_EQ(opened->plaintext, kPlain);
    // Lowercase, spaces and an o in place of 0: normalisation here must still yield the key Node
    // wrapped.
    auto byRecovery = openWithRecovery(*v2, "abcde fghjk mnpqr stvwx yzo12 3");
    ASSERT_TRUE(byRecovery);
    EXPECT_EQ(byRecovery->plaintext, kPlain);

    // Node's default count when none is given: 600,000.
    auto defaultCount = runScript(
        "webcrypto_make.mjs", Json { { "kind", "v2" }, { "plaintext", kPlain }, { "password", "pässwort-123" } });
    ASSERT_TRUE(defaultCount);
    EXPECT_EQ(open(*defaultCount, password).value().plaintext, kPlain);

    auto sync = runScript("webcrypto_make.mjs",
        Json { { "kind", "sync" }, { "plaintext", kPlain }, { "password", "pässwort-123" }, { "iterations", kIter },
            { "accountHash", "hash42" }, { "groupId", "" }, { "revision", 12 } });
    ASSERT_TRUE(sync);
    // Node stored the empty groupId as "default", as the writer here does.
    auto envelope = *parseEnc(*sync);
    EXPECT_EQ(envelope["grp"], "default");
    // The DEK is unwrapped directly so the sync check can then be run with each wrong identity
    // below.
    auto dek = unwrapDek(envelope["w"]["pw"], password, kIter);
    ASSERT_TRUE(dek);
    EXPECT_EQ(decryptSyncWithDek(envelope, *dek, "hash42", "default", 12).value(), kPlain);
    EXPECT_FALSE(decryptSyncWithDek(envelope, *dek, "hash43", "default", 12));
    EXPECT_FALSE(decryptSyncWithDek(envelope, *dek, "hash42", "grp-2", 12));
    EXPECT_FALSE(decryptSyncWithDek(envelope, *dek, "hash42", "default", 11));
}

}
