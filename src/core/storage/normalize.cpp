/*
 * Repairs a loaded vault state in place so later code can rely on its shapes. normalizeData runs
 * in a fixed order. The profile comes first, because invoice repair reads its credit prefix and
 * VAT rate. Then services and invoice lines are repaired, and duplicate or empty record ids are
 * replaced. Last, missing collections get empty defaults, accounts get ids from their numbers, and
 * records without sync data get a seeded revision. Defaults are added only where a key is absent,
 * so present values stay unless a rule below rewrites them.
 */
#include "core/storage/normalize.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "core/model/config.h"
#include "core/model/identifiers.h"
#include "core/services/services.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::storage {

namespace {

    constexpr std::array<std::string_view, 5> POSTAL_LAYOUTS
        = { "none", "c65-right", "c65-left", "c5-right", "c5-left" };

    // Treats a non-object as having no keys, so callers may pass any Json.
    bool absent(const Json& object, std::string_view key)
    {
        return !object.is_object() || object.find(key) == object.end();
    }

    bool absentOrNull(const Json& object, std::string_view key)
    {
        return absent(object, key) || util::field(object, key).is_null();
    }

    // A key that is present with null counts as present and is not replaced.
    void setDefault(Json& object, const char* key, Json value)
    {
        if (absent(object, key))
            object[key] = std::move(value);
    }

    void normalizeProfile(Json& config)
    {
        setDefault(config, "creditPrefix", "NC");
        setDefault(config, "nextCreditNumber", 1);
        setDefault(config, "backupReminderDays", 7);
        setDefault(config, "brandColor", "#0e0e0c");
        setDefault(config, "lockEnabled", false);
        // Any value other than the exact string "top" becomes "bottom".
        config["notesPosition"] = util::str(config, "notesPosition") == "top" ? "top" : "bottom";
        setDefault(config, "lockPinHash", "");
        setDefault(config, "lockMinutes", 15);
        // Profiles from before window-envelope placement keep the free layout they were printed with.
        setDefault(config, "postalLayout", "none");
        // A layout name outside the known list is replaced, and both offsets are rounded to half
        // steps within ±5.
        config["postalLayout"] = normalizePostalLayout(config["postalLayout"]);
        config["postalOffsetX"] = clampPostalOffset(util::field(config, "postalOffsetX"));
        config["postalOffsetY"] = clampPostalOffset(util::field(config, "postalOffsetY"));
    }

    void normalizeServices(Json& services, const NormalizeContext& context)
    {
        // Rebuilding into a new array drops every element that is not an object.
        Json kept = Json::array();
        for (auto& service : services) {
            if (!service.is_object())
                continue;
            // A missing or falsy id gets a fresh one. An id equal to another service's is left for
            // desaliasCollection.
            if (!util::truthy(service, "id"))
                service["id"] = model::svcId(context.nowMs);
            service["name"] = util::cutUtf16(util::text(service, "name"), 120);
            if (!absent(service, "code")) {
                std::string code = util::trim(util::text(service, "code"));
                if (code.empty())
                    service.erase("code");
                else
                    service["code"] = util::cutUtf16(code, 40);
            }
            service["description"] = util::cutUtf16(util::text(service, "description"), 500);
            service["category"] = util::cutUtf16(util::text(service, "category"), 60);

            double price = util::num(service, "unitPrice");
            // A negative or non-finite price becomes 0 before rounding to cents.
            if (!std::isfinite(price) || price < 0)
                price = 0;
            service["unitPrice"] = util::roundCents(price);

            double vat = util::num(service, "vat");
            // Three specific rates are mapped to the ones written next to them. Any rate that
            // isServiceVatRate then rejects becomes DEFAULT_VAT.
            if (vat == 7.7)
                vat = 8.1;
            else if (vat == 3.7)
                vat = 3.8;
            else if (vat == 2.5)
                vat = 2.6;
            service["vat"] = fenira::services::isServiceVatRate(vat) ? vat : fenira::services::DEFAULT_VAT;

            const Json& unit = util::field(service, "unit");
            if (!unit.is_string() || !fenira::services::isServiceUnit(unit.get_ref<const std::string&>()))
                service["unit"] = std::string(fenira::services::DEFAULT_UNIT);
            std::string currency = util::str(service, "currency");
            if (currency != "CHF" && currency != "EUR")
                service["currency"] = "CHF";
            service["archived"] = util::truthy(service, "archived");
            kept.push_back(std::move(service));
        }
        services = std::move(kept);
    }

