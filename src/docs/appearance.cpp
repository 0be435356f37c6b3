/*
 * Derives the document's layout sizes from the configuration. Three base sizes (logo, name, seal)
 * are read from a number or numeric string, rounded to one decimal and clamped. Every other size
 * scales from them by a fixed ratio. The name size is also shrunk to fit the header width. The
 * file also picks the name font by key and builds the base file name of an invoice, credit note or
 * reminder.
 */
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::docs {

static double round1(double value) { return std::round(value * 10) / 10; }

// Accepts a number or a trimmed string that strtod parses to its end; "12px" is rejected.
// Non-finite, zero or negative values return the fallback, and the fallback is not clamped. Valid
// values are rounded, then clamped: "  45 " for the logo becomes 40.
static double setting(const Json& config, std::string_view key, double fallback, double low, double high)
{
    const Json& value = util::field(config, key);
    double number = NAN;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_string() && !util::trim(value.get_ref<const std::string&>()).empty()) {
        const std::string text = util::trim(value.get_ref<const std::string&>());
        char* end = nullptr;
        number = std::strtod(text.c_str(), &end);
        if (!end || *end)
            number = NAN;
    }
    if (!std::isfinite(number) || number <= 0)
        return fallback;
    return std::clamp(round1(number), low, high);
}

// The first entry is the fallback used by docNameFont.
const std::vector<NameFont>& DOC_NAME_FONTS()
{
    // Only faces that every machine has: the embedded ones. Georgia, Arial and Times are stood in for by
    // their metric twins Liberation Serif and Liberation Sans, embedded as well.
    static const std::vector<NameFont> fonts {
        { "serif-italic", "Instrument Serif", true },
        { "serif", "Instrument Serif", false },
        { "sans", "Geist", false },
        { "georgia", "Liberation Serif", false },
        { "arial", "Liberation Sans", false },
        { "times", "Liberation Serif", false },
    };
    return fonts;
}

// A missing or unknown key gives the first font.
const NameFont& docNameFont(const Json& config)
{
    const std::string key = util::str(config, "docNameFont");
    for (const auto& font : DOC_NAME_FONTS())
        if (font.key == key)
            return font;
    return DOC_NAME_FONTS().front();
}

double fitNameSize(std::string_view name, double maxSize, bool hasLogo, double logoHeight)
{
    // Width left for the name: 170 - 55 - 10 = 105, less the logo height + 5 when there is a logo,
    // at least 28, times 2.8346. Without a logo that is about 297.6.
    const double available = std::max(28.0, 170.0 - 55 - 10 - (hasLogo ? logoHeight + 5 : 0)) * 2.8346;
    const double characters = static_cast<double>(util::codePointCount(name));
    if (characters <= 0)
        return round1(maxSize);
    // Each character is estimated at 0.52 of the size. For 40 characters without a logo, 297.6 /
    // 20.8 ≈ 14.3. The result is at most maxSize and at least 11. An empty name keeps maxSize.
    return round1(std::max(11.0, std::min(maxSize, available / (characters * 0.52))));
}

DocAppearance docAppearance(const Json& config)
{
    // Ratios are taken against the defaults (22 for the logo, 24 for the name), so logo 22 gives a
    // compact logo of 14 and a reminder logo of 18. The compact name follows the fitted size,
    // while the reminder names follow the configured one.
    DocAppearance a;
    a.logo = setting(config, "docLogoSize", 22, 8, 40);
    a.name = setting(config, "docNameSize", 24, 12, 34);
    a.seal = setting(config, "docSealSize", 20, 18, 34);
    a.logoW = round1(std::min(a.logo * 2.6, 60.0));
    a.logoCompact = round1(a.logo * 14 / 22);
    a.logoCompactW = round1(std::min(a.logoCompact * 2.4, 36.0));
    a.remLogo = round1(a.logo * 18 / 22);
    a.remLogoW = round1(55 * a.logo / 22);
    a.remLogoCompact = round1(a.logo * 10 / 22);
    a.remLogoCompactW = round1(48 * a.logo / 22);
    const bool hasLogo = !util::trim(util::text(config, "logo")).empty();
    a.nameFitted = fitNameSize(util::text(config, "name"), a.name, hasLogo, a.logo);
    a.nameCompact = round1(a.nameFitted * 15 / 24);
    a.remName = round1(a.name * 22 / 24);
    a.remNameCompact = round1(a.name * 13 / 24);
    // The header band is at least 28 and grows with the compact logo + 6 or the seal.
    a.headerBand = round1(std::max({ 28.0, a.logoCompact + 6, a.seal }));
    a.remBand = round1(std::max(24.0, a.remLogoCompact + 14));
    return a;
}

std::string docFilenameBase(const Json& invoice, const Json* reminder, std::string_view interfaceLang)
{
    std::string word;
    if (reminder)
        word = i18n::t(interfaceLang, "rem.title");
    else if (model::isCreditNote(invoice))
        word = i18n::t(interfaceLang, "cn.section");
    else
        word = i18n::t(interfaceLang, "invoice.singular");
    std::string raw = word;
    if (reminder) {
        const double level = util::num(*reminder, "level");
        // Only levels 2 and 3 append a number; other levels use the bare word.
        if (level == 2 || level == 3)
            raw += " " + std::to_string(static_cast<int>(level));
    }
    raw += " " + util::text(invoice, "number");
    std::string cleaned;
    bool space = false;
    for (char c : raw) {
        // Characters forbidden in file names are treated like white space.
        const bool forbidden = std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        const bool blank = forbidden || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (blank) {
            space = true;
            continue;
        }
        // A single space is added only between kept characters, so runs collapse and leading and
        // trailing blanks vanish. For example, a number "A/7" gives "… A 7".
        if (space && !cleaned.empty())
            cleaned += ' ';
        space = false;
        cleaned += c;
    }
    // A name left empty by cleaning falls back to "documento".
    return cleaned.empty() ? "documento" : cleaned;
}

}
