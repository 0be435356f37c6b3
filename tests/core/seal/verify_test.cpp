// Sealing and both verifiers: every refusal reason of the full bundle and the compact package.
#include <gtest/gtest.h>

#include "core/seal/seal.h"
#include "core/util/json.h"
#include "core/util/text.h"

namespace fenira::seal {
namespace {

    // 2026-03-02T10:15:42.123Z
    constexpr std::int64_t kNow = 1772446542123;

    // One pair per test binary, generated on first use and shared by all tests here, so expected
    // values can reuse keys().
    const KeyPair& keys()
    {
        static const KeyPair pair = generateKey();
        return pair;
    }

    SealInput input()
    {
        SealInput in;
        in.privJwk = keys().priv;
        in.pubJwk = keys().pub;
        // The verifier base shows up lower case in qrPayload and upper case in qrShort and
        // qrCompact.
        in.verifierBase = "https://verify.example.ch";
        in.nowMillis = kNow;
        return in;
    }

    Json config()
    {
        // No country or VAT number: the canonical document takes its defaults.
        return Json { { "name", "Muster Treuhand GmbH" }, { "currency", "CHF" }, { "vatRate", 8.1 },
            { "qrIban", "CH44 3199 9123 0008 8901 2" }, { "iban", "ch93 0076 2011 6238 5295 7" } };
    }

    Json invoice()
    {
        // One line: 2×150 = 300 net, 24.3 VAT and 324.3 gross, the total the compact summary
        // expects.
        return Json::parse(R"({"kind":"invoice","number":"2026-001","date":"2026-03-01","dueDate":"2026-03-31",
            "items":[{"description":"Beratung","qty":2,"price":150,"vatRate":8.1}]})");
    }

    Json client() { return Json { { "name", "Rossi SA" }, { "city", "Lugano" } }; }

    // The bundle inside a FAT2 text, and back.
    Json openBundle(const std::string& fat)
    {
        // Skips the 5-character "FAT2:" prefix, decodes, inflates with a 1 MiB cap and parses. It
        // dereferences every step, so it suits only sealed output.
        return *util::jsonParse(*inflateRaw(*base64Decode(fat.substr(5)), 1 << 20));
    }
    // The string overload wraps arbitrary text, so broken JSON or non-objects can be fed to the
    // verifier.
    std::string fat2(const std::string& bundleText) { return "FAT2:" + base64Encode(deflateRaw(bundleText)); }
    std::string fat2(const Json& bundle) { return fat2(util::jsonStringify(bundle)); }

    TEST(SealSeal, ProducesAllRenderingsAndFreezesTheIssuedNumber)
    {
        Json inv = invoice();
        // seal writes back into inv, so inv must be a mutable copy.
        auto result = seal(inv, client(), config(), input());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(inv["_issuedNumber"], "2026-001");
        // The hash is rebuilt independently from the stable text of the canonical document.
        std::string text = stableStringify(canonical(inv, client(), config()));
        EXPECT_EQ(result->hash, sha256Hex(text));
        EXPECT_EQ(result->shortCode, shortCodeOf(result->hash));
        // The short code has the form XXXX-XXXX. substr(0,4)+substr(5) drops the dash, so the URL
        // path carries 8 characters.
        EXPECT_EQ(result->qrShort,
            "HTTPS://VERIFY.EXAMPLE.CH/C/" + result->shortCode.substr(0, 4) + result->shortCode.substr(5));
        EXPECT_EQ(result->qrPayload, "https://verify.example.ch/?p=" + encodeUriComponent(result->fatPayload));
        // nowMillis is rendered as UTC ISO 8601 with milliseconds.
        EXPECT_EQ(result->sealedAt, "2026-03-02T10:15:42.123Z");
        EXPECT_EQ(result->keyFingerprint, keyFingerprint(keys().pub));
        ASSERT_EQ(result->fatPayload.rfind("FAT2:", 0), 0u);
        Json bundle = openBundle(result->fatPayload);
        std::vector<std::string> order;
        for (auto& [key, value] : bundle.items())
            order.push_back(key);
        // The bundle members are in build order: data, hash, signature, key.
        EXPECT_EQ(order, (std::vector<std::string> { "d", "h", "s", "k" }));
        EXPECT_EQ(util::jsonStringify(bundle["d"]), util::jsonStringify(canonical(inv, client(), config())));
        // The key travels as Base64url x, a dot, and Base64url y.
        EXPECT_EQ(bundle["k"], keys().pub["x"].get<std::string>() + "." + keys().pub["y"].get<std::string>());
        // A 64-byte raw signature: two 32-byte halves in P1363 form.
        EXPECT_EQ(base64Decode(result->signature)->size(), 64u);
        ASSERT_TRUE(result->qrCompact.has_value());
        // The compact URL may hold only upper-case letters, digits and ":/.", the characters the
        // test allows.
        EXPECT_EQ(result->qrCompact->find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:/."), std::string::npos);

        VerifyResult checked = verify(result->qrPayload);
        EXPECT_TRUE(checked.ok) << checked.reason;
        EXPECT_EQ(checked.hash, result->hash);
        EXPECT_EQ(checked.keyFingerprint, result->keyFingerprint);

        // Sealing again: same hash and bundle content, new signature bytes.
        Json again = inv;
        // The hash depends only on the content, while the signature bytes differ between seals of
        // the same content.
        auto second = seal(again, client(), config(), input());
        EXPECT_EQ(second->hash, result->hash);
        EXPECT_NE(second->signature, result->signature);
    }

    TEST(SealSeal, ProvisionalNumbersAreNotFrozenAndMismatchedKeysAreRefused)
    {
        Json inv = invoice();
        inv["_numberProvisional"] = true;
        // A provisional number seals fine but is not frozen into _issuedNumber.
        ASSERT_TRUE(seal(inv, client(), config(), input()).has_value());
        EXPECT_FALSE(inv.contains("_issuedNumber"));
        SealInput wrong = input();
        // A public key from another pair must be refused before anything is signed.
        wrong.pubJwk = generateKey().pub;
        auto refused = seal(inv, client(), config(), wrong);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code, ErrorCode::SealKeyInvalid);
    }

