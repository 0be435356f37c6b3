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

    void addArgs(Attrs& attrs, const Args& args)
    {
        for (const auto& [name, value] : args)
            attrs.push_back({ "data-arg-" + name, value });
    }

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

    Attrs commonAttrs(const ControlCommon& spec, std::initializer_list<std::string_view> classes)
    {
        std::string cls = std::string(cls::CONTROL);
        for (auto c : classes)
            if (!c.empty())
                cls += " " + std::string(c);
        if (spec.invalid)
            cls += " " + std::string(cls::CONTROL_INVALID);
        if (!spec.extraClass.empty())
            cls += " " + spec.extraClass;
        Attrs attrs { { "id", spec.id, !spec.id.empty() }, { "class", cls },
            { "name", spec.name, !spec.name.empty() } };
        addReport(attrs, spec.report);
        attrs.push_back({ "aria-invalid", "true", spec.invalid });
        attrs.push_back({ "aria-describedby", spec.describedBy, !spec.describedBy.empty() });
        attrs.push_back({ "disabled", "", spec.disabled });
        attrs.push_back({ data::AUTOFOCUS, "true", spec.autofocus });
        for (const auto& a : spec.extra)
            attrs.push_back(a);
        return attrs;
    }

}

// ---- buttons ----------------------------------------------------------------------------------------------

std::string buttonClass(Variant variant, Size size)
{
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
    }
    std::string_view measure = size == Size::Small ? cls::BTN_SMALL : size == Size::Icon ? cls::BTN_ICON : "";
    return joinClasses({ cls::BTN, look, measure });
}

Markup button(const Button& spec)
{
    std::string cls = buttonClass(spec.variant, spec.size);
    if (spec.block)
        cls += " " + std::string(cls::BTN_BLOCK);
    if (!spec.extraClass.empty())
        cls += " " + spec.extraClass;
    Attrs attrs { { "type", spec.submit ? "submit" : "button" }, { "class", cls }, { "id", spec.id, !spec.id.empty() },
        { data::ACTION, spec.action, !spec.action.empty() } };
    addArgs(attrs, spec.args);
    attrs.push_back({ "title", spec.title, !spec.title.empty() });
    attrs.push_back({ "aria-label", spec.title, !spec.title.empty() && spec.size == Size::Icon });
    attrs.push_back({ "disabled", "", spec.disabled });
    return el("button", std::move(attrs)).add(text(spec.label));
}

// ---- controls ---------------------------------------------------------------------------------------------

Markup textInput(const TextInput& spec)
{
    Attrs attrs = commonAttrs(spec, {});
    attrs.insert(attrs.begin() + 1, { "type", spec.type });
    attrs.push_back({ "value", spec.value });
    attrs.push_back({ "placeholder", spec.placeholder, !spec.placeholder.empty() });
    attrs.push_back({ "autocomplete", spec.autocomplete, !spec.autocomplete.empty() });
    return el("input", std::move(attrs));
}

Markup numberInput(const NumberInput& spec)
{
    Attrs attrs = commonAttrs(spec, {});
    attrs.insert(attrs.begin() + 1, { "type", "number" });
    attrs.push_back({ "value", spec.value });
    attrs.push_back({ "min", spec.min, !spec.min.empty() });
    attrs.push_back({ "max", spec.max, !spec.max.empty() });
    attrs.push_back({ "step", spec.step, !spec.step.empty() });
    attrs.push_back({ "placeholder", spec.placeholder, !spec.placeholder.empty() });
    attrs.push_back({ "inputmode", "decimal" });
    return el("input", std::move(attrs));
}

Markup select(const Select& spec)
{
    auto box = el("select", commonAttrs(spec, {}));
    for (const auto& option : spec.options)
        box.add(el("option", { { "value", option.value }, { "selected", "", option.value == spec.selected } },
            { text(option.label) }));
    return box;
}

