// The books: posting map, amounts, validation, balances, registration numbers and the operations that write them.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/accounting/accounting.h"
#include "core/accounting/ledger.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::accounting {

namespace {

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Needs the exact length and ASCII digits only, so "123" and "12a4" both fail for count 4.
    bool allDigits(std::string_view text, std::size_t count)
    {
        return text.size() == count && std::all_of(text.begin(), text.end(), isDigit);
    }

    // Four digits, the first not zero: the numbers users may give their accounts.
    bool isUserAccountNumber(std::string_view number) { return allDigits(number, 4) && number[0] != '0'; }

    // A line amount: numbers and numeric text; anything else (and infinities) counts as 0.
    double amountOf(const Json& value)
    {
        // Any non-finite result becomes 0, so the debit and credit sums built from these amounts
        // stay finite.
        double number = util::jsNumber(value);
        return std::isfinite(number) ? number : 0;
    }

    // Empty parts are kept. ",5" splits into "" and "5", and parseAmount relies on that empty
    // first part to tell a decimal comma from a thousands group.
    std::vector<std::string_view> split(std::string_view text, char separator)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (true) {
            std::size_t at = text.find(separator, start);
            // The last part runs to the end of the text; substr accepts npos as the length.
            parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
            if (at == std::string_view::npos)
                return parts;
            start = at + 1;
        }
    }

    // Groups after the first all of exactly three digits (thousands groups).
    bool thousandsGroups(const std::vector<std::string_view>& groups)
    {
        // split always yields at least one part, so begin() + 1 never passes end. A single group
        // passes vacuously, which is why callers check the group count first.
        return std::all_of(
            groups.begin() + 1, groups.end(), [](std::string_view group) { return allDigits(group, 3); });
    }

    void eraseChar(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

    // A config that is not an object (null, array, text) is replaced by an empty object so writers
    // can index it; its old contents are lost.
    Json& configObject(model::State& state)
    {
        if (!state.config.is_object())
            state.config = Json::object();
        return state.config;
    }

    // Returns a pointer into state.journal, so any insertion into or erasure from the journal
    // invalidates it. The first entry with a matching id wins.
    Json* findEntry(model::State& state, std::string_view id)
    {
        if (!state.journal.is_array() || id.empty())
            return nullptr;
        for (auto& entry : state.journal)
            if (entry.is_object() && util::str(entry, "id") == id)
                return &entry;
        return nullptr;
    }

    // The first account whose number text matches wins; the pointer refers into state.accounts.
    const Json* findAccount(const model::State& state, std::string_view number)
    {
        if (!state.accounts.is_array())
            return nullptr;
        for (const auto& account : state.accounts)
            if (account.is_object() && util::text(account, "number") == number)
                return &account;
        return nullptr;
    }

    // The id is derived from the number, so an account added again after deletion gets the same
    // "acct-<number>" id that deleteAccount falls back to when tombstoning.
    Json accountRecord(std::string_view number, std::string_view name)
    {
        return Json { { "number", number }, { "name", name }, { "id", "acct-" + std::string(number) } };
    }

    // Only kind and messages are set; details, lines, id and n keep their defaults.
    Outcome refused(std::vector<std::string> messages)
    {
        Outcome outcome;
        outcome.kind = Outcome::Kind::Refused;
        outcome.messages = std::move(messages);
        return outcome;
    }

    Outcome unchanged()
    {
        Outcome outcome;
        outcome.kind = Outcome::Kind::Unchanged;
        return outcome;
    }

    // substr(0, 10) keeps the YYYY-MM-DD part of the ISO timestamp.
    std::string todayOf(const Clock& clock)
    {
        // The caller's local date; the UTC day is only a last resort for a caller that passed none.
        return clock.today.empty() ? util::isoTimestamp(clock.nowMs).substr(0, 10) : clock.today;
    }

    enum class PostingMap { Effective, AsStored };

    // Whether derived entries and other records need the account. AsStored reads a null map as no map, which is
    // what a chart switch wants: after the switch, derived entries post to the new mode's accounts.
    bool inUse(const model::State& state, std::string_view number, PostingMap postingMap)
    {
        // Only persisted journal lines are scanned; derived invoice entries reach accounts through
        // the posting map checked below.
        if (state.journal.is_array())
            for (const auto& entry : state.journal)
                for (const auto& line : util::field(entry, "lines"))
                    if (util::text(line, "account") == number)
                        return true;
        const Json& balances = util::field(state.openings, "balances");
        // The presence of the key is enough; the stored amount is not read.
        if (balances.is_object() && balances.contains(std::string(number)))
            return true;
        const Json& stored = util::field(util::field(state.config, "accounting"), "accounts");
        // With Effective, a missing or null map still protects the default accounts (1020, 1100,
        // 3400, 2200, 6940). With AsStored, the map counts only when an object is stored. After
        // loadSmeChart nulls the map, the MCA2 account 1002 is no longer protected by it.
        if (postingMap == PostingMap::Effective || stored.is_object()) {
            PostingAccounts map = postingAccounts(state.config);
            for (const auto* posted : { &map.bank, &map.receivables, &map.revenue, &map.vatDue, &map.rounding })
                if (*posted == number)
                    return true;
        }
        if (state.budget.is_object())
            for (const auto& [year, amounts] : state.budget.items()) {
                // Each budget year maps account numbers to amounts. A zero or non-finite amount
                // does not make the account used.
                double amount = util::num(amounts, number);
                if (std::isfinite(amount) && amount != 0)
                    return true;
            }
        return false;
    }

    // Registration numbers are handed out from one counter that never goes back.
    struct RegCounter {
        std::int64_t last = 0;
    };

    // Truncates toward zero, so 3.7 gives 3. Anything that is not a finite positive number gives
    // 0, which callers read as "no number".
    std::int64_t regValue(const Json& value)
    {
        double number = util::jsNumber(value);
        return std::isfinite(number) && number > 0 ? static_cast<std::int64_t>(number) : 0;
    }

    // Takes the maximum of seq, every entry's n and every reg value, so a number still recorded
    // anywhere is never handed out again. With seq 5, an entry n 9 and a reg value 7, the result
    // is 9.
    std::int64_t highestRegNumber(const model::State& state)
    {
        std::int64_t highest = regValue(util::field(state.journalMeta, "seq"));
        if (state.journal.is_array())
            for (const auto& entry : state.journal)
                highest = std::max(highest, regValue(util::field(entry, "n")));
        const Json& reg = util::field(state.journalMeta, "reg");
        if (reg.is_object())
            for (const auto& [id, value] : reg.items())
                highest = std::max(highest, regValue(value));
        return highest;
    }

    void storeSeq(model::State& state, std::int64_t seq)
    {
        // A missing journalMeta is created with an empty reg map, so assignRegNumbers can write
        // journalMeta["reg"][id] right after this call.
        if (!state.journalMeta.is_object())
            state.journalMeta = Json { { "seq", 0 }, { "reg", Json::object() } };
        state.journalMeta["seq"] = seq;
        // Repairs a reg member that exists but is not an object.
        if (!state.journalMeta["reg"].is_object())
            state.journalMeta["reg"] = Json::object();
    }

    // The entry in its stored member order.
    Json entryRecord(std::string_view id, std::int64_t n, std::string_view date, std::string_view doc,
        std::string_view description, Json lines)
    {
        Json entry = Json::object();
        entry["id"] = id;
        // A zero n means "not numbered yet": the member is left out rather than stored as 0.
        if (n > 0)
            entry["n"] = n;
        entry["date"] = date;
        entry["doc"] = doc;
        entry["description"] = description;
        entry["lines"] = std::move(lines);
        // Every record built here is marked manual, including quick expenses and reversals.
        entry["source"] = "manual";
        return entry;
    }

    Json line(std::string_view account, double debit, double credit)
    {
        return Json { { "account", account }, { "debit", debit }, { "credit", credit } };
    }

    std::string numberText(double value) { return util::jsNumberToString(value); }

}

