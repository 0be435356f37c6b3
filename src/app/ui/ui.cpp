// The widgets. Every value goes through the escaping builder; class and data-* names come from names.h.
#include "app/ui/ui.h"

#include <algorithm>
#include <stdexcept>

#include "core/util/util.h"

namespace fenira::app::ui {

using html::Attrs;
using html::el;
using html::text;

namespace {

    // Joins the class names that are not empty with single spaces, so an empty part never leaves a
    // leading, trailing or doubled space: { "btn", "", "btn-small" } gives "btn btn-small", and
    // all-empty parts give "".
    std::string joinClasses(std::initializer_list<std::string_view> parts)
    {
        std::string out;
        for (auto part : parts) {
            if (part.empty())
                continue;
            if (!out.empty())
                out += ' ';
            out += part;
        }
        return out;
    }

    // Each argument becomes its own data-arg-<name> attribute, appended in the order the Args
    // container yields them; an action reads them back by name.
    void addArgs(Attrs& attrs, const Args& args)
    {
        for (const auto& [name, value] : args)
            attrs.push_back({ "data-arg-" + name, value });
    }

    // Every form control must report through data-input (each keystroke), data-change (a committed
    // change) or both. Its arguments follow either way, so both report kinds carry the same
    // data-arg-* values.
    void addReport(Attrs& attrs, const Report& report)
    {
        // A control that reports nothing loses what the user chose on the next redraw.
        if (report.input.empty() && report.change.empty())
            throw std::logic_error("ui: a control without a report action");
        if (!report.input.empty())
            attrs.push_back({ data::INPUT, report.input });
        if (!report.change.empty())
            attrs.push_back({ data::CHANGE, report.change });
        addArgs(attrs, report.args);
    }

