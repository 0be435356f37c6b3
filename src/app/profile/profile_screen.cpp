/*
 * Draws the company profile tab and handles its profile.* actions. A per-screen FormState holds
 * the draft as form text, the field error marks, the masked texts waiting for the page (valueSync)
 * and the bank-autofill flags. Before drawing, the tab guard opens or restarts the draft.
 * renderProfileForm builds the page from the draft and from a preview profile derived from it.
 * Each action edits the draft, refreshes the marks, updates the app's configDirty flag through
 * markDirty and redraws. Save passes the page's form to submitConfig; on success it replaces the
 * stored profile and reopens the draft on it, while an epoch bump drops the draft.
 */
#include "app/profile/profile_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/profile/profile_form.h"
#include "app/settings/settings.h"
#include "app/ui/ui.h"
#include "core/clients/clients.h"
#include "core/profile/profile.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"
#include "docs/docs.h"
#include "docs/postal.h"

namespace fenira::app::profile {

using html::Attrs;
using html::el;
using html::Markup;
using html::text;

namespace {

    // The same ranges and fallbacks as the save rules use, applied here to the preview and to
    // dragging; measure() indexes them in the order logo, name, seal.
    struct Measure {
        const char* field;
        double min, max, fallback;
    };
    constexpr Measure MEASURES[]
        = { { "docLogoSize", 8, 40, 22 }, { "docNameSize", 12, 34, 24 }, { "docSealSize", 18, 34, 20 } };
    // Millimetres per typographic point (25.4 mm per inch over 72 points), about 0.353; it turns
    // the fitted name size into the editor drawing's millimetre units.
    constexpr double PT_TO_MM = 25.4 / 72;

    // Every read of the draft goes through here as text, so a missing field reads the same as an
    // empty one.
    std::string d(const Json& draft, const char* key) { return util::text(draft, key); }

    // Rounds to two decimals before formatting, so an SVG coordinate such as 12.3456 is written as
    // 12.35.
    std::string num(double value) { return util::jsNumberToString(std::round(value * 100) / 100); }

    // Unlike the save rules' parser, empty or unreadable text returns the caller's fallback
    // instead of NaN.
    double parse(const std::string& text, double fallback)
    {
        std::string t = util::trim(text);
        if (t.empty())
            return fallback;
        char* end = nullptr;
        double n = std::strtod(t.c_str(), &end);
        return (!end || *end != '\0' || !std::isfinite(n)) ? fallback : n;
    }

    // "name" and "seal" pick their own measures; "logo" and any unknown name get the logo measure.
    const Measure& measure(const std::string& which)
    {
        if (which == "name")
            return MEASURES[1];
        if (which == "seal")
            return MEASURES[2];
        return MEASURES[0];
    }

    // Non-positive values fall back and others clamp without rounding: for the seal, "50" gives
    // 34, "-3" gives 20 and "19.37" stays 19.37.
    double measureValue(const Json& draft, const Measure& m)
    {
        double n = parse(d(draft, m.field), m.fallback);
        if (n <= 0)
            return m.fallback;
        return std::clamp(n, m.min, m.max);
    }

    // Opens the form on the saved profile: the draft a clean form shows. Runs in the tab's guard and in the
    // actions that end an edit (save, discard), never while drawing.
    void openForm(App& app, FormState& form)
    {
        // Replacing the whole FormState also drops the marks, suggestions, valueSync pairs and
        // autofill flags. basis records the profile the draft was built from, which guardForm
        // later compares with the stored one.
        form = FormState {};
        form.open = true;
        form.basis = app.state().config;
        form.fields = formFromConfig(app.state().config);
    }

    // The profile tab is about to be drawn. The draft is kept while the user edits it, even when it happens to
    // equal the saved profile again; it starts over from the saved profile when the form was never opened,
    // when its edits were let go elsewhere (the leave dialog, a lock) or when the saved profile changed under
    // a clean form (a reload, another device).
    void guardForm(App& app)
    {
        // A dirty form is never restarted here.
        auto& form = app.screen<ScreenState>().form;
        bool clean = !app.ui().configDirty;
        // A clean form restarts when dirtySeen shows it was dirty at its last edit, which means
        // something else cleared configDirty, or when the stored profile no longer equals basis.
        if (!form.open || (clean && (form.dirtySeen || form.basis != app.state().config)))
            openForm(app, form);
    }

    void markDirty(App& app, FormState& form)
    {
        // dirtySeen and the app-wide configDirty come from one comparison. A draft edited back to
        // the saved profile has both false and is kept; a draft released elsewhere still has
        // dirtySeen true while configDirty is false.
        form.dirtySeen = configFormDirty(app.state().config, form.fields);
        app.ui().configDirty = form.dirtySeen;
    }

    // The bank autofill: writes only a field that is empty or still holds an earlier automatic value; the
    // ordinary IBAN's bank has priority over the QR-IBAN's.
    void autofillBank(FormState& s)
    {
        std::string iban = qrbill::compactIban(d(s.fields, "iban"));
        std::string qr = qrbill::compactIban(d(s.fields, "qrIban"));
        // A bank comes from the ordinary IBAN only when it is valid and not a QR-IBAN. Otherwise
        // it comes from the QR-IBAN only when that is valid and is a QR-IBAN.
        std::optional<qrbill::Bank> bank;
        if (qrbill::validIBAN(iban) && !qrbill::isQRIBAN(iban))
            bank = qrbill::bankFromIban(iban);
        if (!bank && qrbill::validIBAN(qr) && qrbill::isQRIBAN(qr))
            bank = qrbill::bankFromIban(qr);
        // With no bank found nothing is written, so earlier automatic values stay as they are.
        if (!bank)
            return;
        // The auto flags mark values this function wrote, so a later IBAN change may overwrite
        // them. onField clears a flag as soon as the user types in that field.
        if (d(s.fields, "bankName").empty() || s.autoBankName) {
            s.fields["bankName"] = bank->name;
            s.autoBankName = true;
        }
        if (d(s.fields, "bankBic").empty() || s.autoBankBic) {
            s.fields["bankBic"] = bank->bic;
            s.autoBankBic = true;
        }
    }

    // ---- markup helpers ----

    bool hasError(const FormState& s, std::string_view field) { return s.errors.find(field) != s.errors.end(); }

    // The mark's key and variables are translated at drawing time, so a mark follows the current
    // language.
    std::string errorText(const ViewContext& ctx, const FormState& s, std::string_view field)
    {
        auto found = s.errors.find(field);
        return found == s.errors.end() ? std::string() : ctx.t(found->second.key, found->second.vars);
    }

    // Every profile field reports typing (profile.input) and leaving (profile.change) with its name.
    ui::Report reportFor(const std::string& field)
    {
        // Both events carry the field name as an argument; profile.input and profile.change route
        // to onField with left false and true.
        return { .input = "profile.input", .change = "profile.change", .args = { { "field", field } } };
    }

    // Empty for names not in profileFormFields, which leaves such a control without a validate
    // attribute.
    std::string_view validatorsOf(std::string_view field)
    {
        for (const auto& f : profileFormFields())
            if (f.name == field)
                return f.validators;
        return {};
    }

    // The app reformats these four fields while they are typed in, so the app's text can differ
    // from the page's; setMasked records such differences.
    bool isMasked(std::string_view field)
    {
        return field == "iban" || field == "qrIban" || field == "vatNumber" || field == "phoneLocal";
    }

