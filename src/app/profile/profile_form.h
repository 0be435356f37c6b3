#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clients/clients.h"
#include "core/util/json.h"

// The rules of the company profile form, apart from its markup: the form's text values, change tracking
// and the checks of a save. Pure: the screen passes the saved profile and the form's fields in.
namespace fenira::app::profile {

// The form's fields: profile names, plus the country selector's other-code text and the phone parts.
struct ProfileField {
    std::string_view name;
    std::string_view validators; // field validators of the clients subsystem ("required iban_ch")
};
const std::vector<ProfileField>& profileFormFields();

// The form's text values for a saved profile (the draft a clean form shows). Numbers as the page shows them.
Json formFromConfig(const Json& config);

// Whether the form differs from the saved profile (markConfigDirty): IBAN and BIC compared compact and upper
// case, counters and days with their empty defaults, and a field the saved profile lacks that shows its form
// default is no change (profiles saved before the document measures existed open clean).
bool configFormDirty(const Json& saved, const Json& form);

// One field's check, on leaving it and on save: its validators from profileFormFields() with the form's country,
// except that an IBAN of the right shape whose check digits fail says so (the words of its live notice) rather
// than asking for the format again. Nothing for a field without validators.
std::optional<clients::FieldError> checkProfileField(
    std::string_view name, std::string_view value, std::string_view country);

// "https://" before a non-empty address without a scheme.
std::string autoHttps(std::string_view website);

// clampDays: days as a whole number from minimum to 365; missing, empty or not a number gives `fallback`.
int clampDays(const Json& value, int fallback, int minimum = 1);

struct SubmitContext {
    int currentYear = 2026;
    bool readOnly = false; // a synchronised device that is not the group's primary
};

struct SubmitOutcome {
    Json config; // the new profile, when errorKey is empty
    std::string errorKey; // the error toast's key when refused
    std::vector<clients::FieldIssue> issues; // the fields to highlight (val.form_invalid)
    bool ok() const { return errorKey.empty(); }
};

// onSubmitConfig without its effects: every rule of a save in order. On refusal nothing of `saved` changes
// and the first failing rule's message key comes back.
SubmitOutcome submitConfig(const Json& saved, const Json& form, const SubmitContext& context);

// Brand colour typed as text: "#" and six hexadecimal digits (the "#" may be missing); empty when invalid.
std::string normalizeBrandColor(std::string_view text);

}