    TEST(SealVerify, EveryOutcomeOfTheFullBundle)
    {
        Json inv = invoice();
        auto sealed = seal(inv, client(), config(), input());
        ASSERT_TRUE(sealed.has_value());
        const Json bundle = openBundle(sealed->fatPayload);
        const std::string bundleText = util::jsonStringify(bundle);
        // Mutates a copy of the sealed bundle but keeps its hash and signature. Each edit
        // therefore hits exactly one check.
        auto edited = [&](auto change) {
            Json copy = bundle;
            change(copy);
            return fat2(copy);
        };
        std::string legacy = [&] {
            // Signed over the build-order text, as early writers did.
            std::string text = util::jsonStringify(bundle["d"]);
            Json copy = bundle;
            copy["h"] = sha256Hex(text);
            copy["s"] = base64Encode(*signP1363(keys().priv, text));
            return fat2(copy);
        }();
        Bytes badSig = *base64Decode(bundle["s"].get<std::string>());
        // One bit flipped in the signature; the length stays 64 bytes.
        badSig[10] ^= 1;
        // One more space than kMaxBundleBytes compresses to a tiny text. The inflate cap must
        // still refuse it.
        std::string bomb = "FAT2:" + base64Encode(deflateRaw(std::string(kMaxBundleBytes + 1, ' ')));
        std::string notOnCurve = base64UrlEncode(Bytes(32, 0xFF));

        struct Case {
            const char* name;
            std::string text;
            bool ok;
            std::string reason;
        };
        // The expected reason names which stage stops the check: format, parse, bundle shape,
        // hash, key, signature. A wrong key shape gives bad_pubkey, and bad coordinate text gives
        // invalid_jwk. 129 bytes exceeds the length check, while 63 bytes passes it and fails
        // later.
        const std::vector<Case> cases = {
            { "full URL", sealed->qrPayload, true, "" },
            { "bare FAT2 with blanks", "  " + sealed->fatPayload + "\n", true, "" },
            { "FAT1", "FAT1:" + base64Encode(Bytes(bundleText.begin(), bundleText.end())), true, "" },
            { "legacy build-order text", legacy, true, "" },
            { "key as JWK object", edited([&](Json& b) {
                 // The key may also be given as a JWK-like object with x and y.
                 b["k"] = Json { { "x", keys().pub["x"] }, { "y", keys().pub["y"] } };
             }),
                true, "" },
            { "unknown prefix", "FAT3:abc", false, "bad_format" },
            { "empty", "", false, "bad_format" },
            { "short-code URL", "https://verify.example.ch/c/ab12-cd34/", false, "short_code_only" },
            { "short-code URL 12 digits", "HTTPS://verify.example.ch/C/ab12cd34ef56", false, "short_code_only" },
            { "not Base64", "FAT2:***", false, "parse_error" },
            { "not DEFLATE", "FAT2:" + base64Encode(Bytes { 1, 2, 3, 4, 5 }), false, "parse_error" },
            { "inflates beyond the cap", bomb, false, "parse_error" },
            { "not JSON", fat2(std::string("{\"d\":")), false, "parse_error" },
            { "no signature", edited([](Json& b) { b.erase("s"); }), false, "incomplete_bundle" },
            { "not an object", fat2(std::string("[1,2]")), false, "incomplete_bundle" },
            { "line changed", edited([](Json& b) { b["d"]["items"][0]["d"] = "Beratung!"; }), false, "hash_mismatch" },
            { "key without dot", edited([](Json& b) { b["k"] = "abc"; }), false, "bad_pubkey" },
            { "key with two dots", edited([](Json& b) { b["k"] = "a.b.c"; }), false, "bad_pubkey" },
            { "key a number", edited([](Json& b) { b["k"] = 5; }), false, "bad_pubkey" },
            { "key off the curve", edited([&](Json& b) { b["k"] = notOnCurve + "." + notOnCurve; }), false,
                "bad_pubkey" },
            { "key too short", edited([](Json& b) { b["k"] = "abc.def"; }), false, "invalid_jwk" },
            { "key with bad characters",
                edited([](Json& b) { b["k"] = std::string(43, '+') + "." + std::string(43, 'A'); }), false,
                "invalid_jwk" },
            { "signature too long", edited([](Json& b) { b["s"] = base64Encode(Bytes(129, 1)); }), false,
                "invalid_signature_length" },
            { "signature 63 bytes",
                edited([&](Json& b) { b["s"] = base64Encode(Bytes(badSig.begin() + 1, badSig.end())); }), false,
                "invalid_signature" },
            { "signature altered", edited([&](Json& b) { b["s"] = base64Encode(badSig); }), false,
                "invalid_signature" },
            { "another key", edited([](Json& b) {
                 // A valid key of another pair: the hash still matches, so only the signature
                 // check fails.
                 KeyPair other = generateKey();
                 b["k"] = other.pub["x"].get<std::string>() + "." + other.pub["y"].get<std::string>();
             }),
                false, "invalid_signature" },
        };
        for (const Case& c : cases) {
            VerifyResult result = verify(c.text);
            EXPECT_EQ(result.ok, c.ok) << c.name << " " << result.reason;
            EXPECT_EQ(result.reason, c.reason) << c.name;
            if (c.ok) {
                std::string signedText
                    = c.text == legacy ? util::jsonStringify(bundle["d"]) : stableStringify(bundle["d"]);
                EXPECT_EQ(result.hash, sha256Hex(signedText)) << c.name;
                EXPECT_EQ(result.shortCode, shortCodeOf(result.hash)) << c.name;
                EXPECT_EQ(result.data, bundle["d"]) << c.name;
            }
        }
        // The short code is upper-cased, and the dashes are inserted every four characters whether
        // or not the input had them.
        EXPECT_EQ(verify("https://verify.example.ch/c/ab12-cd34/").shortCode, "AB12-CD34");
        EXPECT_EQ(verify("https://verify.example.ch/c/ab12cd34ef56").shortCode, "AB12-CD34-EF56");
        // Even a failed check (here hash_mismatch) returns the bundle's data.
        EXPECT_EQ(verify(edited([](Json& b) { b["d"]["tot"]["tot"] = 1; })).data["tot"]["tot"], 1);
    }

