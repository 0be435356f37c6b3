#include "app/settings/settings.h"

#include <ctime>

#include "core/i18n/i18n.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"

namespace fenira::app::settings {

using html::Attrs;
using html::el;
using html::Markup;
using html::text;

namespace {

    // Addresses of the product, its questions page, the maker and the support mailbox.
    constexpr const char* PRODUCT_URL = "https://www.fenira.ch";
    constexpr const char* FAQ_URL = "https://www.fenira.ch/faq";
    constexpr const char* MAKER_URL = "https://www.orsanworks.ch";
    constexpr const char* SUPPORT_MAIL = "mailto:support@orsanworks.ch?subject=Fenira";

    struct TabDef {
        std::string_view id;
        std::string_view group;
        std::string_view icon; // a glyph, decorative
    };
    constexpr TabDef TABS[] = {
        { "profile", "settings.grp_company", "◼" },
        { "prefs", "settings.grp_company", "⚙" },
        { "security", "settings.grp_data", "◆" },
        { "backup", "settings.grp_data", "⇩" },
        { "verify", "settings.grp_data", "✓" },
        { "help", "settings.grp_account", "?" },
        { "about", "settings.grp_account", "i" },
    };

    Markup button(const std::string& label, const std::string& action, const std::string& cls, Attrs extra = {})
    {
        Attrs attrs { { "type", "button" }, { "class", cls }, { "data-action", action } };
        for (auto& a : extra)
            attrs.push_back(std::move(a));
        return el("button", std::move(attrs)).add(text(label));
    }

    std::string slot(const std::string& tab) { return "settings." + tab; }

    Markup sectionsOf(App& app, const std::string& tab) { return ViewContext(app).sections(slot(tab)); }

    Markup card(const std::string& title, const std::string& hint, const Markup& action)
    {
        return el("div", { { "class", "card settings-card" } },
            { el("h3", { { "class", "card-title" } }, { text(title) }),
                el("p", { { "class", "muted" } }, { text(hint) }), action });
    }

    Markup sectionHead(const std::string& title, const std::string& hint)
    {
        Markup out = el("h2", { { "class", "section-title" } }, { text(title) });
        if (!hint.empty())
            out += el("p", { { "class", "muted section-hint" } }, { text(hint) });
        return out;
    }

    std::string shortcutOverrideCount(const Json& config)
    {
        int n = 0;
        const Json& overrides = util::field(config, "shortcuts");
        if (overrides.is_object())
            for (const auto& [name, combo] : overrides.items())
                if (combo.is_string() && !combo.get<std::string>().empty())
                    ++n;
        return std::to_string(n);
    }

    constexpr std::pair<std::string_view, std::string_view> SHORTCUT_LABELS[]
        = { { "newInvoice", "help.sc_new_invoice" }, { "save", "help.sc_save" }, { "lock", "help.sc_lock" },
              { "search", "help.sc_search" } };

    Platform hostPlatform(App& app)
    {
        return app.host().osFacts().platform == "macos" || app.host().osFacts().platform == "darwin" ? Platform::Mac
                                                                                                     : Platform::Other;
    }

    // ---- preferences ----