    // A finite number is used directly. Anything else is converted as jsNumber does, and a
    // non-finite result becomes 0.
    double toNumberOrZero(const Json& value)
    {
        if (value.is_number()) {
            double number = value.get<double>();
            if (std::isfinite(number))
                return number;
        }
        double number = util::jsNumber(value);
        return std::isfinite(number) ? number : 0;
    }

    void normalizeLine(Json& line, double fallbackRate)
    {
        const Json& rate = util::field(line, "vatRate");
        // Example: "8,1" has its first comma turned into a point and reads as 8.1. Null, an empty
        // string, or a rate outside 0 to 100 takes the invoice's fallback.
        if (rate.is_null() || (rate.is_string() && rate.get<std::string>().empty())) {
            line["vatRate"] = fallbackRate;
        } else if (rate.is_number()) {
            double number = rate.get<double>();
            line["vatRate"] = (std::isfinite(number) && number >= 0 && number <= 100) ? number : fallbackRate;
        } else {
            std::string textual = util::text(line, "vatRate");
            if (auto comma = textual.find(','); comma != std::string::npos)
                textual[comma] = '.';
            double number = util::jsNumberFromText(textual);
            line["vatRate"] = (std::isfinite(number) && number >= 0 && number <= 100) ? number : fallbackRate;
        }
        for (const char* key : { "qty", "price" }) {
            const Json& value = util::field(line, key);
            if (!(value.is_number() && std::isfinite(value.get<double>())))
                line[key] = toNumberOrZero(value);
        }
        // A discount that is zero, negative or not a number is removed rather than stored, and one
        // above 100 is capped at 100.
        if (!absent(line, "discountPct")) {
            double discount = util::num(line, "discountPct");
            if (!std::isfinite(discount) || discount <= 0)
                line.erase("discountPct");
            else
                line["discountPct"] = std::min(discount, 100.0);
        }
        // The code is trimmed and cut to 40 UTF-16 units, and an empty result removes the key.
        if (!absent(line, "code")) {
            std::string code = util::cutUtf16(util::trim(util::text(line, "code")), 40);
            if (code.empty())
                line.erase("code");
            else
                line["code"] = code;
        }
    }

    void normalizeInvoices(Json& invoices, const Json& config)
    {
        // A missing or falsy prefix means "NC". Example: with "NC", an invoice numbered "NC-12"
        // and no kind becomes a credit_note, and one numbered "R-12" becomes an invoice.
        std::string creditPrefix = util::truthy(config, "creditPrefix") ? util::text(config, "creditPrefix") : "NC";
        for (auto& invoice : invoices) {
            if (!invoice.is_object())
                continue;
            std::string number = util::truthy(invoice, "number") ? util::text(invoice, "number") : "";
            if (absent(invoice, "kind"))
                invoice["kind"] = number.starts_with(creditPrefix + "-") ? "credit_note" : "invoice";
            // Only the exact boolean true marks a number as provisional. An _issuedNumber that is
            // already set is never overwritten.
            bool provisional = util::field(invoice, "_numberProvisional") == Json(true);
            if (!number.empty() && !provisional && !util::truthy(invoice, "_issuedNumber"))
                invoice["_issuedNumber"] = number;

            if (!util::isArray(invoice, "items"))
                continue;
            const Json* fallbackSource = nullptr;
            // The line fallback is the invoice's own rate, else the profile's, else 8.1. A rate
            // present as null is skipped like a missing one.
            if (!absentOrNull(invoice, "vatRate"))
                fallbackSource = &invoice["vatRate"];
            else if (!absentOrNull(config, "vatRate"))
                fallbackSource = &util::field(config, "vatRate");
            double fallbackRate = fallbackSource ? util::jsNumber(*fallbackSource) : 8.1;
            // A fallback that is no number would write null rates; the standard rate is the safe value.
            if (!std::isfinite(fallbackRate))
                fallbackRate = 8.1;
            for (auto& line : invoice["items"])
                if (line.is_object())
                    normalizeLine(line, fallbackRate);
        }
    }