PostingAccounts postingAccounts(const Json& config)
{
    PostingAccounts map = DEFAULT_POSTING_ACCOUNTS;
    const Json& stored = util::field(util::field(config, "accounting"), "accounts");
    if (!stored.is_object())
        return map;
    // Values are trimmed, and a blank or missing member keeps its default. A map stored without
    // rounding still posts rounding to 6940.
    auto take = [&](std::string& target, std::string_view key) {
        std::string value = util::trim(util::text(stored, key));
        if (!value.empty())
            target = std::move(value);
    };
    take(map.bank, "bank");
    take(map.receivables, "receivables");
    take(map.revenue, "revenue");
    take(map.vatDue, "vatDue");
    take(map.rounding, "rounding");
    return map;
}

double parseAmount(std::string_view input)
{
    std::string text;
    text.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        // Tabs are dropped as well as apostrophes and plain spaces.
        if (c == '\'' || c == ' ' || c == '\t')
            continue;
        // Multi-byte UTF-8 separators are matched by their bytes, and the index skips the
        // continuation bytes.
        if (input.substr(i, 2) == "\xC2\xA0") { // U+00A0 no-break space
            ++i;
            continue;
        }
        if (input.substr(i, 3) == "\xE2\x80\x99" || input.substr(i, 3) == "\xE2\x80\xAF") { // U+2019, U+202F
            i += 2;
            continue;
        }
        text.push_back(c);
    }
    std::size_t lastDot = text.rfind('.');
    std::size_t lastComma = text.rfind(',');
    bool dots = lastDot != std::string::npos;
    bool commas = lastComma != std::string::npos;
    // With both separators, the later one is the decimal mark. "1.250,50" loses its dots and its
    // comma becomes a dot, giving 1250.50. "1,250.50" just loses its commas.
    if (dots && commas) {
        if (lastComma > lastDot) {
            eraseChar(text, '.');
            text[text.find(',')] = '.';
        } else {
            eraseChar(text, ',');
        }
    } else if (commas) {
        // With commas only, they are thousands separators when the first group is non-empty and
        // every later group has three digits: "1,250" gives 1250. Otherwise exactly two groups
        // make the comma decimal: "1250,50" gives 1250.50 and ",5" gives 0.5. Three or more
        // irregular groups just lose their commas.
        auto groups = split(text, ',');
        if (groups.size() >= 2 && !groups[0].empty() && thousandsGroups(groups))
            eraseChar(text, ',');
        else if (groups.size() == 2)
            text[lastComma] = '.';
        else
            eraseChar(text, ',');
    } else if (dots) {
        // Dots alone stay decimal unless there are at least two and every later group has three
        // digits. So "1.250" stays 1.25 and "1.500.000" becomes 1500000.
        auto groups = split(text, '.');
        if (groups.size() >= 3 && thousandsGroups(groups))
            eraseChar(text, '.');
    }
    // The cleaned text is read as a number; a non-finite result counts as 0.
    double value = util::jsNumberFromText(text);
    return std::isfinite(value) ? value : 0;
}