    Markup emailSection(App& app, bool readOnly)
    {
        const Json& config = app.state().config;
        Markup out = sectionHead(app.t("prefs.section_email"), app.t("prefs.email_hint"));
        auto field = [&](const std::string& key, const std::string& label, const std::string& shown, int rows,
                         const std::string& placeholder) {
            auto wrap = el("label", { { "class", "field-wrap" } });
            wrap.add(el("span", { { "class", "field-label" } }, { text(label) }));
            if (rows == 0) {
                wrap.add(el("input",
                    { { "class", "field" }, { "type", "text" }, { "id", "pref-" + key }, { "value", shown },
                        { "data-change", "prefs.emailTpl" }, { "data-arg-key", key }, { "disabled", "", readOnly } }));
            } else {
                wrap.add(el("textarea",
                    { { "class", "field" }, { "rows", std::to_string(rows) }, { "id", "pref-" + key },
                        { "placeholder", placeholder }, { "data-change", "prefs.emailTpl" }, { "data-arg-key", key },
                        { "disabled", "", readOnly } })
                             .add(text(shown)));
            }
            return Markup(wrap);
        };
        std::string subject = util::str(config, "emailSubjectTpl");
        std::string body = util::str(config, "emailBodyTpl");
        std::string signature = util::str(config, "emailSignatureTpl");
        out += field("emailSubjectTpl", app.t("prefs.email_subject"),
            subject.empty() ? app.t("email.subject_tpl") : subject, 0, "");
        out += field("emailBodyTpl", app.t("prefs.email_body"), body.empty() ? app.t("email.body_tpl") : body, 6, "");
        out += field("emailSignatureTpl", app.t("prefs.email_signature"), signature, 4, util::str(config, "name"));
        out += el("div", { { "class", "row-actions" } },
            { button(app.t("prefs.sig_use_template"), "prefs.sigTemplate", "btn btn-small btn-ghost",
                  { { "disabled", "", readOnly } }),
                el("span", { { "class", "muted small" } }, { text(app.t("prefs.email_signature_hint")) }) });
        out += el("h3", { { "class", "subsection-title" } }, { text(app.t("prefs.sig_html_title")) });
        // The page forbids inline styles, so the preview shows the structure with the page's own classes;
        // the copied signature carries its inline styles for the e-mail program.
        auto preview = el("div", { { "class", "sig-preview" }, { "id", "sig-preview" } });
        if (!util::str(config, "logo").empty())
            preview.add(el("img", { { "class", "sig-logo" }, { "src", util::str(config, "logo") }, { "alt", "" } }));
        auto lines = el("div", { { "class", "sig-lines" } });
        lines.add(el("strong", { { "class", "sig-name" } }, { text(util::str(config, "name")) }));
        for (const char* key : { "slogan", "email", "website" })
            if (!util::str(config, key).empty())
                lines.add(el("div", { { "class", "sig-line" } }, { text(util::str(config, key)) }));
        preview.add(lines);
        out += preview;
        out += el("div", { { "class", "row-actions" } },
            { button(app.t("prefs.sig_copy"), "prefs.sigCopy", "btn btn-small"),
                el("span", { { "class", "muted small" } }, { text(app.t("prefs.sig_html_hint")) }) });
        if (!subject.empty() || !body.empty() || !signature.empty())
            out += button(app.t("prefs.email_reset"), "prefs.emailReset", "btn btn-small btn-ghost",
                { { "id", "pref-email-reset" }, { "disabled", "", readOnly } });
        return el("section", { { "class", "settings-section" }, { "id", "prefs-email" } }, { out });
    }

    Markup shortcutsSection(App& app)
    {
        Markup out = sectionHead(app.t("help.shortcuts_title"), app.t("help.sc_hint"));
        auto list = el("div", { { "class", "shortcut-rows" } });
        const auto& capture = app.shortcutCapture();
        Platform platform = hostPlatform(app);
        for (const auto& [name, labelKey] : SHORTCUT_LABELS) {
            bool recording = capture && *capture == name;
            auto row = el("div",
                { { "class", recording ? "shortcut-row recording" : "shortcut-row" },
                    { "id", "sc-row-" + std::string(name) } });
            row.add(el("span", { { "class", "shortcut-name" } }, { text(app.t(labelKey)) }));
            if (recording) {
                row.add(el("span", { { "class", "kbd pulse" } }, { text(app.t("help.sc_press")) }));
                row.add(button(app.t("common.cancel"), "shortcut.cancelCapture", "btn btn-small btn-ghost"));
            } else {
                row.add(el("span", { { "class", "kbd mono" } },
                    { text(shortcutLabel(getShortcut(app.state(), name), platform)) }));
                row.add(button(app.t("help.sc_change"), "shortcut.capture", "btn btn-small btn-ghost",
                    { { "data-arg-name", std::string(name) } }));
            }
            list.add(row);
        }
        out += list;
        if (shortcutOverrideCount(app.state().config) != "0")
            out += button(
                app.t("help.sc_reset"), "shortcut.reset", "btn btn-small btn-ghost", { { "id", "sc-reset" } });
        return el("section", { { "class", "settings-section" }, { "id", "prefs-shortcuts" } }, { out });
    }

