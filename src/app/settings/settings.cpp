/*
 * Builds the settings page as markup and registers it with its actions. The page has a side bar of
 * tab buttons grouped under headings, a header, an optional summary strip and the content of the
 * shown tab. The preferences, help and about tabs are drawn here; the other tabs come from
 * sections that other groups register under the slot name "settings.<tab>". Before each drawing,
 * settingsGuard runs the guards stored per tab in the app's TabGuards screen state, and every tab
 * change goes through setSettingsTab. The template and signature actions write into
 * state().config, save and toast, and refuse with an error toast while configReadOnly holds.
 */
#include "app/settings/settings.h"

#include <map>
#include <vector>

#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"

namespace fenira::app::settings {

using html::el;
using html::Markup;
using html::text;

namespace {

    // Addresses of the product, its questions page, the maker and the support mailbox.
    constexpr const char* PRODUCT_URL = "https://www.fenira.ch";
    constexpr const char* FAQ_URL = "https://www.fenira.ch/faq";
    constexpr const char* MAKER_URL = "https://www.orsanworks.ch";
    constexpr const char* SUPPORT_MAIL = "mailto:support@orsanworks.ch?subject=Fenira";

    // One side-bar entry: id is the tab id and also the suffix of the keys "settings.idx_<id>" and
    // "settings.hint_<id>"; group is the key of the heading the entry sits under.
    struct TabDef {
        std::string_view id;
        std::string_view group;
        ui::Icon icon; // decorative
    };
    // Entries of one group must stay adjacent, because renderSettings opens a new heading each
    // time group differs from the entry before; a split group would show its heading twice.
    // shownTab and setSettingsTab accept the ids of SETTINGS_TABS, so both lists must hold the
    // same ids for every reachable tab to have a button.
    constexpr TabDef TABS[] = {
        { "profile", "settings.grp_company", ui::Icon::Building },
        { "prefs", "settings.grp_company", ui::Icon::Sliders },
        { "security", "settings.grp_data", ui::Icon::Lock },
        { "backup", "settings.grp_data", ui::Icon::Download },
        { "verify", "settings.grp_data", ui::Icon::ShieldCheck },
        { "help", "settings.grp_account", ui::Icon::Help },
        { "about", "settings.grp_account", ui::Icon::Info },
    };

    // Tab slots and preference sub-slots share one name space: "security" becomes
    // "settings.security" and "prefs.terms" becomes "settings.prefs.terms".
    std::string slot(const std::string& tab) { return "settings." + tab; }

    // Guards the other groups hand in for a tab: each runs before a drawing while its tab is shown (the
    // profile form opens its draft there). Filled at registration, read by the settings page's guard.
    struct TabGuards {
        // Guards per tab id, kept in registration order; std::less<> lets find take other string
        // types without building a key string.
        std::map<std::string, std::vector<ViewGuard>, std::less<>> byTab;
    };

    // An unknown or empty tab falls back to "profile", the same fallback setSettingsTab applies,
    // so the page guard and the renderer always agree on the tab.
    std::string shownTab(const UiState& ui) { return isSettingsTab(ui.settingsTab) ? ui.settingsTab : "profile"; }

    // A card is a title, a muted hint line and one action below them.
    Markup card(const std::string& title, const std::string& hint, const Markup& action)
    {
        return el("div", { { "class", "card settings-card" } },
            { el("h3", { { "class", "card-title" } }, { text(title) }),
                el("p", { { "class", "muted" } }, { text(hint) }), action });
    }

    // The hint paragraph is left out when empty, as the help tab's shortcut heading does by
    // passing {}.
    Markup sectionHead(const std::string& title, const std::string& hint)
    {
        Markup out = el("h2", { { "class", "section-title" } }, { text(title) });
        if (!hint.empty())
            out += el("p", { { "class", "muted section-hint" } }, { text(hint) });
        return out;
    }

