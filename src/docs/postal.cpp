/*
 * Works out where a client's address goes for a window envelope and builds the address text,
 * without drawing anything. A fixed preset table is looked up by id. normalizeLayout and
 * clampOffset turn raw config values into a known id and a bounded offset, and resolve combines
 * them into a Layout. addressLines builds each part of the address with wrapLine and countryName,
 * then shortens parts until at most six lines remain.
 */
#include "docs/postal.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "core/util/util.h"

namespace fenira::docs::postal {

// Each entry is id, format, side, x, y, width, height, contentStart. Being a function-local
// static, the table is built once, so references and pointers into it stay valid for the whole
// run.
const std::array<Preset, 5>& PRESETS()
{
    static const std::array<Preset, 5> presets { {
        { "none", "", "", 0, 0, 0, 0, 0 },
        { "c65-right", "C6/5", "right", 120, 46, 70, 30, 90 },
        { "c65-left", "C6/5", "left", 20, 46, 70, 30, 90 },
        { "c5-right", "C5", "right", 120, 94, 70, 30, 138 },
        { "c5-left", "C5", "left", 20, 94, 70, 30, 138 },
    } };
    return presets;
}

// Holds the same ids in the same order as PRESETS, but as a separate array, so adding a preset
// means editing both.
const std::array<std::string_view, 5>& LAYOUT_IDS()
{
    static const std::array<std::string_view, 5> ids { "none", "c65-right", "c65-left", "c5-right", "c5-left" };
    return ids;
}

static const Preset* findPreset(std::string_view id)
{
    for (const auto& preset : PRESETS())
        if (preset.id == id)
            return &preset;
    return nullptr;
}

// Only a string that matches a preset id is kept; numbers, null or unknown text fall through to
// fallback, and then to "none".
std::string normalizeLayout(const Json& value, std::string_view fallback)
{
    if (value.is_string() && findPreset(value.get_ref<const std::string&>()))
        return value.get<std::string>();
    if (findPreset(fallback))
        return std::string(fallback);
    return "none";
}

double clampOffset(const Json& value)
{
    // NAN marks "no usable number", so any value that is neither a number nor parsable text ends
    // up as 0 after the isfinite check.
    double number = NAN;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_string()) {
        std::string text = util::trim(value.get_ref<const std::string&>());
        if (!text.empty()) {
            char* end = nullptr;
            number = std::strtod(text.c_str(), &end);
            // The whole trimmed text must parse: "3mm" stops at 'm' and becomes 0, and "inf"
            // parses but is then rejected as not finite.
            if (!end || *end != '\0')
                number = NAN;
        }
    }
    if (!std::isfinite(number))
        return 0;
    // Math.round semantics: halves round up.
    double rounded = std::floor(number * 2 + 0.5) / 2;
    rounded = std::clamp(rounded, -MAX_OFFSET_MM, MAX_OFFSET_MM);
    // Returns a plain 0 whenever the result compares equal to zero, which also turns -0.0 into 0.
    return rounded == 0 ? 0 : rounded;
}

// Dereferencing is safe here because normalizeLayout only ever returns an id present in PRESETS,
// including "none".
const Preset& getPreset(const Json& value) { return *findPreset(normalizeLayout(value)); }

Layout resolve(const Json& config)
{
    Layout layout;
    layout.preset = getPreset(util::field(config, "postalLayout"));
    // A non-postal layout keeps every coordinate and offset at 0.
    if (!layout.isPostal())
        return layout;
    layout.offsetX = clampOffset(util::field(config, "postalOffsetX"));
    layout.offsetY = clampOffset(util::field(config, "postalOffsetY"));
    // For c65-right with offsetY 2.5, y becomes 48.5, contentStart 92.5 and docTop 36.5. With
    // offsetY -3, y becomes 43 while contentStart stays 90.
    layout.x = layout.preset.x + layout.offsetX;
    layout.y = layout.preset.y + layout.offsetY;
    layout.width = layout.preset.width;
    layout.height = layout.preset.height;
    // Moving the address down pushes the body down; moving it up never pulls the body up.
    layout.contentStart = layout.preset.contentStart + std::max(0.0, layout.offsetY);
    layout.docTop = layout.y - PDF_TOP_MARGIN_MM;
    return layout;
}

