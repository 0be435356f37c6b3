/*
 * Client list helpers over JSON records: search filtering on folded text, initials and group
 * letters, address lines, tag splitting, and per-client totals and statistics. Totals and
 * statistics are computed from an invoices array with caller-supplied gross and overdue callbacks.
 * groupClients filters with the same matcher as clientMatchesSearch, sorts matches by name with an
 * ICU collator for the locale, and groups them by initial letter. Results refer to clients and
 * documents by their index in the given arrays.
 */
#include <algorithm>
#include <memory>

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include "core/clients/clients.h"
#include "core/model/model.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/js_number.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"

namespace fenira::clients {

namespace {

    // Fields whose folded text is searched for the query as a substring.
    constexpr std::string_view SEARCH_FIELDS[] = {
        "name",
        "city",
        "street",
        "email",
        "phone",
        "zip",
        "tags",
        "contactPerson",
        "vatNumber",
    };

    // Keeps only ASCII lowercase letters and digits, so callers pass lowered text; upper-case
    // letters would be dropped.
    std::string lettersAndDigits(std::string_view lower)
    {
        std::string out;
        for (char c : lower)
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += c;
        return out;
    }

    // The first Unicode character of UTF-8 text (whole, never a lone byte of a multi-byte character).
    std::string_view firstCharacter(std::string_view text)
    {
        if (text.empty())
            return {};
        auto lead = static_cast<unsigned char>(text[0]);
        // The length comes from the lead byte: 0xC0 and up two bytes, 0xE0 three, 0xF0 four. A
        // stray continuation byte counts as one, and a sequence cut off by the end of the text is
        // shortened to what remains.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return text.substr(0, std::min(length, text.size()));
    }

    std::vector<std::string_view> words(std::string_view text)
    {
        std::vector<std::string_view> out;
        std::size_t i = 0;
        while (i < text.size()) {
            // Splits on space, tab, CR and LF only; runs of them produce no empty words.
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
                ++i;
            std::size_t start = i;
            while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
                ++i;
            if (i > start)
                out.push_back(text.substr(start, i - start));
        }
        return out;
    }

    // Joins the non-empty parts with the separator, so a missing part leaves no doubled or
    // dangling separator.
    std::string joinPresent(std::initializer_list<std::string> parts, std::string_view separator)
    {
        std::string out;
        for (const std::string& part : parts) {
            if (part.empty())
                continue;
            if (!out.empty())
                out += separator;
            out += part;
        }
        return out;
    }

