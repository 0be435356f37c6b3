// Service records: validation, identity keys, ids, creation, change and removal.
#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/services/services.h"
#include "core/util/util.h"

namespace fenira::services {

namespace {

    // Every byte below 32 is refused, so tab and line feed count as control characters here just
    // like NUL.
    bool hasControlCharacters(std::string_view text)
    {
        // Codes 0-31 and 127 are single bytes in UTF-8 and never part of a longer sequence.
        return std::any_of(text.begin(), text.end(), [](char c) {
            auto byte = static_cast<unsigned char>(c);
            return byte < 32 || byte == 127;
        });
    }

    // A member that counts as not given: absent, null or empty text (the form's untouched select).
    bool notGiven(const Json& draft, std::string_view key)
    {
        // Text is trimmed first, so whitespace-only text also counts as not given, while a number
        // such as 0 or the boolean false is given.
        const Json& value = util::field(draft, key);
        return value.is_null() || (value.is_string() && util::trim(value.get_ref<const std::string&>()).empty());
    }

    // A number as a form or an import sends it: a JSON number, or text that reads as one. Blank text, booleans
    // and anything else are not numbers (JavaScript's Number('') would make a forgotten price 0).
    double numberOf(const Json& value)
    {
        // For example 12.5 or " 12.5 " gives 12.5, while "", "   " and true give NaN;
        // validateService turns any non-finite result into NotANumber.
        if (value.is_number())
            return value.get<double>();
        if (value.is_string()) {
            std::string text = util::trim(value.get_ref<const std::string&>());
            if (text.empty())
                return NAN;
            return util::jsNumberFromText(text);
        }
        return NAN;
    }

    std::string lowerCase(std::string_view text)
    {
        // Lower-cases with the root locale, so the same text always gives the same key whatever
        // the user's language: "AB-1" becomes "ab-1".
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
        unicode.toLower(icu::Locale::getRoot());
        std::string out;
        unicode.toUTF8String(out);
        return out;
    }

    void checkText(std::vector<FieldProblem>& problems, std::string_view field, const std::string& text, bool required,
        bool controlsRefused)
    {
        // Reports at most one problem per call, the first of Required, TooLong and
        // ControlCharacters that fails; an empty optional text passes all three because its length
        // is 0 and it has no bytes to check.
        if (required && text.empty())
            problems.push_back({ std::string(field), Rule::Required });
        else if (util::utf16Length(text) > fieldMaxLength(field))
            problems.push_back({ std::string(field), Rule::TooLong });
        else if (controlsRefused && hasControlCharacters(text))
            problems.push_back({ std::string(field), Rule::ControlCharacters });
    }

    // Where the service with that id is in the catalogue.
    std::optional<std::size_t> positionOf(const Json& services, std::string_view id)
    {
        // Scans in catalogue order and returns the first match; an empty id is never looked up, so
        // it never finds anything.
        if (!services.is_array() || id.empty())
            return std::nullopt;
        for (std::size_t i = 0; i < services.size(); ++i)
            if (services[i].is_object() && util::str(services[i], "id") == id)
                return i;
        return std::nullopt;
    }

    // The refusal for a key already taken: on the code when the service has one, else on the name.
    FieldProblem duplicateProblem(const Json& value)
    {
        // Agrees with serviceKey: a cleaned value holds "code" only when it is non-empty, and then
        // the key, and so the clash, is on the code.
        return { util::str(value, "code").empty() ? "name" : "code", Rule::AlreadyExists };
    }

