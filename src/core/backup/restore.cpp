/*
 * Reads a backup for a full restore, applies it, and takes and replays undo records.
 * readRestoreText opens an envelope when needed, parses the JSON and flattens a full .fattz into
 * the plain layout, reporting problems as a RestoreRefusal. applyRestore first takes a snapshot
 * with snapshotUndoRecord and then overwrites only the members the file brings. applyUndo replays
 * three kinds of record: a camt payment import, a selective import listing added or changed ids,
 * and a full snapshot. restoredConfig is shared by restore and undo, so device-local settings and
 * this machine's signing key survive both, and undo records a tombstone for records it removes.
 */
#include <set>

#include "core/backup/backup.h"
#include "core/model/records.h"
#include "core/protection/envelope.h"
#include "core/util/access.h"
#include "core/util/dates.h"

namespace fenira::backup {

namespace {

    // Only these codes from a file change state.lang; any other value leaves the current language
    // in place.
    const char* const KNOWN_LANGS[] = { "it", "en", "de", "fr", "es" };

    // Security state that belongs to this installation, never to a file: when the recovery key was made here
    // and this device's sync settings (account, group, device wrap).
    const char* const DEVICE_LOCAL_KEYS[] = { "recoveryKeyAt", "sync" };

    // Edits its own copy of `incoming`. The PIN hash and the legacy plain key never come from a
    // file. Each device-local key is taken from the current configuration, or removed from the
    // incoming one when the current configuration lacks it.
    Json restoredConfig(const Json& current, Json incoming)
    {
        incoming.erase("lockPinHash");
        incoming.erase("bizKey");
        for (const char* key : DEVICE_LOCAL_KEYS) {
            if (current.is_object() && current.contains(key))
                incoming[key] = current.at(key);
            else
                incoming.erase(key);
        }
        // A file without its own signing key would leave this machine without one: keep this machine's pair.
        if (!util::has(incoming, "bizKeyEnc") && current.is_object() && current.contains("bizKeyEnc")) {
            incoming["bizKeyEnc"] = current.at("bizKeyEnc");
            // The public key follows the kept private key: it is copied when this machine has one
            // and erased otherwise, so a public key from the file is never paired with this
            // machine's bizKeyEnc.
            if (current.contains("bizPubKey"))
                incoming["bizPubKey"] = current.at("bizPubKey");
            else
                incoming.erase("bizPubKey");
        }
        return incoming;
    }

}

std::string_view refusalKey(RestoreRefusal refusal)
{
    switch (refusal) {
    case RestoreRefusal::TooLarge:
        return "settings.import_too_large";
    case RestoreRefusal::NeedsPassword:
        return "backup.import_pw_prompt";
    case RestoreRefusal::WrongPassword:
        return "backup.import_pw_wrong";
    case RestoreRefusal::ClientsOnly:
        return "backup.fattz_clients_only";
    case RestoreRefusal::Invalid:
        // Invalid, like any value outside the enum, falls through to the generic invalid-file key.
        break;
    }
    return "settings.invalid_file";
}

RestoreRead readRestoreText(
    std::string_view text, const protection::KeyState* keys, const std::optional<protection::SecureText>& password)
{
    RestoreRead result;
    auto refuse = [&](RestoreRefusal refusal) {
        result.refusal = refusal;
        return result;
    };
    // The limit applies to the raw text before any decryption. 20 MiB is 20,971,520 bytes, so one
    // byte more is refused.
    if (text.size() > MAX_RESTORE_BYTES)
        return refuse(RestoreRefusal::TooLarge);
    std::string plain;
    if (protection::isEncrypted(text)) {
        // Without keys in memory the first attempt is a NoKeyInMemory failure, so the flow goes on
        // to ask for the password.
        auto opened = keys ? protection::openCurrent(keys, text) : fail(ErrorCode::NoKeyInMemory);
        // A backup made before the data key changed still opens with the same password, without a question.
        if (!opened && keys && keys->password) {
            if (auto again = protection::open(text, *keys->password))
                opened = std::move(again->plaintext);
        }
        if (opened) {
            plain = std::move(*opened);
        } else if (!password || password->view().empty()) {
            return refuse(RestoreRefusal::NeedsPassword);
        } else {
            auto withPassword = protection::open(text, *password);
            if (!withPassword) {
                // The text the user typed is also tried as a recovery key. Only when it fails both
                // as a password and as a recovery key is the password reported wrong.
                auto recovery = protection::openWithRecovery(text, password->view());
                if (!recovery)
                    return refuse(RestoreRefusal::WrongPassword);
                plain = std::move(recovery->plaintext);
            } else {
                plain = std::move(withPassword->plaintext);
            }
        }
    } else {
        plain = std::string(text);
    }

    auto parsed = util::jsonParse(plain);
    // Text that is not JSON, or JSON that is not an object (an array, for example), is invalid.
    if (!parsed || !parsed->is_object())
        return refuse(RestoreRefusal::Invalid);
    Json source = std::move(*parsed);
    if (util::field(source, "magic") == FATTZ_MAGIC && util::field(source, "payload").is_object()) {
        const Json& payload = source["payload"];
        // Example: a payload with only clients and services has neither an invoices array nor a
        // config member, so it is a clients-only export and cannot be restored.
        if (!util::isArray(payload, "invoices") && !util::has(payload, "config"))
            return refuse(RestoreRefusal::ClientsOnly);
        // Flattens the file into the plain-backup layout: four top-level members and five
        // accounting members. `lang` is not copied, so restoring a .fattz leaves the language
        // unchanged.
        Json flat = Json::object();
        for (const char* key : { "config", "clients", "invoices", "services" })
            if (payload.contains(key))
                flat[key] = payload.at(key);
        const Json& accounting = util::field(payload, "accounting");
        for (const char* key : { "accounts", "journal", "openings", "budget", "journalMeta" })
            if (accounting.is_object() && accounting.contains(key))
                flat[key] = accounting.at(key);
        source = std::move(flat);
    }
    // The file is usable when config is an object or at least one of the five collections is an
    // array. A file with only budget or openings is refused.
    bool usable = util::isObject(source, "config");
    for (const char* key : { "clients", "invoices", "accounts", "journal", "services" })
        usable = usable || util::isArray(source, key);
    // A member of the wrong type is a damaged file, not something to drop silently.
    bool typed = (!source.contains("config") || source["config"].is_object() || source["config"].is_null());
    // Example: {"config": {}, "clients": {}} is usable through its config but fails this type
    // check, so it is refused as invalid. Null members pass here, and applyRestore later skips
    // them.
    for (const char* key : { "clients", "invoices", "accounts", "journal", "services" })
        typed = typed && (!source.contains(key) || source[key].is_array() || source[key].is_null());
    if (!usable || !typed)
        return refuse(RestoreRefusal::Invalid);
    result.data = RestoreData { std::move(source) };
    return result;
}

Json snapshotUndoRecord(
    const model::State& state, std::string_view fileName, std::string_view format, std::int64_t nowMs)
{
    Json record = Json::object();
    record["timestamp"] = nowMs;
    record["fileName"] = std::string(fileName);
    record["format"] = std::string(format);
    // Collections that are not arrays are stored as empty arrays. config, openings and journalMeta
    // are stored as they are, null included, so an undo can put a missing value back.
    record["snapshot"] = state.clients.is_array() ? state.clients : Json::array();
    record["snapshotInvoices"] = state.invoices.is_array() ? state.invoices : Json::array();
    record["snapshotConfig"] = state.config;
    record["snapshotServices"] = state.services.is_array() ? state.services : Json::array();
    Json accounting = Json::object();
    accounting["accounts"] = state.accounts.is_array() ? state.accounts : Json::array();
    accounting["journal"] = state.journal.is_array() ? state.journal : Json::array();
    accounting["openings"] = state.openings;
    accounting["budget"] = state.budget.is_object() ? state.budget : Json::object();
    // With the numbering metadata, or an undo would leave the restored file's registration counter behind.
    accounting["journalMeta"] = state.journalMeta;
    record["snapshotAccounting"] = std::move(accounting);
    return record;
}

Json applyRestore(model::State& state, const RestoreData& restore, std::string_view fileName, std::int64_t nowMs)
{
    const Json& data = restore.data;
    // The undo record is taken before any member changes. It holds no added or changed lists, so
    // applyUndo treats it as a full snapshot.
    Json undo = snapshotUndoRecord(state, fileName, "json-backup", nowMs);
    // Members the file lacks, or holds with the wrong type, keep their current value. A file with
    // only clients replaces the clients and keeps the invoices, accounts and everything else.
    if (util::isObject(data, "config"))
        state.config = restoredConfig(state.config, data.at("config"));
    for (auto [key, target] : { std::pair { "clients", &state.clients }, std::pair { "invoices", &state.invoices },
             std::pair { "accounts", &state.accounts }, std::pair { "journal", &state.journal } })
        if (util::isArray(data, key))
            *target = data.at(key);
    // Unlike the other members, openings is applied whenever present: a truthy object replaces it,
    // and anything else clears it to null.
    if (data.contains("openings"))
        state.openings = util::truthy(data.at("openings")) && data.at("openings").is_object() ? data.at("openings")
                                                                                              : Json(nullptr);
    if (util::isObject(data, "budget"))
        state.budget = data.at("budget");
    if (util::isObject(data, "journalMeta"))
        state.journalMeta = data.at("journalMeta");
    // An empty catalogue in a file is an old backup without services, not a wish to delete them.
    if (util::isArray(data, "services") && !data.at("services").empty())
        state.services = data.at("services");
    // Only a plain backup can carry lang, because the flattening of a .fattz drops it.
    std::string lang = util::str(data, "lang");
    for (const char* known : KNOWN_LANGS)
        if (lang == known)
            state.lang = lang;
    return undo;
}

bool isSelective(const Json& record)
{
    // Any one of the six lists held as an array makes the record selective, even when that array
    // is empty.
    for (const char* key : { "addedClientIds", "changedClients", "addedInvoiceIds", "addedJournalIds",
             "addedAccountNumbers", "addedOpeningKeys" })
        if (util::isArray(record, key))
            return true;
    return false;
}

UndoCounts undoCounts(const Json& record)
{
    UndoCounts counts;
    // A camt record counts only invoices: the length of `applied`, otherwise appliedCount, with
    // negative values clamped to 0 and any fraction cut off by the conversion.
    if (util::str(record, "format") == "camt") {
        if (util::isArray(record, "applied"))
            counts.invoices = record.at("applied").size();
        else
            counts.invoices = static_cast<std::size_t>(std::max(0.0, util::numOr(record, "appliedCount", 0)));
        return counts;
    }
    auto size = [&](const char* key) { return util::isArray(record, key) ? record.at(key).size() : 0; };
    // Only the client and invoice lists choose this branch. A record whose lists cover only
    // journal, accounts or openings falls through to the snapshot sizes and reports zero unless it
    // also holds snapshot arrays.
    if (util::isArray(record, "addedClientIds") || util::isArray(record, "changedClients")
        || util::isArray(record, "addedInvoiceIds")) {
        counts.clients = size("addedClientIds") + size("changedClients");
        counts.invoices = size("addedInvoiceIds");
        return counts;
    }
    counts.clients = size("snapshot");
    counts.invoices = size("snapshotInvoices");
    return counts;
}

namespace {