EntryCheck validateEntry(const Json& entry, const Json* accounts)
{
    EntryCheck check;
    // A non-object stops at once with entry_missing alone. Otherwise every check below runs, so
    // all problems are reported together.
    if (!entry.is_object()) {
        check.errors.push_back("entry_missing");
        return check;
    }
    // Deduplicates, so ten zero lines still give one line_zero, in order of first detection.
    auto add = [&](std::string_view key) {
        if (std::find(check.errors.begin(), check.errors.end(), key) == check.errors.end())
            check.errors.emplace_back(key);
    };
    const Json& date = util::field(entry, "date");
    if (!date.is_string() || !util::parseIsoDate(date.get_ref<const std::string&>()))
        add("date_invalid");
    const Json& lines = util::field(entry, "lines");
    if (!lines.is_array() || lines.size() < 2)
        add("lines_min_two");

    // Known numbers are collected only when a chart is given. Without one, accounts are checked
    // for blankness but not for existence.
    std::unordered_set<std::string> known;
    if (accounts && accounts->is_array())
        for (const auto& account : *accounts)
            known.insert(util::text(account, "number"));

    double debits = 0;
    double credits = 0;
    if (lines.is_array())
        for (const auto& item : lines) {
            std::string account = util::text(item, "account");
            if (account.empty())
                add("line_account_missing");
            else if (accounts && !known.count(account))
                add("line_account_unknown");
            // Amounts go through amountOf, so numeric text such as "12.5" counts like a number.
            double debit = amountOf(util::field(item, "debit"));
            double credit = amountOf(util::field(item, "credit"));
            if (debit < 0 || credit < 0)
                add("line_negative");
            if (debit > 0 && credit > 0)
                add("line_both_sides");
            if (debit == 0 && credit == 0)
                add("line_zero");
            // Negative amounts still enter the sums, so one entry can report both line_negative
            // and unbalanced.
            debits += debit;
            credits += credit;
        }
    // Half a cent of tolerance on the raw sums: 100.004 against 100 passes, 100.006 fails.
    if (std::abs(debits - credits) > 0.005)
        add("unbalanced");
    check.ok = check.errors.empty();
    // The totals are rounded only for display, after the balance test.
    check.totalDebit = util::round2(debits);
    check.totalCredit = util::round2(credits);
    return check;
}

Balances accountBalances(const Json& entries, const Json& openings, std::string_view asOf)
{
    // The ledger indexes the entries; balancesOf applies the openings and the asOf cut-off.
    detail::Ledger ledger;
    ledger.addRecords(entries);
    return detail::balancesOf(ledger, openings, asOf);
}

std::string jeId(const Clock& clock)
{
    std::string id = "je-";
    if (!clock.deviceId.empty())
        id += clock.deviceId + "-";
    // A negative clock is clamped to 0 before base 36. With device "pc1" at nowMs 0 the id is
    // "je-pc1-0-" followed by five random base-36 characters.
    id += util::toBase36(static_cast<std::uint64_t>(std::max<std::int64_t>(clock.nowMs, 0)));
    id += "-" + util::randomBase36(5);
    return id;
}

std::int64_t nextRegNumber(model::State& state)
{
    // The new number is stored as seq before it is returned, so it is consumed even if the caller
    // drops it; two calls give consecutive numbers.
    std::int64_t next = highestRegNumber(state) + 1;
    storeSeq(state, next);
    return next;
}

