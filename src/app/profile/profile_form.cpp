/*
 * Converts the company profile between its stored JSON and the text values the profile form edits,
 * and checks and assembles a save. formFromConfig builds a clean draft from the saved profile and
 * fills gaps with FORM_DEFAULTS. configFormDirty compares a draft with the saved profile through
 * comparable(), so formatting differences and a shown default do not count as edits. submitConfig
 * runs the field validators, normalises each field into a new profile and merges it over the
 * defaults and the saved values. Every function takes its inputs as arguments and keeps no state
 * between calls.
 */
#include "app/profile/profile_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/model/model.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"
#include "docs/docs.h"
#include "docs/postal.h"

namespace fenira::app::profile {

namespace {

    // A field name paired with the text the form shows when the saved profile has no value for it;
    // formDefault() searches these linearly.
    struct FormDefault {
        std::string_view name;
        std::string_view text;
    };
    // What the form shows for a field the saved profile lacks; showing exactly this is no change.
    constexpr FormDefault FORM_DEFAULTS[] = {
        { "creditPrefix", "NC" },
        { "nextCreditNumber", "1" },
        { "brandColor", "#0e0e0c" },
        { "postalLayout", "none" },
        { "postalOffsetX", "0" },
        { "postalOffsetY", "0" },
        { "docLogoSize", "22" },
        { "docNameSize", "24" },
        { "docSealSize", "20" },
        { "docNameFont", "serif-italic" },
        { "notesPosition", "bottom" },
    };

    // The allowed range and fallback of one document size; the same numbers appear in the page's
    // number inputs.
    struct Measure {
        std::string_view name;
        double min, max, fallback;
    };
    // Used by measureOf: for docLogoSize, "45.26" rounds to 45.3 and clamps to 40, and "0" or
    // "abc" gives the fallback 22.
    constexpr Measure MEASURES[]
        = { { "docLogoSize", 8, 40, 22 }, { "docNameSize", 12, 34, 24 }, { "docSealSize", 18, 34, 20 } };

    // The country selector's other-code text and the two phone parts exist only in the form.
    // Building from and comparing with the saved profile skip them, because the stored single
    // country and phone values stand for them.
    bool isFormOnly(std::string_view name)
    {
        return name == clients::FIELD_COUNTRY_OTHER || name == clients::FIELD_PHONE_DIAL
            || name == clients::FIELD_PHONE_LOCAL;
    }

    std::string formText(const Json& form, std::string_view key) { return util::text(form, key); }

    // Returns NaN for empty text, for text with characters strtod did not consume ("12abc") and
    // for infinities, so callers test one value for "no usable number".
    double parseNumber(std::string_view text)
    {
        std::string t = util::trim(text);
        if (t.empty())
            return NAN;
        char* end = nullptr;
        double n = std::strtod(t.c_str(), &end);
        if (!end || *end != '\0' || !std::isfinite(n))
            return NAN;
        return n;
    }

    // Used for the IBAN, the QR-IBAN and the BIC alike, so all three are compared and stored in
    // the same compact form.
    std::string compactUpper(std::string_view text) { return qrbill::compactIban(text); }

    // The words of the QR-bill's IBAN rule for the profile's account fields.
    const char* ibanProblemKey(qrbill::IbanProblem problem)
    {
        switch (problem) {
        case qrbill::IbanProblem::Required:
            return "toast.iban_required";
        case qrbill::IbanProblem::Format:
            return "toast.iban_format";
        case qrbill::IbanProblem::NotQrIban:
            return "toast.qriban_not_qr";
        case qrbill::IbanProblem::Invalid:
            break;
        }
        // IbanProblem::Invalid breaks out of the switch to this shared key, which is also what any
        // problem value the switch does not name gets.
        return "toast.iban_invalid";
    }

    const FormDefault* formDefault(std::string_view name)
    {
        for (const auto& d : FORM_DEFAULTS)
            if (d.name == name)
                return &d;
        return nullptr;
    }

    // The comparison form of one field (markConfigDirty step 1), for the form's text and the saved value alike.
    std::string comparable(std::string_view name, const std::string& text)
    {
        // Example: a saved paymentDays of 0 and an empty form field both become "30", so neither
        // counts as a change. An empty vatRate compares as "0" and an empty counter as "1". Bank
        // fields compare in their compact form, so spacing alone is no edit.
        if (name == "iban" || name == "qrIban" || name == "bankBic")
            return compactUpper(text);
        if (name == "vatRate" || name == "saldoRate") {
            double n = parseNumber(text);
            return util::jsNumberToString(std::isnan(n) ? 0 : n);
        }
        if (name == "paymentDays") {
            double n = parseNumber(text);
            return util::jsNumberToString(std::isnan(n) || n == 0 ? 30 : n);
        }
        if (name == "nextNumber" || name == "nextCreditNumber") {
            double n = parseNumber(text);
            return util::jsNumberToString(std::isnan(n) || n == 0 ? 1 : n);
        }
        return text;
    }