    // A link within a sentence that moves to another settings tab.
    Markup tabLink(const std::string& label, const std::string& tab)
    {
        return ui::button(
            { .label = label, .action = "settings.tab", .variant = ui::Variant::Link, .args = { { "tab", tab } } });
    }

    // The address is handed to the openUrl action as its "url" argument instead of being placed in
    // an href.
    Markup openUrlButton(const std::string& label, const std::string& url)
    {
        return ui::button({ .label = label, .action = "openUrl", .args = { { "url", url } } });
    }

    // True as soon as one entry under "shortcuts" is a non-empty string. A non-object field, or
    // entries that are "" or not strings, count as no override: {"save": ""} gives false, so the
    // reset button stays hidden.
    bool hasShortcutOverrides(const Json& config)
    {
        const Json& overrides = util::field(config, "shortcuts");
        if (overrides.is_object())
            for (const auto& [name, combo] : overrides.items())
                if (combo.is_string() && !combo.get<std::string>().empty())
                    return true;
        return false;
    }

    // Action name and label key per shortcut. The order here is the row order on both the
    // preferences and the help tab, and the name is what getShortcut reads and what
    // shortcut.capture receives.
    constexpr std::pair<std::string_view, std::string_view> SHORTCUT_LABELS[]
        = { { "newInvoice", "help.sc_new_invoice" }, { "save", "help.sc_save" }, { "lock", "help.sc_lock" },
              { "search", "help.sc_search" } };

    Platform hostPlatform(const ViewContext& ctx)
    {
        // The host reports "macos" or "darwin" for Mac key labels; every other value, including an
        // empty one, is drawn as Other.
        const auto platform = ctx.host().osFacts().platform;
        return platform == "macos" || platform == "darwin" ? Platform::Mac : Platform::Other;
    }

    // ---- preferences ----

    Markup emailField(const std::string& key, const std::string& label, const std::string& shown, int rows,
        const std::string& placeholder, bool readOnly)
    {
        // Saved when the field is left (one save and one toast per edit, not per keystroke).
        ui::Report report { .input = {}, .change = "prefs.emailTpl", .args = { { "key", key } } };
        // The same id goes to the control and to the label's forId, which ties the two together.
        std::string id = "pref-" + key;
        Markup control;
        // rows selects the control: 0 gives a one-line input (the subject), any other value a text
        // area of that height (6 for the body, 4 for the signature). Only the text area uses the
        // placeholder.
        if (rows == 0) {
            ui::TextInput input;
            input.id = id;
            input.value = shown;
            input.report = report;
            input.disabled = readOnly;
            control = ui::textInput(input);
        } else {
            ui::TextArea area;
            area.id = id;
            area.value = shown;
            area.rows = rows;
            area.placeholder = placeholder;
            area.report = report;
            area.disabled = readOnly;
            control = ui::textArea(area);
        }
        return ui::field({ .label = label, .forId = id, .control = control });
    }