    // Plain character-code order of JavaScript strings: UTF-16 code units.
    bool utf16Less(const std::string& left, const std::string& right)
    {
        return static_cast<bool>(icu::UnicodeString::fromUTF8(left) < icu::UnicodeString::fromUTF8(right));
    }

}

// The filter with the query already folded (lower case, no accents, trimmed); "" passes everything.
static bool matchesFolded(const Json& client, std::string_view q, std::string_view compactQuery)
{
    // An empty folded query matches every client.
    if (q.empty())
        return true;
    for (std::string_view key : SEARCH_FIELDS)
        if (util::foldForSearch(util::text(client, key)).find(q) != std::string::npos)
            return true;
    // "116281" finds "CHE-116.281.710 MWST", whatever separators either side uses.
    return !compactQuery.empty()
        && lettersAndDigits(lowerCase(util::text(client, "vatNumber"))).find(compactQuery) != std::string::npos;
}

bool clientMatchesSearch(const Json& client, std::string_view query)
{
    // Trims and folds the query once, then uses the same matcher as groupClients.
    std::string q = util::foldForSearch(util::trim(query));
    return matchesFolded(client, q, lettersAndDigits(q));
}

std::string clientInitials(std::string_view name)
{
    std::string initials;
    std::string trimmed = util::trim(name);
    auto parts = words(trimmed);
    // First characters of at most two words: "Alpha Beta Gamma" gives "AB". A blank name gives
    // "?".
    for (std::size_t i = 0; i < parts.size() && i < 2; ++i)
        initials += firstCharacter(parts[i]);
    return initials.empty() ? "?" : upperCase(initials);
}

std::string clientGroupLetter(std::string_view name)
{
    // The first character after trimming, with diacritics normalised and upper-cased; a blank name
    // gives "?".
    std::string letter = upperCase(normDiacritics(firstCharacter(util::trim(name))));
    return letter.empty() ? "?" : letter;
}

std::vector<std::string> clientTags(std::string_view tags)
{
    std::vector<std::string> out;
    std::size_t position = 0;
    // The <= lets the segment after a trailing comma be visited, and blank tags are dropped; "a,
    // ,b," gives a and b.
    while (position <= tags.size()) {
        std::size_t end = tags.find(',', position);
        if (end == std::string_view::npos)
            end = tags.size();
        std::string tag = util::trim(tags.substr(position, end - position));
        if (!tag.empty())
            out.push_back(std::move(tag));
        position = end + 1;
    }
    return out;
}

std::string clientStreetLine(const Json& client)
{
    return joinPresent({ util::trim(util::text(client, "street")), util::trim(util::text(client, "number")) }, " ");
}

std::string clientPlaceLine(const Json& client)
{
    std::string zipCity
        = joinPresent({ util::trim(util::text(client, "zip")), util::trim(util::text(client, "city")) }, " ");
    // Zip and city are joined by a space and the country follows after " · "; with no zip or city
    // only the country remains.
    return joinPresent({ zipCity, util::trim(util::text(client, "country")) }, " · ");
}

std::string clientAddressLine(const Json& client)
{
    std::string zipCity
        = joinPresent({ util::trim(util::text(client, "zip")), util::trim(util::text(client, "city")) }, " ");
    // The street line and zip-city are joined by ", " before the country is added.
    std::string address = joinPresent({ clientStreetLine(client), zipCity }, ", ");
    return joinPresent({ address, util::trim(util::text(client, "country")) }, " · ");
}

std::vector<ClientGroup> groupClients(const Json& clients, std::string_view query, std::string_view locale)
{
    std::vector<ClientGroup> groups;
    if (!clients.is_array())
        return groups;
    std::string q = util::foldForSearch(util::trim(query));
    std::string compactQuery = lettersAndDigits(q);
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < clients.size(); ++i)
        if (matchesFolded(clients[i], q, compactQuery))
            matches.push_back(i);

    // If ICU cannot build a collator for the locale, names fall back to code-unit order.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::forLanguageTag(std::string(locale), status), status));
    if (U_FAILURE(status))
        collator.reset();
    // Indexed by client position and filled only for matches.
    std::vector<icu::UnicodeString> names(clients.size());
    for (std::size_t i : matches)
        names[i] = icu::UnicodeString::fromUTF8(util::text(clients[i], "name"));
    // The sort is stable, so equal names keep array order; the comparison status is not checked.
    std::stable_sort(matches.begin(), matches.end(), [&](std::size_t left, std::size_t right) -> bool {
        if (collator) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            return collator->compare(names[left], names[right], compareStatus) == UCOL_LESS;
        }
        return static_cast<bool>(names[left] < names[right]);
    });

    // Walking the matches in sorted order keeps each group's members sorted by name; groups are
    // found by linear search.
    for (std::size_t i : matches) {
        std::string letter = clientGroupLetter(util::text(clients[i], "name"));
        auto group
            = std::find_if(groups.begin(), groups.end(), [&](const ClientGroup& g) { return g.letter == letter; });
        if (group == groups.end())
            groups.push_back({ letter, { i } });
        else
            group->members.push_back(i);
    }
    // Groups are ordered by the code units of their letter, so "?" (0x3F) comes before "A".
    std::stable_sort(groups.begin(), groups.end(),
        [](const ClientGroup& left, const ClientGroup& right) { return utf16Less(left.letter, right.letter); });
    return groups;
}

