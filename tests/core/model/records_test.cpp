/*
 * Covers the rules that read invoice records held as loose Json. These decide which client an
 * invoice shows, whether it is a credit note, a template or issued, and its reference number and
 * currency. They also cover the tombstones written for deleted records and the parsing and
 * ordering of the "number.counter" clock strings used as sync revisions. Most checks are tables
 * run under SCOPED_TRACE, so a failing row reports its name.
 */
#include <gtest/gtest.h>

#include "core/model/model.h"

using namespace fenira;

TEST(InvoiceClient, SnapshotFirstThenLiveRecord)
{
    model::State state;
    state.clients.push_back(Json { { "id", "c1" }, { "name", "Live" } });
    // The client snapshot frozen on the invoice wins over the live client with the same id, and
    // only an invoice without a snapshot looks the client up in state.clients. An id found in
    // neither place gives null.
    Json withSnapshot { { "clientId", "c1" }, { "clientSnapshot", Json { { "id", "c1" }, { "name", "Frozen" } } } };
    Json withoutSnapshot { { "clientId", "c1" } };
    Json unknown { { "clientId", "zz" } };
    EXPECT_EQ(model::invoiceClient(state, withSnapshot)["name"], "Frozen");
    EXPECT_EQ(model::invoiceClient(state, withoutSnapshot)["name"], "Live");
    EXPECT_TRUE(model::invoiceClient(state, unknown).is_null());
    EXPECT_EQ(model::findClient(state, "zz"), nullptr);
}

// One rule for each question about an invoice record. The cases where the old copies of these rules disagreed are
// in the table: a number stored as a number, a frozen number of 0 or false, a template flag given as text.
struct InvoiceRuleCase {
    const char* name;
    const char* record;
    bool creditNote;
    bool templateRecord;
    bool issued;
    // The expected reference text, where a number stored as a Json number is expected back as its
    // decimal digits.
    const char* refNumber;
};

// A non-empty string in _issuedNumber replaces number and marks the record issued, while an empty
// string, 0 or false counts as no frozen number, so the record falls back to number and is not
// issued. A _numberProvisional of false or an importSource also make a record issued. Only the
// exact lowercase kind credit_note counts as a credit note, and any truthy-looking isTemplate,
// even the text "yes", marks a template. A non-object record answers false and an empty number to
// every question.
const InvoiceRuleCase kInvoiceRuleCases[] = {
    { "draft_with_proposal", R"({"kind":"invoice","number":"F-2026-0001","_numberProvisional":true})", false, false,
        false, "F-2026-0001" },
    { "no_kind_is_invoice", R"({"number":"F-2026-0002"})", false, false, false, "F-2026-0002" },
    { "credit_note", R"({"kind":"credit_note","number":"NC-2026-0001","_issuedNumber":"NC-2026-0001"})", true, false,
        true, "NC-2026-0001" },
    { "kind_in_capitals_is_no_credit_note", R"({"kind":"CREDIT_NOTE"})", false, false, false, "" },
    { "frozen_number_wins", R"({"number":"X-1","_issuedNumber":"F-2026-0007"})", false, false, true, "F-2026-0007" },
    { "empty_frozen_number_falls_back", R"({"number":"F-2026-0099","_issuedNumber":""})", false, false, false,
        "F-2026-0099" },
    { "typed_number", R"({"number":"RE 77","_numberProvisional":false})", false, false, true, "RE 77" },
    { "imported", R"({"number":"20260001","importSource":"bexio"})", false, false, true, "20260001" },
    { "number_stored_as_number", R"({"number":20260777})", false, false, false, "20260777" },
    { "frozen_number_zero_is_no_number", R"({"number":"F-1","_issuedNumber":0})", false, false, false, "F-1" },
    { "frozen_number_false_is_no_number", R"({"number":"F-1","_issuedNumber":false})", false, false, false, "F-1" },
    { "template", R"({"isTemplate":true,"number":""})", false, true, false, "" },
    { "template_flag_as_text", R"({"isTemplate":"yes"})", false, true, false, "" },
    { "template_flag_false", R"({"isTemplate":false})", false, false, false, "" },
    { "not_a_record", R"("text")", false, false, false, "" },
};

