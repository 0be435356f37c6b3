// The client form. What it shows (values, error marks, suggestions) is FormState; the page reports typing,
// leaving fields and submitting, and web/suggest.js runs the suggestion list's keys and blur rules.
#include "app/clients/client_screen_state.h"
#include "core/i18n/i18n.h"
#include "core/util/util.h"

namespace fenira::app::clientscreens {

using html::Attr;
using html::Attrs;
using html::el;
using html::Markup;
using html::text;

namespace {

    // The list box's id; both fields of the pair point at it.
    constexpr std::string_view SUGGEST_ID = "zip-suggest";

    struct FieldSpec {
        std::string name;
        std::string labelKey;
        std::string suffix; // " *" for required
        std::string placeholder;
        std::string type = "text";
        std::string extraClass;
    };

    bool hasError(const FormState& form, const std::string& name) { return form.errors.count(name) > 0; }

    Markup errorLine(App& app, const FormState& form, const std::string& name)
    {
        auto found = form.errors.find(name);
        if (found == form.errors.end())
            return {};
        return el("div", { { "class", "fld-error" }, { "id", fieldId(name) + "-error" }, { "role", "alert" } },
            { text(app.t(found->second.key, found->second.vars)) });
    }

    Attrs inputAttrs(const FormState& form, const std::string& name, const std::string& type,
        const std::string& placeholder, const std::string& validators)
    {
        Attrs attrs { { "id", fieldId(name) }, { "class", "field" }, { "type", type }, { "name", name },
            { "value", util::text(form.fields, name) }, { "placeholder", placeholder, !placeholder.empty() },
            { "data-input", "client.input" }, { "data-arg-field", name }, { "autocomplete", "off" } };
        if (!validators.empty()) {
            attrs.push_back({ "data-change", "client.blur" });
            attrs.push_back({ "data-validate", validators });
            attrs.push_back({ "aria-invalid", "true", hasError(form, name) });
            attrs.push_back({ "aria-describedby", fieldId(name) + "-error", hasError(form, name) });
        }
        auto sync = form.valueSync.find(name);
        if (sync != form.valueSync.end()) {
            attrs.push_back({ "data-value-from", sync->second.from });
            attrs.push_back({ "data-value-to", sync->second.to });
        }
        return attrs;
    }

    std::string validatorsOf(std::string_view name)
    {
        for (const auto& field : clients::clientFormFields())
            if (field.name == name)
                return std::string(field.validators);
        return {};
    }

    Markup suggestionList(App& app, const FormState& form)
    {
        auto list = el("div",
            { { "class", "suggest" }, { "id", std::string(SUGGEST_ID) }, { "role", "listbox" },
                { "aria-label", app.t("form.zip") } });
        std::size_t index = 0;
        for (const auto& row : form.suggestions) {
            Json fill { { fieldId("zip"), std::string(row.zip) }, { fieldId("city"), std::string(row.place) } };
            list.add(el("div",
                { { "class", "suggest-option" }, { "role", "option" },
                    { "id", std::string(SUGGEST_ID) + "-" + std::to_string(index++) }, { "aria-selected", "false" },
                    { "data-action", "client.zipPick" }, { "data-arg-zip", std::string(row.zip) },
                    { "data-arg-place", std::string(row.place) }, { "data-fill", util::jsonStringify(fill) },
                    { "data-fill-focus", fieldId("city") } },
                { el("span", { { "class", "suggest-zip mono" } }, { text(row.zip) }),
                    el("span", { { "class", "suggest-place" } }, { text(row.place) }),
                    el("span", { { "class", "suggest-canton mono" } }, { text(row.canton) }) }));
        }
        // Escape and the blur rule close the list on the page; this tells the app.
        list.add(el("button",
            { { "type", "button" }, { "class", "suggest-close" }, { "hidden", "" }, { "tabindex", "-1" },
                { "data-action", "client.suggestClose" } },
            {}));
        return list;
    }

    // A field of the postal-code pair: the list is drawn under the field being typed in.
    Markup zipPairField(
        App& app, const FormState& form, const std::string& name, const std::string& labelKey, const std::string& cls)
    {
        bool listHere
            = !form.suggestions.empty() && ((name == "zip") == (form.suggestIn == clients::ZipField::PostalCode));
        Attrs attrs = inputAttrs(form, name, "text", "", validatorsOf(name));
        attrs.push_back({ "data-suggest", std::string(SUGGEST_ID) });
        attrs.push_back({ "data-suggest-group", "zip" });
        attrs.push_back({ "data-suggest-focus", "", name == "zip" });
        attrs.push_back({ "role", "combobox" });
        attrs.push_back({ "aria-autocomplete", "list" });
        attrs.push_back({ "aria-expanded", listHere ? "true" : "false" });
        attrs.push_back({ "aria-controls", std::string(SUGGEST_ID), listHere });
        auto wrap = el("div", { { "class", "fld fld-suggest " + cls + (hasError(form, name) ? " has-error" : "") } });
        wrap.add(el("label", { { "for", fieldId(name) }, { "class", "field-label" } }, { text(app.t(labelKey)) }));
        wrap.add(el("input", std::move(attrs)));
        wrap.add(errorLine(app, form, name));
        if (listHere)
            wrap.add(suggestionList(app, form));
        return wrap;
    }

