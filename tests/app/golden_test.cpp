// What users see, pinned: every screen group rendered for a few fixture states through the fake host and
// compared with the HTML under tests/golden/app/. A change to a view shows up here as a diff to review;
// FENIRA_UPDATE_GOLDEN=1 (or scripts/rebaseline-golden) rewrites the files after an intended change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "../core/storage/storage_test_support.h"
#include "app/app.h"
#include "app/screens.h"
#include "app/storage/vault_storage.h"
#include "core/model/model.h"
#include "host/fake/fake_host.h"

namespace fenira::app {
namespace {

    // The golden files are resolved from the source tree, so an update writes them where every
    // build reads them back.
    const std::filesystem::path GOLDEN_DIR = std::filesystem::path(FENIRA_SOURCE_DIR) / "tests/golden/app";

    // The app on a temporary data folder with the real vault, so the protection screens are the shipped ones.
    struct Session {
        // Members are built in declaration order. The folder therefore exists before the host and
        // storage that take its path, and the app, which needs both, is built last.
        test::TempDir dir;
        host::FakeHost host { dir.path() };
        // Storage completions are posted to the fake host's UI queue. They run only when a test
        // drains that queue, which keeps every case deterministic.
        VaultStorage storage { dir.path(),
            [this](std::function<void()> task) { host.postToUiThread(std::move(task)); } };
        App app { host, storage };

        Session()
        {
            // Every screen group, as the hosts register them.
            registerScreens(app);
            // A seal is signed anew, with a random nonce, at every drawing: the pages here are drawn without it
            // (the seal's own tests cover the card and the printed seal).
            app.hooks().sealingKey = [](App&) { return std::optional<seal::SealInput>(); };
            // The storage is attached to the app before start, so loading at start goes through
            // the vault.
            storage.attach(app);
            app.start();
            // Pinned: a fresh folder draws a random device id.
            app.state().deviceId = "dev0";
        }
        // Work can pass back and forth between the storage pipeline and posted UI tasks. Each
        // round drains the pipeline, then runs what it posted, and six rounds give a chain of
        // saves and callbacks room to finish before a page is read.
        void settle()
        {
            for (int round = 0; round < 6; ++round) {
                storage.pipeline().drain();
                host.runPosted();
            }
        }
        // The event has the same shape the page sends: type, action, args, value and form.
        // Settling afterwards lets its saves and callbacks reach the state before the next step.
        void send(const std::string& type, const std::string& action, Json args = Json::object(), Json value = nullptr,
            Json form = Json::object())
        {
            app.handleEvent(Json { { "type", type }, { "action", action }, { "args", std::move(args) },
                { "value", std::move(value) }, { "form", std::move(form) } });
            settle();
        }
        // A click carries only an action and its args. Value and form keep the defaults of send.
        void click(const std::string& action, Json args = Json::object()) { send("click", action, std::move(args)); }
        std::string html()
        {
            // Rendering and flushing first makes lastHtml reflect the current state, including
            // changes written straight into it by a case.
            app.render();
            app.flush();
            std::string page = host.lastHtml();
            // The temporary folder's name differs on every run.
            const std::string folder = dir.path().string();
            // Every occurrence of the folder path is replaced. The search resumes at the replaced
            // spot and moves past it, because the placeholder cannot contain an absolute path.
            for (auto at = page.find(folder); at != std::string::npos; at = page.find(folder, at))
                page.replace(at, folder.size(), "$DATA_DIR");
            return page;
        }
    };

    // A complete Zurich profile, the tour dismissed, English.
    void sampleProfile(Session& s, const std::string& lang = "en")
    {
        // The config is rebuilt from the defaults, so earlier profile fields never leak between
        // helpers that call this one.
        auto& state = s.app.state();
        state.lang = lang;
        state.config = model::DEFAULT_CONFIG();
        state.config["name"] = "Muster GmbH";
        state.config["iban"] = "CH9300762011623852957";
        state.config["street"] = "Bahnhofstrasse";
        state.config["number"] = "1";
        state.config["zip"] = "8001";
        state.config["city"] = "Zürich";
        state.config["email"] = "info@muster.ch";
        state.config["phone"] = "+41 44 123 45 67";
        // With both flags set, no tour or welcome card covers the screen. Cases that want one
        // erase the matching flag.
        state.config["tutorialDismissed"] = true;
        state.config["welcomeDismissed"] = true;
    }

