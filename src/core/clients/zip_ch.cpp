#include <algorithm>

#include "core/clients/clients.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"

namespace fenira::clients {

std::span<const ZipChRow> zipChRows() { return detail::zipChTable(); }

std::string_view zipChSource() { return detail::zipChSource(); }

std::vector<ZipChRow> searchZipCh(std::string_view query, std::size_t limit)
{
    std::vector<ZipChRow> found;
    std::string q = util::foldForSearch(util::trim(query));
    if (q.empty() || limit == 0)
        return found;
    std::span<const ZipChRow> rows = zipChRows();

    // The rows are sorted by postal code, so the codes starting with q form one run.
    auto first = std::lower_bound(rows.begin(), rows.end(), std::string_view(q),
        [](const ZipChRow& row, std::string_view key) { return row.zip < key; });
    for (auto row = first; row != rows.end() && row->zip.starts_with(q) && found.size() < limit; ++row)
        found.push_back(*row);

    // Every place that matches is listed, also when another place under its code is listed already: two
    // localities share 6600, and a query for the second must still find it.
    for (const ZipChRow& row : rows) {
        if (found.size() >= limit)
            break;
        if (!row.zip.starts_with(q) && row.placeKey.find(q) != std::string_view::npos)
            found.push_back(row);
    }
    return found;
}

std::vector<ZipChRow> zipSuggestions(std::string_view country, ZipField typingIn, std::string_view zipText,
    std::string_view placeText, std::size_t limit)
{
    // Liechtenstein shares the Swiss postal system but not this directory; suggesting Swiss places there would
    // be wrong.
    if (country != "CH")
        return {};
    if (typingIn == ZipField::PostalCode)
        return searchZipCh(zipText, limit);
    if (util::utf16Length(placeText) < 2 || !util::trim(zipText).empty())
        return {};
    return searchZipCh(placeText, limit);
}

}
