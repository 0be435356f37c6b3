/*
 * Unit tests for the envelope format: strict base64, the marker that identifies an envelope, the
 * bounds on the KDF round count, and round trips of the password-only, wrapped-key and sync forms.
 * Tests build wraps with wrapDek or addDeviceWrap, seal with encrypt, encryptV2 or encryptSync,
 * and reopen through open, openWithRecovery or the *WithDek calls, checking both results and error
 * codes. KdfCache's derivation counter shows how many key derivations a call really ran.
 */
#include <gtest/gtest.h>

#include "core/protection/protection.h"
#include "core/util/json.h"

using namespace fenira;
using namespace fenira::protection;

namespace {

// Fast wraps for tests that are about the format, not the cost.
constexpr int kTestIter = KDF_ITER_MIN;

SecureText text(std::string_view value) { return SecureText::fromText(value); }

TEST(Base64, Rfc4648Vectors)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Inputs of 0 to 6 bytes hit every length remainder modulo 3, so each padding form is covered,
    // and each encoding must decode back to the same bytes.
    constexpr Case kCases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" } };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        std::string in = c.in;
        EXPECT_EQ(bytesToB64(in.data(), in.size()), c.out);
        auto back = b64ToBytes(c.out);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::string(back->begin(), back->end()), in);
    }
}

TEST(Base64, RejectsMalformedText)
{
    // Each string breaks strict decoding, among them short or excess padding, a stray character,
    // padding before data and an embedded newline; none may decode.
    for (const char* bad :
        { "Zg=", "Zh==", "Zm9=", "Zm9v!A==", "Z===", "====", "Zm9vYg=A", "Zg==Zg==", "Zm9v====", "Zm9\nYmFy" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(b64ToBytes(bad).has_value());
    }
}

TEST(Base64, SeveralMegabytes)
{
    // 6 291 456 is divisible by 3, so the extra byte leaves a one-byte final group and the
    // encoding ends in padding.
    std::string big(6 * 1024 * 1024 + 1, '\0');
    // 131 is odd, so every 256 consecutive indices yield all 256 byte values.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131);
    auto back = b64ToBytes(bytesToB64(big.data(), big.size()));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::string(back->begin(), back->end()) == big);
}

TEST(ParseEnc, OnlyTheNumberOneMarks)
{
    struct Case {
        const char* text;
        bool envelope;
    };
    // Only a top-level __enc equal to the number 1 marks an envelope; 1.0 compares as that number,
    // while a string, another number, an array wrapper and truncated text do not.
    constexpr Case kCases[] = {
        { R"({"__enc":1,"v":2})", true },
        { R"({"__enc":1.0})", true },
        { R"({"__enc":"1"})", false },
        { R"({"__enc":2})", false },
        { R"([{"__enc":1}])", false },
        { R"({"config":{}})", false },
        { "{\"__enc\":1", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isEncrypted(c.text), c.envelope);
    }
}

TEST(KdfIterations, BoundedCount)
{
    struct Case {
        const char* envelope;
        int iterations;
    }; // 0: malformed
    // Expected 0 means refused. Missing, zero or non-numeric counts fall back to 600000; 100000
    // and 10000000 are kept; 99999, 10^12, a fraction and a negative value are malformed.
    constexpr Case kCases[] = {
        { R"({})", 600000 },
        { R"({"kdf":{}})", 600000 },
        { R"({"kdf":{"iter":0}})", 600000 },
        { R"({"kdf":{"iter":"abc"}})", 600000 },
        { R"({"kdf":{"iter":100000}})", 100000 },
        { R"({"kdf":{"iter":10000000}})", 10000000 },
        { R"({"kdf":{"iter":99999}})", 0 },
        { R"({"kdf":{"iter":1000000000000}})", 0 },
        { R"({"kdf":{"iter":600000.5}})", 0 },
        { R"({"kdf":{"iter":-600000}})", 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.envelope);
        auto result = kdfIterations(*util::jsonParse(c.envelope));
        if (c.iterations == 0) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code, ErrorCode::EnvelopeMalformed);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, c.iterations);
        }
    }
}

