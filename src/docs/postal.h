#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/util.h"

// Placement of the client's address for Swiss window envelopes (Swiss Post control masks for window
// envelopes, edition 02.2026; letter design rules, edition 07.2026). Pure: no drawing here.
namespace fenira::docs::postal {

inline constexpr double PDF_TOP_MARGIN_MM = 12;
inline constexpr double MAX_OFFSET_MM = 5;

struct Preset {
    std::string_view id;
    std::string_view format; // "C6/5", "C5", "" for none
    std::string_view side; // "right", "left", ""
    double x = 0, y = 0, width = 0, height = 0;
    double contentStart = 0; // where the document body may start, mm from the sheet's top
};

// none, c65-right, c65-left, c5-right, c5-left (LAYOUT_IDS order).
const std::array<Preset, 5>& PRESETS();
const std::array<std::string_view, 5>& LAYOUT_IDS();

struct Layout {
    Preset preset;
    double x = 0, y = 0, width = 0, height = 0, contentStart = 0;
    double offsetX = 0, offsetY = 0;
    double docTop = 0; // y inside the page area below the 12 mm top margin
    bool isPostal() const { return preset.id != "none"; }
};

// The value when it is a preset id; else `fallback` when that is one; else "none".
std::string normalizeLayout(const Json& value, std::string_view fallback = "none");
// A finite number (or numeric text) rounded to the nearest 0.5 and clamped to -5 .. 5; anything else 0.
double clampOffset(const Json& value);
const Preset& getPreset(const Json& value);
Layout resolve(const Json& config);
bool isPostal(const Json& config);

// The country's name in `lang` in upper case (ICU region names; "de" when lang is empty); the upper-case
// code when no name is known; "" for an empty code.
std::string countryName(std::string_view code, std::string_view lang);

// White space collapsed and trimmed; split at blanks into lines of at most maxChars characters (a longer
// single word stays whole).
std::vector<std::string> wrapLine(std::string_view text, std::size_t maxChars = 46);

// At most six address lines, the postal destination never displaced (see addressLines rules).
std::vector<std::string> addressLines(const Json& client, std::string_view lang);

}