    // Below 1 or not a number gives 1. Fractions are floored and capped at 1e9 so the int cast
    // cannot overflow: "7.9" gives 7 and "-3" gives 1.
    int counterOf(std::string_view text)
    {
        double n = parseNumber(text);
        if (std::isnan(n) || n < 1)
            return 1;
        return static_cast<int>(std::min(std::floor(n), 1e9));
    }

    double measureOf(std::string_view text, const Measure& m)
    {
        double n = parseNumber(text);
        if (std::isnan(n) || n <= 0)
            return m.fallback;
        // Rounded to one decimal before clamping, so a value in range keeps at most one decimal
        // place.
        n = std::round(n * 10) / 10;
        return std::clamp(n, m.min, m.max);
    }

    bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // An outcome that carries only the error key: no config and no field issues.
    SubmitOutcome refuse(std::string key)
    {
        SubmitOutcome out;
        out.errorKey = std::move(key);
        return out;
    }

}

// Built once on first use. The order here is the order in which submitConfig reports field issues,
// and so decides which field gets the focus after a refused save. The validators text is handed
// unparsed to clients::validateField.
const std::vector<ProfileField>& profileFormFields()
{
    static const std::vector<ProfileField> fields {
        { "name", "required" },
        { "street", "required" },
        { "number", "" },
        { "zip", "required zip_client" },
        { "city", "required" },
        { "country", "" },
        { "countryOther", "" },
        { "email", "required email" },
        { "phone", "required phone" },
        { "phoneDial", "" },
        { "phoneLocal", "" },
        { "website", "url" },
        { "iban", "required iban_ch" },
        { "bankName", "" },
        { "bankBic", "" },
        { "qrIban", "" },
        { "vatNumber", "vat_client" },
        { "vatRate", "" },
        { "currency", "" },
        { "vatMethod", "" },
        { "saldoRate", "" },
        { "invoicePrefix", "" },
        { "nextNumber", "" },
        { "paymentDays", "" },
        { "creditPrefix", "" },
        { "nextCreditNumber", "" },
        { "postalLayout", "" },
        { "postalOffsetX", "" },
        { "postalOffsetY", "" },
        { "logo", "" },
        { "brandColor", "" },
        { "docLogoSize", "" },
        { "docNameSize", "" },
        { "docSealSize", "" },
        { "docNameFont", "" },
        { "notesPosition", "" },
        { "slogan", "" },
        { "legalFooter", "" },
    };
    return fields;
}

// Each profile field is copied as text, and an empty or missing value takes its FORM_DEFAULTS
// text; a profile without docLogoSize, for example, shows "22". The form-only fields are skipped
// in the loop and are then derived from the stored country and phone.
Json formFromConfig(const Json& config)
{
    Json form = Json::object();
    for (const auto& f : profileFormFields()) {
        if (isFormOnly(f.name))
            continue;
        std::string value = util::text(config, f.name);
        if (value.empty())
            if (const auto* d = formDefault(f.name))
                value = std::string(d->text);
        form[std::string(f.name)] = value;
    }
    auto choice = clients::countryChoiceFor(util::str(config, "country"));
    form["country"] = choice.selected;
    form["countryOther"] = choice.otherCode;
    auto parts = clients::parsePhoneParts(util::str(config, "phone"));
    form["phoneDial"] = parts.dial;
    form["phoneLocal"] = clients::formatPhoneLocal(parts.local, parts.dial);
    // Only a non-empty IBAN is passed to formatIBAN; an empty one stays "".
    for (const char* key : { "iban", "qrIban" }) {
        std::string v = form[key].get<std::string>();
        if (!v.empty())
            form[key] = qrbill::formatIBAN(v);
    }
    return form;
}

// The country is compared as the single value its two form controls make together. When the stored
// value is empty and the form shows exactly that field's default, the field is skipped. An empty
// stored country counts as "CH". The first field that differs after comparable() returns true.
bool configFormDirty(const Json& saved, const Json& form)
{
    for (const auto& f : profileFormFields()) {
        if (isFormOnly(f.name))
            continue;
        std::string shown = f.name == "country"
            ? clients::getCountryValue(formText(form, "country"), formText(form, "countryOther"))
            : formText(form, f.name);
        std::string stored = util::text(saved, f.name);
        if (stored.empty())
            if (const auto* d = formDefault(f.name); d && shown == d->text)
                continue;
        if (f.name == "country" && stored.empty())
            stored = "CH";
        if (comparable(f.name, shown) != comparable(f.name, stored))
            return true;
    }
    return false;
}

// Only the first entry with this name and non-empty validators is used; an unknown name or one
// without validators gives nothing. The checksum wording replaces the validator's error only when
// validation already failed and the IBAN's problem is Invalid.
std::optional<clients::FieldError> checkProfileField(
    std::string_view name, std::string_view value, std::string_view country)
{
    for (const auto& f : profileFormFields()) {
        if (f.name != name || f.validators.empty())
            continue;
        auto error = clients::validateField(f.validators, value, country);
        if (error && name == "iban" && qrbill::ibanProblem(value) == qrbill::IbanProblem::Invalid)
            return clients::FieldError { "form.iban_checksum_bad_text", {} };
        return error;
    }
    return std::nullopt;
}

std::string autoHttps(std::string_view website)
{
    std::string value = util::trim(website);
    if (value.empty())
        return value;
    std::string lower = util::toLowerAscii(value);
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0)
        return value;
    return "https://" + value;
}