bool assignRegNumbers(model::State& state, Json& chronological)
{
    if (!chronological.is_array())
        return false;
    // Maps journal id to index. Duplicate ids keep the first index, since emplace does not
    // overwrite.
    std::unordered_map<std::string, std::size_t> persisted;
    if (state.journal.is_array())
        for (std::size_t i = 0; i < state.journal.size(); ++i)
            persisted.emplace(util::str(state.journal[i], "id"), i);
    std::int64_t last = highestRegNumber(state);
    bool assigned = false;
    for (auto& entry : chronological) {
        // Entries already carrying a positive n keep it untouched.
        if (!entry.is_object() || regValue(util::field(entry, "n")) > 0)
            continue;
        std::string id = util::str(entry, "id");
        bool derived = id.rfind("drv-", 0) == 0;
        // A number registered earlier under this id in journalMeta.reg is reused; the lookup is
        // done for any id, not only derived ones.
        std::int64_t n = regValue(util::field(util::field(state.journalMeta, "reg"), id));
        // Only a brand-new number sets assigned, so reusing reg values alone never asks for a
        // save.
        if (n == 0) {
            n = ++last;
            assigned = true;
            storeSeq(state, last);
            // Derived entries are not stored, so their number lives in journalMeta.reg under the
            // drv- id. A persisted entry gets n on its journal record. An id found in neither
            // place still consumes the number through seq.
            if (derived) {
                state.journalMeta["reg"][id] = n;
            } else if (auto found = persisted.find(id); found != persisted.end()) {
                state.journal[found->second]["n"] = n;
            }
        }
        // The list entry always gets its n, whether reused or new.
        entry["n"] = n;
    }
    return assigned;
}

void ensureBooks(model::State& state)
{
    if (!state.accounts.is_array())
        state.accounts = Json::array();
    if (!state.journal.is_array())
        state.journal = Json::array();
}

bool isDateLocked(const model::State& state, std::string_view date)
{
    // Plain string comparison works because both values are YYYY-MM-DD: "2024-06-30" <=
    // "2024-12-31" is locked. An empty lock or an empty date is never locked.
    std::string lock = util::str(state.config, "accLockedUntil");
    return !lock.empty() && !date.empty() && date <= lock;
}

bool isYearClosed(const model::State& state, int year)
{
    std::string lock = util::str(state.config, "accLockedUntil");
    // Closed when the lock reaches the year's last day. A lock of "2025-03-31" closes 2024 and
    // earlier, but not 2025.
    return !lock.empty() && lock >= std::to_string(year) + "-12-31";
}

void closeYear(model::State& state, int year)
{
    // Overwrites any existing lock, including a later one, so closing an earlier year moves the
    // lock back.
    configObject(state)["accLockedUntil"] = util::formatIsoDate(util::CalendarDate { year, 12, 31 });
}

// Null removes the whole lock, not just the last closed year.
void unlockPeriod(model::State& state) { configObject(state)["accLockedUntil"] = nullptr; }

Outcome addAccount(model::State& state, std::string_view number, std::string_view name)
{
    ensureBooks(state);
    std::string trimmedNumber = util::trim(number);
    std::string trimmedName = util::trim(name);
    std::vector<std::string> problems;
    // Format and name problems are reported together; the duplicate check runs only when both
    // pass.
    if (!isUserAccountNumber(trimmedNumber))
        problems.push_back("acc.account_number_invalid");
    if (trimmedName.empty())
        problems.push_back("acc.account_name_required");
    if (problems.empty() && findAccount(state, trimmedNumber))
        problems.push_back("acc.account_exists");
    if (!problems.empty())
        return refused(std::move(problems));
    // The account is appended at the end; the chart is not re-sorted.
    state.accounts.push_back(accountRecord(trimmedNumber, trimmedName));
    // A default Outcome has Kind::Changed.
    return {};
}

Outcome renameAccount(model::State& state, std::string_view number, std::string_view name)
{
    ensureBooks(state);
    std::string trimmed = util::trim(name);
    for (auto& account : state.accounts)
        if (account.is_object() && util::text(account, "number") == number) {
            // A blank name or the same name is Unchanged. The number is compared untrimmed, and
            // only the first match is renamed.
            if (trimmed.empty() || util::str(account, "name") == trimmed)
                return unchanged();
            account["name"] = trimmed;
            return {};
        }
    return unchanged();
}

bool isAccountInUse(const model::State& state, std::string_view number)
{
    return inUse(state, number, PostingMap::Effective);
}

Outcome deleteAccount(model::State& state, std::string_view number, const Clock& clock)
{
    ensureBooks(state);
    // Uses the effective posting map, so the default posting accounts cannot be deleted even when
    // no map is stored.
    if (isAccountInUse(state, number))
        return refused({ "acc.account_in_use" });
    for (std::size_t i = 0; i < state.accounts.size(); ++i)
        if (util::text(state.accounts[i], "number") == number) {
            std::string id = util::str(state.accounts[i], "id");
            // The tombstone id falls back to "acct-<number>", the id accountRecord would have
            // given.
            model::recordTombstone(
                state, id.empty() ? "acct-" + std::string(number) : id, "accounts", clock.deviceId, clock.nowMs);
            state.accounts.erase(state.accounts.begin() + static_cast<std::ptrdiff_t>(i));
            return {};
        }
    return unchanged();
}

