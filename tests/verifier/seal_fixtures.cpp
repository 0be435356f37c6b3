// Writes a table of seals made by the application's own writer, valid and broken on purpose, as JSON on standard
// output: [{name, input, expect: {valid, reason}}]. The verifier tests feed each input to the page and to
// `fenira seal-verify` and hold both to the same verdict. The key is fresh on every run.
#include <iostream>

#include "core/seal/seal.h"
#include "core/util/json.h"
#include "core/util/util.h"
#include "docs/qr.h"

using namespace fenira;
using namespace fenira::seal;

namespace {

// 2026-03-15T10:42:17Z
constexpr std::int64_t kNow = 1773571337000;
const std::string kBase = "https://verify.fenira.ch";

Json config(const std::string& name)
{
    return Json { { "name", name }, { "vatNumber", "CHE-123.456.789 MWST" }, { "currency", "CHF" }, { "vatRate", 8.1 },
        { "qrIban", "CH44 3199 9123 0008 8901 2" }, { "iban", "CH93 0076 2011 6238 5295 7" } };
}

Json invoice()
{
    return Json::parse(R"({"kind":"invoice","number":"2026-014","date":"2026-03-15","dueDate":"2026-04-14",
        "items":[{"description":"Beratung Jahresabschluss","qty":6.5,"price":180,"vatRate":8.1,"code":"BER-01"},
                 {"description":"Spesen","qty":1,"price":1234.55,"vatRate":8.1,"discountPct":10}]})");
}

Json client() { return Json { { "name", "Rossi Costruzioni SA" }, { "city", "Lugano" }, { "country", "CH" } }; }

Json openBundle(const std::string& fat) { return *util::jsonParse(*inflateRaw(*base64Decode(fat.substr(5)), 1 << 22)); }
std::string fat2(const std::string& text) { return "FAT2:" + base64Encode(deflateRaw(text)); }
std::string fat2(const Json& bundle) { return fat2(util::jsonStringify(bundle)); }

std::string sealText(const Bytes& data) { return std::string(data.begin(), data.end()); }

// The base32 package of a compact URL.
std::string packageOf(const std::string& url) { return url.substr(url.find("/V/") + 3); }

}