TEST(EnvelopeV1, RoundTripAndWrongPassword)
{
    std::string envelope = encrypt("grüezi {\"x\":1}", text("correct horse"));
    auto parsed = parseEnc(envelope);
    ASSERT_TRUE(parsed);
    std::vector<std::string> keys;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        keys.push_back(it.key());
    // The password-only form has exactly these members in this order, with s and without w or kdf.
    EXPECT_EQ(keys, (std::vector<std::string> { "__enc", "v", "s", "i", "d" }));
    EXPECT_EQ(decrypt(envelope, text("correct horse")).value(), "grüezi {\"x\":1}");
    // A wrong password (AuthFailed) and a text without the marker (NotEncrypted) get distinct
    // codes.
    EXPECT_EQ(decrypt(envelope, text("wrong")).error().code, ErrorCode::AuthFailed);
    EXPECT_EQ(decrypt("{\"config\":{}}", text("x")).error().code, ErrorCode::NotEncrypted);
    auto opened = open(envelope, text("correct horse"));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->dek.has_value());
}

TEST(EnvelopeV2, MemberOrderAndOpen)
{
    SecureBytes dek = generateDek();
    // pwAt is not a wrap; it shows that extra members of the wraps object are stored untouched.
    Json wraps = { { "pw", wrapDek(dek, text("pw-12345"), kTestIter) }, { "pwAt", 1 } };
    std::string envelope = encryptV2("payload", dek, wraps, kTestIter);
    auto parsed = *parseEnc(envelope);
    std::vector<std::string> keys;
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        keys.push_back(it.key());
    // No top-level s here: wraps go in w and the count in kdf, which must equal the count given to
    // encryptV2.
    EXPECT_EQ(keys, (std::vector<std::string> { "__enc", "v", "i", "d", "w", "kdf" }));
    EXPECT_EQ(parsed["kdf"]["iter"], kTestIter);
    EXPECT_EQ(util::jsonStringify(parsed["w"]), util::jsonStringify(wraps));

    auto opened = open(envelope, text("pw-12345"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->plaintext, "payload");
    ASSERT_TRUE(opened->dek.has_value());
    EXPECT_TRUE(*opened->dek == dek);
    EXPECT_EQ(open(envelope, text("pw-12346")).error().code, ErrorCode::AuthFailed);
    EXPECT_EQ(decryptV2WithDek(parsed, generateDek()).error().code, ErrorCode::AuthFailed);
    // Only a pw wrap exists, so recovery reports NoRecoveryWrap.
    EXPECT_EQ(openWithRecovery(envelope, "whatever").error().code, ErrorCode::NoRecoveryWrap);
}

// A crafted count is refused before any derivation: a 10^12-round file must not freeze the app.
TEST(EnvelopeV2, CraftedIterationCountIsMalformed)
{
    SecureBytes dek = generateDek();
    Json wraps = { { "pw", wrapDek(dek, text("pw"), kTestIter) } };
    auto envelope = *parseEnc(encryptV2("x", dek, wraps, kTestIter));
    envelope["kdf"]["iter"] = 1e12;
    KdfCache cache;
    EXPECT_EQ(open(util::jsonStringify(envelope), text("pw"), &cache).error().code, ErrorCode::EnvelopeMalformed);
    // Zero derivations shows the 1e12 count was refused before the KDF ran.
    EXPECT_EQ(cache.derivations(), 0);
}

TEST(RecoveryKey, ShapeAndNormalisation)
{
    SecureText key = generateRecoveryKey();
    std::string shown(key.view());
    ASSERT_EQ(shown.size(), 31u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // i % 6 == 5 picks indices 5, 11, 17, 23 and 29: 26 alphabet characters plus 5 dashes make
        // the 31.
        if (i % 6 == 5)
            EXPECT_EQ(shown[i], '-');
        else
            EXPECT_NE(std::string(RECOVERY_ALPHABET).find(shown[i]), std::string::npos) << shown;
    }
    EXPECT_EQ(normalizeRecoveryKey(shown).size(), 26u);

    struct Case {
        const char* typed;
        const char* normal;
    };
    // Spaces in the expected forms are only for reading and are erased below. Case 3 traces the
    // look-alike rules: o and O become 0, i, I, l and L become 1, u and U become V, giving
    // 001111VV.
    constexpr Case kCases[] = {
        { "abcde-fghjk-mnpqr-stvwx-yz012-3", "ABCDEFGHJKMNPQRSTVWXYZ0123" },
        { " ab cd\tef ", "ABCDEF" },
        { "oOiIlLuU", "00111 1VV" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.typed);
        std::string expected = c.normal;
        std::erase(expected, ' ');
        EXPECT_EQ(std::string(normalizeRecoveryKey(c.typed).view()), expected);
    }
}

TEST(RecoveryKey, OpensTypedInAnyForm)
{
    SecureBytes dek = generateDek();
    SecureText key = text("7K2MX-QH9RT-0V1AB-CDEFG-HJKMN-P");
    Json wraps = { { "rk", wrapDek(dek, normalizeRecoveryKey(key.view()), kTestIter) } };
    std::string envelope = encryptV2("data", dek, wraps, kTestIter);
    KdfCache cache;
    for (const char* typed : { "7K2MX-QH9RT-0V1AB-CDEFG-HJKMN-P", "7k2mx qh9rt 0v1ab cdefg hjkmn p",
             "7K2MXQH9RTOVIABCDEFGHJKMNP", "7K2MXQH9RT0ULABCDEFGHJKMNP" }) {
        SCOPED_TRACE(typed);
        auto opened = openWithRecovery(envelope, typed, &cache);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->plaintext, "data");
    }
    // All four typings normalise to the same secret, so only the first derives a key.
    EXPECT_EQ(cache.derivations(), 1);
    EXPECT_FALSE(openWithRecovery(envelope, "7K2MX-QH9RT-0V1AB-CDEFG-HJKMN-Q", &cache));
}

