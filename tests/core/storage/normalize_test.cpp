/*
 * Checks that normalizeData repairs a loaded payload: it fills profile defaults, cleans services
 * and invoice lines, gives fresh ids to duplicate or empty ids, seeds sync metadata and revisions,
 * and keeps unknown fields. Each table case applies a small JSON payload to a State and normalises
 * it. It then serialises the vault with vaultPayload and compares the value found at a JSON
 * pointer. The same table runs a second time to show that a second normalisation changes nothing.
 * Duplicate ids and parseIsoMillis also have tests of their own.
 */
#include <gtest/gtest.h>

#include "core/model/model.h"
#include "core/storage/normalize.h"
#include "core/util/json.h"

using namespace fenira;

namespace {

// A fixed device id and time: ids generated for duplicates must start with this id and a dash, and
// seeded sync records name it in "by".
const storage::NormalizeContext kContext { "0123456789abcdef0123456789abcdef", 1765000000000 };

// A parse failure is reported together with the payload text, so the failing case is named.
model::State stateFrom(const char* payloadText)
{
    auto payload = util::jsonParse(payloadText);
    EXPECT_TRUE(payload.has_value()) << payloadText;
    model::State state;
    model::applyPayload(state, *payload);
    return state;
}

// One repair: the payload, a JSON pointer into the serialised vault and the value expected there
// ("<absent>" for a key that must not exist).
struct Case {
    const char* name;
    const char* payload;
    const char* pointer;
    // Besides JSON text, expected may be <absent>, <svc> for a generated id starting with svc_, or
    // <uid2> for one starting with the device id and a dash.
    const char* expected;
};

// Each case checks one value, so cases sharing a payload, such as line_qty_text and
// line_price_text, look at different pointers. Worked examples: postalOffsetX 7.3 is clamped to 5,
// postalOffsetY -2.26 goes to the half step -2.5, unitPrice "12.345" rounds to 12.35, and
// createdAt 2026-01-02T03:04:05.006Z seeds rev "1767323045006.0". A line rate that is out of range
// or text falls back to the invoice rate. A missing line rate falls back to the config rate when
// one is set.
constexpr Case kCases[] = {
    // Profile.
    { "profile_credit_prefix_default", R"({"config":{"name":"A"}})", "/config/creditPrefix", R"("NC")" },
    { "profile_next_credit_default", R"({"config":{}})", "/config/nextCreditNumber", "1" },
    { "profile_backup_days_default", R"({"config":{}})", "/config/backupReminderDays", "7" },
    { "profile_brand_colour_default", R"({"config":{}})", "/config/brandColor", R"("#0e0e0c")" },
    { "profile_lock_enabled_default", R"({"config":{}})", "/config/lockEnabled", "false" },
    { "profile_lock_pin_default", R"({"config":{}})", "/config/lockPinHash", R"("")" },
    { "profile_lock_minutes_default", R"({"config":{}})", "/config/lockMinutes", "15" },
    { "profile_stored_null_kept", R"({"config":{"creditPrefix":null}})", "/config/creditPrefix", "null" },
    { "profile_notes_top_kept", R"({"config":{"notesPosition":"top"}})", "/config/notesPosition", R"("top")" },
    { "profile_notes_other_bottom", R"({"config":{"notesPosition":"middle"}})", "/config/notesPosition",
        R"("bottom")" },
    { "profile_notes_missing_bottom", R"({"config":{}})", "/config/notesPosition", R"("bottom")" },
    { "profile_old_layout_none", R"({"config":{}})", "/config/postalLayout", R"("none")" },
    { "profile_layout_kept", R"({"config":{"postalLayout":"c5-left"}})", "/config/postalLayout", R"("c5-left")" },
    { "profile_unknown_layout_none", R"({"config":{"postalLayout":"c4"}})", "/config/postalLayout", R"("none")" },
    { "profile_offset_clamped", R"({"config":{"postalOffsetX":7.3}})", "/config/postalOffsetX", "5" },
    { "profile_offset_half_step", R"({"config":{"postalOffsetY":-2.26}})", "/config/postalOffsetY", "-2.5" },
    { "profile_offset_text_zero", R"({"config":{"postalOffsetX":"abc"}})", "/config/postalOffsetX", "0" },
    { "profile_accounting_created", R"({"config":{}})", "/config/accounting",
        R"({"enabled":false,"accounts":{"bank":"1020","receivables":"1100","revenue":"3400","vatDue":"2200"}})" },
    { "profile_accounting_kept", R"({"config":{"accounting":{"enabled":true}}})", "/config/accounting",
        R"({"enabled":true})" },
    // Services.
    { "service_non_object_dropped", R"({"services":[5,"x",{"id":"s1","name":"A"}]})", "/services/0/id", R"("s1")" },
    { "service_missing_id", R"({"services":[{"name":"A"}]})", "/services/0/id", "<svc>" },
    { "service_name_cut",
        R"({"services":[{"id":"s","name":"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"}]})",
        "/services/0/name",
        R"("012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789")" },
    { "service_code_trimmed", R"({"services":[{"id":"s","code":"  A1  "}]})", "/services/0/code", R"("A1")" },
    { "service_blank_code_removed", R"({"services":[{"id":"s","code":"   "}]})", "/services/0/code", "<absent>" },
    { "service_price_rounded", R"({"services":[{"id":"s","unitPrice":"12.345"}]})", "/services/0/unitPrice", "12.35" },
    { "service_negative_price", R"({"services":[{"id":"s","unitPrice":-3}]})", "/services/0/unitPrice", "0" },
    { "service_legacy_vat", R"({"services":[{"id":"s","vat":7.7}]})", "/services/0/vat", "8.1" },
    { "service_legacy_reduced_vat", R"({"services":[{"id":"s","vat":2.5}]})", "/services/0/vat", "2.6" },
    { "service_legacy_special_vat", R"({"services":[{"id":"s","vat":3.7}]})", "/services/0/vat", "3.8" },
    { "service_missing_vat", R"({"services":[{"id":"s"}]})", "/services/0/vat", "8.1" },
    { "service_empty_vat_zero", R"({"services":[{"id":"s","vat":""}]})", "/services/0/vat", "0" },
    { "service_odd_vat", R"({"services":[{"id":"s","vat":5}]})", "/services/0/vat", "8.1" },
    { "service_unit", R"({"services":[{"id":"s","unit":"Stunden"}]})", "/services/0/unit", R"("h")" },
    { "service_unit_kept", R"({"services":[{"id":"s","unit":"km"}]})", "/services/0/unit", R"("km")" },
    { "service_currency", R"({"services":[{"id":"s","currency":"USD"}]})", "/services/0/currency", R"("CHF")" },
    { "service_archived_bool", R"({"services":[{"id":"s","archived":1}]})", "/services/0/archived", "true" },
    { "service_category_cut",
        R"({"services":[{"id":"s","category":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}]})",
        "/services/0/category", R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")" },
    // Invoices.
    { "invoice_credit_kind", R"({"config":{"creditPrefix":"NC"},"invoices":[{"id":"i","number":"NC-2025-0003"}]})",
        "/invoices/0/kind", R"("credit_note")" },
    { "invoice_invoice_kind", R"({"config":{"creditPrefix":"NC"},"invoices":[{"id":"i","number":"F-2025-0003"}]})",
        "/invoices/0/kind", R"("invoice")" },
    { "invoice_kind_kept", R"({"invoices":[{"id":"i","kind":"invoice","number":"NC-1"}]})", "/invoices/0/kind",
        R"("invoice")" },
    { "invoice_issued_number", R"({"invoices":[{"id":"i","number":"F-2025-0001"}]})", "/invoices/0/_issuedNumber",
        R"("F-2025-0001")" },
    { "invoice_provisional_not_issued", R"({"invoices":[{"id":"i","number":"F-2025-0001","_numberProvisional":true}]})",
        "/invoices/0/_issuedNumber", "<absent>" },
    { "invoice_issued_number_kept", R"({"invoices":[{"id":"i","number":"F-2","_issuedNumber":"F-1"}]})",
        "/invoices/0/_issuedNumber", R"("F-1")" },
    { "line_comma_rate", R"({"invoices":[{"id":"i","items":[{"vatRate":"8,1"}]}]})", "/invoices/0/items/0/vatRate",
        "8.1" },
    { "line_odd_rate_kept", R"({"invoices":[{"id":"i","items":[{"vatRate":5}]}]})", "/invoices/0/items/0/vatRate",
        "5" },
    { "line_historic_rate_kept", R"({"invoices":[{"id":"i","items":[{"vatRate":7.7}]}]})",
        "/invoices/0/items/0/vatRate", "7.7" },
    { "line_rate_too_high", R"({"invoices":[{"id":"i","vatRate":2.6,"items":[{"vatRate":150}]}]})",
        "/invoices/0/items/0/vatRate", "2.6" },
    { "line_rate_text", R"({"invoices":[{"id":"i","vatRate":3.8,"items":[{"vatRate":"abc"}]}]})",
        "/invoices/0/items/0/vatRate", "3.8" },
    { "line_rate_missing_config_fallback", R"({"config":{"vatRate":2.6},"invoices":[{"id":"i","items":[{}]}]})",
        "/invoices/0/items/0/vatRate", "2.6" },
    { "line_rate_missing_default", R"({"invoices":[{"id":"i","items":[{"vatRate":""}]}]})",
        "/invoices/0/items/0/vatRate", "8.1" },
    { "line_qty_text", R"({"invoices":[{"id":"i","items":[{"qty":"3","price":"x"}]}]})", "/invoices/0/items/0/qty",
        "3" },
    { "line_price_text", R"({"invoices":[{"id":"i","items":[{"qty":"3","price":"x"}]}]})", "/invoices/0/items/0/price",
        "0" },
    { "line_no_discount_key", R"({"invoices":[{"id":"i","items":[{}]}]})", "/invoices/0/items/0/discountPct",
        "<absent>" },
    { "line_zero_discount_removed", R"({"invoices":[{"id":"i","items":[{"discountPct":0}]}]})",
        "/invoices/0/items/0/discountPct", "<absent>" },
    { "line_discount_capped", R"({"invoices":[{"id":"i","items":[{"discountPct":250}]}]})",
        "/invoices/0/items/0/discountPct", "100" },
    { "line_code_cut",
        R"({"invoices":[{"id":"i","items":[{"code":" 01234567890123456789012345678901234567890123 "}]}]})",
        "/invoices/0/items/0/code", R"("0123456789012345678901234567890123456789")" },
    { "line_blank_code_removed", R"({"invoices":[{"id":"i","items":[{"code":""}]}]})", "/invoices/0/items/0/code",
        "<absent>" },
    // Identities.
    { "duplicate_id_replaced", R"({"invoices":[{"id":"a"},{"id":"a"}]})", "/invoices/1/id", "<uid2>" },
    { "first_of_duplicates_kept", R"({"invoices":[{"id":"a"},{"id":"a"}]})", "/invoices/0/id", R"("a")" },
    { "empty_client_id_replaced", R"({"clients":[{"id":""}]})", "/clients/0/id", "<uid2>" },
    // Containers and sync metadata.
    { "journal_meta_default", R"({"journalMeta":5})", "/journalMeta", R"({"seq":0,"reg":{}})" },
    { "account_id_from_number", R"({"accounts":[{"number":"1020"}]})", "/accounts/0/id", R"("acct-1020")" },
    { "sync_seed_from_created", R"({"clients":[{"id":"c","createdAt":"2026-01-02T03:04:05.006Z"}]})",
        "/clients/0/_sync", R"({"rev":"1767323045006.0","by":"0123456789abcdef0123456789abcdef","deleted":null})" },
    { "sync_seed_default_one", R"({"journal":[{"id":"j"}]})", "/journal/0/_sync/rev", R"("1.0")" },
    { "sync_seed_bad_date", R"({"services":[{"id":"s","createdAt":"yesterday"}]})", "/services/0/_sync/rev",
        R"("1.0")" },
    { "sync_kept", R"({"clients":[{"id":"c","_sync":{"rev":"5.2","by":"x","deleted":null}}]})", "/clients/0/_sync/rev",
        R"("5.2")" },
    { "rev_seeded", R"({})", "/_rev", R"({"config":"1.0","openings":"1.0","budget":"1.0"})" },
    { "unknown_fields_survive", R"({"clients":[{"id":"c","legacyField":{"a":[1,2]}}]})", "/clients/0/legacyField",
        R"({"a":[1,2]})" },
};

// A parameterised fixture over Case; it adds no state of its own.
class NormalizeData : public testing::TestWithParam<Case> { };

TEST_P(NormalizeData, Repairs)
{
    const Case& c = GetParam();
    model::State state = stateFrom(c.payload);
    // The repair runs on the State, and vaultPayload then gives the JSON that the pointer looks
    // into, as it would be saved.
    storage::normalizeData(state, kContext);
    Json vault = model::vaultPayload(state);
    Json::json_pointer pointer(c.pointer);
    std::string expected = c.expected;
    // Absence is checked first because every other marker needs the key to exist.
    if (expected == "<absent>") {
        EXPECT_FALSE(vault.contains(pointer)) << util::jsonStringify(vault);
        return;
    }
    ASSERT_TRUE(vault.contains(pointer)) << util::jsonStringify(vault);
    const Json& actual = vault[pointer];
    // Generated ids are not fixed in advance, so only their prefix is compared.
    if (expected == "<svc>") {
        ASSERT_TRUE(actual.is_string());
        EXPECT_TRUE(actual.get<std::string>().starts_with("svc_")) << actual;
    } else if (expected == "<uid2>") {
        ASSERT_TRUE(actual.is_string());
        EXPECT_TRUE(actual.get<std::string>().starts_with(kContext.deviceId + "-")) << actual;
    } else {
        // Parsing the expected text and stringifying both sides makes the comparison independent
        // of the spacing and formatting in the table.
        EXPECT_EQ(util::jsonStringify(actual), util::jsonStringify(*util::jsonParse(expected)));
    }
}

// Each instance is named after its case, so a failure names the repair that broke.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeData, testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// Every case again: a second run changes nothing.
TEST(NormalizeDataTwice, IsIdempotent)
{
    // Every case is normalised, serialised, normalised again and must serialise identically. This
    // means generated ids and seeded sync records must not be produced a second time.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        model::State state = stateFrom(c.payload);
        storage::normalizeData(state, kContext);
        std::string once = model::serializeVault(state);
        storage::normalizeData(state, kContext);
        EXPECT_EQ(model::serializeVault(state), once);
    }
}

TEST(NormalizeDataTwice, DuplicateIdsBecomeIndependentRecords)
{
    model::State state = stateFrom(R"({"invoices":[{"id":"a","status":"open"},{"id":"a","status":"open"}]})");
    auto report = storage::normalizeData(state, kContext);
    // Only the second of the two records gets a new id, and the report counts that one
    // replacement.
    EXPECT_EQ(report.invoices.ids, 1);
    ASSERT_NE(state.invoices[0]["id"], state.invoices[1]["id"]);
    state.invoices[0]["status"] = "paid";
    // A change to one record must not show in the other, so the two are separate objects after the
    // repair.
    EXPECT_EQ(state.invoices[1]["status"], "open");
}

TEST(ParseIsoMillis, Forms)
{
    // A date alone means midnight UTC: one day after the epoch is 86 400 000 ms.
    EXPECT_EQ(storage::parseIsoMillis("1970-01-02"), 86400000);
    EXPECT_EQ(storage::parseIsoMillis("2026-01-02T03:04:05.006Z"), 1767323045006);
    // The +01:00 offset is subtracted, so 04:04:05.006 at +01:00 is the same instant as
    // 03:04:05.006Z.
    EXPECT_EQ(storage::parseIsoMillis("2026-01-02T04:04:05.006+01:00"), 1767323045006);
    // An impossible day, an hour of 25 and text that is not a date all give nullopt, not a
    // rolled-over time.
    EXPECT_EQ(storage::parseIsoMillis("2026-02-30"), std::nullopt);
    EXPECT_EQ(storage::parseIsoMillis("2026-01-02T25:00"), std::nullopt);
    EXPECT_EQ(storage::parseIsoMillis("soon"), std::nullopt);
}

}
