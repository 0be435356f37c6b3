/*
 * Builds and reads the native .fattz file: a JSON object with magic, version, type, export time
 * and a payload of clients, invoices, services, configuration and accounting. buildFattz selects
 * the clients, and through their ids the invoices, and passes the configuration through
 * exportedConfig to strip key material. fattzText and exportBackupText turn the result into
 * two-space text, sealed when the vault is protected. parseFattzImport goes the other way for the
 * client import and normalises each client into a fixed set of fields.
 */
#include <set>

#include "core/backup/backup.h"
#include "core/model/vault_payload.h"
#include "core/protection/envelope.h"
#include "core/util/access.h"
#include "core/util/dates.h"

namespace fenira::backup {

namespace {

    // Anything that is not an array (missing, null, an object) becomes an empty array, so loops
    // and payload members always see arrays.
    Json arrayOr(const Json& value) { return value.is_array() ? value : Json::array(); }

    // The configuration as it may leave this machine: no PIN hash and no signing-key material, the legacy
    // plain `bizKey` included, unless the user asked for the private key.
    Json exportedConfig(const Json& config, const std::optional<Json>& privateKeyJwk)
    {
        Json copy = config.is_object() ? config : Json::object();
        for (const char* key : { "lockPinHash", "bizPrivKey", "bizKeyEnc", "bizKey", "bizPrivKeyJwk" })
            copy.erase(key);
        // Only an object counts as an included key. In that case `_syncSeal` stays; otherwise it
        // is removed along with the rest of the key material.
        if (privateKeyJwk && privateKeyJwk->is_object())
            copy["bizPrivKeyJwk"] = *privateKeyJwk;
        else
            copy.erase("_syncSeal");
        return copy;
    }

}

Json buildFattz(const model::State& state, const FattzOptions& options, std::int64_t nowMs)
{
    Json clients = Json::array();
    // Holds the ids of the clients actually exported, used to filter the invoices. With an
    // explicit id list, an id matching no client selects no invoices, and an empty list exports
    // neither clients nor invoices.
    std::set<std::string> chosen;
    for (const auto& client : arrayOr(state.clients)) {
        std::string id = util::text(client, "id");
        if (options.clientIds
            && std::find(options.clientIds->begin(), options.clientIds->end(), id) == options.clientIds->end())
            continue;
        chosen.insert(id);
        clients.push_back(client);
    }
    Json payload = Json::object();
    payload["clients"] = std::move(clients);
    if (options.includeInvoices) {
        Json invoices = Json::array();
        // Without clientIds every invoice is kept, including invoices whose client no longer
        // exists.
        for (const auto& invoice : arrayOr(state.invoices))
            if (!options.clientIds || chosen.contains(util::text(invoice, "clientId")))
                invoices.push_back(invoice);
        payload["invoices"] = std::move(invoices);
    }
    if (options.includeServices)
        payload["services"] = arrayOr(state.services);
    if (options.includeConfig) {
        payload["config"] = exportedConfig(state.config, options.privateKeyJwk);
        Json accounting = Json::object();
        accounting["accounts"] = arrayOr(state.accounts);
        accounting["journal"] = arrayOr(state.journal);
        // openings and journalMeta become null, and budget an empty object, when the state does
        // not hold them as objects.
        accounting["openings"] = state.openings.is_object() ? state.openings : Json(nullptr);
        accounting["budget"] = state.budget.is_object() ? state.budget : Json::object();
        accounting["journalMeta"] = state.journalMeta.is_object() ? state.journalMeta : Json(nullptr);
        payload["accounting"] = std::move(accounting);
    }
    Json file = Json::object();
    file["magic"] = FATTZ_MAGIC;
    file["version"] = FATTZ_VERSION;
    // The type is "full" as soon as invoices or config are included. A payload with neither is the
    // kind that readRestoreText refuses as clients-only.
    file["type"] = options.includeInvoices || options.includeConfig ? "full" : "clients-only";
    file["exportedAt"] = util::isoTimestamp(nowMs);
    file["app"] = "Fenira";
    file["payload"] = std::move(payload);
    return file;
}

std::string fattzText(const model::State& state, const FattzOptions& options, std::int64_t nowMs)
{
    return util::jsonStringify(buildFattz(state, options, nowMs), util::Indent::TwoSpaces);
}

Result<std::string> exportBackupText(const model::State& state, const protection::KeyState* keys, std::int64_t nowMs)
{
    // Default options mean every client, invoices, services and configuration, and no private key.
    std::string text = fattzText(state, FattzOptions {}, nowMs);
    // For a protected vault the result of encryptCurrent is returned as it is, failure included,
    // and never the plain text.
    if (!state.isEncrypted)
        return text;
    // A protected vault's data never leaves in plain text.
    return protection::encryptCurrent(keys, text);
}

std::string exportFileName(const LocalTime& time)
{
    char name[64];
    // Only the date goes into the name, so two exports on the same day get the same name.
    std::snprintf(name, sizeof name, "fenira-backup-%04d-%02d-%02d.fattz", time.year, time.month, time.day);
    return name;
}

std::optional<FattzImport> parseFattzImport(std::string_view text)
{
    auto parsed = util::jsonParse(text);
    // Anything other than an object whose magic is "FATTZ" is rejected. The version is not
    // checked.
    if (!parsed || !parsed->is_object() || util::field(*parsed, "magic") != FATTZ_MAGIC)
        return std::nullopt;
    const Json& payload = util::field(*parsed, "payload");
    FattzImport result;
    const Json& type = util::field(*parsed, "type");
    // A missing, non-string or empty type counts as "clients-only".
    result.type = type.is_string() && !type.get<std::string>().empty() ? type.get<std::string>() : "clients-only";
    for (const auto& client : arrayOr(util::field(payload, "clients"))) {
        // Clients that are not objects, or that have no name, are dropped.
        if (!client.is_object() || util::text(client, "name").empty())
            continue;
        Json record = Json::object();
        // The file's id is kept as `_origId`, and is an empty string when the client had none.
        record["_origId"] = util::has(client, "id") ? util::text(client, "id") : std::string();
        for (const char* key : { "name", "contactPerson", "vatNumber", "street", "number", "zip", "city", "country",
                 "phone", "email", "preferredLang", "tags", "notes" }) {
            const Json& value = util::field(client, key);
            // Every listed text field exists in the result: null or missing becomes an empty
            // string, and any other value goes through util::text.
            record[key] = value.is_null() ? std::string() : util::text(value);
        }
        // An empty country defaults to "CH".
        if (record["country"].get<std::string>().empty())
            record["country"] = "CH";
        // paymentDays and discount are copied unconverted, and only when the client has them.
        for (const char* key : { "paymentDays", "discount" })
            if (util::has(client, key))
                record[key] = client.at(key);
        result.clients.push_back(std::move(record));
    }
    result.invoices = arrayOr(util::field(payload, "invoices"));
    const Json& config = util::field(payload, "config");
    result.config = config.is_object() ? config : Json(nullptr);
    result.services = arrayOr(util::field(payload, "services"));
    const Json& accounting = util::field(payload, "accounting");
    result.accounting = accounting.is_object() ? accounting : Json(nullptr);
    return result;
}

}