Outcome saveManualEntry(model::State& state, const EntryDraft& draft, const Clock& clock)
{
    ensureBooks(state);
    std::string description = util::trim(draft.description);
    if (description.empty())
        return refused({ "acc.entry_description_required" });

    Outcome outcome;
    Json lines = Json::array();
    std::vector<std::size_t> blankAccounts;
    if (draft.lines.is_array())
        for (std::size_t i = 0; i < draft.lines.size(); ++i) {
            const Json& typed = draft.lines[i];
            std::string account = util::trim(util::text(typed, "account"));
            double debit = amountOf(util::field(typed, "debit"));
            double credit = amountOf(util::field(typed, "credit"));
            // Rows with neither amount are empty form rows and are dropped silently, even when
            // they name an account.
            if (debit == 0 && credit == 0)
                continue;
            // Collects the form indexes of rows that have an amount but no account, so every such
            // row is marked at once.
            if (account.empty()) {
                blankAccounts.push_back(i);
                continue;
            }
            // Negative amounts are kept so that validation refuses them rather than silently dropping them.
            lines.push_back(line(account, debit, credit));
        }
    if (!blankAccounts.empty()) {
        outcome = refused({ "acc.entry_invalid", "line_account_missing" });
        outcome.lines = std::move(blankAccounts);
        return outcome;
    }

    // An editId not found in the journal falls through to saving a new entry with a fresh id.
    Json* edited = draft.editId.empty() ? nullptr : findEntry(state, draft.editId);
    std::string doc = util::trim(draft.doc);
    // The candidate is built without n only for validation; the stored record is rebuilt below.
    Json entry = entryRecord(edited ? util::str(*edited, "id") : jeId(clock), 0, draft.date, doc, description, lines);
    EntryCheck check = validateEntry(entry, &state.accounts);
    if (!check.ok) {
        outcome = refused({ "acc.entry_invalid" });
        outcome.messages.insert(outcome.messages.end(), check.errors.begin(), check.errors.end());
        std::unordered_set<std::string> known;
        for (const auto& account : state.accounts)
            known.insert(util::text(account, "number"));
        // Lists every line account missing from the chart, duplicates included (two lines on 9999
        // give 9999 twice), even when the refusal was for another error.
        for (std::size_t i = 0; i < entry["lines"].size(); ++i) {
            std::string account = util::text(entry["lines"][i], "account");
            if (!known.count(account))
                outcome.details.push_back(account);
        }
        return outcome;
    }

    std::string now = util::isoTimestamp(clock.nowMs);
    if (edited) {
        // A copy is taken first, because edited points at the very record that is overwritten
        // below.
        const Json previous = *edited;
        Json replacement = entryRecord(
            util::str(previous, "id"), regValue(util::field(previous, "n")), draft.date, doc, description, lines);
        // A bank-statement entry keeps its fingerprint, or the same statement line could be booked again.
        if (util::has(previous, "camtFp"))
            replacement["camtFp"] = previous["camtFp"];
        std::string created = util::str(previous, "createdAt");
        // The original createdAt survives the edit; an entry without one gets the current time.
        replacement["createdAt"] = created.empty() ? now : created;
        replacement["editedAt"] = now;
        if (util::has(previous, "stornoOf"))
            replacement["stornoOf"] = previous["stornoOf"];
        // The synchronisation member is carried over unchanged.
        if (util::has(previous, "_sync"))
            replacement["_sync"] = previous["_sync"];
        *edited = std::move(replacement);
        outcome.id = util::str(previous, "id");
        outcome.n = regValue(util::field(previous, "n"));
        // An older entry stored without n is numbered on its first edit; findEntry locates the
        // replaced record by its unchanged id.
        if (outcome.n == 0) {
            outcome.n = nextRegNumber(state);
            (*findEntry(state, outcome.id))["n"] = outcome.n;
        }
        return outcome;
    }
    outcome.id = util::str(entry, "id");
    // New entries take a number only after validation passes, so a refusal consumes no
    // registration number.
    outcome.n = nextRegNumber(state);
    Json record = entryRecord(outcome.id, outcome.n, draft.date, doc, description, std::move(lines));
    record["createdAt"] = now;
    state.journal.push_back(std::move(record));
    return outcome;
}

