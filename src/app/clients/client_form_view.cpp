// The client form. What it shows (values, error marks, suggestions) is FormState; the page reports typing,
// leaving fields and submitting, and web/suggest.js runs the suggestion list's keys and blur rules.
#include "app/clients/client_screen_state.h"
#include "app/ui/ui.h"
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

    // Filled by brace lists in member order, for example { "vatNumber", "form.vat_number", false,
    // "CHE-...", "text", "mono-field" }; any trailing members that are left out keep their
    // defaults.
    struct FieldSpec {
        std::string name;
        std::string labelKey;
        bool required = false;
        std::string placeholder = {};
        std::string type = "text";
        std::string extraClass = {};
    };

    // An empty result means "no error", and the field builders use that same test for their
    // invalid mark.
    std::string errorText(const ViewContext& ctx, const FormState& form, const std::string& name)
    {
        auto found = form.errors.find(name);
        return found == form.errors.end() ? std::string() : ctx.t(found->second.key, found->second.vars);
    }

    // Searches the client form's field list by name. An unknown or validator-free name gives an
    // empty string, so that field gets neither a blur action nor `data-validate`.
    std::string validatorsOf(std::string_view name)
    {
        for (const auto& field : clients::clientFormFields())
            if (field.name == name)
                return std::string(field.validators);
        return {};
    }

    // Every field of this form reports typing to client.input and, when it has validators, leaving to
    // client.blur; the app's copy of the value is what the next redraw shows.
    ui::Report reportFor(const std::string& name, const std::string& input = "client.input")
    {
        // A field without validators reports only its typing; the change event is left empty, so
        // leaving it triggers nothing.
        return {
            .input = input, .change = validatorsOf(name).empty() ? "" : "client.blur", .args = { { "field", name } }
        };
    }

    // Attributes the form's script reads: the validators, and a value the app wants in a focused field.
    html::Attrs extrasFor(const FormState& form, const std::string& name)
    {
        // The value sync pair is added only when the app has queued one for this field in
        // `valueSync`.
        html::Attrs extra;
        std::string validators = validatorsOf(name);
        if (!validators.empty())
            extra.push_back({ "data-validate", validators });
        auto sync = form.valueSync.find(name);
        if (sync != form.valueSync.end()) {
            extra.push_back({ "data-value-from", sync->second.from });
            extra.push_back({ "data-value-to", sync->second.to });
        }
        return extra;
    }

    // The error id is linked through `describedBy` only when the field has an error text.
    ui::TextInput inputFor(const ViewContext& ctx, const FormState& form, const std::string& name,
        const std::string& type = "text", const std::string& placeholder = {})
    {
        ui::TextInput input;
        input.id = fieldId(name);
        input.name = name;
        input.type = type;
        input.value = util::text(form.fields, name);
        input.placeholder = placeholder;
        input.report = reportFor(name);
        input.invalid = !errorText(ctx, form, name).empty();
        input.describedBy = input.invalid ? ui::errorId(input.id) : "";
        input.extra = extrasFor(form, name);
        return input;
    }

    Markup textField(const ViewContext& ctx, const FormState& form, const FieldSpec& params)
    {
        // The hint is always empty for these fields; only the error text and the required mark
        // vary.
        return ui::field({ .label = ctx.t(params.labelKey),
            .forId = fieldId(params.name),
            .control = ui::textInput(inputFor(ctx, form, params.name, params.type, params.placeholder)),
            .hint = {},
            .error = errorText(ctx, form, params.name),
            .required = params.required,
            .extraClass = params.extraClass });
    }

    // The minimum is always 0; the maximum and step come from the caller, for example 365 and 1
    // for payment days, and 100 and 0.5 for discount.
    Markup numberField(const ViewContext& ctx, const FormState& form, const std::string& name, const std::string& label,
        const std::string& placeholder, const std::string& max, const std::string& step)
    {
        ui::NumberInput input;
        input.id = fieldId(name);
        input.name = name;
        input.value = util::text(form.fields, name);
        input.placeholder = placeholder;
        input.min = "0";
        input.max = max;
        input.step = step;
        input.report = reportFor(name);
        input.invalid = !errorText(ctx, form, name).empty();
        input.describedBy = input.invalid ? ui::errorId(input.id) : "";
        input.extra = extrasFor(form, name);
        return ui::field({ .label = label,
            .forId = input.id,
            .control = ui::numberInput(input),
            .hint = {},
            .error = errorText(ctx, form, name) });
    }

    // Postcode and place share one suggestion list and error layout, so they are built together
    // and returned as a pair for the caller to place in a row.
    std::pair<Markup, Markup> postalPair(const ViewContext& ctx, const FormState& form)
    {
        ui::PostalField params;
        params.idPrefix = fieldId("");
        params.suggestId = std::string(SUGGEST_ID);
        params.zipLabel = ctx.t("form.zip");
        params.placeLabel = ctx.t("form.city");
        params.zip = util::text(form.fields, "zip");
        params.place = util::text(form.fields, "city");
        params.zipReport = reportFor("zip");
        params.placeReport = reportFor("city");
        params.pickAction = "client.zipPick";
        params.closeAction = "client.suggestClose";
        params.suggestions = form.suggestions;
        params.suggestIn = form.suggestIn;
        params.zipError = errorText(ctx, form, "zip");
        params.placeError = errorText(ctx, form, "city");
        params.zipExtra = extrasFor(form, "zip");
        params.placeExtra = extrasFor(form, "city");
        params.zipClass = "fld-narrow";
        return ui::postalFields(params);
    }

    // The country select reports only a change to client.country, while the "other" code field
    // reports like any text field.
    Markup countryField(const ViewContext& ctx, const FormState& form)
    {
        std::string other(clients::FIELD_COUNTRY_OTHER);
        ui::CountryField params;
        params.idPrefix = fieldId("");
        params.label = ctx.t("form.country");
        params.lang = ctx.state().lang;
        params.selected = util::text(form.fields, "country");
        params.otherCode = util::text(form.fields, other);
        params.otherLabel = ctx.t("form.country_other");
        params.countryReport = { .input = {}, .change = "client.country" };
        params.otherReport = reportFor(other);
        return ui::countryField(params);
    }

    Markup phoneField(const ViewContext& ctx, const FormState& form)
    {
        // The phone error is stored under the local part's name.
        std::string local(clients::FIELD_PHONE_LOCAL);
        ui::PhoneField params;
        params.idPrefix = fieldId("");
        params.label = ctx.t("form.phone");
        params.dial = util::text(form.fields, clients::FIELD_PHONE_DIAL);
        params.local = util::text(form.fields, local);
        params.dialReport = { .input = {}, .change = "client.phoneDial" };
        // Typing is regrouped by the app, so the local part reports to its own action.
        params.localReport = reportFor(local, "client.phoneLocal");
        params.error = errorText(ctx, form, local);
        params.localExtra = extrasFor(form, local);
        return ui::phoneField(params);
    }

    Markup languageField(const ViewContext& ctx, const FormState& form)
    {
        // The empty first option means "use the default language". Each language is named in its
        // own language through `i18n::t(code, "lang.name")`.
        std::vector<ui::Option> options { { "", "— " + ctx.t("client.lang_default") + " —" } };
        for (auto code : clients::CLIENT_LANGS)
            options.push_back({ std::string(code), i18n::t(code, "lang.name") });
        ui::Select select;
        select.id = fieldId("preferredLang");
        select.name = "preferredLang";
        // Unlike the other fields, this select reports only on change, and it has no validators or
        // extra attributes.
        select.report = { .input = {}, .change = "client.input", .args = { { "field", "preferredLang" } } };
        select.options = std::move(options);
        select.selected = util::text(form.fields, "preferredLang");
        return ui::field(
            { .label = ctx.t("client.preferred_lang"), .forId = select.id, .control = ui::select(select) });
    }

}

