// P-256 keys and signatures through OpenSSL 3: JWK in and out, r‖s signatures, point compression.
#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "core/protection/protection.h"
#include "core/seal/seal.h"
#include "core/util/access.h"

namespace fenira::seal {

namespace {

    // Binds an OpenSSL free function into a stateless unique_ptr deleter, so each handle below
    // releases itself on every early return; the BIGNUM alias uses BN_clear_free, which zeroes the
    // scalar's memory before freeing it.
    template <class T, void (*F)(T*)> struct Deleter {
        void operator()(T* p) const { F(p); }
    };
    using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
    using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
    using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
    using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
    using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
    using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
    using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
    using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
    using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
    using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

    // Builds a fresh P-256 group object on each call; callers own it through GroupPtr and must
    // check it for null.
    GroupPtr p256() { return GroupPtr(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

    // Returns the SEC1 uncompressed form: the 0x04 tag, then x, then y. Two 32-byte coordinates
    // give the 65-byte point that makeKey and pointOf expect.
    Bytes uncompressed(const Bytes& x, const Bytes& y)
    {
        Bytes point { 0x04 };
        point.insert(point.end(), x.begin(), x.end());
        point.insert(point.end(), y.begin(), y.end());
        return point;
    }

    // The key from its parts; `d` empty for a public key. Null when the point is not on the curve.
    PkeyPtr makeKey(const Bytes& point, const Bytes& d)
    {
        // The parameter set always names the curve and the public point; the private scalar is
        // added only for a key pair.
        ParamBldPtr builder(OSSL_PARAM_BLD_new());
        BnPtr priv;
        if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)
            || !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
            return nullptr;
        // The scalar is parsed as a big-endian unsigned number, so leading zero bytes in `d` are
        // harmless.
        if (!d.empty()) {
            priv.reset(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
            if (!priv || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()))
                return nullptr;
        }
        ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        EVP_PKEY* raw = nullptr;
        // The selection must match the parameters: with a scalar a full key pair is imported,
        // without one only the public half.
        if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
            || EVP_PKEY_fromdata(ctx.get(), &raw, d.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, params.get())
                <= 0)
            return nullptr;
        PkeyPtr key(raw);
        // fromdata does not check the point; a check context does (on the curve, right order).
        PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        // Anything other than exactly 1 counts as rejection, including the negative values OpenSSL
        // returns for unsupported checks.
        if (!check || EVP_PKEY_public_check(check.get()) != 1)
            return nullptr;
        return key;
    }

    // Returns nullopt when the member is missing, is not a string, is not valid base64url, or does
    // not decode to exactly 32 bytes.
    std::optional<Bytes> coordinate(const Json& jwk, std::string_view name)
    {
        if (!util::field(jwk, name).is_string())
            return std::nullopt;
        auto bytes = base64UrlDecode(util::field(jwk, name).get<std::string>());
        if (!bytes || bytes->size() != 32)
            return std::nullopt;
        return bytes;
    }

    // Builds the JWK shape a browser export produces: key_ops is "sign" when `d` is given and
    // "verify" otherwise, and ext is always true.
    Json browserJwk(const Bytes& x, const Bytes& y, const Bytes* d)
    {
        Json jwk = Json::object();
        jwk["crv"] = "P-256";
        if (d)
            jwk["d"] = base64UrlEncode(*d);
        jwk["ext"] = true;
        jwk["key_ops"] = Json::array({ d ? "sign" : "verify" });
        jwk["kty"] = "EC";
        jwk["x"] = base64UrlEncode(x);
        jwk["y"] = base64UrlEncode(y);
        return jwk;
    }

    // Checks only kty and crv; coordinates and the scalar are checked separately by coordinate,
    // validPublicJwk or pointOf.
    bool validJwkShape(const Json& jwk)
    {
        return jwk.is_object() && util::str(jwk, "kty") == "EC" && util::str(jwk, "crv") == "P-256";
    }

