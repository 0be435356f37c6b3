#pragma once

#include <string>
#include <string_view>

#include "app/html/html.h"

namespace fenira::app {

class ViewContext;

// The advice of the strength meter. It only advises: the one rule enforced is the minimum of 8 characters.
struct PasswordStrength {
    int score = 0; // 0..5, one point per rule met
    int widthPercent = 0; // min(100, score * 20)
    std::string_view level; // "weak" (score up to 2), "ok" (3), "strong" (4 and 5)
    std::string_view labelKey; // sec.pw_weak, sec.pw_ok, sec.pw_strong
};

// One point each: at least 8 characters; at least 12; a lower- and an upper-case ASCII letter; a digit; a
// character outside A-Z, a-z, 0-9. Lengths count UTF-16 units, as the page's fields do.
PasswordStrength passwordStrength(std::string_view password);

// The meter under a new-password field; `id` names its slot, which the live patch while typing refills
// with passwordMeterBody.
html::Markup passwordMeter(const ViewContext& app, const std::string& id, std::string_view password = {});
html::Markup passwordMeterBody(const ViewContext& app, std::string_view password);

}