Markup textArea(const TextArea& spec)
{
    Attrs attrs = commonAttrs(spec, {});
    attrs.push_back({ "rows", std::to_string(spec.rows) });
    attrs.push_back({ "placeholder", spec.placeholder, !spec.placeholder.empty() });
    return el("textarea", std::move(attrs)).add(text(spec.value));
}

Markup checkbox(const Checkbox& spec)
{
    Attrs attrs = commonAttrs(spec, {});
    // A checkbox is not a text box: drop the text-field class, keep the rest.
    for (auto& a : attrs)
        if (a.name == "class")
            a.value = spec.extraClass;
    attrs.erase(std::remove_if(attrs.begin(), attrs.end(),
                    [](const html::Attr& a) { return a.name == "class" && a.value.empty(); }),
        attrs.end());
    attrs.insert(attrs.begin() + 1, { "type", "checkbox" });
    attrs.push_back({ "checked", "", spec.checked });
    return el("label", { { "class", std::string(cls::CHECK) } }, { el("input", std::move(attrs)), text(spec.label) });
}

Markup passwordInput(const PasswordInput& spec)
{
    Attrs attrs { { "id", spec.id, !spec.id.empty() }, { "class", std::string(cls::CONTROL) }, { "name", spec.name },
        { "type", "password" }, { "autocomplete", spec.autocomplete }, { data::CAPS, "true" } };
    attrs.push_back({ data::AUTOFOCUS, "true", spec.autofocus });
    if (!spec.meterAction.empty()) {
        attrs.push_back({ data::INPUT, spec.meterAction });
        addArgs(attrs, spec.meterArgs);
    }
    return el("input", std::move(attrs));
}

// ---- fields and layout ------------------------------------------------------------------------------------

std::string errorId(std::string_view controlId) { return std::string(controlId) + "-error"; }

Markup field(const Field& spec)
{
    std::string cls
        = joinClasses({ cls::FIELD, spec.extraClass, spec.error.empty() ? std::string_view {} : cls::FIELD_INVALID });
    auto box = el("div", { { "class", cls } });
    auto label
        = el("label", { { "class", std::string(cls::FIELD_LABEL) }, { "for", spec.forId, !spec.forId.empty() } });
    label.add(text(spec.label));
    if (spec.required)
        label.add(
            el("span", { { "class", std::string(cls::FIELD_REQUIRED) }, { "aria-hidden", "true" } }, { text(" *") }));
    box.add(label);
    box.add(spec.control);
    if (!spec.error.empty())
        box.add(el("div",
            { { "class", std::string(cls::FIELD_ERROR) }, { "id", errorId(spec.forId) }, { "role", "alert" } },
            { text(spec.error) }));
    if (!spec.hint.empty())
        box.add(el("p", { { "class", std::string(cls::FIELD_HINT) } }, { text(spec.hint) }));
    box.add(spec.after);
    return box;
}

Markup row(const std::vector<Markup>& fields, std::string_view extraClass)
{
    auto box = el("div", { { "class", joinClasses({ cls::FORM_ROW, extraClass }) } });
    for (const auto& f : fields)
        box.add(f);
    return box;
}

Markup formSection(const std::string& title, const Markup& body, const std::string& hint)
{
    auto box = el("fieldset", { { "class", std::string(cls::FORM_SECTION) } });
    box.add(el("legend", { { "class", std::string(cls::FORM_SECTION_TITLE) } }, { text(title) }));
    box.add(body);
    if (!hint.empty())
        box.add(el("p", { { "class", std::string(cls::FIELD_HINT) } }, { text(hint) }));
    return box;
}

