// Canonical document and text, encodings and keys of the document seal.
#include <gtest/gtest.h>

#include "core/seal/peer.h"
#include "core/seal/seal.h"
#include "core/util/json.h"

namespace fenira::seal {
namespace {

    // Issuer settings for the canonical tests. Only name, VAT number and country show up in the
    // canonical "iss" object. Currency, rate and both IBANs are given but leave no trace in the
    // expected text.
    Json config()
    {
        return Json { { "name", "Muster Treuhand GmbH" }, { "vatNumber", "CHE-123.456.789 MWST" }, { "country", "CH" },
            { "currency", "CHF" }, { "vatRate", 8.1 }, { "qrIban", "CH44 3199 9123 0008 8901 2" },
            { "iban", "ch93 0076 2011 6238 5295 7" } };
    }

    // Mixes number and string forms on purpose: qty "1" and price "12.5" come out as the numbers 1
    // and 12.5, and the padded code "  SP-01  " comes out trimmed as "SP-01". The "id" member has
    // no counterpart in the canonical document.
    Json invoice()
    {
        return Json::parse(R"({"id":"i1","kind":"invoice","number":"2026-001","date":"2026-03-01",
            "dueDate":"2026-03-31","currency":"CHF","items":[
              {"description":"Beratung","qty":2,"price":150,"vatRate":8.1},
              {"description":"Spesen","qty":"1","price":"12.5","vatRate":0,"code":"  SP-01  "}]})");
    }

    Json client()
    {
        // The empty VAT number is kept as "vat":"" rather than dropped, and city becomes the short
        // key "ci".
        return Json { { "name", "Rossi SA" }, { "vatNumber", "" }, { "country", "CH" }, { "city", "Lugano" } };
    }

    // Sorted by code units, "iss" comes before "items".
    TEST(SealCanonical, BuildsTheDocumentInBuildOrderAndSortsItsText)
    {
        // Totals trace: 2×150 + 1×12.5 = 312.5 net. VAT is 300×0.081 = 24.3 plus 12.5×0 = 0. The
        // gross is 312.5 + 24.3 = 336.8, and "sg" is 1 for an invoice.
        Json doc = canonical(invoice(), client(), config());
        // jsonStringify keeps the insertion order in which canonical builds the members: v, iss,
        // doc, cus, items, tot. The optional "c" member is appended after r.
        EXPECT_EQ(util::jsonStringify(doc),
            R"({"v":1,"iss":{"n":"Muster Treuhand GmbH","vat":"CHE-123.456.789 MWST","ct":"CH"},)"
            R"("doc":{"k":"invoice","n":"2026-001","d":"2026-03-01","du":"2026-03-31","cur":"CHF","rel":""},)"
            R"("cus":{"n":"Rossi SA","vat":"","ct":"CH","ci":"Lugano"},)"
            R"("items":[{"d":"Beratung","q":2,"p":150,"r":8.1},{"d":"Spesen","q":1,"p":12.5,"r":0,"c":"SP-01"}],)"
            R"("tot":{"sub":312.5,"vat":24.3,"tot":336.8,"sg":1}})");
        // stableStringify sorts the member names of every object at every depth, inside array
        // elements too. Array order stays as built.
        EXPECT_EQ(stableStringify(doc),
            R"({"cus":{"ci":"Lugano","ct":"CH","n":"Rossi SA","vat":""},)"
            R"("doc":{"cur":"CHF","d":"2026-03-01","du":"2026-03-31","k":"invoice","n":"2026-001","rel":""},)"
            R"("iss":{"ct":"CH","n":"Muster Treuhand GmbH","vat":"CHE-123.456.789 MWST"},)"
            R"("items":[{"d":"Beratung","p":150,"q":2,"r":8.1},{"c":"SP-01","d":"Spesen","p":12.5,"q":1,"r":0}],)"
            R"("tot":{"sg":1,"sub":312.5,"tot":336.8,"vat":24.3},"v":1})");
    }

