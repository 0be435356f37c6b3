#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/html/html.h"
#include "app/ui/names.h"
#include "core/clients/clients.h"

// The widget vocabulary every screen draws with: buttons, fields and their controls, sections, toolbars,
// tables, badges, dialogs, empty states and the composite phone, country and postal-code fields. The class
// and data-* names come from names.h only.
//
// The rule that keeps a redraw from undoing the user: every control takes a Report, the action(s) the page
// sends its value to, and the screen keeps that value in its state. A control cannot be drawn without one;
// the only exception is passwordInput(), whose secret stays in the page until its form is submitted.
namespace fenira::app::ui {

using html::Markup;

// An action's arguments, sent by the page as data-arg-<name>.
using Args = std::vector<std::pair<std::string, std::string>>;

// ---- buttons ----------------------------------------------------------------------------------------------

// Bare: no button look at all, the element's own class draws it (the navigation, a field's clear mark).
enum class Variant { Default, Primary, Danger, Ghost, Link, Bare };
enum class Size { Normal, Small, Large, Icon };

struct Button {
    std::string label = {};
    std::string action = {}; // empty for a submit button
    Variant variant = Variant::Default;
    Size size = Size::Normal;
    Args args = {};
    std::string id = {};
    std::string title = {}; // tooltip and accessible name of an icon button
    bool disabled = false;
    bool submit = false; // type=submit: its form's data-submit runs
    bool block = false; // full width
    std::string extraClass = {};
    // A toggle (a filter chip) says whether it is on; a button that opens a menu says whether it is open.
    std::optional<bool> pressed = {};
    std::optional<bool> expanded = {};
    Markup icon = {}; // a decorative mark before the label (hidden from screen readers)
    Markup content = {}; // drawn instead of the label: a button made of several parts (a picker's result row)
    html::Attrs extra = {}; // widget-specific attributes (aria-current, data-tour, data-autofocus, ...)
};
Markup button(const Button& params);
// The class list of a button variant, for elements that look like a button (a file picker's label).
std::string buttonClass(Variant variant, Size size = Size::Normal);

// ---- controls ---------------------------------------------------------------------------------------------

// Where a control reports. `input` runs on every keystroke, `change` when the change is committed (a select
// or checkbox, or leaving a text field); at least one is required (checked when drawn).
struct Report {
    std::string input = {};
    std::string change = {};
    Args args = {};
};

struct ControlCommon {
    std::string id = {}; // also the label's `for`
    std::string name = {}; // the form field name
    Report report = {};
    bool invalid = false;
    bool disabled = false;
    bool autofocus = false;
    std::string describedBy = {}; // id of the hint or error
    html::Attrs extra = {}; // widget-specific attributes (data-validate, maxlength, ...)
    std::string extraClass = {};
};

struct TextInput : ControlCommon {
    std::string value = {};
    std::string type = "text"; // text, email, tel, url, search, date, number
    std::string placeholder = {};
    std::string autocomplete = "off";
};
Markup textInput(const TextInput& params);

struct NumberInput : ControlCommon {
    std::string value = {};
    std::string min = {}, max = {}, step = {};
    std::string placeholder = {};
};
Markup numberInput(const NumberInput& params);

struct Option {
    std::string value = {};
    std::string label = {};
};
struct Select : ControlCommon {
    std::vector<Option> options = {};
    std::string selected = {};
};
Markup select(const Select& params);

struct TextArea : ControlCommon {
    std::string value = {};
    int rows = 3;
    std::string placeholder = {};
};
Markup textArea(const TextArea& params);

struct Checkbox : ControlCommon {
    bool checked = false;
    std::string label = {}; // drawn beside the box
};
Markup checkbox(const Checkbox& params);

// One choice of a radio group (same `name`): a caption and an optional line under it, the box beside them.
struct Radio : ControlCommon {
    std::string value = {};
    bool checked = false;
    std::string label = {};
    std::string detail = {};
};
Markup radio(const Radio& params);

// A password: never reported while typing (see above); `meterAction` asks for strength advice instead.
struct PasswordInput {
    std::string id = {};
    std::string name = {};
    bool autofocus = false;
    std::string autocomplete = "new-password";
    std::string meterAction = {};
    Args meterArgs = {};
};
Markup passwordInput(const PasswordInput& params);

// ---- fields and layout ------------------------------------------------------------------------------------

struct Field {
    std::string label = {};
    std::string forId = {}; // the control's id
    Markup control = {};
    std::string hint = {};
    std::string error = {}; // shown under the control; marks the field invalid
    bool required = false; // a mark after the label
    std::string extraClass = {};
    Markup after = {}; // drawn after the error (a suggestion list)
};
Markup field(const Field& params);
// The id of a field's error line, for the control's aria-describedby.
std::string errorId(std::string_view controlId);

// A row of fields side by side.
Markup row(const std::vector<Markup>& fields, std::string_view extraClass = {});
Markup formSection(const std::string& title, const Markup& body, const std::string& hint = {});
// The form's buttons, right-aligned.
Markup formActions(const std::vector<Markup>& buttons);
Markup toolbar(const std::vector<Markup>& items, std::string_view extraClass = {});

// ---- tables, badges, dialogs, empty states ------------------------------------------------------------------

enum class SortDirection { None, Ascending, Descending };
struct Column {
    std::string label = {};
    std::string sortKey = {}; // empty: not sortable
    SortDirection sorted = SortDirection::None;
    std::string extraClass = {}; // "num" right-aligns
};
// A table whose sortable headings report to `sortAction` with data-arg-key.
Markup table(const std::vector<Column>& columns, const std::vector<Markup>& rows, const std::string& sortAction = {},
    std::string_view extraClass = {});

enum class Tone { Neutral, Ok, Warn, Err, Muted };
Markup badge(Tone tone, const std::string& label);
// A one-line status with its tone ("Protection is on").
Markup status(Tone tone, const std::string& label);

struct Dialog {
    std::string title = {};
    std::string message = {};
    Markup body = {};
    std::vector<Markup> actions = {};
    std::string id = {};
    bool danger = false;
    std::string eyebrow = {}; // a small line above the title
    std::string titleId = {}; // the title's id, named by aria-labelledby
    std::string submitAction = {}; // the box is a form whose submit runs this action
    std::string backdropAction = {}; // a click on the shade (not the box) runs this action
    std::string escapeAction = {}; // Escape runs this action; without one the dialog needs an explicit choice
    // A form whose fields the app checks and words itself: the page's own validation bubbles stay away.
    bool noValidate = false;
    Markup foot = {}; // below the actions (a secondary link)
};
// A modal dialog over a shaded overlay.
Markup dialog(const Dialog& params);

Markup emptyState(const std::string& title, const std::string& subtitle = {}, const Markup& action = {});

// One of a few exclusive choices drawn as chips (aria-pressed marks the chosen one).
struct Choice {
    std::string label = {};
    std::string action = {};
    Args args = {};
    bool active = false;
};
Markup choiceChip(const Choice& params);

// ---- icons ------------------------------------------------------------------------------------------------

// Line icons drawn as inline SVG in the current text colour. The interface's typefaces carry no symbol
// glyphs, and which fallback font draws a "⚙" or "☺" differs from machine to machine (or is missing).
enum class Icon {
    Building,
    Document,
    People,
    List,
    Chart,
    Book,
    Exchange,
    Sync,
    Sliders,
    Check,
    Lock,
    Download,
    ShieldCheck,
    Help,
    Info,
};
// Decorative (aria-hidden): the label beside it names the thing.
Markup icon(Icon which, std::string_view extraClass = {});
// ---- menus ------------------------------------------------------------------------------------------------

// One entry of a menu; a separator goes before it when `separatorBefore`.
struct MenuItem {
    std::string label = {};
    std::string action = {};
    Args args = {};
    std::string id = {};
    std::string hint = {}; // a line under the label
    bool danger = false;
    bool separatorBefore = false;
};

// A menu button with its menu, drawn under the button it belongs to. The screen keeps whether it is open; the page
// (web/runtime.js) moves the focus into it, between its items with the arrow keys, Home and End, and reports
// `closeAction` on Escape, Tab or a click outside the menu and its button.
struct Menu {
    Button trigger = {}; // its `expanded` follows `open`
    std::string id = {}; // the menu's id
    bool open = false;
    std::string closeAction = {};
    std::vector<MenuItem> items = {};
};
Markup menu(const Menu& params);

// ---- toasts -----------------------------------------------------------------------------------------------

// The kinds of toast the runtime shows (styled by the toast rules); App::toast takes their names.
enum class ToastKind { Info, Ok, Warn, Err };
std::string_view toastKindName(ToastKind kind);

// ---- composite fields (client and profile forms) -------------------------------------------------------------

// Phone: dialling code select plus the local number, which the app regroups as typed.
struct PhoneField {
    std::string idPrefix = {}; // "client-", "cfg-"
    std::string label = {};
    std::string dial = {}; // selected dialling code
    std::string local = {}; // the local part as shown
    Report dialReport = {}; // change of the dialling code
    Report localReport = {}; // typing in the local part
    std::string error = {};
    bool required = false;
    bool disabled = false;
    html::Attrs localExtra = {};
    Markup after = {}; // hidden inputs the form carries with it
};
Markup phoneField(const PhoneField& params);

// Country: the base countries by their names in the interface language, plus "other", which shows a free ISO
// code input. Every form that asks for a country draws this one list.
struct CountryField {
    std::string idPrefix = {};
    std::string label = {};
    std::string lang = {}; // the interface language the names are in
    std::string selected = {};
    std::string otherCode = {};
    std::string otherLabel = {}; // the "Other" option
    Report countryReport = {};
    Report otherReport = {};
    bool disabled = false;
};
Markup countryField(const CountryField& params);

// Postal code and place: two fields sharing one suggestion list, drawn under the field being typed in.
struct PostalField {
    std::string idPrefix = {};
    std::string suggestId = {};
    std::string zipLabel, placeLabel = {};
    std::string zip, place = {};
    Report zipReport, placeReport = {};
    std::string pickAction = {}; // a suggestion chosen: data-arg-zip, data-arg-place
    std::string closeAction = {}; // the list closed by the page (Escape, blur)
    std::vector<clients::ZipChRow> suggestions = {};
    clients::ZipField suggestIn = clients::ZipField::PostalCode;
    std::string zipError = {}, placeError = {};
    bool disabled = false;
    html::Attrs zipExtra = {}, placeExtra = {};
    std::string zipClass = {}, placeClass = {};
};
// The two fields, postal code first.
std::pair<Markup, Markup> postalFields(const PostalField& params);

}