    TEST(SealCompact, SummaryTable)
    {
        struct Case {
            const char* name;
            Json invoice;
            Json client;
            Json config;
            Json expected; // members of `datos` to compare
        };
        // The expected objects list only the members each case is about. The rest are unchecked.
        Json noDue = invoice();
        noDue.erase("dueDate");
        Json credit = invoice();
        credit["kind"] = "credit_note";
        Json qrOff = invoice();
        qrOff["includeQR"] = false;
        Json empty = Json { { "number", "" }, { "items", Json::array() } };
        Json longNames = config();
        longNames["name"] = std::string(27, 'a') + "é Müller & Söhne AG Zürich";
        Json accented = config();
        accented["name"] = "Società Cooperativa àèéìòù ÀÈÉÌ";
        Json issued = invoice();
        issued["_issuedNumber"] = "2025-099";
        const std::vector<Case> cases = {
            { "invoice", invoice(), client(), config(),
                { { "emisor", "Muster Treuhand GmbH" }, { "cliente", "Rossi SA" }, { "numero", "2026-001" },
                    { "vencimiento", "2026-03-31" }, { "moneda", "CHF" }, { "total", 324.3 },
                    { "iban", "CH4431999123000889012" }, { "emitidaEn", "2026-03-02T10:15:00.000Z" } } },
            { "no customer, no due date", noDue, nullptr, config(), { { "cliente", "" }, { "vencimiento", "" } } },
            { "empty document", empty, nullptr, Json { { "name", "" } },
                { { "emisor", "" }, { "cliente", "" }, { "numero", "" }, { "vencimiento", "" }, { "moneda", "CHF" },
                    { "total", 0 }, { "iban", "" } } },
            { "credit note shows the amount without sign", credit, client(), config(), { { "total", 324.3 } } },
            { "QR-bill off takes the IBAN", qrOff, client(), config(), { { "iban", "CH9300762011623852957" } } },
            { "issued number wins", issued, client(), config(), { { "numero", "2025-099" } } },
            { "28-byte cut before a two-byte letter", invoice(), client(), longNames,
                { { "emisor", std::string(27, 'a') } } },
            { "cut inside accented text", invoice(), client(), accented, { { "emisor", "Società Cooperativa àèé" } } },
        };
        for (const Case& c : cases) {
            Json inv = c.invoice;
            auto sealed = seal(inv, c.client, c.config, input());
            ASSERT_TRUE(sealed.has_value()) << c.name;
            ASSERT_TRUE(sealed->qrCompact.has_value()) << c.name;
            CompactResult result = verifyCompact(*sealed->qrCompact);
            ASSERT_TRUE(result.ok) << c.name << " " << result.error;
            for (auto& [key, value] : c.expected.items())
                EXPECT_EQ(result.datos[key], value) << c.name << " " << key;
            // huella is the first 32 hex characters of the full hash.
            EXPECT_EQ(result.datos["huella"], sealed->hash.substr(0, 32)) << c.name;
            EXPECT_EQ(result.shortCode, sealed->shortCode) << c.name;
            EXPECT_EQ(result.keyFingerprint, sealed->keyFingerprint) << c.name;
            // The summary returned by seal must be exactly what the verifier reads back out of the
            // package.
            EXPECT_EQ(sealed->compactSummary, result.datos) << c.name;
            EXPECT_LE(result.datos["emisor"].get<std::string>().size(), 28u) << c.name;
        }
    }

