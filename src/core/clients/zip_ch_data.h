#pragma once

#include <span>
#include <string_view>

namespace fenira::clients {

// One row of the Swiss postal-code directory. `placeKey` is `place` folded for search (lower case, accents
// removed), computed by the generator so that no index has to be built at run time.
struct ZipChRow {
    std::string_view zip;
    std::string_view place;
    std::string_view canton;
    std::string_view placeKey;
};

namespace detail {

    // The generated table (zip_ch_data.cpp, written by scripts/gen-zip-ch): sorted by postal code, the Post's main
    // place of a code first.
    std::span<const ZipChRow> zipChTable();

    // Names the source lists and their dates.
    std::string_view zipChSource();

}
}