Markup formActions(const std::vector<Markup>& buttons)
{
    auto box = el("div", { { "class", std::string(cls::FORM_ACTIONS) } });
    for (const auto& b : buttons)
        box.add(b);
    return box;
}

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
    auto head = el("tr");
    for (const auto& column : columns) {
        bool sortable = !column.sortKey.empty() && !sortAction.empty();
        std::string sort = column.sorted == SortDirection::Ascending ? "ascending"
            : column.sorted == SortDirection::Descending             ? "descending"
                                                                     : "none";
        auto th = el("th",
            { { "scope", "col" },
                { "class", joinClasses({ column.extraClass, sortable ? cls::SORTABLE : "" }),
                    !column.extraClass.empty() || sortable },
                { "aria-sort", sort, sortable } });
        if (sortable) {
            std::string arrow = column.sorted == SortDirection::Ascending ? " ↑"
                : column.sorted == SortDirection::Descending              ? " ↓"
                                                                          : "";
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
    return el("table", { { "class", joinClasses({ cls::TABLE, extraClass }) } }, { el("thead", {}, { head }), body });
}

namespace {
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
    std::string variant = tone == Tone::Neutral ? "" : "badge-" + std::string(toneName(tone));
    return el("span", { { "class", joinClasses({ cls::BADGE, variant }) } }, { text(label) });
}

Markup status(Tone tone, const std::string& label)
{
    std::string variant = tone == Tone::Neutral ? "" : "status-" + std::string(toneName(tone));
    return el("p", { { "class", joinClasses({ "status", variant }) }, { "role", "status" } }, { text(label) });
}

Markup dialog(const Dialog& spec)
{
    auto box = el("div",
        { { "class", joinClasses({ cls::DIALOG, spec.danger ? "dialog-danger" : "" }) }, { "role", "dialog" },
            { "aria-modal", "true" }, { "id", spec.id, !spec.id.empty() } });
    box.add(el("h2", { { "class", std::string(cls::DIALOG_TITLE) } }, { text(spec.title) }));
    if (!spec.message.empty())
        box.add(el("p", { { "class", std::string(cls::DIALOG_MESSAGE) } }, { text(spec.message) }));
    box.add(spec.body);
    auto actions = el("div", { { "class", std::string(cls::DIALOG_ACTIONS) } });
    for (const auto& a : spec.actions)
        actions.add(a);
    box.add(actions);
    return el("div", { { "class", std::string(cls::OVERLAY) } }, { box });
}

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

// ---- composite fields -----------------------------------------------------------------------------------------

Markup phoneField(const PhoneField& spec)
{
    std::vector<Option> dials;
    for (const auto& entry : clients::phoneDials())
        dials.push_back({ std::string(entry.dial), std::string(entry.country) + " +" + std::string(entry.dial) });
    Select dial;
    dial.id = spec.idPrefix + "phoneDial";
    dial.name = std::string(clients::FIELD_PHONE_DIAL);
    dial.report = spec.dialReport;
    dial.disabled = spec.disabled;
    dial.extraClass = std::string(cls::PHONE_DIAL) + " mono";
    dial.extra = { { "aria-label", spec.label + " +" } };
    dial.options = std::move(dials);
    dial.selected = spec.dial;

    TextInput local;
    local.id = spec.idPrefix + "phoneLocal";
    local.name = std::string(clients::FIELD_PHONE_LOCAL);
    local.type = "tel";
    local.value = spec.local;
    local.placeholder = clients::phonePlaceholder(spec.dial);
    local.report = spec.localReport;
    local.invalid = !spec.error.empty();
    local.describedBy = spec.error.empty() ? "" : errorId(local.id);
    local.disabled = spec.disabled;
    local.extra = spec.localExtra;
    local.extra.push_back({ "inputmode", "tel" });

    return field({ spec.label, local.id,
        el("div", { { "class", std::string(cls::PHONE_PAIR) } }, { select(dial), textInput(local), spec.after }), {},
        spec.error, spec.required, "fld-phone" });
}

Markup countryField(const CountryField& spec)
{
    std::vector<Option> options;
    for (auto code : clients::COUNTRIES_BASE) {
        std::string label(code);
        for (const auto& name : spec.names)
            if (name.value == code)
                label = name.label;
        options.push_back({ std::string(code), label });
    }
    options.push_back({ std::string(clients::COUNTRY_OTHER), spec.otherLabel });
    bool other = spec.selected == clients::COUNTRY_OTHER;

    Select country;
    country.id = spec.idPrefix + "country";
    country.name = "country";
    country.report = spec.countryReport;
    country.disabled = spec.disabled;
    country.options = std::move(options);
    country.selected = spec.selected;

    TextInput code;
    code.id = spec.idPrefix + std::string(clients::FIELD_COUNTRY_OTHER);
    code.name = std::string(clients::FIELD_COUNTRY_OTHER);
    code.value = spec.otherCode;
    code.placeholder = "ISO";
    code.report = spec.otherReport;
    code.disabled = spec.disabled;
    code.extraClass = std::string(cls::COUNTRY_OTHER);
    code.extra = { { "maxlength", "3" }, { "hidden", "", !other }, { "aria-label", spec.label + " ISO" } };

    return field({ spec.label, country.id,
        el("div", { { "class", std::string(cls::COUNTRY_PAIR) } }, { select(country), textInput(code) }), {}, {}, false,
        "fld-country" });
}

std::pair<Markup, Markup> postalFields(const PostalField& spec)
{
    auto list = [&spec]() {
        auto box = el("div",
            { { "class", std::string(cls::SUGGEST) }, { "id", spec.suggestId }, { "role", "listbox" },
                { "aria-label", spec.zipLabel } });
        std::size_t index = 0;
        for (const auto& r : spec.suggestions) {
            Json fill { { spec.idPrefix + "zip", std::string(r.zip) },
                { spec.idPrefix + "city", std::string(r.place) } };
            box.add(el("div",
                { { "class", std::string(cls::SUGGEST_OPTION) }, { "role", "option" },
                    { "id", spec.suggestId + "-" + std::to_string(index++) }, { "aria-selected", "false" },
                    { data::ACTION, spec.pickAction }, { "data-arg-zip", std::string(r.zip) },
                    { "data-arg-place", std::string(r.place) }, { data::FILL, util::jsonStringify(fill) },
                    { data::FILL_FOCUS, spec.idPrefix + "city" } },
                { el("span", { { "class", "suggest-zip mono" } }, { text(r.zip) }),
                    el("span", { { "class", "suggest-place" } }, { text(r.place) }),
                    el("span", { { "class", "suggest-canton mono" } }, { text(r.canton) }) }));
        }
        if (!spec.closeAction.empty())
            box.add(el("button",
                { { "type", "button" }, { "class", "suggest-close" }, { "hidden", "" }, { "tabindex", "-1" },
                    { data::ACTION, spec.closeAction } },
                {}));
        return Markup(box);
    };
    auto one = [&](bool isZip) {
        bool listHere = !spec.suggestions.empty() && (isZip == (spec.suggestIn == clients::ZipField::PostalCode));
        const std::string& error = isZip ? spec.zipError : spec.placeError;
        TextInput input;
        input.id = spec.idPrefix + (isZip ? "zip" : "city");
        input.name = isZip ? "zip" : "city";
        input.value = isZip ? spec.zip : spec.place;
        input.report = isZip ? spec.zipReport : spec.placeReport;
        input.invalid = !error.empty();
        input.describedBy = error.empty() ? "" : errorId(input.id);
        input.disabled = spec.disabled;
        input.autocomplete = isZip ? "postal-code" : "address-level2";
        input.extra = isZip ? spec.zipExtra : spec.placeExtra;
        input.extra.push_back({ data::SUGGEST, spec.suggestId });
        input.extra.push_back({ data::SUGGEST_GROUP, "zip" });
        input.extra.push_back({ data::SUGGEST_FOCUS, "", isZip });
        input.extra.push_back({ "role", "combobox" });
        input.extra.push_back({ "aria-autocomplete", "list" });
        input.extra.push_back({ "aria-expanded", listHere ? "true" : "false" });
        input.extra.push_back({ "aria-controls", spec.suggestId, listHere });
        return field({ isZip ? spec.zipLabel : spec.placeLabel, input.id, textInput(input), {}, error, false,
            "fld-suggest " + (isZip ? spec.zipClass : spec.placeClass), listHere ? list() : Markup {} });
    };
    return { one(true), one(false) };
}

}
