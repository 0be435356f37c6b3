/*
 * Checks the client form's validation and how it becomes a stored client record. Every case starts
 * from one valid Swiss form and applies a JSON patch of changes. validateClientForm is compared
 * through issuesText, which flattens its issues into "field:key " pairs, so both order and count
 * matter. buildClientRecord is tested for new and existing records, covering member order, number
 * conversion, derived country and phone, and removal of cleared optional members. A last test ties
 * each field's validator annotation to the validator registry.
 */
#include <gtest/gtest.h>

#include "core/clients/clients.h"
#include "core/util/json.h"

using namespace fenira;
using namespace fenira::clients;

namespace {

// Baseline form with every field present as a string, optional ones empty. Each case patches it
// with Json::update, so only the listed keys differ. It must stay valid on its own, since the
// valid_swiss case expects no issues.
Json swissForm()
{
    return Json::parse(R"({
        "name": "Rossi SA", "contactPerson": "", "vatNumber": "CHE-116.281.710 MWST", "street": "Via Nassa",
        "number": "5", "zip": "6900", "city": "Lugano", "country": "CH", "countryOther": "",
        "phoneDial": "41", "phoneLocal": "91 234 56 78", "email": "info@rossi.ch", "preferredLang": "",
        "paymentDays": "", "discount": "", "tags": "", "notes": ""
    })");
}

// Each issue adds field, colon, error key and a trailing space. An empty vector gives "", and two
// issues give e.g. "name:val.required email:val.email_invalid ", so order and count are both
// checked by one string comparison.
std::string issuesText(const std::vector<FieldIssue>& issues)
{
    std::string out;
    for (const FieldIssue& issue : issues)
        out += issue.field + ":" + issue.error.key + " ";
    return out;
}

}

TEST(ValidateClientForm, Table)
{
    struct Case {
        const char* name;
        const char* changes;
        const char* expected;
    };
    // Issues come out in the form's field order, not the patch's order: issues_in_form_order
    // patches email before name yet expects name first. Zip and VAT rules follow the country
    // value, so German values fail under the default CH.
    const Case cases[] = {
        { "valid_swiss", "{}", "" },
        { "name_missing", R"({ "name": "  " })", "name:val.required " },
        { "german_client", R"({ "country": "DE", "zip": "10115", "vatNumber": "DE123456789" })", "" },
        { "german_values_under_ch", R"({ "zip": "10115", "vatNumber": "DE123456789" })",
            "vatNumber:val.vat_invalid zip:val.zip_ch_invalid " },
        // An empty Other is stored as CH, so it must pass the Swiss rules.
        { "other_without_code", R"({ "country": "other", "countryOther": "", "zip": "10115" })",
            "zip:val.zip_ch_invalid " },
        { "other_with_code",
            R"({ "country": "other", "countryOther": "at", "zip": "A-1010", "vatNumber": "ATU12345678" })", "" },
        // Under foreign rules the formatted Swiss UID with its suffix is too long for the generic VAT shape.
        { "uid_under_foreign_rules", R"({ "country": "FR" })", "vatNumber:val.vat_invalid " },
        { "phone_eight_local_digits", R"({ "phoneLocal": "91 234 56 7" })", "" },
        { "phone_too_short", R"({ "phoneLocal": "91 23" })", "phoneLocal:val.phone_invalid " },
        { "email_bad", R"({ "email": "info@rossi" })", "email:val.email_invalid " },
        { "payment_days_ok", R"({ "paymentDays": "365", "discount": "12.5" })", "" },
        { "payment_days_range", R"({ "paymentDays": "366" })", "paymentDays:val.number_invalid " },
        { "payment_days_fraction", R"({ "paymentDays": "10.5" })", "paymentDays:val.number_invalid " },
        { "payment_days_negative", R"({ "paymentDays": "-1" })", "paymentDays:val.number_invalid " },
        { "payment_days_text", R"({ "paymentDays": "abc" })", "paymentDays:val.number_invalid " },
        { "discount_step", R"({ "discount": "12.3" })", "discount:val.number_invalid " },
        { "discount_range", R"({ "discount": "100.5" })", "discount:val.number_invalid " },
        { "issues_in_form_order", R"({ "email": "x", "name": "" })", "name:val.required email:val.email_invalid " },
    };
    // Each case gets a fresh copy of the base form, so earlier patches can't leak into later
    // cases; SCOPED_TRACE labels any failure with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json form = swissForm();
        form.update(Json::parse(c.changes));
        EXPECT_EQ(issuesText(validateClientForm(form)), c.expected);
    }
}

