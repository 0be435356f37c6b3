// links: fenira_core_util
// libFuzzer target for the JSON parser, differential: it must accept exactly what nlohmann's parser accepts and
// build the same document (same value types, key order and double bits), and what it builds must stringify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/util/json.h"

using fenira::Json;

namespace {

bool identical(const Json& a, const Json& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
            if (left.key() != right.key() || !identical(left.value(), right.value()))
                return false;
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!identical(a[i], b[i]))
                return false;
        return true;
    }
    case Json::value_t::number_float: {
        double x = a.get<double>();
        double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return a == b;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    auto ours = fenira::util::jsonParse(text);
    if (reference.is_discarded() != !ours.has_value())
        std::abort();
    if (ours) {
        if (!identical(*ours, reference))
            std::abort();
        (void)fenira::util::jsonStringify(*ours);
    }
    return 0;
}