    // A small book: two clients, three invoices whose status does not depend on the day the test runs
    // (due long ago, due far ahead, paid).
    void sampleBook(Session& s)
    {
        sampleProfile(s);
        auto& state = s.app.state();
        // Two clients differ on purpose. c1 is German-speaking with email and phone, while c2 is
        // French-speaking without either, so both shapes of contact data are drawn.
        state.clients.push_back(Json { { "id", "c1" }, { "name", "Müller AG" }, { "street", "Weg" }, { "number", "3" },
            { "zip", "3000" }, { "city", "Bern" }, { "country", "CH" }, { "email", "info@mueller.ch" },
            { "phone", "+41 79 123 45 67" }, { "lang", "de" } });
        state.clients.push_back(Json { { "id", "c2" }, { "name", "Dupont & Fils SA" }, { "street", "Rue du Lac" },
            { "number", "12" }, { "zip", "1200" }, { "city", "Genève" }, { "country", "CH" }, { "lang", "fr" } });
        // Each invoice has a single line of two units at the given price with 8.1 VAT. For
        // example, i2's line totals 2 × 480.5 = 961 before VAT.
        auto invoice = [](const std::string& id, const std::string& client, const std::string& number,
                           const std::string& date, const std::string& due, const std::string& status, double price) {
            return Json { { "id", id }, { "clientId", client }, { "number", number }, { "date", date },
                { "dueDate", due }, { "status", status },
                { "items",
                    Json::array({ Json { { "description", "Beratung " + number }, { "qty", 2 }, { "price", price },
                        { "vatRate", 8.1 } } }) } };
        };
        // i1 is open and due in 2020, so it is overdue on any current date. i2 is due in 2099, so
        // it stays open. i3 is paid, so its due date plays no part.
        state.invoices.push_back(invoice("i1", "c1", "RE-2020-001", "2020-01-10", "2020-02-09", "open", 120));
        state.invoices.push_back(invoice("i2", "c2", "RE-2020-002", "2020-03-01", "2099-12-31", "open", 480.5));
        state.invoices.push_back(invoice("i3", "c1", "RE-2020-003", "2020-04-01", "2020-05-01", "paid", 75));
    }

    // A small catalogue: categories, a code, a EUR article, an archived service, and an invoice that uses one.
    void sampleCatalogue(Session& s)
    {
        sampleBook(s);
        auto& state = s.app.state();
        // The code key is set only when a code is given, so s3 and s5 have no "code" field at all
        // rather than an empty one.
        auto service = [](const std::string& id, const std::string& name, const std::string& code,
                           const std::string& category, double price, const std::string& unit, double vat,
                           const std::string& currency, bool archived) {
            Json record { { "id", id }, { "name", name } };
            if (!code.empty())
                record["code"] = code;
            // createdAt takes the digit after the "s" in the id. "s3" yields
            // "2024-05-03T09:00:00.000Z", which gives each of these one-digit ids its own date.
            record.update(
                Json { { "description", name == "Webdesign" ? "Entwurf und Umsetzung" : "" }, { "category", category },
                    { "unitPrice", price }, { "unit", unit }, { "vat", vat }, { "currency", currency },
                    { "archived", archived }, { "createdAt", "2024-05-0" + id.substr(1) + "T09:00:00.000Z" },
                    { "updatedAt", "2024-06-01T09:00:00.000Z" } });
            return record;
        };
        // Two services share the Web category, s4 has no category and prices in EUR, and s5 is
        // archived with an older VAT rate. This gives the grouping, currency and archive filters
        // something to show.
        state.services.push_back(service("s1", "Webdesign", "WEB-1", "Web", 1200, "forfait", 8.1, "CHF", false));
        state.services.push_back(service("s2", "Hosting", "WEB-2", "Web", 25, "mese", 8.1, "CHF", false));
        state.services.push_back(service("s3", "Beratung", "", "Beratung", 150, "h", 8.1, "CHF", false));
        state.services.push_back(service("s4", "Lizenz", "LIC", "", 49.9, "pz", 8.1, "EUR", false));
        state.services.push_back(service("s5", "Fax-Service", "", "Beratung", 2, "pz", 7.7, "CHF", true));
        // i4 repeats s1's description and price, so a catalogue entry is in use by an invoice.
        state.invoices.push_back(Json { { "id", "i4" }, { "clientId", "c1" }, { "number", "RE-2020-004" },
            { "date", "2020-05-01" }, { "dueDate", "2099-12-31" }, { "status", "open" },
            { "items",
                Json::array({ Json { { "description", "Webdesign — Entwurf und Umsetzung" }, { "qty", 1 },
                    { "price", 1200 }, { "vatRate", 8.1 } } }) } });
    }