    // What the page's script needs of a field: its validators (leaving it reports even without a change), the
    // mask, and a text the app wants in it while it may have the focus.
    Attrs extrasFor(const FormState& s, const std::string& field, std::string_view validators)
    {
        // A valueSync pair tells the page's script which typed text the app replaced with which
        // formatted text.
        Attrs extra;
        if (!validators.empty())
            extra.push_back({ ui::data::VALIDATE, std::string(validators) });
        if (isMasked(field))
            extra.push_back({ ui::data::MASK, "true" });
        auto sync = s.valueSync.find(field);
        if (sync != s.valueSync.end()) {
            extra.push_back({ ui::data::VALUE_FROM, sync->second.from });
            extra.push_back({ ui::data::VALUE_TO, sync->second.to });
        }
        return extra;
    }

    // Attributes given as a list by the callers: the class is appended, the type is taken apart.
    void splitExtra(Attrs& extra, std::string& type, std::string& extraClass)
    {
        // A class of exactly "field" adds no extra class. Otherwise only the last space-separated
        // word is kept, so "field mono" gives "mono". Other attributes stay in their order.
        Attrs kept;
        for (auto& a : extra) {
            if (a.name == "type")
                type = a.value;
            else if (a.name == "class")
                extraClass = a.value == "field" ? "" : a.value.substr(a.value.rfind(' ') + 1);
            else
                kept.push_back(std::move(a));
        }
        extra = std::move(kept);
    }

    ui::TextInput textControl(const FormState& s, const std::string& field, bool readOnly, Attrs extra = {})
    {
        // Ids are "cfg-" plus the field name, which the focus command after a refused save and the
        // label's forId rely on. The caller's remaining attributes are appended after those from
        // extrasFor.
        ui::TextInput control;
        control.id = "cfg-" + field;
        control.name = field;
        control.value = d(s.fields, field.c_str());
        control.report = reportFor(field);
        control.invalid = hasError(s, field);
        control.describedBy = control.invalid ? ui::errorId(control.id) : "";
        control.disabled = readOnly;
        control.autocomplete = {};
        splitExtra(extra, control.type, control.extraClass);
        control.extra = extrasFor(s, field, validatorsOf(field));
        for (auto& a : extra)
            control.extra.push_back(std::move(a));
        return control;
    }

    Markup labelled(const ViewContext& ctx, const FormState& s, const std::string& field, const std::string& label,
        const Markup& control, bool required, const std::string& cls = {})
    {
        return ui::field({ .label = label,
            .forId = "cfg-" + field,
            .control = control,
            .hint = {},
            .error = errorText(ctx, s, field),
            .required = required,
            .extraClass = cls });
    }

    Markup input(const ViewContext& ctx, const FormState& s, const std::string& field, const std::string& label,
        bool required, bool readOnly, Attrs extra = {}, const std::string& cls = {})
    {
        return labelled(
            ctx, s, field, label, ui::textInput(textControl(s, field, readOnly, std::move(extra))), required, cls);
    }

    // The one completion list, shared by the postal code and the place fields.
    constexpr const char* ZIP_SUGGEST_ID = "cfg-zip-suggest";

    // The postal code and the place, with the completion list under the one being typed in; picking a row fills
    // both fields on the page at once (web/suggest.js), then tells the app.
    std::pair<Markup, Markup> postalPair(const ViewContext& ctx, const FormState& s, bool readOnly)
    {
        // Both fields carry their own validators and sync pairs. Picking a row reports
        // profile.zipPick, and closing the list reports profile.suggestClose.
        ui::PostalField params;
        params.idPrefix = "cfg-";
        params.suggestId = ZIP_SUGGEST_ID;
        params.zipLabel = ctx.t("form.zip") + " *";
        params.placeLabel = ctx.t("form.city") + " *";
        params.zip = d(s.fields, "zip");
        params.place = d(s.fields, "city");
        params.zipReport = reportFor("zip");
        params.placeReport = reportFor("city");
        params.pickAction = "profile.zipPick";
        params.closeAction = "profile.suggestClose";
        // Tells which of the two fields the list is drawn under; onField sets it to the field
        // being typed in.
        params.suggestions = s.suggestions;
        params.suggestIn = s.suggestIn;
        params.zipError = errorText(ctx, s, "zip");
        params.placeError = errorText(ctx, s, "city");
        params.zipExtra = extrasFor(s, "zip", validatorsOf("zip"));
        params.placeExtra = extrasFor(s, "city", validatorsOf("city"));
        params.disabled = readOnly;
        params.placeClass = "grow";
        return ui::postalFields(params);
    }

    Markup select(const ViewContext& ctx, const FormState& s, const std::string& field, const std::string& label,
        const std::vector<std::pair<std::string, std::string>>& options, bool readOnly, Attrs extra = {})
    {
        // Selects carry no validators, mask or sync pair, but their error line still shows a mark
        // if one exists.
        ui::Select control;
        control.id = "cfg-" + field;
        control.name = field;
        control.report = reportFor(field);
        control.invalid = hasError(s, field);
        control.disabled = readOnly;
        control.extra = std::move(extra);
        for (const auto& [value, label_] : options)
            control.options.push_back({ value, label_ });
        control.selected = d(s.fields, field.c_str());
        return labelled(ctx, s, field, label, ui::select(control), false);
    }

    // The information line under an IBAN field.
    Markup ibanNotice(const ViewContext& ctx, const std::string& value, bool qrField)
    {
        // Texts shorter than 21 characters or not shaped like an IBAN show nothing, so partial
        // typing stays quiet.
        std::string iban = qrbill::compactIban(value);
        if (iban.size() < 21 || !qrbill::ibanFormatOnly(iban))
            return {};
        // A shaped IBAN with failing check digits gets the error notice in both fields, before any
        // bank lookup.
        if (!qrbill::validIBAN(iban))
            return el("div", { { "class", "notice notice-err" }, { "role", "status" } },
                { el("strong", {}, { text(ctx.t("form.iban_checksum_bad_title")) }),
                    text(" " + ctx.t("form.iban_checksum_bad_text")) });
        auto bank = qrbill::bankFromIban(iban);
        std::string bankText = bank ? " — " + bank->name : std::string();
        // The QR field accepts only a QR-IBAN; anything else is a warning. A valid QR-IBAN names
        // its bank when the directory knows it.
        if (qrField) {
            if (!qrbill::isQRIBAN(iban))
                return el("div", { { "class", "notice notice-warn" }, { "role", "status" } },
                    { text(ctx.t("toast.qriban_not_qr")) });
            return el("div", { { "class", "notice notice-ok" }, { "role", "status" } },
                { el("strong", {}, { text(ctx.t("form.qriban_ok") + bankText) }) });
        }
        // A QR-IBAN typed in the ordinary field offers the button that reports profile.moveIban,
        // which moves it to the QR field.
        if (qrbill::isQRIBAN(iban))
            return el("div", { { "class", "notice notice-warn" }, { "role", "status" } },
                { el("strong", {}, { text(ctx.t("form.iban_is_qr_title")) }),
                    text(" " + ctx.t("form.iban_is_qr_text") + " "),
                    ui::button({ .label = ctx.t("form.iban_move_btn"),
                        .action = "profile.moveIban",
                        .size = ui::Size::Small,
                        .id = "iban-move" }) });
        return el("div", { { "class", "notice notice-ok" }, { "role", "status" } },
            { el("strong", {}, { text(ctx.t("form.iban_normal_ok_title") + bankText) }),
                text(" " + ctx.t("form.iban_normal_ok_text")) });
    }

