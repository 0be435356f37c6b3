/*
 * Exercises the invoice lifecycle of fenira::invoicing with gtest: numbering, saving and its
 * refusals, confirmation questions, paying and reopening, duplication, templates, credit notes,
 * draft line editing, deletion and QR reference keys. Helpers build a base State with the default
 * profile and two clients, a Context with a fixed day and millisecond clock, and ready-made issued
 * records. Table tests run every row on a fresh state under SCOPED_TRACE. Confirmation flows call
 * the same function twice: first without Answers, expecting NeedsConfirmation and no change, then
 * with the matching Answers flag set.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/access.h"
#include "core/util/json.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::invoicing;

namespace {

// Parses JSON test input. A parse failure is reported as a non-fatal failure that names the text,
// and a default-constructed Json is returned so the test can go on and fail on its own assertions.
Json parse(const char* text)
{
    auto parsed = fenira::util::jsonParse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// Fixed device id passed in every Context; new draft ids are expected to start with it followed by
// "-".
constexpr const char* DEVICE = "0123456789abcdef0123456789abcdef";

// Builds the Context for one call from the day as a "YYYY-MM-DD" string, a clock in milliseconds
// and the fixed device. With the default clock, a manual payment on 2026-03-15 is expected to be
// stamped "2026-03-15T10:00:00.000Z".
Context at(const char* today, std::int64_t nowMs = 1773568800000) { return Context { today, nowMs, DEVICE, "" }; }

// The tests lean on this state: new drafts pick c1 first, the default profile starts the counter
// at 1 and gives 30 payment days, and c1 brings its own 10 days and 5 % discount while c2 has
// neither.
State baseState()
{
    State state;
    state.lang = "en";
    state.config = fenira::model::DEFAULT_CONFIG();
    state.config["name"] = "Muster GmbH";
    state.clients = parse(
        R"([{"id":"c1","name":"Müller AG","city":"Bern","paymentDays":10,"discount":5,"email":"info@mueller.ch"},
                              {"id":"c2","name":"Rossi SA","city":"Lugano"}])");
    return state;
}

// Builds a record that is already issued, since number and _issuedNumber are equal. It has one
// line of quantity 1 at 8.1 % VAT added on top, so the default price of 1000 gives a total of
// 1081.00. Credit notes are created as paid, invoices as open.
Json invoice(const char* id, const char* number, const char* date, double price = 1000, const char* kind = "invoice")
{
    return Json { { "id", id }, { "kind", kind }, { "number", number }, { "_issuedNumber", number }, { "date", date },
        { "dueDate", "" }, { "clientId", "c1" },
        { "items",
            Json::array({ Json { { "description", "Work" }, { "qty", 1 }, { "price", price }, { "vatRate", 8.1 } } }) },
        { "vatRate", 8.1 }, { "vatIncluded", false },
        { "status", std::string(kind) == "credit_note" ? "paid" : "open" } };
}

// Opens a new draft dated `date` with one billable line and saves it.
Outcome issue(State& state, const char* today, const char* date, const char* kind = "invoice")
{
    // newInvoice proposes a number for today's date; setDraftDate then moves the draft to `date`
    // while `today` stays the reference day for the year checks.
    Json draft = newInvoice(state, at(today), kind).draft;
    setDraftDate(draft, state, date, today);
    // The default line has no price above 0 and would count as blank, so without a price the save
    // is refused with NoItems.
    draft["items"][0]["price"] = 100;
    draft["items"][0]["description"] = "Consulting";
    return saveInvoice(state, draft, at(today));
}

}

// One row of the numbering table. invoices replaces the whole list, config is merged over the base
// profile, and date is the document's date while today is the day of the call.
struct NumberCase {
    const char* name;
    const char* invoices;
    const char* config; // merged into the profile
    const char* kind;
    const char* date;
    const char* today;
    const char* expected;
};

// The rows pin down the rule. A number is prefix-year-sequence with at least four digits. Only
// same-prefix, same-kind numbers of the document's year count, and the result is the larger of the
// highest sequence plus one and the nextNumber floor. The floor applies only when nextNumberYear
// equals the document year, or when it is missing and the document is in today's year. Example:
// floor 100 with F-2026-0120 present gives 0121, not 0100.
const NumberCase kNumberCases[] = {
    { "first_of_new_year_after_last_years_series", R"([{"kind":"invoice","number":"F-2026-0042"}])",
        R"({"nextNumber":43,"nextNumberYear":2026})", "invoice", "2027-01-04", "2027-01-04", "F-2027-0001" },
    { "counter_floor_in_current_year", "[]", R"({"nextNumber":100,"nextNumberYear":2026})", "invoice", "2026-05-01",
        "2026-05-01", "F-2026-0100" },
    { "highest_above_floor_wins", R"([{"kind":"invoice","number":"F-2026-0120"}])",
        R"({"nextNumber":100,"nextNumberYear":2026})", "invoice", "2026-05-01", "2026-05-01", "F-2026-0121" },
    { "counter_of_another_year_ignored", "[]", R"({"nextNumber":100,"nextNumberYear":2025})", "invoice", "2026-05-01",
        "2026-05-01", "F-2026-0001" },
    { "counter_without_year_applies_to_current_year", "[]", R"({"nextNumber":50})", "invoice", "2026-05-01",
        "2026-05-01", "F-2026-0050" },
    { "counter_without_year_not_for_next_year", "[]", R"({"nextNumber":50})", "invoice", "2027-01-02", "2026-12-31",
        "F-2027-0001" },
    { "document_of_next_year_never_takes_this_years_number", R"([{"kind":"invoice","number":"F-2026-0007"}])", "{}",
        "invoice", "2027-01-02", "2026-12-31", "F-2027-0001" },
    { "sequence_9999_then_10000", R"([{"kind":"invoice","number":"F-2026-9999"}])", "{}", "invoice", "2026-05-01",
        "2026-05-01", "F-2026-10000" },
    { "prefix_changed_starts_new_series", R"([{"kind":"invoice","number":"F-2026-0005"}])", R"({"invoicePrefix":"RE"})",
        "invoice", "2026-05-01", "2026-05-01", "RE-2026-0001" },
    { "credit_notes_have_their_own_series",
        R"([{"kind":"invoice","number":"F-2026-0010"},{"kind":"credit_note","number":"NC-2026-0003"}])", "{}",
        "credit_note", "2026-05-01", "2026-05-01", "NC-2026-0004" },
    { "record_without_kind_counts_as_invoice", R"([{"number":"F-2026-0004"}])", "{}", "invoice", "2026-05-01",
        "2026-05-01", "F-2026-0005" },
    { "numbers_of_other_shapes_ignored",
        R"([{"kind":"invoice","number":"F-2026-0009b"},{"kind":"invoice","number":"XF-2026-0100"}])", "{}", "invoice",
        "2026-05-01", "2026-05-01", "F-2026-0001" },
    { "date_without_valid_year_uses_current_year", "[]", "{}", "invoice", "1999-05-01", "2026-05-01", "F-2026-0001" },
};

TEST(NextInvoiceNumber, Table)
{
    // Every row starts from baseState so counters or invoices of one row never reach the next.
    for (const auto& c : kNumberCases) {
        SCOPED_TRACE(c.name);
        State state = baseState();
        state.invoices = parse(c.invoices);
        // update merges keys, so a row overrides only the counters or prefix it names and keeps
        // the rest of the default profile.
        state.config.update(parse(c.config));
        EXPECT_EQ(nextInvoiceNumber(state, c.kind, c.date, c.today), c.expected);
    }
}

// Saving with a floor of 100 in the current year issues F-2026-0100 and moves the counter to 101.
// The saved record drops the provisional flag, freezes the number in _issuedNumber and takes a
// snapshot of client c1. The outcome clears its draft and reports the new record's id.
TEST(SaveInvoice, CounterFloorIsUsedAndAdvanced)
{
    State state = baseState();
    state.config["nextNumber"] = 100;
    state.config["nextNumberYear"] = 2026;
    Outcome outcome = issue(state, "2026-05-01", "2026-05-01");
    ASSERT_EQ(outcome.kind, Outcome::Kind::Done);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.effect, Effect::Saved);
    ASSERT_EQ(state.invoices.size(), 1u);
    EXPECT_EQ(state.invoices[0]["number"], "F-2026-0100");
    EXPECT_EQ(state.invoices[0]["_issuedNumber"], "F-2026-0100");
    EXPECT_FALSE(state.invoices[0].contains("_numberProvisional"));
    EXPECT_EQ(state.config["nextNumber"], 101);
    EXPECT_EQ(state.config["nextNumberYear"], 2026);
    EXPECT_TRUE(outcome.draft.is_null());
    EXPECT_EQ(outcome.savedId, state.invoices[0]["id"]);
    EXPECT_EQ(state.invoices[0]["clientSnapshot"]["name"], "Müller AG");
}

TEST(SaveInvoice, DraftOf31DecemberSavedWith2JanuaryTakesNewYear)
{
    State state = baseState();
    // Existing F-2026-0005 makes the old year's proposal 0006.
    state.invoices.push_back(invoice("a", "F-2026-0005", "2026-12-01"));
    Json draft = newInvoice(state, at("2026-12-31")).draft;
    EXPECT_EQ(draft["number"], "F-2026-0006"); // the proposal of the old year
    draft["items"][0]["price"] = 50;
    // Redating to the new year is what makes the save take a number from the 2027 series instead
    // of the stale proposal.
    setDraftDate(draft, state, "2027-01-02", "2027-01-02");
    ASSERT_EQ(saveInvoice(state, draft, at("2027-01-02")).kind, Outcome::Kind::Done);
    // The 2026 history does not count for 2027, so the series restarts at 0001 and the counter's
    // year moves on to 2027.
    EXPECT_EQ(state.invoices.back()["number"], "F-2027-0001");
    EXPECT_EQ(state.config["nextNumberYear"], 2027);
}

// One row of the clash table. existing replaces the invoice list, and expected is the number the
// saved record must carry both as number and as _issuedNumber.
struct ClashCase {
    const char* name;
    const char* existing;
    const char* kind;
    const char* typed; // "" to keep the proposal
    const char* expected;
};

// For a new document, two numbers clash when they are of the same kind and qrReferenceKey gives
// the same digits; for example 20260001 blocks F-2026-0001. A frozen _issuedNumber blocks as well,
// even after the visible number has changed. A template's empty number blocks nothing. A clashing
// number, whether proposed or typed, is silently replaced by the next free one, while a free typed
// number is kept byte for byte, trailing space included.
const ClashCase kClashCases[] = {
    { "imported_digits_block_same_qr_reference",
        R"([{"id":"x","kind":"invoice","number":"20260001","importSource":"bexio","date":"2026-01-10"}])", "invoice",
        "", "F-2026-0002" },
    { "shorter_digit_string_blocks_nothing", R"([{"id":"x","kind":"invoice","number":"2026001","date":"2026-01-10"}])",
        "invoice", "", "F-2026-0001" },
    { "credit_note_does_not_block_invoice",
        R"([{"id":"x","kind":"credit_note","number":"NC-2026-0001","date":"2026-01-10"}])", "invoice", "",
        "F-2026-0001" },
    { "invoice_does_not_block_credit_note",
        R"([{"id":"x","kind":"invoice","number":"F-2026-0001","date":"2026-01-10"}])", "credit_note", "",
        "NC-2026-0001" },
    { "frozen_number_of_renumbered_invoice_still_blocks",
        R"([{"id":"x","kind":"invoice","number":"X-77","_issuedNumber":"F-2026-0001","date":"2026-01-10"}])", "invoice",
        "", "F-2026-0002" },
    { "typed_free_number_kept_exactly", "[]", "invoice", "RE 77/2026 ", "RE 77/2026 " },
    { "typed_taken_number_replaced_silently",
        R"([{"id":"x","kind":"invoice","number":"F-2026-0001","date":"2026-01-10"}])", "invoice", "F-2026-0001",
        "F-2026-0002" },
    { "typed_number_with_taken_qr_reference_replaced",
        R"([{"id":"x","kind":"invoice","number":"F-2026-0001","date":"2026-01-10"}])", "invoice", "R-2026-0001",
        "F-2026-0002" },
    { "template_numbers_block_nothing", R"([{"id":"t","kind":"invoice","number":"","isTemplate":true}])", "invoice", "",
        "F-2026-0001" },
};

TEST(SaveInvoice, ClashTable)
{
    for (const auto& c : kClashCases) {
        SCOPED_TRACE(c.name);
        State state = baseState();
        state.invoices = parse(c.existing);
        // All drafts are dated 2026-03-15, so every proposal falls in the 2026 series.
        Json draft = newInvoice(state, at("2026-03-15"), c.kind).draft;
        // A price above 0 keeps the default line from being dropped as blank, which would end in a
        // NoItems refusal.
        draft["items"][0]["price"] = 10;
        // Tests only the first character: an empty typed string means the proposal is kept.
        if (*c.typed) {
            setDraftNumber(draft, c.typed);
        }
        Outcome outcome = saveInvoice(state, draft, at("2026-03-15"));
        ASSERT_EQ(outcome.kind, Outcome::Kind::Done);
        EXPECT_EQ(state.invoices.back()["number"], c.expected);
        EXPECT_EQ(state.invoices.back()["_issuedNumber"], c.expected);
    }
}

// Editing an issued record behaves differently from a new draft: a taken number is refused instead
// of replaced. Here even a credit note's number blocks invoice b. Once the typed number is free,
// the visible number changes but the frozen _issuedNumber, and with it the QR reference, stays
// F-2026-0002.
TEST(SaveInvoice, EditToTakenNumberIsRefusedAndFreeNumberKeepsQrReference)
{
    State state = baseState();
    state.invoices = Json::array({ invoice("a", "F-2026-0001", "2026-01-10"), invoice("b", "F-2026-0002", "2026-01-11"),
        invoice("n", "NC-2026-0009", "2026-01-12", 10, "credit_note") });
    const Json before = state.invoices;

    Json draft;
    for (const char* taken : { "F-2026-0001", "NC-2026-0009" }) {
        SCOPED_TRACE(taken);
        // A fresh edit draft is opened for each taken number, so one attempt does not carry over
        // into the next.
        draft = editInvoice(state, "b").draft;
        setDraftNumber(draft, taken);
        Outcome outcome = saveInvoice(state, draft, at("2026-03-15"));
        EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
        EXPECT_EQ(outcome.refusal, Refusal::NumberTaken);
        // A refused save leaves every record untouched and keeps the typed number in the draft so
        // it can be corrected.
        EXPECT_EQ(state.invoices, before);
        EXPECT_EQ(draft["number"], taken);
    }

    draft = editInvoice(state, "b").draft;
    setDraftNumber(draft, "F-2026-0050");
    ASSERT_EQ(saveInvoice(state, draft, at("2026-03-15")).kind, Outcome::Kind::Done);
    EXPECT_EQ(state.invoices[1]["number"], "F-2026-0050");
    EXPECT_EQ(state.invoices[1]["_issuedNumber"], "F-2026-0002");
    // The edit replaced record b in place and added nothing.
    EXPECT_EQ(state.invoices.size(), 3u);
}

TEST(SaveInvoice, EditOfOlderRecordWithoutFrozenNumberToClashingDigitsIsRefused)
{
    State state = baseState();
    Json older = invoice("b", "F-2026-0002", "2026-01-11");
    // Removing _issuedNumber makes b a record with no frozen number, so the clash check has to use
    // its typed number.
    older.erase("_issuedNumber");
    state.invoices = Json::array({ invoice("a", "F-2026-0001", "2026-01-10"), older });
    Json draft = editInvoice(state, "b").draft;
    // "2026-0001" has the same digits as invoice a's F-2026-0001, so it is refused even without a
    // prefix.
    setDraftNumber(draft, "2026-0001");
    EXPECT_EQ(saveInvoice(state, draft, at("2026-03-15")).refusal, Refusal::NumberTaken);
}

TEST(SaveInvoice, EditingATemplateNextToAnotherTemplateIsAllowed)
{
    State state = baseState();
    // Templates carry an empty number and no frozen number; two of them side by side must not
    // count as a clash.
    Json first = invoice("t1", "", "2026-01-10");
    first["isTemplate"] = true;
    first.erase("_issuedNumber");
    Json second = first;
    second["id"] = "t2";
    state.invoices = Json::array({ first, second });
    Json draft = editInvoice(state, "t2").draft;
    draft["notes"] = "changed";
    ASSERT_EQ(saveInvoice(state, draft, at("2026-03-15")).kind, Outcome::Kind::Done);
    EXPECT_EQ(state.invoices[1]["notes"], "changed");
    // Saving a template keeps its number empty instead of giving it one from the series.
    EXPECT_EQ(state.invoices[1]["number"], "");
}

// One row of the refusal table. draftPatch is merged over a new draft, and refusal is the reason
// expected back.
struct RefusalCase {
    const char* name;
    const char* draftPatch;
    Refusal refusal;
};

// A line counts only with a non-blank description, a non-zero quantity and a price above 0. If no
// line is left, NoItems. The negative case nets 100 × 1 + 100 × −2 = −100 before VAT, which is
// refused as NegativeTotal. An empty clientId gives NoClient.
const RefusalCase kRefusals[] = {
    { "no_client", R"({"clientId":""})", Refusal::NoClient },
    { "no_lines", R"({"items":[]})", Refusal::NoItems },
    { "only_blank_lines", R"({"items":[{"description":"  ","qty":1,"price":0}]})", Refusal::NoItems },
    { "description_without_price", R"({"items":[{"description":"Note only","qty":1,"price":0}]})", Refusal::NoItems },
    { "price_with_zero_quantity", R"({"items":[{"description":"x","qty":0,"price":10}]})", Refusal::NoItems },
    { "negative_total",
        R"({"items":[{"description":"Work","qty":1,"price":100,"vatRate":8.1},{"description":"Refund","qty":-2,"price":100,"vatRate":8.1}]})",
        Refusal::NegativeTotal },
};

TEST(SaveInvoice, RefusalsLeaveStateAndCountersUnchanged)
{
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.name);
        State state = baseState();
        // An existing issued record makes it possible to see that the list itself, and not only
        // the counter, stays as it was.
        state.invoices.push_back(invoice("a", "F-2026-0001", "2026-01-10"));
        Json draft = newInvoice(state, at("2026-03-15")).draft;
        draft.update(parse(c.draftPatch));
        // Copies taken before the call: a refusal must not touch the draft, the invoices or the
        // profile, so the counter does not move.
        const Json draftBefore = draft;
        const Json invoicesBefore = state.invoices;
        const Json configBefore = state.config;
        Outcome outcome = saveInvoice(state, draft, at("2026-03-15"));
        EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
        EXPECT_EQ(outcome.refusal, c.refusal);
        EXPECT_FALSE(outcome.changed);
        EXPECT_EQ(draft, draftBefore);
        EXPECT_EQ(state.invoices, invoicesBefore);
        EXPECT_EQ(state.config, configBefore);
    }
}

TEST(SaveInvoice, NoDraft)
{
    State state = baseState();
    // A null Json stands for no open draft and is refused before any other check.
    EXPECT_EQ(saveInvoice(state, nullptr, at("2026-03-15")).refusal, Refusal::DraftMissing);
}

TEST(SaveInvoice, CleansLinesAndNumbers)
{
    State state = baseState();
    Json draft = newInvoice(state, at("2026-03-15")).draft;
    // Numeric strings are converted to numbers on save, the middle line is blank and is dropped,
    // and a discount of 0 is removed while "10" becomes 10.
    draft["items"] = parse(R"([{"description":"A","qty":"2","price":"12.5","vatRate":"2.6","discountPct":0},
        {"description":"","qty":1,"price":0},{"description":"B","qty":1,"price":10,"vatRate":"","discountPct":"10"}])");
    ASSERT_EQ(saveInvoice(state, draft, at("2026-03-15")).kind, Outcome::Kind::Done);
    const Json& items = state.invoices[0]["items"];
    // Three lines go in and two come out once the blank one is gone.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["qty"], 2);
    EXPECT_EQ(items[0]["price"], 12.5);
    EXPECT_EQ(items[0]["vatRate"], 2.6);
    EXPECT_FALSE(items[0].contains("discountPct"));
    EXPECT_EQ(items[1]["vatRate"], ""); // empty stays: the invoice's rate applies
    EXPECT_EQ(items[1]["discountPct"], 10);
}

TEST(SaveInvoice, ClosedPeriodAsksThenSaves)
{
    State state = baseState();
    // The lock date covers the draft's date of 2026-03-15, so the save has to ask first.
    state.config["accLockedUntil"] = "2026-03-31";
    Json draft = newInvoice(state, at("2026-03-15")).draft;
    draft["items"][0]["price"] = 10;
    Outcome asked = saveInvoice(state, draft, at("2026-03-15"));
    ASSERT_EQ(asked.kind, Outcome::Kind::NeedsConfirmation);
    EXPECT_EQ(asked.confirm.question, Question::PeriodLocked);
    ASSERT_EQ(asked.confirm.vars.size(), 1u);
    // The lock date is shown to the user in the form day.month.year.
    EXPECT_EQ(asked.confirm.vars[0].second, "31.03.2026");
    EXPECT_TRUE(state.invoices.empty());
    // Asking issued nothing, so the counter is still the profile's starting value.
    EXPECT_EQ(state.config["nextNumber"], 1);

    Answers yes;
    yes.periodLocked = true;
    // The same draft saved again with the answer goes through.
    EXPECT_EQ(saveInvoice(state, draft, at("2026-03-15"), yes).kind, Outcome::Kind::Done);
    EXPECT_EQ(state.invoices.size(), 1u);
}

TEST(SaveInvoice, UnbalancedPlanAsksAndRedistributesKeepingPaidInstalments)
{
    State state = baseState();
    Json draft = newInvoice(state, at("2026-01-31")).draft;
    // 1000 plus 8.1 % VAT gives 1081.00, while the three instalments add up to only 900.
    draft["items"][0]["price"] = 1000; // total 1081.00
    draft["paymentSchedule"] = parse(R"({"enabled":true,"count":3,"firstDate":"2026-01-31","interval":"monthly",
        "installments":[{"date":"2026-01-31","amount":300,"label":"Anzahlung","paid":true,"paidAt":"2026-01-31T10:00:00.000Z"},
                        {"date":"2026-02-28","amount":300,"label":"","paid":false,"paidAt":null},
                        {"date":"2026-03-31","amount":300,"label":"","paid":false,"paidAt":null}]})");
    Outcome asked = saveInvoice(state, draft, at("2026-01-31"));
    ASSERT_EQ(asked.kind, Outcome::Kind::NeedsConfirmation);
    EXPECT_EQ(asked.confirm.question, Question::UnbalancedInstallments);
    EXPECT_EQ(asked.confirm.vars[0].second, "CHF 900.00");
    // Amounts in the question use the currency code and an apostrophe as thousands separator.
    EXPECT_EQ(asked.confirm.vars[1].second, "CHF 1’081.00");
    EXPECT_TRUE(state.invoices.empty());

    Answers yes;
    yes.redistributeInstallments = true;
    // Redistribution splits the total evenly: 1081 / 3 = 360.333…, rounded to 360.33 for the first
    // two instalments, and the last takes the remainder, 1081 − 720.66 = 360.34. The paid first
    // instalment gets a new amount too, but its label, paid flag and date stay.
    ASSERT_EQ(saveInvoice(state, draft, at("2026-01-31"), yes).kind, Outcome::Kind::Done);
    const Json& list = state.invoices[0]["paymentSchedule"]["installments"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["amount"], 360.33);
    EXPECT_EQ(list[1]["amount"], 360.33);
    EXPECT_EQ(list[2]["amount"], 360.34);
    EXPECT_EQ(list[0]["label"], "Anzahlung");
    EXPECT_EQ(list[0]["paid"], true);
    EXPECT_EQ(list[1]["date"], "2026-02-28");
}

TEST(SaveInvoice, UnexpectedCounterTypeDoesNotBreakNumbering)
{
    State state = baseState();
    // A counter that is not a number and a counter year that is an array must both be ignored
    // instead of failing the save.
    state.config["nextNumber"] = "abc";
    state.config["nextNumberYear"] = Json::array();
    EXPECT_EQ(issue(state, "2026-03-15", "2026-03-15").kind, Outcome::Kind::Done);
    // With both counter values ignored the series starts at 0001.
    EXPECT_EQ(state.invoices[0]["number"], "F-2026-0001");
}

// The document language is frozen at issue: the interface language changing later never reaches an issued
// document, and re-saving keeps the language it was issued in unless the invoice or the client now name one.
TEST(SaveInvoice, FreezesTheDocumentLanguage)
{
    State state = baseState();
    // Saves under an interface language set on the context and returns the last record. Saving an
    // already issued record replaces it by id, so this is always the one document.
    auto saveIn = [&](Json draft, const char* lang) {
        Context context = at("2026-03-15");
        context.lang = lang;
        EXPECT_EQ(saveInvoice(state, draft, context).kind, Outcome::Kind::Done);
        return state.invoices.back();
    };
    Json draft = newInvoice(state, at("2026-03-15")).draft;
    setDraftClient(draft, state, "c2", "2026-03-15"); // no preferred language
    draft["items"][0]["price"] = 100;
    // c2 names no preferred language, so the interface language of the first save is frozen.
    Json issued = saveIn(draft, "de");
    EXPECT_EQ(issued["_issuedLang"], "de");
    // The frozen language wins over the "fr" passed in as the current interface language.
    EXPECT_EQ(fenira::i18n::resolvePrintLang(issued, issued["clientSnapshot"], "fr"), "de");

    // Edited and saved again under a French interface: still German.
    issued = saveIn(issued, "fr");
    EXPECT_EQ(issued["_issuedLang"], "de");
    // The invoice's own choice wins, and going back to automatic takes the interface language of this save.
    issued["printLang"] = "it";
    issued = saveIn(issued, "fr");
    EXPECT_EQ(issued["_issuedLang"], "it");
    issued.erase("printLang");
    issued = saveIn(issued, "fr");
    EXPECT_EQ(issued["_issuedLang"], "fr");

    // The client's preferred language (from the snapshot frozen with it).
    state.clients[1]["preferredLang"] = "en";
    // The client's new preferred language is picked up on this save and wins over the French
    // interface.
    issued = saveIn(issued, "fr");
    EXPECT_EQ(issued["_issuedLang"], "en");
    // None of the re-saves added a record; each replaced the same one.
    EXPECT_EQ(state.invoices.size(), 1u);

    // A copy is a new document: it gets the language of its own issue.
    Json copy = duplicateInvoice(state, at("2026-03-16"), fenira::util::str(issued, "id")).draft;
    EXPECT_FALSE(copy.contains("_issuedLang"));
}

// One row of the status table: a record as JSON and the status expected for 2026-03-15.
struct StatusCase {
    const char* name;
    const char* record;
    InvoiceStatus expected;
};

// Paid status wins over everything. Otherwise a due date strictly before today means overdue, a
// due date of today or none at all means open. An enabled payment schedule replaces the due date:
// the invoice is overdue only if an unpaid instalment is dated before today. A disabled schedule
// falls back to the due date.
const StatusCase kStatusCases[] = {
    { "paid_wins", R"({"status":"paid","dueDate":"2026-01-01"})", InvoiceStatus::Paid },
    { "credit_note_is_paid", R"({"kind":"credit_note","status":"paid","dueDate":""})", InvoiceStatus::Paid },
    { "due_in_past_is_overdue", R"({"status":"open","dueDate":"2026-03-14"})", InvoiceStatus::Overdue },
    { "due_today_is_open", R"({"status":"open","dueDate":"2026-03-15"})", InvoiceStatus::Open },
    { "no_due_date_is_open", R"({"status":"open","dueDate":""})", InvoiceStatus::Open },
    { "plan_paid_on_time_ignores_due_date",
        R"({"status":"open","dueDate":"2026-01-01","paymentSchedule":{"enabled":true,
      "installments":[{"date":"2026-02-01","amount":50,"paid":true},{"date":"2026-04-01","amount":50,"paid":false}]}})",
        InvoiceStatus::Open },
    { "plan_with_late_instalment_is_overdue",
        R"({"status":"open","dueDate":"2026-12-01","paymentSchedule":{"enabled":true,
      "installments":[{"date":"2026-03-01","amount":50,"paid":false}]}})",
        InvoiceStatus::Overdue },
    { "disabled_plan_uses_due_date", R"({"status":"open","dueDate":"2026-01-01","paymentSchedule":{"enabled":false,
      "installments":[{"date":"2026-04-01","amount":50,"paid":false}]}})",
        InvoiceStatus::Overdue },
};

TEST(GetInvoiceStatus, Table)
{
    for (const auto& c : kStatusCases) {
        SCOPED_TRACE(c.name);
        // Every row is judged against the same day, 2026-03-15.
        EXPECT_EQ(getInvoiceStatus(parse(c.record), "2026-03-15"), c.expected);
    }
}

TEST(AccPeriodLocked, Table)
{
    State state = baseState();
    // Without a lock date nothing is locked, however old the date.
    EXPECT_FALSE(accPeriodLocked(state, "2020-01-01"));
    state.config["accLockedUntil"] = "2026-03-31";
    EXPECT_TRUE(accPeriodLocked(state, "2026-03-31"));
    EXPECT_TRUE(accPeriodLocked(state, "2026-01-01"));
    // Only the date part counts, so a timestamp late on the lock day is still inside the period.
    EXPECT_TRUE(accPeriodLocked(state, "2026-03-31T23:00:00.000Z"));
    EXPECT_FALSE(accPeriodLocked(state, "2026-04-01"));
    // An empty date is never locked.
    EXPECT_FALSE(accPeriodLocked(state, ""));
    state.config["accLockedUntil"] = nullptr;
    // A null lock date counts the same as none.
    EXPECT_FALSE(accPeriodLocked(state, "2026-01-01"));
}

// One row of the reopen table. patch is merged over a paid invoice, and expectedAmount is either a
// number parsed with stod or the marker "absent".
struct TogglePaidCase {
    const char* name;
    const char* patch; // applied to a paid invoice of total 1081.00
    const char* expectedAmount; // paidAmount after reopening, "absent" when the key must be missing
};

// On reopening, a paidAmount that covers the total within half a centime is reset to 0. For
// example 1081 − 1080.996 = 0.004 is below 0.005, so it counts as full. Overpayments are also
// reset, a partial payment is kept and a missing amount stays missing.
const TogglePaidCase kTogglePaidCases[] = {
    { "full_payment_cleared", R"({"paidAmount":1081})", "0" },
    { "full_payment_within_half_centime_cleared", R"({"paidAmount":1080.996})", "0" },
    { "overpayment_cleared", R"({"paidAmount":1100})", "0" },
    { "partial_payment_kept", R"({"paidAmount":500})", "500" },
    { "no_amount_stays_absent", "{}", "absent" },
};

TEST(TogglePaid, ReopenTable)
{
    for (const auto& c : kTogglePaidCases) {
        SCOPED_TRACE(c.name);
        State state = baseState();
        Json record = invoice("a", "F-2026-0001", "2026-01-10");
        record["status"] = "paid";
        record["paidAt"] = "2026-02-01";
        record["paidVia"] = "bank_import";
        record["paidRef"] = "REF-1";
        record.update(parse(c.patch));
        state.invoices.push_back(record);
        // Toggling a paid invoice reopens it: status goes back to open and the payment fields are
        // set to null instead of removed.
        Outcome outcome = togglePaid(state, at("2026-03-15"), "a");
        EXPECT_TRUE(outcome.changed);
        EXPECT_EQ(outcome.effect, Effect::Reopened);
        const Json& after = state.invoices[0];
        EXPECT_EQ(after["status"], "open");
        EXPECT_TRUE(after["paidAt"].is_null());
        EXPECT_TRUE(after["paidVia"].is_null());
        EXPECT_TRUE(after["paidRef"].is_null());
        if (std::string(c.expectedAmount) == "absent") {
            EXPECT_FALSE(after.contains("paidAmount"));
        } else {
            EXPECT_EQ(after["paidAmount"].get<double>(), std::stod(c.expectedAmount));
        }
    }
}

TEST(TogglePaid, MarksPaidManuallyAndSkipsCreditNotes)
{
    State state = baseState();
    state.invoices = Json::array(
        { invoice("a", "F-2026-0001", "2026-01-10"), invoice("n", "NC-2026-0001", "2026-01-10", 10, "credit_note") });
    // Marking an open invoice as paid records a manual payment stamped from the context's
    // millisecond clock.
    Outcome outcome = togglePaid(state, at("2026-03-15", 1773568800000), "a");
    EXPECT_EQ(outcome.effect, Effect::MarkedPaid);
    EXPECT_EQ(state.invoices[0]["status"], "paid");
    EXPECT_EQ(state.invoices[0]["paidVia"], "manual");
    EXPECT_EQ(state.invoices[0]["paidAt"], "2026-03-15T10:00:00.000Z");

    const Json before = state.invoices[1];
    // Credit notes are always paid and cannot be toggled; the record stays exactly as it was.
    EXPECT_FALSE(togglePaid(state, at("2026-03-15"), "n").changed);
    EXPECT_EQ(state.invoices[1], before);
    // An unknown id gives NotFound instead of a refusal.
    EXPECT_EQ(togglePaid(state, at("2026-03-15"), "missing").kind, Outcome::Kind::NotFound);
}

TEST(TogglePaid, PaymentInClosedPeriodAsksFirst)
{
    State state = baseState();
    // Both the invoice date and the payment date lie on or before the lock date, so reopening has
    // to ask first.
    state.config["accLockedUntil"] = "2026-02-28";
    Json record = invoice("a", "F-2026-0001", "2026-01-10");
    record["status"] = "paid";
    record["paidAt"] = "2026-02-01T09:00:00.000Z";
    state.invoices.push_back(record);
    Outcome asked = togglePaid(state, at("2026-03-15"), "a");
    EXPECT_EQ(asked.confirm.question, Question::PeriodLocked);
    // Asking changes nothing; the invoice is still paid.
    EXPECT_EQ(state.invoices[0]["status"], "paid");
    Answers yes;
    yes.periodLocked = true;
    togglePaid(state, at("2026-03-15"), "a", yes);
    EXPECT_EQ(state.invoices[0]["status"], "open");
}

TEST(MarkSelectedPaid, OnlyUnpaidInvoicesAfterConfirmation)
{
    State state = baseState();
    Json paid = invoice("p", "F-2026-0002", "2026-01-10");
    paid["status"] = "paid";
    paid["paidAt"] = "2026-01-20";
    paid["paidVia"] = "bank_import";
    state.invoices = Json::array({ invoice("a", "F-2026-0001", "2026-01-10"), paid,
        invoice("n", "NC-2026-0001", "2026-01-10", 10, "credit_note"), invoice("b", "F-2026-0003", "2026-01-11") });
    const std::vector<std::string> selected = { "a", "p", "n" };

    Outcome asked = markSelectedPaid(state, at("2026-03-15"), selected);
    ASSERT_EQ(asked.kind, Outcome::Kind::NeedsConfirmation);
    EXPECT_EQ(asked.confirm.question, Question::MarkSelectedPaid);
    EXPECT_EQ(asked.confirm.vars[0].second, "1");
    EXPECT_EQ(state.invoices[0]["status"], "open");

    Answers yes;
    yes.markPaidConfirmed = true;
    // With the confirmation only the eligible invoice is marked, as a manual payment.
    Outcome done = markSelectedPaid(state, at("2026-03-15"), selected, yes);
    EXPECT_EQ(done.effect, Effect::SelectedMarkedPaid);
    EXPECT_EQ(done.count, 1u);
    EXPECT_EQ(state.invoices[0]["status"], "paid");
    EXPECT_EQ(state.invoices[0]["paidVia"], "manual");
    EXPECT_EQ(state.invoices[1]["paidVia"], "bank_import"); // already paid: untouched
    EXPECT_EQ(state.invoices[3]["status"], "open"); // not selected

    // A selection with nothing left to mark is refused instead of counted as zero.
    Outcome none = markSelectedPaid(state, at("2026-03-15"), { "p", "n" }, yes);
    EXPECT_EQ(none.refusal, Refusal::NoneToMarkPaid);
    EXPECT_FALSE(none.changed);
}

// Duplicating returns only a draft, so the state is unchanged. The draft has a new id, the next
// provisional number and today's date with 30 days to pay: 2026-03-15 plus 30 days is 2026-04-14.
// Status, reminders, payment data, bank fingerprints and sync data are reset or removed, and each
// instalment is marked unpaid again.
TEST(DuplicateInvoice, DropsFrozenNumberAndPaymentData)
{
    State state = baseState();
    Json source = invoice("a", "F-2026-0001", "2026-01-10");
    source.update(
        parse(R"({"status":"paid","paidAt":"2026-01-20","paidVia":"bank_import","paidRef":"R1","paidAmount":1081,
        "camtFps":["fp1"],"reminders":[{"id":"r","level":1}],"_sync":{"rev":"1.0","by":"x","deleted":null},
        "paymentSchedule":{"enabled":true,"installments":[{"date":"2026-02-01","amount":1081,"paid":true,"paidAt":"2026-02-01T00:00:00Z"}]}})"));
    state.invoices.push_back(source);

    Outcome outcome = duplicateInvoice(state, at("2026-03-15"), "a");
    EXPECT_EQ(outcome.effect, Effect::Duplicated);
    EXPECT_FALSE(outcome.changed);
    const Json& draft = outcome.draft;
    EXPECT_NE(draft["id"], "a");
    EXPECT_EQ(draft["number"], "F-2026-0002");
    EXPECT_EQ(draft["_numberProvisional"], true);
    EXPECT_EQ(draft["date"], "2026-03-15");
    EXPECT_EQ(draft["dueDate"], "2026-04-14");
    EXPECT_EQ(draft["status"], "open");
    EXPECT_TRUE(draft["reminders"].empty());
    for (const char* key : { "_issuedNumber", "paidAt", "paidVia", "paidRef", "paidAmount", "camtFps", "_sync" })
        EXPECT_FALSE(draft.contains(key)) << key;
    EXPECT_EQ(draft["paymentSchedule"]["installments"][0]["paid"], false);
    EXPECT_EQ(state.invoices.size(), 1u);

    // Saving the copy freezes its own number, so its QR reference differs from the source's.
    ASSERT_EQ(saveInvoice(state, draft, at("2026-03-15")).kind, Outcome::Kind::Done);
    EXPECT_EQ(state.invoices[1]["_issuedNumber"], "F-2026-0002");
    EXPECT_NE(qrReferenceKey(invoiceRefNumber(state.invoices[1])), qrReferenceKey(invoiceRefNumber(state.invoices[0])));
}

TEST(Templates, SaveUseAndRemove)
{
    State state = baseState();
    Json source = invoice("a", "F-2026-0001", "2026-01-10");
    source.update(
        parse(R"({"status":"paid","paidAt":"2026-01-20","paidVia":"manual","paidAmount":1081,"reminders":[{"level":1}],
        "paymentSchedule":{"enabled":true,"installments":[]}})"));
    state.invoices.push_back(source);

    // Toggling a normal record adds a template copy and leaves the source record alone.
    Outcome saved = toggleTemplate(state, at("2026-03-15"), "a");
    EXPECT_TRUE(saved.changed);
    EXPECT_EQ(saved.effect, Effect::TemplateSaved);
    ASSERT_EQ(state.invoices.size(), 2u);
    const Json tpl = state.invoices[1];
    EXPECT_EQ(tpl["isTemplate"], true);
    EXPECT_EQ(tpl["number"], "");
    EXPECT_EQ(tpl["status"], "open");
    // The template keeps no number, no payment schedule, no reminders and no payment fields.
    EXPECT_TRUE(tpl["paymentSchedule"].is_null());
    EXPECT_TRUE(tpl["reminders"].empty());
    for (const char* key : { "_issuedNumber", "paidAt", "paidVia", "paidAmount" })
        EXPECT_FALSE(tpl.contains(key)) << key;
    EXPECT_EQ(state.invoices[0]["number"], "F-2026-0001");

    // A draft from the template is a normal invoice. F-2026-0001 is still held by the source, so
    // it proposes 0002.
    Outcome used = useTemplate(state, at("2026-03-15"), tpl["id"].get<std::string>());
    EXPECT_EQ(used.effect, Effect::FromTemplate);
    const Json& draft = used.draft;
    EXPECT_EQ(draft["isTemplate"], false);
    EXPECT_EQ(draft["kind"], "invoice");
    EXPECT_EQ(draft["number"], "F-2026-0002");
    EXPECT_FALSE(draft.contains("_issuedNumber"));

    // With sync enabled, removing a template must leave a tombstone for the other devices.
    state.config["sync"]["enabled"] = true;
    // Toggling a template removes it from the list and reports its id.
    Outcome removed = toggleTemplate(state, at("2026-03-15"), tpl["id"].get<std::string>());
    EXPECT_EQ(removed.effect, Effect::TemplateRemoved);
    EXPECT_EQ(removed.removedId, tpl["id"]);
    EXPECT_EQ(state.invoices.size(), 1u);
    ASSERT_EQ(state.tombstones.size(), 1u);
    EXPECT_EQ(state.tombstones[0]["id"], tpl["id"]);

    // An older template that still has a number becomes a normal record again.
    state.invoices[0]["isTemplate"] = true;
    // A template with a number is unflagged in place instead of being removed, and no copy is
    // made.
    toggleTemplate(state, at("2026-03-15"), "a");
    EXPECT_EQ(state.invoices.size(), 1u);
    EXPECT_EQ(state.invoices[0]["isTemplate"], false);
}

TEST(NewCreditNote, CopiesInvoiceAndAsksBeforeSecondOne)
{
    State state = baseState();
    Json source = invoice("a", "F-2026-0001", "2026-01-10");
    // A discount given as a string, imported totals and a currency must all pass to the credit
    // note unchanged.
    source.update(
        parse(R"({"discountPct":"5","currency":"EUR","importedTotals":{"net":100,"vat":8.1,"gross":108.1}})"));
    state.invoices.push_back(source);

    // The credit note copies the invoice's lines, discount, imported totals and currency, links to
    // the invoice by id and by number, and mentions the number in the notes. Like any credit note
    // it has no due date, is marked paid and takes the NC series.
    Outcome first = newCreditNote(state, at("2026-03-15"), "a");
    ASSERT_EQ(first.kind, Outcome::Kind::Done);
    const Json& draft = first.draft;
    EXPECT_EQ(draft["kind"], "credit_note");
    EXPECT_EQ(draft["number"], "NC-2026-0001");
    EXPECT_EQ(draft["relatedInvoiceId"], "a");
    EXPECT_EQ(draft["relatedInvoiceNumber"], "F-2026-0001");
    EXPECT_EQ(draft["dueDate"], "");
    EXPECT_EQ(draft["status"], "paid");
    EXPECT_EQ(draft["items"], source["items"]);
    EXPECT_EQ(draft["discountPct"], "5");
    EXPECT_EQ(draft["importedTotals"], source["importedTotals"]);
    EXPECT_EQ(draft["currency"], "EUR");
    EXPECT_EQ(draft["notes"], "Invoice reference F-2026-0001");
    ASSERT_EQ(saveInvoice(state, draft, at("2026-03-15")).kind, Outcome::Kind::Done);

    // After one credit note for the invoice has been saved, a second one asks first and returns no
    // draft.
    Outcome second = newCreditNote(state, at("2026-03-16"), "a");
    ASSERT_EQ(second.kind, Outcome::Kind::NeedsConfirmation);
    EXPECT_EQ(second.confirm.question, Question::DuplicateCreditNote);
    // The question names the invoice and the credit note that already exists.
    EXPECT_EQ(second.confirm.vars, (fenira::i18n::Vars { { "inv", "F-2026-0001" }, { "nc", "NC-2026-0001" } }));
    EXPECT_TRUE(second.draft.is_null());

    Answers yes;
    yes.duplicateCreditNote = true;
    Outcome third = newCreditNote(state, at("2026-03-16"), "a", yes);
    EXPECT_EQ(third.kind, Outcome::Kind::Done);
    // With the answer a second credit note is opened with the next number of the NC series.
    EXPECT_EQ(third.draft["number"], "NC-2026-0002");
}

TEST(NewInvoice, DraftShapeAndClientRules)
{
    State state = baseState();
    // A plain new draft picks the first client, c1, but still takes the profile's 30 days
    // (2026-03-15 plus 30 days is 2026-04-14), and it has one line of quantity 1 at the profile's
    // VAT rate.
    Json draft = newInvoice(state, at("2026-03-15")).draft;
    EXPECT_EQ(draft["kind"], "invoice");
    EXPECT_EQ(draft["number"], "F-2026-0001");
    EXPECT_EQ(draft["_numberProvisional"], true);
    EXPECT_EQ(draft["dueDate"], "2026-04-14");
    EXPECT_EQ(draft["clientId"], "c1");
    ASSERT_EQ(draft["items"].size(), 1u);
    EXPECT_EQ(draft["items"][0]["qty"], 1);
    EXPECT_EQ(draft["items"][0]["vatRate"], 8.1);
    EXPECT_EQ(draft["status"], "open");
    EXPECT_TRUE(draft["id"].get<std::string>().starts_with(std::string(DEVICE) + "-"));

    // A credit note draft has no due date, is marked paid and proposes from its own series.
    draft = newInvoice(state, at("2026-03-15"), "credit_note").draft;
    EXPECT_EQ(draft["dueDate"], "");
    EXPECT_EQ(draft["status"], "paid");
    EXPECT_EQ(draft["number"], "NC-2026-0001");

    // A draft opened for the client brings the client's payment days and standard discount.
    draft = newInvoiceForClient(state, at("2026-03-15"), "c1").draft;
    EXPECT_EQ(draft["dueDate"], "2026-03-25"); // the client's own 10 days
    EXPECT_EQ(draft["discountPct"], 5);

    // Redating recomputes the due date: 2026-04-01 plus 30 days is 2026-05-01.
    setDraftDate(draft, state, "2026-04-01", "2026-03-15");
    EXPECT_EQ(draft["dueDate"], "2026-05-01"); // the profile's 30 days

    // A profile value of 0 is not taken as zero days; the due date stays 30 days out.
    state.config["paymentDays"] = 0;
    draft = newInvoice(state, at("2026-03-15")).draft;
    EXPECT_EQ(draft["dueDate"], "2026-04-14");
}

// A client without a standard discount keeps the draft's discount; one with its own brings it and says so.
TEST(ChooseDraftClient, KeepsTheDiscountUnlessTheClientHasItsOwn)
{
    State state = baseState(); // c1: 5 %, c2: none
    // c3 has a discount that is not a number and must be treated as having none.
    state.clients.push_back(Json { { "id", "c3" }, { "name", "Zeta" }, { "discount", "abc" } });
    // One case: the draft's discount before the choice (null means none is set), the client to
    // choose, and the discount and change flag expected afterwards.
    struct Case {
        const char* name;
        Json discount; // the draft's, null for none
        const char* client;
        double expected;
        bool changed;
    };
    // Only a client with a numeric standard discount that differs from the draft's replaces it and
    // reports the change. An unknown client is still set as clientId and keeps the discount, and
    // no discount at all reads back as 0.
    const Case cases[] = {
        { "typed_kept_for_client_without_discount", 10, "c2", 10, false },
        { "odd_client_discount_keeps_typed", 10, "c3", 10, false },
        { "client_standard_replaces_and_tells", 10, "c1", 5, true },
        { "same_as_standard_says_nothing", 5, "c1", 5, false },
        { "none_stays_zero", nullptr, "c2", 0, false },
        { "unknown_client_keeps", 7.5, "gone", 7.5, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json draft = newInvoice(state, at("2026-03-15")).draft;
        if (!c.discount.is_null())
            draft["discountPct"] = c.discount;
        // The choice reports success even for an unknown client id.
        auto choice = chooseDraftClient(draft, state, c.client, "2026-03-15");
        EXPECT_TRUE(choice.ok);
        EXPECT_EQ(draft["clientId"], c.client);
        EXPECT_EQ(draft["discountPct"], c.expected);
        EXPECT_EQ(choice.discountChanged, c.changed);
        // The previous and the new discount are compared only when a change was reported.
        if (c.changed) {
            EXPECT_EQ(choice.previousDiscount, c.discount.get<double>());
            EXPECT_EQ(choice.discount, c.expected);
        }
    }
}

TEST(DraftLines, NumberEditsDropImportedTotalsTextEditsDoNot)
{
    State state = baseState();
    Json draft = newInvoice(state, at("2026-03-15")).draft;
    // Imported totals stand for amounts fixed elsewhere and must be dropped as soon as a number on
    // a line changes.
    draft["importedTotals"] = parse(R"({"net":1,"vat":0,"gross":1})");
    setDraftLineText(draft, 0, LineTextField::Description, "Beratung");
    // A code is trimmed and then cut to 40 characters, so 50 X with spaces around them become 40
    // X.
    setDraftLineText(draft, 0, LineTextField::Code, "  " + std::string(50, 'X') + " ");
    EXPECT_TRUE(draft.contains("importedTotals"));
    EXPECT_EQ(draft["items"][0]["code"], std::string(40, 'X'));
    // A price given as text is parsed, and a number edit removes the imported totals.
    setDraftLineNumber(draft, 0, LineNumberField::Price, "12.5");
    EXPECT_FALSE(draft.contains("importedTotals"));
    EXPECT_EQ(draft["items"][0]["price"], 12.5);
    // An empty discount removes the key from the line instead of storing 0 or an empty string.
    setDraftLineNumber(draft, 0, LineNumberField::DiscountPct, "");
    EXPECT_FALSE(draft["items"][0].contains("discountPct"));
    setDraftLineNumber(draft, 0, LineNumberField::VatRate, "2.6");
    auto added = addDraftLine(draft, state);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(draft["items"][*added]["vatRate"], 2.6);
    // Removing works for a valid index and reports false for an index out of range, leaving two
    // lines minus one.
    EXPECT_TRUE(removeDraftLine(draft, 0));
    EXPECT_FALSE(removeDraftLine(draft, 5));
    EXPECT_EQ(draft["items"].size(), 1u);
}

// A line from the catalogue takes the place of the first blank line (no description, no price above 0), so a new
// invoice's empty first line is filled instead of a second line added; otherwise it goes to the end.
TEST(InsertDraftLine, FillsTheFirstBlankLineElseAppends)
{
    // One case: the starting lines, the index where the catalogue line must land, and the number
    // of lines afterwards.
    struct Case {
        const char* name;
        const char* items;
        std::size_t index;
        std::size_t size;
    };
    const Case cases[] = {
        { "only_line_empty", R"([{"description":"","qty":1,"price":0,"vatRate":8.1}])", 0, 1 },
        { "blank_text_counts_as_empty", R"([{"description":"  ","qty":1,"price":0}])", 0, 1 },
        { "priced_line_kept", R"([{"description":"","qty":1,"price":10}])", 1, 2 },
        { "described_line_kept", R"([{"description":"Design","qty":1,"price":0}])", 1, 2 },
        { "second_line_blank", R"([{"description":"Design","price":90},{"description":"","price":0}])", 1, 2 },
        { "no_lines", R"([])", 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty importedTotals object is present so that its removal can be checked.
        Json draft = { { "items", parse(c.items) }, { "importedTotals", Json::object() } };
        auto index = insertDraftLine(draft, Json { { "description", "Consulting" }, { "qty", 1 }, { "price", 150 } });
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(*index, c.index);
        EXPECT_EQ(draft["items"].size(), c.size);
        EXPECT_EQ(draft["items"][c.index]["description"], "Consulting");
        EXPECT_FALSE(draft.contains("importedTotals")) << "a new line makes imported totals stale";
    }
    // A null Json is not a draft, so nothing is inserted and no index is returned.
    Json notADraft = nullptr;
    EXPECT_FALSE(insertDraftLine(notADraft, Json::object()).has_value());
}

TEST(AskDeleteInvoice, AsksThenDeletesWithTombstone)
{
    State state = baseState();
    state.config["sync"]["enabled"] = true;
    // The record's date of 2026-01-10 is before the lock date, so deletion first asks about the
    // closed period.
    state.config["accLockedUntil"] = "2026-01-31";
    Json record = invoice("a", "F-2026-0001", "2026-01-10");
    record["_sync"] = parse(R"({"rev":"1773568800000.3","by":"x","deleted":null})");
    state.invoices = Json::array({ record, invoice("b", "F-2026-0002", "2026-02-10") });

    Outcome first = askDeleteInvoice(state, at("2026-03-15", 1773568800000), "a");
    EXPECT_EQ(first.confirm.question, Question::PeriodLocked);
    Answers answers;
    answers.periodLocked = true;
    // Confirming the period leads to the second question; nothing is deleted until both are
    // answered.
    Outcome second = askDeleteInvoice(state, at("2026-03-15", 1773568800000), "a", answers);
    EXPECT_EQ(second.confirm.question, Question::DeleteInvoice);
    EXPECT_EQ(state.invoices.size(), 2u);
    answers.deleteConfirmed = true;
    Outcome done = askDeleteInvoice(state, at("2026-03-15", 1773568800000), "a", answers);
    EXPECT_EQ(done.effect, Effect::Deleted);
    EXPECT_EQ(done.removedId, "a");
    ASSERT_EQ(state.invoices.size(), 1u);
    EXPECT_EQ(state.invoices[0]["id"], "b");
    ASSERT_EQ(state.tombstones.size(), 1u);
    // The tombstone keeps the record's last rev and stamps the deletion with the next one: same
    // milliseconds, suffix raised from .3 to .4.
    EXPECT_EQ(state.tombstones[0]["_sync"]["rev"], "1773568800000.3");
    EXPECT_EQ(state.tombstones[0]["_sync"]["deleted"], "1773568800000.4");

    // Without synchronisation no tombstone is written.
    state.config["sync"]["enabled"] = false;
    Answers all;
    // Both answers are given up front, so no question is asked and the deletion runs at once.
    all.periodLocked = all.deleteConfirmed = true;
    askDeleteInvoice(state, at("2026-03-15"), "b", all);
    EXPECT_TRUE(state.invoices.empty());
    // Without sync the record is gone, but the tombstone count stays at the one from before.
    EXPECT_EQ(state.tombstones.size(), 1u);
}

TEST(QrReferenceKey, EqualExactlyWhenQrReferencesAre)
{
    // The key uses only the digits, left-padded with zeros, so a prefix makes no difference and F
    // and NC numbers with the same digits share a key.
    EXPECT_EQ(qrReferenceKey("F-2026-0001"), qrReferenceKey("20260001"));
    EXPECT_EQ(qrReferenceKey("F-2026-0001"), qrReferenceKey("NC-2026-0001"));
    // 2026001 pads to a different 26-digit string than 20260001, so the two do not clash.
    EXPECT_NE(qrReferenceKey("F-2026-0001"), qrReferenceKey("2026001"));
    EXPECT_EQ(qrReferenceKey(""), std::string(26, '0'));
    // Over 26 digits only the last 26 are kept, so the leading 1 is dropped.
    EXPECT_EQ(qrReferenceKey("1" + std::string(30, '2')), std::string(26, '2'));
}

TEST(IsIssued, Rules)
{
    // A record is issued if it has a frozen number, a provisional flag set to false, or an import
    // source. A number on its own, or a provisional flag set to true, does not count.
    EXPECT_TRUE(isIssued(parse(R"({"_issuedNumber":"F-2026-0001"})")));
    EXPECT_TRUE(isIssued(parse(R"({"_numberProvisional":false})")));
    EXPECT_TRUE(isIssued(parse(R"({"importSource":"bexio"})")));
    EXPECT_FALSE(isIssued(parse(R"({"_numberProvisional":true,"number":"F-2026-0001"})")));
    EXPECT_FALSE(isIssued(parse(R"({"number":"F-2026-0001"})")));
}