// Reads numbers and numeric strings; anything else, null included, gives fallback. Rounding comes
// before the clamp: 400.4 gives 365, and 0.4 rounds to 0 and then clamps to a minimum of 1.
int clampDays(const Json& value, int fallback, int minimum)
{
    double n = NAN;
    if (value.is_number())
        n = value.get<double>();
    else if (value.is_string())
        n = parseNumber(value.get<std::string>());
    if (std::isnan(n))
        return fallback;
    n = std::round(n);
    if (!std::isfinite(n))
        return fallback;
    return static_cast<int>(std::clamp(n, static_cast<double>(minimum), 365.0));
}

// "#AbC123" and "AbC123" both give "#AbC123", with the letter case kept; a three-digit shorthand,
// a trailing character or an empty text gives "".
std::string normalizeBrandColor(std::string_view text)
{
    std::string value = util::trim(text);
    if (!value.empty() && value[0] == '#')
        value.erase(0, 1);
    if (value.size() != 6 || !std::all_of(value.begin(), value.end(), isHexDigit))
        return {};
    return "#" + value;
}

// The checks run in this order: read-only, then all field validators (every issue is collected
// under one toast), then the QR-IBAN, then the saldo rate, and the ordinary IBAN last. Any refusal
// returns before the merge, so no config is produced. The result is DEFAULT_CONFIG overlaid with
// the saved profile and then with the fields written here, so keys this function does not write
// keep their saved values.
SubmitOutcome submitConfig(const Json& saved, const Json& form, const SubmitContext& context)
{
    if (context.readOnly)
        return refuse("sync.config_readonly");

    // Validate with the field validators, the website completed first.
    std::string country = clients::getCountryValue(formText(form, "country"), formText(form, "countryOther"));
    std::string website = autoHttps(formText(form, "website"));
    SubmitOutcome checked;
    for (const auto& f : profileFormFields()) {
        if (f.validators.empty())
            continue;
        std::string value = f.name == "website" ? website : formText(form, f.name);
        if (auto error = checkProfileField(f.name, value, country))
            checked.issues.push_back({ std::string(f.name), *error });
    }
    if (!checked.issues.empty()) {
        checked.errorKey = "val.form_invalid";
        return checked;
    }

    Json c = Json::object();
    for (const char* key :
        { "name", "street", "number", "zip", "city", "email", "bankName", "invoicePrefix", "creditPrefix", "slogan" })
        c[key] = util::trim(formText(form, key));
    c["legalFooter"] = formText(form, "legalFooter");
    c["country"] = country;

    std::string iban = compactUpper(formText(form, "iban"));
    std::string qrIban = compactUpper(formText(form, "qrIban"));
    // The QR-IBAN is refused here, before the bank directory lookup; the ordinary IBAN's own check
    // waits until after the counters.
    if (auto problem = qrbill::qrIbanProblem(qrIban))
        return refuse(ibanProblemKey(*problem));
    c["iban"] = iban;
    c["qrIban"] = qrIban;

    // The user's bank fields win; only empty ones are filled from the directory (ordinary IBAN first).
    std::string bic = compactUpper(formText(form, "bankBic"));
    // The bank is looked up from the ordinary IBAN first and from the QR-IBAN only when that
    // fails. It fills only a BIC or bank name that the form left empty.
    auto bank = qrbill::bankFromIban(iban);
    if (!bank)
        bank = qrbill::bankFromIban(qrIban);
    if (bank) {
        if (bic.empty())
            bic = bank->bic;
        if (util::trim(c["bankName"].get<std::string>()).empty())
            c["bankName"] = bank->name;
    }
    c["bankBic"] = bic;

    c["vatNumber"] = clients::normalizeVatNumber(formText(form, "vatNumber"));
    c["phone"] = util::trim(formText(form, "phone"));
    c["website"] = website;
    double vatRate = parseNumber(formText(form, "vatRate"));
    // A VAT rate that cannot be read keeps the saved one, or 8.1 when none was saved; any currency
    // other than "EUR" is stored as CHF.
    c["vatRate"] = std::isnan(vatRate) ? util::numOr(saved, "vatRate", 8.1) : vatRate;
    std::string currency = formText(form, "currency");
    c["currency"] = currency == "EUR" ? "EUR" : "CHF";

    std::string days = util::trim(formText(form, "paymentDays"));
    // An empty field keeps the saved days, clamped again; typed text is clamped, so "400" gives
    // 365 and "0" gives 1.
    c["paymentDays"] = days.empty() ? clampDays(util::field(saved, "paymentDays"), 30) : clampDays(Json(days), 30);

    // The measures, notes position, font and postal fields are written only when the form sent
    // them. A form without them keeps the saved values through the merge below.
    if (util::has(form, "docLogoSize"))
        for (const auto& m : MEASURES)
            c[std::string(m.name)] = measureOf(formText(form, m.name), m);
    if (util::has(form, "notesPosition"))
        c["notesPosition"] = formText(form, "notesPosition") == "top" ? "top" : "bottom";
    if (util::has(form, "docNameFont")) {
        std::string font = formText(form, "docNameFont");
        bool known = false;
        // Any key not among DOC_NAME_FONTS falls back to "serif-italic".
        for (const auto& f : docs::DOC_NAME_FONTS())
            known = known || f.key == font;
        c["docNameFont"] = known ? font : "serif-italic";
    }

    std::string method = formText(form, "vatMethod") == "saldo" ? "saldo" : "effective";
    double saldo = parseNumber(formText(form, "saldoRate"));
    if (std::isnan(saldo))
        saldo = 0;
    // With the saldo method, a rate of 0, a negative rate or an unreadable rate refuses the save.
    // A rate above 10 is stored as 10, and the effective method always stores 0.
    if (method == "saldo" && !(saldo > 0))
        return refuse("acc.saldo_rate_required");
    c["vatMethod"] = method;
    c["saldoRate"] = method == "saldo" ? std::min(saldo, 10.0) : 0.0;

    if (util::has(form, "postalLayout")) {
        c["postalLayout"] = docs::postal::normalizeLayout(Json(formText(form, "postalLayout")), "c65-right");
        c["postalOffsetX"] = docs::postal::clampOffset(Json(formText(form, "postalOffsetX")));
        c["postalOffsetY"] = docs::postal::clampOffset(Json(formText(form, "postalOffsetY")));
    }

    std::string color = normalizeBrandColor(formText(form, "brandColor"));
    // An invalid colour text keeps the saved colour, or the default when none was saved.
    c["brandColor"]
        = color.empty() ? (util::str(saved, "brandColor").empty() ? "#0e0e0c" : util::str(saved, "brandColor")) : color;
    c["logo"] = formText(form, "logo");

    // A counter's year moves only when the counter itself was changed, so the yearly restart still works
    // after a save in January.
    struct Counter {
        const char* field;
        const char* year;
    };
    // Example: with a saved nextNumber of 12 and a saved year of 2025, a form still showing 12
    // keeps 2025. Typing 1 sets context.currentYear. A profile without the counter, or without a
    // numeric year, also takes the current year.
    for (const Counter& k :
        { Counter { "nextNumber", "nextNumberYear" }, Counter { "nextCreditNumber", "nextCreditNumberYear" } }) {
        int value = counterOf(formText(form, k.field));
        c[k.field] = value;
        bool changed = !util::has(saved, k.field) || util::numOr(saved, k.field, 1) != value;
        const Json& savedYear = util::field(saved, k.year);
        c[k.year] = changed || !savedYear.is_number() ? context.currentYear : savedYear.get<double>();
    }

    if (auto problem = qrbill::ibanProblem(iban))
        return refuse(ibanProblemKey(*problem));

    // The saved profile is copied key by key over the defaults, so a non-object saved value leaves
    // only the defaults under the new fields.
    Json merged = model::DEFAULT_CONFIG();
    if (saved.is_object())
        for (const auto& [key, value] : saved.items())
            merged[key] = value;
    for (const auto& [key, value] : c.items())
        merged[key] = value;
    SubmitOutcome out;
    out.config = std::move(merged);
    return out;
}

}
