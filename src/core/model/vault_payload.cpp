/*
 * Moves the persistent part of a State in and out of the vault payload. vaultPayload builds it as
 * a document, serializeVault writes the same content straight to text, and snapshotPayload derives
 * the backup form from vaultPayload. Going in, payloadTypesValid screens a parsed document, then
 * applyPayload replaces each persistent member, turning missing or wrong-typed parts into empty
 * values by the same rules used going out. clearPersistent and wipeLocalData reset that part in
 * two different ways.
 */
#include "core/model/vault_payload.h"

#include "core/model/config.h"
#include "core/util/dates.h"
#include "core/util/json.h"

namespace fenira::model {

namespace {

    Json arrayOrEmpty(const Json& value) { return value.is_array() ? value : Json::array(); }

    Json objectOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }

    // True when key is missing, null, or passes check. For example absentOr(p, "budget",
    // &Json::is_object) fails only for a present non-null non-object such as "budget": 3. The
    // member-function pointer lets one helper serve both type checks.
    bool absentOr(const Json& payload, const char* key, bool (Json::*check)() const noexcept)
    {
        auto it = payload.find(key);
        return it == payload.end() || it->is_null() || ((*it).*check)();
    }

}

Json vaultPayload(const State& state)
{
    Json payload = Json::object();
    payload["config"] = state.config.is_object() ? state.config : Json(nullptr);
    payload["clients"] = arrayOrEmpty(state.clients);
    payload["invoices"] = arrayOrEmpty(state.invoices);
    payload["services"] = arrayOrEmpty(state.services);
    payload["accounts"] = arrayOrEmpty(state.accounts);
    payload["journal"] = arrayOrEmpty(state.journal);
    payload["openings"] = state.openings.is_object() ? state.openings : Json(nullptr);
    payload["budget"] = objectOrEmpty(state.budget);
    payload["journalMeta"] = state.journalMeta.is_object() ? state.journalMeta : Json(nullptr);
    payload["_tombstones"] = arrayOrEmpty(state.tombstones);
    payload["_rev"] = objectOrEmpty(state.rev);
    return payload;
}

std::string serializeVault(const State& state)
{
    // Written member by member: copying ten years of invoices into a payload document first would
    // double the cost of every save.
    static const Json emptyArray = Json::array();
    // The lambdas return references, so their fallbacks must outlive the call; these statics give
    // them something to point at without copying any member.
    static const Json emptyObject = Json::object();
    static const Json null = nullptr;
    auto arrayOrEmptyRef = [](const Json& value) -> const Json& { return value.is_array() ? value : emptyArray; };
    auto objectOrEmptyRef = [](const Json& value) -> const Json& { return value.is_object() ? value : emptyObject; };
    auto objectOrNullRef = [](const Json& value) -> const Json& { return value.is_object() ? value : null; };
    // The table sets the key order of the stored text, and the loop writes the members exactly as
    // listed.
    const std::pair<const char*, const Json*> members[] = {
        { "config", &objectOrNullRef(state.config) },
        { "clients", &arrayOrEmptyRef(state.clients) },
        { "invoices", &arrayOrEmptyRef(state.invoices) },
        { "services", &arrayOrEmptyRef(state.services) },
        { "accounts", &arrayOrEmptyRef(state.accounts) },
        { "journal", &arrayOrEmptyRef(state.journal) },
        { "openings", &objectOrNullRef(state.openings) },
        { "budget", &objectOrEmptyRef(state.budget) },
        { "journalMeta", &objectOrNullRef(state.journalMeta) },
        { "_tombstones", &arrayOrEmptyRef(state.tombstones) },
        { "_rev", &objectOrEmptyRef(state.rev) },
    };
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // Anything past the opening brace means an earlier member was written, so a separating
        // comma comes first.
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
        util::jsonStringifyTo(out, *value);
    }
    out += '}';
    return out;
}

// Erasing a key the config lacks does nothing, so a config without lockPinHash, bizKey or
// _syncSeal passes through unchanged. journalMeta is kept; only the sync bookkeeping _tombstones
// and _rev is dropped.
Json snapshotPayload(const State& state, std::int64_t nowMs)
{
    Json payload = vaultPayload(state);
    payload.erase("_tombstones");
    payload.erase("_rev");
    if (payload["config"].is_object()) {
        payload["config"].erase("lockPinHash");
        payload["config"].erase("bizKey");
        // The shared signing key's private half leaves with the plain key: a backup never carries one.
        if (payload["config"].contains("_syncSeal") && payload["config"]["_syncSeal"].is_object())
            payload["config"]["_syncSeal"].erase("priv");
    }
    payload["exportedAt"] = util::isoTimestamp(nowMs);
    payload["version"] = 3;
    return payload;
}

// Null counts as absent, so {"config": null} passes while {"clients": {}} fails. journalMeta,
// _tombstones and _rev are not checked, since applyPayload coerces whatever they hold.
bool payloadTypesValid(const Json& payload)
{
    if (!payload.is_object())
        return false;
    for (const char* key : { "clients", "invoices", "services", "accounts", "journal" })
        if (!absentOr(payload, key, &Json::is_array))
            return false;
    for (const char* key : { "config", "openings", "budget" })
        if (!absentOr(payload, key, &Json::is_object))
            return false;
    return true;
}

// Copies the payload once and hands the copy to the moving form, so both forms follow one set of
// rules.
void applyPayload(State& state, const Json& payload) { applyPayload(state, Json(payload)); }

void applyPayload(State& state, Json&& payload)
{
    // The same rules as the copying form, but the records move: a loaded vault is never copied whole.
    auto take = [&](const char* key) -> Json {
        auto it = payload.find(key);
        return it == payload.end() ? Json(nullptr) : std::move(*it);
    };
    auto arrayOr = [](Json value) { return value.is_array() ? std::move(value) : Json::array(); };
    auto objectOr = [](Json value) { return value.is_object() ? std::move(value) : Json::object(); };
    auto objectOrNull = [](Json value) { return value.is_object() ? std::move(value) : Json(nullptr); };
    state.config = objectOrNull(take("config"));
    state.clients = arrayOr(take("clients"));
    state.invoices = arrayOr(take("invoices"));
    state.services = arrayOr(take("services"));
    state.accounts = arrayOr(take("accounts"));
    state.journal = arrayOr(take("journal"));
    state.openings = objectOrNull(take("openings"));
    state.budget = objectOr(take("budget"));
    state.journalMeta = objectOrNull(take("journalMeta"));
    state.tombstones = arrayOr(take("_tombstones"));
    state.rev = objectOr(take("_rev"));
}

// An empty payload makes every take() miss, so config and journalMeta become null here.
// wipeLocalData instead gives a default config and the seeded journalMeta.
void clearPersistent(State& state) { applyPayload(state, Json::object()); }

// Of the session flags only isEncrypted and forcePasswordReset are reset; locked, deviceId, lang
// and the persistence health flags keep their values.
void wipeLocalData(State& state)
{
    state.config = DEFAULT_CONFIG();
    state.clients = Json::array();
    state.invoices = Json::array();
    state.services = Json::array();
    state.accounts = Json::array();
    state.journal = Json::array();
    state.openings = nullptr;
    state.budget = Json::object();
    state.journalMeta = Json { { "seq", 0 }, { "reg", Json::object() } };
    state.tombstones = Json::array();
    state.rev = Json::object();
    state.isEncrypted = false;
    state.forcePasswordReset = false;
}

}