    void copyFields(Json& record, const Json& value)
    {
        // Each member of SERVICE_FIELDS is rewritten: one the value lacks or holds as null is
        // erased from the record, so an update without a code drops the old code; members outside
        // the list, such as id and createdAt, are left alone.
        for (std::string_view field : SERVICE_FIELDS) {
            const Json& given = util::field(value, field);
            if (given.is_null())
                record.erase(std::string(field));
            else
                record[std::string(field)] = given;
        }
        // Always stored as a boolean, whatever form the value gave.
        record["archived"] = util::truthy(value, "archived");
    }

}

bool isServiceUnit(std::string_view unit)
{
    // Exact, case-sensitive match against the stored codes: "H" is not a unit.
    return std::find(SERVICE_UNITS.begin(), SERVICE_UNITS.end(), unit) != SERVICE_UNITS.end();
}

bool isServiceVatRate(double rate)
{
    // Exact comparison of doubles with no tolerance: 8.1 passes, but 8.09 or 8.11 is refused
    // rather than rounded.
    return std::find(SERVICE_VAT_RATES.begin(), SERVICE_VAT_RATES.end(), rate) != SERVICE_VAT_RATES.end();
}

std::string_view ruleKey(Rule rule)
{
    // Every enumerator has its own key; the fallback below only serves a value outside the
    // enumeration.
    switch (rule) {
    case Rule::Required:
        return "svc.err_required";
    case Rule::TooLong:
        return "svc.err_too_long";
    case Rule::ControlCharacters:
        return "svc.err_control_chars";
    case Rule::AlreadyExists:
        return "svc.err_exists";
    case Rule::NotANumber:
        return "svc.err_not_number";
    case Rule::Negative:
        return "svc.err_negative";
    case Rule::AboveMaximum:
        return "svc.err_above_max";
    case Rule::TooManyDecimals:
        return "svc.err_decimals";
    case Rule::UnknownUnit:
        return "svc.err_unit";
    case Rule::UnknownVatRate:
        return "svc.err_vat";
    case Rule::UnknownCurrency:
        return "svc.err_currency";
    }
    return "svc.invalid";
}

std::size_t fieldMaxLength(std::string_view field)
{
    if (field == "name")
        return NAME_MAX_LENGTH;
    if (field == "code")
        return CODE_MAX_LENGTH;
    if (field == "description")
        return DESCRIPTION_MAX_LENGTH;
    if (field == "category")
        return CATEGORY_MAX_LENGTH;
    // Fields without a length rule, such as unit or vat, give 0.
    return 0;
}

Validation validateService(const Json& draft)
{
    Validation result;
    auto& problems = result.problems;
    // All texts are trimmed before any check, so a name of only spaces is Required and surrounding
    // spaces never count against a length limit.
    std::string name = util::trim(util::text(draft, "name"));
    std::string code = util::trim(util::text(draft, "code"));
    std::string description = util::trim(util::text(draft, "description"));
    std::string category = util::trim(util::text(draft, "category"));

    checkText(problems, "name", name, true, true);
    // A description may run over several lines, so only its length is limited.
    if (util::utf16Length(description) > DESCRIPTION_MAX_LENGTH)
        problems.push_back({ "description", Rule::TooLong });

    // The price checks stop at the first failure, in the order listed in the header.
    double price = numberOf(util::field(draft, "unitPrice"));
    if (!std::isfinite(price))
        problems.push_back({ "unitPrice", Rule::NotANumber });
    else if (price < 0)
        problems.push_back({ "unitPrice", Rule::Negative });
    else if (price > PRICE_MAX)
        problems.push_back({ "unitPrice", Rule::AboveMaximum });
    else if (util::jsRound(price * 100) / 100 != price)
        problems.push_back({ "unitPrice", Rule::TooManyDecimals });

    // A given unit is used untrimmed, so it must equal a code exactly: " h" is refused.
    std::string unit = notGiven(draft, "unit") ? std::string(DEFAULT_UNIT) : util::text(draft, "unit");
    if (!isServiceUnit(unit))
        problems.push_back({ "unit", Rule::UnknownUnit });

    // A blank VAT rate takes 8.1, a number 0 is kept as 0, and unreadable text gives NaN, which
    // matches no rate and becomes UnknownVatRate.
    double vat = notGiven(draft, "vat") ? DEFAULT_VAT : numberOf(util::field(draft, "vat"));
    if (!isServiceVatRate(vat))
        problems.push_back({ "vat", Rule::UnknownVatRate });

    std::string currency
        = notGiven(draft, "currency") ? std::string(DEFAULT_CURRENCY) : util::trim(util::text(draft, "currency"));
    // Trimmed but case-sensitive: "chf" is refused.
    if (std::find(SERVICE_CURRENCIES.begin(), SERVICE_CURRENCIES.end(), currency) == SERVICE_CURRENCIES.end())
        problems.push_back({ "currency", Rule::UnknownCurrency });

    checkText(problems, "category", category, false, true);
    checkText(problems, "code", code, false, true);

    // On any problem the value stays null and only the problems are returned.
    if (!problems.empty())
        return result;
    Json value = Json::object();
    value["name"] = name;
    // Leaving "code" out when it is empty makes serviceKey fall back to the name and makes
    // copyFields erase a previous code.
    if (!code.empty())
        value["code"] = code;
    value["description"] = description;
    value["category"] = category;
    value["unitPrice"] = price;
    value["unit"] = unit;
    value["vat"] = vat;
    value["currency"] = currency;
    value["archived"] = util::truthy(draft, "archived");
    result.value = std::move(value);
    return result;
}

std::string serviceKey(const Json& service)
{
    // For example code " AB-1 " gives "c:ab-1", and no code with name "Design" gives "n:design".
    // The prefixes keep a code from colliding with another service's name that has the same
    // letters.
    std::string code = util::trim(util::text(service, "code"));
    if (!code.empty())
        return "c:" + lowerCase(code);
    return "n:" + lowerCase(util::trim(util::text(service, "name")));
}

KeyIndex catalogueKeys(const Json& services)
{
    // A non-array gives an empty set and non-object entries are skipped; equal keys collapse into
    // one entry.
    KeyIndex keys;
    if (!services.is_array())
        return keys;
    keys.reserve(services.size());
    for (const auto& service : services)
        if (service.is_object())
            keys.insert(serviceKey(service));
    return keys;
}

std::string ServiceIds::next(std::int64_t nowMs)
{
    // The first call gives sequence 1, and after 999999 it starts again at 1. A negative time is
    // clamped to 0, so nowMs 0 on the first call gives "svc_01" plus four random characters. The
    // parts are not separated and have no fixed width.
    m_sequence = m_sequence >= 999'999 ? 1 : m_sequence + 1;
    return "svc_" + util::toBase36(static_cast<std::uint64_t>(std::max<std::int64_t>(nowMs, 0)))
        + util::toBase36(m_sequence) + util::randomBase36(4);
}

Change createService(model::State& state, const Json& draft, ServiceIds& ids, std::int64_t nowMs, KeyIndex* keys)
{
    // Validation and the duplicate check both run before ids.next, so a refused draft uses no
    // sequence number and leaves state and keys untouched.
    Validation checked = validateService(draft);
    if (!checked.ok())
        return { Change::Kind::Refused, std::move(checked.problems), {} };
    std::string key = serviceKey(checked.value);
    bool taken = keys ? keys->count(key) > 0 : false;
    // Without a KeyIndex the whole catalogue is scanned, so each creation costs one pass. With
    // one, the catalogue is not looked at, so the index must already match it.
    if (!keys && state.services.is_array())
        for (const auto& service : state.services)
            taken = taken || (service.is_object() && serviceKey(service) == key);
    if (taken)
        return { Change::Kind::Refused, { duplicateProblem(checked.value) }, {} };

    std::string id = ids.next(nowMs);
    std::string now = util::isoTimestamp(nowMs);
    Json record = Json::object();
    record["id"] = id;
    copyFields(record, checked.value);
    record["createdAt"] = now;
    record["updatedAt"] = now;
    // A missing or non-array catalogue is replaced by an empty array before the append.
    if (!state.services.is_array())
        state.services = Json::array();
    state.services.push_back(std::move(record));
    if (keys)
        keys->insert(std::move(key));
    return { Change::Kind::Saved, {}, id };
}

Change updateService(model::State& state, std::string_view id, const Json& draft, std::int64_t nowMs)
{
    auto position = positionOf(state.services, id);
    if (!position)
        return { Change::Kind::NotFound, {}, {} };
    Json* record = &state.services[*position];
    // A non-object draft is checked as an empty one and is refused as Required on the name. A
    // draft without "archived" keeps the record's current flag instead of clearing it.
    Json complete = draft.is_object() ? draft : Json::object();
    if (!util::has(complete, "archived"))
        complete["archived"] = util::truthy(*record, "archived");
    Validation checked = validateService(complete);
    if (!checked.ok())
        return { Change::Kind::Refused, std::move(checked.problems), {} };
    std::string key = serviceKey(checked.value);
    // The record itself is skipped by address, so a service may keep its own key; the pointer
    // stays valid because nothing changes the array before this point.
    for (const auto& other : state.services)
        if (&other != record && other.is_object() && serviceKey(other) == key)
            return { Change::Kind::Refused, { duplicateProblem(checked.value) }, {} };
    copyFields(*record, checked.value);
    (*record)["updatedAt"] = util::isoTimestamp(nowMs);
    return { Change::Kind::Saved, {}, std::string(id) };
}

bool setServiceArchived(model::State& state, std::string_view id, bool archived, std::int64_t nowMs)
{
    auto position = positionOf(state.services, id);
    if (!position)
        return false;
    Json& record = state.services[*position];
    // Nothing is validated here: only the flag and the timestamp change.
    record["archived"] = archived;
    record["updatedAt"] = util::isoTimestamp(nowMs);
    return true;
}

bool deleteService(model::State& state, std::string_view id)
{
    auto position = positionOf(state.services, id);
    if (!position)
        return false;
    // Erasing shifts every later record down by one, so positions taken before the call no longer
    // point at the same services.
    state.services.erase(state.services.begin() + static_cast<std::ptrdiff_t>(*position));
    return true;
}

const Json* getService(const model::State& state, std::string_view id)
{
    auto position = positionOf(state.services, id);
    return position ? &state.services[*position] : nullptr;
}

std::vector<std::string> listCategories(const Json& services, std::string_view lang)
{
    std::vector<std::string> categories;
    if (!services.is_array())
        return categories;
    // Duplicates are removed by exact trimmed text, so "Design" and "design" are both listed; the
    // primary-strength sort only places them next to each other.
    std::unordered_set<std::string> seen;
    for (const auto& service : services) {
        if (!service.is_object())
            continue;
        std::string category = util::trim(util::text(service, "category"));
        if (!category.empty() && seen.insert(category).second)
            categories.push_back(std::move(category));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::forLanguageTag(std::string(lang), status), status));
    // An unusable language tag or a failed collator falls back to plain byte order.
    if (U_FAILURE(status) || !collator) {
        std::sort(categories.begin(), categories.end());
        return categories;
    }
    // Primary strength ignores case and accents. The stable sort keeps first-seen catalogue order
    // among categories that compare equal, and any comparison error is ignored.
    collator->setStrength(icu::Collator::PRIMARY);
    std::stable_sort(categories.begin(), categories.end(), [&](const std::string& left, const std::string& right) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(left, right, compareStatus) == UCOL_LESS;
    });
    return categories;
}

}