    // The public point d·G, uncompressed; nullopt unless 1 <= d < n.
    std::optional<Bytes> pointOf(const Bytes& d)
    {
        GroupPtr group = p256();
        BnCtxPtr ctx(BN_CTX_new());
        BnPtr scalar(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
        // The range test rejects 0 and any value at or above the group order n, so each accepted
        // scalar yields a point other than infinity.
        if (!group || !ctx || !scalar || BN_is_zero(scalar.get())
            || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0)
            return std::nullopt;
        PointPtr point(EC_POINT_new(group.get()));
        // A 65-byte buffer fits exactly one uncompressed P-256 point; any other written length is
        // treated as failure.
        Bytes out(65);
        if (!point || !EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, ctx.get())
            || EC_POINT_point2oct(
                   group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get())
                != out.size())
            return std::nullopt;
        return out;
    }

}

KeyPair generateKey()
{
    // A fresh scalar from the secure source; retried in the (astronomically rare) case it is not below n.
    for (;;) {
        Bytes d(32);
        // If the random source fails, the loop simply asks again rather than giving up, so this
        // function never returns an error.
        if (RAND_bytes(d.data(), static_cast<int>(d.size())) != 1)
            continue;
        auto point = pointOf(d);
        if (!point)
            continue;
        // Byte 0 is the 0x04 tag; bytes 1–32 are x and bytes 33–64 are y.
        Bytes x(point->begin() + 1, point->begin() + 33);
        Bytes y(point->begin() + 33, point->end());
        KeyPair pair { browserJwk(x, y, &d), browserJwk(x, y, nullptr) };
        // Clears only the local byte buffer; the scalar also lives base64url-encoded in the
        // private JWK returned inside `pair`.
        OPENSSL_cleanse(d.data(), d.size());
        return pair;
    }
}

// A text-only pre-check: each coordinate must be 32 to 64 characters from the base64url alphabet.
// Exact decoding to 32 bytes and the curve check happen later, in coordinate and onCurve.
bool validPublicJwk(const Json& jwk)
{
    if (!validJwkShape(jwk))
        return false;
    for (const char* name : { "x", "y" }) {
        if (!util::field(jwk, name).is_string())
            return false;
        const std::string& value = util::field(jwk, name).get_ref<const std::string&>();
        if (value.size() < 32 || value.size() > 64)
            return false;
        for (char c : value)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                return false;
    }
    return true;
}

// Accepts a key pair only if both halves agree at every level: shape, 32-byte coordinates,
// matching x/y copies, d·G equal to the public point, and a working sign/verify round trip.
Result<KeyPair> importKeyPair(const Json& priv, const Json& pub)
{
    if (!validJwkShape(priv) || !validPublicJwk(pub))
        return fail(ErrorCode::SealKeyInvalid, "not a P-256 key");
    auto d = coordinate(priv, "d");
    auto x = coordinate(pub, "x");
    auto y = coordinate(pub, "y");
    if (!d || !x || !y)
        return fail(ErrorCode::SealKeyInvalid, "coordinates are not 32 bytes");
    // The private JWK's own x and y are optional; when present they must match the public JWK byte
    // for byte.
    auto ownX = coordinate(priv, "x");
    auto ownY = coordinate(priv, "y");
    if ((util::has(priv, "x") && ownX != x) || (util::has(priv, "y") && ownY != y))
        return fail(ErrorCode::SealKeyInvalid, "private and public key differ");
    // pointOf also rejects a scalar of zero or one at or above n, so an out-of-range `d` fails
    // here too.
    auto derived = pointOf(*d);
    if (!derived || *derived != uncompressed(*x, *y))
        return fail(ErrorCode::SealKeyInvalid, "public key does not belong to the private key");
    // Both JWKs are rebuilt from the decoded bytes, so extra or reordered members in the input do
    // not reach the stored key.
    KeyPair pair { browserJwk(*x, *y, &*d), browserJwk(*x, *y, nullptr) };
    OPENSSL_cleanse(d->data(), d->size());
    // A fixed message is signed with the freshly built private JWK and checked against the public
    // coordinates, which exercises the whole OpenSSL path before the pair is accepted.
    static constexpr std::string_view probe = "fenira key import probe";
    auto signature = signP1363(pair.priv, probe);
    if (!signature || !verifyP1363(*x, *y, probe, *signature))
        return fail(ErrorCode::SealKeyInvalid, "probe signature does not verify");
    return pair;
}

// Signs SHA-256 of `message` and returns the 64-byte r‖s form, not DER.
Result<Bytes> signP1363(const Json& privJwk, std::string_view message)
{
    if (!validJwkShape(privJwk))
        return fail(ErrorCode::SealKeyInvalid, "not a P-256 key");
    auto d = coordinate(privJwk, "d");
    auto x = coordinate(privJwk, "x");
    auto y = coordinate(privJwk, "y");
    if (!d)
        return fail(ErrorCode::SealKeyInvalid, "no private scalar");
    Bytes point;
    // Without stored x and y the public point is derived from `d`; makeKey needs the point even
    // when signing.
    if (x && y) {
        point = uncompressed(*x, *y);
    } else {
        auto derived = pointOf(*d);
        if (!derived)
            return fail(ErrorCode::SealKeyInvalid, "private scalar out of range");
        point = *derived;
    }
    PkeyPtr key = makeKey(point, *d);
    // The scalar bytes are wiped as soon as the OpenSSL key holds its own copy, before any later
    // failure return.
    OPENSSL_cleanse(d->data(), d->size());
    if (!key)
        return fail(ErrorCode::SealKeyInvalid, "key rejected");
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // EVP_DigestSign is called twice: first with a null buffer to learn the maximum DER size, then
    // to write the signature. The second call may shrink `length`.
    std::size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(
               ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size())
            != 1)
        return fail(ErrorCode::Unexpected, "ECDSA sign init");
    Bytes der(length);
    if (EVP_DigestSign(
            ctx.get(), der.data(), &length, reinterpret_cast<const unsigned char*>(message.data()), message.size())
        != 1)
        return fail(ErrorCode::Unexpected, "ECDSA sign");
    const unsigned char* cursor = der.data();
    // The DER is parsed with the final `length`, not with the size of `der`, which can be larger.
    SigPtr sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!sig)
        return fail(ErrorCode::Unexpected, "ECDSA signature");
    // r and s each left-padded to 32 bytes: WebCrypto rejects a 63-byte signature.
    Bytes out(64);
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32
        || BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32)
        return fail(ErrorCode::Unexpected, "ECDSA signature size");
    return out;
}

