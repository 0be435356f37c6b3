// The export list's search, kept apart from the screens so it is tested on the data alone.
#include "app/exchange/exchange_state.h"
#include "core/clients/clients.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::app::exchangescreens {

// Returns the positions in clientList of the clients whose name, city or email contains the search
// text, ignoring case. A blank search keeps every index, and a non-array list gives an empty
// result.
std::vector<std::size_t> exportMatches(const Json& clientList, std::string_view search)
{
    std::vector<std::size_t> out;
    if (!clientList.is_array())
        return out;
    // For example, a search of " Ber " becomes "ber", which matches a city of "Berlin".
    std::string needle = clients::lowerCase(util::trim(search));
    for (std::size_t i = 0; i < clientList.size(); ++i) {
        const Json& client = clientList[i];
        if (!needle.empty()) {
            bool hit = false;
            for (const char* field : { "name", "city", "email" })
                if (clients::lowerCase(util::text(client, field)).find(needle) != std::string::npos)
                    hit = true;
            if (!hit)
                continue;
        }
        out.push_back(i);
    }
    return out;
}

}