    // Builds the attributes shared by text-like controls, in a fixed order: id at index 0, then
    // class, then name. textInput and toggleAttrs rely on that order when they insert at position
    // 1. id stays in the vector even when its flag is off, so position 1 always exists.
    Attrs commonAttrs(const ControlCommon& params, std::initializer_list<std::string_view> classes)
    {
        // Class order is the text-field class, the caller's classes, the invalid marker, then
        // extraClass; an invalid control with extraClass "mono" gets "field invalid mono".
        std::string cls = std::string(cls::CONTROL);
        for (auto c : classes)
            if (!c.empty())
                cls += " " + std::string(c);
        if (params.invalid)
            cls += " " + std::string(cls::CONTROL_INVALID);
        if (!params.extraClass.empty())
            cls += " " + params.extraClass;
        Attrs attrs { { "id", params.id, !params.id.empty() }, { "class", cls },
            { "name", params.name, !params.name.empty() } };
        addReport(attrs, params.report);
        // aria-invalid follows the same flag as the invalid class, so the styling and what screen
        // readers announce cannot disagree.
        attrs.push_back({ "aria-invalid", "true", params.invalid });
        attrs.push_back({ "aria-describedby", params.describedBy, !params.describedBy.empty() });
        attrs.push_back({ "disabled", "", params.disabled });
        attrs.push_back({ data::AUTOFOCUS, "true", params.autofocus });
        // Caller-supplied extras go last, after every attribute this builder sets.
        for (const auto& a : params.extra)
            attrs.push_back(a);
        return attrs;
    }

}

// ---- buttons ----------------------------------------------------------------------------------------------

std::string buttonClass(Variant variant, Size size)
{
    // A Bare button gets no button classes at all, not even the base one, so only extraClass and
    // block can style it.
    if (variant == Variant::Bare)
        return {};
    // Default leaves the look empty, so joinClasses drops it and only the base class remains.
    std::string_view look;
    switch (variant) {
    case Variant::Default:
        break;
    case Variant::Primary:
        look = cls::BTN_PRIMARY;
        break;
    case Variant::Danger:
        look = cls::BTN_DANGER;
        break;
    case Variant::Ghost:
        look = cls::BTN_GHOST;
        break;
    case Variant::Link:
        look = cls::BTN_LINK;
        break;
    // Bare already returned above; this case only keeps the switch complete over the enum.
    case Variant::Bare:
        break;
    }
    // Normal size (and any other value) adds no size class; Primary with Small yields "btn
    // btn-primary btn-small".
    std::string_view measure = size == Size::Small ? cls::BTN_SMALL
        : size == Size::Large                      ? cls::BTN_LARGE
        : size == Size::Icon                       ? cls::BTN_ICON
                                                   : "";
    return joinClasses({ cls::BTN, look, measure });
}

Markup button(const Button& params)
{
    // The block class and extraClass follow the variant's classes; a Bare block button with no
    // extraClass ends up with just "btn-block".
    std::string cls = joinClasses({ buttonClass(params.variant, params.size),
        params.block ? std::string_view(cls::BTN_BLOCK) : std::string_view(), params.extraClass });
    // Without an explicit type a button inside a form would submit it, so every button states
    // "button" unless it is meant to submit. data-action is written only when an action is given.
    Attrs attrs { { "type", params.submit ? "submit" : "button" }, { "class", cls },
        { "id", params.id, !params.id.empty() }, { data::ACTION, params.action, !params.action.empty() } };
    addArgs(attrs, params.args);
    attrs.push_back({ "title", params.title, !params.title.empty() });
    // Only an icon-sized button repeats its title as aria-label, since its face has no readable
    // text; other sizes keep the title as a tooltip only.
    attrs.push_back({ "aria-label", params.title, !params.title.empty() && params.size == Size::Icon });
    attrs.push_back({ "disabled", "", params.disabled });
    // pressed and expanded are optional: unset writes no attribute, set writes an explicit "true"
    // or "false", which marks the button as a toggle or a popup trigger.
    if (params.pressed)
        attrs.push_back({ "aria-pressed", *params.pressed ? "true" : "false" });
    if (params.expanded)
        attrs.push_back({ "aria-expanded", *params.expanded ? "true" : "false" });
    for (const auto& a : params.extra)
        attrs.push_back(a);
    auto out = el("button", std::move(attrs));
    // The decorative mark precedes the label and is hidden from assistive technology, so the
    // accessible name comes from the label alone.
    if (!params.icon.empty())
        out.add(el("span", { { "class", cls::BUTTON_MARK }, { "aria-hidden", "true" } }, { params.icon }));
    // Ready-made content replaces the plain label; the label is escaped as text only when no
    // content is supplied.
    return out.add(params.content.empty() ? text(params.label) : params.content);
}

// ---- controls ---------------------------------------------------------------------------------------------

Markup textInput(const TextInput& params)
{
    // commonAttrs throws when the input reports nothing, so each text input needs an input or
    // change action.
    Attrs attrs = commonAttrs(params, {});
    // type lands right after id and before class (index 1, per commonAttrs' order).
    attrs.insert(attrs.begin() + 1, { "type", params.type });
    // value is always written, even when empty, so a redraw clears a field the model has emptied.
    attrs.push_back({ "value", params.value });
    attrs.push_back({ "placeholder", params.placeholder, !params.placeholder.empty() });
    attrs.push_back({ "autocomplete", params.autocomplete, !params.autocomplete.empty() });
    return el("input", std::move(attrs));
}

Markup numberInput(const NumberInput& params)
{
    Attrs attrs = commonAttrs(params, {});
    // The number field keeps min, max and step as strings, each omitted when empty. inputmode asks
    // mobile keyboards for decimal digits.
    attrs.insert(attrs.begin() + 1, { "type", "number" });
    attrs.push_back({ "value", params.value });
    attrs.push_back({ "min", params.min, !params.min.empty() });
    attrs.push_back({ "max", params.max, !params.max.empty() });
    attrs.push_back({ "step", params.step, !params.step.empty() });
    attrs.push_back({ "placeholder", params.placeholder, !params.placeholder.empty() });
    attrs.push_back({ "inputmode", "decimal" });
    return el("input", std::move(attrs));
}

// Marks as selected every option whose value equals params.selected. When none matches, no option
// carries the attribute and the browser shows its default choice.
Markup select(const Select& params)
{
    auto box = el("select", commonAttrs(params, {}));
    for (const auto& option : params.options)
        box.add(el("option", { { "value", option.value }, { "selected", "", option.value == params.selected } },
            { text(option.label) }));
    return box;
}

// A textarea's value is its text content, not an attribute, so it goes in as an escaped text
// child; rows is the visible line count.
Markup textArea(const TextArea& params)
{
    Attrs attrs = commonAttrs(params, {});
    attrs.push_back({ "rows", std::to_string(params.rows) });
    attrs.push_back({ "placeholder", params.placeholder, !params.placeholder.empty() });
    return el("textarea", std::move(attrs)).add(text(params.value));
}

namespace {