    Markup emailSection(const ViewContext& ctx, bool readOnly)
    {
        const Json& config = ctx.state().config;
        Markup out = sectionHead(ctx.t("prefs.section_email"), ctx.t("prefs.email_hint"));
        // Stored values; an empty one means no template of the user's own.
        std::string subject = util::str(config, "emailSubjectTpl");
        std::string body = util::str(config, "emailBodyTpl");
        std::string signature = util::str(config, "emailSignatureTpl");
        // An empty subject or body shows the standard text. onChangeEmailTpl clears a value equal
        // to that text, so leaving the field untouched stores nothing.
        out += emailField("emailSubjectTpl", ctx.t("prefs.email_subject"),
            subject.empty() ? ctx.t("email.subject_tpl") : subject, 0, "", readOnly);
        out += emailField(
            "emailBodyTpl", ctx.t("prefs.email_body"), body.empty() ? ctx.t("email.body_tpl") : body, 6, "", readOnly);
        // The signature has no standard text; the company name serves only as its placeholder.
        out += emailField(
            "emailSignatureTpl", ctx.t("prefs.email_signature"), signature, 4, util::str(config, "name"), readOnly);
        out += el("div", { { "class", "row-actions" } },
            { ui::button({ .label = ctx.t("prefs.sig_use_template"),
                  .action = "prefs.sigTemplate",
                  .variant = ui::Variant::Ghost,
                  .size = ui::Size::Small,
                  .disabled = readOnly }),
                el("span", { { "class", "muted small" } }, { text(ctx.t("prefs.email_signature_hint")) }) });
        out += el("h3", { { "class", "subsection-title" } }, { text(ctx.t("prefs.sig_html_title")) });
        // The page forbids inline styles: the preview draws the parts of the copied signature with the page's own
        // classes, and the runtime turns data-brand-color into the colour its rule, name and link use.
        SignatureParts parts = signatureParts(config);
        // The colour is passed as a data attribute and not as a style, in line with the page's ban
        // on inline styles noted above.
        auto preview = el("div",
            { { "class", "sig-preview" }, { "id", "sig-preview" },
                { std::string(ui::data::BRAND_COLOR), parts.color } });
        if (!parts.logo.empty())
            preview.add(el("img", { { "class", "sig-logo" }, { "src", parts.logo }, { "alt", "" } }));
        auto lines = el("div", { { "class", "sig-lines" } });
        lines.add(el("strong", { { "class", "sig-name" } }, { text(parts.name) }));
        if (!parts.slogan.empty())
            lines.add(el("div", { { "class", "sig-line sig-slogan" } }, { text(parts.slogan) }));
        // The address and contact lines are each added only when not empty.
        for (const std::string* line : { &parts.address, &parts.contact })
            if (!line->empty())
                lines.add(el("div", { { "class", "sig-line" } }, { text(*line) }));
        if (!parts.site.empty())
            lines.add(el("div", { { "class", "sig-line" } },
                { el("a", { { "class", "sig-site" }, { "href", "https://" + parts.site } }, { text(parts.site) }) }));
        preview.add(lines);
        out += preview;
        out += el("div", { { "class", "row-actions" } },
            { ui::button({ .label = ctx.t("prefs.sig_copy"), .action = "prefs.sigCopy", .size = ui::Size::Small }),
                el("span", { { "class", "muted small" } }, { text(ctx.t("prefs.sig_html_hint")) }) });
        // Reset shows only while at least one template is stored. After prefs.emailReset writes ""
        // to all three, the next render hides it.
        if (!subject.empty() || !body.empty() || !signature.empty())
            out += ui::button({ .label = ctx.t("prefs.email_reset"),
                .action = "prefs.emailReset",
                .variant = ui::Variant::Ghost,
                .size = ui::Size::Small,
                .id = "pref-email-reset",
                .disabled = readOnly });
        return el("section", { { "class", "settings-section" }, { "id", "prefs-email" } }, { out });
    }