    Markup textField(App& app, const FormState& form, const FieldSpec& field)
    {
        auto wrap
            = el("div", { { "class", "fld " + field.extraClass + (hasError(form, field.name) ? " has-error" : "") } });
        wrap.add(el("label", { { "for", fieldId(field.name) }, { "class", "field-label" } },
            { text(app.t(field.labelKey) + field.suffix) }));
        wrap.add(el("input", inputAttrs(form, field.name, field.type, field.placeholder, validatorsOf(field.name))));
        wrap.add(errorLine(app, form, field.name));
        return wrap;
    }

    Markup countryField(App& app, const FormState& form)
    {
        std::string selected = util::text(form.fields, "country");
        bool other = selected == clients::COUNTRY_OTHER;
        auto select = el("select",
            { { "id", fieldId("country") }, { "class", "field" }, { "name", "country" },
                { "data-change", "client.country" } });
        for (auto code : clients::COUNTRIES_BASE)
            select.add(
                el("option", { { "value", std::string(code) }, { "selected", "", selected == code } }, { text(code) }));
        select.add(el("option", { { "value", std::string(clients::COUNTRY_OTHER) }, { "selected", "", other } },
            { text(app.t("form.country_other")) }));
        std::string otherName(clients::FIELD_COUNTRY_OTHER);
        Attrs otherAttrs = inputAttrs(form, otherName, "text", "ISO", "");
        for (auto& attr : otherAttrs)
            if (attr.name == "class")
                attr.value = "field country-other";
        otherAttrs.push_back({ "maxlength", "3" });
        otherAttrs.push_back({ "hidden", "", !other });
        otherAttrs.push_back({ "aria-label", app.t("form.country") + " ISO" });
        auto wrap = el("div", { { "class", "fld fld-country" } });
        wrap.add(el(
            "label", { { "for", fieldId("country") }, { "class", "field-label" } }, { text(app.t("form.country")) }));
        wrap.add(el("div", { { "class", "country-pair" } }, { select, el("input", std::move(otherAttrs)) }));
        return wrap;
    }

    Markup phoneField(App& app, const FormState& form)
    {
        std::string dial = util::text(form.fields, clients::FIELD_PHONE_DIAL);
        std::string localName(clients::FIELD_PHONE_LOCAL);
        auto select = el("select",
            { { "id", fieldId(clients::FIELD_PHONE_DIAL) }, { "class", "field phone-dial mono" },
                { "name", std::string(clients::FIELD_PHONE_DIAL) }, { "data-change", "client.phoneDial" },
                { "aria-label", app.t("form.phone") + " +" } });
        for (const auto& entry : clients::phoneDials())
            select.add(el("option", { { "value", std::string(entry.dial) }, { "selected", "", entry.dial == dial } },
                { text(std::string(entry.country) + " +" + std::string(entry.dial)) }));
        Attrs localAttrs = inputAttrs(form, localName, "tel", clients::phonePlaceholder(dial), validatorsOf(localName));
        // Typing is regrouped by the app, so the local part reports to its own action.
        for (auto& attr : localAttrs)
            if (attr.name == "data-input")
                attr.value = "client.phoneLocal";
        localAttrs.push_back({ "inputmode", "tel" });
        auto wrap
            = el("div", { { "class", "fld fld-phone" + std::string(hasError(form, localName) ? " has-error" : "") } });
        wrap.add(
            el("label", { { "for", fieldId(localName) }, { "class", "field-label" } }, { text(app.t("form.phone")) }));
        auto local = el("input", std::move(localAttrs));
        wrap.add(el("div", { { "class", "phone-pair" } }, { select, local }));
        wrap.add(errorLine(app, form, localName));
        return wrap;
    }

    Markup section(const std::string& title, const Markup& body, const std::string& hint = {})
    {
        auto box = el("fieldset", { { "class", "form-section" } });
        box.add(el("legend", { { "class", "form-section-title" } }, { text(title) }));
        box.add(body);
        if (!hint.empty())
            box.add(el("p", { { "class", "field-hint" } }, { text(hint) }));
        return box;
    }