    // A checkbox or radio is not a text box: the text-field class goes, the rest of the control's attributes stay.
    Attrs toggleAttrs(const ControlCommon& params, std::string_view type)
    {
        // The class attribute is overwritten with extraClass alone, which drops the text-field
        // class, the invalid class and any caller classes that commonAttrs added.
        Attrs attrs = commonAttrs(params, {});
        for (auto& a : attrs)
            if (a.name == "class")
                a.value = params.extraClass;
        // When extraClass is empty the now-empty class attribute is removed rather than written as
        // class="".
        attrs.erase(std::remove_if(attrs.begin(), attrs.end(),
                        [](const html::Attr& a) { return a.name == "class" && a.value.empty(); }),
            attrs.end());
        // After removing class, index 1 is the name attribute, so type still lands right after id.
        attrs.insert(attrs.begin() + 1, { "type", std::string(type) });
        return attrs;
    }

}

// The box sits inside its label, so a click on the caption text toggles it without needing a
// for/id pair.
Markup checkbox(const Checkbox& params)
{
    Attrs attrs = toggleAttrs(params, "checkbox");
    attrs.push_back({ "checked", "", params.checked });
    return el("label", { { "class", std::string(cls::CHECK) } }, { el("input", std::move(attrs)), text(params.label) });
}

// value tells the group which choice is picked; params.checked, not the browser, decides which
// radio shows as selected on each redraw.
Markup radio(const Radio& params)
{
    Attrs attrs = toggleAttrs(params, "radio");
    attrs.push_back({ "value", params.value });
    attrs.push_back({ "checked", "", params.checked });
    auto caption = el("span");
    caption.add(text(params.label));
    if (!params.detail.empty())
        caption.add(el("span", { { "class", std::string(cls::FIELD_HINT) } }, { text(params.detail) }));
    // The label carries both the check-row and radio-row classes, and an optional detail line
    // follows the caption in the hint style.
    return el("label", { { "class", std::string(cls::CHECK) + " " + std::string(cls::RADIO) } },
        { el("input", std::move(attrs)), caption });
}

// Built by hand rather than through commonAttrs, so it needs no report action and the model never
// receives the password's text. name and autocomplete are always written, and the Caps Lock
// warning is always on.
Markup passwordInput(const PasswordInput& params)
{
    Attrs attrs { { "id", params.id, !params.id.empty() }, { "class", std::string(cls::CONTROL) },
        { "name", params.name }, { "type", "password" }, { "autocomplete", params.autocomplete },
        { data::CAPS, "true" } };
    attrs.push_back({ data::AUTOFOCUS, "true", params.autofocus });
    // The only report a password field makes is the optional meter action on every keystroke, with
    // its own arguments.
    if (!params.meterAction.empty()) {
        attrs.push_back({ data::INPUT, params.meterAction });
        addArgs(attrs, params.meterArgs);
    }
    return el("input", std::move(attrs));
}

// ---- fields and layout ------------------------------------------------------------------------------------

std::string errorId(std::string_view controlId) { return std::string(controlId) + "-error"; }

// The wrapper gets the error class only when there is an error message; extraClass sits between
// the base class and that marker.
Markup field(const Field& params)
{
    std::string cls = joinClasses(
        { cls::FIELD, params.extraClass, params.error.empty() ? std::string_view {} : cls::FIELD_INVALID });
    auto box = el("div", { { "class", cls } });
    // The label points at forId. The composite fields pass their text input's id here, so a click
    // on the label focuses that input.
    auto label
        = el("label", { { "class", std::string(cls::FIELD_LABEL) }, { "for", params.forId, !params.forId.empty() } });
    label.add(text(params.label));
    // The required star is visual only and hidden from assistive technology.
    if (params.required)
        label.add(
            el("span", { { "class", std::string(cls::FIELD_REQUIRED) }, { "aria-hidden", "true" } }, { text(" *") }));
    box.add(label);
    box.add(params.control);
    // The error's id is errorId(forId), the same id the controls put in aria-describedby.
    // role=alert makes it announced when it appears. If forId is empty the id becomes "-error".
    if (!params.error.empty())
        box.add(el("div",
            { { "class", std::string(cls::FIELD_ERROR) }, { "id", errorId(params.forId) }, { "role", "alert" } },
            { text(params.error) }));
    // The hint follows the error, and params.after goes last; postalFields uses it to hang the
    // suggestion list under a field.
    if (!params.hint.empty())
        box.add(el("p", { { "class", std::string(cls::FIELD_HINT) } }, { text(params.hint) }));
    box.add(params.after);
    return box;
}

// Lays fields side by side in one form row; extraClass is optional and dropped when empty.
Markup row(const std::vector<Markup>& fields, std::string_view extraClass)
{
    auto box = el("div", { { "class", joinClasses({ cls::FORM_ROW, extraClass }) } });
    for (const auto& f : fields)
        box.add(f);
    return box;
}

// A fieldset with its legend groups related fields under one title; the optional hint follows the
// body.
Markup formSection(const std::string& title, const Markup& body, const std::string& hint)
{
    auto box = el("fieldset", { { "class", std::string(cls::FORM_SECTION) } });
    box.add(el("legend", { { "class", std::string(cls::FORM_SECTION_TITLE) } }, { text(title) }));
    box.add(body);
    if (!hint.empty())
        box.add(el("p", { { "class", std::string(cls::FIELD_HINT) } }, { text(hint) }));
    return box;
}

// Buttons are added in the given order and share a single container.
Markup formActions(const std::vector<Markup>& buttons)
{
    auto box = el("div", { { "class", std::string(cls::FORM_ACTIONS) } });
    for (const auto& b : buttons)
        box.add(b);
    return box;
}

// role=toolbar marks the group for assistive technology; empty extraClass is skipped.
Markup toolbar(const std::vector<Markup>& items, std::string_view extraClass)
{
    auto box = el("div", { { "class", joinClasses({ cls::TOOLBAR, extraClass }) }, { "role", "toolbar" } });
    for (const auto& item : items)
        box.add(item);
    return box;
}

// ---- tables, badges, dialogs, empty states ------------------------------------------------------------------

Markup table(const std::vector<Column>& columns, const std::vector<Markup>& rows, const std::string& sortAction,
    std::string_view extraClass)
{
    // One header row; the body rows arrive as ready-made markup.
    auto head = el("tr");
    for (const auto& column : columns) {
        // A column is sortable only when it has a sort key and the table has a sort action; either
        // one alone gives a plain heading.
        bool sortable = !column.sortKey.empty() && !sortAction.empty();
        // Any direction other than Ascending or Descending counts as "none".
        std::string sort = column.sorted == SortDirection::Ascending ? "ascending"
            : column.sorted == SortDirection::Descending             ? "descending"
                                                                     : "none";
        // The class attribute is written only when there is a column class or the sortable class;
        // aria-sort is written only on sortable columns.
        auto th = el("th",
            { { "scope", "col" },
                { "class", joinClasses({ column.extraClass, sortable ? cls::SORTABLE : "" }),
                    !column.extraClass.empty() || sortable },
                { "aria-sort", sort, sortable } });
        if (sortable) {
            // The arrow mirrors aria-sort for sighted users: "Amount ↑" ascending, "Amount ↓"
            // descending, no arrow when unsorted.
            std::string arrow = column.sorted == SortDirection::Ascending ? " ↑"
                : column.sorted == SortDirection::Descending              ? " ↓"
                                                                          : "";
            // The heading text becomes a small link-style button that reports sortAction with the
            // column's key as data-arg-key.
            th.add(el("button",
                { { "type", "button" }, { "class", buttonClass(Variant::Link, Size::Small) },
                    { data::ACTION, sortAction }, { "data-arg-key", column.sortKey } },
                { text(column.label + arrow) }));
        } else {
            th.add(text(column.label));
        }
        head.add(th);
    }
    auto body = el("tbody");
    for (const auto& r : rows)
        body.add(r);
    // The header row is wrapped in thead, and the data rows go into tbody as given.
    return el("table", { { "class", joinClasses({ cls::TABLE, extraClass }) } }, { el("thead", {}, { head }), body });
}

namespace {
    // Neutral maps to "", and so does any value outside the enum; callers check for Neutral before
    // building a modifier class.
    std::string_view toneName(Tone tone)
    {
        switch (tone) {
        case Tone::Ok:
            return "ok";
        case Tone::Warn:
            return "warn";
        case Tone::Err:
            return "err";
        case Tone::Muted:
            return "muted";
        case Tone::Neutral:
            break;
        }
        return "";
    }
}

Markup badge(Tone tone, const std::string& label)
{
    // Neutral gives a plain "badge"; Warn gives "badge badge-warn".
    std::string variant = tone == Tone::Neutral ? "" : "badge-" + std::string(toneName(tone));
    return el("span", { { "class", joinClasses({ cls::BADGE, variant }) } }, { text(label) });
}

// Uses the same tone names with a "status-" prefix. role=status lets assistive technology announce
// a changed message.
Markup status(Tone tone, const std::string& label)
{
    std::string variant = tone == Tone::Neutral ? "" : "status-" + std::string(toneName(tone));
    return el("p", { { "class", joinClasses({ "status", variant }) }, { "role", "status" } }, { text(label) });
}

Markup dialog(const Dialog& params)
{
    // With a submit action the dialog is a form, so Enter in a field submits it. data-submit and
    // novalidate are written only in that case, novalidate only when asked for.
    bool isForm = !params.submitAction.empty();
    // aria-labelledby uses titleId, the id the h2 title below also gets, so the dialog's name is
    // its title. data-escape is written only when an Escape action exists.
    auto box = el(isForm ? "form" : "div",
        { { "class", joinClasses({ cls::DIALOG, params.danger ? "dialog-danger" : "" }) }, { "role", "dialog" },
            { "aria-modal", "true" }, { "aria-labelledby", params.titleId, !params.titleId.empty() },
            { data::SUBMIT, params.submitAction, isForm }, { "id", params.id, !params.id.empty() },
            { data::ESCAPE, params.escapeAction, !params.escapeAction.empty() },
            { "novalidate", "", isForm && params.noValidate } });
    // The eyebrow, title and message are each added only when non-empty, in that order above the
    // body.
    if (!params.eyebrow.empty())
        box.add(el("div", { { "class", std::string(cls::DIALOG_EYEBROW) } }, { text(params.eyebrow) }));
    if (!params.title.empty())
        box.add(
            el("h2", { { "class", std::string(cls::DIALOG_TITLE) }, { "id", params.titleId, !params.titleId.empty() } },
                { text(params.title) }));
    if (!params.message.empty())
        box.add(el("p", { { "class", std::string(cls::DIALOG_MESSAGE) } }, { text(params.message) }));
    box.add(params.body);
    // The actions row is always added, even with no actions, so the footer keeps its place in the
    // layout.
    auto actions = el("div", { { "class", std::string(cls::DIALOG_ACTIONS) } });
    for (const auto& a : params.actions)
        actions.add(a);
    box.add(actions);
    if (!params.foot.empty())
        box.add(el("div", { { "class", std::string(cls::DIALOG_FOOT) } }, { params.foot }));
    // A backdrop action makes the overlay clickable. data-self-only ensures only clicks on the
    // overlay itself, not inside the dialog, run it; without an action a click outside does
    // nothing.
    bool backdrop = !params.backdropAction.empty();
    return el("div",
        { { "class", std::string(cls::OVERLAY) }, { data::ACTION, params.backdropAction, backdrop },
            { data::SELF_ONLY, "true", backdrop } },
        { box });
}

// The decorative mark is hidden from assistive technology; the subtitle and the action wrapper
// appear only when given.
Markup emptyState(const std::string& title, const std::string& subtitle, const Markup& action)
{
    auto box = el("div", { { "class", std::string(cls::EMPTY) } });
    box.add(el("div", { { "class", "empty-mark" }, { "aria-hidden", "true" } }, {}));
    box.add(el("h2", { { "class", "empty-title" } }, { text(title) }));
    if (!subtitle.empty())
        box.add(el("p", { { "class", "empty-sub" } }, { text(subtitle) }));
    if (!action.empty())
        box.add(el("div", { { "class", "empty-action" } }, { action }));
    return box;
}

// Active state appears twice: as a class for styling and as aria-pressed "true" or "false" for
// assistive technology.
Markup choiceChip(const Choice& params)
{
    Attrs attrs { { "type", "button" },
        { "class", joinClasses({ cls::CHIP_CHOICE, params.active ? cls::ACTIVE : "" }) },
        { data::ACTION, params.action } };
    addArgs(attrs, params.args);
    attrs.push_back({ "aria-pressed", params.active ? "true" : "false" });
    return el("button", std::move(attrs)).add(text(params.label));
}

// ---- menus ------------------------------------------------------------------------------------------------

Markup menu(const Menu& params)
{
    // Works on a copy of the trigger. aria-expanded always reflects open, and aria-haspopup is
    // always set.
    Button trigger = params.trigger;
    trigger.expanded = params.open;
    trigger.extra.push_back({ "aria-haspopup", "menu" });
    // aria-controls names the menu only while it is open and has an id, since the menu element
    // exists only then.
    trigger.extra.push_back({ "aria-controls", params.id, params.open && !params.id.empty() });
    auto anchor = el("div", { { "class", cls::MENU_ANCHOR } });
    anchor.add(button(trigger));
    // A closed menu renders only the anchor and its trigger, so the close-action check below
    // applies only to open menus.
    if (!params.open)
        return anchor;
    // A menu that cannot be closed from the page would trap the user: it needs its close action.
    if (params.closeAction.empty())
        throw std::logic_error("ui: a menu without a close action");
    // data-menu-close names the action the runtime reports on Escape, on Tab, or on a click
    // outside the menu and its button.
    Attrs attrs { { "class", cls::MENU }, { "role", "menu" }, { "id", params.id, !params.id.empty() },
        { data::MENU_CLOSE, params.closeAction } };
    // The menu takes its accessible name from the trigger, but only if the trigger has an id.
    attrs.push_back({ "aria-labelledby", trigger.id, !trigger.id.empty() });
    auto list = el("div", std::move(attrs));
    for (const auto& item : params.items) {
        // A separator goes before its item, so a flag on the first item draws a rule at the top.
        if (item.separatorBefore)
            list.add(el("hr", { { "role", "separator" } }));
        // tabindex -1 keeps items out of the Tab order. Each item looks like a normal-size ghost
        // button, or a danger one, so a plain item's class is "btn btn-ghost menu-item".
        Attrs itemAttrs { { "type", "button" }, { "role", "menuitem" }, { "tabindex", "-1" },
            { "class",
                joinClasses(
                    { buttonClass(item.danger ? Variant::Danger : Variant::Ghost, Size::Normal), cls::MENU_ITEM }) },
            { "id", item.id, !item.id.empty() }, { data::ACTION, item.action } };
        addArgs(itemAttrs, item.args);
        auto entry = el("button", std::move(itemAttrs));
        entry.add(el("span", {}, { text(item.label) }));
        // The optional hint becomes a second line under the item's label.
        if (!item.hint.empty())
            entry.add(el("span", { { "class", cls::MENU_HINT } }, { text(item.hint) }));
        list.add(entry);
    }
    anchor.add(list);
    return anchor;
}

// A value outside the enum falls back to "info".
std::string_view toastKindName(ToastKind kind)
{
    switch (kind) {
    case ToastKind::Info:
        return "info";
    case ToastKind::Ok:
        return "ok";
    case ToastKind::Warn:
        return "warn";
    case ToastKind::Err:
        return "err";
    }
    return "info";
}

// ---- icons ------------------------------------------------------------------------------------------------

namespace {

