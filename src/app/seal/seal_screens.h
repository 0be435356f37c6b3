#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "core/seal/seal.h"
#include "core/util/json.h"
#include "core/util/result.h"

// The document seal in the app: the signing key kept in the profile (encrypted to this installation), the key
// file of the Security tab, and the Verify tab. The seal itself is core's (core/seal); the documents are sealed
// through the `sealingKey` hook.
namespace fenira::app::sealscreens {

// The per-installation secret the machine key is derived from: 32 random bytes in this file of the data
// directory, readable by the user only. Never part of the vault, a backup or an export: a copied vault does
// not open its signing key elsewhere.
inline constexpr const char* SECRET_FILE = ".seal-secret";
inline constexpr std::size_t SECRET_BYTES = 32;

// Reads the secret, or makes it when there is none. A file that is too short or unreadable is an error (never
// silently replaced: that would orphan the stored key).
Result<seal::Bytes> installationSecret(const std::filesystem::path& dataDirectory);

// The key file of the Security tab (two-space JSON, members in their fixed order).
std::string keyFileText(const Json& config, const Json& privJwk, std::int64_t nowMillis);

// Why a key file is refused: `seal.bizkey_invalid` (not JSON, another kind of file, a part missing) or
// `seal.bizkey_mismatch` (the private key does not belong to the public key, or a key is malformed).
struct KeyFileRefusal {
    std::string key;
};
// The pair a key file holds, checked; the configuration is not touched.
tl::expected<seal::KeyPair, KeyFileRefusal> readKeyFile(std::string_view text);

// What the Verify tab shows for a text.
struct Verdict {
    enum class Kind { Full, Compact, Found, NotFound, Invalid } kind = Kind::Invalid;
    std::string reason; // Invalid: the verifier's reason code
    Json data; // Full: the document `d`; Compact: the summary; Found: the invoice record
    std::string shortCode;
    std::string keyFingerprint; // Full, Compact: the key that signed
    bool ownKey = false; // that key is the business's own
};

// A bare short code ("B0EE-5AB5", "b0ee 5ab5", "FAT:B0EE5AB5", O for 0 and I or l for 1), re-dashed; nullopt
// for anything else.
std::optional<std::string> bareShortCode(std::string_view text);

// Verifies a pasted text: a short code (or short-code URL) is looked up in the archive, a compact seal or full
// bundle is verified. Nullopt for an empty text.
std::optional<Verdict> verifyText(const model::State& state, std::string_view text);

// The Verify tab's state.
struct VerifyState {
    std::string input;
    std::optional<Verdict> verdict;
    bool pending = false; // the result area says "Verifying..."
};

struct SealScreen {
    VerifyState verify;
    // The stored key we already asked about on this computer (asked once per session, not at every drawing).
    std::string askedAbout;
};

void registerSealScreens(App& app);

}