    Markup row(std::initializer_list<Markup> fields, const std::string& cls = "")
    {
        auto box = el("div", { { "class", "form-row " + cls } });
        for (const auto& f : fields)
            box.add(f);
        return box;
    }

}

Markup renderClientForm(App& app, ScreenState& screens)
{
    auto& state = app.state();
    FormState& form = screens.form;
    // The guard before rendering has left the form when its client is gone; this only keeps drawing safe.
    if (!form.isNew && !model::findClient(state, form.recordId))
        return renderClientList(app);
    Markup content;
    content += el("div", { { "class", "detail-bar" } },
        { el("button", { { "type", "button" }, { "class", "btn btn-ghost" }, { "data-action", "client.cancel" } },
            { text("← " + app.t("common.back")) }) });
    content += el("header", { { "class", "page-head" } },
        { el("div", {},
            { el("div", { { "class", "eyebrow" } }, { text(app.t("nav.clients")) }),
                el("h1", { { "class", "page-title" } },
                    { text(app.t(form.isNew ? "client.new_title" : "client.edit_title")) }) }) });

    std::string paymentPlaceholder = "30";
    const Json& configDays = util::field(state.config, "paymentDays");
    if (configDays.is_number())
        paymentPlaceholder = util::jsNumberToString(configDays.get<double>());

    Markup identity = row({ textField(app, form, { "name", "client.name", " *", app.t("client.name_ph"), "text", "" }),
        textField(app, form, { "contactPerson", "client.contact_person", "", "", "text", "" }) });
    identity += row({ textField(app, form, { "vatNumber", "form.vat_number", "", "CHE-...", "text", "mono-field" }) },
        "form-row-half");

    Markup address = row({ textField(app, form, { "street", "form.street", "", "", "text", "" }),
                             textField(app, form, { "number", "form.number", "", "", "text", "fld-narrow" }) },
        "form-row-street");
    address += row({ zipPairField(app, form, "zip", "form.zip", "fld-narrow"),
                       zipPairField(app, form, "city", "form.city", ""), countryField(app, form) },
        "form-row-place");

    Markup contact
        = row({ phoneField(app, form), textField(app, form, { "email", "form.email", "", "", "email", "" }) });

    auto langSelect
        = el("select", { { "id", fieldId("preferredLang") }, { "class", "field" }, { "name", "preferredLang" } });
    std::string lang = util::text(form.fields, "preferredLang");
    langSelect.add(el("option", { { "value", "" }, { "selected", "", lang.empty() } },
        { text("— " + app.t("client.lang_default") + " —") }));
    for (auto code : clients::CLIENT_LANGS)
        langSelect.add(el("option", { { "value", std::string(code) }, { "selected", "", lang == code } },
            { text(i18n::t(code, "lang.name")) }));
    auto langField = el("div", { { "class", "fld" } },
        { el("label", { { "for", fieldId("preferredLang") }, { "class", "field-label" } },
              { text(app.t("client.preferred_lang")) }),
            langSelect });
    auto numberField = [&](const std::string& name, const std::string& label, const std::string& placeholder,
                           const std::string& max, const std::string& step) {
        Attrs attrs = inputAttrs(form, name, "number", placeholder, "");
        attrs.push_back({ "min", "0" });
        attrs.push_back({ "max", max });
        attrs.push_back({ "step", step });
        auto wrap = el("div", { { "class", "fld" + std::string(hasError(form, name) ? " has-error" : "") } });
        wrap.add(el("label", { { "for", fieldId(name) }, { "class", "field-label" } }, { text(label) }));
        wrap.add(el("input", std::move(attrs)));
        wrap.add(errorLine(app, form, name));
        return Markup(wrap);
    };
    Markup billing = row(
        { langField, numberField("paymentDays", app.t("client.payment_days_override"), paymentPlaceholder, "365", "1"),
            numberField("discount", app.t("client.discount") + " (%)", "0", "100", "0.5") });

    auto notesArea = el("textarea",
        { { "id", fieldId("notes") }, { "class", "field" }, { "name", "notes" }, { "rows", "3" },
            { "placeholder", app.t("client.notes_ph") }, { "data-input", "client.input" },
            { "data-arg-field", "notes" } });
    notesArea.add(text(util::text(form.fields, "notes")));
    Markup internal = textField(app, form, { "tags", "client.tags", "", app.t("client.tags_ph"), "text", "" });
    internal += el("p", { { "class", "field-hint" } }, { text(app.t("client.tags_help")) });
    internal += el("div", { { "class", "fld" } },
        { el("label", { { "for", fieldId("notes") }, { "class", "field-label" } }, { text(app.t("client.notes")) }),
            notesArea, el("p", { { "class", "field-hint" } }, { text(app.t("client.notes_help")) }) });

    auto formEl = el("form",
        { { "id", "client-form" }, { "class", "client-form card" }, { "data-submit", "client.save" },
            { "novalidate", "" }, { "autocomplete", "off" } });
    formEl.add(section(app.t("client.section_identity"), identity));
    formEl.add(section(app.t("client.section_address"), address));
    formEl.add(section(app.t("client.section_contact"), contact, app.t("client.phone_help")));
    formEl.add(section(app.t("client.section_billing"), billing));
    formEl.add(section(app.t("client.section_internal"), internal));
    formEl.add(el("div", { { "class", "form-actions" } },
        { el("button", { { "type", "button" }, { "class", "btn" }, { "data-action", "client.cancel" } },
              { text(app.t("common.cancel")) }),
            el("button", { { "type", "submit" }, { "class", "btn btn-primary" }, { "id", "client-save" } },
                { text(app.t("common.save") + " →") }) }));
    content += formEl;
    return app.shell(el("section", { { "class", "page client-form-page" } }, { content }));
}

}