    Markup phoneWidget(const ViewContext& ctx, const FormState& s, bool readOnly)
    {
        // A dial code the clients rules do not accept is shown as "41". The dial control reports
        // only on change, to profile.phoneDial.
        std::string dial = d(s.fields, "phoneDial");
        ui::PhoneField params;
        params.idPrefix = "cfg-";
        params.label = ctx.t("form.phone");
        params.dial = clients::isPhoneDial(dial) ? dial : "41";
        params.local = d(s.fields, "phoneLocal");
        params.dialReport = { .input = {}, .change = "profile.phoneDial" };
        params.localReport = reportFor("phoneLocal");
        // Leaving the number checks the value it makes, which is what gets stored.
        params.localExtra = extrasFor(s, "phoneLocal", validatorsOf("phone"));
        params.error = errorText(ctx, s, "phone");
        params.required = true;
        params.disabled = readOnly;
        // The stored value, rebuilt from the visible parts on submit.
        params.after = el("input",
            { { "type", "hidden" }, { "name", "phone" }, { "id", "cfg-phone" }, { "value", d(s.fields, "phone") } });
        return ui::phoneField(params);
    }

    // The draft as a profile for the drawings (measures parsed and clamped, an invalid colour ignored).
    Json previewConfig(const Json& config, const Json& draft)
    {
        // Starts from the saved profile, so keys the draft does not cover keep their stored
        // values. Only the listed texts, the measures, the offsets and the colour come from the
        // draft. An invalid colour shows the default "#0e0e0c", not the saved colour.
        Json c = config.is_object() ? config : Json::object();
        for (const char* key : { "name", "street", "number", "zip", "city", "email", "phone", "website", "vatNumber",
                 "slogan", "logo", "docNameFont", "postalLayout" })
            c[key] = d(draft, key);
        for (const auto& m : MEASURES)
            c[m.field] = measureValue(draft, m);
        c["postalOffsetX"] = docs::postal::clampOffset(Json(d(draft, "postalOffsetX")));
        c["postalOffsetY"] = docs::postal::clampOffset(Json(d(draft, "postalOffsetY")));
        std::string color = normalizeBrandColor(d(draft, "brandColor"));
        c["brandColor"] = color.empty() ? "#0e0e0c" : color;
        return c;
    }

    // The class names the font that docs::docNameFont resolves for the profile; the preview's name
    // text and the font select both use it.
    std::string fontClass(const Json& c) { return "font-" + std::string(docs::docNameFont(c).key); }

    // The live preview under the colour: bar, logo, name and slogan, seal, at the document's proportions.
    Markup brandPreview(const ViewContext& ctx, const Json& c)
    {
        // Document sizes are scaled onto a 320×90 drawing. A logo of 22 is 28 units high, a name
        // of 24 is 16 units, and a seal of 20 is 20/28×34 ≈ 24.29 units square.
        double logoH = util::num(c, "docLogoSize") / 22 * 28;
        double nameSize = util::num(c, "docNameSize") / 24 * 16;
        double seal = util::num(c, "docSealSize") / 28 * 34;
        std::string color = util::str(c, "brandColor");
        auto svg = el("svg",
            { { "class", "brand-preview" }, { "viewBox", "0 0 320 90" }, { "role", "img" },
                { "aria-label", ctx.t("brand.preview") }, { "id", "brand-preview" } });
        svg.add(el(
            "rect", { { "x", "0" }, { "y", "0" }, { "width", "320" }, { "height", "90" }, { "fill", "#ffffff" } }, {}));
        svg.add(el("rect",
            { { "x", "0" }, { "y", "0" }, { "width", "320" }, { "height", "6" }, { "fill", color },
                { "id", "brand-bar" } },
            {}));
        // The name starts at the left margin, or 8 units after a logo, whose box is twice as wide
        // as it is high.
        double x = 12;
        std::string logo = util::str(c, "logo");
        if (!logo.empty()) {
            svg.add(el("image",
                { { "href", logo }, { "x", "12" }, { "y", num(14) }, { "height", num(logoH) },
                    { "width", num(logoH * 2) }, { "preserveAspectRatio", "xMinYMin meet" } },
                {}));
            x += logoH * 2 + 8;
        }
        std::string name = util::str(c, "name");
        // An empty company name shows a sample name, so the preview never lacks its name line.
        svg.add(el("text",
            { { "x", num(x) }, { "y", num(14 + nameSize) }, { "font-size", num(nameSize) },
                { "class", "preview-name " + fontClass(c) }, { "fill", "#0e0e0c" } },
            { text(name.empty() ? "Studio Rossi SA" : name) }));
        std::string slogan = util::str(c, "slogan");
        if (!slogan.empty())
            svg.add(el("text",
                { { "x", num(x) }, { "y", num(14 + nameSize + 14) }, { "font-size", "10" }, { "fill", "#6f6f6a" } },
                { text(slogan) }));
        // The seal's right edge sits at 308, 12 units from the drawing's right side, matching the
        // left margin.
        svg.add(el("rect",
            { { "x", num(308 - seal) }, { "y", "14" }, { "width", num(seal) }, { "height", num(seal) },
                { "fill", "#d9d6cd" } },
            {}));
        return svg;
    }

    // The data-drag attribute names the action and data-arg-which the measure, so dragging a grip
    // reports profile.drag with that argument.
    Markup grip(const ViewContext& ctx, const std::string& which, double cx, double cy)
    {
        return el("g",
            { { "class", "grip" }, { "data-drag", "profile.drag" }, { "data-arg-which", which },
                { "id", "grip-" + which } },
            { el("title", {}, { text(ctx.t("brand.drag_hint")) }),
                el("circle",
                    { { "cx", num(cx) }, { "cy", num(cy) }, { "r", "2.2" }, { "fill", "#0e0e0c" },
                        { "stroke", "#ffffff" }, { "stroke-width", "0.6" } },
                    {}) });
    }