bool isPostal(const Json& config) { return resolve(config).isPostal(); }

std::string countryName(std::string_view code, std::string_view lang)
{
    std::string upperCode = util::toUpperAscii(util::trim(code));
    if (upperCode.empty())
        return {};
    std::string language = lang.empty() ? "de" : std::string(lang);
    icu::Locale region("", upperCode.c_str());
    icu::Locale display(language.c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(display, name);
    std::string utf8;
    name.toUpper(display).toUTF8String(utf8);
    // ICU echoes the code back when it knows no name.
    if (utf8.empty())
        return upperCode;
    return utf8;
}

std::vector<std::string> wrapLine(std::string_view text, std::size_t maxChars)
{
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!current.empty())
                words.push_back(std::move(current));
            current.clear();
        } else
            current += c;
    }
    if (!current.empty())
        words.push_back(std::move(current));
    std::vector<std::string> lines;
    if (words.empty())
        return lines;
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i)
        joined += (i ? " " : "") + words[i];
    // Lengths are counted in code points, not bytes, so accented letters count once. For example,
    // with maxChars 10, "Hans Muster Strasse" splits into "Hans", "Muster" and "Strasse".
    if (util::codePointCount(joined) <= maxChars)
        return { joined };
    std::string line;
    for (const auto& word : words) {
        if (line.empty())
            line = word;
        else if (util::codePointCount(line) + 1 + util::codePointCount(word) > maxChars) {
            lines.push_back(line);
            line = word;
        } else
            line += " " + word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

static std::string joinNonEmpty(const std::string& a, const std::string& b)
{
    std::string left = util::trim(a), right = util::trim(b);
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    return left + " " + right;
}

static std::string collapse(std::string_view text)
{
    // The largest size_t limit means the text never splits: the result is one collapsed line, or
    // empty when there are no words.
    auto lines = wrapLine(text, static_cast<std::size_t>(-1));
    return lines.empty() ? std::string() : lines.front();
}

std::vector<std::string> addressLines(const Json& client, std::string_view lang)
{
    auto name = wrapLine(util::text(client, "name"));
    auto contact = wrapLine(util::text(client, "contactPerson"));
    std::string streetText = joinNonEmpty(util::text(client, "street"), util::text(client, "number"));
    auto street = wrapLine(streetText);
    auto place = wrapLine(joinNonEmpty(util::text(client, "zip"), util::text(client, "city")));
    std::string code = util::toUpperAscii(util::trim(util::text(client, "country")));
    std::vector<std::string> country;
    // Swiss addresses get no country line.
    if (!code.empty() && code != "CH")
        country = wrapLine(countryName(code, lang));

    auto count = [&] { return name.size() + contact.size() + street.size() + place.size() + country.size(); };
    // Shortening runs in a fixed order, each step only while the count is still above six: drop
    // the contact person, then fold the name into one line, then fold the street into one line.
    if (count() > 6)
        contact.clear();
    if (count() > 6) {
        std::string whole = collapse(util::text(client, "name"));
        name = whole.empty() ? std::vector<std::string> {} : std::vector<std::string> { whole };
    }
    if (count() > 6) {
        std::string whole = collapse(streetText);
        street = whole.empty() ? std::vector<std::string> {} : std::vector<std::string> { whole };
    }
    std::vector<std::string> lines;
    // Parts are taken in a fixed order and copying stops at six lines, so any lines still over the
    // limit are cut from the end.
    for (auto* part : { &name, &contact, &street, &place, &country })
        for (auto& line : *part)
            if (!line.empty() && lines.size() < 6)
                lines.push_back(line);
    return lines;
}

}
