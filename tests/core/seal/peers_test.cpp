// Our signatures and seals checked by real peers: Node's WebCrypto, an independent Node verifier written from
// the seal format, and the OpenSSL command line.
#include <sstream>

#include <gtest/gtest.h>

#include "core/seal/peer.h"
#include "core/seal/seal.h"
#include "core/util/json.h"

namespace fenira::seal {
namespace {

    // Copies the bytes one to one into text, with no decoding.
    std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // Empty lines are dropped, so the final newline adds no answer; answers line up with requests
    // only while the peer never prints blank lines.
    std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            if (!line.empty())
                out.push_back(line);
        return out;
    }

    // Each signature is 64 bytes with r in the first 32 and s in the last 32, and a zero first
    // byte in either half is counted. One request in a hundred, where i % 100 is 7, has the top
    // bit of the last byte flipped, giving 20 requests that the peer must refuse. The peer answers
    // one line per request, "1" for verified.
    TEST(SealPeers, TwoThousandKeysAndSignaturesVerifyInWebCrypto)
    {
        constexpr int count = 2000;
        std::string requests;
        std::vector<bool> expected;
        int shortCoordinates = 0;
        for (int i = 0; i < count; ++i) {
            KeyPair pair = generateKey();
            std::string message = "message " + std::to_string(i) + " äöü";
            auto signature = signP1363(pair.priv, message);
            ASSERT_TRUE(signature.has_value());
            ASSERT_EQ(signature->size(), 64u);
            if ((*signature)[0] == 0 || (*signature)[32] == 0)
                ++shortCoordinates;
            // Every 100th request is altered, so a peer that accepts anything fails the test.
            bool good = i % 100 != 7;
            if (!good)
                (*signature)[63] ^= 0x80;
            expected.push_back(good);
            Json request { { "op", "verify" }, { "x", pair.pub["x"] }, { "y", pair.pub["y"] },
                { "m", base64Encode(Bytes(message.begin(), message.end())) }, { "s", base64Encode(*signature) } };
            requests += util::jsonStringify(request) + "\n";
        }
        // r or s below 2^248 needs the left pad; 2,000 signatures hold some with near certainty.
        EXPECT_GT(shortCoordinates, 0);
        std::vector<std::string> answers = lines(test::runPeer(test::nodeScript("webcrypto_peer.mjs"), requests));
        ASSERT_EQ(answers.size(), static_cast<std::size_t>(count)) << "node peer failed";
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(answers[i] == "1", expected[i]) << i;
    }