TEST(InvoiceRules, Table)
{
    for (const auto& c : kInvoiceRuleCases) {
        SCOPED_TRACE(c.name);
        Json record = Json::parse(c.record);
        EXPECT_EQ(model::isCreditNote(record), c.creditNote);
        EXPECT_EQ(model::isTemplate(record), c.templateRecord);
        EXPECT_EQ(model::isIssued(record), c.issued);
        EXPECT_EQ(model::invoiceRefNumber(record), c.refNumber);
    }
}

TEST(InvoiceCurrency, OwnThenProfileThenFrancs)
{
    model::State state;
    // The fallback order is the invoice's own currency, then the currency in config, then CHF. An
    // empty own currency counts as absent, so the last check falls through to EUR.
    EXPECT_EQ(model::invoiceCurrency(state, Json::object()), "CHF");
    state.config = Json { { "currency", "EUR" } };
    EXPECT_EQ(model::invoiceCurrency(state, Json::object()), "EUR");
    EXPECT_EQ(model::invoiceCurrency(state, Json { { "currency", "CHF" } }), "CHF");
    EXPECT_EQ(model::invoiceCurrency(state, Json { { "currency", "" } }), "EUR");
}

TEST(RecordTombstone, Table)
{
    const std::string device(32, 'd');
    struct Case {
        const char* name;
        bool syncOn;
        const char* recordRev;
        std::int64_t now;
        const char* expectedRev;
        const char* expectedDeleted;
    };
    // With sync on, the tombstone keeps the record's rev and gets a deleted clock later than both
    // that rev and now. Rev 1000.3 with now 5000 gives 5000.0. Rev 9000.3 is ahead of now, so its
    // counter goes up to 9000.4. Rev 5000.0 in the same millisecond gives 5000.1. A record without
    // _sync gets now minus one as its rev, 4999.0.
    const Case cases[] = {
        { "sync_off_records_nothing", false, "1000.0", 5000, nullptr, nullptr },
        { "later_now", true, "1000.3", 5000, "1000.3", "5000.0" },
        { "clock_ahead_of_now", true, "9000.3", 5000, "9000.3", "9000.4" },
        { "same_millis", true, "5000.0", 5000, "5000.0", "5000.1" },
        { "record_without_clock", true, nullptr, 5000, "4999.0", "5000.0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::State state;
        state.config = model::DEFAULT_CONFIG();
        // Tombstones are written only when sync is enabled in config, and the first row expects
        // none when it is off.
        state.config["sync"]["enabled"] = c.syncOn;
        Json record { { "id", "i1" } };
        if (c.recordRev)
            record["_sync"] = Json { { "rev", c.recordRev }, { "by", "x" }, { "deleted", nullptr } };
        state.invoices.push_back(record);
        model::recordTombstone(state, "i1", "invoices", device, c.now);
        if (!c.expectedRev) {
            EXPECT_TRUE(state.tombstones.empty());
            continue;
        }
        ASSERT_EQ(state.tombstones.size(), 1u);
        const Json& tombstone = state.tombstones[0];
        EXPECT_EQ(tombstone["id"], "i1");
        EXPECT_EQ(tombstone["coll"], "invoices");
        EXPECT_EQ(tombstone["_sync"]["rev"], c.expectedRev);
        // The by field names the deleting device, not "x", the earlier writer of the record.
        EXPECT_EQ(tombstone["_sync"]["by"], device);
        EXPECT_EQ(tombstone["_sync"]["deleted"], c.expectedDeleted);
    }
}

TEST(Clock, ParseAndCompare)
{
    // A missing counter reads as 0, and any non-digit text in either part makes the parse fail.
    EXPECT_EQ(model::parseClock("1765766806123.2"), (model::Clock { 1765766806123, 2 }));
    EXPECT_EQ(model::parseClock("12"), (model::Clock { 12, 0 }));
    EXPECT_FALSE(model::parseClock("abc"));
    EXPECT_FALSE(model::parseClock("1.x"));
    // Counters compare as numbers, not as text, so 5.9 comes before 5.10.
    EXPECT_LT(*model::parseClock("5.9"), *model::parseClock("5.10"));
}
