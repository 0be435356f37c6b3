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

// ---- E-mail signature (the message texts themselves are core invoicing's emailTplFor) ----

// The text signature of "Use a template": its lines, each present only when not empty.
std::string signatureTemplate(const Json& config, std::string_view lang);

// What the HTML signature shows, line by line; its preview on the preferences tab draws the same parts.
struct SignatureParts {
    std::string color; // signatureColor
    std::string logo; // data URL, or empty
    std::string name;
    std::string slogan;
    std::string address; // street and number · postcode and place, each only when present
    std::string contact; // "Tel. " + phone · e-mail
    std::string site; // the web address without its scheme; linked as https://
};
SignatureParts signatureParts(const Json& config);

// The HTML signature for e-mail programs (inline styles: it is pasted into other programs, never into
// this page). Every value is escaped.
std::string buildHtmlSignature(const Json& config);

// The plain-text alternative copied with it: the text signature, else the company name.
std::string plainSignature(const Json& config);

// The brand colour for the signature: "#" and six hexadecimal digits, else "#0e0e0c".
std::string signatureColor(const Json& config);

}