// Accepts only a 64-byte r‖s signature over SHA-256 of `message`; coordinates of any other length
// fail before OpenSSL is touched.
bool verifyP1363(const Bytes& x, const Bytes& y, std::string_view message, const Bytes& signature)
{
    if (x.size() != 32 || y.size() != 32 || signature.size() != 64)
        return false;
    PkeyPtr key = makeKey(uncompressed(x, y), {});
    if (!key)
        return false;
    // EVP verification expects DER, so r and s are repacked into an ECDSA_SIG and re-encoded.
    SigPtr sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only on success; on the failure path they are
    // still ours and are freed here.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    // i2d_ECDSA_SIG allocates the DER buffer itself when given a null pointer; derOwner releases
    // it with OPENSSL_free.
    int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0)
        return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der, [](unsigned char* p) { OPENSSL_free(p); });
    MdCtxPtr ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), der, static_cast<std::size_t>(length),
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

// Reuses makeKey's public check, so the same on-curve and subgroup rule applies here as to signing
// and verification.
bool onCurve(const Bytes& x, const Bytes& y)
{
    return x.size() == 32 && y.size() == 32 && makeKey(uncompressed(x, y), {}) != nullptr;
}

// Produces the 33-byte SEC1 compressed point; the input JWK must hold 32-byte x and y.
std::optional<Bytes> compressPoint(const Json& pubJwk)
{
    auto x = coordinate(pubJwk, "x");
    auto y = coordinate(pubJwk, "y");
    if (!x || !y)
        return std::nullopt;
    // The tag carries y's parity: 0x03 when the last (least significant) byte of y is odd,
    // otherwise 0x02.
    Bytes out { static_cast<unsigned char>((y->back() & 1) ? 0x03 : 0x02) };
    out.insert(out.end(), x->begin(), x->end());
    return out;
}

// Takes a 33-byte compressed point and returns only its 32-byte y coordinate; x is the caller's
// bytes 1–32.
std::optional<Bytes> decompressPoint(const Bytes& compressed)
{
    if (compressed.size() != 33 || (compressed[0] != 0x02 && compressed[0] != 0x03))
        return std::nullopt;
    GroupPtr group = p256();
    BnCtxPtr ctx(BN_CTX_new());
    if (!group || !ctx)
        return std::nullopt;
    PointPtr point(EC_POINT_new(group.get()));
    // oct2point refuses x >= p and an x with no square root on the curve.
    Bytes out(65);
    if (!point || EC_POINT_oct2point(group.get(), point.get(), compressed.data(), compressed.size(), ctx.get()) != 1
        || EC_POINT_point2oct(
               group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get())
            != out.size())
        return std::nullopt;
    // Bytes 33–64 of the uncompressed encoding are y.
    return Bytes(out.begin() + 33, out.end());
}