    Markup updatesSection(App& app)
    {
        if (app.host().isStoreBuild())
            return {};
        Markup out = sectionHead(app.t("prefs.section_updates"), app.t("prefs.updates_hint"));
        // The check button and the time of the last check belong to the update client, which contributes them.
        out += sectionsOf(app, "prefs.updates");
        bool disabled = util::truthy(app.state().config, "autoUpdateDisabled");
        out += el("label", { { "class", "check-row" } },
            { el("input",
                  { { "type", "checkbox" }, { "id", "pref-auto-update" }, { "data-change", "prefs.autoUpdate" },
                      { "checked", "", disabled } }),
                el("span", {}, { text(app.t("prefs.disable_auto_update")) }) });
        return el("section", { { "class", "settings-section" }, { "id", "prefs-updates" } }, { out });
    }

    Markup prefsTab(App& app)
    {
        Markup out;
        auto langSelect = el("select",
            { { "class", "field" }, { "id", "pref-lang" }, { "data-change", "setLang" },
                { "aria-label", app.t("settings.section_lang") } });
        for (const auto& code : i18n::i18nLangCodes())
            langSelect.add(el("option", { { "value", code }, { "selected", "", code == app.state().lang } })
                               .add(text(i18n::t(code, "lang.name"))));
        out += el("section", { { "class", "settings-section" }, { "id", "prefs-lang" } },
            { sectionHead(app.t("settings.section_lang"), app.t("settings.lang_help")), langSelect,
                el("p", { { "class", "muted small" } },
                    { text(app.t("prefs.invoice_defaults_hint_moved") + " "),
                        button(app.t("settings.idx_profile"), "settings.tab", "link-button",
                            { { "data-arg-tab", "profile" } }) }) });
        bool readOnly = configReadOnly(app.state().config);
        if (readOnly) {
            out += el("div", { { "class", "notice notice-lock" }, { "role", "note" } },
                { el("strong", {}, { text("◆ " + app.t("sync.config_readonly_title")) }),
                    el("p", {}, { text(app.t("sync.config_readonly")) }) });
        }
        // The payment terms and reminders section comes from the reminders screens.
        out += sectionsOf(app, "prefs.terms");
        out += emailSection(app, readOnly);
        out += shortcutsSection(app);
        out += updatesSection(app);
        return out;
    }

    // ---- help and about ----

    Markup helpTab(App& app)
    {
        Markup out = sectionHead(app.t("help.section_title"), app.t("help.section_intro"));
        out += el("div", { { "class", "card-grid" } },
            { card(app.t("help.tutorial_title"), app.t("help.tutorial_help"),
                  button(app.t("help.tutorial_btn"), "tutorial.start", "btn btn-primary",
                      { { "id", "help-start-tutorial" } })),
                card(app.t("help.verify_title"), app.t("help.verify_hint"),
                    button(app.t("help.verify_btn"), "settings.tab", "btn", { { "data-arg-tab", "verify" } })) });
        out += sectionHead(app.t("help.section_resources"), app.t("help.resources_hint"));
        out += el("div", { { "class", "card-grid" } },
            { card(app.t("help.faq_title"), FAQ_URL,
                  button(app.t("help.faq_title"), "openUrl", "btn", { { "data-arg-url", FAQ_URL } })),
                card(app.t("help.contact_title"), "support@orsanworks.ch",
                    button(app.t("help.contact_title"), "openUrl", "btn", { { "data-arg-url", SUPPORT_MAIL } })) });
        out += sectionHead(app.t("help.shortcuts_title"), {});
        auto list = el("dl", { { "class", "shortcut-list" } });
        Platform platform = hostPlatform(app);
        for (const auto& [name, labelKey] : SHORTCUT_LABELS) {
            list.add(el("dt", {}, { text(app.t(labelKey)) }));
            list.add(el(
                "dd", { { "class", "kbd mono" } }, { text(shortcutLabel(getShortcut(app.state(), name), platform)) }));
        }
        list.add(el("dt", {}, { text(app.t("help.sc_close")) }));
        list.add(el("dd", { { "class", "kbd mono" } }, { text("Esc") }));
        out += list;
        out += el("p", { { "class", "muted small" } },
            { text(app.t("help.sc_configure_in") + " "),
                button(app.t("settings.idx_prefs"), "settings.tab", "link-button", { { "data-arg-tab", "prefs" } }) });
        return out;
    }

    std::string runningVersion(App& app)
    {
        std::string version = app.host().appVersion();
        return version.empty() ? std::string("—") : version;
    }