    TEST(SealCompact, RefusalsOfTheVerifier)
    {
        Json inv = invoice();
        auto sealed = seal(inv, client(), config(), input());
        ASSERT_TRUE(sealed.has_value() && sealed->qrCompact.has_value());
        const std::string url = *sealed->qrCompact;
        // The package layout follows from the cases below: byte 0 is the version, bytes 1–33 the
        // compressed key (1 is the prefix, 2–33 is x), bytes 34–97 the signature, and the summary
        // from 98.
        const std::string body = url.substr(url.find("/V/") + 3);
        Bytes package = *base32HexDecode(body);
        // 1 + 33 + 64 = 98 bytes of header, so at least one summary byte must follow.
        ASSERT_GE(package.size(), 99u);
        auto encoded = [&](const Bytes& bytes) { return "HTTPS://VERIFY.EXAMPLE.CH/V/" + base32HexEncode(bytes); };
        Bytes alteredSummary = package;
        alteredSummary[98] ^= 1;
        Bytes alteredSignature = package;
        alteredSignature[40] ^= 1;
        Bytes version2 = package;
        version2[0] = 2;
        Bytes keyAboveP = package;
        for (std::size_t i = 2; i < 34 && i < keyAboveP.size(); ++i)
            keyAboveP[i] = 0xFF;
        Bytes flippedParity = package;
        flippedParity[1] ^= 1; // the other y: a valid point, but not the signer's
        // 110 bytes keep only 12 summary bytes. The signature no longer covers the shortened
        // summary.
        Bytes truncated(package.begin(), package.begin() + 110);
        struct Case {
            const char* name;
            std::string text;
            std::string error;
        };
        const std::vector<Case> cases = {
            { "lower case, blanks, no URL", "  " + util::toLowerAscii(body) + " ", "" },
            { "too short", "HTTPS://X.CH/V/0123456789", "bad_format" },
            { "version 2", encoded(version2), "bad_format" },
            { "x not below p", encoded(keyAboveP), "bad_key" },
            { "other y", encoded(flippedParity), "bad_signature" },
            { "summary altered", encoded(alteredSummary), "bad_signature" },
            { "signature altered", encoded(alteredSignature), "bad_signature" },
            { "summary cut short", encoded(truncated), "bad_signature" },
        };
        for (const Case& c : cases) {
            CompactResult result = verifyCompact(c.text);
            EXPECT_EQ(result.ok, c.error.empty()) << c.name;
            EXPECT_EQ(result.error, c.error) << c.name;
        }

        // A summary that is signed but too short to parse gives "error", never a read past the end.
        Bytes summary { 1, 3, 'a', 'b' };
        Bytes key = *compressPoint(keys().pub);
        Bytes padded = summary;
        padded.resize(2);
        padded.push_back(0xFF); // the customer length runs past the end
        Bytes sig2 = *signP1363(keys().priv, std::string(padded.begin(), padded.end()));
        // Assembles version 1, the 33-byte key, the 64-byte signature and the summary in package
        // order.
        Bytes parsed { 1 };
        parsed.insert(parsed.end(), key.begin(), key.end());
        parsed.insert(parsed.end(), sig2.begin(), sig2.end());
        parsed.insert(parsed.end(), padded.begin(), padded.end());
        EXPECT_EQ(verifyCompact(encoded(parsed)).error, "error");
    }

