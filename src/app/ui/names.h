#pragma once

#include <string_view>

// The names the page's stylesheet (web/app.css) and runtime (web/runtime.js, web/suggest.js) know, defined
// once. Views use them through the widgets in ui.h; a name changed here must change in web/ as well.
namespace fenira::app::ui {

// The data-* attributes the runtime reads.
namespace data {
    inline constexpr const char* ACTION = "data-action"; // click
    inline constexpr const char* INPUT = "data-input"; // every keystroke of a field
    inline constexpr const char* CHANGE = "data-change"; // a committed change (select, checkbox, blur)
    inline constexpr const char* SUBMIT = "data-submit"; // a form's submit
    inline constexpr const char* ARG_PREFIX = "data-arg-"; // data-arg-<name>: an argument of the action
    inline constexpr const char* AUTOFOCUS = "data-autofocus";
    inline constexpr const char* CAPS = "data-caps"; // a password field that warns about Caps Lock
    inline constexpr const char* CAPS_HINT = "data-caps-hint";
    inline constexpr const char* SUGGEST = "data-suggest"; // the id of a field's suggestion list
    inline constexpr const char* SUGGEST_GROUP = "data-suggest-group";
    inline constexpr const char* SUGGEST_FOCUS = "data-suggest-focus";
    inline constexpr const char* FILL = "data-fill"; // a suggestion's {fieldId: value} to write
    inline constexpr const char* FILL_FOCUS = "data-fill-focus";
    inline constexpr const char* SORT = "data-sort"; // a table heading's sort key
    inline constexpr const char* SELF_ONLY = "data-self-only"; // a click on the element itself, not a child
    // A field's validators: leaving it reports a change even when its text did not change.
    inline constexpr const char* VALIDATE = "data-validate";
    // The app's new text for a focused field, applied while the field still shows VALUE_FROM.
    inline constexpr const char* VALUE_FROM = "data-value-from";
    inline constexpr const char* VALUE_TO = "data-value-to";
    // A masked field (IBAN, phone, VAT number): Backspace just after a mask separator removes the character
    // before it too, since the mask would only put the separator back.
    inline constexpr const char* MASK = "data-mask";
    // A colour (#rrggbb) the runtime sets as the element's --brand-color: the page's policy forbids inline styles.
    inline constexpr const char* BRAND_COLOR = "data-brand-color";
    // An open menu: the action Escape, Tab and a click outside the menu and its button report.
    inline constexpr const char* MENU_CLOSE = "data-menu-close";
    // On an open dialog: the action Escape runs (a dialog without it needs an explicit choice).
    inline constexpr const char* ESCAPE = "data-escape";
    // An element whose height the page measures once (capped at MEASURE_CAP of the window height, a fraction)
    // and reports to the action; HEIGHT then fixes it in pixels, so a list that shrinks while the user types
    // keeps its box.
    inline constexpr const char* MEASURE = "data-measure";
    inline constexpr const char* MEASURE_CAP = "data-measure-cap";
    inline constexpr const char* HEIGHT = "data-height";
    // On a text field: the id of a list whose buttons Down and Up walk through (Up from the first comes back).
    inline constexpr const char* LIST_NAV = "data-listnav";
}

// CSS classes (web/app.css styles every one of them).
namespace cls {
    inline constexpr const char* BTN = "btn";
    inline constexpr const char* BTN_PRIMARY = "btn-primary";
    inline constexpr const char* BTN_DANGER = "btn-danger";
    inline constexpr const char* BTN_GHOST = "btn-ghost";
    inline constexpr const char* BTN_LINK = "btn-link";
    inline constexpr const char* BTN_SMALL = "btn-small";
    inline constexpr const char* BTN_ICON = "btn-icon";
    inline constexpr const char* BTN_LARGE = "btn-large";
    inline constexpr const char* BTN_BLOCK = "btn-block";
    inline constexpr const char* BUTTON_MARK = "btn-mark"; // a button's decorative mark (Button::icon)
    inline constexpr const char* ICON = "icon"; // an inline SVG line icon

    inline constexpr const char* FIELD = "fld"; // a field: label, control, hint, error
    inline constexpr const char* FIELD_INVALID = "has-error";
    inline constexpr const char* FIELD_LABEL = "field-label";
    inline constexpr const char* FIELD_REQUIRED = "field-required";
    inline constexpr const char* FIELD_HINT = "field-hint";
    inline constexpr const char* FIELD_ERROR = "fld-error";
    inline constexpr const char* CONTROL = "field"; // input, select, textarea
    inline constexpr const char* CONTROL_INVALID = "invalid";
    inline constexpr const char* CHECK = "check-row";
    inline constexpr const char* RADIO = "radio-row"; // with CHECK: a radio choice and its detail line
    inline constexpr const char* FORM_ROW = "form-row";
    inline constexpr const char* FORM_SECTION = "form-section";
    inline constexpr const char* FORM_SECTION_TITLE = "form-section-title";
    inline constexpr const char* FORM_ACTIONS = "form-actions";
    inline constexpr const char* TOOLBAR = "toolbar";

    inline constexpr const char* TABLE = "data-table";
    inline constexpr const char* SORTABLE = "sortable";

    inline constexpr const char* BADGE = "badge";

    inline constexpr const char* OVERLAY = "overlay";
    inline constexpr const char* DIALOG = "dialog";
    inline constexpr const char* DIALOG_TITLE = "dialog-title";
    inline constexpr const char* DIALOG_MESSAGE = "dialog-message";
    inline constexpr const char* DIALOG_ACTIONS = "dialog-actions";

    inline constexpr const char* EMPTY = "empty-state";
    inline constexpr const char* DIALOG_EYEBROW = "eyebrow";
    inline constexpr const char* DIALOG_FOOT = "dialog-foot";
    inline constexpr const char* CHIP_CHOICE = "chip chip-choice";
    inline constexpr const char* ACTIVE = "active";

    inline constexpr const char* PHONE_PAIR = "phone-pair";
    inline constexpr const char* PHONE_DIAL = "phone-dial";
    inline constexpr const char* COUNTRY_PAIR = "country-pair";
    inline constexpr const char* COUNTRY_OTHER = "country-other";
    inline constexpr const char* SUGGEST = "suggest";
    inline constexpr const char* SUGGEST_OPTION = "suggest-option";

    inline constexpr const char* MENU_ANCHOR = "menu-anchor"; // the menu button and its menu, placed together
    inline constexpr const char* MENU = "menu";
    inline constexpr const char* MENU_ITEM = "menu-item";
    inline constexpr const char* MENU_HINT = "menu-hint"; // a line under an item's label
}

}