ClientTotalsMap clientTotals(const Json& invoices, const GrossOf& grossOf)
{
    ClientTotalsMap totals;
    if (!invoices.is_array())
        return totals;
    for (const Json& invoice : invoices) {
        std::string clientId = util::text(invoice, "clientId");
        // Records without clientId, and templates, are skipped; a credit note lowers amount
        // without raising invoiceCount.
        if (clientId.empty() || model::isTemplate(invoice))
            continue;
        ClientTotals& entry = totals[clientId];
        double gross = grossOf(invoice);
        if (model::isCreditNote(invoice)) {
            entry.amount -= gross;
        } else {
            entry.invoiceCount += 1;
            entry.amount += gross;
        }
    }
    return totals;
}

ClientTotals totalsFor(const ClientTotalsMap& totals, std::string_view clientId)
{
    auto found = totals.find(clientId);
    // An unknown client gets zeroed totals.
    return found == totals.end() ? ClientTotals {} : found->second;
}

ClientStats clientStats(
    std::string_view clientId, const Json& invoices, const GrossOf& grossOf, const IsOverdue& isOverdue)
{
    ClientStats stats;
    // A non-array input or an empty clientId gives zeroed stats.
    if (!invoices.is_array() || clientId.empty())
        return stats;
    std::int64_t daysSum = 0;
    std::int64_t daysCount = 0;
    for (const Json& invoice : invoices) {
        if (util::text(invoice, "clientId") != clientId || model::isTemplate(invoice))
            continue;
        double gross = grossOf(invoice);
        // Credit notes are tallied apart and count toward neither totalBilled nor paid, open or
        // overdue.
        if (model::isCreditNote(invoice)) {
            stats.creditNoteCount += 1;
            stats.creditNotes += gross;
            continue;
        }
        stats.invoiceCount += 1;
        stats.totalBilled += gross;
        // Only status "paid" counts as paid, and every other status as open; overdue comes from
        // the callback regardless of status.
        bool paid = util::str(invoice, "status") == "paid";
        if (paid)
            stats.paid += gross;
        else
            stats.open += gross;
        if (isOverdue(invoice))
            stats.overdue += gross;
        // paidAt is a date or a UTC timestamp; counted from the document date's midnight, the whole days
        // elapsed are the difference of the two calendar days.
        std::string paidAt = util::text(invoice, "paidAt");
        std::string date = util::text(invoice, "date");
        if (paid && !paidAt.empty() && !date.empty()) {
            if (auto days = util::daysBetween(date.substr(0, 10), paidAt.substr(0, 10))) {
                // A span where payment precedes the document date counts as 0 days.
                daysSum += std::max<std::int64_t>(0, *days);
                daysCount += 1;
            }
        }
    }
    // The average is rounded by util::jsRound; spans of 3 and 4 days give 3.5 before rounding.
    if (daysCount > 0)
        stats.averageDaysToPayment
            = static_cast<std::int64_t>(util::jsRound(static_cast<double>(daysSum) / static_cast<double>(daysCount)));
    return stats;
}

std::vector<std::size_t> clientDocuments(std::string_view clientId, const Json& invoices)
{
    std::vector<std::size_t> documents;
    if (!invoices.is_array() || clientId.empty())
        return documents;
    // Templates and credit notes are included here, unlike in clientStats.
    for (std::size_t i = 0; i < invoices.size(); ++i)
        if (util::text(invoices[i], "clientId") == clientId)
            documents.push_back(i);
    // Newest first, comparing date strings as text; the sort is stable, so equal dates keep array
    // order.
    std::stable_sort(documents.begin(), documents.end(), [&](std::size_t left, std::size_t right) {
        return util::text(invoices[left], "date") > util::text(invoices[right], "date");
    });
    return documents;
}

}