    std::string writerMark(const NormalizeContext& context)
    {
        return context.deviceId.empty() ? "migrated" : context.deviceId;
    }

    // The first truthy key of the three decides, even when it does not parse. An unparseable or
    // missing date gives 1 ms.
    std::int64_t seedMillis(const Json& record)
    {
        for (const char* key : { "createdAt", "created_at", "updated_at" }) {
            if (!util::truthy(record, key))
                continue;
            auto millis = parseIsoMillis(util::text(record, key));
            return millis ? *millis : 1;
        }
        return 1;
    }

    void seedSync(Json& collection, const NormalizeContext& context)
    {
        for (auto& record : collection) {
            if (!record.is_object() || !absent(record, "_sync"))
                continue;
            // Example: a seed of 5000 gives rev "5000.0". The writer is the device id, or
            // "migrated" when that is empty.
            record["_sync"] = Json { { "rev", std::to_string(seedMillis(record)) + ".0" },
                { "by", writerMark(context) }, { "deleted", nullptr } };
        }
    }

    int twoDigits(std::string_view text, std::size_t at)
    {
        // Returns -1 when fewer than two characters remain or either one is not a digit. Every
        // caller treats -1 as invalid input.
        if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))
            || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
            return -1;
        return (text[at] - '0') * 10 + (text[at + 1] - '0');
    }

}

// The value wins when it is one of the five names, then the fallback when it is; otherwise the
// result is "none".
std::string normalizePostalLayout(const Json& value, std::string_view fallback)
{
    for (auto id : POSTAL_LAYOUTS) {
        if (value.is_string() && value.get<std::string>() == id)
            return std::string(id);
    }
    for (auto id : POSTAL_LAYOUTS)
        if (fallback == id)
            return std::string(id);
    return "none";
}

double clampPostalOffset(const Json& value)
{
    double number = util::jsNumber(value);
    if (!std::isfinite(number))
        return 0;
    // Rounds to the nearest half and clamps to ±5. Example: 2.3 doubles to 4.6, rounds to 5 and
    // halves to 2.5, while 7 becomes 5. The final test turns a negative zero into 0.
    double rounded = util::jsRound(number * 2) / 2;
    double clamped = std::max(-5.0, std::min(5.0, rounded));
    return clamped == 0 ? 0 : clamped;
}

// Accepts a date alone, which gives the start of its day. It also accepts a date followed by 'T'
// or a space, hours and minutes, optional seconds with an optional fraction, and an optional Z or
// ±hh:mm offset with nothing after it.
std::optional<std::int64_t> parseIsoMillis(std::string_view text)
{
    if (text.size() < 10)
        return std::nullopt;
    auto date = util::parseIsoDate(text.substr(0, 10));
    if (!date)
        return std::nullopt;
    std::int64_t millis = util::dayNumber(*date) * 86400000LL;
    if (text.size() == 10)
        return millis;
    if (text[10] != 'T' && text[10] != ' ')
        return std::nullopt;
    int hours = twoDigits(text, 11);
    int minutes = (text.size() > 13 && text[13] == ':') ? twoDigits(text, 14) : -1;
    if (hours < 0 || hours > 24 || minutes < 0 || minutes > 59)
        return std::nullopt;
    std::size_t at = 16;
    int seconds = 0;
    std::int64_t fraction = 0;
    if (at < text.size() && text[at] == ':') {
        seconds = twoDigits(text, at + 1);
        if (seconds < 0 || seconds > 59)
            return std::nullopt;
        at += 3;
        if (at < text.size() && text[at] == '.') {
            ++at;
            // Digits after the third are read but ignored, and fewer than three are scaled up, so
            // ".5" gives 500 ms.
            int digits = 0;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                if (digits < 3)
                    fraction = fraction * 10 + (text[at] - '0');
                ++digits;
                ++at;
            }
            if (digits == 0)
                return std::nullopt;
            for (int i = std::min(digits, 3); i < 3; ++i)
                fraction *= 10;
        }
    }
    // Hour 24 is allowed only as 24:00 with zero seconds and fraction, that is, the end of the
    // day.
    if (hours == 24 && (minutes != 0 || seconds != 0 || fraction != 0))
        return std::nullopt;
    millis += ((hours * 60LL + minutes) * 60 + seconds) * 1000 + fraction;
    if (at == text.size() || (text[at] == 'Z' && at + 1 == text.size()))
        return millis;
    // Example: a time of 10:30:15.5+01:00 adds ((10·60+30)·60+15)·1000+500 = 37815500 ms to the
    // day, then subtracts the 3600000 ms offset, giving 34215500.
    if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() && text[at + 3] == ':') {
        int offsetHours = twoDigits(text, at + 1);
        int offsetMinutes = twoDigits(text, at + 4);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        std::int64_t offset = (offsetHours * 60LL + offsetMinutes) * 60000;
        return text[at] == '+' ? millis - offset : millis + offset;
    }
    return std::nullopt;
}