    Markup shortcutsSection(const ViewContext& ctx)
    {
        Markup out = sectionHead(ctx.t("help.shortcuts_title"), ctx.t("help.sc_hint"));
        auto list = el("div", { { "class", "shortcut-rows" } });
        // While a capture is under way for a name, that row only shows a press prompt and a cancel
        // button in place of its key label and change button.
        const auto& capture = ctx.app().shortcutCapture();
        Platform platform = hostPlatform(ctx);
        for (const auto& [name, labelKey] : SHORTCUT_LABELS) {
            bool recording = capture && *capture == name;
            auto row = el("div",
                { { "class", recording ? "shortcut-row recording" : "shortcut-row" },
                    { "id", "sc-row-" + std::string(name) } });
            row.add(el("span", { { "class", "shortcut-name" } }, { text(ctx.t(labelKey)) }));
            if (recording) {
                row.add(el("span", { { "class", "kbd pulse" } }, { text(ctx.t("help.sc_press")) }));
                row.add(ui::button({ .label = ctx.t("common.cancel"),
                    .action = "shortcut.cancelCapture",
                    .variant = ui::Variant::Ghost,
                    .size = ui::Size::Small }));
            } else {
                row.add(el("span", { { "class", "kbd mono" } },
                    { text(shortcutLabel(getShortcut(ctx.state(), name), platform)) }));
                row.add(ui::button({ .label = ctx.t("help.sc_change"),
                    .action = "shortcut.capture",
                    .variant = ui::Variant::Ghost,
                    .size = ui::Size::Small,
                    .args = { { "name", std::string(name) } } }));
            }
            list.add(row);
        }
        out += list;
        // The reset button appears only when at least one override in config would change a key
        // label.
        if (hasShortcutOverrides(ctx.state().config))
            out += ui::button({ .label = ctx.t("help.sc_reset"),
                .action = "shortcut.reset",
                .variant = ui::Variant::Ghost,
                .size = ui::Size::Small,
                .id = "sc-reset" });
        return el("section", { { "class", "settings-section" }, { "id", "prefs-shortcuts" } }, { out });
    }

    Markup updatesSection(const ViewContext& ctx)
    {
        // Store builds drop the whole section, including the update controls contributed to
        // "prefs.updates".
        if (ctx.host().isStoreBuild())
            return {};
        Markup out = sectionHead(ctx.t("prefs.section_updates"), ctx.t("prefs.updates_hint"));
        // The check button and the time of the last check belong to the update client, which contributes them.
        out += ctx.sections(slot("prefs.updates"));
        ui::Checkbox autoUpdate;
        autoUpdate.id = "pref-auto-update";
        autoUpdate.report = { .input = {}, .change = "prefs.autoUpdate" };
        // Checked means updates are off: the box mirrors "autoUpdateDisabled", which
        // prefs.autoUpdate writes.
        autoUpdate.checked = util::truthy(ctx.state().config, "autoUpdateDisabled");
        autoUpdate.label = ctx.t("prefs.disable_auto_update");
        out += ui::checkbox(autoUpdate);
        return el("section", { { "class", "settings-section" }, { "id", "prefs-updates" } }, { out });
    }

    // Section order on the tab: language, the read-only notice, the contributed terms, e-mail,
    // shortcuts and updates.
    Markup prefsTab(const ViewContext& ctx)
    {
        Markup out;
        ui::Select lang;
        lang.id = "pref-lang";
        lang.report = { .input = {}, .change = "setLang" };
        lang.extra = { { "aria-label", ctx.t("settings.section_lang") } };
        // Each option's label is looked up with that option's own code, not with the current
        // language.
        for (const auto& code : i18n::i18nLangCodes())
            lang.options.push_back({ code, i18n::t(code, "lang.name") });
        lang.selected = ctx.state().lang;
        out += el("section", { { "class", "settings-section" }, { "id", "prefs-lang" } },
            { sectionHead(ctx.t("settings.section_lang"), ctx.t("settings.lang_help")), ui::select(lang),
                el("p", { { "class", "muted small" } },
                    { text(ctx.t("prefs.invoice_defaults_hint_moved") + " "),
                        tabLink(ctx.t("settings.idx_profile"), "profile") }) });
        // Read-only disables the template fields and their buttons. The copy button, the shortcuts
        // and the update box stay usable.
        bool readOnly = configReadOnly(ctx.state().config);
        if (readOnly) {
            out += el("div", { { "class", "notice notice-lock" }, { "role", "note" } },
                { el("strong", {}, { text("◆ " + ctx.t("sync.config_readonly_title")) }),
                    el("p", {}, { text(ctx.t("sync.config_readonly")) }) });
        }
        // The payment terms and reminders section comes from the reminders screens.
        out += ctx.sections(slot("prefs.terms"));
        out += emailSection(ctx, readOnly);
        out += shortcutsSection(ctx);
        out += updatesSection(ctx);
        return out;
    }

