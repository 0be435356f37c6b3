/*
 * Writes and opens the JSON envelopes on top of the primitives in crypto.h. The v1 path derives
 * the data key from the password at the fixed PBKDF2_ITER. The v2 path encrypts with a DEK and
 * keeps wraps of it in `w`; each wrap is opened by deriving a key-encryption key at the envelope's
 * single `kdf.iter` count and unwrapping. The open functions parse once with parseEnc, dispatch on
 * `v` and on which wraps are present, and return the plaintext with the DEK and the envelope minus
 * its ciphertext, so callers can re-seal under the same keys. A KdfCache pointer, when given, goes
 * to every derivation; null means each derivation runs fresh.
 */
#include "core/protection/envelope.h"

#include <cctype>
#include <cmath>

#include "core/util/access.h"

namespace fenira::protection {

namespace {

    // Copies out of SecureBytes because the JSON and AES helpers take plain vectors; salts and IVs
    // are not secret.
    std::vector<unsigned char> randomVector(std::size_t size)
    {
        SecureBytes random = randomSecureBytes(size);
        return { random.data(), random.data() + random.size() };
    }

    // A member that is missing, is not a string, is not strict Base64 or decodes to zero bytes
    // counts as absent, so callers report a single malformed error.
    std::optional<std::vector<unsigned char>> b64Member(const Json& object, const char* key)
    {
        const Json& value = util::field(object, key);
        if (!value.is_string())
            return std::nullopt;
        auto bytes = b64ToBytes(value.get_ref<const std::string&>());
        if (!bytes || bytes->empty())
            return std::nullopt;
        return bytes;
    }

    // Shared by v1, v2 and sync decryption; they differ only in where the key comes from and in
    // the associated data.
    Result<std::string> decryptData(const Json& envelope, const SecureBytes& key, std::string_view aad = {})
    {
        auto iv = b64Member(envelope, "i");
        auto data = b64Member(envelope, "d");
        if (!iv || !data)
            return fail(ErrorCode::EnvelopeMalformed, "the envelope lacks its IV or data");
        return aesGcmDecrypt(key, *iv, *data, aad);
    }

    Json envelopeHead(int generation) { return Json { { "__enc", 1 }, { "v", generation } }; }

    bool isGeneration2(const Json& envelope)
    {
        const Json& v = util::field(envelope, "v");
        // Compared as a double, so 2 and 2.0 both match; any other type or value is treated as not
        // v2.
        return v.is_number() && v.get<double>() == 2;
    }

    // The envelope without its ciphertext: what the keys are taken from, without copying megabytes.
    Json withoutData(const Json& envelope)
    {
        Json header = Json::object();
        for (auto it = envelope.begin(); it != envelope.end(); ++it)
            if (it.key() != "d")
                header[it.key()] = it.value();
        return header;
    }

