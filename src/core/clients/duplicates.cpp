/*
 * Finds import duplicates and guards client deletion. A candidate is matched first by e-mail over
 * the whole list, then by name together with a matching place. Fields are compared trimmed, and
 * all of them except the postal code are also lower-cased.
 */
#include "core/clients/clients.h"
#include "core/util/access.h"
#include "core/util/text.h"

namespace fenira::clients {

namespace {

    // A field as compared for duplicates: trimmed and lower-cased ("" when absent).
    std::string comparable(const Json& record, std::string_view key)
    {
        return lowerCase(util::trim(util::text(record, key)));
    }

    // Postal codes decide when both records have one, and they are compared exactly after
    // trimming. Otherwise cities decide when both have one. For example, 8000/"" against ""/"Bern"
    // is false, because no field is present on both sides and not all four fields are empty.
    bool sameOrBothAbsent(const Json& candidate, const Json& existing)
    {
        std::string candidateZip = util::trim(util::text(candidate, "zip"));
        std::string existingZip = util::trim(util::text(existing, "zip"));
        if (!candidateZip.empty() && !existingZip.empty())
            return candidateZip == existingZip;
        std::string candidateCity = comparable(candidate, "city");
        std::string existingCity = comparable(existing, "city");
        if (!candidateCity.empty() && !existingCity.empty())
            return candidateCity == existingCity;
        return candidateZip.empty() && existingZip.empty() && candidateCity.empty() && existingCity.empty();
    }

}

std::optional<Duplicate> importFindDuplicate(const Json& candidate, const Json& clients)
{
    if (!clients.is_array())
        return std::nullopt;
    std::string email = comparable(candidate, "email");
    // The full e-mail pass runs before any name pass, so an e-mail match later in the list wins
    // over an earlier name match.
    if (!email.empty()) {
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (comparable(clients[i], "email") == email)
                return Duplicate { i, DuplicateReason::Email };
    }
    std::string name = comparable(candidate, "name");
    if (!name.empty()) {
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (comparable(clients[i], "name") == name && sameOrBothAbsent(candidate, clients[i]))
                return Duplicate { i, DuplicateReason::Name };
    }
    return std::nullopt;
}

bool clientHasDocuments(std::string_view clientId, const Json& invoices, const Json& draftInvoice)
{
    // An empty id never counts as referenced, even by records that have no clientId.
    if (clientId.empty())
        return false;
    if (util::text(draftInvoice, "clientId") == clientId)
        return true;
    if (!invoices.is_array())
        return false;
    for (const Json& invoice : invoices)
        if (util::text(invoice, "clientId") == clientId)
            return true;
    return false;
}

}
