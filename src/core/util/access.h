#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

// The only way business code reads record fields: these never throw on odd data.
namespace fenira::util {

// The member `key` of an object, or a shared null value when absent or when `object` is no object.
const Json& field(const Json& object, std::string_view key);

bool has(const Json& object, std::string_view key);

// The member as text when it is a string, else "" (numbers are not converted).
std::string str(const Json& object, std::string_view key);

// JavaScript String(value) of a member: strings as they are, numbers in JS form, booleans "true"/"false",
// null/absent (and arrays, objects) → "". The one JSON-to-text rule: stored fields and page values alike.
std::string text(const Json& object, std::string_view key);
// The same for a value itself (a field's value sent by the page).
std::string text(const Json& value);

// JavaScript Number(object[key]); absent → NaN.
double num(const Json& object, std::string_view key);

// Number(object[key]) when finite, else `fallback`.
double numOr(const Json& object, std::string_view key, double fallback);

// JavaScript truthiness of a member (absent, null, false, 0, NaN and "" are false).
bool truthy(const Json& object, std::string_view key);
bool truthy(const Json& value);

bool isArray(const Json& object, std::string_view key);
bool isObject(const Json& object, std::string_view key);

}
