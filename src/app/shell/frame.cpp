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

    std::string lowerAscii(std::string text)
    {
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    // The navigation group a view belongs to, for the active rule and the titles of unbuilt views.
    std::string navGroup(const std::string& view)
    {
        if (view == "invoice-form" || view == "invoice-detail")
            return "invoices";
        if (view == "client-form")
            return "clients";
        return view;
    }

    std::string groupForTitle(const std::string& view)
    {
        if (view.rfind("invoice", 0) == 0 || view == "reminder-detail")
            return "invoices";
        if (view.rfind("client", 0) == 0)
            return "clients";
        return view;
    }

    Markup button(
        const std::string& label, const std::string& action, const std::string& cls, std::vector<Attr> extra = {})
    {
        std::vector<Attr> attrs { { "type", "button" }, { "class", cls }, { "data-action", action } };
        for (auto& a : extra)
            attrs.push_back(std::move(a));
        return el("button", std::move(attrs)).add(text(label));
    }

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

void registerDevOverlay(App& app, ViewRenderer overlay)
{
    app.m_devOverlay = [&app, overlay = std::move(overlay)](const ViewContext&) { return overlay(app); };
}

void registerDevOverlay(App& app, PageRenderer overlay) { app.m_devOverlay = std::move(overlay); }

std::string App::renderApp()
{
    try {
        return renderUnchecked();
    } catch (const std::exception& error) {
        m_host.log(std::string("[render] failed: ") + error.what());
        return renderErrorScreen(error.what());
    } catch (...) {
        m_host.log("[render] failed");
        return renderErrorScreen("unknown error");
    }
}

std::string App::renderUnchecked()
{
    if (m_state.locked) {
        Markup screen;
        if (m_lockScreen)
            screen = m_lockScreen(ViewContext(*this));
        else
            screen = el("div", { { "class", "center-screen" } },
                { el("div", { { "class", "card narrow" } },
                    { el("h1", { { "class", "title" } }, { text(t("lock.title", {}, "Fenira")) }) }) });
        return el("div", { { "class", "lock-wrap" }, { "role", "dialog" }, { "aria-modal", "true" } }, { screen })
            .str();
    }
    if (m_state.corruptDataDetected) {
        if (m_recoveryScreen)
            return m_recoveryScreen(ViewContext(*this)).str();
        return el("div", { { "class", "center-screen recovery-screen" } },
            { el("div", { { "class", "card narrow" } },
                { el("h1", { { "class", "title" } }, { text(t("recovery.title")) }),
                    el("p", { { "class", "muted" } }, { text(t("recovery.body")) }) }) })
            .str();
    }
    if (m_state.config.is_null())
        return (renderFirstRun() + renderConfirm()).str();
    Markup page = renderView();
    // Overlays in their fixed order: the registered ones (welcome choice, tutorial), then the confirmation.
    const ViewContext context(*this);
    for (const auto& overlay : m_overlays)
        page += overlay(context);
    page += renderConfirm();
    if (m_devOverlay)
        page += m_devOverlay(context);
    return page.str();
}

html::Markup App::renderView()
{
    std::string view = isKnownView(m_ui.view) ? m_ui.view : "invoices";
    auto page = m_pages.find(view);
    if (page != m_pages.end())
        return shell(page->second(ViewContext(*this)));
    auto found = m_views.find(view);
    if (found != m_views.end())
        return found->second(*this);
    return pendingView(view);
}

html::Markup App::pendingView(const std::string& view)
{
    std::string group = groupForTitle(view);
    Markup content = el("section", { { "class", "page" } },
        { el("header", { { "class", "page-head" } },
              { el("h1", { { "class", "page-title" } }, { text(t("nav." + group)) }) }),
            emptyState(t("nav." + group),
                t("app.view_pending", {}, "This screen is not part of this build yet. Your data is unaffected.")) });
    return shell(content);
}

html::Markup App::emptyState(const std::string& title, const std::string& subtitle, const Markup& action)
{
    return ui::emptyState(title, subtitle, action);
}

html::Markup App::shell(const Markup& content)
{
    Markup out = banners();
    out += renderUpdateModal();
    out += header();
    out += el("main", { { "class", "content" }, { "id", "content" } }, { content });
    out += footer();
    return el("div", { { "class", "frame" } }, { out });
}

html::Markup App::banners()
{
    Markup out;
    if (m_state.externalChange) {
        out += el("div", { { "class", "banner banner-danger" }, { "role", "alert" } },
            { el("span", {}, { text(t("save.external_change")) }),
                button(t("save.reload"), "save.reload", "btn btn-small btn-on-dark") });
    } else if (m_state.saveFailed) {
        out += el("div", { { "class", "banner banner-warn" }, { "role", "alert" } },
            { el("span", {}, { text(t("save.failed_banner")) }),
                button(t("save.retry"), "save.retry", "btn btn-small btn-on-dark") });
    }
    std::string version = util::str(m_pendingUpdate, "version");
    if (!version.empty()) {
        out += el("div", { { "class", "banner banner-ink" }, { "role", "status" } },
            { el("span", {}, { text(t("update.banner_text", { { "version", version } })) }),
                el("span", { { "class", "banner-actions" } },
                    { button(t("update.banner_install"), "update.install", "btn btn-small btn-on-dark"),
                        button(t("update.banner_dismiss"), "update.dismiss", "btn btn-small btn-ghost-dark") }) });
    }
    return out;
}

html::Markup App::renderUpdateModal()
{
    std::string version = util::str(m_pendingUpdate, "version");
    if (!m_showUpdateModal || version.empty())
        return {};
    auto card = el("div",
        { { "class", "dialog" }, { "role", "dialog" }, { "aria-modal", "true" },
            { "aria-labelledby", "update-title" } });
    card.add(el("div", { { "class", "eyebrow" } }, { text(t("update.found")) }));
    card.add(el("h2", { { "class", "dialog-title" }, { "id", "update-title" } },
        { text(t("update.modal_title", {}, "Aggiornamento disponibile")) }));
    card.add(el("p", {}, { text(t("update.modal_subtitle", { { "v", version } }, "Fenira {v} è pronto.")) }));
    std::string running = m_host.appVersion();
    if (!running.empty())
        card.add(el("p", { { "class", "mono muted" } },
            { text(
                t("update.modal_from_to", { { "a", running }, { "b", version } }, "Versione attuale: {a} → {b}")) }));
    card.add(el("p", { { "class", "muted" } },
        { text(t("update.modal_body", {},
            "Installa subito per ricevere i fix e le nuove funzionalità. La app si chiuderà e si riaprirà "
            "automaticamente.")) }));
    card.add(el("div", { { "class", "dialog-actions" } },
        { button(t("update.modal_later", {}, "Più tardi"), "update.closeModal", "btn btn-ghost"),
            button(t("update.modal_install", {}, "Aggiorna ora"), "update.install", "btn btn-primary") }));
    card.add(el("div", { { "class", "dialog-foot" } },
        { button(t("update.modal_disable", {}, "Disattiva controllo automatico"), "update.gotoPref", "link-button") }));
    return el("div", { { "class", "overlay" } }, { card });
}

html::Markup App::header()
{
    std::string version = m_host.appVersion();
    bool beta = lowerAscii(version).find("-beta") != std::string::npos;
    auto brand = el("button",
        { { "type", "button" }, { "class", "brand" }, { "data-action", "goto" }, { "data-arg-view", "invoices" } });
    brand.add(el("span", { { "class", "brand-mark" } }, { text("Fenira") }));
    brand.add(el("span", { { "class", "brand-sub" } }, { text(t("app.subtitle")) }));
    if (beta)
        brand.add(el("span", { { "class", "chip chip-beta" } }, { text(t("app.beta", {}, "Beta")) }));

    std::string active = navGroup(isKnownView(m_ui.view) ? m_ui.view : "invoices");
    auto nav = el("nav", { { "class", "nav" }, { "aria-label", t("nav.label", {}, "Fenira") } });
    for (auto viewName : NAV_VIEWS) {
        std::string view(viewName);
        bool current = view == active;
        nav.add(el("button",
            { { "type", "button" }, { "class", current ? "nav-link active" : "nav-link" }, { "id", "nav-" + view },
                { "data-tour", "nav-" + view }, { "data-action", "goto" }, { "data-arg-view", view },
                { "aria-current", "page", current } })
                    .add(text(t("nav." + view))));
    }

    auto tools = el("div", { { "class", "header-tools" } });
    if (m_state.isEncrypted) {
        tools.add(el("button",
            { { "type", "button" }, { "class", "btn btn-small btn-ghost lock-btn" }, { "data-action", "lock" },
                { "title", t("lock.lock_now") + " (Ctrl+L)" } })
                      .add(text(t("lock.header_btn"))));
    }
    auto select = el("select",
        { { "class", "lang-select" }, { "data-change", "setLang" }, { "aria-label", t("lang.label") },
            { "id", "lang-select" } });
    for (const auto& code : i18n::i18nLangCodes()) {
        std::string upper = code;
        for (auto& c : upper)
            c = static_cast<char>(c - 'a' + 'A');
        select.add(el("option", { { "value", code }, { "selected", "", code == m_state.lang } })
                       .add(text(upper + " · " + i18n::t(code, "lang.name"))));
    }
    tools.add(select);

    return el(
        "header", { { "class", "app-header" } }, { el("div", { { "class", "header-inner" } }, { brand, nav, tools }) });
}

html::Markup App::footer()
{
    std::string company = util::str(m_state.config, "name");
    std::string city = util::str(m_state.config, "city");
    std::string left = company;
    if (!company.empty() && !city.empty())
        left += " · ";
    left += city;
    return el("footer", { { "class", "app-footer" } },
        { el("span", { { "class", "footer-company" } }, { text(left) }),
            el("span", { { "class", "mono" } }, { text("SIX QR-Bill v2.3 (SPC 0200)") }) });
}

html::Markup App::renderConfirm()
{
    if (!m_confirm)
        return {};
    const auto& c = *m_confirm;
    auto form = el("form",
        { { "class", "dialog" }, { "role", "dialog" }, { "aria-modal", "true" }, { "aria-labelledby", "confirm-title" },
            { "data-submit", "confirm.ok" }, { "id", "confirm-dialog" } });
    form.add(el("h2", { { "class", "dialog-title" }, { "id", "confirm-title" } }, { text(c.title) }));
    if (!c.message.empty())
        form.add(el("p", { { "class", "dialog-message" } }, { text(c.message) }));
    if (c.input) {
        if (c.input->type == "select") {
            auto select = el("select", { { "class", "field" }, { "name", "value" }, { "data-autofocus", "true" } });
            for (const auto& [value, label] : c.input->options)
                select.add(el("option", { { "value", value } }).add(text(label)));
            form.add(select);
        } else {
            std::string type = isAllowedInputType(c.input->type) ? c.input->type : "text";
            form.add(el("input",
                { { "class", "field" }, { "name", "value" }, { "type", type }, { "placeholder", c.input->placeholder },
                    { "autocomplete", "off" }, { "data-autofocus", "true" } }));
        }
    }
    auto actions = el("div", { { "class", "dialog-actions" } });
    if (!c.hideCancel)
        actions.add(button(c.cancelLabel, "confirm.cancel", "btn btn-ghost", { { "id", "confirm-cancel" } }));
    actions.add(el("button",
        { { "type", "submit" }, { "class", c.danger ? "btn btn-danger" : "btn btn-primary" }, { "id", "confirm-ok" } })
                    .add(text(c.confirmLabel)));
    form.add(actions);
    return el("div", { { "class", "overlay" } }, { form });
}

std::string App::renderModalRoot()
{
    if (!m_simpleConfirm)
        return {};
    auto card = el("div", { { "class", "dialog" }, { "role", "dialog" }, { "aria-modal", "true" } });
    card.add(el("p", { { "class", "dialog-message" } }, { text(m_simpleConfirm->message) }));
    card.add(el("div", { { "class", "dialog-actions" } },
        { button(t("common.cancel"), "modal.close", "btn btn-ghost"),
            button(t("common.confirm"), "modal.ok", "btn btn-danger", { { "id", "modal-ok" } }) }));
    // A click on the dimmed background (the overlay itself, not the card) closes the card.
    return el(
        "div", { { "class", "overlay" }, { "data-action", "modal.close" }, { "data-self-only", "true" } }, { card })
        .str();
}

html::Markup App::renderFirstRun()
{
    auto card = el("div", { { "class", "setup-card" } });
    card.add(el("div", { { "class", "brand-mark brand-mark-large" } }, { text("Fenira") }));
    card.add(el("div", { { "class", "eyebrow" } }, { text(t("setup.label")) }));
    card.add(el("h1", { { "class", "title setup-title" } }, { text(t("setup.welcome")), el("em", {}, { text(".") }) }));
    card.add(el("p", { { "class", "muted" } }, { text(t("setup.welcome_text_short")) }));
    auto langs
        = el("div", { { "class", "setup-langs" }, { "role", "group" }, { "aria-label", t("setup.lang_label") } });
    for (const auto& code : i18n::i18nLangCodes()) {
        bool current = code == m_state.lang;
        langs.add(el("button",
            { { "type", "button" }, { "class", current ? "chip chip-choice active" : "chip chip-choice" },
                { "data-action", "setLang" }, { "data-arg-code", code },
                { "aria-pressed", current ? "true" : "false" } })
                      .add(text(i18n::t(code, "lang.name"))));
    }
    card.add(el("div", { { "class", "field-label" } }, { text(t("setup.lang_label")) }));
    card.add(langs);
    card.add(el("button",
        { { "type", "button" }, { "class", "btn btn-primary btn-large" }, { "data-action", "setup.start" },
            { "id", "setup-start" } })
                 .add(text(t("setup.start_btn"))));
    return el("div", { { "class", "center-screen setup" } }, { card });
}

std::string App::renderErrorScreen(const std::string& error)
{
    // Nothing is saved on this path; the two exits are reload and export.
    auto card = el("div", { { "class", "card narrow error-card" }, { "role", "alert" } });
    card.add(el("div", { { "class", "eyebrow" } }, { text("Fenira") }));
    card.add(el("h1", { { "class", "title" } }, { text(i18n::t(m_state.lang, "recovery.render_title")) }));
    card.add(el("p", {}, { text(i18n::t(m_state.lang, "recovery.render_body")) }));
    card.add(el("pre", { { "class", "error-detail" } }, { text(error) }));
    card.add(el("div", { { "class", "dialog-actions" } },
        { button(i18n::t(m_state.lang, "recovery.render_export"), "backup.export", "btn btn-ghost"),
            button(i18n::t(m_state.lang, "save.reload"), "page.reload", "btn btn-primary") }));
    return el("div", { { "class", "center-screen" } }, { card }).str();
}

std::string App::fatalScreen(const std::string& error) const
{
    // English only: the translations may be what failed.
    auto card = el("div", { { "class", "card narrow error-card" }, { "role", "alert" } });
    card.add(el("h1", { { "class", "title brand-mark-large" } }, { text("Fenira") }));
    card.add(el("p", {}, { text("The app could not start correctly. Your data is still saved on this computer.") }));
    card.add(el("pre", { { "class", "error-detail" } }, { text(error) }));
    card.add(el("div", { { "class", "dialog-actions" } }, { button("Reload", "page.reload", "btn btn-primary") }));
    return el("div", { { "class", "center-screen" } }, { card }).str();
}

}
