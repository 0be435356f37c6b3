// The apply step of a client import and its undo. Kept apart from the screens: the rules of what an import may
// change, and how it is taken back, are tested on the state alone.
#include <algorithm>
#include <set>

#include "app/exchange/exchange_state.h"
#include "core/clients/clients.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::app::exchangescreens {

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

std::optional<DuplicateAction> parseDuplicateAction(std::string_view name)
{
    for (auto action : { DuplicateAction::Skip, DuplicateAction::Overwrite, DuplicateAction::KeepBoth })
        if (duplicateActionName(action) == name)
            return action;
    return std::nullopt;
}

namespace {

    constexpr std::size_t KEPT_NOTES_MAX = 500;

    // "Muster AG (2)", the smallest suffix from 2 up that no client has, so both records stay told apart.
    std::string freeName(const Json& clients, const std::string& name)
    {
        std::set<std::string> taken;
        for (const auto& client : clients)
            taken.insert(clients::lowerCase(util::trim(util::text(client, "name"))));
        for (int k = 2;; ++k) {
            std::string candidate = name + " (" + std::to_string(k) + ")";
            if (!taken.count(clients::lowerCase(candidate)))
                return candidate;
        }
    }

}

ImportResults applyClientImport(
    model::State& state, const std::vector<Json>& parsed, DuplicateAction action, std::int64_t nowMs, UndoRecord& undo)
{
    ImportResults results;
    if (!state.clients.is_array())
        state.clients = Json::array();
    std::set<std::string> changedIds;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        Json client = exchange::sanitizeImportedClient(parsed[i]);
        auto issues = exchange::importValidateClient(client);
        if (!issues.empty()) {
            std::string name = util::text(client, "name");
            results.errors.push_back({ i + 1, name.empty() ? "(?)" : name, std::move(issues) });
            continue;
        }
        // Against the clients as they stand now: a file that lists one client twice adds it once.
        if (auto duplicate = clients::importFindDuplicate(client, state.clients)) {
            Json& existing = state.clients[duplicate->index];
            if (action == DuplicateAction::Skip) {
                ++results.skipped;
                continue;
            }
            if (action == DuplicateAction::Overwrite) {
                std::string id = util::text(existing, "id");
                // The copy from before the import, once, even when the file updates the record twice.
                if (changedIds.insert(id).second
                    && std::find(undo.addedClientIds.begin(), undo.addedClientIds.end(), id)
                        == undo.addedClientIds.end())
                    undo.changedClients.push_back(existing);
                for (const auto& [key, value] : client.items())
                    existing[key] = value;
                existing["id"] = id;
                ++results.updated;
                continue;
            }
            // Keep both: the second record gets a new name and gives up the e-mail that made it a duplicate.
            client["name"] = freeName(state.clients, util::text(client, "name"));
            std::string email = util::text(client, "email");
            if (!email.empty()) {
                std::string notes = util::text(client, "notes");
                notes = notes.empty() ? "Email: " + email : notes + " — Email: " + email;
                client["notes"] = util::cutUtf16(notes, KEPT_NOTES_MAX);
                client.erase("email");
            }
        }
        Json record = Json::object();
        record["id"] = model::uid2(state.deviceId, nowMs);
        for (const auto& [key, value] : client.items())
            record[key] = value;
        undo.addedClientIds.push_back(util::text(record, "id"));
        state.clients.push_back(std::move(record));
        ++results.imported;
    }
    return results;
}

void undoClientImport(model::State& state, const UndoRecord& undo, std::int64_t nowMs)
{
    if (!state.clients.is_array())
        return;
    std::set<std::string> added(undo.addedClientIds.begin(), undo.addedClientIds.end());
    // Other devices remove them too; the marker is dated from the record, so it is made while the record is there.
    for (const auto& id : undo.addedClientIds)
        if (model::findClient(state, id))
            model::recordTombstone(state, id, "clients", state.deviceId, nowMs);
    Json kept = Json::array();
    for (auto& client : state.clients)
        if (!added.count(util::text(client, "id")))
            kept.push_back(std::move(client));
    state.clients = std::move(kept);
    for (const auto& before : undo.changedClients) {
        std::string id = util::text(before, "id");
        for (auto& client : state.clients)
            if (util::text(client, "id") == id)
                client = before;
    }
}

std::vector<std::size_t> exportMatches(const Json& clientList, std::string_view search)
{
    std::vector<std::size_t> out;
    if (!clientList.is_array())
        return out;
    std::string needle = clients::lowerCase(util::trim(search));
    for (std::size_t i = 0; i < clientList.size(); ++i) {
        const Json& client = clientList[i];
        if (!needle.empty()) {
            bool hit = false;
            for (const char* field : { "name", "city", "email" })
                if (clients::lowerCase(util::text(client, field)).find(needle) != std::string::npos)
                    hit = true;
            if (!hit)
                continue;
        }
        out.push_back(i);
    }
    return out;
}

}
