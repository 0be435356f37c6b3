/*
 * Exercises the accounting core on plain Json state: posting maps, cent rounding, amount parsing,
 * entry checks, balances, registration numbers, chart and mode changes, entries, reversals, period
 * locks and opening balances. Most tests start from smeBooks, which loads the Italian SME chart
 * with accounting disabled and a null posting map. They then call the free functions and compare
 * the Json those functions leave in the State. A fixed Clock makes ids, createdAt stamps and
 * local-day dates predictable. The entry helper turns (account, debit, credit) tuples into the
 * journal's line format, so each balance can be traced by hand.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/accounting/accounting.h"
#include "core/util/util.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::accounting;
namespace util = fenira::util;

namespace {

// These are milliseconds since the epoch; as the clock's now, they become the createdAt stamps
// checked below.
constexpr std::int64_t NOW = 1773536400000; // 2026-03-15T01:00:00.000Z, already 02:00 on the 15th in Zurich

// The first field ends up in entry ids (see the reversal test), the second is the current time,
// and the third is the caller's local day, which is given separately so that it can differ from
// the UTC date.
Clock clockAt(std::string today = "2026-03-15") { return Clock { "", NOW, std::move(today) }; }

// Keys in extra, such as id or anchorDate, are copied on top last, so they would overwrite date or
// lines if they named them.
Json entry(const char* date, std::vector<std::tuple<const char*, double, double>> lines, Json extra = Json::object())
{
    Json out = { { "date", date }, { "lines", Json::array() } };
    for (auto& [account, debit, credit] : lines)
        out["lines"].push_back({ { "account", account }, { "debit", debit }, { "credit", credit } });
    for (auto& [key, value] : extra.items())
        out[key] = value;
    return out;
}

State smeBooks()
{
    State state;
    // Accounting stays disabled and the posting map stays null, so the posting accounts come from
    // the defaults.
    state.config = { { "currency", "CHF" }, { "accounting", { { "enabled", false }, { "accounts", nullptr } } } };
    // No MCA2 rows are passed here, unlike the mode-switch test, where the chart being left is
    // given.
    loadSmeChart(state, "it", {});
    return state;
}

}

// ---- posting map -------------------------------------------------------------------------------------------------

TEST(PostingAccounts, DefaultsForMissingNullAndLegacyMaps)
{
    // A missing config and a null accounts map both yield the complete default map.
    EXPECT_EQ(postingAccounts(Json()), DEFAULT_POSTING_ACCOUNTS);
    EXPECT_EQ(postingAccounts(Json { { "accounting", { { "accounts", nullptr } } } }), DEFAULT_POSTING_ACCOUNTS);
    Json legacy = { { "accounting",
        { { "accounts",
            { { "bank", "1020" }, { "receivables", "1100" }, { "revenue", "3400" }, { "vatDue", "2200" } } } } } };
    // A stored map without a rounding key gets the default rounding account filled in.
    EXPECT_EQ(postingAccounts(legacy).rounding, "6940");
    Json custom = { { "accounting", { { "accounts", { { "bank", "1021" }, { "revenue", "3200" } } } } } };
    // Each key that is given overrides its default, and the missing ones fall back, so this map
    // yields bank 1021 and revenue 3200 with the defaults elsewhere.
    EXPECT_EQ(postingAccounts(custom), (PostingAccounts { "1021", "1100", "3200", "2200", "6940" }));
}

// ---- rounding ----------------------------------------------------------------------------------------------------

// Expected values from node: Math.round((x + Number.EPSILON) * 100) / 100 and Math.round(x * 100) / 100.
TEST(Rounding, MatchesJavaScriptAtBinaryHalfCentimes)
{
    // round2 adds a tiny epsilon before rounding to cents, while roundCents does not; the two
    // differ only where the binary value sits just below a half centime.
    struct Case {
        double in;
        double round2;
        double plain;
    };
    // For 1.005, which is stored just below the half, round2 gives 1.01 and plain rounding gives
    // 1; on -1.005, 10.075 and 2.675 the two agree.
    const Case cases[] = { { 1.005, 1.01, 1 }, { 1.015, 1.02, 1.01 }, { 1.025, 1.03, 1.02 }, { 2.675, 2.68, 2.68 },
        { 0.285, 0.29, 0.28 }, { 1.255, 1.26, 1.25 }, { -1.005, -1, -1 }, { 10.075, 10.07, 10.07 },
        { 1234.565, 1234.57, 1234.57 }, { 0.145, 0.15, 0.14 }, { 8.345, 8.35, 8.35 }, { -2.675, -2.67, -2.67 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(util::round2(c.in), c.round2);
        EXPECT_EQ(util::roundCents(c.in), c.plain);
    }
}

// ---- amount parser -----------------------------------------------------------------------------------------------

TEST(ParseAmount, SwissAndEuropeanSeparators)
{
    struct Case {
        const char* text;
        double value;
    };
    // A lone comma before three digits groups (1,250 is 1250), while a lone dot is decimal (1.250
    // is 1.25); a leading comma is decimal (,250 is 0.25). Repeated commas group even with short
    // groups (1,2,3 is 123), but repeated dots with a short group give 0, as do empty, non-numeric
    // and overflowing text.
    const Case cases[] = {
        { "1'250.50", 1250.5 },
        { "1\xE2\x80\x99"
          "250.50",
            1250.5 }, // typographic apostrophe
        { "1.250,50", 1250.5 },
        { "1,250.50", 1250.5 },
        { "1250,50", 1250.5 },
        { "1 250.50", 1250.5 },
        { "1\xC2\xA0"
          "250.50",
            1250.5 }, // no-break space
        { "1\xE2\x80\xAF"
          "250,50",
            1250.5 }, // narrow no-break space (French grouping)
        { "1,250", 1250 },
        { "1.250", 1.25 },
        { "1.500.000", 1500000 },
        { "1,500,000", 1500000 },
        { "1.500.000,25", 1500000.25 },
        { "-2'000.05", -2000.05 },
        { "12,5", 12.5 },
        { "1,2,3", 123 },
        { ",250", 0.25 },
        { "1.25.3", 0 },
        { "", 0 },
        { "abc", 0 },
        { "1e400", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // EXPECT_EQ compares doubles exactly, so each text must parse to the same binary value as
        // its literal.
        EXPECT_EQ(parseAmount(c.text), c.value);
    }
}

// ---- validateEntry -----------------------------------------------------------------------------------------------

TEST(ValidateEntry, Table)
{
    // This two-account chart is passed only to rows with withAccounts set.
    Json accounts = Json::array({ { { "number", "1020" } }, { { "number", "6000" } } });
    struct Case {
        const char* name;
        Json entry;
        bool withAccounts;
        std::vector<std::string> errors;
    };
    // Problems are reported in the order the rows list them: line count before balance, line
    // problems in line order, and each code at most once, as the two zero lines show. The balance
    // check lets a difference of 0.004 pass but not one of 0.01.
    const std::vector<Case> cases = {
        { "valid", entry("2026-01-31", { { "6000", 100, 0 }, { "1020", 0, 100 } }), true, {} },
        { "within_half_centime", entry("2026-01-31", { { "6000", 100, 0 }, { "1020", 0, 99.996 } }), false, {} },
        { "unbalanced", entry("2026-01-31", { { "6000", 100, 0 }, { "1020", 0, 99.99 } }), false, { "unbalanced" } },
        { "missing", Json(), true, { "entry_missing" } },
        { "bad_day", entry("2026-02-30", { { "6000", 1, 0 }, { "1020", 0, 1 } }), false, { "date_invalid" } },
        { "bad_format", entry("31.01.2026", { { "6000", 1, 0 }, { "1020", 0, 1 } }), false, { "date_invalid" } },
        { "one_line", entry("2026-01-31", { { "6000", 1, 0 } }), false, { "lines_min_two", "unbalanced" } },
        { "no_lines", Json { { "date", "2026-01-31" } }, false, { "lines_min_two" } },
        { "zero_lines_reported_once", entry("2026-01-31", { { "6000", 0, 0 }, { "1020", 0, 0 } }), false,
            { "line_zero" } },
        { "unknown_and_missing", entry("2026-01-31", { { "9999", 5, 0 }, { "", 0, 5 } }), true,
            { "line_account_unknown", "line_account_missing" } },
        { "unknown_ignored_without_chart", entry("2026-01-31", { { "9999", 5, 0 }, { "1020", 0, 5 } }), false, {} },
        { "negative_and_both", entry("2026-01-31", { { "6000", -5, 0 }, { "1020", 5, 5 }, { "1000", 5, 0 } }), false,
            { "line_negative", "line_both_sides" } },
        { "text_amounts",
            Json { { "date", "2026-01-31" },
                { "lines",
                    { { { "account", "6000" }, { "debit", "12.5" } },
                        { { "account", "1020" }, { "credit", "12.50" } } } } },
            true, {} },
        { "garbage_amount_is_zero",
            Json { { "date", "2026-01-31" },
                { "lines",
                    { { { "account", "6000" }, { "debit", "abc" } }, { { "account", "1020" }, { "credit", 1 } } } } },
            false, { "line_zero", "unbalanced" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null chart pointer skips the unknown-account check, as the
        // unknown_ignored_without_chart row shows; text amounts are parsed, and unparseable ones
        // count as 0, which yields line_zero and unbalanced.
        EntryCheck check = validateEntry(c.entry, c.withAccounts ? &accounts : nullptr);
        EXPECT_EQ(check.errors, c.errors);
        // In every row, ok must agree with the error list being empty.
        EXPECT_EQ(check.ok, c.errors.empty());
    }
    // 0.1 + 0.2 must compare equal to 0.3 below, so the totals come back rounded to cents rather
    // than as raw double sums.
    EntryCheck sums
        = validateEntry(entry("2026-01-31", { { "6000", 0.1, 0 }, { "6000", 0.2, 0 }, { "1020", 0, 0.3 } }));
    EXPECT_EQ(sums.totalDebit, 0.3);
    EXPECT_EQ(sums.totalCredit, 0.3);
}

// ---- balances ----------------------------------------------------------------------------------------------------

TEST(AccountBalances, OpeningsCutOffAndAnchorDates)
{
    // The zero opening for 1000 never shows up in the results below, whereas an account that nets
    // to zero through entries is kept (next test).
    Json openings
        = { { "date", "2025-07-01" }, { "balances", { { "1020", 1000 }, { "2800", -1000 }, { "1000", 0 } } } };
    Json entries = Json::array({
        entry("2025-03-01", { { "6000", 50, 0 }, { "1020", 0, 50 } }), // inside the openings
        entry("2025-06-20", { { "1100", 108.1, 0 }, { "3400", 0, 100 }, { "2200", 0, 8.1 } }),
        entry("2025-07-05", { { "1020", 108.1, 0 }, { "1100", 0, 108.1 } }, { { "anchorDate", "2025-06-20" } }),
        entry("2025-08-01", { { "6000", 20, 0 }, { "1020", 0, 20 } }),
        entry("2026-01-10", { { "6000", 5, 0 }, { "1020", 0, 5 } }),
    });
    // At the cutoff the openings replace everything before their date. The July payment is
    // anchored to June, so it is left out too. That leaves 1020 at 1000 - 20 = 980 and 6000 with
    // only the August 20, and the January entry lies past the cutoff.
    Balances atYearEnd = accountBalances(entries, openings, "2025-12-31");
    EXPECT_EQ(atYearEnd, (Balances { { "1020", 980 }, { "2800", -1000 }, { "6000", 20 } }));

    // Before the opening date the openings do not apply and every entry up to the date counts.
    Balances before = accountBalances(entries, openings, "2025-06-30");
    // Before the openings date everything counts from zero: the March 50 and the June invoice are
    // in, but the July payment is dated after the cutoff, so 1020 stands at -50.
    EXPECT_EQ(
        before, (Balances { { "1020", -50 }, { "1100", 108.1 }, { "2200", -8.1 }, { "3400", -100 }, { "6000", 50 } }));

    // Without a date every entry counts, and the openings too.
    Balances all = accountBalances(entries, openings);
    // With no cutoff, 1020 gets 1000 from the openings, skips the anchored payment, then loses 20
    // and 5, ending at 975; 6000 gets 20 + 5, and the March 50 falls inside the openings.
    EXPECT_EQ(all.at("1020"), 975);
    EXPECT_EQ(all.at("6000"), 25);
}

TEST(AccountBalances, RoundsEachBalanceAndKeepsAccountsThatNetToZero)
{
    Json entries = Json::array({ entry("2026-01-01", { { "6000", 0.1, 0 }, { "6000", 0.2, 0 }, { "1020", 0, 0.3 } }),
        entry("2026-01-02", { { "1000", 5, 0 }, { "1020", 0, 5 } }),
        entry("2026-01-03", { { "1020", 5, 0 }, { "1000", 0, 5 } }) });
    // Null openings means only entries count; 6000 sums 0.1 + 0.2 to 0.3 after rounding, and 1000
    // nets to 0 yet stays in the map.
    Balances balances = accountBalances(entries, nullptr);
    EXPECT_EQ(balances, (Balances { { "1000", 0 }, { "1020", -0.3 }, { "6000", 0.3 } }));
}

// ---- registration numbers ----------------------------------------------------------------------------------------

TEST(RegNumbers, NeverReusedAfterDeletingTheHighest)
{
    State state = smeBooks();
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        EntryDraft draft { "2026-01-0" + std::to_string(i + 1), "", "Rent",
            Json::array({ { { "account", "6000" }, { "debit", 10 } }, { { "account", "1020" }, { "credit", 10 } } }),
            "" };
        Outcome saved = saveManualEntry(state, draft, clockAt());
        ASSERT_TRUE(saved.changed());
        EXPECT_EQ(saved.n, i + 1);
        ids.push_back(saved.id);
    }
    // Deleting the highest-numbered entry does not lower the counter, so the next save gets 4, not
    // 3.
    ASSERT_TRUE(deleteEntry(state, ids[2], clockAt()).changed());
    EntryDraft another { "2026-01-04", "", "Rent", state.journal[0]["lines"], "" };
    EXPECT_EQ(saveManualEntry(state, another, clockAt()).n, 4);
    ASSERT_TRUE(deleteEntry(state, ids[1], clockAt()).changed());
    EXPECT_EQ(saveManualEntry(state, another, clockAt()).n, 5);
    // journalMeta.seq holds the highest number handed out so far.
    EXPECT_EQ(state.journalMeta["seq"], 5);
}

TEST(RegNumbers, NextTakesTheLargestOfSeqEntriesAndDerivedNumbers)
{
    State state;
    state.journalMeta = { { "seq", 3 }, { "reg", { { "drv-inv-a", 9 } } } };
    state.journal = Json::array({ { { "id", "je-1" }, { "n", 7 } } });
    // The next number is one more than the largest of seq 3, derived number 9 and entry number 7,
    // so 10, and seq is advanced to it.
    EXPECT_EQ(nextRegNumber(state), 10);
    EXPECT_EQ(state.journalMeta["seq"], 10);
}

TEST(RegNumbers, AssignmentWalksTheChronologicalListOnce)
{
    State state;
    state.journal = Json::array({ { { "id", "je-a" }, { "date", "2026-01-05" } }, { { "id", "je-b" }, { "n", 2 } } });
    state.journalMeta = { { "seq", 2 }, { "reg", { { "drv-pay-x", 1 } } } };
    // Walked in order: drv-inv-x gets 3 (seq 2 + 1) and is stored in journalMeta.reg; drv-pay-x
    // keeps its stored 1; je-a gets 4, which is also written to its journal entry; je-b keeps 2.
    Json list = Json::array({ { { "id", "drv-inv-x" } }, { { "id", "drv-pay-x" } }, { { "id", "je-a" } },
        { { "id", "je-b" }, { "n", 2 } } });
    // The result is true because at least one number was handed out.
    EXPECT_TRUE(assignRegNumbers(state, list));
    EXPECT_EQ(list[0]["n"], 3);
    EXPECT_EQ(list[1]["n"], 1);
    EXPECT_EQ(list[2]["n"], 4);
    EXPECT_EQ(state.journalMeta["reg"]["drv-inv-x"], 3);
    EXPECT_EQ(state.journal[0]["n"], 4);
    EXPECT_EQ(state.journalMeta["seq"], 4);
    // A second pass finds every number and hands out none.
    Json again = Json::array({ { { "id", "drv-inv-x" } }, { { "id", "je-a" }, { "n", 4 } } });
    // The result is false when nothing new is handed out, yet the stored numbers are still filled
    // into the list.
    EXPECT_FALSE(assignRegNumbers(state, again));
    EXPECT_EQ(again[0]["n"], 3);
}

// ---- accounts ----------------------------------------------------------------------------------------------------

TEST(Accounts, AddRefusals)
{
    State state = smeBooks();
    struct Case {
        const char* number;
        const char* name;
        std::vector<std::string> messages;
    };
    // In these rows, numbers must be four digits without a leading 0, names are trimmed and must
    // not be blank, and an existing number is refused; every failing check is reported together,
    // as the "x" row shows.
    const Case cases[] = {
        { "6571", " Cloud ", {} },
        { "0571", "Cloud", { "acc.account_number_invalid" } },
        { "657", "Cloud", { "acc.account_number_invalid" } },
        { "65710", "Cloud", { "acc.account_number_invalid" } },
        { "6572", "  ", { "acc.account_name_required" } },
        { "6000", "Rent again", { "acc.account_exists" } },
        { "x", "", { "acc.account_number_invalid", "acc.account_name_required" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        std::size_t before = state.accounts.size();
        Outcome outcome = addAccount(state, c.number, c.name);
        EXPECT_EQ(outcome.messages, c.messages);
        // Only an add without refusals grows the chart, and then by exactly one.
        EXPECT_EQ(state.accounts.size(), before + (c.messages.empty() ? 1 : 0));
    }
    // The accepted account is appended last, with a trimmed name and an id built from its number.
    EXPECT_EQ(state.accounts.back(), (Json { { "number", "6571" }, { "name", "Cloud" }, { "id", "acct-6571" } }));
}

TEST(Accounts, PostingAccountsAreInUseEvenWhenTheMapIsNull)
{
    State state = smeBooks();
    // With a null map, the default posting accounts still count as in use.
    ASSERT_TRUE(state.config["accounting"]["accounts"].is_null());
    for (const char* number : { "1020", "1100", "3400", "2200", "6940" }) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(isAccountInUse(state, number));
        // Deleting an account in use is refused with exactly this one message.
        EXPECT_EQ(deleteAccount(state, number, clockAt()).messages, std::vector<std::string> { "acc.account_in_use" });
    }
    EXPECT_FALSE(isAccountInUse(state, "6000"));
}

TEST(Accounts, InUseByJournalOpeningsAndBudget)
{
    State state = smeBooks();
    state.journal = Json::array({ entry("2026-01-01", { { "6000", 1, 0 }, { "1000", 0, 1 } }) });
    state.openings = { { "date", "2026-01-01" }, { "balances", { { "1500", 100 } } } };
    state.budget = { { "2026", { { "6100", 0 }, { "6200", 50 } } } };
    // A journal line, an opening balance or a non-zero budget amount puts an account in use; the
    // zero budget for 6100 does not.
    for (const char* number : { "6000", "1000", "1500", "6200" })
        EXPECT_TRUE(isAccountInUse(state, number)) << number;
    EXPECT_FALSE(isAccountInUse(state, "6100"));
    // With sync enabled, the deletion records a tombstone carrying the account's id.
    state.config["sync"] = { { "enabled", true } };
    std::size_t before = state.accounts.size();
    EXPECT_TRUE(deleteAccount(state, "6100", clockAt()).changed());
    EXPECT_EQ(state.accounts.size(), before - 1);
    ASSERT_EQ(state.tombstones.size(), 1u);
    EXPECT_EQ(state.tombstones[0]["id"], "acct-6100");
}

TEST(Accounts, RenameKeepsTheOldNameWhenBlank)
{
    State state = smeBooks();
    EXPECT_TRUE(renameAccount(state, "6000", "  Office rent ").changed());
    // A name that is blank after trimming changes nothing, and an unknown number is likewise
    // Unchanged.
    EXPECT_FALSE(renameAccount(state, "6000", "   ").changed());
    EXPECT_EQ(renameAccount(state, "9999", "x").kind, Outcome::Kind::Unchanged);
    for (const auto& account : state.accounts) {
        if (account["number"] == "6000") {
            EXPECT_EQ(account["name"], "Office rent");
        }
    }
}

// ---- entries -----------------------------------------------------------------------------------------------------

TEST(ManualEntry, SavesEditsInPlaceAndRefusesBadForms)
{
    State state = smeBooks();
    Clock clock = clockAt();
    // The fields are date, doc, description, lines and editId; doc and description are trimmed,
    // all-blank lines are dropped, text amounts are parsed and empty amounts are stored as 0.
    EntryDraft draft { "2026-02-01", " R-1 ", " Rent February ",
        Json::array({ { { "account", "6000" }, { "debit", "1500" }, { "credit", "" } },
            { { "account", "" }, { "debit", "" }, { "credit", "" } },
            { { "account", "1020" }, { "debit", 0 }, { "credit", 1500 } } }),
        "" };
    Outcome saved = saveManualEntry(state, draft, clock);
    ASSERT_TRUE(saved.changed());
    ASSERT_EQ(state.journal.size(), 1u);
    const Json& stored = state.journal[0];
    EXPECT_EQ(stored["doc"], "R-1");
    EXPECT_EQ(stored["description"], "Rent February");
    EXPECT_EQ(stored["source"], "manual");
    // createdAt is the clock's now written in UTC, not the local day.
    EXPECT_EQ(stored["createdAt"], "2026-03-15T01:00:00.000Z");
    EXPECT_EQ(stored["lines"].size(), 2u);
    EXPECT_EQ(stored["lines"][0], (Json { { "account", "6000" }, { "debit", 1500 }, { "credit", 0 } }));
    // Only the je- prefix of the new id is checked here.
    EXPECT_EQ(stored["id"].get<std::string>().rfind("je-", 0), 0u);

    // A bank-statement entry edited keeps its fingerprint and registration number.
    state.journal[0]["camtFp"] = "fp-1";
    state.journal[0]["stornoOf"] = "je-old";
    draft.editId = saved.id;
    draft.description = "Rent Feb.";
    Clock later = clock;
    // One minute later, so editedAt is exactly 60 000 ms after createdAt.
    later.nowMs += 60'000;
    Outcome edited = saveManualEntry(state, draft, later);
    ASSERT_TRUE(edited.changed());
    ASSERT_EQ(state.journal.size(), 1u);
    // An edit keeps the id, number and createdAt, as well as keys the form does not carry, such as
    // camtFp and stornoOf.
    EXPECT_EQ(state.journal[0]["id"], saved.id);
    EXPECT_EQ(state.journal[0]["n"], saved.n);
    EXPECT_EQ(state.journal[0]["createdAt"], "2026-03-15T01:00:00.000Z");
    EXPECT_EQ(state.journal[0]["editedAt"], "2026-03-15T01:01:00.000Z");
    EXPECT_EQ(state.journal[0]["camtFp"], "fp-1");
    EXPECT_EQ(state.journal[0]["stornoOf"], "je-old");

    // Refusals leave the books unchanged.
    Json before = state.journal;
    // A description of only spaces counts as missing.
    EntryDraft blank { "2026-02-01", "", " ", draft.lines, "" };
    EXPECT_EQ(
        saveManualEntry(state, blank, clock).messages, std::vector<std::string> { "acc.entry_description_required" });
    EntryDraft missingAccount { "2026-02-01", "", "x",
        Json::array({ { { "account", "6000" }, { "debit", 5 } }, { { "account", " " }, { "credit", 5 } } }), "" };
    Outcome noAccount = saveManualEntry(state, missingAccount, clock);
    // A failed check comes back as acc.entry_invalid followed by the validateEntry codes, and
    // lines holds the indexes of the offending lines, here the second.
    EXPECT_EQ(noAccount.messages, (std::vector<std::string> { "acc.entry_invalid", "line_account_missing" }));
    EXPECT_EQ(noAccount.lines, std::vector<std::size_t> { 1 });
    EntryDraft unknown { "2026-02-01", "", "x",
        Json::array({ { { "account", "6001" }, { "debit", 5 } }, { { "account", "1020" }, { "credit", -5 } } }), "" };
    Outcome refusedUnknown = saveManualEntry(state, unknown, clock);
    EXPECT_EQ(refusedUnknown.messages,
        (std::vector<std::string> { "acc.entry_invalid", "line_account_unknown", "line_negative", "unbalanced" }));
    // details names the unknown account numbers.
    EXPECT_EQ(refusedUnknown.details, std::vector<std::string> { "6001" });
    EXPECT_EQ(state.journal, before);
    // Refused saves hand out no number, so seq stays at the one used by the first entry.
    EXPECT_EQ(state.journalMeta["seq"], 1);
}

TEST(QuickExpense, SplitsInputVatWithPlainCentRounding)
{
    State state = smeBooks();
    // The fields are date, doc, description, gross total, VAT rate in percent, expense account and
    // payment account; 108.10 at 8.1 % splits into 100 net and 8.10 input VAT posted to 1170.
    ExpenseDraft draft { "2026-03-01", "Q-7", "Printer paper", 108.1, 8.1, "6500", "1020" };
    Outcome saved = saveQuickExpense(state, draft, clockAt());
    ASSERT_TRUE(saved.changed());
    EXPECT_EQ(state.journal.back()["lines"],
        Json::parse(R"([{"account":"6500","debit":100.0,"credit":0.0},{"account":"1170","debit":8.1,"credit":0.0},
                       {"account":"1020","debit":0.0,"credit":108.1}])"));
    // 10.00 at 2.6 %: net 9.746… → 9.75, VAT 0.25.
    draft.total = 10;
    draft.vatRate = 2.6;
    ASSERT_TRUE(saveQuickExpense(state, draft, clockAt()).changed());
    // Net is 10 / 1.026 = 9.7466, rounded to 9.75, and VAT is the rest: 10 - 9.75 = 0.25.
    EXPECT_EQ(state.journal.back()["lines"][0]["debit"], 9.75);
    EXPECT_EQ(state.journal.back()["lines"][1]["debit"], 0.25);
    // Without a rate the gross goes to the expense account.
    draft.vatRate = 0;
    draft.total = 12.345;
    ASSERT_TRUE(saveQuickExpense(state, draft, clockAt()).changed());
    EXPECT_EQ(state.journal.back()["lines"].size(), 2u);
    // Without VAT the whole total, rounded to 12.35, goes to the expense line.
    EXPECT_EQ(state.journal.back()["lines"][0]["debit"], 12.35);
    // This is the third save, so it gets number 3.
    EXPECT_EQ(state.journal.back()["n"], 3);

    // Three problems are reported together: a blank description, a total of 0.004 and an unknown
    // account; nothing is posted, so the journal stays at three entries.
    ExpenseDraft bad { "2026-03-01", "", " ", 0.004, 0, "6999", "1020" };
    EXPECT_EQ(saveQuickExpense(state, bad, clockAt()).messages,
        (std::vector<std::string> {
            "acc.entry_description_required", "acc.spesa_err_total", "acc.err_line_account_unknown" }));
    EXPECT_EQ(state.journal.size(), 3u);
}

TEST(Reversal, DatedOnTheCallersLocalDayAndLinkedToTheOriginal)
{
    State state = smeBooks();
    EntryDraft draft { "2026-02-01", "R-1", "Rent",
        Json::array({ { { "account", "6000" }, { "debit", 1500 } }, { { "account", "1020" }, { "credit", 1500 } } }),
        "" };
    Outcome original = saveManualEntry(state, draft, clockAt());
    EXPECT_EQ(existingReversal(state, original.id), nullptr);
    // At 01:00 UTC on the 15th it is already the 15th in Switzerland, but at 23:30 UTC on the 14th too.
    Clock lateEvening { "0123456789abcdef0123456789abcdef", NOW - 90 * 60'000, "2026-03-15" };
    // The reversal is dated on the clock's local day, not the UTC day of its time; it copies doc
    // and links back through stornoOf.
    Outcome reversal = reverseEntry(state, original.id, "Reversal of entry no. 1 — Rent", lateEvening);
    ASSERT_TRUE(reversal.changed());
    const Json& stored = state.journal.back();
    EXPECT_EQ(stored["date"], "2026-03-15");
    EXPECT_EQ(stored["doc"], "R-1");
    EXPECT_EQ(stored["stornoOf"], original.id);
    EXPECT_EQ(stored["n"], 2);
    // Each line swaps debit and credit, so the rent debit of 1500 becomes a credit.
    EXPECT_EQ(stored["lines"][0], (Json { { "account", "6000" }, { "debit", 0 }, { "credit", 1500 } }));
    // The clock's first field follows je- in the new id.
    EXPECT_EQ(stored["id"].get<std::string>().rfind("je-0123456789abcdef0123456789abcdef-", 0), 0u);
    // existingReversal returns a pointer into the journal, so it equals the address of the stored
    // entry.
    EXPECT_EQ(existingReversal(state, original.id), &stored);
    EXPECT_TRUE(validateEntry(stored, &state.accounts).ok);

    // duplicateEntry returns a draft rather than storing an entry; the draft is dated on the local
    // day, with doc cleared and the description kept.
    auto duplicate = duplicateEntry(state, original.id, lateEvening);
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->date, "2026-03-15");
    EXPECT_EQ(duplicate->doc, "");
    EXPECT_EQ(duplicate->description, "Rent");
    // Reversing a derived entry's id leaves the books Unchanged.
    EXPECT_EQ(reverseEntry(state, "drv-inv-x", "x", lateEvening).kind, Outcome::Kind::Unchanged);
}

TEST(PeriodLock, ClosesDatesUpToTheLockDay)
{
    State state = smeBooks();
    EXPECT_FALSE(isDateLocked(state, "2020-01-01"));
    // Closing a year sets accLockedUntil to its last day, and dates up to and including that day
    // are locked.
    closeYear(state, 2025);
    EXPECT_EQ(state.config["accLockedUntil"], "2025-12-31");
    EXPECT_TRUE(isDateLocked(state, "2025-12-31"));
    EXPECT_FALSE(isDateLocked(state, "2026-01-01"));
    EXPECT_TRUE(isYearClosed(state, 2025));
    EXPECT_FALSE(isYearClosed(state, 2026));
    // Unlocking sets the key to null instead of removing it.
    unlockPeriod(state);
    EXPECT_TRUE(state.config["accLockedUntil"].is_null());
    EXPECT_FALSE(isDateLocked(state, "2025-12-31"));
}

// ---- chart and mode ----------------------------------------------------------------------------------------------

TEST(ChartMode, SwitchRoundTripKeepsUsedAccountsAndEntries)
{
    // Seven MCA2 rows; the 6000 among them collides with the SME chart's 6000.
    const std::vector<ChartRow> mca2
        = { { "1002", "Banca" }, { "1010", "Crediti per forniture e prestazioni verso terzi" },
              { "2005", "Conti correnti interni" }, { "2990", "Risultato annuale" },
              { "3190", "Risarcimenti di danni" }, { "4250", "Vendite" }, { "6000", "Entrate per investimenti" } };
    State state = smeBooks();
    // The Italian SME chart holds 59 accounts and sets the mode to pmi.
    EXPECT_EQ(state.accounts.size(), 59u);
    EXPECT_EQ(state.config["accountingMode"], "pmi");
    state.journal
        = Json::array({ entry("2026-01-01", { { "6500", 10, 0 }, { "1000", 0, 10 } }, { { "id", "je-1" } }) });

    // Here the journal holds an entry, so a change of mode asks for confirmation, while staying in
    // the same mode does not.
    EXPECT_TRUE(modeSwitchNeedsConfirm(state, "patriziato"));
    EXPECT_FALSE(modeSwitchNeedsConfirm(state, "pmi"));
    loadMca2Chart(state, mca2);
    EXPECT_EQ(state.config["accountingMode"], "patriziato");
    // The MCA2 posting map replaces the default one.
    EXPECT_EQ(postingAccounts(state.config), MCA2_POSTING_ACCOUNTS);
    std::vector<std::string> numbers;
    for (const auto& account : state.accounts)
        numbers.push_back(account["number"]);
    // Used SME accounts stay (6500, 1000); the MCA2 chart fills in, except 6000? No: SME 6000 was unused and removed,
    // so the MCA2 6000 comes in.
    EXPECT_EQ(
        numbers, (std::vector<std::string> { "1000", "6500", "1002", "1010", "2005", "2990", "3190", "4250", "6000" }));
    // Accounts that come from the MCA2 chart carry the mca2 flag.
    EXPECT_EQ(state.accounts.back()["mca2"], true);
    EXPECT_EQ(state.accounts.back()["name"], "Entrate per investimenti");

    // Back to SME: the unused MCA2 6000 makes room for "Affitti"; a used MCA2 account stays, flagged.
    state.journal.push_back(entry("2026-01-02", { { "1002", 10, 0 }, { "4250", 0, 10 } }, { { "id", "je-2" } }));
    EXPECT_TRUE(modeSwitchNeedsConfirm(state, "pmi"));
    loadSmeChart(state, "it", mca2);
    EXPECT_EQ(state.config["accountingMode"], "pmi");
    // Back in SME mode the posting map is null again, so the defaults apply.
    EXPECT_TRUE(state.config["accounting"]["accounts"].is_null());
    auto find = [&](const char* number) -> const Json* {
        for (const auto& account : state.accounts)
            if (account["number"] == number)
                return &account;
        return nullptr;
    };
    ASSERT_NE(find("6000"), nullptr);
    EXPECT_EQ((*find("6000"))["name"], "Affitti");
    EXPECT_FALSE(find("6000")->contains("mca2"));
    ASSERT_NE(find("4250"), nullptr);
    EXPECT_EQ((*find("4250"))["mca2"], true);
    // Unused MCA2 accounts such as 2990 are dropped.
    EXPECT_EQ(find("2990"), nullptr);
    EXPECT_EQ(state.accounts.size(), 59u + 2u); // the chart plus the used 1002 and 4250
    // The journal is left as it was.
    EXPECT_EQ(state.journal.size(), 2u);
}

TEST(ChartMode, DisableReturnsToNoMode)
{
    State state = smeBooks();
    state.journal = Json::array({ entry("2026-01-01", { { "6500", 10, 0 }, { "1000", 0, 10 } }) });
    state.openings = { { "date", "2026-01-01" }, { "balances", { { "1000", 5 } } } };
    state.budget = { { "2026", { { "6000", 5 } } } };
    state.journalMeta = { { "seq", 4 }, { "reg", { { "drv-inv-a", 2 } } } };
    closeYear(state, 2025);
    state.invoices = Json::array({ { { "id", "a" } } });
    // Disabling wipes the chart, journal, openings, budget, numbering, mode and lock, but leaves
    // invoices.
    disableAccounting(state);
    EXPECT_TRUE(state.accounts.empty());
    EXPECT_TRUE(state.journal.empty());
    EXPECT_TRUE(state.openings.is_null());
    EXPECT_EQ(state.budget, Json::object());
    EXPECT_EQ(state.journalMeta, (Json { { "seq", 0 }, { "reg", Json::object() } }));
    EXPECT_FALSE(state.config.contains("accountingMode"));
    EXPECT_FALSE(state.config.contains("accLockedUntil"));
    EXPECT_EQ(state.config["accounting"]["enabled"], false);
    // The stored map is reset to one holding bank 1020 but no rounding key.
    EXPECT_EQ(state.config["accounting"]["accounts"]["bank"], "1020");
    EXPECT_FALSE(state.config["accounting"]["accounts"].contains("rounding"));
    EXPECT_EQ(state.invoices.size(), 1u);
}

TEST(ChartMode, LanguageChangeRenamesOnlyStandardNames)
{
    State state = smeBooks();
    renameAccount(state, "6000", "Büro Zürich");
    addAccount(state, "6571", "Hosting");
    // The standard 1020 takes its German name, while the renamed 6000 and the added 6571 keep
    // their names.
    EXPECT_TRUE(renameStandardAccounts(state, "de"));
    auto nameOf = [&](const char* number) {
        for (const auto& account : state.accounts)
            if (account["number"] == number)
                return account["name"].get<std::string>();
        return std::string();
    };
    EXPECT_EQ(nameOf("1020"), "Bank");
    EXPECT_EQ(nameOf("6000"), "Büro Zürich");
    EXPECT_EQ(nameOf("6571"), "Hosting");
    EXPECT_TRUE(renameStandardAccounts(state, "fr"));
    EXPECT_EQ(nameOf("1020"), "Banque");
    // The result is false when nothing changes: the same language again, an unknown language, or
    // patriziato mode.
    EXPECT_FALSE(renameStandardAccounts(state, "fr"));
    EXPECT_FALSE(renameStandardAccounts(state, "xx"));
    state.config["accountingMode"] = "patriziato";
    EXPECT_FALSE(renameStandardAccounts(state, "it"));
}

// ---- opening balances --------------------------------------------------------------------------------------------

TEST(Openings, WorkingCopySumsBalancesAndSaves)
{
    State state = smeBooks();
    // With no openings stored, the draft is dated on the clock's local day.
    OpeningsDraft draft = openingsDraft(state, clockAt("2026-01-01"));
    EXPECT_EQ(draft.date, "2026-01-01");
    // Amounts stay as typed text until saved, so each one is read with the same separator rules as
    // parseAmount.
    draft.amounts = { { "1020", "12'500.50" }, { "1100", "1.250,25" }, { "2000", "-3'000" }, { "3400", "99" },
        { "9999", "5" }, { "1500", "" } };
    // Assets are 12500.50 + 1250.25 = 13750.75 from 1020 and 1100, and liabilities are -3000 from
    // 2000. 3400, the unknown 9999 and the empty 1500 add nothing, so the difference is 13750.75 -
    // 3000 = 10750.75.
    OpeningsSums sums = openingsSums(draft);
    EXPECT_EQ(sums.assets, 13750.75);
    EXPECT_EQ(sums.liabilities, -3000);
    EXPECT_EQ(sums.difference, 10750.75);

    EXPECT_EQ(openingsEquityAccount(state), "2800");
    // Balancing writes the negated difference into the equity account as text, which brings the
    // difference to 0, so a second call finds nothing to do.
    ASSERT_TRUE(balanceOpenings(state, draft));
    EXPECT_EQ(draft.amounts["2800"], "-10750.75");
    EXPECT_EQ(openingsSums(draft).difference, 0);
    EXPECT_FALSE(balanceOpenings(state, draft));

    Outcome saved = saveOpenings(state, draft, clockAt());
    // details lists the income account 3400, which is dropped on save, while the unknown 9999 and
    // the empty 1500 vanish without being listed.
    EXPECT_EQ(saved.details, std::vector<std::string> { "3400" });
    EXPECT_EQ(state.openings,
        Json::parse(
            R"({"date":"2026-01-01","balances":{"1020":12500.5,"1100":1250.25,"2000":-3000,"2800":-10750.75}})"));
    // Reopening shows the stored amounts as text.
    OpeningsDraft reopened = openingsDraft(state, clockAt());
    EXPECT_EQ(reopened.amounts["1020"], "12500.5");
}

// Openings take plain cent rounding; derived entries take round2. They part at binary half centimes.
TEST(Openings, PlainCentRoundingUnlikeDerivedEntries)
{
    State state = smeBooks();
    // 1.005 and 0.285 sit just below their half centimes in binary, so plain cent rounding gives
    // 1.00 and 0.28.
    OpeningsDraft draft { "2026-01-01", { { "1020", "1.005" }, { "1000", "0.285" }, { "2800", "-1.29" } } };
    saveOpenings(state, draft, clockAt());
    EXPECT_EQ(state.openings["balances"]["1020"], 1.0);
    EXPECT_EQ(state.openings["balances"]["1000"], 0.28);
    Json imported = { { "id", "i" }, { "date", "2026-01-05" }, { "items", Json::array() },
        { "importedTotals", { { "net", 100 }, { "vat", 1.005 }, { "gross", 101.015 } } } };
    // Under round2 the gross 101.015 becomes 101.02, the VAT 1.005 becomes 1.01 and the net stays
    // 100; the 0.01 left over is credited to 6940, so 100 + 1.01 + 0.01 balances 101.02.
    Derivation derived = deriveInvoiceEntries(Json::array({ imported }), state.config);
    ASSERT_EQ(derived.entries.size(), 1u);
    EXPECT_EQ(derived.entries[0]["lines"][0]["debit"], 101.02);
    EXPECT_EQ(derived.entries[0]["lines"][2]["credit"], 1.01);
    EXPECT_EQ(derived.entries[0]["lines"][3], (Json { { "account", "6940" }, { "debit", 0 }, { "credit", 0.01 } }));
}

TEST(Openings, EquityAccountByModeAndFallback)
{
    State state;
    // Outside patriziato mode 2970 is taken before 2899, and 2899 when it is the only candidate;
    // in patriziato mode 2999 is taken over 2800, and with no candidate the result is empty.
    state.accounts = Json::array({ { { "number", "2899" } }, { { "number", "2970" } } });
    EXPECT_EQ(openingsEquityAccount(state), "2970");
    state.accounts = Json::array({ { { "number", "1000" } }, { { "number", "2899" } } });
    EXPECT_EQ(openingsEquityAccount(state), "2899");
    state.config = { { "accountingMode", "patriziato" } };
    state.accounts = Json::array({ { { "number", "2800" } }, { { "number", "2999" } } });
    EXPECT_EQ(openingsEquityAccount(state), "2999");
    state.accounts = Json::array({ { { "number", "1000" } } });
    EXPECT_EQ(openingsEquityAccount(state), "");
}

TEST(Openings, DayBeyondTheMonthIsClamped)
{
    // A day past the month's end falls back to its last day, and in a leap year February ends on
    // the 29th.
    EXPECT_EQ(clampDate(2025, 2, 31), "2025-02-28");
    EXPECT_EQ(clampDate(2024, 2, 30), "2024-02-29");
    EXPECT_EQ(clampDate(2026, 4, 31), "2026-04-30");
    EXPECT_EQ(clampDate(2026, 1, 15), "2026-01-15");
}
