#pragma once

#include <string>
#include <string_view>

#include "core/model/state.h"
#include "core/storage/normalize.h"
#include "core/storage/vault.h"
#include "core/util/result.h"

namespace fenira::storage {

// Parses vault payload text, checks its types, and replaces the persistent part of `state` with it,
// normalised. On any failure `state` is left unchanged ("vault data type corruption", "unparseable").
Result<void> adoptVaultText(model::State& state, std::string_view text, const NormalizeContext& context);
// The two halves of adoptVaultText: parsing and normalising into a fresh state (heavy, any thread) and moving
// its persistent part into the live state (cheap, the UI thread).
Result<model::State> prepareVaultText(std::string_view text, const NormalizeContext& context);
// prepareVaultText in two steps, for callers that must know that a text is a payload before they adopt it (the
// unlock tells a wrong password from a damaged copy by it): parse and check the types, then normalise the
// parsed document into a fresh state. The text is parsed once.
Result<Json> parseVaultPayload(std::string_view text);
Result<model::State> preparePayload(Json&& payload, const NormalizeContext& context);
void adoptPrepared(model::State& state, model::State&& prepared);

// What the start-up load found and did.
struct LoadReport {
    Source read = Source::None; // the copy `read` returned
    Source adopted = Source::None; // the copy whose data is in the state (or locked away)
    bool encrypted = false; // an envelope: the data waits for the password
    bool quarantined = false; // unreadable text was moved to the quarantine copies
    bool unreadable = false; // stored data exists but could not be read
    bool firstRun = false; // no data at all
};

// The start-up load: language, vault text, one-time move of a mirror-only vault into the file, the loss
// guard, lock state or adoption, and the rescue of unreadable content. Sets the persistence and protection
// flags of `state`. `storedLangFallbackLocale` is the system locale ("de_CH.UTF-8").
LoadReport loadState(model::State& state, Vault& vault, const NormalizeContext& context, std::string_view systemLocale);

// "Continue with an empty installation" on the recovery screen.
void corruptContinue(model::State& state, Vault& vault);

// Another program changed the vault: reload it in place. `open` opens an envelope with the keys in memory
// (empty when none). Sets `externalChange` to the opposite of the result.
using OpenFunction = std::function<Result<std::string>(std::string_view envelope)>;
bool reloadVaultFromDisk(model::State& state, Vault& vault, const OpenFunction& open, const NormalizeContext& context);

// The caller holds the reload back while the user edits (the app knows which screens edit).
inline constexpr int EXTERNAL_CHANGE_DEBOUNCE_MS = 400;
inline constexpr int EXTERNAL_CHANGE_RETRY_MS = 2500;

}