    // The name becomes the parameter's test name and the golden file name. arrange brings a fresh
    // session into the state to be drawn.
    struct Case {
        const char* name;
        std::function<void(Session&)> arrange;
    };

    // The profile is set first, then the screen is reached by clicks, as a user would reach it, so
    // the tab's own handlers run.
    void settingsTab(Session& s, const std::string& tab)
    {
        sampleProfile(s);
        s.click("goto", { { "view", "settings" } });
        s.click("settings.tab", { { "tab", tab } });
    }

    // Each case yields one page and one golden file named after it. A new case needs its file
    // written once with FENIRA_UPDATE_GOLDEN=1.
    const Case CASES[] = {
        { "first_run", [](Session& s) { s.app.state().config = nullptr; } },
        { "invoices_empty_welcome",
            [](Session& s) {
                sampleProfile(s);
                s.app.state().config.erase("welcomeDismissed");
                s.app.state().config.erase("tutorialDismissed");
            } },
        { "invoices_empty", [](Session& s) { sampleProfile(s); } },
        { "invoices_book", [](Session& s) { sampleBook(s); } },
        { "invoices_book_de",
            [](Session& s) {
                sampleBook(s);
                s.app.state().lang = "de";
            } },
        { "invoice_detail",
            [](Session& s) {
                sampleBook(s);
                s.click("invoice.open", { { "id", "i2" } });
            } },
        { "invoice_form_edit",
            [](Session& s) {
                sampleBook(s);
                s.click("invoice.edit", { { "id", "i2" } });
            } },
        { "invoice_form_new",
            [](Session& s) {
                sampleBook(s);
                s.click("invoice.new");
            } },
        // The host's date decides what is overdue: on this day the first invoice is still open.
        { "invoices_book_before_due",
            [](Session& s) {
                // With today set to 2020-02-01, i1's due date of 2020-02-09 has not passed, so it
                // counts as open rather than overdue.
                s.host.clock.today = "2020-02-01";
                sampleBook(s);
            } },
        // Two rows ticked, then a filter that hides one of them: the selection keeps only what is listed.
        { "invoices_selection_filtered",
            [](Session& s) {
                sampleBook(s);
                // i1 (open) and i3 (paid) are ticked. The "open" filter then hides i3, so only i1
                // may stay selected.
                s.click("invoices.toggleSel", { { "id", "i1" } });
                s.click("invoices.toggleSel", { { "id", "i3" } });
                s.click("invoices.filter", { { "filter", "open" } });
            } },
        { "invoices_search_fr",
            [](Session& s) {
                sampleBook(s);
                s.app.state().lang = "fr";
                // A search is sent as typing, with the text as the event's value.
                s.send("input", "invoices.search", Json::object(), "dupont");
            } },
        { "invoice_detail_menu",
            [](Session& s) {
                sampleBook(s);
                s.click("invoice.open", { { "id", "i2" } });
                s.click("invoice.moreMenu", { { "id", "i2" } });
            } },
        { "invoice_form_credit_note",
            [](Session& s) {
                sampleBook(s);
                s.click("invoice.creditNote", { { "id", "i3" } });
            } },
        // Saved without a priced line: the form stays and says why.
        { "invoice_form_refused",
            [](Session& s) {
                sampleBook(s);
                s.click("invoice.new");
                // A new invoice starts without a priced line, so saving it at once is refused.
                s.click("invoice.save");
            } },
        { "clients_empty",
            [](Session& s) {
                sampleProfile(s);
                s.click("goto", { { "view", "clients" } });
            } },
        { "clients_book",
            [](Session& s) {
                sampleBook(s);
                s.click("goto", { { "view", "clients" } });
            } },
        { "client_detail",
            [](Session& s) {
                sampleBook(s);
                s.click("client.open", { { "id", "c1" } });
            } },
        { "client_form_new",
            [](Session& s) {
                sampleBook(s);
                s.click("client.new");
            } },
        { "client_form_edit_fr",
            [](Session& s) {
                sampleBook(s);
                s.app.state().lang = "fr";
                s.click("client.edit", { { "id", "c2" } });
            } },
        { "client_form_error",
            [](Session& s) {
                sampleBook(s);
                s.click("client.new");
                // A submitted form's fields travel in the event's form part: an empty name and an
                // address without an @.
                s.send("submit", "client.save", {}, nullptr, Json { { "name", "" }, { "email", "not-an-address" } });
            } },
        { "clients_import",
            [](Session& s) {
                sampleBook(s);
                s.click("goto", { { "view", "clients-import" } });
            } },
        { "clients_export",
            [](Session& s) {
                sampleBook(s);
                s.click("goto", { { "view", "clients-export" } });
            } },
        { "clients_import_mapping",
            [](Session& s) {
                sampleBook(s);
                s.click("goto", { { "view", "clients-import" } });
                // A picked file arrives as the event's value, with name, size and a base64 data
                // URL, the way the page reports a chosen file.
                s.send("change", "import.file", {},
                    Json { { "name", "clienti.csv" }, { "size", 109 },
                        { "data",
                            "data:text/"
                            "csv;base64,"
                            "Tm9tZTtFLW1haWw7Q0FQO0xvY2FsaXTDoApSb3NzaSBTQTtyb3NzaUBleGFtcGxlLmNoOzY5MDA7THVnYW5vCkJpYW"
                            "5jaGkgU2FnbDtpbmZvQGJpYW5jaGkuY2g7NjUwMDtCZWxsaW56b25hCg==" } });
            } },
        { "services_import_dialog",
            [](Session& s) {
                sampleCatalogue(s);
                s.click("goto", { { "view", "services" } });
                s.send("change", "svcx.file", {},
                    Json { { "name", "listino.csv" }, { "size", 79 },
                        { "data",
                            "data:text/"
                            "csv;base64,"
                            "Q29kaWNlO0Rlc2NyaXppb25lO1ByZXp6bztJVkEKQTE7Vml0ZSA4eDMwOzE2LDc1OzguMQpBMjtEYWRvIE04OzEuMj"
                            "M0LDUwOzcuNyAlCg==" } });
            } },
        { "settings_profile", [](Session& s) { settingsTab(s, "profile"); } },
        { "settings_profile_error",
            [](Session& s) {
                settingsTab(s, "profile");
                // The same text is sent first as typing and then as the change that ends the edit,
                // the order in which a browser reports them.
                s.send("input", "profile.input", { { "field", "iban" } }, "CH00 1234");
                s.send("change", "profile.change", { { "field", "iban" } }, "CH00 1234");
            } },
        { "settings_prefs", [](Session& s) { settingsTab(s, "prefs"); } },
        { "settings_security_off", [](Session& s) { settingsTab(s, "security"); } },
        { "settings_security_create",
            [](Session& s) {
                settingsTab(s, "security");
                s.click("sec.mode", { { "mode", "create" } });
            } },
        { "settings_security_on",
            [](Session& s) {
                settingsTab(s, "security");
                // isEncrypted is set after the tab is open. The next render draws the protection
                // as switched on.
                s.app.state().isEncrypted = true;
            } },
        { "settings_backup", [](Session& s) { settingsTab(s, "backup"); } },
        { "settings_backup_reminder_de",
            [](Session& s) {
                sampleBook(s);
                settingsTab(s, "backup");
                // The language changes after navigating, so the tab is opened in English and drawn
                // in German.
                s.app.state().lang = "de";
            } },
        { "settings_verify", [](Session& s) { settingsTab(s, "verify"); } },
        { "settings_help", [](Session& s) { settingsTab(s, "help"); } },
        { "settings_about", [](Session& s) { settingsTab(s, "about"); } },
        { "settings_profile_de_dirty",
            [](Session& s) {
                settingsTab(s, "profile");
                s.app.state().lang = "de";
                s.send("input", "profile.input", { { "field", "name" } }, "Muster & Partner GmbH");
            } },
        { "settings_prefs_read_only_fr",
            [](Session& s) {
                settingsTab(s, "prefs");
                s.app.state().lang = "fr";
                // A sync setup that is enabled but not primary, along with a custom subject
                // template, gives the preferences their read-only state.
                s.app.state().config["sync"] = Json { { "enabled", true }, { "isPrimary", false } };
                s.app.state().config["emailSubjectTpl"] = "Rechnung {number}";
            } },
        { "settings_prefs_recording_shortcut",
            [](Session& s) {
                settingsTab(s, "prefs");
                // Starting capture for the "save" shortcut draws the field in its recording state.
                s.click("shortcut.capture", { { "name", "save" } });
            } },
        { "tour_first_card",
            [](Session& s) {
                sampleProfile(s);
                s.app.state().config.erase("tutorialDismissed");
                s.click("tutorial.start");
            } },
        // An interrupted tour resumes at its stored card: here the final one, in French.
        { "tour_final_card_fr",
            [](Session& s) {
                sampleProfile(s, "fr");
                s.app.state().config.erase("tutorialDismissed");
                // A stored tutorialStep is where an unfinished tour resumes. Erasing
                // tutorialDismissed lets it show.
                s.app.state().config["tutorialStep"] = 9;
            } },
        { "onboarding_step_done_de",
            [](Session& s) {
                sampleProfile(s, "de");
                s.app.state().config.erase("welcomeDismissed");
            } },
        { "batch_export_summary",
            [](Session& s) {
                sampleBook(s);
                // The export asks for a folder: the queued dialog answer supplies this one, so no
                // real dialog opens.
                std::filesystem::create_directory(s.dir.path() / "out");
                s.host.dialogAnswers.push_back(s.dir.path() / "out");
                // The selection is written directly, which lets it hold "ghost", an id with no
                // invoice behind it, next to a real one.
                s.app.ui().selectedIds = { "i1", "ghost" };
                s.click("invoices.export");
                // The export finishes off the test thread. The loop waits for posted work and
                // settles, up to 600 rounds, until the summary is on the page. If it never
                // appears, the comparison below fails on the page as drawn.
                for (int round = 0; round < 600 && s.html().find("batch-summary") == std::string::npos; ++round) {
                    s.host.waitPosted(100);
                    s.settle();
                }
            } },
        { "lock_screen",
            [](Session& s) {
                sampleProfile(s);
                s.app.state().isEncrypted = true;
                s.app.state().locked = true;
            } },
        { "lock_screen_reset_question",
            [](Session& s) {
                sampleProfile(s);
                s.app.state().isEncrypted = true;
                s.app.state().locked = true;
                // The step is passed as a string, as the page sends its data attributes.
                s.click("lock.step", { { "step", "1" } });
            } },
        { "frame_banners_update",
            [](Session& s) {
                sampleBook(s);
                s.app.state().saveFailed = true;
                s.app.setPendingUpdate(Json { { "version", "9.9.0" } }, true);
            } },
        { "confirm_with_input",
            [](Session& s) {
                sampleProfile(s, "fr");
                ConfirmOptions options;
                options.title = "Renommer";
                options.message = "Nouveau nom";
                options.danger = true;
                // Only a placeholder is given. The field's text comes from the input event sent
                // next.
                options.input = ConfirmInput { .type = "text", .placeholder = "Nom", .options = {} };
                s.app.askConfirm(std::move(options));
                s.send("input", "confirm.input", Json::object(), "Atelier Nord");
            } },
        { "services_empty",
            [](Session& s) {
                sampleProfile(s);
                s.click("goto", { { "view", "services" } });
            } },
        { "services_catalogue",
            [](Session& s) {
                sampleCatalogue(s);
                s.click("goto", { { "view", "services" } });
            } },
        { "services_by_category_de",
            [](Session& s) {
                sampleCatalogue(s);
                s.app.state().lang = "de";
                s.click("goto", { { "view", "services" } });
                // Sorting by category and then including archived entries brings s5 into its
                // category group.
                s.send("change", "svc.filter", { { "field", "sortBy" } }, "category");
                s.send("change", "svc.filter", { { "field", "includeArchived" } }, true);
            } },
        { "services_no_results_fr",
            [](Session& s) {
                sampleCatalogue(s);
                s.app.state().lang = "fr";
                s.click("goto", { { "view", "services" } });
                // A query that matches no service draws the no-results state.
                s.send("input", "svc.filter", { { "field", "query" } }, "introuvable");
            } },
        { "service_editor_edit",
            [](Session& s) {
                sampleCatalogue(s);
                s.click("goto", { { "view", "services" } });
                s.click("svc.edit", { { "id", "s1" } });
            } },
        // Saved with a duplicate name and a price of three decimals: the dialog stays and marks the price.
        { "service_editor_refused_it",
            [](Session& s) {
                sampleCatalogue(s);
                s.app.state().lang = "it";
                s.click("goto", { { "view", "services" } });
                s.click("svc.new");
                // "Hosting" already exists, and 19.999 has three decimals. Both are sent together
                // so the dialog's refusal is drawn.
                s.send("submit", "svc.save", {}, nullptr,
                    Json { { "name", "Hosting" }, { "unitPrice", "19.999" }, { "unit", "h" }, { "vat", "8.1" },
                        { "currency", "CHF" } });
            } },
        { "invoice_form_picker",
            [](Session& s) {
                sampleCatalogue(s);
                s.click("invoice.new");
                // The picker is opened on a new invoice, then filtered by "web", which should
                // narrow it to the Web entries.
                s.click("svc.pickerOpen");
                s.send("input", "svc.pickQuery", {}, "web");
            } },
        { "lock_screen_recovery_key",
            [](Session& s) {
                sampleProfile(s, "de");
                s.app.state().isEncrypted = true;
                s.app.state().locked = true;
                s.click("lock.step", { { "step", "3" } });
            } },
    };

