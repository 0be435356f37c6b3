#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clients/zip_ch_data.h"
#include "core/util/json.h"

// Clients and addresses: the client record's field rules, the country and phone fields shared with the business
// profile, the Swiss UID, duplicate detection, the Swiss postal-code directory and the figures of the client
// screens. Everything here is pure: screens pass form text in and show the message keys that come back.
namespace fenira::clients {

// ---------------------------------------------------------------------------------------------------------------
// Field validation

// Placeholder values of a message; the same shape as i18n::Vars, so a FieldError goes straight to i18n::t.
using MessageVars = std::vector<std::pair<std::string, std::string>>;

// A refused value: the translation key of its message ("val.zip_ch_invalid") and the message's placeholders.
struct FieldError {
    std::string key;
    MessageVars vars;
    bool operator==(const FieldError&) const = default;
};

// The validator names a field's annotation may carry (VALIDATORS), in table order.
std::span<const std::string_view> validatorNames();
bool isValidator(std::string_view name);

// Runs one validator on a field's text. `country` is the form's active country (see getCountryValue); only
// zip_client and vat_client look at it. Every validator except `required` accepts an empty (blank) value.
// An unknown validator name accepts everything, as annotations are skipped name by name.
std::optional<FieldError> runValidator(std::string_view name, std::string_view value, std::string_view country);

// validateField: the validators of a space-separated annotation ("required vat_client"), in order; the first
// refusal wins.
std::optional<FieldError> validateField(std::string_view annotation, std::string_view value, std::string_view country);

// The Swiss UID check digit (eCH-0097) of the first eight digits: weights 5 4 3 2 7 6 5 4, 11 - (sum mod 11),
// 11 gives 0; nullopt when the result would be 10 (such numbers are never issued) or the input is not 8 digits.
std::optional<int> uidCheckDigit(std::string_view eightDigits);

// The IBAN rule ("iban_ch" validator) is qrbill::validIBAN, shared with the profile and the QR-bill.

// ---------------------------------------------------------------------------------------------------------------
// Country selector

// COUNTRIES_BASE: the codes offered in the selector, in this order; anything else is entered through "Other".
inline constexpr std::array<std::string_view, 5> COUNTRIES_BASE = { "CH", "IT", "DE", "FR", "LI" };
// A country's name in an interface language, as a selector lists it ("Schweiz", "Svizzera", "Switzerland"),
// from ICU's locale data; the code itself when ICU knows no name.
std::string countryDisplayName(std::string_view code, std::string_view lang);
// The selector's value for "Other..." (form.country_other).
inline constexpr std::string_view COUNTRY_OTHER = "other";

// How the selector opens for a stored code: a listed code is selected; any other code selects Other with the
// code in the text field; an empty code opens on CH.
struct CountryChoice {
    std::string selected;
    std::string otherCode;
    bool operator==(const CountryChoice&) const = default;
};
CountryChoice countryChoiceFor(std::string_view storedCode);

// getCountryValue: the code stored for a selector state: the listed code; for Other the typed code upper-cased,
// trimmed and cut to 3 characters, or "CH" when nothing was typed. This is also the form's active country for
// validation and the postal-code suggestions, so a value is always checked with the rules of the country that
// is stored with it. A selector value outside the list (a tampered page) reads as "CH".
std::string getCountryValue(std::string_view selected, std::string_view otherText);

// ---------------------------------------------------------------------------------------------------------------
// Phone field

struct PhoneDial {
    std::string_view country;
    std::string_view dial;
};
// PHONE_DIALS: the dial-code choices in display order (CH 41 first).
std::span<const PhoneDial> phoneDials();
bool isPhoneDial(std::string_view dial);

// PHONE_MASKS: digit groups of the local number for a dial code (41 → 2-3-2-2, unknown codes → 3-3-4). The sum
// is the most local digits the field keeps.
std::span<const int> phoneMask(std::string_view dial);
// The mask as the field's placeholder: "XX XXX XX XX".
std::string phonePlaceholder(std::string_view dial);

// A phone number split for the field: the dial code without "+" and the local digits (digits only).
struct PhoneParts {
    std::string dial;
    std::string local;
    bool operator==(const PhoneParts&) const = default;
};

// parsePhoneParts: reads a stored value. "+..." or "00..." is international (longest known dial code, else 41
// with every digit local; a trunk "(0)" after the code is left out); "0" + a non-zero digit is a Swiss national
// number without its 0; anything else is taken as local digits under 41.
PhoneParts parsePhoneParts(std::string_view text);

// formatPhoneLocal: local digits grouped by the dial's mask, joined by spaces; digits beyond the mask dropped.
std::string formatPhoneLocal(std::string_view digits, std::string_view dial);

// The field's stored (hidden) value: "+" dial " " grouped local digits, or "" without local digits.
std::string phoneValue(std::string_view dial, std::string_view localDigits);

// The field after the user typed or pasted into the local part.
struct PhoneInput {
    std::string dial; // the dial choice afterwards (switched by a pasted "+49 ..." or "0049 ...")
    std::string digits; // the local digits kept
    std::string display; // what the local field shows: the digits grouped
    std::string value; // the hidden value the form submits
    bool operator==(const PhoneInput&) const = default;
};

// formatPhoneInput: a text starting with "+" or "00" whose digits begin with a known dial code switches the dial
// and keeps the rest; otherwise one leading national "0" (not "00") is dropped, except under +39, where the 0
// belongs to the number. The digits are then cut to the
// mask and grouped. `currentDial` is the dial choice before typing (41 when it is no known code).
PhoneInput formatPhoneInput(std::string_view typed, std::string_view currentDial);

enum class AssumeNational { No, Yes };

// formatSwissPhone: "+41 XX XXX XX XX" for a Swiss number introduced by "+41" or "0041" (or, with
// AssumeNational::Yes, by "0" and a non-zero digit) followed by exactly 9 digits; nullopt for anything else,
// including a Swiss prefix with too few or too many digits.
std::optional<std::string> formatSwissPhone(std::string_view text, AssumeNational assumeNational);

// ---------------------------------------------------------------------------------------------------------------
// Swiss UID / VAT number

// formatVatInput: the mask while typing. "CHE" and a digit (ignoring blanks, "." and "-", any case) become
// "CHE-" + up to 9 digits grouped "XXX.XXX.XXX" and a typed letter suffix after a space; other text unchanged.
std::string formatVatInput(std::string_view typed);

// normalizeVatNumber: "CHE" + 9 digits + an optional MWST, IVA, TVA or VAT (in any spelling with blanks, "."
// and "-") becomes "CHE-XXX.XXX.XXX" (+ " " + suffix); anything else is only trimmed. No check-digit test.
std::string normalizeVatNumber(std::string_view text);

// ---------------------------------------------------------------------------------------------------------------
// The client form

// The form's field names (the record's names, plus the selector's other-code text and the two phone parts) and
// the validators annotated on each, in form order.
struct FormField {
    std::string_view name;
    std::string_view validators;
};
std::span<const FormField> clientFormFields();

// Form input names that are no record field.
inline constexpr std::string_view FIELD_COUNTRY_OTHER = "countryOther";
inline constexpr std::string_view FIELD_PHONE_DIAL = "phoneDial";
inline constexpr std::string_view FIELD_PHONE_LOCAL = "phoneLocal";

// Languages a client's documents can be printed in (preferredLang).
inline constexpr std::array<std::string_view, 5> CLIENT_LANGS = { "it", "en", "de", "fr", "es" };

struct FieldIssue {
    std::string field;
    FieldError error;
    bool operator==(const FieldIssue&) const = default;
};

// validateForm for the client form: every annotated field of `form` (an object of field name → text, as the
// page sent it), checked with the form's active country; also the number fields (payment days 0–365 whole,
// discount 0–100 in steps of 0.5) and the language, which the page restricts but cannot be trusted to.
// Empty means the form may be saved; otherwise the issues in form order (the first one gets the focus).
std::vector<FieldIssue> validateClientForm(const Json& form);

// The record to store after a valid form (onSubmitClient steps 2 and 4): a copy of `existing` (null for a new
// client, which gets `newId`) overlaid with the form's fields. Text is stored as typed; `country` comes from the
// selector, `phone` from the two phone parts; empty payment days, discount and language remove those members.
// Members that are not on the form (`_sync`, imported fields) survive.
Json buildClientRecord(const Json& existing, const Json& form, std::string_view newId);

// ---------------------------------------------------------------------------------------------------------------
// Duplicates

enum class DuplicateReason { Email, Name };
struct Duplicate {
    std::size_t index; // position in the clients array
    DuplicateReason reason;
    bool operator==(const Duplicate&) const = default;
};

// importFindDuplicate: the first client that the candidate duplicates, by e-mail (same address ignoring case)
// or else by name (same trimmed name ignoring case, and the same postal code when both have one, else the same
// city when both have one, else neither has either). A common name in another place is no duplicate.
std::optional<Duplicate> importFindDuplicate(const Json& candidate, const Json& clients);

// Whether a client may be deleted: not while any invoice record (templates included) or the draft refers to it.
bool clientHasDocuments(std::string_view clientId, const Json& invoices, const Json& draftInvoice);

// ---------------------------------------------------------------------------------------------------------------
// Text folding for search and grouping

// normDiacritics: canonical decomposition (NFD) without the combining marks U+0300–U+036F ("Müller" → "Muller").
std::string normDiacritics(std::string_view text);
// Full Unicode case mapping (JavaScript toLowerCase / toUpperCase, locale-independent).
std::string lowerCase(std::string_view text);
std::string upperCase(std::string_view text);
// The search form of a text is util::foldForSearch (core/util/text_fold.h), shared with the invoice search.

// ---------------------------------------------------------------------------------------------------------------
// Swiss postal-code directory

// ZIP_CH: every Swiss postal code with its places, sorted by postal code, a code's main place first.
std::span<const ZipChRow> zipChRows();
// The source lists and their dates, for the about box.
std::string_view zipChSource();

inline constexpr std::size_t ZIP_SEARCH_LIMIT = 10;
inline constexpr std::size_t ZIP_SUGGESTION_LIMIT = 8;

// searchZipCh: up to `limit` rows for a query (lower-cased, trimmed, folded): first every row whose postal code
// starts with it, in postal-code order; then, while there is room, every other row whose place contains it, also
// when its postal code is already listed (a second place under one code is a suggestion of its own).
// An empty query gives nothing.
std::vector<ZipChRow> searchZipCh(std::string_view query, std::size_t limit = ZIP_SEARCH_LIMIT);

// The field the user is typing in, for the autocomplete.
enum class ZipField { PostalCode, Place };

// The suggestions the autocomplete shows: only for country CH; from the postal-code field always (empty text
// gives none); from the place field only with at least 2 characters and an empty postal-code field.
std::vector<ZipChRow> zipSuggestions(std::string_view country, ZipField typingIn, std::string_view zipText,
    std::string_view placeText, std::size_t limit = ZIP_SUGGESTION_LIMIT);

// ---------------------------------------------------------------------------------------------------------------
// Client list and profile

// The list filter: an empty query passes everything; else a client passes when one of its text fields
// (name, city, street, email, phone, zip, tags, contactPerson, vatNumber) folded contains the folded query, or
// when the query's letters and digits alone occur in the VAT number's letters and digits ("116281").
bool clientMatchesSearch(const Json& client, std::string_view query);

// The initials square: first letters of the first two words of the name, upper-cased; "?" when none.
std::string clientInitials(std::string_view name);

// The group letter of a client: the first character of the trimmed name, folded of accents and upper-cased;
// "?" for an empty name.
std::string clientGroupLetter(std::string_view name);

// The comma-separated tags, trimmed, empty ones dropped.
std::vector<std::string> clientTags(std::string_view tags);

// Card lines: "street number"; "zip city · country" (parts present); the profile's address
// "street number, zip city · country".
std::string clientStreetLine(const Json& client);
std::string clientPlaceLine(const Json& client);
std::string clientAddressLine(const Json& client);

struct ClientGroup {
    std::string letter;
    std::vector<std::size_t> members; // indices into the clients array, in collation order
};

// The matching clients sorted by name with the collation of `locale` ("it", "de-CH"), grouped by letter; groups
// in plain character-code order. `query` is the list's search text.
std::vector<ClientGroup> groupClients(const Json& clients, std::string_view query, std::string_view locale);

// The gross total of an invoice record (calcInvoice(...).gross of the invoicing subsystem), passed in so this
// subsystem does not depend on invoice arithmetic.
using GrossOf = std::function<double(const Json& invoice)>;

struct ClientTotals {
    int invoiceCount = 0; // invoices, not credit notes
    double amount = 0; // gross of the invoices minus gross of the credit notes
};

using ClientTotalsMap = std::map<std::string, ClientTotals, std::less<>>;

// Per-client totals of the cards, keyed by client id, in one pass; templates and records without a client are
// skipped.
ClientTotalsMap clientTotals(const Json& invoices, const GrossOf& grossOf);
// The totals of one client (zero when it has no documents).
ClientTotals totalsFor(const ClientTotalsMap& totals, std::string_view clientId);

// Whether an invoice record is overdue by its derived status (the invoicing subsystem's rule, passed in).
using IsOverdue = std::function<bool(const Json& invoice)>;

struct ClientStats {
    double totalBilled = 0; // gross of the invoices
    int invoiceCount = 0;
    int creditNoteCount = 0;
    double paid = 0;
    double open = 0;
    double overdue = 0;
    double creditNotes = 0;
    std::optional<std::int64_t> averageDaysToPayment; // whole days, rounded; absent without a dated paid invoice
};

// The figures of the client profile; templates are left out.
ClientStats clientStats(
    std::string_view clientId, const Json& invoices, const GrossOf& grossOf, const IsOverdue& isOverdue);

// The profile's history: indices of every record of the client (templates included), newest first by date
// text (stable for equal dates).
std::vector<std::size_t> clientDocuments(std::string_view clientId, const Json& invoices);

}
