// The Protection section of the Security tab, the one-time recovery-key dialog and the forced new password
// after a recovery-key unlock. Key derivations run on the vault's worker; the page stays responsive.
#include "app/app.h"
#include "app/documents/documents.h"
#include "app/html/html.h"
#include "app/protection/password_strength.h"
#include "app/storage/vault_storage.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/util/access.h"
#include "core/util/dates.h"
#include "core/util/js_number.h"
#include "core/util/text.h"
#include "docs/docs.h"
#include <utility>

#include <cmath>

namespace fenira::app {

using namespace html;

namespace {

    // The only lock delays offered in the selects. sec.createMinutes keeps only these values,
    // while sec.enable and sec.minutes accept any number from 1 to 120.
    constexpr int LOCK_MINUTE_CHOICES[] = { 5, 10, 15, 30, 60 };

    // Whether a password field gets a live strength meter below it.
    enum class Meter { None, Shown };

    // A password field; with the meter, every keystroke asks for the meter's advice (sec.meter).
    Markup passwordField(const ViewContext& app, const std::string& form, const std::string& name,
        const std::string& label, bool autofocus = false, Meter meter = Meter::None, const std::string& meterId = {})
    {
        // The id joins the form and the name, e.g. "sec-create-password", so the same field name
        // in different forms gets different ids.
        ui::PasswordInput input { .id = form + "-" + name, .name = name, .autofocus = autofocus };
        if (meter == Meter::Shown) {
            // Each keystroke then sends sec.meter with the meter's id, which that action checks
            // against METER_IDS before patching.
            input.meterAction = "sec.meter";
            input.meterArgs = { { "meter", meterId } };
        }
        Markup control = ui::passwordInput(input);
        if (meter == Meter::Shown)
            control += passwordMeter(app, meterId);
        // The caps-lock hint starts hidden and is marked by its data attribute rather than by a
        // class.
        control
            += el("span", { { "class", "caps-hint" }, { std::string(ui::data::CAPS_HINT), "true" }, { "hidden", "" } },
                { text(app.t("lock.caps_on")) });
        return ui::field({ .label = label, .forId = input.id, .control = control });
    }

    // The meters that may be patched, one per form; the page names which one in its event.
    constexpr const char* METER_IDS[] = { "pw-meter-create", "pw-meter-change", "pw-meter-force" };

    // The automatic lock's minutes. In the create form the choice is sent with the form; it still reports
    // every change so a redraw keeps it.
    Markup minutesSelect(const ViewContext& app, int current, const std::string& action)
    {
        // Each option's value and label are the same number as text, e.g. "30" and "30".
        std::vector<ui::Option> options;
        for (int minutes : LOCK_MINUTE_CHOICES)
            options.push_back({ std::to_string(minutes), std::to_string(minutes) });
        ui::Select select;
        select.id = "sec-minutes";
        select.name = "minutes";
        // Only change events are reported, to the given action; plain input events are not.
        select.report = { .input = {}, .change = action };
        select.options = std::move(options);
        // `current` is matched as text, so a stored value such as 20 matches none of the options.
        select.selected = std::to_string(current);
        return ui::field(
            { .label = app.t("lock.inactivity_minutes"), .forId = select.id, .control = ui::select(select) });
    }