Outcome saveQuickExpense(model::State& state, const ExpenseDraft& draft, const Clock& clock)
{
    ensureBooks(state);
    std::string description = util::trim(draft.description);
    // The gross is rounded to cents, and a non-finite total becomes 0, which the total check then
    // refuses.
    double gross = std::isfinite(draft.total) ? util::roundCents(draft.total) : 0;
    std::vector<std::string> problems;
    if (description.empty())
        problems.push_back("acc.entry_description_required");
    if (!(gross > 0))
        problems.push_back("acc.spesa_err_total");
    // Only the expense account is checked here; a blank or unknown paidBy is caught by
    // validateEntry below.
    if (draft.account.empty() || !findAccount(state, draft.account))
        problems.push_back("acc.err_line_account_unknown");
    if (!problems.empty())
        return refused(std::move(problems));

    Json lines = Json::array();
    // The rate is compared exactly against the three rates. Any other rate, or a chart without
    // 1170, books the whole gross on the expense account.
    bool splitVat
        = (draft.vatRate == 8.1 || draft.vatRate == 2.6 || draft.vatRate == 3.8) && findAccount(state, "1170");
    if (splitVat) {
        // VAT is the remainder, so net plus VAT equals gross in cents. Gross 108.10 at 8.1 gives
        // net 108.10 / 1.081 = 100.00 and VAT 8.10.
        double net = util::roundCents(gross / (1 + draft.vatRate / 100));
        double vat = util::roundCents(gross - net);
        lines.push_back(line(draft.account, net, 0));
        // When rounding leaves no VAT the line is left out: gross 0.01 at 2.6 gives net 0.01 and
        // VAT 0.
        if (vat > 0)
            lines.push_back(line("1170", vat, 0));
    } else {
        lines.push_back(line(draft.account, gross, 0));
    }
    // One credit line on paidBy for the full gross balances the debit lines.
    lines.push_back(line(draft.paidBy, 0, gross));

    std::string id = jeId(clock);
    std::string doc = util::trim(draft.doc);
    Json entry = entryRecord(id, 0, draft.date, doc, description, lines);
    EntryCheck check = validateEntry(entry, &state.accounts);
    // Unlike saveManualEntry, the refusal carries only error keys, without the unknown accounts in
    // details.
    if (!check.ok) {
        Outcome outcome = refused({ "acc.entry_invalid" });
        outcome.messages.insert(outcome.messages.end(), check.errors.begin(), check.errors.end());
        return outcome;
    }
    Outcome outcome;
    outcome.id = id;
    outcome.n = nextRegNumber(state);
    Json record = entryRecord(id, outcome.n, draft.date, doc, description, std::move(lines));
    record["createdAt"] = util::isoTimestamp(clock.nowMs);
    state.journal.push_back(std::move(record));
    return outcome;
}

Outcome deleteEntry(model::State& state, std::string_view id, const Clock& clock)
{
    ensureBooks(state);
    // Only the first entry with this id is removed, and its tombstone is recorded before the
    // erase.
    for (std::size_t i = 0; i < state.journal.size(); ++i)
        if (util::str(state.journal[i], "id") == id) {
            model::recordTombstone(state, id, "journal", clock.deviceId, clock.nowMs);
            state.journal.erase(state.journal.begin() + static_cast<std::ptrdiff_t>(i));
            Outcome outcome;
            outcome.id = std::string(id);
            return outcome;
        }
    return unchanged();
}

const Json* existingReversal(const model::State& state, std::string_view id)
{
    if (!state.journal.is_array() || id.empty())
        return nullptr;
    // Returns the first journal entry whose stornoOf names this id.
    for (const auto& entry : state.journal)
        if (util::str(entry, "stornoOf") == id)
            return &entry;
    return nullptr;
}

Outcome reverseEntry(model::State& state, std::string_view id, std::string_view description, const Clock& clock)
{
    ensureBooks(state);
    const Json* original = findEntry(state, id);
    // Only persisted entries can be reversed; an id that is not in the journal (a derived drv- id,
    // for one) is Unchanged.
    if (!original)
        return unchanged();
    Json lines = Json::array();
    // Debit and credit are swapped line by line: 1020 debit 100 becomes 1020 credit 100. The
    // result is not validated again.
    for (const auto& item : util::field(*original, "lines"))
        lines.push_back(line(
            util::text(item, "account"), amountOf(util::field(item, "credit")), amountOf(util::field(item, "debit"))));
    // The reversal keeps the original doc but takes the caller's description.
    std::string doc = util::text(*original, "doc");
    Outcome outcome;
    outcome.id = jeId(clock);
    outcome.n = nextRegNumber(state);
    // Dated the caller's local today, not the original date, so a reversal can fall outside a
    // locked period.
    Json record = entryRecord(outcome.id, outcome.n, todayOf(clock), doc, description, std::move(lines));
    record["createdAt"] = util::isoTimestamp(clock.nowMs);
    record["stornoOf"] = std::string(id);
    state.journal.push_back(std::move(record));
    return outcome;
}

std::optional<EntryDraft> duplicateEntry(const model::State& state, std::string_view id, const Clock& clock)
{
    if (!state.journal.is_array())
        return std::nullopt;
    for (const auto& entry : state.journal)
        if (util::str(entry, "id") == id) {
            EntryDraft draft;
            draft.date = todayOf(clock);
            draft.description = util::text(entry, "description");
            for (const auto& item : util::field(entry, "lines"))
                draft.lines.push_back(line(util::text(item, "account"), amountOf(util::field(item, "debit")),
                    amountOf(util::field(item, "credit"))));
            return draft;
        }
    return std::nullopt;
}