    // Shows the fallbacks. The numeric number 7 becomes the text "7", and missing dates become "".
    // A missing currency becomes "CHF", and an empty issuer country becomes "CH". With no rate
    // anywhere, the rate is 8.1.
    TEST(SealCanonical, DefaultsAndCreditNote)
    {
        // The unparsable qty "abc" and the null price both end up as 0, so every total is 0.
        Json cn = Json::parse(R"({"kind":"credit_note","number":7,"relatedInvoiceNumber":"2026-001",
            "items":[{"description":"x","qty":"abc","price":null}]})");
        // A null customer is written as "cus":null instead of an object.
        Json doc = canonical(cn, nullptr, Json { { "name", "A" }, { "country", "" } });
        // A credit note is marked by "sg":-1 and carries the related invoice number in "rel". The
        // amounts themselves stay unsigned.
        EXPECT_EQ(stableStringify(doc),
            R"({"cus":null,"doc":{"cur":"CHF","d":"","du":"","k":"credit_note","n":"7","rel":"2026-001"},)"
            R"("iss":{"ct":"CH","n":"A","vat":""},"items":[{"d":"x","p":0,"q":0,"r":8.1}],)"
            R"("tot":{"sg":-1,"sub":0,"tot":0,"vat":0},"v":1})");
    }

    TEST(SealCanonical, LineDiscountOfZeroKeepsTheTextAndAPositiveOneIsCapped)
    {
        Json base = invoice();
        Json zero = base;
        // A zero discount must produce byte-identical text to no discount at all, so no discount
        // member is emitted for 0. This keeps earlier seals verifiable.
        zero["items"][0]["discountPct"] = 0;
        EXPECT_EQ(
            stableStringify(canonical(zero, client(), config())), stableStringify(canonical(base, client(), config())));
        Json over = base;
        // A discount above 100 percent is stored as "sc":100.
        over["items"][0]["discountPct"] = 150;
        EXPECT_EQ(canonical(over, client(), config())["items"][0]["sc"], 100);
        Json longCode = base;
        // A 50-character line code is cut to its first 40 characters.
        longCode["items"][0]["code"] = std::string(50, 'K');
        EXPECT_EQ(canonical(longCode, client(), config())["items"][0]["c"], std::string(40, 'K'));
    }

    // Goldens made by an independent Node peer: key order by UTF-16 code units (an astral character sorts
    // before U+FFFF), RFC 8785 number forms, awkward strings, and Number(x.toFixed(2)) on ties.
    TEST(SealCanonical, MatchesTheNodePeer)
    {
        // Each entry is stable-stringified here and by the Node script, and the two texts must
        // match exactly.
        Json values = Json::array();
        // Covers exponent switch points (1e21, 1e-7), negative zero, the smallest subnormal, the
        // largest double, and an integer beyond 2^53. The keys include the empty key and
        // numeric-looking keys, which must sort as strings.
        values.push_back(Json::parse(R"({"b":1,"a":[1e21,1e-7,0.000001,0.1,-0,123456789012345680000,5e-324,
            1.7976931348623157e308,9007199254740993,4.35,0.30000000000000004,-1.5e-10,100,8.1],
            "é":1,"z":2,"Z":3,"\ud83d\ude00":4,"\uffff":5,"":6,"10":7,"9":8})"));
        // Control characters, quote, backslash, slash, DEL, the line and paragraph separators, and
        // non-ASCII text. These test which characters get escaped and which pass through
        // literally.
        values.push_back(Json::parse(
            R"(["é\u0000\u0001\u0008\u0009\u000a\u000b\u000c\u000d\u001f\"\\/\u007f\u2028\u2029 – ✓ 😀",{"":null,"x":[true,false,{}],"y":[]}])"));
        values.push_back(canonical(invoice(), client(), config()));
        // Two-decimal rounding of binary values near a tie: 1.005 is stored slightly below the
        // tie, so it rounds down to 1. canonicalAmount must reproduce the peer's result for each
        // input.
        Json fixed = Json::array({ 1.005, 2.675, 1.115, 0.125, -1.005, 8.345, 1e-7, 123456.785, 0.5, 1.45, 2.5, 1e20 });
        Json request { { "values", values }, { "fixed", fixed } };
        // The request goes to the script as JSON text. The reply is expected to hold parallel
        // arrays "stable" and "fixed".
        auto reply
            = util::jsonParse(test::runPeer(test::nodeScript("canonical_peer.mjs"), util::jsonStringify(request)));
        ASSERT_TRUE(reply.has_value()) << "node peer failed";
        // A length mismatch stops the test before the loops index past the end of the reply.
        ASSERT_EQ((*reply)["stable"].size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(stableStringify(values[i]), (*reply)["stable"][i].get<std::string>()) << i;
        // The amount is serialised through jsonStringify, so the number form as well as the
        // rounded value must agree with the peer.
        for (std::size_t i = 0; i < fixed.size(); ++i)
            EXPECT_EQ(util::jsonStringify(Json(canonicalAmount(fixed[i].get<double>()))),
                (*reply)["fixed"][i].get<std::string>())
                << fixed[i];
    }

    TEST(SealCodec, Base32HexRoundTripsAndRefusesOtherLetters)
    {
        // The encoder emits no padding: 6 bytes give 10 characters, without the six "=" of the
        // padded form.
        EXPECT_EQ(base32HexEncode(Bytes { 'f', 'o', 'o', 'b', 'a', 'r' }), "CPNMUOJ1E8"); // RFC 4648 "CPNMUOJ1E8======"
        // 'f' is 0x66 = 01100110. The first five bits, 01100 = 12, give 'C'. The last three bits,
        // padded to 11000 = 24, give 'O'.
        EXPECT_EQ(base32HexEncode(Bytes { 'f' }), "CO");
        // Lengths 0 to 6 cover every remainder modulo 5, plus two longer inputs.
        for (std::size_t n : { 0, 1, 2, 3, 4, 5, 6, 99, 247 }) {
            Bytes bytes(n);
            for (std::size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<unsigned char>(i * 37 + 11);
            EXPECT_EQ(base32HexDecode(base32HexEncode(bytes)), bytes) << n;
        }
        // 'W' lies outside the 0–9, A–V alphabet, so decoding fails instead of skipping it.
        EXPECT_FALSE(base32HexDecode("CPNW").has_value());
    }

    TEST(SealCodec, Base64FormsAndDeflate)
    {
        // The standard form uses + and / and pads to 4 characters. The URL form uses - and _ with
        // no padding, and decoding accepts that unpadded text.
        EXPECT_EQ(base64Encode(Bytes { 0xfb, 0xff }), "+/8=");
        EXPECT_EQ(base64UrlEncode(Bytes { 0xfb, 0xff }), "-_8");
        EXPECT_EQ(base64UrlDecode("-_8"), (Bytes { 0xfb, 0xff }));
        // One character cannot hold a full byte, and "=" before a data character is rejected.
        EXPECT_FALSE(base64Decode("A").has_value());
        EXPECT_FALSE(base64Decode("AB=C").has_value());
        std::string text(10000, 'a');
        // The second argument caps the inflated size: exactly 10000 bytes passes, but a cap of
        // 9999 makes the whole result empty.
        EXPECT_EQ(inflateRaw(deflateRaw(text), 10000), text);
        EXPECT_FALSE(inflateRaw(deflateRaw(text), 9999).has_value());
        Bytes truncated = deflateRaw(text + "xyz");
        truncated.resize(truncated.size() / 2);
        // A stream cut in half is refused even when the cap (1 << 20) is far above the data size.
        EXPECT_FALSE(inflateRaw(truncated, 1 << 20).has_value());
        // Reserved characters and the space are percent-encoded, é becomes its two UTF-8 bytes,
        // and !~*'()-_. stay literal.
        EXPECT_EQ(encodeUriComponent("FAT2:a+b/c= é!~*'()-_."), "FAT2%3Aa%2Bb%2Fc%3D%20%C3%A9!~*'()-_.");
    }

    TEST(SealCodec, Utf8CutsNeverSplitACharacter)
    {
        struct Case {
            std::string text;
            std::size_t max;
            std::string expected;
        };
        // Sizes in bytes: é is 2, € is 3, and the emoji is 4. With max 5, "ab" plus 3 emoji bytes
        // would split it. The last case is the 28-byte limit with é at bytes 28–29.
        const Case cases[] = {
            { "abc", 3, "abc" },
            { "abcd", 3, "abc" },
            { "aéb", 3, "aé" }, // the two-byte letter fits whole
            { "aéb", 2, "a" }, // would be split: dropped
            { "ab€", 4, "ab" }, // three-byte sign cut after its first continuation byte
            { "ab😀", 5, "ab" },
            { "ab😀", 6, "ab😀" },
            { std::string(27, 'x') + "é", 28, std::string(27, 'x') },
        };
        for (const Case& c : cases)
            EXPECT_EQ(cutUtf8Bytes(c.text, c.max), c.expected) << c.text << " " << c.max;
    }

    // The private key must list its members in alphabetical order, with "d" present only in the
    // private key. Both carry "ext" and a one-element key_ops.
    TEST(SealKeys, GeneratedKeysHaveTheBrowserMemberOrder)
    {
        KeyPair pair = generateKey();
        std::vector<std::string> privOrder, pubOrder;
        for (auto& [key, value] : pair.priv.items())
            privOrder.push_back(key);
        for (auto& [key, value] : pair.pub.items())
            pubOrder.push_back(key);
        EXPECT_EQ(privOrder, (std::vector<std::string> { "crv", "d", "ext", "key_ops", "kty", "x", "y" }));
        EXPECT_EQ(pubOrder, (std::vector<std::string> { "crv", "ext", "key_ops", "kty", "x", "y" }));
        EXPECT_EQ(pair.priv["key_ops"], Json::array({ "sign" }));
        EXPECT_EQ(pair.pub["key_ops"], Json::array({ "verify" }));
        // A 32-byte coordinate in unpadded Base64url is ceil(256/6) = 43 characters.
        EXPECT_EQ(pair.pub["x"].get<std::string>().size(), 43u);
        // A freshly generated pair must pass the same import checks that foreign pairs face.
        EXPECT_TRUE(importKeyPair(pair.priv, pair.pub).has_value());
    }

    TEST(SealKeys, ImportRefusesKeysThatDoNotBelongTogether)
    {
        KeyPair a = generateKey();
        KeyPair b = generateKey();
        // Another pair's public key, even with the private JWK's own x and y rewritten to match it.
        Json forged = a.priv;
        forged["x"] = b.pub["x"];
        forged["y"] = b.pub["y"];
        Json badD = a.priv;
        // An all-zero scalar is refused even though the field has the right length.
        badD["d"] = base64UrlEncode(Bytes(32, 0));
        Json wrongCurve = a.pub;
        wrongCurve["crv"] = "P-384";
        struct Case {
            const char* name;
            Json priv;
            Json pub;
        };
        const Case cases[] = {
            { "other public key", a.priv, b.pub },
            { "x and y rewritten", forged, b.pub },
            { "zero scalar", badD, a.pub },
            { "wrong curve", a.priv, wrongCurve },
            { "no d", a.pub, a.pub },
            { "not an object", Json("key"), a.pub },
        };
        // Every refusal must come back as SealKeyInvalid, whatever the cause.
        for (const Case& c : cases) {
            auto result = importKeyPair(c.priv, c.pub);
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().code, ErrorCode::SealKeyInvalid) << c.name;
        }
    }

    TEST(SealKeys, ImportReordersANodeExportedPair)
    {
        // The peer signs the message given as "m" and returns its exported JWK pair with a
        // standard Base64 signature.
        std::string out = test::runPeer(test::nodeScript("webcrypto_peer.mjs"), R"({"op":"sign","m":"AA=="})");
        auto reply = util::jsonParse(out);
        ASSERT_TRUE(reply.has_value()) << "node peer failed";
        auto pair = importKeyPair((*reply)["priv"], (*reply)["pub"]);
        ASSERT_TRUE(pair.has_value());
        // Import rewrites the member order, so "crv" comes first whatever order the peer used,
        // while the key material is kept.
        EXPECT_EQ(pair->priv.begin().key(), "crv");
        EXPECT_EQ(pair->priv["d"], (*reply)["priv"]["d"]);
        // The signature is checked against a one-byte zero message with the raw x and y bytes.
        // This proves the imported key is the one that signed.
        auto signature = base64Decode((*reply)["s"].get<std::string>());
        EXPECT_TRUE(verifyP1363(*base64UrlDecode(pair->pub["x"].get<std::string>()),
            *base64UrlDecode(pair->pub["y"].get<std::string>()), std::string(1, '\0'), *signature));
    }

    TEST(SealKeys, StoredKeyFormRoundTripsAndRefusesOtherText)
    {
        KeyPair pair = generateKey();
        // installationKey derives 32 bytes from its input, and different inputs give different
        // keys.
        Bytes key = installationKey(Bytes(32, 7));
        ASSERT_EQ(key.size(), 32u);
        EXPECT_NE(key, installationKey(Bytes(32, 8)));
        std::string stored = encryptKey(pair.priv, key, Bytes(12, 1));
        // With a fixed 12-byte IV the prefix is fixed too. The stored text starts with the "v1:"
        // tag followed by the encoded IV and a colon.
        EXPECT_EQ(stored.rfind("v1:AQEBAQEBAQEBAQEB:", 0), 0u);
        auto back = decryptKey(stored, key);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, pair.priv);
        // Decrypting with another installation's key must fail, not return garbage.
        EXPECT_FALSE(decryptKey(stored, installationKey(Bytes(32, 8))).has_value());
        // Only the v1 tag is accepted, even when the rest of the text is intact.
        EXPECT_FALSE(decryptKey("v2:" + stored.substr(3), key).has_value());
        EXPECT_FALSE(decryptKey("v1:nonsense", key).has_value());
    }

    TEST(SealKeys, FingerprintIsShortStableAndPerKey)
    {
        KeyPair a = generateKey();
        KeyPair b = generateKey();
        // The fingerprint depends only on x and y. That is why the private JWK gives the same
        // value.
        std::string fa = keyFingerprint(a.pub);
        // Two groups of four characters joined by '-' at index 4.
        EXPECT_EQ(fa.size(), 9u);
        EXPECT_EQ(fa[4], '-');
        EXPECT_EQ(fa, keyFingerprint(a.priv));
        EXPECT_NE(fa, keyFingerprint(b.pub));
        // SHA-256 of 0x04 ‖ x ‖ y with x = y = 0...: fixed by the definition, independent of any key.
        EXPECT_EQ(keyFingerprint(Bytes(32, 0), Bytes(32, 0)), "59EF-1A5A");
    }

}
}

