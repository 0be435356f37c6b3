#include "core/model/vault_payload.h"

#include "core/model/config.h"
#include "core/util/dates.h"
#include "core/util/json.h"

namespace fenira::model {

namespace {

    Json arrayOrEmpty(const Json& value) { return value.is_array() ? value : Json::array(); }

    Json objectOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }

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
    static const Json emptyObject = Json::object();
    static const Json null = nullptr;
    auto arrayOrEmptyRef = [](const Json& value) -> const Json& { return value.is_array() ? value : emptyArray; };
    auto objectOrEmptyRef = [](const Json& value) -> const Json& { return value.is_object() ? value : emptyObject; };
    auto objectOrNullRef = [](const Json& value) -> const Json& { return value.is_object() ? value : null; };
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

Json snapshotPayload(const State& state, std::int64_t nowMs)
{
    Json payload = vaultPayload(state);
    payload.erase("_tombstones");
    payload.erase("_rev");
    if (payload["config"].is_object()) {
        payload["config"].erase("lockPinHash");
        payload["config"].erase("bizKey");
    }
    payload["exportedAt"] = util::isoTimestamp(nowMs);
    payload["version"] = 3;
    return payload;
}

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

void applyPayload(State& state, const Json& payload)
{
    auto value = [&](const char* key) -> Json {
        auto it = payload.find(key);
        return it == payload.end() ? Json(nullptr) : *it;
    };
    state.config = value("config").is_object() ? value("config") : Json(nullptr);
    state.clients = arrayOrEmpty(value("clients"));
    state.invoices = arrayOrEmpty(value("invoices"));
    state.services = arrayOrEmpty(value("services"));
    state.accounts = arrayOrEmpty(value("accounts"));
    state.journal = arrayOrEmpty(value("journal"));
    state.openings = value("openings").is_object() ? value("openings") : Json(nullptr);
    state.budget = objectOrEmpty(value("budget"));
    state.journalMeta = value("journalMeta").is_object() ? value("journalMeta") : Json(nullptr);
    state.tombstones = arrayOrEmpty(value("_tombstones"));
    state.rev = objectOrEmpty(value("_rev"));
}

void clearPersistent(State& state) { applyPayload(state, Json::object()); }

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
