/*
 * Queries and updates the record collections held in State. Records are JSON objects looked up by
 * their "id" field. Invoice helpers decide the client, number, issue state and currency from
 * optional fields. Sync revisions are "millis.counter" strings handled by parseClock and
 * formatClock, which recordTombstone uses to log a deletion ordered after the record's last
 * revision.
 */
#include "core/model/records.h"

#include <charconv>

#include "core/util/access.h"
#include "core/util/text.h"

namespace fenira::model {

namespace {

    const Json* findInCollection(const Json& collection, std::string_view id)
    {
        if (!collection.is_array())
            return nullptr;
        for (const auto& record : collection)
            if (record.is_object() && util::str(record, "id") == id)
                return &record;
        return nullptr;
    }

}

const Json* findClient(const State& state, std::string_view id) { return findInCollection(state.clients, id); }

// Gives mutable access to the same record the const overload finds.
Json* findClient(State& state, std::string_view id) { return const_cast<Json*>(findInCollection(state.clients, id)); }

Json invoiceClient(const State& state, const Json& invoice)
{
    const Json& snapshot = util::field(invoice, "clientSnapshot");
    // A stored snapshot wins over the live client, so documents keep the client as it was. With
    // neither, the result is JSON null.
    if (snapshot.is_object())
        return snapshot;
    if (const Json* live = findClient(state, util::str(invoice, "clientId")))
        return *live;
    return nullptr;
}

bool isCreditNote(const Json& invoice) { return util::str(invoice, "kind") == "credit_note"; }

bool isTemplate(const Json& invoice) { return util::truthy(invoice, "isTemplate"); }

// A number as the record holds it (text or a number); "" for absent, null, false, 0 and "".
static std::string numberField(const Json& invoice, std::string_view key)
{
    return util::truthy(invoice, key) ? util::text(invoice, key) : std::string();
}

std::string invoiceRefNumber(const Json& invoice)
{
    // The number fixed at issue takes precedence over the current number field.
    std::string issued = numberField(invoice, "_issuedNumber");
    return issued.empty() ? numberField(invoice, "number") : issued;
}

std::string invoiceShownNumber(const Json& invoice)
{
    std::string current = numberField(invoice, "number");
    // A blank or whitespace-only current number falls back to the reference number.
    return util::trim(current).empty() ? invoiceRefNumber(invoice) : current;
}

bool isIssued(const Json& invoice)
{
    const Json& provisional = util::field(invoice, "_numberProvisional");
    // The invoice counts as issued when it has an issued number, when _numberProvisional is
    // explicitly false (an absent field does not count), or when it was imported.
    return !numberField(invoice, "_issuedNumber").empty() || (provisional.is_boolean() && !provisional.get<bool>())
        || util::truthy(invoice, "importSource");
}

std::string invoiceCurrency(const State& state, const Json& invoice)
{
    std::string currency = util::str(invoice, "currency");
    if (currency.empty())
        currency = util::str(state.config, "currency");
    return currency.empty() ? "CHF" : currency;
}

std::optional<Clock> parseClock(std::string_view text)
{
    auto dot = text.find('.');
    std::string_view millisText = text.substr(0, dot);
    // Without a dot the counter is 0: "1700" parses as 1700.0, and "1700.3" as millis 1700 with
    // counter 3.
    std::string_view counterText = dot == std::string_view::npos ? std::string_view("0") : text.substr(dot + 1);
    Clock clock;
    auto first = std::from_chars(millisText.data(), millisText.data() + millisText.size(), clock.millis);
    auto second = std::from_chars(counterText.data(), counterText.data() + counterText.size(), clock.counter);
    // Both parts must be consumed whole, so "17a.1", "1700." and "" all yield nullopt.
    if (millisText.empty() || first.ec != std::errc() || first.ptr != millisText.data() + millisText.size()
        || second.ec != std::errc() || second.ptr != counterText.data() + counterText.size())
        return std::nullopt;
    return clock;
}

std::string formatClock(const Clock& clock)
{
    return std::to_string(clock.millis) + "." + std::to_string(clock.counter);
}

void recordTombstone(
    State& state, std::string_view id, std::string_view coll, std::string_view deviceId, std::int64_t nowMs)
{
    // Without sync enabled, no tombstone is recorded.
    if (!util::truthy(util::field(util::field(state.config, "sync"), "enabled")))
        return;

    const Json* record = nullptr;
    if (coll == "clients")
        record = findInCollection(state.clients, id);
    else if (coll == "invoices")
        record = findInCollection(state.invoices, id);
    else if (coll == "services")
        record = findInCollection(state.services, id);
    else if (coll == "accounts")
        record = findInCollection(state.accounts, id);
    else if (coll == "journal")
        record = findInCollection(state.journal, id);

    std::string recordRev = record ? util::str(util::field(*record, "_sync"), "rev") : std::string();
    std::optional<Clock> revClock = parseClock(recordRev);
    // No record, an unknown collection name or an unreadable rev gets a revision one millisecond
    // before now: with nowMs 5000 that is "4999.0".
    if (!revClock) {
        revClock = Clock { nowMs - 1, 0 };
        recordRev = formatClock(*revClock);
    }
    // The deletion must sort strictly after the record's last change.
    Clock deleted = nowMs > revClock->millis ? Clock { nowMs, 0 } : Clock { revClock->millis, revClock->counter + 1 };

    if (!state.tombstones.is_array())
        state.tombstones = Json::array();
    state.tombstones.push_back(Json {
        { "id", std::string(id) },
        { "coll", std::string(coll) },
        { "_sync",
            Json { { "rev", recordRev }, { "by", deviceId.empty() ? std::string("local") : std::string(deviceId) },
                { "deleted", formatClock(deleted) } } },
    });
}

}