    // The checks every new-password form shares: at least 8 characters, both fields equal.
    bool newPasswordValid(App& app, const std::string& password, const std::string& confirm)
    {
        // Counts code points, while the meter counts UTF-16 units. Six ASCII letters plus one
        // emoji are 7 code points and are refused here, but 8 units earn the meter's length point.
        if (util::codePointCount(password) < 8) {
            app.toast(app.t("sec.password_min"), "err");
            return false;
        }
        // Checked only after the length, so a short password gets only the length toast.
        if (password != confirm) {
            app.toast(app.t("sec.password_match"), "err");
            return false;
        }
        return true;
    }

}

// Registers the Security tab's protection section, the overlay for the recovery-key dialog and the
// forced new password, and the sec.* and rk.* actions. The drawing reads m_encSetup, m_busy,
// m_createMinutes and m_showRecoveryKey, which the actions and the key jobs below set.
void VaultStorage::installProtectionScreens(App& app)
{
    app.registerSection("settings.security", [this](const ViewContext& a) -> Markup {
        const auto& state = a.state();
        auto section = el("section", { { "class", "card settings-card" }, { "id", "protection-section" } });
        section.add(el("p", { { "class", "eyebrow" } }, { text(a.t("sec.enc_eyebrow")) }));
        section.add(el("h3", { { "class", "card-title" } }, { text(a.t("sec.enc_title")) }));
        section.add(el("p", { { "class", "muted" } }, { text(a.t("sec.enc_help")) }));
        // The status follows isEncrypted only, not which form is open.
        section.add(state.isEncrypted ? ui::status(ui::Tone::Ok, "✓ " + a.t("sec.enc_status_on"))
                                      : ui::status(ui::Tone::Warn, a.t("sec.enc_status_off")));
        // While a key job runs on the worker, a loading line is added; the forms below are still
        // drawn.
        if (m_busy)
            section.add(el("p", { { "class", "muted" }, { "aria-busy", "true" } }, { text(a.t("app.loading")) }));
        // Falls back to 15 when the config has no number under lockMinutes.
        int minutes = static_cast<int>(util::numOr(state.config, "lockMinutes", 15));
        // Four cases. Unprotected and not creating shows the enable button. Unprotected with
        // m_encSetup "create" shows the create form. Protected with "change" or "remove" shows
        // that form. Otherwise, including protected with a leftover "create", the summary with
        // lock minutes and the recovery key is shown.
        if (!state.isEncrypted && m_encSetup != "create") {
            section.add(el("p", { { "class", "warn danger-text" } }, { text(a.t("sec.enc_warn")) }));
            section.add(ui::button({ .label = a.t("sec.enc_enable_btn"),
                .action = "sec.mode",
                .variant = ui::Variant::Primary,
                .args = { { "mode", "create" } } }));
        } else if (!state.isEncrypted) {
            auto form = el(
                "form", { { "data-submit", "sec.enable" }, { "id", "sec-create-form" }, { "autocomplete", "off" } });
            form.add(
                passwordField(a, "sec-create", "password", a.t("sec.enc_pwd"), true, Meter::Shown, "pw-meter-create"));
            form.add(passwordField(a, "sec-create", "confirm", a.t("sec.enc_pwd_confirm")));
            // The create form shows m_createMinutes, not the stored lockMinutes, because the
            // choice is only applied when the form is sent.
            form.add(minutesSelect(a, m_createMinutes, "sec.createMinutes"));
            form.add(el("p", { { "class", "warn danger-text" } }, { text(a.t("sec.enc_warn")) }));
            // Cancel sends an empty mode, which sec.mode turns into leaving the setup.
            form.add(el("div", { { "class", "dialog-actions" } },
                { ui::button({ .label = a.t("sec.enc_cancel"),
                      .action = "sec.mode",
                      .variant = ui::Variant::Default,
                      .args = { { "mode", "" } } }),
                    ui::button(
                        { .label = a.t("sec.enc_confirm"), .variant = ui::Variant::Primary, .submit = true }) }));
            section.add(form);
        } else if (m_encSetup == "change") {
            auto form = el(
                "form", { { "data-submit", "sec.change" }, { "id", "sec-change-form" }, { "autocomplete", "off" } });
            // The current password is checked against the session by sec.change, not on the page.
            form.add(passwordField(a, "sec-change", "current", a.t("sec.enc_current"), true));
            form.add(
                passwordField(a, "sec-change", "password", a.t("sec.enc_pwd"), false, Meter::Shown, "pw-meter-change"));
            form.add(passwordField(a, "sec-change", "confirm", a.t("sec.enc_pwd_confirm")));
            form.add(el("div", { { "class", "dialog-actions" } },
                { ui::button({ .label = a.t("sec.enc_cancel"),
                      .action = "sec.mode",
                      .variant = ui::Variant::Default,
                      .args = { { "mode", "" } } }),
                    ui::button(
                        { .label = a.t("sec.enc_confirm"), .variant = ui::Variant::Primary, .submit = true }) }));
            section.add(form);
        } else if (m_encSetup == "remove") {
            auto form = el(
                "form", { { "data-submit", "sec.remove" }, { "id", "sec-remove-form" }, { "autocomplete", "off" } });
            form.add(el("p", { { "class", "warn danger-text" } }, { text(a.t("sec.enc_remove_warn")) }));
            // Removing asks only for the current password; sec.remove also refuses while sync is
            // enabled.
            form.add(passwordField(a, "sec-remove", "current", a.t("sec.enc_current"), true));
            form.add(el("div", { { "class", "dialog-actions" } },
                { ui::button({ .label = a.t("sec.enc_cancel"),
                      .action = "sec.mode",
                      .variant = ui::Variant::Default,
                      .args = { { "mode", "" } } }),
                    ui::button(
                        { .label = a.t("sec.enc_remove_btn"), .variant = ui::Variant::Danger, .submit = true }) }));
            section.add(form);
        } else {
            // Here the select saves at once through sec.minutes, unlike the create form's.
            section.add(minutesSelect(a, minutes, "sec.minutes"));
            section.add(el("div", { { "class", "dialog-actions" } },
                { ui::button({ .label = a.t("lock.lock_now"), .action = "sec.lockNow" }),
                    ui::button({ .label = a.t("sec.enc_change_btn"),
                        .action = "sec.mode",
                        .variant = ui::Variant::Default,
                        .args = { { "mode", "change" } } }),
                    ui::button({ .label = a.t("sec.enc_remove_btn"),
                        .action = "sec.mode",
                        .variant = ui::Variant::Danger,
                        .args = { { "mode", "remove" } } }) }));
            // A recovery key counts as made when recoveryKeyAt is a non-empty string; sec.regenRk
            // uses the same test.
            const Json& at = util::field(state.config, "recoveryKeyAt");
            bool hasKey = at.is_string() && !at.get<std::string>().empty();
            auto block = el("div", { { "class", "recovery-key-block" } });
            block.add(el("p", { { "class", "label" } }, { text(a.t("rk.section_label")) }));
            block.add(
                hasKey ? ui::status(ui::Tone::Ok,
                    a.t("rk.status_on", { { "d", i18n::fmtDate(state.lang, at.get<std::string>().substr(0, 10)) } }))
                       : ui::status(ui::Tone::Err, a.t("rk.status_off")));
            block.add(el("p", { { "class", "muted" } }, { text(a.t("rk.section_help")) }));
            // Both labels trigger the same action, which asks for confirmation only when a key
            // already exists.
            block.add(ui::button({ .label = a.t(hasKey ? "rk.regen_btn" : "rk.gen_btn"), .action = "sec.regenRk" }));
            section.add(block);
        }
        return Markup(section);
    });

    // The one-time recovery-key dialog and the forced new password, drawn over every screen.
    app.registerOverlay([this](const ViewContext& a) -> Markup {
        // The recovery-key dialog takes precedence: while it is held, the forced password dialog
        // is not drawn, even when one is due.
        if (m_showRecoveryKey) {
            // The key is copied out of the held secret as plain text for drawing.
            std::string key(m_showRecoveryKey->view());
            Markup body;
            body += el("p", {}, { text(a.t("rk.modal_body")) });
            body += el("p", { { "class", "mono recovery-key" }, { "id", "recovery-key-text" } }, { text(key) });
            body += el("div", { { "class", "dialog-actions" } },
                { ui::button({ .label = a.t("rk.copy"), .action = "rk.copy" }),
                    ui::button({ .label = a.t("rk.print"), .action = "rk.print" }) });
            body += el("p", { { "class", "warn" } }, { text(a.t("rk.warn_once")) });
            return ui::dialog({ .title = a.t("rk.modal_title"),
                .body = body,
                .actions = { ui::button(
                    { .label = a.t("rk.saved_btn"), .action = "rk.dismiss", .variant = ui::Variant::Primary }) },
                .id = "recovery-key-dialog",
                .eyebrow = a.t("sec.enc_eyebrow") });
        }
        // Not shown behind the lock screen; it appears after unlocking for as long as
        // forcePasswordReset stays set.
        if (a.state().forcePasswordReset && !a.state().locked) {
            Markup body;
            body += el("p", {}, { text(a.t("rk.newpw_body")) });
            body += passwordField(
                a, "force-pw", "password", a.t("sec.password_new"), true, Meter::Shown, "pw-meter-force");
            body += passwordField(a, "force-pw", "confirm", a.t("sec.password_confirm"));
            return ui::dialog({ .title = a.t("rk.newpw_title"),
                .body = body,
                .actions
                = { ui::button({ .label = a.t("rk.newpw_btn"), .variant = ui::Variant::Primary, .submit = true }) },
                .id = "force-password-dialog",
                .submitAction = "rk.newPassword" });
        }
        // Empty markup means no overlay.
        return {};
    });

    using G = ActionGuard;
    app.registerAction(
        "sec.mode", { { { "mode", ArgType::String, false } }, G::Unlocked, [this](App& a, const Event& e) {
                         // Any other value, including an empty one, clears the setup and returns
                         // to the summary.
                         std::string mode = util::str(e.args, "mode");
                         m_encSetup = (mode == "create" || mode == "change" || mode == "remove") ? mode : "";
                         a.render();
                     } });
    // Only records the choice so that redraws keep it; nothing is saved until sec.enable.
    app.registerAction("sec.createMinutes", { {}, G::Unlocked, [this](App&, const Event& e) {
                                                 // A non-text value parses as "", and a number
                                                 // outside the choices, e.g. 20 or 7.5, leaves the
                                                 // previous choice in place.
                                                 double minutes = util::jsNumberFromText(
                                                     e.value.is_string() ? e.value.get<std::string>() : "");
                                                 for (int choice : LOCK_MINUTE_CHOICES)
                                                     if (minutes == choice)
                                                         m_createMinutes = choice;
                                             } });
    app.registerAction(
        "sec.enable", { {}, G::Unlocked, [this](App& a, const Event& e) {
                           std::string password = util::str(e.form, "password");
                           // A submit while a password already exists does nothing; changing it
                           // goes through sec.change with the current password.
                           if (a.state().isEncrypted || !newPasswordValid(a, password, util::str(e.form, "confirm")))
                               return;
                           // Non-numeric input falls back to 15. Out-of-range numbers such as 0 or
                           // 500 leave the stored lockMinutes as it is.
                           double minutes = util::jsNumberFromText(util::str(e.form, "minutes"));
                           if (!std::isfinite(minutes))
                               minutes = 15;
                           if (minutes >= 1 && minutes <= 120 && a.state().config.is_object())
                               a.state().config["lockMinutes"] = minutes;
                           // `true` asks for a first recovery key once the new keys are installed.
                           changePassword(a, password, true);
                       } });
    app.registerAction("sec.change", { {}, G::Unlocked, [this](App& a, const Event& e) {
                                          // The current password is compared first, so a wrong one
                                          // gets its own toast even when the new fields are also
                                          // invalid.
                                          if (!m_session.passwordEquals(util::str(e.form, "current"))) {
                                              a.toast(a.t("sec.password_wrong"), "err");
                                              return;
                                          }
                                          std::string password = util::str(e.form, "password");
                                          if (newPasswordValid(a, password, util::str(e.form, "confirm")))
                                              changePassword(a, password, false);
                                      } });
    app.registerAction("rk.newPassword",
        { {}, G::Unlocked, [this](App& a, const Event& e) {
             std::string password = util::str(e.form, "password");
             // Acts only while a reset is forced; otherwise the submit is ignored without a toast.
             if (a.state().forcePasswordReset && newPasswordValid(a, password, util::str(e.form, "confirm")))
                 changePassword(a, password, false);
         } });
    app.registerAction("sec.remove", { {}, G::Unlocked, [this](App& a, const Event& e) {
                                          if (!m_session.passwordEquals(util::str(e.form, "current"))) {
                                              a.toast(a.t("sec.password_wrong"), "err");
                                              return;
                                          }
                                          // Removal is refused while sync is enabled in the
                                          // config.
                                          if (util::truthy(util::field(a.state().config, "sync"), "enabled")) {
                                              a.toast(a.t("sec.remove_blocked_sync"), "err");
                                              return;
                                          }
                                          // The keys are removed from the state and session before
                                          // the timer stops, the setup clears and the state is
                                          // saved.
                                          protection::applyRemovePassword(a.state(), m_session);
                                          stopInactivityTimer();
                                          m_encSetup.clear();
                                          a.saveState();
                                          a.toast(a.t("sec.password_removed"));
                                          a.render();
                                      } });
    app.registerAction("sec.meter",
        { { { "meter", ArgType::String } }, G::Unlocked, [](App& a, const Event& e) {
             std::string id = util::str(e.args, "meter");
             bool known = false;
             // Only the three listed slot ids are accepted, so the event cannot name any other
             // element to replace.
             for (const char* meter : METER_IDS)
                 known = known || id == meter;
             if (!known || !e.value.is_string())
                 return;
             // Only the meter is repainted, so the field keeps focus and caret.
             a.host().send(Json {
                 { "patch", Json { { id, passwordMeterBody(ViewContext(a), e.value.get<std::string>()).str() } } } });
         } });
    app.registerAction("sec.lockNow", { {}, G::Unlocked, [this](App& a, const Event&) { lockNow(a); } });
    app.registerAction("sec.minutes", { {}, G::Unlocked, [this](App& a, const Event& e) {
                                           double minutes = util::jsNumberFromText(
                                               e.value.is_string() ? e.value.get<std::string>() : "");
                                           // A non-numeric value parses to NaN, which fails both
                                           // comparisons and is refused as well.
                                           if (!(minutes >= 1 && minutes <= 120) || !a.state().config.is_object())
                                               return;
                                           a.state().config["lockMinutes"] = minutes;
                                           a.saveState();
                                           // The timer is restarted so the new delay counts from
                                           // now.
                                           resetInactivityTimer();
                                           a.toast(a.t("lock.minutes_updated"));
                                       } });
    app.registerAction("sec.regenRk", { {}, G::Unlocked, [this](App& a, const Event&) {
                                           // Without the data key no new recovery wrap can be
                                           // made; the toast reuses the wrong-password message.
                                           if (!m_session.hasDek()) {
                                               a.toast(a.t("sec.password_wrong"), "err");
                                               return;
                                           }
                                           const Json& at = util::field(a.state().config, "recoveryKeyAt");
                                           // With no key on file, one is made at once without
                                           // asking.
                                           if (!(at.is_string() && !at.get<std::string>().empty())) {
                                               generateRecoveryKey(a);
                                               return;
                                           }
                                           ConfirmOptions options;
                                           options.title = a.t("rk.regen_title");
                                           options.message = a.t("rk.regen_confirm");
                                           options.confirmLabel = a.t("rk.regen_btn");
                                           // The callback uses the App it is given, not the outer
                                           // `a`.
                                           options.onConfirm = [this](App& confirmed, const std::string&) {
                                               generateRecoveryKey(confirmed);
                                           };
                                           a.askConfirm(std::move(options));
                                       } });
    // Allowed in any state, like rk.print and rk.dismiss, because the overlay draws the dialog
    // whether or not the app is locked.
    app.registerAction("rk.copy", { {}, G::Always, [this](App& a, const Event&) {
                                       if (!m_showRecoveryKey)
                                           return;
                                       // The key is copied into a plain string for the clipboard;
                                       // the two keys name the success and failure toasts.
                                       a.copyToClipboard(
                                           ClipboardContent { std::string(m_showRecoveryKey->view()), {} }, "rk.copied",
                                           "rk.copy_failed");
                                   } });
    app.registerAction("rk.print", { {}, G::Always, [this](App& a, const Event&) {
                                        // Prints a sheet built from the held key in the current
                                        // language; nothing happens once the key is dismissed.
                                        if (m_showRecoveryKey)
                                            documents::printDocument(a,
                                                std::make_shared<docs::Document>(docs::buildRecoveryKeySheet(
                                                    m_showRecoveryKey->view(), a.state().lang)));
                                    } });
    app.registerAction("rk.dismiss", { {}, G::Always, [this](App& a, const Event&) {
                                          // Dropping the held key ends the dialog; nothing else
                                          // keeps the key for showing again.
                                          m_showRecoveryKey.reset();
                                          a.render();
                                      } });
}

// Derives new password keys on the worker and installs them on the main thread. m_busy allows one
// key job at a time, shared with generateRecoveryKey.
void VaultStorage::changePassword(App& app, std::string password, bool thenRecoveryKey)
{
    // A second request while a key job runs is dropped without a toast.
    if (m_busy)
        return;
    m_busy = true;
    m_keyWork = KeyWork::Password;
    // Rendered before the work starts, so the loading line shows during the derivation.
    app.render();
    // The password goes into a SecureText shared with the worker, and the local string is then
    // overwritten with zeros.
    auto typed = std::make_shared<protection::SecureText>(protection::SecureText::fromText(password));
    std::fill(password.begin(), password.end(), '\0');
    // The worker gets the session's keys as they are at this moment.
    auto current = m_session.keys();
    auto made = std::make_shared<protection::KeyHandle>();
    // The time is taken here and passed to the worker, and the keys are made with it.
    auto now = util::nowMillis();
    m_pipeline->run([typed, current, made, now] { *made = protection::makePasswordKeys(current.get(), *typed, now); },
        continuation(
            app,
            [this, &app, made, thenRecoveryKey] {
                m_busy = false;
                m_keyWork = KeyWork::None;
                // An empty handle means the derivation failed on the worker.
                if (!*made) {
                    // The derivation failed on the worker: nothing changed, the old password stays.
                    app.toast(app.t("common.save_failed"), "err");
                    // A lock asked for during the derivation still happens after the failure.
                    if (std::exchange(m_lockPending, false))
                        lockNow(app);
                    app.render();
                    app.flush();
                    return;
                }
                // Read before the keys are applied, to choose between the changed and set toasts.
                bool wasProtected = app.state().isEncrypted;
                protection::applyPasswordKeys(app.state(), m_session, *made);
                // The shared handle is reset once applied, so it no longer holds the new keys.
                made->reset();
                // The inactivity timer restarts after the keys are installed.
                resetInactivityTimer();
                m_encSetup.clear();
                // Queued with its own payload and keys: it completes even when the lock follows at once.
                app.saveState();
                app.toast(app.t(wasProtected ? "sec.password_changed" : "sec.password_set"));
                if (m_lockPending) {
                    // The lock asked for meanwhile takes effect now. A first recovery key is not made behind
                    // a locked screen: Security offers it after the next unlock.
                    m_lockPending = false;
                    lockNow(app);
                } else if (thenRecoveryKey) {
                    // Only the create flow asks for a recovery key here, and only when no lock was
                    // pending.
                    generateRecoveryKey(app);
                }
                app.render();
                // Flushed so the render and toast reach the page now rather than waiting for the
                // next event.
                app.flush();
            },
            // A reset, reload or quit came first: the new keys are wiped and nothing is written.
            [this, made] {
                // m_lockPending is also cleared, because the reset, reload or quit ends the
                // session anyway.
                m_busy = false;
                m_keyWork = KeyWork::None;
                m_lockPending = false;
                made->reset();
            }));
}

// Makes a new recovery key on the worker. On success it installs the key's wrap, saves, and holds
// the display key, which makes the overlay show the one-time dialog.
void VaultStorage::generateRecoveryKey(App& app)
{
    // Also refused while a password change runs, because both jobs share m_busy.
    if (m_busy)
        return;
    auto current = m_session.keys();
    // The result starts as a failure, so it stays failed unless the worker writes a result.
    auto made = std::make_shared<Result<protection::RecoveryKeyResult>>(fail(ErrorCode::Unexpected));
    auto now = util::nowMillis();
    m_busy = true;
    m_keyWork = KeyWork::RecoveryKey;
    m_pipeline->run([current, made, now] { *made = protection::makeRecoveryKeys(current.get(), now); },
        continuation(
            app,
            [this, &app, made, now] {
                m_busy = false;
                m_keyWork = KeyWork::None;
                // In either case the result is then replaced by a failure, so the shared holder
                // keeps no key material.
                if (!*made) {
                    app.toastError(made->error(), "protection");
                } else {
                    // The same `now` the worker used is stored with the keys.
                    protection::applyRecoveryKeys(app.state(), m_session, (*made)->keys, now);
                    app.saveState();
                    // Moving the display key into m_showRecoveryKey makes the render below draw
                    // the dialog.
                    m_showRecoveryKey = std::move((*made)->displayKey);
                }
                *made = fail(ErrorCode::Unexpected);
                app.render();
                app.flush();
            },
            // Locked (or reset) before the key was shown: it is never installed, so the key on file stays
            // the valid one and no wrap exists for a key nobody saw.
            [this, made] {
                // Only the busy flags are cleared; the key is discarded and never shown.
                m_busy = false;
                m_keyWork = KeyWork::None;
                *made = fail(ErrorCode::Unexpected);
            }));
}

}