bool modeSwitchNeedsConfirm(const model::State& state, std::string_view targetMode)
{
    // Asks only when a chart or journal exists and the target differs from the current mode. Any
    // mode other than "patriziato", including none, counts as SME. From "patriziato" to "pmi" with
    // a journal asks; from no mode to "pmi" does not.
    bool hasBooks = (state.accounts.is_array() && !state.accounts.empty())
        || (state.journal.is_array() && !state.journal.empty());
    bool public_ = util::str(state.config, "accountingMode") == "patriziato";
    return hasBooks && (targetMode == "patriziato" ? !public_ : public_);
}

Outcome loadSmeChart(model::State& state, std::string_view lang, const std::vector<ChartRow>& mca2Chart)
{
    ensureBooks(state);
    Json& config = configObject(state);
    // The mode and the posting map change first, so that the MCA2 posting accounts no longer count as in use.
    config["accountingMode"] = "pmi";
    if (!config["accounting"].is_object())
        config["accounting"] = Json::object();
    config["accounting"]["enabled"] = true;
    // A null map makes postingAccounts fall back to the SME defaults.
    config["accounting"]["accounts"] = nullptr;

    std::unordered_set<std::string> mca2Numbers;
    for (const auto& row : mca2Chart)
        mca2Numbers.insert(row.number);
    // MCA2 accounts still in the chart are flagged first, so those kept because they are in use
    // stay marked, and renameStandardAccounts skips them.
    for (auto& account : state.accounts)
        if (account.is_object() && mca2Numbers.count(util::text(account, "number")))
            account["mca2"] = true;
    Json kept = Json::array();
    // inUse reads journal, openings, config and budget but not accounts, so moving accounts out
    // during this loop does not change its answers.
    for (auto& account : state.accounts) {
        std::string number = util::text(account, "number");
        if (mca2Numbers.count(number) && !inUse(state, number, PostingMap::AsStored))
            continue;
        kept.push_back(std::move(account));
    }
    state.accounts = std::move(kept);
    // Standard accounts are added only where the number is free; an existing account keeps its
    // name.
    for (const auto& standard : DEFAULT_CHART)
        if (!findAccount(state, standard.number))
            state.accounts.push_back(accountRecord(standard.number, standard.name(lang)));
    return {};
}

Outcome loadMca2Chart(model::State& state, const std::vector<ChartRow>& mca2Chart)
{
    ensureBooks(state);
    Json kept = Json::array();
    for (auto& account : state.accounts) {
        std::string number = util::text(account, "number");
        // Runs before the MCA2 map is written, so accounts named in a stored SME map stay. With no
        // stored map, default posting accounts stay only if journal, openings or budget use them.
        if (findDefaultAccount(number) && !inUse(state, number, PostingMap::AsStored))
            continue;
        kept.push_back(std::move(account));
    }
    state.accounts = std::move(kept);
    // MCA2 rows are added only for free numbers, each flagged mca2.
    for (const auto& row : mca2Chart)
        if (!findAccount(state, row.number)) {
            Json record = accountRecord(row.number, row.name);
            record["mca2"] = true;
            state.accounts.push_back(std::move(record));
        }
    Json& config = configObject(state);
    config["accountingMode"] = "patriziato";
    if (!config["accounting"].is_object())
        config["accounting"] = Json::object();
    config["accounting"]["enabled"] = true;
    const PostingAccounts& map = MCA2_POSTING_ACCOUNTS;
    // All five members are written, so the stored map is complete for public-entity mode.
    config["accounting"]["accounts"] = Json { { "bank", map.bank }, { "receivables", map.receivables },
        { "revenue", map.revenue }, { "vatDue", map.vatDue }, { "rounding", map.rounding } };
    return {};
}

Outcome disableAccounting(model::State& state)
{
    // Clears the books wholesale; no tombstones are recorded for the removed accounts or entries.
    state.accounts = Json::array();
    state.journal = Json::array();
    state.openings = nullptr;
    state.budget = Json::object();
    state.journalMeta = Json { { "seq", 0 }, { "reg", Json::object() } };
    Json& config = configObject(state);
    config.erase("accountingMode");
    config.erase("accLockedUntil");
    // The stored map has four members; postingAccounts fills rounding with its default 6940.
    config["accounting"] = Json { { "enabled", false },
        { "accounts",
            { { "bank", "1020" }, { "receivables", "1100" }, { "revenue", "3400" }, { "vatDue", "2200" } } } };
    return {};
}

bool renameStandardAccounts(model::State& state, std::string_view lang)
{
    if (util::str(state.config, "accountingMode") == "patriziato" || !state.accounts.is_array())
        return false;
    // An unknown language returns false without renaming, unlike defaultChart, which falls back to
    // Italian.
    if (std::find(CHART_LANGS.begin(), CHART_LANGS.end(), lang) == CHART_LANGS.end())
        return false;
    bool changed = false;
    for (auto& account : state.accounts) {
        // Accounts flagged mca2 keep their names even when their number matches a standard
        // account.
        if (!account.is_object() || util::truthy(account, "mca2"))
            continue;
        const ChartAccount* standard = findDefaultAccount(util::text(account, "number"));
        if (!standard)
            continue;
        std::string name = util::str(account, "name");
        // Only a name equal to a standard name in one of the five languages is replaced; a
        // user-chosen name stays.
        bool standardName = std::find(standard->names.begin(), standard->names.end(), name) != standard->names.end();
        std::string_view wanted = standard->name(lang);
        if (standardName && name != wanted) {
            account["name"] = wanted;
            changed = true;
        }
    }
    return changed;
}