    TEST(SealPeers, WebCryptoSignaturesVerifyHere)
    {
        std::string requests;
        for (int i = 0; i < 50; ++i)
            requests += R"({"op":"sign","m":")" + base64Encode(Bytes { 'm', static_cast<unsigned char>(i) }) + "\"}\n";
        std::vector<std::string> answers = lines(test::runPeer(test::nodeScript("webcrypto_peer.mjs"), requests));
        ASSERT_EQ(answers.size(), 50u) << "node peer failed";
        for (int i = 0; i < 50; ++i) {
            Json reply = *util::jsonParse(answers[i]);
            // Public coordinates arrive in base64url and the signature in plain base64, so two
            // decoders are needed.
            Bytes x = *base64UrlDecode(reply["pub"]["x"].get<std::string>());
            Bytes y = *base64UrlDecode(reply["pub"]["y"].get<std::string>());
            Bytes signature = *base64Decode(reply["s"].get<std::string>());
            std::string message = textOf(Bytes { 'm', static_cast<unsigned char>(i) });
            EXPECT_TRUE(verifyP1363(x, y, message, signature)) << i;
            // Adding one byte to the message must make verification fail, so a verifier that
            // always accepts cannot pass.
            EXPECT_FALSE(verifyP1363(x, y, message + "x", signature)) << i;
        }
    }

    // Encodes one 32-byte half of a signature as a DER INTEGER. Leading zero bytes are skipped,
    // but at most 31, so at least one byte remains. If the remaining first byte has its top bit
    // set, a zero byte is prepended so the value stays positive. Example: a half starting 00 9a
    // gives start 1, then a padded length of 32 and content 00 9a followed by the other 30 bytes.
    Bytes derInteger(const unsigned char* data)
    {
        std::size_t start = 0;
        while (start < 31 && data[start] == 0)
            ++start;
        Bytes out { 0x02 };
        bool pad = data[start] & 0x80;
        out.push_back(static_cast<unsigned char>(32 - start + (pad ? 1 : 0)));
        if (pad)
            out.push_back(0);
        out.insert(out.end(), data + start, data + 32);
        return out;
    }

    std::string publicPem(const Json& pub)
    {
        // The fixed prefix is followed by the raw x coordinate and then the y coordinate.
        Bytes der = { 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a,
            0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04 };
        for (const char* name : { "x", "y" }) {
            Bytes coordinate = *base64UrlDecode(pub[name].get<std::string>());
            der.insert(der.end(), coordinate.begin(), coordinate.end());
        }
        std::string b64 = base64Encode(der);
        std::string pem = "-----BEGIN PUBLIC KEY-----\n";
        // PEM splits the base64 body into lines of at most 64 characters between the armor lines.
        for (std::size_t i = 0; i < b64.size(); i += 64)
            pem += b64.substr(i, 64) + "\n";
        return pem + "-----END PUBLIC KEY-----\n";
    }

    TEST(SealPeers, OpenSslCommandLineVerifiesOurSignatures)
    {
        // Signatures whose r, whose s, and whose neither starts with a zero byte.
        KeyPair pair = generateKey();
        std::vector<std::pair<std::string, Bytes>> samples;
        bool shortR = false, shortS = false;
        // Up to 5000 signatures are tried until one with a zero first byte in r and one in s have
        // been seen and at least six samples are kept. The first four are always kept, and later
        // ones only when they bring the first short r or short s.
        for (int i = 0; i < 5000 && (!shortR || !shortS || samples.size() < 6); ++i) {
            std::string message = "document " + std::to_string(i);
            Bytes signature = *signP1363(pair.priv, message);
            bool r0 = signature[0] == 0, s0 = signature[32] == 0;
            if ((r0 && !shortR) || (s0 && !shortS) || samples.size() < 4) {
                shortR = shortR || r0;
                shortS = shortS || s0;
                samples.emplace_back(message, signature);
            }
        }
        // Without both kinds of short coordinate the zero-stripping branch of derInteger would go
        // unchecked.
        ASSERT_TRUE(shortR && shortS);
        test::TempDir dir;
        std::string pem = dir.write("pub.pem", publicPem(pair.pub));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto& [message, signature] = samples[i];
            Bytes r = derInteger(signature.data());
            Bytes s = derInteger(signature.data() + 32);
            // The sequence length fits one byte because each integer is at most 35 bytes.
            Bytes der { 0x30, static_cast<unsigned char>(r.size() + s.size()) };
            der.insert(der.end(), r.begin(), r.end());
            der.insert(der.end(), s.begin(), s.end());
            std::string sig = dir.write("sig" + std::to_string(i), textOf(der));
            std::string msg = dir.write("msg" + std::to_string(i), message);
            std::string command = "openssl dgst -sha256 -verify '" + pem + "' -signature '" + sig + "' '" + msg + "'";
            // OpenSSL prints exactly "Verified OK" and a newline on success, so any other output,
            // including the empty text runPeer returns on failure, counts as not verified.
            EXPECT_EQ(test::runPeer(command, ""), "Verified OK\n") << i;
            std::string other = dir.write("other" + std::to_string(i), message + ".");
            command = "openssl dgst -sha256 -verify '" + pem + "' -signature '" + sig + "' '" + other + "'";
            // The same signature checked against the message with a dot added must not verify.
            EXPECT_NE(test::runPeer(command, ""), "Verified OK\n") << i;
        }
    }

    TEST(SealPeers, AnIndependentVerifierAcceptsOurSeals)
    {
        KeyPair pair = generateKey();
        SealInput in { pair.priv, pair.pub, "https://verify.example.ch", 1772446542123 };
        Json config { { "name", "Società Cooperativa àèéìòù ÀÈÉÌ – Lugano" }, { "currency", "EUR" },
            { "qrIban", "CH44 3199 9123 0008 8901 2" } };
        // The documents stress escaping and non-ASCII text, a credit note with a large amount and
        // no client, and an empty number with no items.
        const Json documents[] = {
            Json::parse(R"({"number":"F-1","date":"2026-03-01","dueDate":"2026-04-30","items":[
                {"description":"Tab\tand \"quotes\" \\ ✓ 😀","qty":3,"price":19.95,"vatRate":8.1,"code":"ART-1"},
                {"description":"Rabatt","qty":1,"price":100,"discountPct":12.5}]})"),
            Json::parse(R"({"kind":"credit_note","number":"CN-2","relatedInvoiceNumber":"F-1","items":[
                {"description":"Gutschrift","qty":1,"price":1234567.89}]})"),
            Json::parse(R"({"number":"","items":[]})"),
        };
        const Json clients[]
            = { Json { { "name", "Zürcher Kunde mit einem sehr langen Namen AG" }, { "city", "Zürich" } }, nullptr,
                  nullptr };
        std::string requests;
        std::vector<SealResult> seals;
        for (std::size_t i = 0; i < std::size(documents); ++i) {
            Json inv = documents[i];
            auto sealed = seal(inv, clients[i], config, in);
            ASSERT_TRUE(sealed.has_value() && sealed->qrCompact.has_value()) << i;
            // Each seal sends two lines, the full payload and the compact form, so the peer
            // returns two answers per document: 2i for the full and 2i + 1 for the compact.
            requests += sealed->qrPayload + "\n" + *sealed->qrCompact + "\n";
            seals.push_back(*sealed);
        }
        std::vector<std::string> answers = lines(test::runPeer(test::nodeScript("seal_peer.mjs"), requests));
        ASSERT_EQ(answers.size(), 2 * seals.size()) << "node peer failed";
        for (std::size_t i = 0; i < seals.size(); ++i) {
            Json full = *util::jsonParse(answers[2 * i]);
            Json compact = *util::jsonParse(answers[2 * i + 1]);
            EXPECT_TRUE(full["ok"].get<bool>()) << i << " " << full["reason"];
            EXPECT_EQ(full["h"], seals[i].hash) << i;
            // The full payload is expected to carry exactly the keys d, h, s and k in that order.
            EXPECT_EQ(full["keys"], "d,h,s,k") << i;
            EXPECT_TRUE(compact["ok"].get<bool>()) << i << " " << compact["reason"];
            const Json& s = compact["summary"];
            const Json& ours = seals[i].compactSummary;
            // The peer's summary names are matched against our compact summary's own field names.
            EXPECT_EQ(s["issuer"], ours["emisor"]) << i;
            EXPECT_EQ(s["customer"], ours["cliente"]) << i;
            EXPECT_EQ(s["number"], ours["numero"]) << i;
            EXPECT_EQ(s["currency"], "EUR") << i;
            // The account is the configured IBAN with its spaces removed.
            EXPECT_EQ(s["account"], "CH4431999123000889012") << i;
            // The fingerprint is the first 32 characters of the seal hash.
            EXPECT_EQ(s["fingerprint"], seals[i].hash.substr(0, 32)) << i;
            EXPECT_EQ(s["rest"], 0) << i;
            // Minutes are the whole minutes between the seal time and the fixed reference in this
            // expression.
            EXPECT_EQ(s["minutes"], (1772446542123 - 1577836800000) / 60000) << i;
        }
        // answers[1] is the compact answer for the first document, and answers[3] the one for the
        // credit note.
        const Json first = *util::jsonParse(answers[1]);
        EXPECT_EQ(first["summary"]["dueDays"], 2311); // 2020-01-01 → 2026-04-30
        // Long names come back shortened to these expected prefixes.
        EXPECT_EQ(first["summary"]["issuer"], "Società Cooperativa àèé");
        EXPECT_EQ(first["summary"]["customer"], "Zürcher Kunde mit einem seh");
        EXPECT_EQ(util::jsonParse(answers[3])->at("summary")["cents"], 133456789); // 1234567.89 + 8.1 % VAT, unsigned
        // The credit note has no due date, so dueDays is 0.
        EXPECT_EQ(util::jsonParse(answers[3])->at("summary")["dueDays"], 0);
    }

}
}
