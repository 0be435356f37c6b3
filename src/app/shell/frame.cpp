// The application frame and the screens chosen before the view: render order, banners, header,
// footer, overlays, the error screens. Every value placed here goes through the escaping builder.
#include <exception>

#include "app/app.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/util/util.h"

namespace fenira::app {

using html::Attr;
using html::el;
using html::Markup;
using html::text;

namespace {

    // Changes only the ASCII letters A to Z; other bytes, including those of UTF-8 text, stay as
    // they are.
    std::string lowerAscii(std::string text)
    {
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    // The navigation group a view belongs to, for the active rule and the titles of unbuilt views: every
    // invoice screen (form, detail, reminder) under invoices, every client screen (form, profile, import,
    // export) under clients.
    std::string navGroup(const std::string& view)
    {
        // Prefix tests: "invoice-form" and even "invoices" give invoices, "client-import" gives
        // clients, and any other view is its own group, e.g. "settings".
        if (view.rfind("invoice", 0) == 0 || view == "reminder-detail")
            return "invoices";
        if (view.rfind("client", 0) == 0)
            return "clients";
        return view;
    }

    // Any other type a confirmation asks for, e.g. "file" or an empty one, is drawn as text.
    bool isAllowedInputType(const std::string& type)
    {
        static constexpr std::string_view kTypes[]
            = { "text", "password", "email", "number", "date", "tel", "url", "search" };
        for (auto t : kTypes)
            if (t == type)
                return true;
        return false;
    }

}

// Stored on the App and drawn after the confirmation, as the last layer of the page.
void registerDevOverlay(App& app, PageRenderer overlay) { app.m_devOverlay = std::move(overlay); }

std::string App::renderApp()
{
    // Any exception while rendering is logged and replaced by the error screen, so the host still
    // gets HTML. A thrown value that is not a std::exception is shown as "unknown error".
    try {
        return renderUnchecked();
    } catch (const std::exception& error) {
        // what() is both logged and shown on the error screen.
        m_host.log(std::string("[render] failed: ") + error.what());
        return renderErrorScreen(error.what());
    } catch (...) {
        m_host.log("[render] failed");
        return renderErrorScreen("unknown error");
    }
}

std::string App::renderUnchecked()
{
    // The order of the checks decides the screen: locked first, so nothing of the data shows, not
    // even the recovery notice; then corrupt data; then no profile; only then the view.
    if (m_state.locked) {
        Markup screen;
        // Without a registered lock screen, a card with only the title is drawn.
        if (m_lockScreen)
            screen = m_lockScreen(ViewContext(*this));
        else
            screen = el("div", { { "class", "center-screen" } },
                { el("div", { { "class", "card narrow" } },
                    { el("h1", { { "class", "title" } }, { text(t("lock.title", {}, "Fenira")) }) }) });
        // Wrapped as a modal dialog around whichever screen was chosen.
        return el("div", { { "class", "lock-wrap" }, { "role", "dialog" }, { "aria-modal", "true" } }, { screen })
            .str();
    }
    if (m_state.corruptDataDetected) {
        // Same rule as the lock screen: a registered recovery screen wins, and otherwise a plain
        // title and explanation are drawn.
        if (m_recoveryScreen)
            return m_recoveryScreen(ViewContext(*this)).str();
        return el("div", { { "class", "center-screen recovery-screen" } },
            { el("div", { { "class", "card narrow" } },
                { el("h1", { { "class", "title" } }, { text(t("recovery.title")) }),
                    el("p", { { "class", "muted" } }, { text(t("recovery.body")) }) }) })
            .str();
    }
    // Before a profile exists, only the setup card and any open confirmation are drawn; the
    // registered overlays and the dev overlay are skipped.
    if (m_state.config.is_null())
        return (renderFirstRun() + renderConfirm()).str();
    Markup page = renderView();
    // Overlays in their fixed order: the registered ones (welcome choice, tutorial), then the confirmation.
    const ViewContext context(*this);
    for (const auto& overlay : m_overlays)
        page += overlay(context);
    page += renderConfirm();
    // The dev overlay comes after the confirmation, so it is the last thing in the page.
    if (m_devOverlay)
        page += m_devOverlay(context);
    return page.str();
}

html::Markup App::renderView()
{
    // An unknown view falls back to invoices, and the page is looked up by that resolved name. A
    // known view without a registered page gets the pending screen, still inside the frame.
    std::string view = isKnownView(m_ui.view) ? m_ui.view : "invoices";
    auto page = m_pages.find(view);
    if (page != m_pages.end())
        return shell(page->second(ViewContext(*this)));
    return pendingView(view);
}

html::Markup App::pendingView(const std::string& view) const
{
    // Titled by navigation group, e.g. an unbuilt "invoice-detail" shows the invoices title.
    std::string group = navGroup(view);
    Markup content = el("section", { { "class", "page" } },
        { el("header", { { "class", "page-head" } },
              { el("h1", { { "class", "page-title" } }, { text(t("nav." + group)) }) }),
            ui::emptyState(t("nav." + group),
                t("app.view_pending", {}, "This screen is not part of this build yet. Your data is unaffected.")) });
    return shell(content);
}

html::Markup App::shell(const Markup& content) const
{
    // Fixed order inside the frame: banners, the update dialog, header, the main content with id
    // content, then footer.
    Markup out = banners();
    out += renderUpdateModal();
    out += header();
    out += el("main", { { "class", "content" }, { "id", "content" } }, { content });
    out += footer();
    return el("div", { { "class", "frame" } }, { out });
}

namespace {

