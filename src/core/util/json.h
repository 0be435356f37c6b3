#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fenira {

// Records are ordered JSON documents: key order is part of the stored formats.
using Json = nlohmann::ordered_json;

namespace util {

    enum class Indent { None, TwoSpaces };

    // Byte-identical to JavaScript's JSON.stringify(value) (or JSON.stringify(value, null, 2)):
    // shortest round-trip numbers in ECMAScript form, JS string escaping, non-finite numbers as null,
    // and integer-like keys first in ascending order, as JavaScript objects order them.
    // WARNING: use this, never nlohmann's dump(), for anything stored, hashed, signed or compared.
    std::string jsonStringify(const Json& value, Indent indent = Indent::None);

    // The same, appended to `out` (for writers that compose a document without copying its parts).
    void jsonStringifyTo(std::string& out, const Json& value, Indent indent = Indent::None);

    // Parses JSON text; nullopt on any syntax error (never throws). Key order of the text is kept.
    std::optional<Json> jsonParse(std::string_view text);

    // ECMAScript Number::toString(x) for a double: "1081", "8.1", "1e+21", "-0" → "0", "NaN", "Infinity".
    std::string jsNumberToString(double value);

}
}