    // The header editor: the top of an A4 page in millimetres with the header band, logo, name, address lines,
    // seal and document word, the envelope window as a forbidden zone and the limit line; grips resize.
    Markup headerEditor(const ViewContext& ctx, const Json& c)
    {
        // The limit is the envelope window's top when a postal layout applies, otherwise 40 mm.
        // The drawing is the limit plus 28 mm, kept between 62 and 105 mm, so a limit of 40 gives
        // 68.
        docs::DocAppearance look = docs::docAppearance(c);
        bool postal = docs::postal::isPostal(c);
        docs::postal::Layout window = docs::postal::resolve(c);
        double limit = postal ? window.y : 40;
        double height = std::max(62.0, std::min(105.0, limit + 28));
        double band = look.headerBand;
        double seal = look.seal;
        if (postal) {
            // With a window, the band and seal are capped at the window's top less 18 mm, rounded
            // to 0.1 mm and never below 18: a window at 45 mm caps both at 27.
            double cap = std::max(18.0, std::round((window.y - 18) * 10) / 10);
            band = std::min(band, cap);
            seal = std::min(seal, cap);
        }
        std::string color = util::str(c, "brandColor");
        auto svg = el("svg",
            { { "class", "doc-editor-svg" }, { "viewBox", "0 0 210 " + num(height) }, { "data-drag-frame", "true" },
                { "role", "img" }, { "aria-label", ctx.t("brand.editor_title") } });
        svg.add(el("rect",
            { { "x", "0" }, { "y", "0" }, { "width", "210" }, { "height", num(height) }, { "fill", "#ffffff" } }, {}));
        svg.add(el("rect",
            { { "x", "20" }, { "y", "16" }, { "width", "170" }, { "height", num(band) }, { "fill", "none" },
                { "stroke", "#d9d6cd" }, { "stroke-width", "0.3" }, { "stroke-dasharray", "1.5 1" } },
            {}));
        double x = 20;
        // The logo is never taller than the header band.
        double logoH = std::min(look.logo, band);
        std::string logo = util::str(c, "logo");
        if (!logo.empty()) {
            // An SVG logo is drawn as an image: its scripts never run here.
            svg.add(el("image",
                { { "href", logo }, { "x", "20" }, { "y", "16" }, { "width", num(look.logoW) },
                    { "height", num(logoH) }, { "preserveAspectRatio", "xMinYMin meet" } },
                {}));
        } else {
            svg.add(el("rect",
                { { "x", "20" }, { "y", "16" }, { "width", num(logoH) }, { "height", num(logoH) },
                    { "fill", "#f6f4ef" }, { "stroke", "#d9d6cd" }, { "stroke-width", "0.3" } },
                {}));
        }
        // With a logo, its width comes from the document appearance; without one, a square
        // placeholder as wide as the logo's height takes the place.
        double logoRight = 20 + (logo.empty() ? logoH : look.logoW);
        x = logoRight + 5;
        double nameMm = look.nameFitted * PT_TO_MM;
        std::string name = util::str(c, "name");
        svg.add(el("text",
            { { "x", num(x) }, { "y", num(16 + nameMm) }, { "font-size", num(nameMm) },
                { "class", "editor-name " + fontClass(c) }, { "fill", "#0e0e0c" } },
            { text(name.empty() ? "Studio Rossi SA" : name) }));
        // The address, the contact and the VAT number are each a line only when non-empty, and a
        // separator appears only when both sides of it are non-empty.
        std::vector<std::string> lines;
        std::string street = util::trim(util::str(c, "street") + " " + util::str(c, "number"));
        std::string place = util::trim(util::str(c, "zip") + " " + util::str(c, "city"));
        std::string addr = street + (street.empty() || place.empty() ? "" : ", ") + place;
        if (!addr.empty())
            lines.push_back(addr);
        std::string contact = util::str(c, "phone")
            + (util::str(c, "phone").empty() || util::str(c, "email").empty() ? "" : " · ") + util::str(c, "email");
        if (!contact.empty())
            lines.push_back(contact);
        if (!util::str(c, "vatNumber").empty())
            lines.push_back(util::str(c, "vatNumber"));
        // Lines start 4 mm under the name's baseline and are 3.4 mm apart.
        double ly = 16 + nameMm + 4;
        for (const auto& line : lines) {
            svg.add(el("text", { { "x", num(x) }, { "y", num(ly) }, { "font-size", "2.6" }, { "fill", "#4a4a45" } },
                { text(line) }));
            ly += 3.4;
        }
        // The seal is right-aligned to the 190 mm margin and capped above for a postal layout.
        svg.add(el("rect",
            { { "x", num(190 - seal) }, { "y", "16" }, { "width", num(seal) }, { "height", num(seal) },
                { "fill", "#e8e5dc" }, { "stroke", "#6f6f6a" }, { "stroke-width", "0.3" } },
            {}));
        // The document word sits 9 mm under the header band in the brand colour.
        svg.add(el("text",
            { { "x", "20" }, { "y", num(16 + band + 9) }, { "font-size", "6" }, { "class", "editor-doc-word" },
                { "fill", color } },
            { text(ctx.t("invoice.singular")) }));
        if (postal) {
            // The window's height is clipped to the drawing, so a window reaching below the
            // drawing stops at its bottom.
            svg.add(el("rect",
                { { "x", num(window.x) }, { "y", num(window.y) }, { "width", num(window.width) },
                    { "height", num(std::min(window.height, height - window.y)) }, { "fill", "#d52b1e" },
                    { "fill-opacity", "0.08" }, { "stroke", "#d52b1e" }, { "stroke-width", "0.3" },
                    { "id", "editor-window" } },
                {}));
            svg.add(el("text",
                { { "x", num(window.x + 2) }, { "y", num(window.y + 4) }, { "font-size", "2.8" },
                    { "fill", "#a8221a" } },
                { text(ctx.t("brand.window_zone")) }));
        }
        svg.add(el("line",
            { { "x1", "0" }, { "y1", num(limit) }, { "x2", "210" }, { "y2", num(limit) }, { "stroke", "#b97a05" },
                { "stroke-width", "0.3" }, { "stroke-dasharray", "2 1" } },
            {}));
        svg.add(el("text", { { "x", "192" }, { "y", num(limit - 1) }, { "font-size", "2.6" }, { "fill", "#b97a05" } },
            { text(ctx.t("brand.limit_hint")) }));
        // Grips sit at the logo's bottom-right corner, just left of the name's baseline start and
        // at the seal's bottom-right corner.
        svg.add(grip(ctx, "logo", logoRight, 16 + logoH));
        svg.add(grip(ctx, "name", x - 2, 16 + nameMm));
        svg.add(grip(ctx, "seal", 190, 16 + seal));
        return el("div", { { "class", "doc-editor" }, { "id", "doc-editor" } },
            { svg, el("p", { { "class", "muted small" } }, { text(ctx.t("brand.drag_hint")) }) });
    }