TEST(SyncEnvelope, BindsAccountGroupAndRevision)
{
    SecureBytes dek = generateDek();
    Json wraps = { { "pw", wrapDek(dek, text("pw"), kTestIter) } };
    // The empty group id is stored as "default"; account, group and revision 7 are bound to the
    // ciphertext.
    std::string envelope = encryptSync("blob", dek, wraps, kTestIter, "acc123", "", 7);
    auto parsed = *parseEnc(envelope);
    std::vector<std::string> keys;
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "__enc", "v", "aadV", "grp", "i", "d", "w", "kdf" }));
    EXPECT_EQ(parsed["grp"], "default");
    // Changing any one of account, group or revision fails even with the right DEK.
    EXPECT_EQ(decryptSyncWithDek(parsed, dek, "acc123", "default", 7).value(), "blob");
    EXPECT_FALSE(decryptSyncWithDek(parsed, dek, "acc124", "default", 7));
    EXPECT_FALSE(decryptSyncWithDek(parsed, dek, "acc123", "other", 7));
    EXPECT_FALSE(decryptSyncWithDek(parsed, dek, "acc123", "default", 8));
    // The plain wrapped-key decryption refuses a sync envelope.
    EXPECT_FALSE(decryptV2WithDek(parsed, dek));
}

TEST(DeviceWrap, AddsWithoutChangingTheInput)
{
    SecureBytes dek = generateDek();
    Json wraps = { { "pw", wrapDek(dek, text("pw"), kTestIter) } };
    Json before = wraps;
    // The result carries the new wrap under dev, keyed by device id, while the wraps passed in
    // must stay unchanged.
    Json added = addDeviceWrap(wraps, dek, text("device-secret"), "dev1", kTestIter);
    EXPECT_EQ(wraps, before);
    ASSERT_TRUE(added["dev"]["dev1"].is_object());
    auto envelope = *parseEnc(encryptV2("x", dek, added, kTestIter));
    auto unwrapped = unwrapWithDevice(envelope, text("device-secret"), "dev1");
    ASSERT_TRUE(unwrapped);
    EXPECT_TRUE(*unwrapped == dek);
    EXPECT_EQ(unwrapWithDevice(envelope, text("device-secret"), "dev2").error().code, ErrorCode::NoDeviceWrap);
}

TEST(KdfCacheTest, OneDerivationPerSaltAndCount)
{
    KdfCache cache;
    std::vector<unsigned char> salt(16, 1);
    auto a = cache.derive(text("pw"), salt, kTestIter);
    auto b = cache.derive(text("pw"), salt, kTestIter);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(cache.derivations(), 1);
    // A new password with the same salt and count derives again, so the password is part of the
    // cache lookup.
    cache.derive(text("pw2"), salt, kTestIter);
    EXPECT_EQ(cache.derivations(), 2);
}

TEST(SecureBytesTest, WipesOnMoveAndCompare)
{
    SecureBytes a = SecureBytes::fromText("secret");
    SecureBytes b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.view(), "secret");
    b.wipe();
    EXPECT_TRUE(b.empty());
}

}
