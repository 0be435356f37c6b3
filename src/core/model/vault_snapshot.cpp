/*
 * Builds immutable snapshots of a State's persistent part for a save worker and writes them as
 * payload text. SnapshotTaker::take coerces each member as serializeVault does and reuses a part
 * of the previous snapshot wherever same() finds it equal, matching records first by position and
 * then by id. snapshotFrom instead moves a State's data into a fresh snapshot. serializeSnapshot
 * writes the members in the vault's key order, record by record. Parts are never modified, so
 * several snapshots may hold the same shared_ptr.
 */
#include "core/model/vault_snapshot.h"

#include <string_view>
#include <unordered_map>

namespace fenira::model {

namespace {

    // These are function-local statics, so objectOrNull and objectOrEmpty can return references
    // that outlive the call.
    const Json& nullValue()
    {
        static const Json value = nullptr;
        return value;
    }
    const Json& emptyObject()
    {
        static const Json value = Json::object();
        return value;
    }

    // What serializeVault writes for each whole member.
    const Json& objectOrNull(const Json& value) { return value.is_object() ? value : nullValue(); }
    const Json& objectOrEmpty(const Json& value) { return value.is_object() ? value : emptyObject(); }

    // Equal in every byte serialisation could show, and in the value types as well: a number that changed
    // from integer to double counts as changed. Stricter than needed is safe; it only costs a copy.
    bool same(const Json& a, const Json& b)
    {
        if (&a == &b)
            return true;
        // The type is compared before the value. A signed and an unsigned 5 therefore count as
        // different here, although Json's own == compares numbers across these types.
        if (a.type() != b.type())
            return false;
        switch (a.type()) {
        case Json::value_t::object: {
            const auto& left = *a.get_ptr<const Json::object_t*>();
            const auto& right = *b.get_ptr<const Json::object_t*>();
            if (left.size() != right.size())
                return false;
            for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r)
                if (l->first != r->first || !same(l->second, r->second))
                    return false;
            return true;
        }
        case Json::value_t::array: {
            const auto& left = *a.get_ptr<const Json::array_t*>();
            const auto& right = *b.get_ptr<const Json::array_t*>();
            if (left.size() != right.size())
                return false;
            for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r)
                if (!same(*l, *r))
                    return false;
            return true;
        }
        case Json::value_t::string:
            return *a.get_ptr<const std::string*>() == *b.get_ptr<const std::string*>();
        case Json::value_t::boolean:
            return *a.get_ptr<const bool*>() == *b.get_ptr<const bool*>();
        case Json::value_t::number_integer:
            return *a.get_ptr<const std::int64_t*>() == *b.get_ptr<const std::int64_t*>();
        case Json::value_t::number_unsigned:
            return *a.get_ptr<const std::uint64_t*>() == *b.get_ptr<const std::uint64_t*>();
        case Json::value_t::number_float:
            return *a.get_ptr<const double*>() == *b.get_ptr<const double*>();
        case Json::value_t::null:
            return true;
        default:
            return a == b;
        }
    }

    // Returns the previous part only when it exists, is non-null and equals live; otherwise live
    // is copied into a new part. With no previous snapshot (the first take, or after clear())
    // every part is copied.
    SharedPart takePart(const Json& live, const SharedPart* previous)
    {
        if (previous && *previous && same(live, **previous))
            return *previous;
        return std::make_shared<const Json>(live);
    }

    // Gives the id only for an object with a string id. Records without one can still be reused by
    // position, never by id.
    const std::string* idOf(const Json& record)
    {
        if (!record.is_object())
            return nullptr;
        auto it = record.find("id");
        return it != record.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    }

    // For each live record this tries three things in turn: the previous part at the same index if
    // it is equal, else the equal previous part with the same id, else a fresh copy. Example:
    // after deleting the first of 1000 invoices, record 0 mismatches index 0, the id map is built
    // once, and records 0 to 998 reuse previous parts 1 to 999. A non-array collection gives an
    // empty list, matching the [] that serializeVault writes.
    std::vector<SharedPart> takeRecords(const Json& live, const std::vector<SharedPart>* previous)
    {
        std::vector<SharedPart> out;
        if (!live.is_array())
            return out;
        const auto& records = *live.get_ptr<const Json::array_t*>();
        out.reserve(records.size());
        // Built at the first record that is not where it was: an insertion or a deletion moves all that follow.
        std::unordered_map<std::string_view, std::size_t> byId;
        bool indexed = false;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Json& record = records[i];
            if (previous) {
                if (i < previous->size() && same(record, *(*previous)[i])) {
                    out.push_back((*previous)[i]);
                    continue;
                }
                if (const std::string* id = idOf(record)) {
                    if (!indexed) {
                        for (std::size_t j = 0; j < previous->size(); ++j)
                            if (const std::string* earlier = idOf(*(*previous)[j]))
                                byId.emplace(*earlier, j);
                        indexed = true;
                    }
                    auto found = byId.find(*id);
                    // The found->second != i test skips the index that was already compared just
                    // above.
                    if (found != byId.end() && found->second != i && same(record, *(*previous)[found->second])) {
                        out.push_back((*previous)[found->second]);
                        continue;
                    }
                }
            }
            out.push_back(std::make_shared<const Json>(record));
        }
        return out;
    }

    void appendRecords(std::string& out, const std::vector<SharedPart>& records)
    {
        out += '[';
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i > 0)
                out += ',';
            util::jsonStringifyTo(out, *records[i]);
        }
        out += ']';
    }

    // This only reserves space to limit reallocation, with invoices weighted three times. For
    // example, 100 clients and 500 invoices reserve 4096 + 256 × (100 + 1500) = 413,696 bytes.
    std::size_t sizeHint(const VaultSnapshot& snapshot)
    {
        // A few hundred bytes a record is typical; the string grows past it when needed.
        return 4096
            + 256
            * (snapshot.clients.size() + snapshot.invoices.size() * 3 + snapshot.services.size()
                + snapshot.accounts.size() + snapshot.journal.size() + snapshot.tombstones.size());
    }

}