    Markup brandingPanel(const ViewContext& ctx, const FormState& s, const Json& preview, bool readOnly)
    {
        Markup body;
        std::string logo = d(s.fields, "logo");
        auto logoBox = el("div", { { "class", "logo-box" }, { "id", "logo-box" } });
        // Only ever through an image element: an SVG's scripts do not run there.
        if (!logo.empty())
            logoBox.add(el("img",
                { { "class", "logo-preview" }, { "src", logo }, { "alt", ctx.t("brand.logo") },
                    { "id", "logo-preview" } }));
        // A label styled as a button opens the hidden file input through its for attribute.
        auto pick = el("label",
            { { "class", ui::buttonClass(ui::Variant::Default, ui::Size::Small) }, { "for", "cfg-logo-file" } },
            { text(ctx.t(logo.empty() ? "brand.logo_upload" : "brand.logo_replace")) });
        // Choosing a file reports profile.logo on change; the remove button appears only while a
        // logo is set.
        logoBox.add(el("div", { { "class", "row-actions" } },
            { pick,
                ui::textInput({ { .id = "cfg-logo-file",
                                    .report = { .input = {}, .change = "profile.logo" },
                                    .disabled = readOnly,
                                    .extra = { { "accept", "image/png,image/jpeg,image/svg+xml" } },
                                    .extraClass = "visually-hidden" },
                    {}, "file", {}, {} }),
                logo.empty() ? Markup()
                             : ui::button({ .label = ctx.t("brand.logo_remove"),
                                 .action = "profile.removeLogo",
                                 .variant = ui::Variant::Ghost,
                                 .size = ui::Size::Small,
                                 .id = "logo-remove",
                                 .disabled = readOnly }) }));
        body += labelled(ctx, s, "logo", ctx.t("brand.logo"), logoBox, false);

        std::string colorText = d(s.fields, "brandColor");
        std::string color = normalizeBrandColor(colorText);
        // A mark shows only for text that is present but not a valid colour; an empty text is not
        // marked.
        bool colorBad = !colorText.empty() && color.empty();
        auto colorRow = el("div", { { "class", "color-field" } });
        // The picker shows the valid typed colour, or the preview's colour while the text is
        // invalid, in lower case, and reports each move to profile.color.
        colorRow.add(ui::textInput({ { .id = "cfg-brandColorPicker",
                                         .report = { .input = "profile.color" },
                                         .disabled = readOnly,
                                         .extra = { { "aria-label", ctx.t("brand.color") } } },
            util::toLowerAscii(color.empty() ? util::str(preview, "brandColor") : color), "color", {}, {} }));
        {
            // Typing reports profile.input, but there is no change report, so leaving this field
            // runs no check.
            ui::TextInput colorInput;
            colorInput.id = "cfg-brandColor";
            colorInput.name = "brandColor";
            colorInput.value = colorText;
            colorInput.report = { .input = "profile.input", .change = {}, .args = { { "field", "brandColor" } } };
            colorInput.invalid = colorBad;
            colorInput.disabled = readOnly;
            colorInput.extra = { { "maxlength", "7" } };
            colorRow.add(ui::textInput(colorInput));
        }
        body += labelled(ctx, s, "brandColor", ctx.t("brand.color"), colorRow, false);
        body += brandPreview(ctx, preview);

        body += el("h3", { { "class", "subsection-title" } }, { text(ctx.t("brand.editor_title")) });
        // The number inputs' min and max repeat the save rules' ranges; the step of 0.5 matches
        // the rounding of a drag.
        body += ui::row({ input(ctx, s, "docLogoSize", ctx.t("brand.logo_size"), false, readOnly,
                              { { "type", "number" }, { "min", "8" }, { "max", "40" }, { "step", "0.5" } }),
            input(ctx, s, "docNameSize", ctx.t("brand.name_size"), false, readOnly,
                { { "type", "number" }, { "min", "12" }, { "max", "34" }, { "step", "0.5" } }),
            input(ctx, s, "docSealSize", ctx.t("brand.seal_size"), false, readOnly,
                { { "type", "number" }, { "min", "18" }, { "max", "34" }, { "step", "0.5" } }) });
        // The label key is "brand.font_" plus the font key with hyphens turned into underscores,
        // so "serif-italic" gives "brand.font_serif_italic".
        std::vector<std::pair<std::string, std::string>> fonts;
        for (const auto& f : docs::DOC_NAME_FONTS()) {
            std::string key(f.key);
            std::string labelKey = "brand.font_" + key;
            std::replace(labelKey.begin(), labelKey.end(), '-', '_');
            fonts.push_back({ key, ctx.t(labelKey) });
        }
        {
            ui::Select font;
            font.id = "cfg-docNameFont";
            font.name = "docNameFont";
            font.report = reportFor("docNameFont");
            font.disabled = readOnly;
            // The select itself is styled in the draft's resolved font.
            font.extraClass = fontClass(preview);
            for (const auto& [value, label] : fonts)
                font.options.push_back({ value, label });
            font.selected = d(s.fields, "docNameFont");
            body += labelled(ctx, s, "docNameFont", ctx.t("brand.name_font"), ui::select(font), false);
        }
        body += headerEditor(ctx, preview);
        body += ui::button({ .label = ctx.t("brand.reset_sizes"),
            .action = "profile.resetDocSizes",
            .variant = ui::Variant::Ghost,
            .size = ui::Size::Small,
            .id = "doc-reset",
            .disabled = readOnly });
        body += select(ctx, s, "notesPosition", ctx.t("brand.notes_position"),
            { { "bottom", ctx.t("brand.notes_bottom") }, { "top", ctx.t("brand.notes_top") } }, readOnly);
        body += input(ctx, s, "slogan", ctx.t("brand.slogan"), false, readOnly);
        {
            ui::TextArea area;
            area.id = "cfg-legalFooter";
            area.name = "legalFooter";
            area.value = d(s.fields, "legalFooter");
            area.rows = 2;
            area.report = reportFor("legalFooter");
            area.disabled = readOnly;
            body += labelled(ctx, s, "legalFooter", ctx.t("brand.legal_footer"), ui::textArea(area), false);
        }
        return el("aside", { { "class", "brand-panel" } }, { ui::formSection(ctx.t("brand.section"), body) });
    }

}

// Renders from the screen's draft when it is open, otherwise from a fresh clean draft of the saved
// profile, so drawing never writes screen state.
html::Markup renderProfileForm(const ViewContext& ctx)
{
    const Json& config = ctx.state().config;
    // Before the tab's guard first ran (a drawing outside the event loop), the clean form of the saved profile.
    FormState unopened;
    const FormState& open = ctx.screen<ScreenState>().form;
    if (!open.open)
        unopened.fields = formFromConfig(config);
    const FormState& s = open.open ? open : unopened;
    // In read-only mode every control is disabled, a lock notice leads, and the save bar stays
    // hidden.
    bool readOnly = settings::configReadOnly(config);
    // The preview, not the draft text, feeds the brand preview and the header editor, so their
    // measures are already parsed and clamped.
    Json preview = previewConfig(config, s.fields);
    Markup left;

    ui::CountryField country;
    country.idPrefix = "cfg-";
    country.label = ctx.t("form.country");
    country.selected = d(s.fields, "country");
    country.otherCode = d(s.fields, "countryOther");
    country.otherLabel = ctx.t("form.country_other");
    country.lang = ctx.state().lang;
    country.countryReport = reportFor("country");
    country.otherReport = reportFor("countryOther");
    country.disabled = readOnly;
    Markup countryCell = ui::countryField(country);
    auto [zipCell, placeCell] = postalPair(ctx, s, readOnly);
    left += ui::formSection(ctx.t("form.section_company"),
        input(ctx, s, "name", ctx.t("form.name"), true, readOnly)
            + ui::row({ input(ctx, s, "street", ctx.t("form.street"), true, readOnly, {}, "grow"),
                input(ctx, s, "number", ctx.t("form.number"), false, readOnly) })
            + ui::row({ zipCell, placeCell, countryCell }));

    left += ui::formSection(ctx.t("form.section_contact"),
        ui::row({ input(ctx, s, "email", ctx.t("form.email"), true, readOnly, { { "type", "email" } }, "grow"),
            phoneWidget(ctx, s, readOnly) })
            + input(ctx, s, "website", ctx.t("form.website"), false, readOnly));

    Markup bank = input(ctx, s, "iban", ctx.t("form.iban"), true, readOnly,
        { { "class", "field mono" }, { "autocomplete", "off" }, { "spellcheck", "false" } });
    // A marked IBAN says what is wrong in its error line; the notice would only repeat it.
    bank += el("div", { { "id", "iban-notice" } },
        { hasError(s, "iban") ? Markup() : ibanNotice(ctx, d(s.fields, "iban"), false) });
    bank += el("details", { { "class", "explain" } },
        { el("summary", {}, { text(ctx.t("form.iban_explain_title")) }),
            el("p", { { "class", "muted small" } }, { text(ctx.t("form.iban_explain_text")) }) });
    bank += ui::row({ input(ctx, s, "bankName", ctx.t("form.bank_name"), false, readOnly, {}, "grow"),
        input(ctx, s, "bankBic", ctx.t("form.bank_bic"), false, readOnly, { { "class", "field mono" } }) });
    bank += input(ctx, s, "qrIban", ctx.t("form.qr_iban"), false, readOnly,
        { { "class", "field mono" }, { "autocomplete", "off" }, { "spellcheck", "false" } });
    bank += el("div", { { "id", "qriban-notice" } }, { ibanNotice(ctx, d(s.fields, "qrIban"), true) });
    left += ui::formSection(ctx.t("profile.bank_title"), bank);

    std::vector<std::pair<std::string, std::string>> rates;
    // The rate options are a fixed list; each value's label is the rate followed by " %".
    for (const char* r : { "0", "2.5", "2.6", "3.7", "3.8", "7.7", "8.1" })
        rates.push_back({ r, std::string(r) + " %" });
    Markup vat = ui::row(
        { input(ctx, s, "vatNumber", ctx.t("form.vat_number"), false, readOnly, { { "class", "field mono" } }, "grow"),
            select(ctx, s, "vatRate", ctx.t("form.vat_rate"), rates, readOnly),
            select(ctx, s, "currency", ctx.t("form.currency"), { { "CHF", "CHF" }, { "EUR", "EUR" } }, readOnly) });
    // The saldo rate field is drawn only for the saldo method.
    bool saldo = d(s.fields, "vatMethod") == "saldo";
    vat += ui::row(
        { select(ctx, s, "vatMethod", ctx.t("form.vat_method"),
              { { "effective", ctx.t("form.vat_effective") }, { "saldo", ctx.t("form.vat_saldo") } }, readOnly),
            saldo ? input(ctx, s, "saldoRate", ctx.t("form.saldo_rate"), true, readOnly,
                { { "type", "number" }, { "min", "0" }, { "max", "10" }, { "step", "0.1" } })
                  : Markup() });
    left += ui::formSection(ctx.t("form.section_vat_regime"), vat);

    left += ui::formSection(ctx.t("profile.numbering_title"),
        ui::row({ input(ctx, s, "invoicePrefix", ctx.t("form.invoice_prefix"), false, readOnly),
            input(ctx, s, "nextNumber", ctx.t("form.next_number"), false, readOnly,
                { { "type", "number" }, { "min", "1" }, { "step", "1" } }),
            input(ctx, s, "paymentDays", ctx.t("form.payment_days"), false, readOnly,
                { { "type", "number" }, { "min", "0" }, { "max", "365" }, { "step", "1" } }) })
            + ui::row({ input(ctx, s, "creditPrefix", ctx.t("form.credit_prefix"), false, readOnly),
                input(ctx, s, "nextCreditNumber", ctx.t("form.next_credit_number"), false, readOnly,
                    { { "type", "number" }, { "min", "1" }, { "step", "1" } }) }));

    std::vector<std::pair<std::string, std::string>> layouts { { "none", ctx.t("postal.layout_none") },
        { "c65-right", ctx.t("postal.layout_c65_right") }, { "c65-left", ctx.t("postal.layout_c65_left") },
        { "c5-right", ctx.t("postal.layout_c5_right") }, { "c5-left", ctx.t("postal.layout_c5_left") } };
    Markup postal = select(ctx, s, "postalLayout", ctx.t("postal.layout_label"), layouts, readOnly);
    postal += el("p", { { "class", "muted small" } }, { text(ctx.t("postal.layout_help")) });
    // The offsets panel appears only when a postal layout is chosen.
    if (d(s.fields, "postalLayout") != "none") {
        postal += el("details", { { "class", "explain" }, { "id", "postal-adjust" } },
            { el("summary", {}, { text(ctx.t("postal.adjust_title")) }),
                ui::row({ input(ctx, s, "postalOffsetX", ctx.t("postal.adjust_x"), false, readOnly,
                              { { "type", "number" }, { "min", "-5" }, { "max", "5" }, { "step", "0.5" } }),
                    input(ctx, s, "postalOffsetY", ctx.t("postal.adjust_y"), false, readOnly,
                        { { "type", "number" }, { "min", "-5" }, { "max", "5" }, { "step", "0.5" } }) }),
                el("p", { { "class", "muted small" } }, { text(ctx.t("postal.adjust_help")) }),
                ui::button({ .label = ctx.t("postal.reset"),
                    .action = "profile.resetPostal",
                    .variant = ui::Variant::Ghost,
                    .size = ui::Size::Small,
                    .disabled = readOnly }) });
    } else {
        // The offsets travel with the form even while the panel is hidden.
        postal += el(
            "input", { { "type", "hidden" }, { "name", "postalOffsetX" }, { "value", d(s.fields, "postalOffsetX") } });
        postal += el(
            "input", { { "type", "hidden" }, { "name", "postalOffsetY" }, { "value", d(s.fields, "postalOffsetY") } });
    }
    // The section's hint explains it, so it leads (formSection's hint closes a section).
    left += ui::formSection(ctx.t("postal.section"),
        el("p", { { "class", ui::cls::FIELD_HINT } }, { text(ctx.t("postal.section_hint")) }) + postal);

    Markup out;
    if (readOnly)
        out += el("div", { { "class", "notice notice-lock" }, { "role", "note" } },
            { el("strong", {}, { text("◆ " + ctx.t("sync.config_readonly_title")) }),
                el("p", {}, { text(ctx.t("sync.config_readonly")) }) });
    // novalidate keeps the browser's own checks off, so only the app's validators mark fields;
    // submitting reports profile.save.
    auto form = el("form",
        { { "class", "cfg-form" }, { "id", "cfg-form" }, { "data-submit", "profile.save" }, { "novalidate", "true" } });
    form.add(el("div", { { "class", "profile-columns" } },
        { el("div", { { "class", "profile-main" } }, { left }), brandingPanel(ctx, s, preview, readOnly) }));
    // The bar shows while the app-wide flag is set, which markDirty keeps equal to the draft's
    // comparison with the saved profile.
    bool dirty = ctx.ui().configDirty && !readOnly;
    form.add(el("div",
        { { "class", dirty ? "save-bar shown" : "save-bar" }, { "id", "cfg-save-bar" },
            { "aria-hidden", dirty ? "false" : "true" } },
        { el("span", { { "class", "save-bar-text" } },
              { el("span", { { "class", "dot" }, { "aria-hidden", "true" } }, { text("●") }),
                  text(" " + ctx.t("settings.unsaved_indicator")) }),
            ui::button({ .label = ctx.t("settings.discard"),
                .action = "profile.discard",
                .variant = ui::Variant::Ghost,
                .id = "cfg-discard" }),
            ui::button({ .label = ctx.t("common.save"),
                .variant = ui::Variant::Primary,
                .id = "cfg-save",
                .disabled = readOnly,
                .submit = true }) }));
    out += form;
    return out;
}

namespace {