    // ---- help and about ----

    Markup helpTab(const ViewContext& ctx)
    {
        Markup out = sectionHead(ctx.t("help.section_title"), ctx.t("help.section_intro"));
        out += el("div", { { "class", "card-grid" } },
            { card(ctx.t("help.tutorial_title"), ctx.t("help.tutorial_help"),
                  ui::button({ .label = ctx.t("help.tutorial_btn"),
                      .action = "tutorial.start",
                      .variant = ui::Variant::Primary,
                      .id = "help-start-tutorial" })),
                card(ctx.t("help.verify_title"), ctx.t("help.verify_hint"),
                    ui::button({ .label = ctx.t("help.verify_btn"),
                        .action = "settings.tab",
                        .args = { { "tab", "verify" } } })) });
        out += sectionHead(ctx.t("help.section_resources"), ctx.t("help.resources_hint"));
        out += el("div", { { "class", "card-grid" } },
            { card(ctx.t("help.faq_title"), FAQ_URL, openUrlButton(ctx.t("help.faq_title"), FAQ_URL)),
                card(ctx.t("help.contact_title"), "support@orsanworks.ch",
                    openUrlButton(ctx.t("help.contact_title"), SUPPORT_MAIL)) });
        out += sectionHead(ctx.t("help.shortcuts_title"), {});
        auto list = el("dl", { { "class", "shortcut-list" } });
        Platform platform = hostPlatform(ctx);
        for (const auto& [name, labelKey] : SHORTCUT_LABELS) {
            list.add(el("dt", {}, { text(ctx.t(labelKey)) }));
            list.add(el(
                "dd", { { "class", "kbd mono" } }, { text(shortcutLabel(getShortcut(ctx.state(), name), platform)) }));
        }
        // Esc is a fixed row outside SHORTCUT_LABELS, so it can't be captured or reset.
        list.add(el("dt", {}, { text(ctx.t("help.sc_close")) }));
        list.add(el("dd", { { "class", "kbd mono" } }, { text("Esc") }));
        out += list;
        out += el("p", { { "class", "muted small" } },
            { text(ctx.t("help.sc_configure_in") + " "), tabLink(ctx.t("settings.idx_prefs"), "prefs") });
        return out;
    }

    std::string runningVersion(const ViewContext& ctx)
    {
        std::string version = ctx.host().appVersion();
        // An empty version from the host is shown as a dash.
        return version.empty() ? std::string("—") : version;
    }

    Markup aboutTab(const ViewContext& ctx)
    {
        Markup out;
        out += el("div", { { "class", "about-head" } },
            { el("div", { { "class", "brand-mark brand-mark-large" } }, { text("Orsanworks") }),
                el("h2", { { "class", "title" } }, { text("Fenira") }), el("p", {}, { text(ctx.t("about.product")) }),
                el("p", { { "class", "muted" } }, { text(ctx.t("about.tagline")) }),
                el("p", { { "class", "muted small" } },
                    { text(ctx.t("about.created_by") + " Orsanworks · " + ctx.t("about.version") + " "
                        + runningVersion(ctx)) }) });
        out += el("div", { { "class", "card-grid" } },
            { card("Fenira", ctx.t("about.fenira_hint"),
                  openUrlButton(ctx.t("about.visit") + " · www.fenira.ch", PRODUCT_URL)),
                card("Orsanworks", ctx.t("about.orsanworks_hint"),
                    openUrlButton(ctx.t("about.visit") + " · www.orsanworks.ch", MAKER_URL)) });
        return out;
    }