// Writes the eleven members with the keys, order and separators of serializeVault. Whole members
// are written directly, and collections go one record at a time through appendRecords. Every
// SharedPart member must be non-null; take and snapshotFrom set all five.
std::string serializeSnapshot(const VaultSnapshot& snapshot)
{
    std::string out;
    out.reserve(sizeHint(snapshot));
    out += "{\"config\":";
    util::jsonStringifyTo(out, *snapshot.config);
    out += ",\"clients\":";
    appendRecords(out, snapshot.clients);
    out += ",\"invoices\":";
    appendRecords(out, snapshot.invoices);
    out += ",\"services\":";
    appendRecords(out, snapshot.services);
    out += ",\"accounts\":";
    appendRecords(out, snapshot.accounts);
    out += ",\"journal\":";
    appendRecords(out, snapshot.journal);
    out += ",\"openings\":";
    util::jsonStringifyTo(out, *snapshot.openings);
    out += ",\"budget\":";
    util::jsonStringifyTo(out, *snapshot.budget);
    out += ",\"journalMeta\":";
    util::jsonStringifyTo(out, *snapshot.journalMeta);
    out += ",\"_tombstones\":";
    appendRecords(out, snapshot.tombstones);
    out += ",\"_rev\":";
    util::jsonStringifyTo(out, *snapshot.rev);
    out += '}';
    return out;
}

// Consumes the state: objects and records are moved into new parts, so the state's members are
// left moved-from. A non-object config, openings or journalMeta becomes null, a non-object budget
// or rev becomes {}, and a non-array collection becomes an empty list, the same results take()
// gives.
SnapshotHandle snapshotFrom(State&& state)
{
    auto whole = [](Json& value, bool objectOrNull) {
        if (value.is_object())
            return std::make_shared<const Json>(std::move(value));
        return std::make_shared<const Json>(objectOrNull ? Json(nullptr) : Json::object());
    };
    auto records = [](Json& value) {
        std::vector<SharedPart> out;
        if (!value.is_array())
            return out;
        out.reserve(value.size());
        for (auto& record : value)
            out.push_back(std::make_shared<const Json>(std::move(record)));
        return out;
    };
    auto snapshot = std::make_shared<VaultSnapshot>();
    snapshot->config = whole(state.config, true);
    snapshot->clients = records(state.clients);
    snapshot->invoices = records(state.invoices);
    snapshot->services = records(state.services);
    snapshot->accounts = records(state.accounts);
    snapshot->journal = records(state.journal);
    snapshot->openings = whole(state.openings, true);
    snapshot->budget = whole(state.budget, false);
    snapshot->journalMeta = whole(state.journalMeta, true);
    snapshot->tombstones = records(state.tombstones);
    snapshot->rev = whole(state.rev, false);
    return snapshot;
}

// Each member is coerced before comparing. A null budget in the state is therefore compared as {}
// and can reuse a previous {} part. The new snapshot becomes m_last, the baseline for the next
// call, and is shared between m_last and the returned handle.
SnapshotHandle SnapshotTaker::take(const State& state)
{
    const VaultSnapshot* last = m_last.get();
    auto snapshot = std::make_shared<VaultSnapshot>();
    snapshot->config = takePart(objectOrNull(state.config), last ? &last->config : nullptr);
    snapshot->clients = takeRecords(state.clients, last ? &last->clients : nullptr);
    snapshot->invoices = takeRecords(state.invoices, last ? &last->invoices : nullptr);
    snapshot->services = takeRecords(state.services, last ? &last->services : nullptr);
    snapshot->accounts = takeRecords(state.accounts, last ? &last->accounts : nullptr);
    snapshot->journal = takeRecords(state.journal, last ? &last->journal : nullptr);
    snapshot->openings = takePart(objectOrNull(state.openings), last ? &last->openings : nullptr);
    snapshot->budget = takePart(objectOrEmpty(state.budget), last ? &last->budget : nullptr);
    snapshot->journalMeta = takePart(objectOrNull(state.journalMeta), last ? &last->journalMeta : nullptr);
    snapshot->tombstones = takeRecords(state.tombstones, last ? &last->tombstones : nullptr);
    snapshot->rev = takePart(objectOrEmpty(state.rev), last ? &last->rev : nullptr);
    m_last = snapshot;
    return snapshot;
}

}