    // The draft of the profile screen, looked up on each call.
    FormState& form(App& app) { return app.screen<ScreenState>().form; }

    // Only names from profileFormFields are accepted, and "logo" is excluded, so typing events can
    // never set the logo; only profile.logo and profile.removeLogo do.
    bool isFormField(const std::string& field)
    {
        for (const auto& f : profileFormFields())
            if (f.name == field)
                return field != "logo";
        return false;
    }

    // The country as one value, combining the select with its other-code text.
    std::string countryOf(const FormState& s)
    {
        return clients::getCountryValue(d(s.fields, "country"), d(s.fields, "countryOther"));
    }

    // The field whose value a control's check looks at: the phone's number part checks the stored value.
    std::string checkedField(const std::string& field) { return field == "phoneLocal" ? "phone" : field; }

    // Typing keeps each mark up to date: gone once the field is right, in new words while it is still wrong.
    // A mark is only ever added on leaving a field or by a refused save.
    void refreshMarks(FormState& s)
    {
        // Each marked field is rechecked with its current draft value. A mark that passes is
        // erased, with erase supplying the next iterator; one still failing takes the new error.
        // No unmarked field gains a mark here.
        std::string country = countryOf(s);
        for (auto it = s.errors.begin(); it != s.errors.end();) {
            auto error = checkProfileField(it->first, d(s.fields, it->first.c_str()), country);
            if (!error) {
                it = s.errors.erase(it);
                continue;
            }
            it->second = *error;
            ++it;
        }
    }