// Gives a short display fingerprint: the first four bytes of SHA-256 over the uncompressed point,
// as uppercase hex with a dash after the second byte, e.g. "3FA0-91C2".
std::string keyFingerprint(const Bytes& x, const Bytes& y)
{
    Bytes point = uncompressed(x, y);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(point.data(), point.size(), digest);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Four digest bytes give eight hex digits; the dash goes before byte index 2.
    for (int i = 0; i < 4; ++i) {
        if (i == 2)
            out += '-';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string keyFingerprint(const Json& pubJwk)
{
    auto x = coordinate(pubJwk, "x");
    auto y = coordinate(pubJwk, "y");
    return x && y ? keyFingerprint(*x, *y) : std::string();
}

// Derives the 32-byte AES key as SHA-256 of the fixed prefix followed by the installation secret.
Bytes installationKey(const Bytes& installationSecret)
{
    // Never change this prefix: stored keys would no longer decrypt.
    static constexpr std::string_view prefix = "fenira-bizkey-v1|";
    Bytes input(prefix.begin(), prefix.end());
    input.insert(input.end(), installationSecret.begin(), installationSecret.end());
    Bytes key(SHA256_DIGEST_LENGTH);
    SHA256(input.data(), input.size(), key.data());
    OPENSSL_cleanse(input.data(), input.size());
    return key;
}

// Output format is "v1:" + base64(iv) + ":" + base64(ciphertext from aesGcmEncrypt); decryptKey
// parses exactly this. Callers supply the IV.
std::string encryptKey(const Json& privJwk, const Bytes& key, const Bytes& iv)
{
    protection::SecureBytes secureKey(key.data(), key.size());
    std::string plain = util::jsonStringify(privJwk);
    auto sealed = protection::aesGcmEncrypt(secureKey, iv, plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return "v1:" + base64Encode(iv) + ":" + base64Encode(sealed);
}

// Mirrors encryptKey: requires the "v1:" tag, a colon separator, a 12-byte IV, and decoded data.
// The decrypted text must parse to a JSON object.
Result<Json> decryptKey(std::string_view text, const Bytes& key)
{
    if (text.substr(0, 3) != "v1:")
        return fail(ErrorCode::SealKeyInvalid, "bizKeyEnc format mismatch");
    std::string_view rest = text.substr(3);
    auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return fail(ErrorCode::SealKeyInvalid, "bizKeyEnc format mismatch");
    auto iv = base64Decode(rest.substr(0, colon));
    auto data = base64Decode(rest.substr(colon + 1));
    // AES-GCM here uses a 96-bit IV, so any other IV length is treated as a malformed value before
    // decryption is tried.
    if (!iv || iv->size() != 12 || !data)
        return fail(ErrorCode::SealKeyInvalid, "bizKeyEnc format mismatch");
    protection::SecureBytes secureKey(key.data(), key.size());
    auto plain = protection::aesGcmDecrypt(secureKey, *iv, *data);
    if (!plain)
        return fail(plain.error());
    auto jwk = util::jsonParse(*plain);
    OPENSSL_cleanse(plain->data(), plain->size());
    if (!jwk || !jwk->is_object())
        return fail(ErrorCode::SealKeyInvalid, "bizKeyEnc holds no key");
    return *jwk;
}

// Returns true when `config` was changed and needs saving, false when it already holds a usable
// key. A non-object config is left alone and reports false.
Result<bool> ensureKey(Json& config, const Bytes& key, const Bytes& iv)
{
    if (!config.is_object())
        return false;
    const Json& shared = util::field(config, "_syncSeal");
    // A shared pair under _syncSeal takes priority: it is adopted unless bizPubKey already
    // serialises identically to its public half.
    if (util::isObject(shared, "priv") && util::isObject(shared, "pub")) {
        // Comparison is by serialised text, so the same key with members in a different order
        // counts as different and is re-imported.
        if (util::jsonStringify(util::field(config, "bizPubKey")) == util::jsonStringify(shared["pub"]))
            return false;
        auto pair = importKeyPair(shared["priv"], shared["pub"]);
        if (!pair)
            return fail(pair.error());
        Json pub = shared["pub"];
        config["bizKeyEnc"] = encryptKey(pair->priv, key, iv);
        config["bizPubKey"] = std::move(pub);
        config.erase("bizKey");
        return true;
    }
    // Either the encrypted key or the legacy plain bizKey counts as a private key; only when a
    // public key is also present is generation skipped.
    const bool hasPrivate = util::truthy(config, "bizKeyEnc") || util::isObject(config, "bizKey");
    if (hasPrivate && util::isObject(config, "bizPubKey"))
        return false;
    KeyPair pair = generateKey();
    config["bizKeyEnc"] = encryptKey(pair.priv, key, iv);
    config["bizPubKey"] = pair.pub;
    config.erase("bizKey");
    return true;
}

// Returns the private JWK, preferring bizKeyEnc. When only the plain legacy bizKey exists it is
// encrypted into bizKeyEnc, and bizKey is removed from `config`; *migrated tells the caller to
// save.
Result<Json> readBizKey(Json& config, const Bytes& key, const Bytes& iv, bool* migrated)
{
    if (migrated)
        *migrated = false;
    if (util::truthy(config, "bizKeyEnc")) {
        auto jwk = decryptKey(util::text(config, "bizKeyEnc"), key);
        if (!jwk)
            return fail(ErrorCode::AuthFailed, "bizKeyEnc does not decrypt on this installation");
        return jwk;
    }
    // The legacy key is returned as stored; it is not re-validated here.
    if (util::isObject(config, "bizKey")) {
        Json jwk = config["bizKey"];
        config["bizKeyEnc"] = encryptKey(jwk, key, iv);
        config.erase("bizKey");
        if (migrated)
            *migrated = true;
        return jwk;
    }
    return fail(ErrorCode::SealKeyInvalid, "No bizKey on config");
}

}