int main()
{
    KeyPair keys = generateKey();
    SealInput in;
    in.privJwk = keys.priv;
    in.pubJwk = keys.pub;
    in.verifierBase = kBase;
    in.nowMillis = kNow;

    Json cases = Json::array();
    const std::string fingerprint = keyFingerprint(keys.pub);
    auto add = [&](const std::string& name, const std::string& input, bool valid, const char* reason) {
        Json expect { { "valid", valid }, { "reason", reason ? Json(reason) : Json(nullptr) } };
        if (valid)
            expect["keyFingerprint"] = fingerprint;
        cases.push_back(Json { { "name", name }, { "input", input }, { "expect", expect } });
    };

    Json inv = invoice();
    Json cfg = config("Muster Treuhand GmbH");
    auto sealed = seal::seal(inv, client(), cfg, in);
    if (!sealed || !sealed->qrCompact) {
        std::cerr << "sealing failed\n";
        return 1;
    }
    add("full_url", sealed->qrPayload, true, nullptr);
    add("full_text", sealed->fatPayload, true, nullptr);
    add("full_with_label", "Seal: " + sealed->fatPayload, true, nullptr);
    add("full_url_without_scheme", sealed->qrPayload.substr(8), true, nullptr);
    add("compact_url", *sealed->qrCompact, true, nullptr);
    add("compact_package_lower_case", util::toLowerAscii(packageOf(*sealed->qrCompact)), true, nullptr);
    add("short_code_url", sealed->qrShort, false, "short_code_only");
    std::string code = sealed->shortCode;
    add("short_code_typed", "fat:" + util::toLowerAscii(code.substr(0, 4)) + " " + code.substr(5), false,
        "short_code_only");

    add("short_code_url_with_label", "codice: " + kBase + "/c/" + util::toLowerAscii(code) + "/", false,
        "short_code_only");
    add("long_short_code", code + "-C0DE", false, "short_code_only");
    add("empty_parameter", kBase + "/?p=", false, "bad_format");
    add("compact_url_in_text", "seal - " + util::toLowerAscii(*sealed->qrCompact), true, nullptr);

    // Credit note, no customer, no due date, no lines.
    Json credit = Json::parse(R"({"kind":"credit_note","number":"GS-2026-003","date":"2026-03-20","items":[],
        "relatedInvoiceNumber":"2026-014"})");
    auto creditSeal = seal::seal(credit, nullptr, cfg, in);
    add("credit_note_full", creditSeal->qrPayload, true, nullptr);
    add("credit_note_compact", creditSeal->qrCompact.value_or(""), true, nullptr);

    // Names that would be markup or reorder the line if shown as anything but text.
    Json hostileCfg = config("<img src=x onerror=alert(1)>");
    Json hostileClient = Json { { "name", "\u202Eevil\u202C <script>alert(2)</script>" }, { "city", "<b>Bern</b>" } };
    Json hostileInv = invoice();
    hostileInv["items"][0]["description"] = "<img src=y onerror=alert(3)> \u202Etxt.exe";
    auto hostile = seal::seal(hostileInv, hostileClient, hostileCfg, in);
    add("hostile_full", hostile->qrPayload, true, nullptr);
    add("hostile_compact", hostile->qrCompact.value_or(""), true, nullptr);

    // Full bundles broken on purpose.
    Json bundle = openBundle(sealed->fatPayload);
    {
        // Base64 may hold "/v/" by chance: such a genuine bundle is still a full bundle, not a compact seal.
        for (int n = 0; n < 100000; ++n) {
            // A member of its own in front changes the whole compressed stream.
            Json b = Json::object();
            b["n"] = std::to_string(n);
            for (const auto& [key, member] : bundle.items())
                b[key] = member;
            std::string text = fat2(b);
            if (util::toUpperAscii(text).find("/V/") != std::string::npos) {
                add("full_with_slash_v", text, true, nullptr);
                break;
            }
        }
    }
    {
        Json b = bundle;
        b["d"]["tot"]["tot"] = 10.0;
        add("tampered_total", fat2(b), false, "hash_mismatch");
    }
    {
        Json b = bundle;
        Bytes s = *base64Decode(b["s"].get<std::string>());
        s[10] ^= 0x01;
        b["s"] = base64Encode(s);
        add("tampered_signature", fat2(b), false, "invalid_signature");
    }
    {
        // Signed by another key that the bundle then claims: the signature does not match the key.
        KeyPair other = generateKey();
        Json b = bundle;
        b["k"] = util::text(other.pub, "x") + "." + util::text(other.pub, "y");
        add("other_key", fat2(b), false, "invalid_signature");
    }
    {
        Json b = bundle;
        b.erase("s");
        add("missing_signature", fat2(b), false, "incomplete_bundle");
    }
    {
        Json b = bundle;
        b["k"] = "abc.def";
        add("short_key", fat2(b), false, "invalid_jwk");
    }
    {
        Json b = bundle;
        b["k"] = util::text(keys.pub, "x") + util::text(keys.pub, "y");
        add("key_without_dot", fat2(b), false, "bad_pubkey");
    }
    {
        Json b = bundle;
        std::string y = util::text(keys.pub, "y");
        y[5] = y[5] == 'A' ? 'B' : 'A';
        b["k"] = util::text(keys.pub, "x") + "." + y;
        add("key_off_curve", fat2(b), false, "bad_pubkey");
    }
    {
        Json b = bundle;
        b["s"] = base64Encode(Bytes(130, 7));
        add("long_signature", fat2(b), false, "invalid_signature_length");
    }
    {
        // The key as a JWK object is read too.
        Json b = bundle;
        b["k"] = Json { { "x", util::text(keys.pub, "x") }, { "y", util::text(keys.pub, "y") } };
        add("key_as_object", fat2(b), true, nullptr);
    }
    {
        // An older writer: FAT1, the document signed in build order.
        Json doc = canonical(inv, client(), cfg);
        std::string legacy = util::jsonStringify(doc);
        Json b = Json::object();
        b["d"] = doc;
        b["h"] = sha256Hex(legacy);
        b["s"] = base64Encode(*signP1363(keys.priv, legacy));
        b["k"] = util::text(keys.pub, "x") + "." + util::text(keys.pub, "y");
        std::string text = util::jsonStringify(b);
        add("legacy_fat1", "FAT1:" + base64Encode(Bytes(text.begin(), text.end())), true, nullptr);
    }
    {
        // Padding beside the document: just under the inflate cap still verifies, just over it is refused.
        Json b = bundle;
        std::string base = util::jsonStringify(b);
        std::size_t room = kMaxBundleBytes - base.size() - std::string(",\"pad\":\"\"").size();
        b["pad"] = std::string(room, ' ');
        add("bundle_at_cap", fat2(b), true, nullptr);
        b["pad"] = std::string(room + 1, ' ');
        add("bundle_over_cap", fat2(b), false, "parse_error");
    }
    add("deflate_bomb", fat2(std::string(8 << 20, '[')), false, "parse_error");
    add("not_base64", "FAT2:@@@@", false, "parse_error");
    add("truncated_stream", sealed->fatPayload.substr(0, 80), false, "parse_error");
    add("not_json", "FAT1:" + base64Encode(Bytes { 'n', 'o', 'p', 'e' }), false, "parse_error");
    add("plain_words", "hello there", false, "bad_format");
    add("other_site", "https://example.com/invoice/42", false, "bad_format");

    // Compact packages broken on purpose.
    std::string package = packageOf(*sealed->qrCompact);
    auto bytes = *base32HexDecode(package);
    {
        Bytes b = bytes;
        b.back() ^= 0x01; // last byte of the fingerprint
        add("compact_tampered_summary", kBase + "/V/" + base32HexEncode(b), false, "bad_signature");
    }
    {
        Bytes b = bytes;
        // One letter of the issuer name.
        b[98 + 5] ^= 0x20;
        add("compact_tampered_issuer", base32HexEncode(b), false, "bad_signature");
    }
    {
        Bytes b = bytes;
        for (int i = 2; i < 34; ++i)
            b[i] = 0xFF; // x above p
        add("compact_bad_key", base32HexEncode(b), false, "bad_key");
    }
    {
        Bytes b = bytes;
        b[0] = 2;
        add("compact_wrong_version", base32HexEncode(b), false, "bad_format");
    }
    add("compact_too_short", kBase + "/V/" + package.substr(0, 150), false, "bad_format");
    {
        // A whole package that its signer cut short: signed, but no room for the fingerprint.
        Bytes summary { 1, 0, 0, 0 };
        summary.resize(20, 0);
        auto s = signP1363(keys.priv, sealText(summary));
        Bytes b { 1 };
        auto point = *compressPoint(keys.pub);
        b.insert(b.end(), point.begin(), point.end());
        b.insert(b.end(), s->begin(), s->end());
        b.insert(b.end(), summary.begin(), summary.end());
        add("compact_short_summary", base32HexEncode(b), false, "error");
    }

    // The short codes the writer printed, for the page's summary of a loaded payload, and the seal QR as the
    // document draws it (rows of 0 and 1), for the camera.
    Json qr = Json::array();
    if (auto matrix = docs::encodeQrPlain(*sealed->qrCompact, docs::QrLevel::L)) {
        for (int r = 0; r < matrix->size; ++r) {
            std::string line;
            for (int c = 0; c < matrix->size; ++c)
                line += matrix->at(r, c) ? '1' : '0';
            qr.push_back(line);
        }
    }
    cases.push_back(Json { { "name", "printed_short_codes" }, { "full", sealed->fatPayload },
        { "compact", *sealed->qrCompact }, { "shortCode", sealed->shortCode }, { "qr", qr } });
    std::cout << util::jsonStringify(cases) << "\n";
    return 0;
}