    TEST(SealCompact, PointCompressionRoundTrips)
    {
        for (int i = 0; i < 20; ++i) {
            KeyPair pair = generateKey();
            Bytes compressed = *compressPoint(pair.pub);
            // Decompression from x and the prefix byte must give back exactly the generated y.
            EXPECT_EQ(decompressPoint(compressed), base64UrlDecode(pair.pub["y"].get<std::string>()));
        }
        Bytes aboveP(33, 0xFF);
        // An x of all 0xFF bytes is refused even with a valid 0x02 prefix.
        aboveP[0] = 0x02;
        EXPECT_FALSE(decompressPoint(aboveP).has_value());
        // A 0x04 prefix (the uncompressed form) is refused in a 33-byte input.
        EXPECT_FALSE(decompressPoint(Bytes(33, 0x04)).has_value());
    }

    TEST(SealInput, PastedTextIsReadAsThePublicVerifierReadsIt)
    {
        // 170 characters from the Base32hex alphabet are enough to count as a compact package.
        std::string base32(170, '7');
        struct Case {
            std::string input;
            std::string normalised;
            std::optional<std::string> shortCode;
            bool compact;
        };
        // A FAT prefix in any case keeps the text untouched. Labels and /c/ paths are stripped to
        // the code, and the letter O in a code is read as zero. A ?p= value is percent-decoded,
        // and an empty one gives "".
        const Case cases[] = {
            // A full bundle whose Base64 holds "/v/" by chance stays a full bundle.
            { "FAT2:abc/v/def", "FAT2:abc/v/def", std::nullopt, false },
            { "fat1:xx/V/yy", "fat1:xx/V/yy", std::nullopt, false },
            { "https://verify.example.ch/v/" + base32, "https://verify.example.ch/v/" + base32, std::nullopt, true },
            { base32, base32, std::nullopt, true },
            { "Code: b0ee 5ab5", "b0ee 5ab5", "B0EE-5AB5", false },
            { "FAT:B0EE-5AB5-12O4", "FAT:B0EE-5AB5-12O4", "B0EE-5AB5-1204", false },
            { "https://verify.example.ch/c/b0ee-5ab5", "b0ee-5ab5", "B0EE-5AB5", false },
            { "https://verify.example.ch/?p=FAT2%3Aabc%2Bdef", "FAT2:abc+def", std::nullopt, false },
            { "https://verify.example.ch/?p=", "", std::nullopt, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            std::string text = normaliseInput(c.input);
            EXPECT_EQ(text, c.normalised);
            EXPECT_EQ(bareShortCode(text), c.shortCode);
            EXPECT_EQ(looksCompact(text), c.compact);
        }
    }
}
}