    // 24 × 24 outlines, stroked in the text colour (circles as two arcs, dots as zero-length round caps).
    std::string_view iconPath(Icon which)
    {
        // Coordinates fit the 24 × 24 viewBox set in icon().
        switch (which) {
        case Icon::Building:
            return "M5 21V4a1 1 0 0 1 1-1h12a1 1 0 0 1 1 1v17M3 21h18M9 7h2M13 7h2M9 11h2M13 11h2M9 15h2M13 15h2M10 "
                   "21v-3h4v3";
        case Icon::Document:
            return "M6 3h8l4 4v14H6zM14 3v4h4M9 12h6M9 16h6";
        case Icon::People:
            return "M5.5 8a3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0-7 0M2.5 20c.8-3.6 3.3-5.5 6.5-5.5s5.7 1.9 6.5 5.5M16 "
                   "4.6a3.5 3.5 0 0 1 0 6.8M18 14.8c1.8.8 3 2.6 3.5 5.2";
        case Icon::List:
            return "M9 6h11M9 12h11M9 18h11M4 6h.01M4 12h.01M4 18h.01";
        case Icon::Chart:
            return "M4 20h16M7 16v-5M12 16V6M17 16V8";
        case Icon::Book:
            return "M5 4h11a3 3 0 0 1 3 3v14H8a3 3 0 0 1-3-3zM9 9h6M9 13h6";
        case Icon::Exchange:
            return "M4 8h14M14 4l4 4-4 4M20 16H6M10 12l-4 4 4 4";
        case Icon::Sync:
            return "M20 12a8 8 0 0 1-13.7 5.6M4 12a8 8 0 0 1 13.7-5.6M18 3v4h-4M6 21v-4h4";
        case Icon::Sliders:
            return "M4 7h9M17 7h3M4 17h3M11 17h9M13 7a2 2 0 1 0 4 0a2 2 0 1 0-4 0M7 17a2 2 0 1 0 4 0a2 2 0 1 0-4 0";
        case Icon::Check:
            return "M5 12.5l4.5 4.5L19 7";
        case Icon::Lock:
            return "M6 11h12a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-8a1 1 0 0 1 1-1zM8 11V8a4 4 0 0 1 8 0v3";
        case Icon::Download:
            return "M12 4v11M7 10l5 5 5-5M4 17v3h16v-3";
        case Icon::ShieldCheck:
            return "M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6zM8.5 12l2.5 2.5 4.5-5";
        case Icon::Help:
            return "M3 12a9 9 0 1 0 18 0a9 9 0 1 0-18 0M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7v.5M12 17.5h.01";
        case Icon::Info:
            return "M3 12a9 9 0 1 0 18 0a9 9 0 1 0-18 0M12 11v6M12 7.5h.01";
        }
        // A value outside the enum gives an empty path, which draws nothing.
        return {};
    }

}

// The viewBox matches the path coordinates, and stroke uses currentColor so the icon takes the
// surrounding text colour. aria-hidden and focusable=false keep it decorative and out of keyboard
// focus.
Markup icon(Icon which, std::string_view extraClass)
{
    return el("svg",
        { { "class", joinClasses({ cls::ICON, extraClass }) }, { "viewBox", "0 0 24 24" }, { "fill", "none" },
            { "stroke", "currentColor" }, { "stroke-width", "1.6" }, { "stroke-linecap", "round" },
            { "stroke-linejoin", "round" }, { "aria-hidden", "true" }, { "focusable", "false" } },
        { el("path", { { "d", std::string(iconPath(which)) } }, {}) });
}

// ---- composite fields -----------------------------------------------------------------------------------------

Markup phoneField(const PhoneField& params)
{
    // Each dialling entry becomes an option whose value is the bare code and whose label appends
    // it with a plus: dial "44" gives value "44" and label "<country> +44".
    std::vector<Option> dials;
    for (const auto& entry : clients::phoneDials())
        dials.push_back({ std::string(entry.dial), std::string(entry.country) + " +" + std::string(entry.dial) });
    Select dial;
    // Both control ids start with idPrefix; the field's label and error are tied to the local
    // input's id, not the select's.
    dial.id = params.idPrefix + "phoneDial";
    dial.name = std::string(clients::FIELD_PHONE_DIAL);
    dial.report = params.dialReport;
    dial.disabled = params.disabled;
    dial.extraClass = std::string(cls::PHONE_DIAL) + " mono";
    // The field's label points at the number input, so the select gets its own accessible name:
    // the label followed by " +".
    dial.extra = { { "aria-label", params.label + " +" } };
    dial.options = std::move(dials);
    dial.selected = params.dial;

    TextInput local;
    local.id = params.idPrefix + "phoneLocal";
    local.name = std::string(clients::FIELD_PHONE_LOCAL);
    local.type = "tel";
    local.value = params.local;
    // The placeholder follows the chosen dialling code, so it changes when the code changes and
    // the form is redrawn.
    local.placeholder = clients::phonePlaceholder(params.dial);
    local.report = params.localReport;
    // Only the number input shows the error. Its aria-describedby is errorId(local.id), the id
    // field() gives the error because local.id is the field's forId.
    local.invalid = !params.error.empty();
    local.describedBy = params.error.empty() ? "" : errorId(local.id);
    local.disabled = params.disabled;
    local.extra = params.localExtra;
    local.extra.push_back({ "inputmode", "tel" });

    // Arguments in order: label, forId, the select-and-input pair (plus params.after), no hint,
    // the error, required, and the field's extra class.
    return field({ params.label, local.id,
        el("div", { { "class", std::string(cls::PHONE_PAIR) } }, { select(dial), textInput(local), params.after }), {},
        params.error, params.required, "fld-phone" });
}

Markup countryField(const CountryField& params)
{
    // Options are the base country list named in params.lang, with the catch-all "other" entry
    // always last.
    std::vector<Option> options;
    for (auto code : clients::COUNTRIES_BASE)
        options.push_back({ std::string(code), clients::countryDisplayName(code, params.lang) });
    options.push_back({ std::string(clients::COUNTRY_OTHER), params.otherLabel });
    // Only the "other" choice reveals the code input; any listed country keeps it hidden.
    bool other = params.selected == clients::COUNTRY_OTHER;

    Select country;
    country.id = params.idPrefix + "country";
    country.name = "country";
    country.report = params.countryReport;
    country.disabled = params.disabled;
    country.options = std::move(options);
    country.selected = params.selected;

    TextInput code;
    code.id = params.idPrefix + std::string(clients::FIELD_COUNTRY_OTHER);
    code.name = std::string(clients::FIELD_COUNTRY_OTHER);
    code.value = params.otherCode;
    code.placeholder = "ISO";
    code.report = params.otherReport;
    code.disabled = params.disabled;
    code.extraClass = std::string(cls::COUNTRY_OTHER);
    // The code input stays in the markup but hidden unless "other" is selected, so it keeps its
    // value across redraws. It accepts up to three characters and has its own accessible name.
    code.extra = { { "maxlength", "3" }, { "hidden", "", !other }, { "aria-label", params.label + " ISO" } };

    // The country field passes no hint, no error and is not required; the label points at the
    // select.
    return field({ params.label, country.id,
        el("div", { { "class", std::string(cls::COUNTRY_PAIR) } }, { select(country), textInput(code) }), {}, {}, false,
        "fld-country" });
}

// Returns the postcode field first and the place field second. Both share one suggestion list,
// attached under only one of them.
std::pair<Markup, Markup> postalFields(const PostalField& params)
{
    // Builds the listbox on demand; it is called only for the field that hosts the list.
    auto list = [&params]() {
        auto box = el("div",
            { { "class", std::string(cls::SUGGEST) }, { "id", params.suggestId }, { "role", "listbox" },
                { "aria-label", params.zipLabel } });
        std::size_t index = 0;
        for (const auto& r : params.suggestions) {
            // The fill map pairs each field id with its new text, so picking an option writes both
            // postcode and place, then moves focus to the place field.
            Json fill { { params.idPrefix + "zip", std::string(r.zip) },
                { params.idPrefix + "city", std::string(r.place) } };
            box.add(el("div",
                { { "class", std::string(cls::SUGGEST_OPTION) }, { "role", "option" },
                    { "id", params.suggestId + "-" + std::to_string(index++) }, { "aria-selected", "false" },
                    { data::ACTION, params.pickAction }, { "data-arg-zip", std::string(r.zip) },
                    { "data-arg-place", std::string(r.place) }, { data::FILL, util::jsonStringify(fill) },
                    { data::FILL_FOCUS, params.idPrefix + "city" } },
                { el("span", { { "class", "suggest-zip mono" } }, { text(r.zip) }),
                    el("span", { { "class", "suggest-place" } }, { text(r.place) }),
                    el("span", { { "class", "suggest-canton mono" } }, { text(r.canton) }) }));
        }
        // An optional hidden close button carries the close action; it sits outside the Tab order.
        if (!params.closeAction.empty())
            box.add(el("button",
                { { "type", "button" }, { "class", "suggest-close" }, { "hidden", "" }, { "tabindex", "-1" },
                    { data::ACTION, params.closeAction } },
                {}));
        return Markup(box);
    };
    // Builds either field. Apart from the suggestion wiring, both take their values, reports,
    // errors and extras from the parameter pair that matches isZip.
    auto one = [&](bool isZip) {
        // The list hangs under the postcode field when suggestIn is PostalCode and under the place
        // field otherwise; with no suggestions neither field gets it.
        bool listHere = !params.suggestions.empty() && (isZip == (params.suggestIn == clients::ZipField::PostalCode));
        const std::string& error = isZip ? params.zipError : params.placeError;
        TextInput input;
        input.id = params.idPrefix + (isZip ? "zip" : "city");
        input.name = isZip ? "zip" : "city";
        input.value = isZip ? params.zip : params.place;
        input.report = isZip ? params.zipReport : params.placeReport;
        input.invalid = !error.empty();
        // As in phoneField, aria-describedby is set only with an error and points at the id
        // field() gives it.
        input.describedBy = error.empty() ? "" : errorId(input.id);
        input.disabled = params.disabled;
        input.autocomplete = isZip ? "postal-code" : "address-level2";
        input.extra = isZip ? params.zipExtra : params.placeExtra;
        // Both inputs name the same list and group, but only the postcode input gets
        // SUGGEST_FOCUS.
        input.extra.push_back({ data::SUGGEST, params.suggestId });
        input.extra.push_back({ data::SUGGEST_GROUP, "zip" });
        input.extra.push_back({ data::SUGGEST_FOCUS, "", isZip });
        input.extra.push_back({ "role", "combobox" });
        input.extra.push_back({ "aria-autocomplete", "list" });
        // aria-expanded is "true" only on the field that hosts the list, and only that field
        // points aria-controls at it.
        input.extra.push_back({ "aria-expanded", listHere ? "true" : "false" });
        input.extra.push_back({ "aria-controls", params.suggestId, listHere });
        // The field's class combines "fld-suggest" with the caller's zip or place class, and the
        // list (or empty markup) goes in the after slot below the hint.
        return field({ isZip ? params.zipLabel : params.placeLabel, input.id, textInput(input), {}, error, false,
            "fld-suggest " + (isZip ? params.zipClass : params.placeClass), listHere ? list() : Markup {} });
    };
    return { one(true), one(false) };
}

}
