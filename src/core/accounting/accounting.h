#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/json.h"

// The double-entry books kept beside the invoices. Entries of invoices, credit notes and payments are derived from
// `state.invoices` whenever they are needed and never stored; `state.journal` holds only entries with no other
// source (manual, bank statement, Banana import). Everything here is a pure function of its arguments: time comes
// in as values, nothing is saved (the caller saves when an operation reports a change) and nothing is shown.
// Amounts are CHF-like currency units in doubles, debit-positive in balances.
namespace fenira::accounting {

// ---- posting map -------------------------------------------------------------------------------------------------

struct PostingAccounts {
    std::string bank;
    std::string receivables;
    std::string revenue;
    std::string vatDue;
    std::string rounding;
    bool operator==(const PostingAccounts&) const = default;
};

inline const PostingAccounts DEFAULT_POSTING_ACCOUNTS { "1020", "1100", "3400", "2200", "6940" };
// The posting accounts of public-entity mode (MCA2 chart).
inline const PostingAccounts MCA2_POSTING_ACCOUNTS { "1002", "1010", "4250", "2005", "3190" };

// The map derived entries post to: `config.accounting.accounts`, or the defaults when it is missing or null; a
// member that is missing or blank takes its default (stored maps from before a mode was chosen lack `rounding`).
PostingAccounts postingAccounts(const Json& config);

// ---- amounts and validation --------------------------------------------------------------------------------------

// An amount typed into the openings or the budget, with Swiss and European separators: 1'250.50, 1.250,50,
// 1,250.50, 1250,50 and 1 250.50 are all 1250.5; 1,250 is 1250; 1.250 is 1.25; 1.500.000 is 1500000. Apostrophes
// (' and U+2019), spaces and no-break spaces (U+00A0, U+202F) are ignored. Anything unreadable is 0.
double parseAmount(std::string_view text);

// Error keys of validateEntry, shown through "acc.err_<key>".
inline constexpr std::array<std::string_view, 9> ENTRY_ERRORS = { "entry_missing", "date_invalid", "lines_min_two",
    "line_account_missing", "line_account_unknown", "line_negative", "line_both_sides", "line_zero", "unbalanced" };

struct EntryCheck {
    bool ok = false;
    std::vector<std::string> errors; // keys in order of detection, each once
    double totalDebit = 0; // round2
    double totalCredit = 0;
};

// Checks an entry's date, lines and balance (a difference up to 0.005 passes). `accounts`, when given, is the chart
// (`state.accounts`) every line's account must be in.
EntryCheck validateEntry(const Json& entry, const Json* accounts = nullptr);

// ---- balances ----------------------------------------------------------------------------------------------------

using Balances = std::map<std::string, double>;

// Debit-positive balances from the openings and the entries dated up to `asOf` (all when empty). Entries whose
// reference date (anchorDate, else date) lies before the opening date are inside the openings and skipped.
// Every balance goes through round2.
Balances accountBalances(const Json& entries, const Json& openings, std::string_view asOf = {});

// ---- chart of accounts -------------------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 5> CHART_LANGS = { "it", "de", "fr", "en", "es" };

struct ChartAccount {
    std::string_view number;
    std::array<std::string_view, 5> names; // in CHART_LANGS order
    std::string_view name(std::string_view lang) const;
};

// The Swiss SME chart shipped with the books: 59 accounts.
extern const std::array<ChartAccount, 59> DEFAULT_CHART;

// `{ number, name }` pairs in `lang`; any other language code gives the Italian names.
Json defaultChart(std::string_view lang);
const ChartAccount* findDefaultAccount(std::string_view number);

// One account of another chart (the MCA2 chart of public entities), as the loader of that chart hands it over.
struct ChartRow {
    std::string number;
    std::string name;
};

// ---- identifiers and time ----------------------------------------------------------------------------------------

// What an operation needs from the outside world: the device identifier (may be empty), the time, and the local
// calendar date of the user ("today" for reversals, duplicates and the default opening date; taken from the
// caller so that the date is never the UTC day, which lags behind Swiss time after midnight).
struct Clock {
    std::string deviceId;
    std::int64_t nowMs = 0;
    std::string today; // YYYY-MM-DD, local
};

// "je-<deviceId>-<ms36>-<rnd5>", without the device segment when no identifier is known.
std::string jeId(const Clock& clock);

// ---- registration numbers ----------------------------------------------------------------------------------------

// The next registration number: one more than the largest of journalMeta.seq, every `n` of the journal and every
// value in journalMeta.reg; stored as journalMeta.seq. A deleted number never comes back.
std::int64_t nextRegNumber(model::State& state);

// Gives a number to every entry of the chronological list that has none (its `n`, else its journalMeta.reg value,
// else the next number, stored in journalMeta.reg for "drv-" ids and as `n` on the persisted entry). The list's
// entries get their `n` filled in too. An explicit step, called before a list is shown or printed, never while it
// is rendered. True when a number was handed out (the state must be saved).
bool assignRegNumbers(model::State& state, Json& chronological);

// ---- operations on the books -------------------------------------------------------------------------------------

// Makes sure accounts and journal are arrays; every writer below calls it first.
void ensureBooks(model::State& state);

// What a writer did. A refusal leaves the state unchanged and names the dictionary keys of its messages.
struct Outcome {
    enum class Kind { Changed, Refused, Unchanged };
    Kind kind = Kind::Changed;
    std::vector<std::string> messages; // dictionary keys ("acc.account_exists") or error keys for validateEntry
    std::vector<std::string> details; // account numbers concerned (unknown lines, dropped openings)
    std::vector<std::size_t> lines; // form lines to mark (an amount without an account)
    std::string id; // the entry written
    std::int64_t n = 0; // its registration number
    bool changed() const { return kind == Kind::Changed; }
};

// Whether the date falls in the closed period (on or before config.accLockedUntil); screens warn, never block.
bool isDateLocked(const model::State& state, std::string_view date);
bool isYearClosed(const model::State& state, int year);
void closeYear(model::State& state, int year);
void unlockPeriod(model::State& state);

Outcome addAccount(model::State& state, std::string_view number, std::string_view name);
Outcome renameAccount(model::State& state, std::string_view number, std::string_view name);
// In use: a persisted journal line, an opening balance, the effective posting map (derived entries post there) or
// a non-zero budget amount in any year.
bool isAccountInUse(const model::State& state, std::string_view number);
// Refused with acc.account_in_use while in use; records the deletion for synchronisation.
Outcome deleteAccount(model::State& state, std::string_view number, const Clock& clock);

// The entry form: date, doc, description and lines as typed ({ account, debit, credit }, amounts as numbers or
// text). `account` is already resolved to a number by the screen. `editId` is the entry being edited, if any.
struct EntryDraft {
    std::string date;
    std::string doc;
    std::string description;
    Json lines = Json::array();
    std::string editId;
};

// Saves a manual entry (new or edited in place, keeping id, n, createdAt and stornoOf). Refusals:
// acc.entry_description_required; acc.entry_invalid with error keys (details: the unknown or blank accounts).
Outcome saveManualEntry(model::State& state, const EntryDraft& draft, const Clock& clock);

struct ExpenseDraft {
    std::string date;
    std::string doc;
    std::string description;
    double total = 0; // gross
    double vatRate = 0; // 0, 2.6, 3.8 or 8.1
    std::string account; // the expense account
    std::string paidBy; // a liquidity or open-payables account
};

// Books one paid cost, split into net and input VAT (account 1170) when a rate is chosen and 1170 exists.
Outcome saveQuickExpense(model::State& state, const ExpenseDraft& draft, const Clock& clock);

// Removes a persisted entry and records its deletion for synchronisation. Unchanged when there is none.
Outcome deleteEntry(model::State& state, std::string_view id, const Clock& clock);

// The reversal of entry `id` that already exists, if any (for the "second reversal" question).
const Json* existingReversal(const model::State& state, std::string_view id);

// Appends the counter-entry of `id`, dated clock.today; `description` is the localised
// "Reversal of entry no. {n} — {desc}" the screen built. The reversed entry is not changed.
Outcome reverseEntry(model::State& state, std::string_view id, std::string_view description, const Clock& clock);

// The entry form pre-filled from entry `id` as a new entry dated clock.today with an empty doc.
std::optional<EntryDraft> duplicateEntry(const model::State& state, std::string_view id, const Clock& clock);

// Chart and mode. `mca2Chart` lists the registrable accounts of the MCA2 chart.
Outcome loadSmeChart(model::State& state, std::string_view lang, const std::vector<ChartRow>& mca2Chart);
Outcome loadMca2Chart(model::State& state, const std::vector<ChartRow>& mca2Chart);
// Whether loading that chart asks acc.mode_switch_confirm first.
bool modeSwitchNeedsConfirm(const model::State& state, std::string_view targetMode);
// Back to no mode: chart, journal, openings, budget and journal meta cleared; invoices untouched.
Outcome disableAccounting(model::State& state);

// The language hook: in SME mode (or no mode), accounts of the standard chart whose name is still a standard name
// (in any of the five languages) take the name in `lang`. True when a name changed.
bool renameStandardAccounts(model::State& state, std::string_view lang);

// ---- opening balances --------------------------------------------------------------------------------------------

// The working copy of the openings form: amounts kept as typed.
struct OpeningsDraft {
    std::string date; // YYYY-MM-DD
    std::map<std::string, std::string> amounts; // account number → typed text
};

// A working copy from the saved openings; the date defaults to 1 January of the year of clock.today.
OpeningsDraft openingsDraft(const model::State& state, const Clock& clock);

struct OpeningsSums {
    double assets = 0;
    double liabilities = 0; // negative
    double difference = 0; // assets + liabilities; the openings balance when exactly 0
};
OpeningsSums openingsSums(const OpeningsDraft& draft);

// The equity account the difference is posted to, or "" when the chart has none.
std::string openingsEquityAccount(const model::State& state);
// Posts the difference to the equity account; false when balanced already or no equity account exists.
bool balanceOpenings(const model::State& state, OpeningsDraft& draft);

struct NormalisedOpenings {
    Json balances = Json::object();
    std::vector<std::string> dropped; // accounts without a balance-sheet position
    double difference = 0;
};
NormalisedOpenings normaliseOpenings(const model::State& state, const OpeningsDraft& draft);

// Stores the normalised openings; details lists the dropped result accounts (acc.openings_result_dropped).
Outcome saveOpenings(model::State& state, const OpeningsDraft& draft, const Clock& clock);

// A day beyond the month's length becomes the month's last day.
std::string clampDate(int year, int month, int day);

// ---- derived entries and statements ------------------------------------------------------------------------------

using Calc = std::function<invoicing::Totals(const Json& invoice, const Json& config)>;

// The words of derived entries in the interface language; Italian by default.
struct Labels {
    std::string invoice = "Fattura";
    std::string creditNote = "Nota di credito";
    std::string payment = "Incasso";
};

struct Derivation {
    Json entries = Json::array();
    Json warnings = Json::array(); // { type: "foreign_currency_skipped", invoice, currency }
};

// The emission and payment entries of every invoice and credit note. A paid invoice books its gross as received
// when the recorded partial amount falls short of it; an open invoice books the partial amount.
Derivation deriveInvoiceEntries(
    const Json& invoices, const Json& config, const Calc& calc = invoicing::calcInvoice, const Labels& labels = {});

// Derived and persisted entries sorted by date, ties by doc in the collation order of `collationLang` (stable).
Derivation allEntries(const model::State& state, const Calc& calc = invoicing::calcInvoice, const Labels& labels = {},
    std::string_view collationLang = "it");

struct BilancioPosition {
    std::string_view side; // "attivo" or "passivo"
    std::string_view group;
    std::string_view key;
};
std::optional<BilancioPosition> bilancioPosition(std::string_view number);
// The income-statement line of an account; `isMca2` for accounts of the MCA2 chart (class 3 expenses, 4 revenue).
std::optional<std::string_view> cePosition(std::string_view number, bool isMca2);

inline constexpr std::array<std::string_view, 12> CE_LINE_ORDER = { "ricavi", "variazione_scorte", "costi_materiale",
    "costi_personale", "altri_costi", "ammortamenti", "costi_finanziari", "ricavi_finanziari", "risultato_accessorio",
    "risultato_estraneo", "risultato_straordinario", "imposte" };
// +1 for lines that add to the result, -1 for costs.
int ceSign(std::string_view line);

struct GroupOrder {
    std::string_view side;
    std::string_view group;
    std::vector<std::string_view> items;
};
// The balance-sheet groups and items in legal order (art. 959a CO).
const std::vector<GroupOrder>& bilancioLayout();

// Which accounts carry the mca2 flag: number → true.
using AccountsMeta = std::map<std::string, bool, std::less<>>;
AccountsMeta accountsMeta(const Json& accounts);

// Credit minus debit over the result accounts of entries dated from..to (bounds when not empty); round2.
double periodResult(const Json& entries, std::string_view from, std::string_view to, const AccountsMeta& meta);

struct StatementAccount {
    std::string number;
    std::string name;
    double amount = 0;
};
struct BilancioItem {
    std::string key;
    double amount = 0;
    std::vector<StatementAccount> accounts;
};
struct BilancioGroup {
    std::string key;
    std::vector<BilancioItem> items;
    double total = 0;
};
struct BilancioSide {
    std::vector<BilancioGroup> groups;
    double total = 0;
};
struct BilancioYear {
    BilancioSide attivo;
    BilancioSide passivo;
    double utileEsercizio = 0;
    bool balanced = true;
    double diff = 0;
};
struct Bilancio {
    int year = 0;
    BilancioYear current;
    BilancioYear previous;
    Json warnings = Json::array();
};

Bilancio buildBilancio(const model::State& state, int year, const Calc& calc = invoicing::calcInvoice);

struct CeLine {
    std::string key;
    double amount = 0;
    int sign = 1;
    std::vector<StatementAccount> accounts;
};
struct CeYear {
    std::vector<CeLine> lines;
    double result = 0;
};
struct ContoEconomico {
    int year = 0;
    CeYear current;
    CeYear previous;
    Json warnings = Json::array();
};

ContoEconomico buildContoEconomico(const model::State& state, int year, const Calc& calc = invoicing::calcInvoice);

// Years with entries or the opening date, most recent first; `currentYear` alone when there are none.
std::vector<int> availableYears(const model::State& state, int currentYear, const Calc& calc = invoicing::calcInvoice);

}