    Markup aboutTab(App& app)
    {
        Markup out;
        out += el("div", { { "class", "about-head" } },
            { el("div", { { "class", "brand-mark brand-mark-large" } }, { text("Orsanworks") }),
                el("h2", { { "class", "title" } }, { text("Fenira") }), el("p", {}, { text(app.t("about.product")) }),
                el("p", { { "class", "muted" } }, { text(app.t("about.tagline")) }),
                el("p", { { "class", "muted small" } },
                    { text(app.t("about.created_by") + " Orsanworks · " + app.t("about.version") + " "
                        + runningVersion(app)) }) });
        out += el("div", { { "class", "card-grid" } },
            { card("Fenira", app.t("about.fenira_hint"),
                  button(app.t("about.visit") + " · www.fenira.ch", "openUrl", "btn",
                      { { "data-arg-url", PRODUCT_URL } })),
                card("Orsanworks", app.t("about.orsanworks_hint"),
                    button(app.t("about.visit") + " · www.orsanworks.ch", "openUrl", "btn",
                        { { "data-arg-url", MAKER_URL } })) });
        return out;
    }

    Markup summaryStrip(App& app, const std::string& tab)
    {
        const Json& config = app.state().config;
        if (tab == "profile") {
            auto strip = el("div", { { "class", "summary-strip" } });
            std::string name = util::str(config, "name");
            std::string place = util::trim(util::str(config, "zip") + " " + util::str(config, "city"));
            strip.add(el("div", { { "class", "summary-item" } },
                { el("strong", {}, { text(name.empty() ? "—" : name) }),
                    el("div", { { "class", "muted small" } }, { text(place) }) }));
            std::string iban = util::str(config, "iban");
            if (!iban.empty())
                strip.add(el("div", { { "class", "summary-item" } },
                    { el("span", { { "class", "eyebrow" } }, { text("IBAN") }),
                        el("div", { { "class", "mono" } }, { text(qrbill::formatIBAN(iban)) }) }));
            return strip;
        }
        if (tab == "about") {
            return el("div", { { "class", "summary-strip" } },
                { el("div", { { "class", "summary-item" } },
                      { el("strong", {}, { text("Fenira " + runningVersion(app)) }),
                          el("div", { { "class", "muted small" } }, { text("by Orsanworks") }) }),
                    el("div", { { "class", "summary-item" } },
                        { el("span", { { "class", "eyebrow" } }, { text("Build") }),
                            el("div", { { "class", "mono" } }, { text(std::to_string(app.host().now().year())) }) }) });
        }
        return {};
    }

    Markup contributedTab(App& app, const std::string& tab)
    {
        Markup out = sectionsOf(app, tab);
        if (out.empty())
            out = app.emptyState(app.t("settings.idx_" + tab),
                app.t("app.view_pending", {}, "This screen is not part of this build yet. Your data is unaffected."));
        return out;
    }

    Markup renderSettings(App& app)
    {
        std::string tab = isSettingsTab(app.ui().settingsTab) ? app.ui().settingsTab : "profile";
        Markup page;
        // The disk-backup reminder banner of the backup screens.
        page += sectionsOf(app, "banner");
        page += el("header", { { "class", "page-head settings-head" } },
            { el("div", { { "class", "eyebrow" } }, { text(app.t("settings.title")) }),
                el("h1", { { "class", "page-title" }, { "id", "settings-title" } },
                    { text(app.t("settings.idx_" + tab)) }),
                el("p", { { "class", "muted" } }, { text(app.t("settings.hint_" + tab)) }) });

        auto side = el("nav", { { "class", "settings-side" }, { "aria-label", app.t("settings.title") } });
        std::string_view group;
        for (const auto& def : TABS) {
            if (def.group != group) {
                group = def.group;
                side.add(el("div", { { "class", "settings-group" } }, { text(app.t(group)) }));
            }
            bool current = def.id == tab;
            std::string id(def.id);
            side.add(el("button",
                { { "type", "button" }, { "class", current ? "settings-tab active" : "settings-tab" },
                    { "id", "settings-tab-" + id }, { "data-tour", "settings-tab-" + id },
                    { "data-action", "settings.tab" }, { "data-arg-tab", id }, { "aria-current", "page", current } })
                         .add(el("span", { { "class", "tab-icon" }, { "aria-hidden", "true" } }, { text(def.icon) }))
                         .add(text(app.t("settings.idx_" + id))));
        }

        Markup content = summaryStrip(app, tab);
        if (tab == "profile")
            content += sectionsOf(app, "profile");
        else if (tab == "prefs")
            content += prefsTab(app);
        else if (tab == "help")
            content += helpTab(app);
        else if (tab == "about")
            content += aboutTab(app);
        else
            content += contributedTab(app, tab);

        page += el("div", { { "class", "settings-layout" } },
            { side, el("div", { { "class", "settings-main" }, { "id", "settings-" + tab } }, { content }) });
        return app.shell(el("section", { { "class", "page settings-page" } }, { page }));
    }

