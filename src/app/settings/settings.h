#pragma once

#include <string>
#include <string_view>

#include "app/app.h"

// The settings view: tabs in a side bar with their guard, the preferences, help and about tabs, and slots
// that other screen groups fill (the security tab's sections, the backup and verification tabs, the
// reminder terms of the preferences, the update controls).
namespace fenira::app::settings {

// Registers the settings view and its actions. The profile tab draws the section "settings.profile" (the
// profile form, profile/); the other tabs draw what other groups contribute below.
void registerSettings(App& app);

// A section contributed to a tab ("security", "backup", "verify") or to a slot of the preferences tab
// ("prefs.terms" for the reminder terms, "prefs.updates" for the update check button and its last check).
// Sections are drawn in registration order; a tab without any shows that it is not part of this build yet.
void registerSettingsSection(App& app, const std::string& tab, PageRenderer section);

// A guard of a tab's section: runs before each drawing of the settings page while `tab` is the tab shown
// (after goTo, a tab change, every event and worker result), so the section prepares its state there and
// draws without changing it.
void registerSettingsTabGuard(App& app, const std::string& tab, ViewGuard guard);

// The tab ids in side-bar order.
inline constexpr std::string_view SETTINGS_TABS[]
    = { "profile", "prefs", "security", "backup", "verify", "help", "about" };
bool isSettingsTab(std::string_view tab);

// setSettingsTab: asks first when the profile form has unsaved changes and the profile tab is left.
void setSettingsTab(App& app, const std::string& tab);

// Whether company settings are read-only here: a synchronised device that is not the group's primary.
bool configReadOnly(const Json& config);

// ---- E-mail texts ----

struct EmailValues {
    std::string number; // invoice number
    std::string client; // client name
    std::string amount; // the absolute total as money ("CHF 120.00")
    std::string due; // due date, long form; empty without one
    std::string company; // company name
};

// Every accepted spelling of every placeholder replaced; other braces stay.
std::string interpolateEmailTpl(std::string_view tpl, const EmailValues& values);

struct EmailText {
    std::string subject;
    std::string body;
};
// Subject and body from the profile's templates or the standard texts of `lang`, interpolated; a signature
// that is not blank follows the body after a blank line.
EmailText emailTplFor(const Json& config, const EmailValues& values, std::string_view lang);

// The text signature of "Use a template": its lines, each present only when not empty.
std::string signatureTemplate(const Json& config, std::string_view lang);

// The HTML signature for e-mail programs (inline styles: it is pasted into other programs, never into
// this page). Every value is escaped.
std::string buildHtmlSignature(const Json& config);

// The brand colour for the signature: "#" and six hexadecimal digits, else "#0e0e0c".
std::string signatureColor(const Json& config);

}