// Ids are kept in order of first appearance. An empty id, or one already seen, is replaced by new
// uid2 values until one is unused, and counts.ids counts each replacement. Non-objects are
// skipped, and a non-array returns zero counts.
DesaliasCounts desaliasCollection(Json& array, const NormalizeContext& context)
{
    DesaliasCounts counts;
    if (!array.is_array())
        return counts;
    std::set<std::string> seen;
    for (auto& element : array) {
        if (!element.is_object())
            continue;
        std::string id = util::text(element, "id");
        if (id.empty() || seen.contains(id)) {
            do
                id = model::uid2(context.deviceId, context.nowMs);
            while (seen.contains(id));
            element["id"] = id;
            ++counts.ids;
        }
        seen.insert(id);
    }
    return counts;
}

NormalizeReport normalizeData(model::State& state, const NormalizeContext& context)
{
    NormalizeReport report;
    if (state.config.is_object())
        normalizeProfile(state.config);
    if (state.services.is_array())
        normalizeServices(state.services, context);
    if (state.invoices.is_array())
        normalizeInvoices(state.invoices, state.config);

    // Identities are repaired before the empty defaults below, so a collection that was not an
    // array reports nothing.
    report.invoices = desaliasCollection(state.invoices, context);
    report.clients = desaliasCollection(state.clients, context);
    report.services = desaliasCollection(state.services, context);
    for (const auto* counts : { &report.invoices, &report.clients, &report.services }) {
        if (counts->alias || counts->ids) {
            std::fprintf(
                stderr, "[storage] repaired record identities: %d shared, %d ids\n", counts->alias, counts->ids);
        }
    }

    if (!state.services.is_array())
        state.services = Json::array();
    if (!state.accounts.is_array())
        state.accounts = Json::array();
    if (!state.journal.is_array())
        state.journal = Json::array();
    if (!state.clients.is_array())
        state.clients = Json::array();
    if (!state.invoices.is_array())
        state.invoices = Json::array();
    // A non-object openings value becomes null, not an empty object as budget does.
    if (!state.openings.is_object())
        state.openings = nullptr;
    if (!state.budget.is_object())
        state.budget = Json::object();
    if (!state.journalMeta.is_object())
        state.journalMeta = Json { { "seq", 0 }, { "reg", Json::object() } };

    if (state.config.is_object() && absent(state.config, "accounting"))
        state.config["accounting"] = model::defaultAccountingConfig();

    for (auto& account : state.accounts) {
        // An account without a truthy id gets "acct-" followed by its number, so number "1020"
        // gives "acct-1020". An account without a number is left without an id.
        if (account.is_object() && !util::truthy(account, "id")) {
            std::string number = util::text(account, "number");
            if (!number.empty())
                account["id"] = "acct-" + number;
        }
    }
    for (Json* collection : { &state.clients, &state.invoices, &state.services, &state.accounts, &state.journal })
        seedSync(*collection, context);
    if (!state.tombstones.is_array())
        state.tombstones = Json::array();
    if (!state.rev.is_object())
        state.rev = Json::object();
    // The revisions of the three single-value parts default to "1.0" only where none is recorded.
    for (const char* key : { "config", "openings", "budget" })
        setDefault(state.rev, key, "1.0");
    return report;
}

}