// For a new record (nullptr existing) the id comes from the third argument and the name keeps its
// surrounding spaces. paymentDays "30" becomes the number 30, and the dial and local parts merge
// into one "+41 ..." phone. Members with no stored counterpart or an empty discount are not
// emitted.
TEST(BuildClientRecord, NewClientInRecordOrder)
{
    Json form = swissForm();
    form["name"] = " Rossi SA ";
    form["paymentDays"] = "30";
    form["preferredLang"] = "de";
    Json record = buildClientRecord(nullptr, form, "dev-abc");
    // The stringified record is compared verbatim, so any change in member order, number
    // formatting or an extra member fails here.
    EXPECT_EQ(util::jsonStringify(record),
        R"({"id":"dev-abc","name":" Rossi SA ","contactPerson":"","vatNumber":"CHE-116.281.710 MWST",)"
        R"("street":"Via Nassa","number":"5","zip":"6900","city":"Lugano","country":"CH",)"
        R"("phone":"+41 91 234 56 78","email":"info@rossi.ch","preferredLang":"de","paymentDays":30,)"
        R"("tags":"","notes":""})");
}

// Editing keeps the existing id, ignores the fallback id and overwrites fields from the form.
// Members the form leaves empty are removed rather than taken from the old record. Members the
// form doesn't know, such as _sync and the numeric id member, are carried over unchanged.
TEST(BuildClientRecord, EditKeepsOtherMembersAndClearsOverrides)
{
    Json existing = Json::parse(R"({
        "id": "c1", "name": "Old", "paymentDays": 45, "discount": 5, "preferredLang": "fr",
        "_sync": { "rev": "1700000000000.0", "by": "dev", "deleted": null }, "_bexioId": 17
    })");
    Json form = swissForm();
    form["discount"] = "7.5";
    form["phoneLocal"] = "";
    Json record = buildClientRecord(existing, form, "unused");
    EXPECT_EQ(record["id"], "c1");
    EXPECT_EQ(record["name"], "Rossi SA");
    // The form's empty paymentDays and preferredLang remove the existing 45 and "fr" instead of
    // falling back to them.
    EXPECT_FALSE(record.contains("paymentDays"));
    EXPECT_FALSE(record.contains("preferredLang"));
    // A non-empty discount "7.5" replaces the old 5 and is stored as a number.
    EXPECT_EQ(record["discount"], 7.5);
    // With phoneLocal emptied the phone is "" although phoneDial is still "41", matching
    // phoneValue("41", "") giving "".
    EXPECT_EQ(record["phone"], "");
    EXPECT_EQ(record["_sync"], existing["_sync"]);
    EXPECT_EQ(record["_bexioId"], 17);
    // Members keep their place; new ones follow.
    EXPECT_EQ(record.begin().key(), "id");
    EXPECT_EQ(std::next(record.begin()).key(), "name");
}

// Country comes from the select, or for "other" from countryOther upper-cased, with CH when that
// is empty. Phone is dial plus local digits regrouped by that dial's mask: "30-1234-5678" under 49
// becomes "+49 301 2345 678". An unknown dial such as 999 yields the Swiss form "+41 91 234 56
// 78".
TEST(BuildClientRecord, CountryAndPhoneComeFromTheirParts)
{
    struct Case {
        const char* name;
        const char* changes;
        const char* country;
        const char* phone;
    };
    const Case cases[] = {
        { "listed", R"({ "country": "IT", "phoneDial": "39", "phoneLocal": "347 123 4567" })", "IT",
            "+39 347 123 4567" },
        { "other_code", R"({ "country": "other", "countryOther": "at" })", "AT", "+41 91 234 56 78" },
        { "other_empty", R"({ "country": "other", "countryOther": "" })", "CH", "+41 91 234 56 78" },
        { "unknown_dial", R"({ "phoneDial": "999", "phoneLocal": "912345678" })", "CH", "+41 91 234 56 78" },
        { "local_regrouped", R"({ "phoneDial": "49", "phoneLocal": "30-1234-5678" })", "CH", "+49 301 2345 678" },
        { "language_not_offered", R"({ "preferredLang": "xx" })", "CH", "+41 91 234 56 78" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json form = swissForm();
        form.update(Json::parse(c.changes));
        Json record = buildClientRecord(nullptr, form, "n");
        EXPECT_EQ(record["country"], c.country);
        EXPECT_EQ(record["phone"], c.phone);
        // Both the base form's empty preferredLang and the unoffered "xx" leave the member out of
        // the record.
        EXPECT_FALSE(record.contains("preferredLang"));
    }
}

// Each field's validators text is a space-separated list of validator names. It is split on single
// spaces and every piece must be known to isValidator, so a misspelled rule in a field definition
// fails here.
TEST(ClientFormFields, AnnotationsUseKnownValidators)
{
    for (const FormField& field : clientFormFields()) {
        SCOPED_TRACE(std::string(field.name));
        std::string annotation(field.validators);
        std::size_t start = 0;
        while (start < annotation.size()) {
            std::size_t end = annotation.find(' ', start);
            if (end == std::string::npos)
                end = annotation.size();
            EXPECT_TRUE(isValidator(annotation.substr(start, end - start)));
            // Stepping past the space; after the last token start exceeds the size and the loop
            // ends.
            start = end + 1;
        }
    }
}