    // Fields without validators are left alone; for others the mark is set or removed by the
    // check's result.
    void validateOne(FormState& s, const std::string& field)
    {
        if (validatorsOf(field).empty())
            return;
        if (auto error = checkProfileField(field, d(s.fields, field.c_str()), countryOf(s)))
            s.errors[field] = *error;
        else
            s.errors.erase(field);
    }

    // A masked text for a field that may still have the focus: kept in the form and handed to the page.
    void setMasked(FormState& s, const std::string& field, const std::string& typed, const std::string& shown)
    {
        // When the formatted text differs from the typed text, the pair is kept so the page can
        // swap it in; equal texts remove any earlier pair.
        s.fields[field] = shown;
        if (shown != typed)
            s.valueSync[field] = { typed, shown };
        else
            s.valueSync.erase(field);
    }

    // An empty compact text stays empty instead of being formatted.
    std::string ibanMask(const std::string& typed)
    {
        std::string compact = qrbill::compactIban(typed);
        return compact.empty() ? compact : qrbill::formatIBAN(compact);
    }

    // `left`: the page reported the field's change on leaving it (profile.change), not a keystroke.
    void onField(App& app, FormState& s, const std::string& field, const std::string& value, bool left)
    {
        // Unknown names and the logo are ignored before any state changes.
        if (!isFormField(field))
            return;
        // The dial, the stored phone value and the shown local part are recomputed together from
        // the typed text.
        if (field == "phoneLocal") {
            auto phone = clients::formatPhoneInput(value, d(s.fields, "phoneDial"));
            s.fields["phoneDial"] = phone.dial;
            s.fields["phone"] = phone.value;
            setMasked(s, "phoneLocal", value, phone.display);
        } else if (field == "iban" || field == "qrIban") {
            setMasked(s, field, value, ibanMask(value));
        } else if (field == "vatNumber") {
            setMasked(s, field, value, clients::formatVatInput(value));
        } else {
            std::string v = value;
            // The website is completed only on leaving, so typing is not disturbed; the BIC is
            // upper-cased on every keystroke.
            if (left && field == "website")
                v = autoHttps(value);
            else if (field == "bankBic")
                v = util::toUpperAscii(value);
            s.fields[field] = v;
            // Typing in the postal code or the place searches the directory (Swiss addresses only).
            if (!left && (field == "zip" || field == "city")) {
                s.suggestIn = field == "city" ? clients::ZipField::Place : clients::ZipField::PostalCode;
                std::string country = d(s.fields, "country");
                s.suggestions = clients::zipSuggestions(
                    country.empty() ? "CH" : country, s.suggestIn, d(s.fields, "zip"), d(s.fields, "city"));
            } else if (field == "country") {
                s.suggestions.clear();
            }
            // A manual edit takes the field away from the autofill, so later IBAN changes no
            // longer overwrite it.
            if (field == "bankName")
                s.autoBankName = false;
            if (field == "bankBic")
                s.autoBankBic = false;
        }
        // Autofill runs after the IBAN text is updated, so it reads the new value.
        if (field == "iban" || field == "qrIban")
            autofillBank(s);
        // Marks are refreshed before the check on leaving, so a field left with a new error is
        // marked after the others are updated.
        refreshMarks(s);
        // Leaving a field checks it, as the client form does.
        if (left)
            validateOne(s, checkedField(field));
        markDirty(app, s);
        app.render();
    }

