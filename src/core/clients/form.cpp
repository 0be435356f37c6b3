/*
 * Validates the client form and turns it into a stored record. FIELDS drives the validation order
 * and RECORD_ORDER the write order. The country and phone inputs are folded into one member each.
 * Every check runs against the country returned by getCountryValue, so values are validated under
 * the same country that is saved with them.
 */
#include <algorithm>
#include <cmath>

#include "core/clients/clients.h"
#include "core/clients/detail.h"
#include "core/util/access.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::clients {

namespace {

    // Issues come back in this order. countryOther, phoneDial and phoneLocal exist only on the
    // form and have no record member.
    constexpr FormField FIELDS[] = {
        { "name", "required" },
        { "contactPerson", "" },
        { "vatNumber", "vat_client" },
        { "street", "" },
        { "number", "" },
        { "zip", "zip_client" },
        { "city", "" },
        { "country", "" },
        { FIELD_COUNTRY_OTHER, "" },
        { FIELD_PHONE_DIAL, "" },
        // The dial code sits in its own choice, so only the digit-count rule applies to the local part.
        { FIELD_PHONE_LOCAL, "phone" },
        { "email", "email" },
        { "preferredLang", "" },
        { "paymentDays", "" },
        { "discount", "" },
        { "tags", "" },
        { "notes", "" },
    };

    // "phone" stands for the two phone inputs, and countryOther is folded into "country".
    constexpr std::string_view RECORD_ORDER[] = {
        "name",
        "contactPerson",
        "vatNumber",
        "street",
        "number",
        "zip",
        "city",
        "country",
        "phone",
        "email",
        "preferredLang",
        "paymentDays",
        "discount",
        "tags",
        "notes",
    };

    std::string formCountry(const Json& form)
    {
        return getCountryValue(util::text(form, "country"), util::text(form, FIELD_COUNTRY_OTHER));
    }

    // Number(text) of a non-blank field; nullopt when the field is blank.
    std::optional<double> formNumber(const Json& form, std::string_view key)
    {
        std::string value = util::trim(util::text(form, key));
        if (value.empty())
            return std::nullopt;
        return util::jsNumberFromText(value);
    }

    bool validPaymentDays(double days)
    {
        // 30 passes, while 30.5 and 366 fail.
        return std::isfinite(days) && days >= 0 && days <= 365 && std::floor(days) == days;
    }

    bool validDiscount(double discount)
    {
        // Doubling tests for half-steps: 12.5 gives 25 and passes, 12.25 gives 24.5 and fails.
        return std::isfinite(discount) && discount >= 0 && discount <= 100 && std::floor(discount * 2) == discount * 2;
    }

    bool isClientLang(std::string_view code)
    {
        return std::find(CLIENT_LANGS.begin(), CLIENT_LANGS.end(), code) != CLIENT_LANGS.end();
    }

}

std::span<const FormField> clientFormFields() { return FIELDS; }

std::vector<FieldIssue> validateClientForm(const Json& form)
{
    std::vector<FieldIssue> issues;
    std::string country = formCountry(form);
    for (const FormField& field : FIELDS) {
        // Annotated fields go through validateField. Of the unannotated fields, only the two
        // number fields are checked below.
        if (!field.validators.empty()) {
            if (auto refused = validateField(field.validators, util::text(form, field.name), country))
                issues.push_back({ std::string(field.name), *refused });
            continue;
        }
        // The page offers these as number inputs with bounds, but its values cannot be trusted.
        if (field.name == "paymentDays" || field.name == "discount") {
            auto value = formNumber(form, field.name);
            // A blank field passes. A text whose number is not finite fails both range tests.
            bool valid = !value || (field.name == "paymentDays" ? validPaymentDays(*value) : validDiscount(*value));
            if (!valid)
                issues.push_back({ std::string(field.name), FieldError { "val.number_invalid", {} } });
        }
    }
    return issues;
}

Json buildClientRecord(const Json& existing, const Json& form, std::string_view newId)
{
    // A non-object `existing` starts a record holding only the new id. An existing record keeps
    // its own id and ignores newId.
    Json record = existing.is_object() ? existing : Json { { "id", std::string(newId) } };
    // Record order, so a new client's members read as the record table lists them.
    for (std::string_view key : RECORD_ORDER) {
        std::string member(key);
        if (key == "country") {
            // Each member is written only when the form carries its input, so members whose inputs
            // are absent keep their stored values.
            if (util::has(form, "country"))
                record[member] = formCountry(form);
        } else if (key == "phone") {
            if (util::has(form, FIELD_PHONE_DIAL) || util::has(form, FIELD_PHONE_LOCAL)) {
                std::string dial = util::text(form, FIELD_PHONE_DIAL);
                // An unknown dial is stored as 41. Local text is stripped to digits, and
                // phoneValue gives "" when none remain, so the phone is cleared.
                if (!isPhoneDial(dial))
                    dial = "41";
                record[member] = phoneValue(dial, detail::digitsOf(util::text(form, FIELD_PHONE_LOCAL)));
            }
        } else if (key == "preferredLang") {
            // Clearing an override removes it, so the default applies again.
            if (util::has(form, key)) {
                std::string lang = util::text(form, key);
                if (isClientLang(lang))
                    record[member] = lang;
                else
                    record.erase(member);
            }
        } else if (key == "paymentDays" || key == "discount") {
            if (util::has(form, key)) {
                auto value = formNumber(form, key);
                // A blank or non-finite number erases the member instead of storing it.
                if (value && std::isfinite(*value))
                    record[member] = *value;
                else
                    record.erase(member);
            }
        } else if (util::has(form, key)) {
            // Text is stored as typed, without trimming.
            record[member] = util::text(form, key);
        }
    }
    return record;
}

}