Markup renderClientForm(const ViewContext& ctx)
{
    // An existing client's form is drawn only while that client is still in the state.
    const auto& state = ctx.state();
    const FormState& form = ctx.screen<ScreenState>().form;
    // The guard before rendering has left the form when its client is gone; this only keeps drawing safe.
    if (!form.isNew && !model::findClient(state, form.recordId))
        return renderClientList(ctx);
    Markup content;
    content += el("div", { { "class", "detail-bar" } },
        { ui::button(
            { .label = "← " + ctx.t("common.back"), .action = "client.cancel", .variant = ui::Variant::Ghost }) });
    content += el("header", { { "class", "page-head" } },
        { el("div", {},
            { el("div", { { "class", "eyebrow" } }, { text(ctx.t("nav.clients")) }),
                el("h1", { { "class", "page-title" } },
                    { text(ctx.t(form.isNew ? "client.new_title" : "client.edit_title")) }) }) });

    // The placeholder shows the configured default payment days when it is a number, for example
    // 45 becomes "45", and "30" otherwise.
    std::string paymentPlaceholder = "30";
    const Json& configDays = util::field(state.config, "paymentDays");
    if (configDays.is_number())
        paymentPlaceholder = util::jsNumberToString(configDays.get<double>());

    // Only the name is marked required.
    Markup identity = ui::row({ textField(ctx, form, { "name", "client.name", true, ctx.t("client.name_ph") }),
        textField(ctx, form, { "contactPerson", "client.contact_person" }) });
    identity
        += ui::row({ textField(ctx, form, { "vatNumber", "form.vat_number", false, "CHE-...", "text", "mono-field" }) },
            "form-row-half");

    Markup address = ui::row({ textField(ctx, form, { "street", "form.street" }),
                                 textField(ctx, form, { "number", "form.number", false, {}, "text", "fld-narrow" }) },
        "form-row-street");
    auto [zip, place] = postalPair(ctx, form);
    address += ui::row({ zip, place, countryField(ctx, form) }, "form-row-place");

    Markup contact
        = ui::row({ phoneField(ctx, form), textField(ctx, form, { "email", "form.email", false, {}, "email" }) });

    Markup billing = ui::row({ languageField(ctx, form),
        numberField(ctx, form, "paymentDays", ctx.t("client.payment_days_override"), paymentPlaceholder, "365", "1"),
        numberField(ctx, form, "discount", ctx.t("client.discount") + " (%)", "0", "100", "0.5") });

    // The notes area shows no error mark and has no extra attributes.
    ui::TextArea notes;
    notes.id = fieldId("notes");
    notes.name = "notes";
    notes.value = util::text(form.fields, "notes");
    notes.placeholder = ctx.t("client.notes_ph");
    notes.report = reportFor("notes");
    Markup internal = ui::field({ .label = ctx.t("client.tags"),
        .forId = fieldId("tags"),
        .control = ui::textInput(inputFor(ctx, form, "tags", "text", ctx.t("client.tags_ph"))),
        .hint = ctx.t("client.tags_help"),
        .error = errorText(ctx, form, "tags") });
    internal += ui::field({ .label = ctx.t("client.notes"),
        .forId = notes.id,
        .control = ui::textArea(notes),
        .hint = ctx.t("client.notes_help") });

    // Submitting the form reports client.save through `data-submit`. `novalidate` stops the
    // browser's own checks, and `autocomplete` is off.
    auto formEl = el("form",
        { { "id", "client-form" }, { "class", "client-form card" }, { "data-submit", "client.save" },
            { "novalidate", "" }, { "autocomplete", "off" } });
    formEl.add(ui::formSection(ctx.t("client.section_identity"), identity));
    formEl.add(ui::formSection(ctx.t("client.section_address"), address));
    // The phone help text is attached to the contact section as a whole.
    formEl.add(ui::formSection(ctx.t("client.section_contact"), contact, ctx.t("client.phone_help")));
    formEl.add(ui::formSection(ctx.t("client.section_billing"), billing));
    formEl.add(ui::formSection(ctx.t("client.section_internal"), internal));
    // The save button has no action of its own; as a submit button it goes through the form's
    // client.save.
    formEl.add(ui::formActions({ ui::button({ .label = ctx.t("common.cancel"), .action = "client.cancel" }),
        ui::button({ .label = ctx.t("common.save") + " →",
            .variant = ui::Variant::Primary,
            .id = "client-save",
            .submit = true }) }));
    content += formEl;
    // The back button, the page header and the form are wrapped in one page section.
    return (el("section", { { "class", "page client-form-page" } }, { content }));
}

}