// ---- VAT statement -----------------------------------------------------------------------------------------------

namespace fenira::accounting {

// One VAT rate of the period with its FTA return codes. Sums are signed (credit notes subtract) and not rounded
// again after the per-document plain cent rounding.
struct VatRateRow {
    double rate = 0;
    std::string rateText; // as the calculator keys it ("8.1")
    std::string labelKey; // acc.rate_normal, acc.rate_reduced, acc.rate_special, acc.rate_zero, acc.rate_other
    std::string codeBase; // "301", ... "220", "?" for an unknown rate
    std::string codeVat; // "302", ... "—" for rate 0, "?" for an unknown rate
    double net = 0;
    double vat = 0;
    double gross = 0;
};

struct VatData {
    std::string method; // "effective" or "saldo"
    std::vector<VatRateRow> rates; // ascending rate
    double totalNet = 0;
    double taxableNet = 0; // code 299: every rate but 0
    double exemptNet = 0; // rate 0, declared through code 220
    double totalVATCharged = 0;
    double totalGross = 0; // code 200
    double totalVAT = 0; // code 399
    double saldoRate = 0;
    double saldoBase = 0; // gross of every rate but 0
    double saldoVat = 0; // saldoBase × saldoRate / 100, unrounded
    int invCount = 0;
    int cnCount = 0;
    std::vector<const Json*> docs; // into state.invoices, sorted by date; only the book's currency
    // Documents in another currency: never added to the codes (no conversion is known), listed with their own
    // currency in the CSV and named in `warnings` as the journal names them.
    std::vector<const Json*> foreignDocs;
    Json warnings = Json::array(); // { type: "foreign_currency_skipped", invoice, currency }
};

// The period's VAT figures from the invoices and credit notes themselves (any status; the book's currency only).
// `quarter` 0 is the full year; anything but 1-4 counts as 0. The net tax rate ("saldo") method applies only with a
// rate above 0.
VatData computeAccountingData(
    const model::State& state, int year, int quarter, const Calc& calc = invoicing::calcInvoice);

// "2026" for the full year, "2026-Q2" for a quarter: the period part of the export file names.
std::string vatPeriodFileLabel(int year, int quarter);

// The CSV export (UTF-8 with a byte-order mark, ";" between cells, LF between lines), texts in `lang`. Cells that a
// spreadsheet would run as a formula are neutralised with a leading apostrophe.
std::string vatCsv(const model::State& state, const VatData& data, int year, int quarter, std::string_view lang,
    const Calc& calc = invoicing::calcInvoice);

}

// The public-entity chart and the figures of a year as one report: part of the same public surface.
#include "core/accounting/mca2.h"
#include "core/accounting/report.h"
