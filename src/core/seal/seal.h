#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"
#include "core/util/result.h"

// The document seal: an ECDSA P-256 signature over the canonical form of an invoice or credit note, in three
// renderings (full bundle, compact VS1 package, short code), and the verifiers of the first two. Pure: the key,
// the verifier base and the moment of sealing come in as arguments.
namespace fenira::seal {

using Bytes = std::vector<unsigned char>;

// ---- Canonical document and text ----

// The canonical document (version 1) of `invoice` with its customer (`client` null when none), in build order.
Json canonical(const Json& invoice, const Json& client, const Json& config);

// JSON without whitespace, object members sorted by UTF-16 code units at every level.
std::string stableStringify(const Json& value);

// A total as the canonical document holds it: Number(x.toFixed(2)) (exact decimal rounding of the binary value).
double canonicalAmount(double value);

std::string sha256Hex(std::string_view text);

// "XXXX-XXXX" from the first 8 hex digits of a hash, upper case.
std::string shortCodeOf(std::string_view hashHex);

// ---- Keys ----

// A P-256 pair as the browser's cryptography service exports it: `priv` members crv, d, ext, key_ops, kty,
// x, y; `pub` the same without d.
struct KeyPair {
    Json priv;
    Json pub;
};

KeyPair generateKey();

// A public JWK as verifiers accept it: kty "EC", crv "P-256", x and y of 32 to 64 Base64url characters.
bool validPublicJwk(const Json& jwk);

// Adopts an imported pair (key file, .fattz, shared sync key): the JWKs must be well formed, the public point
// derived from `d` must equal the given x and y, and one signature made with `d` must verify under the public
// key. The returned pair is rewritten in the browser's member order.
Result<KeyPair> importKeyPair(const Json& priv, const Json& pub);

// The key that binds the stored private key to this installation: SHA-256 over a fixed prefix and the
// installation's random secret (at least 16 bytes, made once by the caller and kept outside the vault).
Bytes installationKey(const Bytes& installationSecret);

// "v1:" + Base64(IV) + ":" + Base64(AES-256-GCM(key, IV, JSON of the private JWK) with the tag appended).
std::string encryptKey(const Json& privJwk, const Bytes& key, const Bytes& iv);
// The private JWK back; fails on another prefix, a malformed text, a wrong key or altered data.
Result<Json> decryptKey(std::string_view text, const Bytes& key);

// Makes sure `config` holds a usable key; true when it changed `config` (the caller saves). A shared sync key
// (`_syncSeal` with `priv` and `pub`) wins over the device's own, but only when its two halves belong
// together; otherwise an existing pair is kept, and without one a new pair is made. `iv` is 12 fresh bytes.
Result<bool> ensureKey(Json& config, const Bytes& key, const Bytes& iv);

// The private JWK of `config`: from `bizKeyEnc`, or from an older plaintext `bizKey`, which is moved into
// `bizKeyEnc` (then `migrated` is set and the caller saves). A `bizKeyEnc` that does not decrypt fails with
// auth_failed: the caller asks the user before making a new pair.
Result<Json> readBizKey(Json& config, const Bytes& key, const Bytes& iv, bool* migrated = nullptr);

// ---- Signatures ----

// ECDSA P-256 / SHA-256 over `message` with the private JWK; the 64-byte r‖s form.
Result<Bytes> signP1363(const Json& privJwk, std::string_view message);
// Verifies an r‖s signature under the public point (x, y as 32-byte big-endian coordinates).
bool verifyP1363(const Bytes& x, const Bytes& y, std::string_view message, const Bytes& signature);
// True when (x, y) is a point of P-256 (32-byte coordinates).
bool onCurve(const Bytes& x, const Bytes& y);

// ---- Encodings ----

std::string base64Encode(const Bytes& bytes);
std::optional<Bytes> base64Decode(std::string_view text);
std::string base64UrlEncode(const Bytes& bytes);
std::optional<Bytes> base64UrlDecode(std::string_view text);
std::string base32HexEncode(const Bytes& bytes);
// Whole bytes only; characters outside 0-9A-V give nullopt.
std::optional<Bytes> base32HexDecode(std::string_view text);
// Raw DEFLATE (RFC 1951, no header).
Bytes deflateRaw(std::string_view data);
// Nullopt on a broken stream or when the output would exceed `limit` bytes.
std::optional<std::string> inflateRaw(const Bytes& data, std::size_t limit);
// encodeURIComponent.
std::string encodeUriComponent(std::string_view text);
// Cut to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string cutUtf8Bytes(std::string_view text, std::size_t maxBytes);
// The 33-byte compressed point of a public key (0x02/0x03 + x); nullopt unless x and y decode to 32 bytes.
std::optional<Bytes> compressPoint(const Json& pubJwk);
// y for a compressed point; nullopt when x is not below p or the point is not on the curve.
std::optional<Bytes> decompressPoint(const Bytes& compressed);

// The short fingerprint of a public key, "XXXX-XXXX" from SHA-256 of the raw point 0x04‖x‖y: the trust anchor a
// customer compares with the issuer's published one, since the key itself travels inside the seal.
std::string keyFingerprint(const Bytes& x, const Bytes& y);
std::string keyFingerprint(const Json& pubJwk);

// ---- Sealing ----

inline constexpr const char* kDefaultVerifierBase = "https://verify.fenira.ch";
// Inflated bundles above this size are refused.
inline constexpr std::size_t kMaxBundleBytes = 262144;

struct SealInput {
    Json privJwk;
    Json pubJwk;
    std::string verifierBase = kDefaultVerifierBase;
    // The moment of sealing, milliseconds since 1970-01-01T00:00Z.
    std::int64_t nowMillis = 0;
};

struct CompactSeal {
    std::string url;
    Json resumen; // the decoded summary (`datos` of verifyCompact)
};

struct SealResult {
    std::string hash;
    std::string shortCode;
    std::string signature; // Base64 of r‖s
    std::string qrPayload;
    std::string qrShort;
    std::optional<std::string> qrCompact;
    Json compactSummary; // null without a compact seal
    std::string fatPayload;
    std::string sealedAt;
    std::string keyFingerprint; // printed beside the seal
};

// The payee account the compact seal carries (upper case, no spaces).
std::string payeeAccount(const Json& invoice, const Json& config);

// Sets `_issuedNumber` on a numbered, non-provisional document that has none, then seals it.
Result<SealResult> seal(Json& invoice, const Json& client, const Json& config, const SealInput& input);

// Null when any step fails or the package does not pass its own verification.
std::optional<CompactSeal> compactSeal(const Json& invoice, const Json& client, const Json& config,
    std::string_view hashHex, std::int64_t sealedAtMillis, const SealInput& input);

// ---- Verifying ----

struct VerifyResult {
    bool ok = false;
    std::string reason; // bad_format, short_code_only, parse_error, incomplete_bundle, hash_mismatch,
                        // bad_pubkey, invalid_jwk, invalid_signature_length, invalid_signature
    Json data; // the document `d` (also on hash_mismatch and invalid_signature)
    std::string hash;
    std::string shortCode;
    std::string keyFingerprint;
};

VerifyResult verify(std::string_view text);

struct CompactResult {
    bool ok = false;
    std::string error; // bad_format, bad_key, bad_signature, error
    Json datos; // version, emisor, cliente, numero, emitidaEn, vencimiento, moneda, total, iban, huella
    std::string shortCode;
    std::string keyFingerprint;
};

CompactResult verifyCompact(std::string_view text);

// ---- What a person pastes ----

// A pasted text reduced to the seal, as the verifier page reads it: a leading label ("Code:") dropped, and a
// verifier address giving its `p` parameter, its short code or (for a compact seal) the address itself.
std::string normaliseInput(std::string_view input);
// A printed short code typed by hand ("B0EE 5AB5", "FAT:B0EE-5AB5", O for 0): re-dashed and in capitals.
std::optional<std::string> bareShortCode(std::string_view text);
// A compact seal rather than a full one. A full bundle's Base64 may hold "/v/" by chance, so a text that names
// itself FAT1 or FAT2 is never compact.
bool looksCompact(std::string_view text);

}