    std::set<std::string> idsOf(const Json& records)
    {
        std::set<std::string> ids;
        if (records.is_array())
            for (const auto& record : records)
                ids.insert(util::text(record, "id"));
        return ids;
    }

    // Before a collection is replaced by an older copy: a marker for each record that the copy lacks, so sync
    // does not bring it back from another device.
    void markRemoved(model::State& state, const Json& current, const Json& replacement, std::string_view coll,
        std::string_view deviceId, std::int64_t nowMs)
    {
        // Records without an id get no marker. Example: current ids {a, b, c} and a replacement
        // with {a} give markers for b and c, written before the caller replaces the collection.
        auto keep = idsOf(replacement);
        std::vector<std::string> gone;
        if (current.is_array())
            for (const auto& record : current) {
                std::string id = util::text(record, "id");
                if (!id.empty() && !keep.contains(id))
                    gone.push_back(id);
            }
        for (const auto& id : gone)
            model::recordTombstone(state, id, coll, deviceId, nowMs);
    }

    void removeIds(model::State& state, Json& collection, const Json& ids, std::string_view coll,
        std::string_view deviceId, std::int64_t nowMs, std::string_view prefix = {})
    {
        if (!ids.is_array() || !collection.is_array())
            return;
        std::set<std::string> wanted;
        // The prefix turns stored account numbers into record ids, so 1020 becomes "acct-1020".
        // The set also merges duplicate ids.
        for (const auto& id : ids)
            wanted.insert(std::string(prefix) + util::text(id));
        // One marker is written per wanted id, and only for ids found in the collection, so ids
        // that are already gone leave no marker.
        for (const auto& id : wanted)
            for (const auto& record : collection)
                if (util::text(record, "id") == id) {
                    model::recordTombstone(state, id, coll, deviceId, nowMs);
                    break;
                }
        Json kept = Json::array();
        // Records are moved out of the collection into the kept array, which then takes its place.
        for (auto& record : collection)
            if (!wanted.contains(util::text(record, "id")))
                kept.push_back(std::move(record));
        collection = std::move(kept);
    }

}

void applyUndo(model::State& state, const Json& record, std::string_view deviceId, std::int64_t nowMs)
{
    if (!record.is_object())
        return;
    // A camt undo only touches the listed invoices: no record is removed and no marker is written.
    if (util::str(record, "format") == "camt" && util::isArray(record, "applied")) {
        for (const auto& entry : record.at("applied")) {
            std::string id = util::text(entry, "id");
            for (auto& invoice : state.invoices) {
                if (util::text(invoice, "id") != id)
                    continue;
                // An empty or missing prevStatus sets the invoice back to "open".
                invoice["status"] = util::str(entry, "prevStatus").empty() ? "open" : util::str(entry, "prevStatus");
                for (auto [member, previous] :
                    { std::pair { "paidAt", "prevPaidAt" }, { "paidVia", "prevPaidVia" }, { "paidRef", "prevPaidRef" },
                        { "paidAmount", "prevPaidAmount" }, { "camtFps", "prevCamtFps" } }) {
                    // Each payment field goes back to its earlier value. A missing or null earlier
                    // value removes the field, so an invoice that was unpaid before the import
                    // ends up without paidAt and the other payment fields.
                    if (entry.contains(previous) && !entry.at(previous).is_null())
                        invoice[member] = entry.at(previous);
                    else
                        invoice.erase(member);
                }
            }
        }
        return;
    }
    if (isSelective(record)) {
        // Order matters here: clients added by the import are removed, then clients it changed are
        // overwritten whole with their earlier copy, then added invoices, journal entries and
        // accounts are removed.
        removeIds(state, state.clients, util::field(record, "addedClientIds"), "clients", deviceId, nowMs);
        if (util::isArray(record, "changedClients"))
            for (const auto& before : record.at("changedClients"))
                for (auto& client : state.clients)
                    if (util::text(client, "id") == util::text(before, "id"))
                        client = before;
        removeIds(state, state.invoices, util::field(record, "addedInvoiceIds"), "invoices", deviceId, nowMs);
        removeIds(state, state.journal, util::field(record, "addedJournalIds"), "journal", deviceId, nowMs);
        removeIds(
            state, state.accounts, util::field(record, "addedAccountNumbers"), "accounts", deviceId, nowMs, "acct-");
        // Opening entries are removed by key without markers, and an object left empty becomes
        // null.
        if (util::isArray(record, "addedOpeningKeys") && state.openings.is_object()) {
            for (const auto& key : record.at("addedOpeningKeys"))
                state.openings.erase(util::text(key));
            if (state.openings.empty())
                state.openings = nullptr;
        }
        return;
    }
    // In a full snapshot the clients are always replaced. A missing or non-array snapshot means an
    // empty list, so every current client gets a marker.
    const Json& clients = util::field(record, "snapshot");
    Json restoredClients = clients.is_array() ? clients : Json::array();
    markRemoved(state, state.clients, restoredClients, "clients", deviceId, nowMs);
    state.clients = std::move(restoredClients);
    // The other collections are only replaced when the record holds them as arrays.
    if (util::isArray(record, "snapshotInvoices")) {
        markRemoved(state, state.invoices, record.at("snapshotInvoices"), "invoices", deviceId, nowMs);
        state.invoices = record.at("snapshotInvoices");
    }
    if (record.contains("snapshotConfig")) {
        // The undo brings the business data back, not an older device state.
        const Json& config = record.at("snapshotConfig");
        // A snapshotConfig that is not an object, such as null when there was no configuration,
        // clears the configuration.
        state.config = config.is_object() ? restoredConfig(state.config, config) : Json(nullptr);
    }
    if (util::isArray(record, "snapshotServices")) {
        markRemoved(state, state.services, record.at("snapshotServices"), "services", deviceId, nowMs);
        state.services = record.at("snapshotServices");
    }
    const Json& accounting = util::field(record, "snapshotAccounting");
    if (accounting.is_object()) {
        if (util::isArray(accounting, "accounts")) {
            markRemoved(state, state.accounts, accounting.at("accounts"), "accounts", deviceId, nowMs);
            state.accounts = accounting.at("accounts");
        }
        if (util::isArray(accounting, "journal")) {
            markRemoved(state, state.journal, accounting.at("journal"), "journal", deviceId, nowMs);
            state.journal = accounting.at("journal");
        }
        // openings and journalMeta are put back whenever the record holds them, so a null there
        // clears the current value. budget only comes back when it is an object.
        if (accounting.contains("openings"))
            state.openings = accounting.at("openings").is_object() ? accounting.at("openings") : Json(nullptr);
        if (util::isObject(accounting, "budget"))
            state.budget = accounting.at("budget");
        if (accounting.contains("journalMeta"))
            state.journalMeta = accounting.at("journalMeta");
    }
}

}
