/*
 * Reads members of parsed JSON records without throwing, turning them into text, numbers and truth
 * values by JavaScript rules. Every accessor goes through field, which turns a missing member or a
 * non-object into one shared null value, so the typed readers below only have to handle a null.
 */
#include "core/util/access.h"

#include <cmath>
#include <limits>

#include "core/util/js_number.h"

namespace fenira::util {

const Json& field(const Json& object, std::string_view key)
{
    // A function-local static, so the returned reference stays valid after the call and callers
    // may keep it.
    static const Json nullValue;
    if (!object.is_object())
        return nullValue;
    auto it = object.find(key);
    return it == object.end() ? nullValue : *it;
}

bool has(const Json& object, std::string_view key) { return object.is_object() && object.contains(key); }

std::string str(const Json& object, std::string_view key)
{
    const Json& value = field(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string text(const Json& object, std::string_view key) { return text(field(object, key)); }

std::string text(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return jsNumberToString(jsNumber(value));
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    return {};
}

double num(const Json& object, std::string_view key)
{
    // Only absence gives NaN here; a member that is present, even null, is converted by jsNumber.
    if (!has(object, key))
        return std::numeric_limits<double>::quiet_NaN();
    return jsNumber(field(object, key));
}

double numOr(const Json& object, std::string_view key, double fallback)
{
    double value = num(object, key);
    return std::isfinite(value) ? value : fallback;
}

bool truthy(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        double number = jsNumber(value);
        // NaN is falsy in JavaScript, and NaN != 0 is true, so the separate NaN test is needed.
        return number != 0 && !std::isnan(number);
    }
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    // Arrays and objects, even empty ones, are truthy as in JavaScript.
    default:
        return true;
    }
}

bool truthy(const Json& object, std::string_view key) { return truthy(field(object, key)); }

bool isArray(const Json& object, std::string_view key) { return field(object, key).is_array(); }

bool isObject(const Json& object, std::string_view key) { return field(object, key).is_object(); }

}
