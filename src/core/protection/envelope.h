#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/protection/crypto.h"
#include "core/protection/secure_buffer.h"
#include "core/util/json.h"
#include "core/util/result.h"

// The encryption envelope of the vault, its copies, backups and sync blobs: a compact JSON object.
// v1: {"__enc":1,"v":1,"s","i","d"}, the key derived from the password directly (150,000 rounds).
// v2: {"__enc":1,"v":2,"i","d","w","kdf":{"iter"}}, the data under a random key (DEK) that the wrap set
// `w` holds wrapped under the password (`pw`), the recovery key (`rk`) and device secrets (`dev`).
// Sync variant: {"__enc":1,"v":2,"aadV":1,"grp","i","d","w","kdf"}, with account hash, group and revision
// bound as associated data. Primitives: PBKDF2-HMAC-SHA-256, AES-256-GCM (tag appended), RFC 4648 Base64.
// Error codes: "not_encrypted", "malformed", "auth_failed", "no_rk", "no_dev".
namespace fenira::protection {

inline constexpr int PBKDF2_ITER = 150000;
inline constexpr int PBKDF2_ITER_V2 = 600000;
// A count read from a file outside this range makes the envelope malformed: a crafted file must not freeze
// the app for hours, nor make new wraps cheap to attack.
inline constexpr int KDF_ITER_MIN = 100000;
inline constexpr int KDF_ITER_MAX = 10000000;
inline constexpr std::size_t DEK_LENGTH = 32;
inline constexpr std::size_t SALT_LENGTH = 16;
inline constexpr std::size_t IV_LENGTH = 12;
inline constexpr const char* RECOVERY_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The parsed envelope when `text` is JSON whose `__enc` is the number 1; nullopt otherwise.
std::optional<Json> parseEnc(std::string_view text);
bool isEncrypted(std::string_view text);

// v1 with a fresh salt and IV.
std::string encrypt(std::string_view plaintext, const SecureText& password);
// v1 only; "not_encrypted" for a non-envelope.
Result<std::string> decrypt(std::string_view envelopeText, const SecureText& password, KdfCache* cache = nullptr);
// The same for an envelope already parsed (by parseEnc).
Result<std::string> decryptParsed(const Json& envelope, const SecureText& password, KdfCache* cache = nullptr);

SecureBytes generateDek();
// A wrap {s, i, k} of the DEK under the secret, fresh salt and IV.
Json wrapDek(const SecureBytes& dek, const SecureText& secret, int iterations, KdfCache* cache = nullptr);
Result<SecureBytes> unwrapDek(const Json& wrap, const SecureText& secret, int iterations, KdfCache* cache = nullptr);

// The envelope's `kdf.iter`: PBKDF2_ITER_V2 when `kdf` or `iter` is missing, zero or not a number;
// "malformed" when it is a number outside KDF_ITER_MIN..KDF_ITER_MAX or not whole.
Result<int> kdfIterations(const Json& envelope);

// v2 with a fresh IV and the wrap set as given; `kdf.iter` = iterations (PBKDF2_ITER_V2 when 0).
std::string encryptV2(std::string_view plaintext, const SecureBytes& dek, const Json& wraps, int iterations);
Result<std::string> decryptV2WithDek(const Json& envelope, const SecureBytes& dek);

struct Opened {
    std::string plaintext;
    std::optional<SecureBytes> dek; // nullopt for v1
    Json envelope; // every member but the ciphertext `d`: the wraps and counts the keys are taken from
    int iterations = PBKDF2_ITER_V2;
};
// v2 with `w.pw`: unwrap then decrypt; anything else is read as v1.
Result<Opened> open(std::string_view text, const SecureText& password, KdfCache* cache = nullptr);
// Only v2 with `w.rk` ("no_rk" otherwise); the key is normalised first.
Result<Opened> openWithRecovery(std::string_view text, std::string_view recoveryKey, KdfCache* cache = nullptr);
// The same two for an envelope already parsed (by parseEnc): a vault of megabytes is parsed once.
Result<Opened> openParsed(const Json& envelope, const SecureText& password, KdfCache* cache = nullptr);
Result<Opened> openWithRecoveryParsed(const Json& envelope, std::string_view recoveryKey, KdfCache* cache = nullptr);

// A copy of the wrap set whose `dev` map gains or replaces `wrapId`; the input is unchanged.
Json addDeviceWrap(const Json& wraps, const SecureBytes& dek, const SecureText& deviceSecret, std::string_view wrapId,
    int iterations = PBKDF2_ITER_V2);
Result<SecureBytes> unwrapWithDevice(
    const Json& envelope, const SecureText& deviceSecret, std::string_view wrapId, KdfCache* cache = nullptr);

// The associated data of a sync blob: "<accountHash>|<group or default>|<revision>".
std::string syncAad(std::string_view accountHash, std::string_view groupId, std::int64_t revision);
std::string encryptSync(std::string_view plaintext, const SecureBytes& dek, const Json& wraps, int iterations,
    std::string_view accountHash, std::string_view groupId, std::int64_t revision);
Result<std::string> decryptSyncWithDek(const Json& envelope, const SecureBytes& dek, std::string_view accountHash,
    std::string_view groupId, std::int64_t revision);

// 130 random bits as 26 characters of RECOVERY_ALPHABET in groups of five joined by '-' (31 characters).
SecureText generateRecoveryKey();
// Any typed form to the 26-character wrap secret: upper case, only A-Z and 0-9, O→0, I/L→1, U→V.
SecureText normalizeRecoveryKey(std::string_view typed);

}