    void onChangeEmailTpl(App& app, const std::string& key, const std::string& value)
    {
        if (key != "emailSubjectTpl" && key != "emailBodyTpl" && key != "emailSignatureTpl")
            return;
        if (configReadOnly(app.state().config)) {
            app.toast(app.t("sync.config_readonly"), "err");
            app.render();
            return;
        }
        std::string stored = value;
        if (util::trim(value).empty())
            stored.clear();
        // The standard text shown in an untouched field is not an own template.
        if ((key == "emailSubjectTpl" && stored == app.t("email.subject_tpl"))
            || (key == "emailBodyTpl" && stored == app.t("email.body_tpl")))
            stored.clear();
        app.state().config[key] = stored;
        app.saveState();
        app.toast(app.t("common.saved"));
    }

}

bool isSettingsTab(std::string_view tab)
{
    for (auto id : SETTINGS_TABS)
        if (id == tab)
            return true;
    return false;
}

bool configReadOnly(const Json& config)
{
    const Json& sync = util::field(config, "sync");
    return util::truthy(sync, "enabled") && !util::truthy(sync, "isPrimary");
}

void registerSettingsSection(App& app, const std::string& tab, ViewRenderer section)
{
    app.registerSection(slot(tab), std::move(section));
}

void setSettingsTab(App& app, const std::string& requested)
{
    std::string tab = isSettingsTab(requested) ? requested : "profile";
    auto& ui = app.ui();
    if (ui.configDirty && ui.settingsTab == "profile" && tab != "profile") {
        ConfirmOptions options;
        options.title = app.t("settings.unsaved_title");
        options.message = app.t("settings.unsaved_warn");
        options.confirmLabel = app.t("settings.unsaved_continue");
        options.onConfirm = [tab](App& a, const std::string&) {
            a.ui().configDirty = false;
            a.ui().settingsTab = tab;
            a.render();
        };
        app.askConfirm(std::move(options));
        return;
    }
    if (app.hooks().allowSettingsTab && !app.hooks().allowSettingsTab(app, tab))
        return;
    ui.settingsTab = tab;
    app.render();
}

void registerSettings(App& app)
{
    using G = ActionGuard;
    app.registerView("settings", [](App& a) { return renderSettings(a); });
    app.registerAction("settings.tab", { { { "tab", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                            setSettingsTab(a, util::str(e.args, "tab"));
                                        } });
    app.registerAction("prefs.emailTpl", { { { "key", ArgType::String } }, G::Profile, [](App& a, const Event& e) {
                                              onChangeEmailTpl(a, util::str(e.args, "key"),
                                                  e.value.is_string() ? e.value.get<std::string>() : std::string());
                                          } });
    app.registerAction(
        "prefs.emailReset", { {}, G::Profile, [](App& a, const Event&) {
                                 if (configReadOnly(a.state().config)) {
                                     a.toast(a.t("sync.config_readonly"), "err");
                                     return;
                                 }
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
                                                 a.state().config["emailSignatureTpl"]
                                                     = signatureTemplate(a.state().config, a.state().lang);
                                                 a.saveState();
                                                 a.render();
                                                 a.toast(a.t("common.saved"));
                                             } });
    app.registerAction("prefs.sigCopy", { {}, G::Profile, [](App& a, const Event&) {
                                             // The page's clipboard takes plain text: the HTML source is written as
                                             // text.
                                             a.command(Json { { "clipboard", buildHtmlSignature(a.state().config) } });
                                             a.toast(a.t("prefs.sig_copied"));
                                         } });
    app.registerAction("prefs.autoUpdate", { {}, G::Profile, [](App& a, const Event& e) {
                                                bool disabled = e.value.is_boolean() && e.value.get<bool>();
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