namespace fenira::seal {
namespace {

    TEST(SealKeys, EnsureKeyCreatesAdoptsTheSharedKeyAndMigratesPlaintext)
    {
        const Bytes key = installationKey(Bytes(32, 3));
        const Bytes iv(12, 9);
        Json config = Json::object();
        // ensureKey returns true when it changed the config. Here it creates a pair, storing the
        // private half encrypted in bizKeyEnc and the public half in bizPubKey.
        ASSERT_EQ(ensureKey(config, key, iv), true);
        ASSERT_TRUE(config.contains("bizKeyEnc") && config.contains("bizPubKey"));
        Json own = *readBizKey(config, key, iv);
        EXPECT_EQ(own["x"], config["bizPubKey"]["x"]);
        // A second call with nothing to do returns false and leaves the config alone.
        EXPECT_EQ(ensureKey(config, key, iv), false);

        // A shared key whose halves do not belong together is refused and the own key stays.
        KeyPair a = generateKey();
        KeyPair b = generateKey();
        // The refusal is tested on a copy. Its bizPubKey must still equal the original's, so
        // nothing was half-written.
        Json mismatched = config;
        mismatched["_syncSeal"] = Json { { "priv", a.priv }, { "pub", b.pub } };
        auto refused = ensureKey(mismatched, key, iv);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(mismatched["bizPubKey"], config["bizPubKey"]);

        // A matching shared pair replaces the own key. The plaintext bizKey planted here must be
        // gone afterwards.
        config["_syncSeal"] = Json { { "priv", a.priv }, { "pub", a.pub } };
        config["bizKey"] = own;
        ASSERT_EQ(ensureKey(config, key, iv), true);
        EXPECT_EQ(config["bizPubKey"], a.pub);
        EXPECT_FALSE(config.contains("bizKey"));
        // The decrypted key is the shared one (its d), not the key created earlier.
        EXPECT_EQ(readBizKey(config, key, iv)->at("d"), a.priv["d"]);
        // Once adopted, the shared pair causes no further change.
        EXPECT_EQ(ensureKey(config, key, iv), false);

        // Another installation cannot read the key; an older plaintext key moves into the encrypted form.
        auto elsewhere = readBizKey(config, installationKey(Bytes(32, 4)), iv);
        ASSERT_FALSE(elsewhere.has_value());
        EXPECT_EQ(elsewhere.error().code, ErrorCode::AuthFailed);
        // A config with only plaintext bizKey: readBizKey returns it, sets the flag, removes the
        // plaintext, and stores it encrypted.
        Json legacy { { "bizKey", b.priv }, { "bizPubKey", b.pub } };
        bool migrated = false;
        EXPECT_EQ(readBizKey(legacy, key, iv, &migrated)->at("d"), b.priv["d"]);
        EXPECT_TRUE(migrated);
        EXPECT_FALSE(legacy.contains("bizKey"));
        // This second read works without bizKey, so it can only come from the encrypted form
        // written by the first read.
        EXPECT_EQ(readBizKey(legacy, key, iv)->at("d"), b.priv["d"]);
        Json none = Json::object();
        // No key in any form yields SealKeyInvalid.
        EXPECT_EQ(readBizKey(none, key, iv).error().code, ErrorCode::SealKeyInvalid);
    }

}
}