    // Only the profile and about tabs have a strip; every other tab gets empty markup.
    Markup summaryStrip(const ViewContext& ctx, const std::string& tab)
    {
        const Json& config = ctx.state().config;
        if (tab == "profile") {
            // Only what the profile already holds: a profile still empty shows no strip, not a lone dash.
            Markup items;
            std::string name = util::trim(util::str(config, "name"));
            // Trimming drops the joining space: zip "8000" with no city gives "8000", and two
            // empty fields give "", so no place line is drawn.
            std::string place = util::trim(util::str(config, "zip") + " " + util::str(config, "city"));
            if (!name.empty() || !place.empty()) {
                auto who = el("div", { { "class", "summary-item" } });
                if (!name.empty())
                    who.add(el("strong", {}, { text(name) }));
                if (!place.empty())
                    who.add(el("div", { { "class", "muted small" } }, { text(place) }));
                items += who;
            }
            std::string iban = util::str(config, "iban");
            if (!iban.empty())
                items += el("div", { { "class", "summary-item" } },
                    { el("span", { { "class", "eyebrow" } }, { text("IBAN") }),
                        el("div", { { "class", "mono" } }, { text(qrbill::formatIBAN(iban)) }) });
            // No name, place or IBAN means no strip at all.
            if (items.empty())
                return {};
            return el("div", { { "class", "summary-strip" } }, { items });
        }
        if (tab == "about") {
            // The year of today's date from the host (the view reads no clock of its own).
            std::string year = ctx.today().substr(0, 4);
            return el("div", { { "class", "summary-strip" } },
                { el("div", { { "class", "summary-item" } },
                      { el("strong", {}, { text("Fenira " + runningVersion(ctx)) }),
                          el("div", { { "class", "muted small" } }, { text("by Orsanworks") }) }),
                    el("div", { { "class", "summary-item" } },
                        { el("span", { { "class", "eyebrow" } }, { text("Build") }),
                            el("div", { { "class", "mono" } }, { text(year) }) }) });
        }
        return {};
    }

    Markup contributedTab(const ViewContext& ctx, const std::string& tab)
    {
        // All sections registered for the tab, in registration order. If there are none, an empty
        // state shows, using the third argument as its text when the key gives nothing.
        Markup out = ctx.sections(slot(tab));
        if (out.empty())
            out = ui::emptyState(ctx.t("settings.idx_" + tab),
                ctx.t("app.view_pending", {}, "This screen is not part of this build yet. Your data is unaffected."));
        return out;
    }

    Markup tabButton(const ViewContext& ctx, const TabDef& def, bool current)
    {
        std::string id(def.id);
        // Only the current tab's button gets the "active" class.
        return ui::button({ .label = ctx.t("settings.idx_" + id),
            .action = "settings.tab",
            .variant = ui::Variant::Ghost,
            .args = { { "tab", id } },
            .id = "settings-tab-" + id,
            .extraClass = current ? "settings-tab active" : "settings-tab",
            .icon = ui::icon(def.icon),
            .extra = { { "data-tour", "settings-tab-" + id }, { "aria-current", "page", current } } });
    }

    Markup renderSettings(const ViewContext& ctx)
    {
        // The tab is resolved once and used for the title, hint, side-bar highlight, strip and
        // content id.
        std::string tab = shownTab(ctx.ui());
        Markup page;
        // The disk-backup reminder banner of the backup screens.
        page += ctx.sections(slot("banner"));
        page += el("header", { { "class", "page-head settings-head" } },
            { el("div", { { "class", "eyebrow" } }, { text(ctx.t("settings.title")) }),
                el("h1", { { "class", "page-title" }, { "id", "settings-title" } },
                    { text(ctx.t("settings.idx_" + tab)) }),
                el("p", { { "class", "muted" } }, { text(ctx.t("settings.hint_" + tab)) }) });

        auto side = el("nav", { { "class", "settings-side" }, { "aria-label", ctx.t("settings.title") } });
        // group starts empty, so the first entry always opens a heading.
        std::string_view group;
        for (const auto& def : TABS) {
            if (def.group != group) {
                group = def.group;
                side.add(el("div", { { "class", "settings-group" } }, { text(ctx.t(group)) }));
            }
            side.add(tabButton(ctx, def, def.id == tab));
        }

        Markup content = summaryStrip(ctx, tab);
        // The profile tab is drawn from its slot alone. Unlike contributedTab, it has no
        // empty-state fallback when nothing is registered.
        if (tab == "profile")
            content += ctx.sections(slot("profile"));
        else if (tab == "prefs")
            content += prefsTab(ctx);
        else if (tab == "help")
            content += helpTab(ctx);
        else if (tab == "about")
            content += aboutTab(ctx);
        else
            content += contributedTab(ctx, tab);

        page += el("div", { { "class", "settings-layout" } },
            { side, el("div", { { "class", "settings-main" }, { "id", "settings-" + tab } }, { content }) });
        return el("section", { { "class", "page settings-page" } }, { page });
    }