    // A button on a dark banner.
    Markup bannerButton(const std::string& label, const std::string& action, bool ghost = false)
    {
        // Ghost picks the dark ghost class, used for the dismiss button of the update banner;
        // every other banner button uses the solid one.
        return ui::button({ .label = label,
            .action = action,
            .size = ui::Size::Small,
            .extraClass = ghost ? "btn-ghost-dark" : "btn-on-dark" });
    }

}

html::Markup App::banners() const
{
    Markup out;
    // externalChange outranks saveFailed, so at most one save banner shows. The update banner is
    // independent and appears whenever the pending update names a version.
    if (m_state.externalChange) {
        out += el("div", { { "class", "banner banner-danger" }, { "role", "alert" } },
            { el("span", {}, { text(t("save.external_change")) }), bannerButton(t("save.reload"), "save.reload") });
    } else if (m_state.saveFailed) {
        out += el("div", { { "class", "banner banner-warn" }, { "role", "alert" } },
            { el("span", {}, { text(t("save.failed_banner")) }), bannerButton(t("save.retry"), "save.retry") });
    }
    std::string version = util::str(m_pendingUpdate, "version");
    if (!version.empty()) {
        out += el("div", { { "class", "banner banner-ink" }, { "role", "status" } },
            { el("span", {}, { text(t("update.banner_text", { { "version", version } })) }),
                el("span", { { "class", "banner-actions" } },
                    { bannerButton(t("update.banner_install"), "update.install"),
                        bannerButton(t("update.banner_dismiss"), "update.dismiss", true) }) });
    }
    return out;
}

html::Markup App::renderUpdateModal() const
{
    std::string version = util::str(m_pendingUpdate, "version");
    // Needs both the open flag and a pending version; the from-to line is added only when the host
    // reports the running version.
    if (!m_showUpdateModal || version.empty())
        return {};
    Markup body;
    body += el("p", {}, { text(t("update.modal_subtitle", { { "v", version } })) });
    std::string running = m_host.appVersion();
    if (!running.empty())
        body += el("p", { { "class", "mono muted" } },
            { text(t("update.modal_from_to", { { "a", running }, { "b", version } })) });
    body += el("p", { { "class", "muted" } }, { text(t("update.modal_body")) });
    return ui::dialog({ .title = t("update.modal_title"),
        .body = body,
        .actions
        = { ui::button(
                { .label = t("update.modal_later"), .action = "update.closeModal", .variant = ui::Variant::Ghost }),
            ui::button(
                { .label = t("update.modal_install"), .action = "update.install", .variant = ui::Variant::Primary }) },
        .titleId = "update-title",
        .foot = ui::button({ .label = t("update.modal_disable"),
            .action = "update.gotoPref",
            .variant = ui::Variant::Link,
            .size = ui::Size::Small }) });
}

html::Markup App::header() const
{
    std::string version = m_host.appVersion();
    // Case-insensitive, so "1.4.0-BETA.2" and "1.4.0-beta" both get the Beta chip.
    bool beta = lowerAscii(version).find("-beta") != std::string::npos;
    // The brand is a plain goto to invoices, the same action the nav links use.
    auto brand = el("button",
        { { "type", "button" }, { "class", "brand" }, { "data-action", "goto" }, { "data-arg-view", "invoices" } });
    brand.add(el("span", { { "class", "brand-mark" } }, { text("Fenira") }));
    brand.add(el("span", { { "class", "brand-sub" } }, { text(t("app.subtitle")) }));
    if (beta)
        brand.add(el("span", { { "class", "chip chip-beta" } }, { text(t("app.beta", {}, "Beta")) }));

    // The active link follows the group, so a client form highlights Clients. An unknown view
    // highlights invoices, as renderView shows invoices for it.
    std::string active = navGroup(isKnownView(m_ui.view) ? m_ui.view : "invoices");
    auto nav = el("nav", { { "class", "nav" }, { "aria-label", t("nav.label", {}, "Fenira") } });
    // NAV_VIEWS sets which links appear and in what order; each link carries a data-tour marker
    // named after its view.
    for (auto viewName : NAV_VIEWS) {
        std::string view(viewName);
        bool current = view == active;
        nav.add(ui::button({ .label = t("nav." + view),
            .action = "goto",
            .variant = ui::Variant::Bare,
            .args = { { "view", view } },
            .id = "nav-" + view,
            .extraClass = current ? "nav-link active" : "nav-link",
            .extra = { { "data-tour", "nav-" + view }, { "aria-current", "page", current } } }));
    }

    auto tools = el("div", { { "class", "header-tools" } });
    if (m_state.isEncrypted) {
        tools.add(ui::button({ .label = t("lock.header_btn"),
            .action = "lock",
            .variant = ui::Variant::Ghost,
            .size = ui::Size::Small,
            .title = t("lock.lock_now") + " (Ctrl+L)",
            .extraClass = "lock-btn" }));
    }
    std::vector<ui::Option> languages;
    for (const auto& code : i18n::i18nLangCodes()) {
        std::string upper = code;
        // Each code is shifted from lower to upper case, so "de" is labelled "DE · " plus that
        // language's name looked up in the language itself.
        for (auto& c : upper)
            c = static_cast<char>(c - 'a' + 'A');
        languages.push_back({ code, upper + " · " + i18n::t(code, "lang.name") });
    }
    ui::Select language;
    language.id = "lang-select";
    language.report.change = "setLang";
    language.extra = { { "aria-label", t("lang.label") } };
    language.extraClass = "lang-select";
    language.options = std::move(languages);
    language.selected = m_state.lang;
    tools.add(ui::select(language));

    return el(
        "header", { { "class", "app-header" } }, { el("div", { { "class", "header-inner" } }, { brand, nav, tools }) });
}

html::Markup App::footer() const
{
    std::string company = util::str(m_state.config, "name");
    std::string city = util::str(m_state.config, "city");
    std::string left = company;
    // The separator appears only when both parts exist. Either part alone stands alone, and with
    // neither the span is empty.
    if (!company.empty() && !city.empty())
        left += " · ";
    left += city;
    return el("footer", { { "class", "app-footer" } },
        { el("span", { { "class", "footer-company" } }, { text(left) }),
            el("span", { { "class", "mono" } }, { text("SIX QR-Bill v2.3 (SPC 0200)") }) });
}

html::Markup App::renderConfirm() const
{
    if (!m_confirm)
        return {};
    const auto& c = *m_confirm;
    Markup body;
    // An input row is drawn only when the confirmation asks for a value: a "select" type draws a
    // choice list, and any other type draws a text field limited to the allowed types.
    if (c.input) {
        // The typed value is kept by confirm.input, so a redraw under the dialog keeps it.
        ui::Report report { .input = "confirm.input", .change = "confirm.input" };
        if (c.input->type == "select") {
            ui::Select choice;
            choice.name = "value";
            choice.report = report;
            choice.autofocus = true;
            for (const auto& [value, label] : c.input->options)
                choice.options.push_back({ value, label });
            choice.selected = m_confirmValue;
            body += ui::select(choice);
        } else {
            ui::TextInput input;
            input.name = "value";
            input.report = report;
            input.autofocus = true;
            input.type = isAllowedInputType(c.input->type) ? c.input->type : "text";
            input.placeholder = c.input->placeholder;
            input.value = m_confirmValue;
            body += ui::textInput(input);
        }
    }
    std::vector<Markup> actions;
    // hideCancel drops both the Cancel button and the Escape action below, leaving confirm as the
    // only way out.
    if (!c.hideCancel)
        actions.push_back(ui::button({ .label = c.cancelLabel,
            .action = "confirm.cancel",
            .variant = ui::Variant::Ghost,
            .id = "confirm-cancel" }));
    // OK has no action of its own: it submits the dialog, whose submitAction confirm.ok handles
    // it, and it takes the danger style for a dangerous question.
    actions.push_back(ui::button({ .label = c.confirmLabel,
        .variant = c.danger ? ui::Variant::Danger : ui::Variant::Primary,
        .id = "confirm-ok",
        .submit = true }));
    return ui::dialog({ .title = c.title,
        .message = c.message,
        .body = body,
        .actions = std::move(actions),
        .id = "confirm-dialog",
        .titleId = "confirm-title",
        .submitAction = "confirm.ok",
        // Escape is Cancel; a question without Cancel needs its one answer.
        .escapeAction = c.hideCancel ? std::string() : std::string("confirm.cancel") });
}

// A second, simpler confirmation, returned as a string of its own rather than as part of the page.
// Cancel, Escape and a click on the backdrop all send modal.close.
std::string App::renderModalRoot()
{
    if (!m_simpleConfirm)
        return {};
    // A click on the dimmed background (the overlay itself, not the card) closes the card.
    return ui::dialog(
        { .message = m_simpleConfirm->message,
            .actions
            = { ui::button({ .label = t("common.cancel"), .action = "modal.close", .variant = ui::Variant::Ghost }),
                ui::button({ .label = t("common.confirm"),
                    .action = "modal.ok",
                    .variant = ui::Variant::Danger,
                    .id = "modal-ok" }) },
            .backdropAction = "modal.close",
            .escapeAction = "modal.close" })
        .str();
}

// Drawn when no profile exists; each language chip sends setLang with its own code.
html::Markup App::renderFirstRun() const
{
    auto card = el("div", { { "class", "setup-card" } });
    card.add(el("div", { { "class", "brand-mark brand-mark-large" } }, { text("Fenira") }));
    card.add(el("div", { { "class", "eyebrow" } }, { text(t("setup.label")) }));
    card.add(el("h1", { { "class", "title setup-title" } }, { text(t("setup.welcome")), el("em", {}, { text(".") }) }));
    card.add(el("p", { { "class", "muted" } }, { text(t("setup.welcome_text_short")) }));
    auto langs
        = el("div", { { "class", "setup-langs" }, { "role", "group" }, { "aria-label", t("setup.lang_label") } });
    // One chip per language, each labelled in its own language, with the current language marked
    // active.
    for (const auto& code : i18n::i18nLangCodes())
        langs.add(ui::choiceChip({ .label = i18n::t(code, "lang.name"),
            .action = "setLang",
            .args = { { "code", code } },
            .active = code == m_state.lang }));
    card.add(el("div", { { "class", "field-label" } }, { text(t("setup.lang_label")) }));
    card.add(langs);
    card.add(ui::button({ .label = t("setup.start_btn"),
        .action = "setup.start",
        .variant = ui::Variant::Primary,
        .size = ui::Size::Large,
        .id = "setup-start" }));
    return el("div", { { "class", "center-screen setup" } }, { card });
}

// Translated through i18n::t with the stored language. The message from renderApp's catch is shown
// as is in the pre block.
std::string App::renderErrorScreen(const std::string& error)
{
    // Nothing is saved on this path; the two exits are reload and export.
    auto card = el("div", { { "class", "card narrow error-card" }, { "role", "alert" } });
    card.add(el("div", { { "class", "eyebrow" } }, { text("Fenira") }));
    card.add(el("h1", { { "class", "title" } }, { text(i18n::t(m_state.lang, "recovery.render_title")) }));
    card.add(el("p", {}, { text(i18n::t(m_state.lang, "recovery.render_body")) }));
    card.add(el("pre", { { "class", "error-detail" } }, { text(error) }));
    card.add(el("div", { { "class", "dialog-actions" } },
        { ui::button({ .label = i18n::t(m_state.lang, "recovery.render_export"),
              .action = "backup.export",
              .variant = ui::Variant::Ghost }),
            ui::button({ .label = i18n::t(m_state.lang, "save.reload"),
                .action = "page.reload",
                .variant = ui::Variant::Primary }) }));
    return el("div", { { "class", "center-screen" } }, { card }).str();
}

// Unlike renderErrorScreen, it offers only Reload and no export.
std::string App::fatalScreen(const std::string& error) const
{
    // English only: the translations may be what failed.
    auto card = el("div", { { "class", "card narrow error-card" }, { "role", "alert" } });
    card.add(el("h1", { { "class", "title brand-mark-large" } }, { text("Fenira") }));
    card.add(el("p", {}, { text("The app could not start correctly. Your data is still saved on this computer.") }));
    card.add(el("pre", { { "class", "error-detail" } }, { text(error) }));
    card.add(el("div", { { "class", "dialog-actions" } },
        { ui::button({ .label = "Reload", .action = "page.reload", .variant = ui::Variant::Primary }) }));
    return el("div", { { "class", "center-screen" } }, { card }).str();
}

}