    // The count is checked first, so an out-of-range kdf.iter fails before any derivation. The
    // wrap is then opened and the DEK decrypts `d`. A wrong secret fails inside unwrapDek with
    // auth_failed.
    Result<Opened> openWithWrap(const Json& envelope, const Json& wrap, const SecureText& secret, KdfCache* cache)
    {
        auto iterations = kdfIterations(envelope);
        if (!iterations)
            return tl::make_unexpected(iterations.error());
        auto dek = unwrapDek(wrap, secret, *iterations, cache);
        if (!dek)
            return tl::make_unexpected(dek.error());
        auto plaintext = decryptV2WithDek(envelope, *dek);
        if (!plaintext)
            return tl::make_unexpected(plaintext.error());
        Opened opened;
        opened.plaintext = std::move(*plaintext);
        opened.dek = std::move(*dek);
        // Kept so that the caller can re-seal with the same wraps and count.
        opened.envelope = withoutData(envelope);
        opened.iterations = *iterations;
        return opened;
    }

}

std::optional<Json> parseEnc(std::string_view text)
{
    // A cheap substring test before a full JSON parse: a text without the marker is rejected
    // without parsing megabytes.
    if (text.find("__enc") == std::string_view::npos)
        return std::nullopt;
    auto parsed = util::jsonParse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& marker = util::field(*parsed, "__enc");
    // Only the number 1 counts; the string "1" or true does not.
    if (!marker.is_number() || marker.get<double>() != 1)
        return std::nullopt;
    return parsed;
}

bool isEncrypted(std::string_view text) { return parseEnc(text).has_value(); }

std::string encrypt(std::string_view plaintext, const SecureText& password)
{
    // Each call uses a fresh salt and IV, so sealing the same text twice gives different
    // envelopes.
    auto salt = randomVector(SALT_LENGTH);
    auto iv = randomVector(IV_LENGTH);
    SecureBytes key = pbkdf2Sha256(password, salt, PBKDF2_ITER);
    auto data = aesGcmEncrypt(key, iv, plaintext);
    Json envelope = envelopeHead(1);
    envelope["s"] = bytesToB64(salt.data(), salt.size());
    envelope["i"] = bytesToB64(iv.data(), iv.size());
    envelope["d"] = bytesToB64(data.data(), data.size());
    return util::jsonStringify(envelope);
}

Result<std::string> decrypt(std::string_view envelopeText, const SecureText& password, KdfCache* cache)
{
    auto envelope = parseEnc(envelopeText);
    if (!envelope)
        return fail(ErrorCode::NotEncrypted, "Not encrypted");
    return decryptParsed(*envelope, password, cache);
}

Result<std::string> decryptParsed(const Json& envelope, const SecureText& password, KdfCache* cache)
{
    auto salt = b64Member(envelope, "s");
    if (!salt)
        return fail(ErrorCode::EnvelopeMalformed, "the envelope lacks its salt");
    // v1 always uses PBKDF2_ITER and no associated data. A v2 envelope as encryptV2 writes it has
    // no top-level `s`, so it ends here as malformed.
    SecureBytes key = cache ? cache->derive(password, *salt, PBKDF2_ITER) : pbkdf2Sha256(password, *salt, PBKDF2_ITER);
    return decryptData(envelope, key);
}

SecureBytes generateDek() { return randomSecureBytes(DEK_LENGTH); }

Json wrapDek(const SecureBytes& dek, const SecureText& secret, int iterations, KdfCache* cache)
{
    auto salt = randomVector(SALT_LENGTH);
    auto iv = randomVector(IV_LENGTH);
    // Each wrap gets a fresh salt, so it needs its own derivation even when a cache is given.
    SecureBytes kek = cache ? cache->derive(secret, salt, iterations) : pbkdf2Sha256(secret, salt, iterations);
    // The DEK is the plaintext of the wrap, so `k` holds 32 key bytes followed by the 16-byte tag.
    auto wrapped = aesGcmEncrypt(kek, iv, dek.view());
    return Json { { "s", bytesToB64(salt.data(), salt.size()) }, { "i", bytesToB64(iv.data(), iv.size()) },
        { "k", bytesToB64(wrapped.data(), wrapped.size()) } };
}

Result<SecureBytes> unwrapDek(const Json& wrap, const SecureText& secret, int iterations, KdfCache* cache)
{
    auto salt = b64Member(wrap, "s");
    auto iv = b64Member(wrap, "i");
    auto wrapped = b64Member(wrap, "k");
    if (!salt || !iv || !wrapped)
        return fail(ErrorCode::EnvelopeMalformed, "the key wrap is incomplete");
    // Checked before deriving, so an out-of-range count never starts a derivation.
    if (iterations < KDF_ITER_MIN || iterations > KDF_ITER_MAX)
        return fail(ErrorCode::EnvelopeMalformed, "iteration count out of range");
    SecureBytes kek = cache ? cache->derive(secret, *salt, iterations) : pbkdf2Sha256(secret, *salt, iterations);
    auto dek = aesGcmDecrypt(kek, *iv, *wrapped);
    if (!dek)
        return tl::make_unexpected(dek.error());
    // The key moves into SecureBytes, and the plain string copy is overwritten before it is freed.
    SecureBytes key(dek->data(), dek->size());
    std::fill(dek->begin(), dek->end(), '\0');
    // A wrap that authenticates but holds anything other than 32 bytes is refused rather than used
    // as a key.
    if (key.size() != DEK_LENGTH)
        return fail(ErrorCode::EnvelopeMalformed, "the wrapped key has the wrong length");
    return key;
}

Result<int> kdfIterations(const Json& envelope)
{
    // A missing `kdf` or `iter` yields a non-number here and falls back to the default. For
    // example, absent or 0 gives 600000, 150000 is returned as is, and 150000.5, 50000 or 2e7 are
    // malformed.
    const Json& iter = util::field(util::field(envelope, "kdf"), "iter");
    if (!iter.is_number())
        return PBKDF2_ITER_V2;
    double value = iter.get<double>();
    if (value == 0 || std::isnan(value))
        return PBKDF2_ITER_V2;
    if (value != std::floor(value) || value < KDF_ITER_MIN || value > KDF_ITER_MAX)
        return fail(ErrorCode::EnvelopeMalformed, "kdf.iter out of range");
    return static_cast<int>(value);
}

std::string encryptV2(std::string_view plaintext, const SecureBytes& dek, const Json& wraps, int iterations)
{
    auto iv = randomVector(IV_LENGTH);
    auto data = aesGcmEncrypt(dek, iv, plaintext);
    Json envelope = envelopeHead(2);
    envelope["i"] = bytesToB64(iv.data(), iv.size());
    envelope["d"] = bytesToB64(data.data(), data.size());
    envelope["w"] = wraps;
    // The count written here must be the one the wraps in `wraps` were made with, because every
    // open reads this single count for all of them.
    envelope["kdf"] = Json { { "iter", iterations ? iterations : PBKDF2_ITER_V2 } };
    return util::jsonStringify(envelope);
}

Result<std::string> decryptV2WithDek(const Json& envelope, const SecureBytes& dek)
{
    return decryptData(envelope, dek);
}

Result<Opened> open(std::string_view text, const SecureText& password, KdfCache* cache)
{
    auto envelope = parseEnc(text);
    if (!envelope)
        return fail(ErrorCode::NotEncrypted, "Not encrypted");
    return openParsed(*envelope, password, cache);
}

Result<Opened> openParsed(const Json& envelope, const SecureText& password, KdfCache* cache)
{
    const Json& pw = util::field(util::field(envelope, "w"), "pw");
    // Only a v2 envelope with a password wrap takes the wrap path. Everything else goes the v1
    // way, including a v2 envelope without `pw`.
    if (isGeneration2(envelope) && pw.is_object())
        return openWithWrap(envelope, pw, password, cache);
    auto plaintext = decryptParsed(envelope, password, cache);
    if (!plaintext)
        return tl::make_unexpected(plaintext.error());
    Opened opened;
    opened.plaintext = std::move(*plaintext);
    opened.envelope = withoutData(envelope);
    // Marks a v1 result: no DEK, and the fixed v1 count.
    opened.iterations = PBKDF2_ITER;
    return opened;
}

Result<Opened> openWithRecovery(std::string_view text, std::string_view recoveryKey, KdfCache* cache)
{
    auto envelope = parseEnc(text);
    if (!envelope)
        return fail(ErrorCode::NotEncrypted, "Not encrypted");
    return openWithRecoveryParsed(*envelope, recoveryKey, cache);
}

Result<Opened> openWithRecoveryParsed(const Json& envelope, std::string_view recoveryKey, KdfCache* cache)
{
    const Json& rk = util::field(util::field(envelope, "w"), "rk");
    // Recovery exists only in v2. A v1 envelope or a missing `rk` yields no_rk, which callers can
    // tell apart from a wrong key.
    if (!isGeneration2(envelope) || !rk.is_object())
        return fail(ErrorCode::NoRecoveryWrap, "the envelope has no recovery wrap");
    // The typed key is normalised first, so spacing, hyphens and look-alike letters still produce
    // the wrap secret.
    return openWithWrap(envelope, rk, normalizeRecoveryKey(recoveryKey), cache);
}

Json addDeviceWrap(
    const Json& wraps, const SecureBytes& dek, const SecureText& deviceSecret, std::string_view wrapId, int iterations)
{
    // A non-object wrap set is replaced by an empty one; the caller's set is left untouched.
    Json copy = wraps.is_object() ? wraps : Json::object();
    if (!copy["dev"].is_object())
        copy["dev"] = Json::object();
    // unwrapWithDevice opens wraps with the envelope's `kdf.iter`, so a wrap made here at any
    // other count will not open once it is stored with this set.
    copy["dev"][std::string(wrapId)] = wrapDek(dek, deviceSecret, iterations ? iterations : PBKDF2_ITER_V2);
    return copy;
}

Result<SecureBytes> unwrapWithDevice(
    const Json& envelope, const SecureText& deviceSecret, std::string_view wrapId, KdfCache* cache)
{
    // Chained lookups: a missing level at any depth simply leaves `wrap` not an object.
    const Json& wrap = util::field(util::field(util::field(envelope, "w"), "dev"), wrapId);
    if (!isGeneration2(envelope) || !wrap.is_object())
        return fail(ErrorCode::NoDeviceWrap, "the envelope has no wrap for this device");
    auto iterations = kdfIterations(envelope);
    if (!iterations)
        return tl::make_unexpected(iterations.error());
    return unwrapDek(wrap, deviceSecret, *iterations, cache);
}

std::string syncAad(std::string_view accountHash, std::string_view groupId, std::int64_t revision)
{
    // For example, hash "h", an empty group and revision 7 give "h|default|7", so an empty group
    // and "default" bind the same data. Changing the account, group or revision makes the tag
    // check fail.
    return std::string(accountHash) + "|" + std::string(groupId.empty() ? "default" : groupId) + "|"
        + std::to_string(revision);
}

std::string encryptSync(std::string_view plaintext, const SecureBytes& dek, const Json& wraps, int iterations,
    std::string_view accountHash, std::string_view groupId, std::int64_t revision)
{
    auto iv = randomVector(IV_LENGTH);
    auto data = aesGcmEncrypt(dek, iv, plaintext, syncAad(accountHash, groupId, revision));
    Json envelope = envelopeHead(2);
    envelope["aadV"] = 1;
    // `grp` is stored for readers, but decryptSyncWithDek binds the group the caller passes, not
    // this member.
    envelope["grp"] = std::string(groupId.empty() ? "default" : groupId);
    envelope["i"] = bytesToB64(iv.data(), iv.size());
    envelope["d"] = bytesToB64(data.data(), data.size());
    envelope["w"] = wraps;
    envelope["kdf"] = Json { { "iter", iterations ? iterations : PBKDF2_ITER_V2 } };
    return util::jsonStringify(envelope);
}

Result<std::string> decryptSyncWithDek(const Json& envelope, const SecureBytes& dek, std::string_view accountHash,
    std::string_view groupId, std::int64_t revision)
{
    const Json& aadVersion = util::field(envelope, "aadV");
    // Only rule 1 is known; a missing or different `aadV` is refused before any decryption is
    // tried.
    if (!aadVersion.is_number() || aadVersion.get<double>() != 1)
        return fail(ErrorCode::EnvelopeMalformed, "unknown associated-data rule");
    return decryptData(envelope, dek, syncAad(accountHash, groupId, revision));
}

SecureText generateRecoveryKey()
{
    // 26 characters of 5 bits each make 130 bits; each character uses one random byte reduced mod
    // 32.
    SecureBytes random = randomSecureBytes(26);
    // 26 characters plus a '-' before the 6th, 11th, 16th, 21st and 26th make 31, and the last
    // group is a single character.
    SecureText key(31);
    std::size_t at = 0;
    for (std::size_t i = 0; i < 26; ++i) {
        if (i > 0 && i % 5 == 0)
            key.data()[at++] = '-';
        // 256 is a multiple of 32: the modulo has no bias.
        key.data()[at++] = static_cast<unsigned char>(RECOVERY_ALPHABET[random.data()[i] % 32]);
    }
    return key;
}

SecureText normalizeRecoveryKey(std::string_view typed)
{
    // An upper bound: normalising only drops or maps characters, never adds any.
    SecureText out(typed.size());
    std::size_t length = 0;
    for (char c : typed) {
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Hyphens, spaces and anything else that is not an ASCII letter or digit are dropped.
        if (!((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')))
            continue;
        // O, I, L and U are not in RECOVERY_ALPHABET, so they are read as the characters they
        // resemble. For example, "abcd-efgh l" becomes "ABCDEFGH1".
        if (upper == 'O')
            upper = '0';
        else if (upper == 'I' || upper == 'L')
            upper = '1';
        else if (upper == 'U')
            upper = 'V';
        out.data()[length++] = static_cast<unsigned char>(upper);
    }
    SecureText result(out.data(), length);
    return result;
}

}