    // Before each drawing of the settings page: the guards of the tab shown.
    void settingsGuard(App& app)
    {
        // The tab is read from the UI state at call time, so a guard runs only for the tab that is
        // about to be drawn.
        const auto& guards = app.screen<TabGuards>().byTab;
        auto found = guards.find(shownTab(app.ui()));
        if (found == guards.end())
            return;
        for (const auto& guard : found->second)
            guard(app);
    }

    void onChangeEmailTpl(App& app, const std::string& key, const std::string& value)
    {
        // Any other key from the event is ignored, so this action can write only these three
        // config fields.
        if (key != "emailSubjectTpl" && key != "emailBodyTpl" && key != "emailSignatureTpl")
            return;
        if (configReadOnly(app.state().config)) {
            app.toast(app.t("sync.config_readonly"), "err");
            // Rendering redraws the field from config, so the rejected text is replaced by the
            // stored value.
            app.render();
            return;
        }
        std::string stored = value;
        // A value of only whitespace is stored as empty; any other value is stored untrimmed.
        if (util::trim(value).empty())
            stored.clear();
        // The standard text shown in an untouched field is not an own template.
        if ((key == "emailSubjectTpl" && stored == app.t("email.subject_tpl"))
            || (key == "emailBodyTpl" && stored == app.t("email.body_tpl")))
            stored.clear();
        // There is no render on success: the field already shows what was typed.
        app.state().config[key] = stored;
        app.saveState();
        app.toast(app.t("common.saved"));
    }

}

bool isSettingsTab(std::string_view tab)
{
    // Linear scan of the seven ids of SETTINGS_TABS.
    for (auto id : SETTINGS_TABS)
        if (id == tab)
            return true;
    return false;
}

bool configReadOnly(const Json& config)
{
    const Json& sync = util::field(config, "sync");
    // Read-only needs both flags: sync enabled and this device not the primary. A primary device,
    // or one with sync off, edits normally.
    return util::truthy(sync, "enabled") && !util::truthy(sync, "isPrimary");
}

void registerSettingsSection(App& app, const std::string& tab, PageRenderer section)
{
    app.registerSection(slot(tab), std::move(section));
}

void registerSettingsTabGuard(App& app, const std::string& tab, ViewGuard guard)
{
    // A tab can hold several guards; the first registration creates its list, and they run in push
    // order.
    app.screen<TabGuards>().byTab[tab].push_back(std::move(guard));
}

void setSettingsTab(App& app, const std::string& requested)
{
    // An unknown id is turned into "profile" before any check.
    std::string tab = isSettingsTab(requested) ? requested : "profile";
    auto& ui = app.ui();
    // The prompt appears only when leaving the profile tab with unsaved changes. Staying on
    // profile, or leaving another tab, switches at once.
    if (ui.configDirty && ui.settingsTab == "profile" && tab != "profile") {
        ConfirmOptions options;
        options.title = app.t("settings.unsaved_title");
        options.message = app.t("settings.unsaved_warn");
        options.confirmLabel = app.t("settings.unsaved_continue");
        // The tab is captured by value. On confirm the dirty flag is cleared and the tab set
        // directly; the allowSettingsTab hook is not consulted on this path.
        options.onConfirm = [tab](App& a, const std::string&) {
            a.ui().configDirty = false;
            a.ui().settingsTab = tab;
            a.render();
        };
        app.askConfirm(std::move(options));
        return;
    }
    // The hook is optional. When it is set and returns false, the tab stays and nothing is
    // rendered.
    if (app.hooks().allowSettingsTab && !app.hooks().allowSettingsTab(app, tab))
        return;
    ui.settingsTab = tab;
    app.render();
}

void registerSettings(App& app)
{
    using G = ActionGuard;
    // settingsGuard is given as the page guard, so the tab guards run before each drawing of this
    // page.
    app.registerPage("settings", renderSettings, settingsGuard);
    app.registerAction("settings.tab", { { { "tab", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                            setSettingsTab(a, util::str(e.args, "tab"));
                                        } });
    // A value that is not a string arrives as "", which onChangeEmailTpl stores as a cleared
    // template.
    app.registerAction("prefs.emailTpl", { { { "key", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                              onChangeEmailTpl(a, util::str(e.args, "key"),
                                                  e.value.is_string() ? e.value.get<std::string>() : std::string());
                                          } });
    app.registerAction(
        "prefs.emailReset", { {}, G::Profile, [](App& a, const Event&) {
                                 // Unlike onChangeEmailTpl, this refusal shows the error toast
                                 // without a render.
                                 if (configReadOnly(a.state().config)) {
                                     a.toast(a.t("sync.config_readonly"), "err");
                                     return;
                                 }
                                 // The keys are set to "" rather than erased; emailSection treats
                                 // empty as no template of the user's own.
                                 for (const char* key : { "emailSubjectTpl", "emailBodyTpl", "emailSignatureTpl" })
                                     a.state().config[key] = "";
                                 a.saveState();
                                 a.render();
                                 a.toast(a.t("common.saved"));
                             } });
    app.registerAction("prefs.sigTemplate", { {}, G::Profile, [](App& a, const Event&) {
                                                 if (configReadOnly(a.state().config)) {
                                                     a.toast(a.t("sync.config_readonly"), "err");
                                                     return;
                                                 }
                                                 // Overwrites any stored signature with one built
                                                 // from the current config and language.
                                                 a.state().config["emailSignatureTpl"]
                                                     = signatureTemplate(a.state().config, a.state().lang);
                                                 a.saveState();
                                                 a.render();
                                                 a.toast(a.t("common.saved"));
                                             } });
    app.registerAction("prefs.sigCopy",
        { {}, G::Profile, [](App& a, const Event&) {
             // Rich text for the e-mail programs, with the plain signature for those
             // that paste text only.
             ClipboardContent content { plainSignature(a.state().config), buildHtmlSignature(a.state().config) };
             // The two keys name the toast for success and for failure of the copy.
             a.copyToClipboard(std::move(content), "prefs.sig_copied", "prefs.sig_copy_failed");
         } });
    app.registerAction("prefs.autoUpdate", { {}, G::Profile, [](App& a, const Event& e) {
                                                // Any value that is not a boolean counts as false,
                                                // which turns automatic updates on.
                                                bool disabled = e.value.is_boolean() && e.value.get<bool>();
                                                // A config that is not an object is replaced by the
                                                // defaults before the key is written. This action
                                                // has no read-only check.
                                                if (!a.state().config.is_object())
                                                    a.state().config = model::DEFAULT_CONFIG();
                                                a.state().config["autoUpdateDisabled"] = disabled;
                                                a.saveState();
                                                a.render();
                                                a.toast(
                                                    a.t(disabled ? "prefs.update_off_toast" : "prefs.update_on_toast"));
                                            } });
}

}
