// The apply step every client import ends in: CSV, vCard and Bexio bring clients only, a .fattz may also bring
// invoices, the configuration with its signing key, the catalogue and the accounting. The undo record it returns
// names what was added and what was replaced, so an undo keeps the work done after the import.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/clients/clients.h"
#include "core/exchange/exchange.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::exchange {

// Any value other than Overwrite and KeepBoth, Skip included, is named "skip".
std::string_view duplicateActionName(DuplicateAction action)
{
    switch (action) {
    case DuplicateAction::Overwrite:
        return "overwrite";
    case DuplicateAction::KeepBoth:
        return "keep_both";
    case DuplicateAction::Skip:
        break;
    }
    return "skip";
}

// Exact, case-sensitive inverse of duplicateActionName; an unknown name gives nullopt rather than
// a default.
std::optional<DuplicateAction> parseDuplicateAction(std::string_view name)
{
    for (auto action : { DuplicateAction::Skip, DuplicateAction::Overwrite, DuplicateAction::KeepBoth })
        if (duplicateActionName(action) == name)
            return action;
    return std::nullopt;
}

namespace {

    // Length limit handed to util::cutUtf16 for notes that an import extends.
    constexpr std::size_t KEPT_NOTES_MAX = 500;

    // Members of a configuration that only make sense on the device that wrote them.
    const char* const DEVICE_LOCAL_KEYS[] = { "recoveryKeyAt", "sync" };
    // Members that must be strings and members that must be finite numbers in an imported
    // configuration; a member of the wrong type is dropped, so the current value stays.
    const char* const CONFIG_TEXT_KEYS[] = { "name", "street", "number", "zip", "city", "country", "email", "phone",
        "iban", "qrIban", "bankName", "bankBic", "invoicePrefix", "creditPrefix", "currency", "logo", "brandColor",
        "postalLayout", "reminderText1", "reminderText2", "reminderText3", "reminderClosing" };
    const char* const CONFIG_NUMBER_KEYS[] = { "nextNumber", "nextCreditNumber", "vatRate", "paymentDays",
        "reminderFee1", "reminderFee2", "reminderFee3", "reminderDays1", "reminderDays2", "reminderDays3",
        "reminderAfterDueDays", "reminderIntervalDays", "postalOffsetX", "postalOffsetY" };

    std::string appendNote(const std::string& notes, const std::string& addition)
    {
        // Joins with " — " only when notes already exist, then limits the whole text to
        // KEPT_NOTES_MAX.
        return util::cutUtf16(notes.empty() ? addition : notes + " — " + addition, KEPT_NOTES_MAX);
    }

    // "Muster AG (2)", the smallest suffix from 2 up that no client has, so both records stay told apart.
    std::string freeName(const Json& clients, const std::string& name)
    {
        // Names are compared trimmed and lowercased: with Muster AG and muster ag (2) present, the
        // result is Muster AG (3). The loop always ends, since the set of names is finite.
        std::set<std::string> taken;
        for (const auto& client : clients)
            taken.insert(clients::lowerCase(util::trim(util::text(client, "name"))));
        for (int k = 2;; ++k) {
            std::string candidate = name + " (" + std::to_string(k) + ")";
            if (!taken.count(clients::lowerCase(candidate)))
                return candidate;
        }
    }