OpeningsDraft openingsDraft(const model::State& state, const Clock& clock)
{
    OpeningsDraft draft;
    draft.date = util::str(state.openings, "date");
    if (draft.date.empty())
        draft.date = todayOf(clock).substr(0, 4) + "-01-01";
    const Json& balances = util::field(state.openings, "balances");
    if (balances.is_object())
        for (const auto& [number, amount] : balances.items())
            draft.amounts[number] = util::text(amount);
    return draft;
}

OpeningsSums openingsSums(const OpeningsDraft& draft)
{
    OpeningsSums sums;
    for (const auto& [number, typed] : draft.amounts) {
        double amount = parseAmount(typed);
        // Zero amounts and accounts without a balance-sheet position are left out. Positive
        // amounts are assets, negative ones liabilities. With 1020 "1'000" and 2800 "-600", assets
        // are 1000, liabilities -600 and the difference 400.
        if (amount == 0 || !bilancioPosition(number))
            continue;
        (amount > 0 ? sums.assets : sums.liabilities) += amount;
    }
    sums.assets = util::roundCents(sums.assets);
    sums.liabilities = util::roundCents(sums.liabilities);
    sums.difference = util::roundCents(sums.assets + sums.liabilities);
    return sums;
}

std::string openingsEquityAccount(const model::State& state)
{
    bool public_ = util::str(state.config, "accountingMode") == "patriziato";
    // The preferred equity numbers are tried in order, then the first 28xx or 29xx account in
    // chart order.
    std::vector<std::string_view> preferred = public_ ? std::vector<std::string_view> { "2990", "2999" }
                                                      : std::vector<std::string_view> { "2800", "2970", "2900" };
    for (auto number : preferred)
        if (findAccount(state, number))
            return std::string(number);
    if (state.accounts.is_array())
        for (const auto& account : state.accounts) {
            std::string number = util::text(account, "number");
            if (allDigits(number, 4) && number[0] == '2' && (number[1] == '8' || number[1] == '9'))
                return number;
        }
    return {};
}

bool balanceOpenings(const model::State& state, OpeningsDraft& draft)
{
    OpeningsSums sums = openingsSums(draft);
    std::string equity = openingsEquityAccount(state);
    if (sums.difference == 0 || equity.empty())
        return false;
    auto found = draft.amounts.find(equity);
    double current = found == draft.amounts.end() ? 0 : parseAmount(found->second);
    // Subtracts the difference from whatever is typed on the equity account. A difference of 400
    // with 2800 at -600 makes it -1000 and the sums balance. The value is written back as text.
    draft.amounts[equity] = numberText(util::roundCents(current - sums.difference));
    return true;
}

NormalisedOpenings normaliseOpenings(const model::State& state, const OpeningsDraft& draft)
{
    NormalisedOpenings result;
    double sum = 0;
    for (const auto& [number, typed] : draft.amounts) {
        // Accounts missing from the chart are skipped silently; only result accounts are reported
        // in dropped.
        if (!findAccount(state, number))
            continue;
        // Rounding comes before the zero test, so 0.004 disappears.
        double amount = util::roundCents(parseAmount(typed));
        if (amount == 0)
            continue;
        if (!bilancioPosition(number)) {
            result.dropped.push_back(number);
            continue;
        }
        result.balances[number] = amount;
        // The difference covers only the balances actually kept.
        sum += amount;
    }
    result.difference = util::roundCents(sum);
    return result;
}

Outcome saveOpenings(model::State& state, const OpeningsDraft& draft, const Clock& clock)
{
    NormalisedOpenings normalised = normaliseOpenings(state, draft);
    // An invalid date falls back to 1 January of the caller's year.
    std::string date = util::parseIsoDate(draft.date) ? draft.date : todayOf(clock).substr(0, 4) + "-01-01";
    // Replaces the openings wholesale: an account absent from the draft loses its opening. The
    // outcome is Changed even when nothing differs.
    state.openings = Json { { "date", date }, { "balances", std::move(normalised.balances) } };
    Outcome outcome;
    outcome.details = std::move(normalised.dropped);
    return outcome;
}

std::string clampDate(int year, int month, int day)
{
    // The month is clamped first, since daysInMonth needs a valid month. (2024, 2, 31) gives
    // 2024-02-29, and (2023, 14, 0) gives 2023-12-01.
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, util::daysInMonth(year, month));
    return util::formatIsoDate(util::CalendarDate { year, month, day });
}

}