    void onSave(App& app, FormState& s, const Event& e)
    {
        // A page event without an object form is treated as an empty form, which submitConfig then
        // validates like any other.
        Json form = e.form.is_object() ? e.form : Json::object();
        // The logo comes from the pipeline, never from the page.
        form["logo"] = d(s.fields, "logo");
        // The phone widget's value, rebuilt from its visible parts by the rule typing follows: a number typed
        // just before Save may still show its national 0 ("091 ..."), which is no digit of the number.
        if (util::has(form, "phoneLocal")) {
            // The phone is rebuilt only when the page sent its local part.
            auto phone = clients::formatPhoneInput(util::text(form, "phoneLocal"), util::text(form, "phoneDial"));
            form["phoneDial"] = phone.dial;
            form["phoneLocal"] = phone.display;
            form["phone"] = phone.value;
        }
        SubmitContext context;
        context.currentYear = app.host().now().year();
        context.readOnly = settings::configReadOnly(app.state().config);
        SubmitOutcome out = submitConfig(app.state().config, form, context);
        // On refusal, every string field the page sent, except the logo, replaces the draft.
        // valueSync is cleared because the draft now holds the page's own texts, and the marks are
        // exactly the outcome's issues.
        if (!out.ok()) {
            // Keep what was typed on screen.
            for (const auto& [key, value] : form.items())
                if (key != "logo" && value.is_string())
                    s.fields[key] = value;
            s.errors.clear();
            s.valueSync.clear();
            for (const auto& issue : out.issues)
                s.errors[issue.field] = issue.error;
            markDirty(app, s);
            app.toast(app.t(out.errorKey), "err");
            // The focus goes to the first issue; the phone's visible control is cfg-phoneLocal,
            // not the hidden cfg-phone.
            if (!out.issues.empty())
                app.command(Json { { "focus",
                    "cfg-"
                        + (out.issues.front().field == "phone" ? std::string("phoneLocal")
                                                               : out.issues.front().field) } });
            app.render();
            return;
        }
        // The stored profile is replaced and the flag cleared before the draft reopens, so basis
        // equals the new profile and the guard sees a clean form.
        app.state().config = std::move(out.config);
        app.ui().configDirty = false;
        // The first save of the profile makes the document seal's signing key.
        if (app.hooks().ensureSealKey)
            app.hooks().ensureSealKey(app);
        openForm(app, s);
        app.saveState();
        app.toast(app.t("toast.config_saved"));
        app.render();
    }

}

PageRenderer registerProfileForm(App& app)
{
    using G = ActionGuard;
    // guardForm runs before the profile tab is drawn.
    settings::registerSettingsTabGuard(app, "profile", guardForm);
    // A lock, reset or reload ends the edit: the draft belongs to the data that is gone.
    app.onEpochBump([](App& a) { a.screen<ScreenState>().form = FormState {}; });

    // Typing and leaving share one handler; only the left flag differs.
    app.registerAction("profile.input", { { { "field", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                             onField(
                                                 a, form(a), util::str(e.args, "field"), util::text(e.value), false);
                                         } });
    app.registerAction("profile.change", { { { "field", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                              onField(
                                                  a, form(a), util::str(e.args, "field"), util::text(e.value), true);
                                          } });
    app.registerAction("profile.zipPick",
        { { { "zip", ArgType::String }, { "place", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
             // Read-only mode ignores a pick without a toast.
             if (settings::configReadOnly(a.state().config))
                 return;
             form(a).fields["zip"] = util::str(e.args, "zip");
             form(a).fields["city"] = util::str(e.args, "place");
             form(a).suggestions.clear();
             // The picked postal code replaces any pending masked text for zip; the place's pair
             // is left as it is.
             form(a).valueSync.erase("zip");
             refreshMarks(form(a));
             markDirty(a, form(a));
             a.render();
         } });
    app.registerAction("profile.suggestClose", { {}, G::Profile, [](App& a, const Event&) {
                                                    // Closing an already empty list does not redraw.
                                                    if (form(a).suggestions.empty())
                                                        return;
                                                    form(a).suggestions.clear();
                                                    a.render();
                                                } });
    app.registerAction("profile.phoneDial", { {}, G::Profile, [](App& a, const Event& e) {
                                                 std::string dial = util::text(e.value);
                                                 // A dial the clients rules do not accept is ignored.
                                                 if (!clients::isPhoneDial(dial))
                                                     return;
                                                 auto& s = form(a);
                                                 std::string digits;
                                                 // Only the local part's digits are kept and
                                                 // reformatted for the new dial, so "079 123" keeps
                                                 // "079123".
                                                 for (char c : d(s.fields, "phoneLocal"))
                                                     if (c >= '0' && c <= '9')
                                                         digits += c;
                                                 s.fields["phoneDial"] = dial;
                                                 s.fields["phoneLocal"] = clients::formatPhoneLocal(digits, dial);
                                                 s.fields["phone"] = clients::phoneValue(dial, digits);
                                                 s.valueSync.erase("phoneLocal");
                                                 refreshMarks(s);
                                                 markDirty(a, s);
                                                 a.render();
                                             } });
    app.registerAction("profile.color", { {}, G::Profile, [](App& a, const Event& e) {
                                             // Picker values go through the same normalisation; an
                                             // invalid one changes nothing.
                                             std::string color = normalizeBrandColor(util::text(e.value));
                                             if (color.empty())
                                                 return;
                                             form(a).fields["brandColor"] = color;
                                             markDirty(a, form(a));
                                             a.render();
                                         } });
    app.registerAction("profile.moveIban", { {}, G::Profile, [](App& a, const Event&) {
                                                auto& s = form(a);
                                                // The ordinary IBAN replaces whatever the QR field
                                                // held, formatted, and the ordinary field is emptied
                                                // before the autofill reads both fields.
                                                std::string moved = qrbill::compactIban(d(s.fields, "iban"));
                                                s.fields["qrIban"] = moved.empty() ? moved : qrbill::formatIBAN(moved);
                                                s.fields["iban"] = "";
                                                autofillBank(s);
                                                markDirty(a, s);
                                                a.command(Json { { "focus", "cfg-iban" } });
                                                a.render();
                                            } });
    app.registerAction("profile.logo",
        { {}, G::Profile, [](App& a, const Event& e) {
             if (settings::configReadOnly(a.state().config)) {
                 a.toast(a.t("sync.config_readonly"), "err");
                 return;
             }
             const Json& file = e.value;
             if (!file.is_object())
                 return;
             // The size is checked before decoding; a file without a size reads as 0 and passes
             // this check.
             if (util::numOr(file, "size", 0) > static_cast<double>(fenira::profile::LOGO_MAX_FILE_BYTES)) {
                 a.toast(a.t("brand.large_file"), "err");
                 return;
             }
             // Decoding and checking the image is left to the profile core, whose error key is
             // shown as it stands.
             auto outcome = fenira::profile::processLogoDataUrl(util::str(file, "data"));
             if (!outcome.ok()) {
                 a.toast(a.t(outcome.errorKey), "err");
                 return;
             }
             form(a).fields["logo"] = outcome.dataUrl;
             markDirty(a, form(a));
             a.render();
         } });
    app.registerAction("profile.removeLogo", { {}, G::Profile, [](App& a, const Event&) {
                                                  if (settings::configReadOnly(a.state().config)) {
                                                      a.toast(a.t("sync.config_readonly"), "err");
                                                      return;
                                                  }
                                                  form(a).fields["logo"] = "";
                                                  markDirty(a, form(a));
                                                  a.render();
                                              } });
    app.registerAction("profile.resetPostal", { {}, G::Profile, [](App& a, const Event&) {
                                                   // "0" is the offsets' form default, so a profile
                                                   // that never stored offsets compares clean again.
                                                   form(a).fields["postalOffsetX"] = "0";
                                                   form(a).fields["postalOffsetY"] = "0";
                                                   markDirty(a, form(a));
                                                   a.render();
                                               } });
    app.registerAction("profile.resetDocSizes", { {}, G::Profile, [](App& a, const Event&) {
                                                     // These are the FORM_DEFAULTS texts, so a profile
                                                     // without stored measures becomes clean again after
                                                     // a reset.
                                                     form(a).fields["docLogoSize"] = "22";
                                                     form(a).fields["docNameSize"] = "24";
                                                     form(a).fields["docSealSize"] = "20";
                                                     form(a).fields["docNameFont"] = "serif-italic";
                                                     markDirty(a, form(a));
                                                     a.render();
                                                 } });
    // The event gives the vertical drag in pixels and the drawing's width on screen; a missing dy
    // or a non-positive width changes nothing.
    app.registerAction("profile.drag", { { { "which", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                            const Json& v = e.value;
                                            double dy = util::num(v, "dy");
                                            double width = util::num(v, "width");
                                            if (!std::isfinite(dy) || !(width > 0))
                                                return;
                                            // The drawing is 210 mm wide on screen: pixels per millimetre.
                                            double k = width / 210;
                                            const Measure& m = measure(util::str(e.args, "which"));
                                            // Example: a width of 630 px gives 3 px per mm, so a
                                            // dy of 12 adds 4 mm, taking a logo of 22 to 26. The
                                            // result is rounded to 0.5 and clamped to the
                                            // measure's range.
                                            double size = measureValue(form(a).fields, m) + dy / k;
                                            size = std::clamp(std::round(size * 2) / 2, m.min, m.max);
                                            form(a).fields[m.field] = util::jsNumberToString(size);
                                            markDirty(a, form(a));
                                            a.render();
                                        } });
    app.registerAction("profile.save", { {}, G::Profile, [](App& a, const Event& e) { onSave(a, form(a), e); } });
    // With no unsaved change nothing is asked. On confirm the flag is cleared before the draft
    // reopens, which keeps the flag and the draft in step.
    app.registerAction("profile.discard", { {}, G::Profile, [](App& a, const Event&) {
                                               if (!a.ui().configDirty)
                                                   return;
                                               ConfirmOptions options;
                                               options.title = a.t("settings.discard_title");
                                               options.message = a.t("settings.discard_confirm");
                                               options.confirmLabel = a.t("settings.discard");
                                               options.danger = true;
                                               options.onConfirm = [](App& app2, const std::string&) {
                                                   app2.ui().configDirty = false;
                                                   openForm(app2, form(app2));
                                                   app2.render();
                                               };
                                               a.askConfirm(std::move(options));
                                           } });
    // The renderer is handed back to the settings code, which draws it for the tab.
    return renderProfileForm;
}

}
