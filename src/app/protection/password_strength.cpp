/*
 * Scores a password against five simple rules and turns the score into the strength meter's
 * markup. passwordStrength does the counting and picks the level and label key. passwordMeterBody
 * draws the meter's inner parts from that result, and passwordMeter wraps them in a slot with an
 * id, so that a later patch can replace only the body.
 */
#include "app/protection/password_strength.h"

#include <algorithm>

#include "app/app.h"
#include "core/util/text.h"

namespace fenira::app {

using namespace html;

PasswordStrength passwordStrength(std::string_view password)
{
    // Only presence counts here: each class gives at most one point, however often it appears.
    bool lower = false, upper = false, digit = false, other = false;
    for (unsigned char c : password) {
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            other = true; // any other byte, so every non-ASCII character counts too
    }
    // The length is in UTF-16 units, not bytes, so a two-byte UTF-8 letter such as "Ä" adds 1 to
    // the length while still setting `other`.
    std::size_t length = util::utf16Length(password);
    PasswordStrength strength;
    // Example: "Passwort1" has 9 units, both cases and a digit, giving 1+0+1+1+0 = 3, which is
    // level "ok" at width 60.
    strength.score = int(length >= 8) + int(length >= 12) + int(lower && upper) + int(digit) + int(other);
    strength.widthPercent = std::min(100, strength.score * 20);
    if (strength.score <= 2) {
        strength.level = "weak";
        strength.labelKey = "sec.pw_weak";
    } else if (strength.score == 3) {
        strength.level = "ok";
        strength.labelKey = "sec.pw_ok";
    } else {
        strength.level = "strong";
        strength.labelKey = "sec.pw_strong";
    }
    return strength;
}

Markup passwordMeterBody(const ViewContext& app, std::string_view password)
{
    // The width and colour come from the stylesheet by data-score and data-level: the page's policy
    // allows no inline style.
    auto strength = passwordStrength(password);
    Attrs attrs { { "class", "pw-meter" }, { "data-score", std::to_string(strength.score) },
        { "data-level", std::string(strength.level) }, { "aria-live", "polite" } };
    // An empty field is marked data-empty and gets no label text, although its score of 0 still
    // yields the level "weak".
    if (password.empty())
        attrs.push_back({ "data-empty", "true" });
    return el("div", std::move(attrs),
        { el("div", { { "class", "pw-meter-track" } }, { el("div", { { "class", "pw-meter-bar" } }) }),
            el("span", { { "class", "pw-meter-label" } },
                { text(password.empty() ? std::string() : app.t(strength.labelKey)) }) });
}

Markup passwordMeter(const ViewContext& app, const std::string& id, std::string_view password)
{
    return el("div", { { "class", "pw-meter-slot" }, { "id", id } }, { passwordMeterBody(app, password) });
}

}