    bool fourDigits(const std::string& zip)
    {
        // Exactly four ASCII digits; the caller trims before asking.
        return zip.size() == 4 && std::all_of(zip.begin(), zip.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // A Swiss client whose postal code cannot be one keeps it in the notes rather than failing the row.
    void keepOddSwissZip(Json& client)
    {
        // Only an exact CH country value is checked and an empty zip is left alone; a zip of 80000
        // moves into the notes as "CAP originale: 80000" and the zip member is removed.
        if (util::text(client, "country") != "CH")
            return;
        std::string zip = util::trim(util::text(client, "zip"));
        if (zip.empty() || fourDigits(zip))
            return;
        client["notes"] = appendNote(util::text(client, "notes"), "CAP originale: " + zip);
        client.erase("zip");
    }

    void importClients(model::State& state, const ImportInput& input, std::int64_t nowMs, ImportResults& results,
        Json& undo, std::map<std::string, std::string>& linked)
    {
        // changedIds holds ids already copied into undo; addedIds holds ids created by this
        // import, which undo removes by id and so never need a copy.
        std::set<std::string> changedIds;
        std::set<std::string> addedIds;
        for (std::size_t i = 0; i < input.clients.size(); ++i) {
            const Json& raw = input.clients[i];
            // Read from the raw row before sanitizing; it keys linked, so the file's invoices can
            // find the client whatever id it ends up with here.
            std::string origId = util::text(raw, "_origId");
            Json client = sanitizeImportedClient(raw);
            // Terms a .fattz carries with the client.
            for (const char* member : { "paymentDays", "discount" })
                if (raw.is_object() && raw.contains(member) && raw.at(member).is_number())
                    client[member] = raw.at(member);
            keepOddSwissZip(client);
            auto issues = importValidateClient(client);
            if (!issues.empty()) {
                std::string name = util::text(client, "name");
                // Rows are reported one-based in file order, with (?) for a nameless row; nothing
                // is added or linked for them, so their invoices are skipped later.
                results.errors.push_back({ i + 1, name.empty() ? "(?)" : name, std::move(issues) });
                continue;
            }
            // Against the clients as they stand now: a file that lists one client twice adds it once.
            if (auto duplicate = clients::importFindDuplicate(client, state.clients)) {
                Json& existing = state.clients[duplicate->index];
                std::string id = util::text(existing, "id");
                if (input.duplicateAction == DuplicateAction::Skip) {
                    // A skipped duplicate is still linked to the existing client, so the file's
                    // invoices for it attach there.
                    ++results.skipped;
                    if (!origId.empty())
                        linked[origId] = id;
                    continue;
                }
                if (input.duplicateAction == DuplicateAction::Overwrite) {
                    // The copy from before the import, once, even when the file updates the record twice.
                    if (!addedIds.count(id) && changedIds.insert(id).second)
                        undo["changedClients"].push_back(existing);
                    // Members in the file replace those of the existing record and members the
                    // file lacks are kept; the id is set back afterwards in case the file's copy
                    // carried one.
                    for (const auto& [key, value] : client.items())
                        existing[key] = value;
                    existing["id"] = id;
                    if (!origId.empty())
                        linked[origId] = id;
                    ++results.updated;
                    continue;
                }
                // Keep both: the second record gets a new name and gives up the e-mail that made it a duplicate.
                client["name"] = freeName(state.clients, util::text(client, "name"));
                std::string email = util::text(client, "email");
                if (!email.empty()) {
                    client["notes"] = appendNote(util::text(client, "notes"), "Email: " + email);
                    client.erase("email");
                }
            }
            Json record = Json::object();
            std::string id = model::uid2(state.deviceId, nowMs);
            record["id"] = id;
            for (const auto& [key, value] : client.items())
                record[key] = value;
            if (!origId.empty())
                linked[origId] = id;
            addedIds.insert(id);
            undo["addedClientIds"].push_back(id);
            state.clients.push_back(std::move(record));
            ++results.imported;
        }
    }

    // Invoice number as comparison text: strings trimmed, integers in full digits, other numbers
    // via util::jsNumberToString, anything else empty.
    std::string numberText(const Json& number)
    {
        if (number.is_string())
            return util::trim(number.get<std::string>());
        if (number.is_number_integer())
            return std::to_string(number.get<std::int64_t>());
        if (number.is_number())
            return util::jsNumberToString(number.get<double>());
        return {};
    }

    void importInvoices(model::State& state, const ImportInput& input, std::int64_t nowMs, ImportResults& results,
        Json& undo, const std::map<std::string, std::string>& linked)
    {
        if (!input.invoices.is_array() || input.invoices.empty())
            return;
        // Numbers and _importId values already present; both sets grow as invoices are added, so a
        // file repeating an invoice adds it once.
        std::set<std::string> numbers;
        std::set<std::string> importIds;
        for (const auto& invoice : state.invoices) {
            if (auto number = numberText(util::field(invoice, "number")); !number.empty())
                numbers.insert(number);
            if (auto importId = util::text(invoice, "_importId"); !importId.empty())
                importIds.insert(importId);
        }
        for (const auto& invoice : input.invoices) {
            if (!invoice.is_object()) {
                ++results.invoicesSkipped;
                continue;
            }
            // The file's clientId is looked up through linked, which holds only clients that were
            // added, updated or skipped as duplicates.
            auto client = linked.find(util::text(invoice, "clientId"));
            std::string number = numberText(util::field(invoice, "number"));
            std::string fileId = util::text(invoice, "id");
            // With a number, an invoice is known when that number exists; without one, when its
            // file id was stored as _importId by an earlier import. An unnumbered invoice with id
            // a1 imported twice is added only the first time.
            bool known = number.empty() ? (!fileId.empty() && importIds.count(fileId)) : numbers.count(number) > 0;
            // Unlinked, linked to an empty id, or already known: counted as skipped, not reported
            // as an error.
            if (client == linked.end() || client->second.empty() || known) {
                ++results.invoicesSkipped;
                continue;
            }
            // The stored copy gets a fresh id, the local client id, and the file's id as
            // _importId, even when that id is empty.
            Json copy = invoice;
            std::string id = model::uid2(state.deviceId, nowMs);
            copy["id"] = id;
            copy["clientId"] = client->second;
            copy["_importId"] = fileId;
            // A numeric number is stored as its text, e.g. 1042 as "1042", so it matches the
            // string comparisons above.
            if (invoice.contains("number") && !invoice.at("number").is_string() && !invoice.at("number").is_null())
                copy["number"] = number;
            if (!util::has(copy, "kind"))
                copy["kind"] = "invoice";
            if (!copy.contains("items") || !copy.at("items").is_array())
                copy["items"] = Json::array();
            // Defaults fill only what util::has reports as missing: credits count as paid, other
            // kinds as open.
            if (!util::has(copy, "status"))
                copy["status"] = util::str(copy, "kind") == "credit" ? "paid" : "open";
            if (!util::has(copy, "createdAt"))
                copy["createdAt"] = util::isoTimestamp(nowMs);
            undo["addedInvoiceIds"].push_back(id);
            if (!number.empty())
                numbers.insert(number);
            if (!fileId.empty())
                importIds.insert(fileId);
            state.invoices.push_back(std::move(copy));
            ++results.invoicesImported;
        }
    }

    // The file's signing key becomes this machine's: sealed for it, so documents keep one identity. Without a
    // plain key, the sealed one of the source machine is useless here and goes.
    void adoptImportedBizKey(Json& target, const Json& incoming, const KeyProtector& protectKey, ImportResults& results)
    {
        Json plain = nullptr;
        // bizPrivKeyJwk wins over bizPrivKey when both are objects.
        for (const char* member : { "bizPrivKeyJwk", "bizPrivKey" })
            if (plain.is_null() && util::isObject(incoming, member))
                plain = incoming.at(member);
        // All three plain-key members leave the target first, so none of them stays whatever the
        // outcome of sealing.
        target.erase("bizPrivKeyJwk");
        target.erase("bizPrivKey");
        target.erase("bizKey");
        if (plain.is_null())
            return;
        // Without a protector the result is a SealKeyInvalid failure, handled like a failed seal.
        Result<std::string> sealed
            = protectKey ? protectKey(plain) : fail(ErrorCode::SealKeyInvalid, "no key store on this installation");
        if (!sealed) {
            // On failure the sealed key goes too, and the failure detail is handed back in the
            // results.
            target.erase("bizKeyEnc");
            results.key = KeyMigration::Failed;
            results.keyError = sealed.error().detail;
            return;
        }
        target["bizKeyEnc"] = *sealed;
        results.key = KeyMigration::Migrated;
    }

    void importConfig(model::State& state, const ImportInput& input, const KeyProtector& protectKey,
        ImportResults& results, Json& undo)
    {
        if (!input.config.is_object() || !input.applyConfig)
            return;
        // Saved before any change; configApplied is set below even when sealing the key fails.
        undo["snapshotConfig"] = state.config;
        Json incoming = input.config;
        // The file's PIN hash is never taken, so this machine's lock PIN stays as it is.
        incoming.erase("lockPinHash");
        for (const char* key : CONFIG_TEXT_KEYS)
            if (incoming.contains(key) && !incoming.at(key).is_string())
                incoming.erase(key);
        for (const char* key : CONFIG_NUMBER_KEYS)
            if (incoming.contains(key)
                && (!incoming.at(key).is_number() || !std::isfinite(incoming.at(key).get<double>())))
                incoming.erase(key);
        // The file's sealed key belongs to the machine that wrote it.
        incoming.erase("bizKeyEnc");
        // A non-object configuration here is replaced by an empty object before merging.
        Json target = state.config.is_object() ? state.config : Json::object();
        Json local = Json::object();
        for (const char* key : DEVICE_LOCAL_KEYS)
            if (target.contains(key))
                local[key] = target.at(key);
        // Kept aside before the merge so it can be put back when the file brings no plain key.
        bool hadKey = target.contains("bizKeyEnc");
        Json keptKey = hadKey ? target.at("bizKeyEnc") : Json(nullptr);
        // Shallow merge: each member in the file replaces the whole member here, and members the
        // file lacks stay.
        for (const auto& [key, value] : incoming.items())
            target[key] = value;
        // Device-local members come back from this machine and are removed when it had none, so
        // the file's copies never survive.
        for (const char* key : DEVICE_LOCAL_KEYS) {
            target.erase(key);
            if (local.contains(key))
                target[key] = local.at(key);
        }
        bool plainKey = util::isObject(input.config, "bizPrivKeyJwk") || util::isObject(input.config, "bizPrivKey");
        if (!plainKey) {
            // Without a key of its own the file leaves this machine's key and its public half as they were.
            if (hadKey)
                target["bizKeyEnc"] = keptKey;
            // The public half follows the private key kept: this machine's if it has one, none
            // otherwise; with a plain key in the file, the file's bizPubKey stays with it.
            if (util::isObject(state.config, "bizPubKey"))
                target["bizPubKey"] = state.config.at("bizPubKey");
            else
                target.erase("bizPubKey");
        }
        // Runs after the merge, which copied any plain-key members of the file into target, so its
        // erasures remove them again.
        adoptImportedBizKey(target, input.config, protectKey, results);
        state.config = std::move(target);
        results.configApplied = true;

        // Accounting is taken only together with the configuration: when the configuration is not
        // applied, the function has already returned above.
        if (!input.accounting.is_object())
            return;
        // All five parts are saved even though only those of the right type are replaced.
        undo["snapshotAccounting"] = Json { { "accounts", state.accounts }, { "journal", state.journal },
            { "openings", state.openings }, { "budget", state.budget }, { "journalMeta", state.journalMeta } };
        const Json& accounting = input.accounting;
        if (util::isArray(accounting, "accounts"))
            state.accounts = accounting.at("accounts");
        if (util::isArray(accounting, "journal"))
            state.journal = accounting.at("journal");
        // Openings present with any other type clear the current ones to null, while other parts
        // of the wrong type leave the current values.
        if (accounting.contains("openings"))
            state.openings = util::isObject(accounting, "openings") ? accounting.at("openings") : Json(nullptr);
        if (util::isObject(accounting, "budget"))
            state.budget = accounting.at("budget");
        if (util::isObject(accounting, "journalMeta"))
            state.journalMeta = accounting.at("journalMeta");
    }

    void importServices(
        model::State& state, const ImportInput& input, std::int64_t nowMs, ImportResults& results, Json& undo)
    {
        // Services need a non-empty array and applyServices; otherwise nothing changes, the undo
        // snapshot included.
        if (!input.services.is_array() || input.services.empty() || !input.applyServices)
            return;
        undo["snapshotServices"] = state.services;
        if (!state.services.is_array())
            state.services = Json::array();
        for (const auto& service : input.services) {
            if (!service.is_object())
                continue;
            // A service without an id gets a new one; one with an id replaces the whole stored
            // record with that id or is appended, so two entries with one id leave the later one.
            Json record = service;
            std::string id = util::text(record, "id");
            if (id.empty()) {
                id = model::uid2(state.deviceId, nowMs);
                record["id"] = id;
            }
            auto existing = std::find_if(state.services.begin(), state.services.end(),
                [&id](const Json& current) { return util::text(current, "id") == id; });
            if (existing != state.services.end())
                *existing = std::move(record);
            else
                state.services.push_back(std::move(record));
        }
        results.servicesApplied = true;
    }

}

ImportOutcome applyImport(
    model::State& state, const ImportInput& input, std::int64_t nowMs, const KeyProtector& protectKey)
{
    ImportOutcome outcome;
    Json& undo = outcome.undo;
    // The undo record holds full copies of clients and invoices as they were, plus the lists of
    // added and changed records; configuration, accounting and services snapshots are added only
    // by the steps that change them.
    undo = Json::object();
    undo["timestamp"] = nowMs;
    undo["fileName"] = input.fileName;
    undo["format"] = input.format;
    undo["snapshot"] = state.clients.is_array() ? state.clients : Json::array();
    undo["snapshotInvoices"] = state.invoices.is_array() ? state.invoices : Json::array();
    undo["addedClientIds"] = Json::array();
    undo["changedClients"] = Json::array();
    undo["addedInvoiceIds"] = Json::array();
    // Non-array collections are reset to empty arrays after the snapshot, which then holds an
    // empty array for them.
    if (!state.clients.is_array())
        state.clients = Json::array();
    if (!state.invoices.is_array())
        state.invoices = Json::array();

    std::map<std::string, std::string> linked; // the file's client id → the id here
    // Clients must run first, since they fill linked before invoices read it; configuration and
    // services depend on neither.
    importClients(state, input, nowMs, outcome.results, undo, linked);
    importInvoices(state, input, nowMs, outcome.results, undo, linked);
    importConfig(state, input, protectKey, outcome.results, undo);
    importServices(state, input, nowMs, outcome.results, undo);
    return outcome;
}

}