    // One element per line, so a diff points at the element that changed.
    std::string lined(const std::string& html)
    {
        // A newline is inserted only where one tag closes and the next opens at once, so text
        // between tags stays on its line. For example, "<p>a</p><b>" becomes "<p>a</p>\n<b>". The
        // reserve leaves a sixteenth extra for those newlines.
        std::string out;
        out.reserve(html.size() + html.size() / 16);
        for (std::size_t i = 0; i < html.size(); ++i) {
            if (html[i] == '<' && i > 0 && html[i - 1] == '>')
                out += '\n';
            out += html[i];
        }
        out += '\n';
        return out;
    }

    std::string readFile(const std::filesystem::path& path)
    {
        // The file is read in binary so line endings are compared exactly as written. A file that
        // cannot be opened reads as empty.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // gtest prints the case by its name instead of its raw bytes when a parameter is shown.
    void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

    class Golden : public ::testing::TestWithParam<Case> { };

    TEST_P(Golden, MatchesTheRecordedPage)
    {
        // Each test builds its own session on a new folder, so no case sees another's state.
        Session s;
        GetParam().arrange(s);
        // Cases that only write to the state have queued nothing through send. This settle also
        // covers work their changes started.
        s.settle();
        const std::string actual = lined(s.html());
        ASSERT_FALSE(actual.empty());
        const auto file = GOLDEN_DIR / (std::string(GetParam().name) + ".html");
        // In update mode the page is written and the test returns without comparing, so the run
        // passes and the new files are the baseline.
        const char* update = std::getenv("FENIRA_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            std::filesystem::create_directories(GOLDEN_DIR);
            std::ofstream(file, std::ios::binary) << actual;
            return;
        }
        ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing: run scripts/rebaseline-golden";
        const std::string expected = readFile(file);
        if (expected == actual)
            return;
        // The first differing line is the useful part of a long page.
        std::istringstream a(actual), e(expected);
        std::string lineA, lineE;
        int number = 1;
        // Lines are read in pairs while they match. number ends on the first pair that differs,
        // and both lines are shown in the failure.
        while (std::getline(e, lineE) && std::getline(a, lineA) && lineA == lineE)
            ++number;
        ADD_FAILURE() << file.filename() << " differs from line " << number << "\n  expected: " << lineE
                      << "\n  actual:   " << lineA << "\nReview the change; rebaseline with scripts/rebaseline-golden.";
    }

    // The controls of a page that report neither typing nor changes: a redraw puts them back to what the app
    // holds. Hidden inputs carry no choice, and secrets (passwords, the lock screen's fields) stay in the page
    // until their form is submitted.
    std::vector<std::string> silentControls(const std::string& page)
    {
        // Each tag kind is scanned separately. The search restarts one character after the last
        // hit, so every element of that kind is visited once.
        std::vector<std::string> out;
        for (const char* tag : { "<input", "<select", "<textarea" }) {
            for (auto at = page.find(tag); at != std::string::npos; at = page.find(tag, at + 1)) {
                // The element text runs from the tag's start up to, but not including, its first
                // '>'. Only the opening tag's attributes are checked.
                std::string element = page.substr(at, page.find('>', at) - at);
                // These controls carry nothing the app needs to mirror on a redraw: hidden fields,
                // passwords and the two lock-screen fields.
                bool exempt = element.find("type=\"hidden\"") != std::string::npos
                    || element.find("type=\"password\"") != std::string::npos
                    || element.find("id=\"lock-password\"") != std::string::npos
                    || element.find("id=\"lock-recovery-key\"") != std::string::npos;
                // A checkbox may report its click instead (a list's selection).
                bool checkbox = element.find("type=\"checkbox\"") != std::string::npos;
                // A control counts as reporting if it sends typing or changes. A checkbox may
                // instead rely on its click action.
                bool reports = element.find("data-input=") != std::string::npos
                    || element.find("data-change=") != std::string::npos
                    || (checkbox && element.find("data-action=") != std::string::npos);
                if (!exempt && !reports)
                    out.push_back(element);
            }
        }
        return out;
    }

    // Runs on the same arranged page as the golden comparison. Every silent control it finds is
    // reported as its own failure.
    TEST_P(Golden, EveryControlReportsItsChanges)
    {
        Session s;
        GetParam().arrange(s);
        s.settle();
        for (const auto& element : silentControls(s.html()))
            ADD_FAILURE() << "a control that reports nothing: " << element;
    }

    // Each case's name becomes the test name, for example
    // Screens/Golden.MatchesTheRecordedPage/first_run, so a single page can be run or filtered by
    // name.
    INSTANTIATE_TEST_SUITE_P(Screens, Golden, ::testing::ValuesIn(CASES),
        [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}
}
