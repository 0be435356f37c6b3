// A lock drops every key and record; this checks that the screens keep nothing of the decrypted data either:
// form texts, list rows, preview pages, QR payloads and searches, with every screen group registered as the
// program does.
#include <gtest/gtest.h>

#include "../../core/storage/storage_test_support.h"
#include "app/app.h"
#include "app/clients/client_screen_state.h"
#include "app/invoices/invoice_screen_state.h"
#include "app/profile/profile_screen.h"
#include "app/screens.h"
#include "app/storage/vault_storage.h"
#include "host/fake/fake_host.h"

using namespace fenira;

namespace {

// The client's name and later the profile slogan; the page is searched for its middle word,
// Zebulon, to show that no screen still carries it.
constexpr const char* MARKER = "Geheimkunde Zebulon AG";

// Members are built in declaration order, so the folder exists before the host, and the host
// exists before the storage whose posting lambda uses it. The app is built last, from both.
struct Session {
    test::TempDir dir;
    host::FakeHost host { dir.path() };
    app::VaultStorage storage { dir.path(),
        [this](std::function<void()> task) { host.postToUiThread(std::move(task)); } };
    app::App app { host, storage };

    Session()
    {
        app::registerScreens(app);
        storage.attach(app);
        app.start();
    }
    void settle()
    {
        // Each round drains the save worker and then runs what it posted to the UI thread. Six
        // rounds cover chains of hand-offs up to that depth; anything deeper would still be
        // pending afterwards.
        for (int round = 0; round < 6; ++round) {
            storage.pipeline().drain();
            host.runPosted();
        }
    }
    void send(const std::string& type, const std::string& action, Json args = Json::object(), Json value = nullptr,
        Json form = Json::object())
    {
        app.handleEvent(Json { { "type", type }, { "action", action }, { "args", std::move(args) },
            { "value", std::move(value) }, { "form", std::move(form) } });
        settle();
    }
    // Everything the page holds after the last reply: #app and #modal-root.
    std::string page()
    {
        app.render();
        app.flush();
        const Json* last = host.lastRender();
        // The modal markup is appended to the main html so that a value left in an open dialog
        // also counts. If nothing was ever rendered, the result is an empty string.
        return last ? util::str(*last, "html") + util::str(*last, "modal") : std::string();
    }
};

TEST(Lock, NothingOfTheDataStaysOnScreen)
{
    Session s;
    s.app.completeSetup();
    auto& config = s.app.state().config;
    config["name"] = "Muster GmbH";
    config["iban"] = "CH9300762011623852957";
    config["street"] = "Bahnhofstrasse";
    config["number"] = "1";
    config["zip"] = "8001";
    config["city"] = "Zürich";
    config["tutorialDismissed"] = true;
    config["welcomeDismissed"] = true;
    s.app.state().clients.push_back(Json { { "id", "c1" }, { "name", MARKER }, { "city", "Bern" }, { "zip", "3000" },
        { "street", "Weg" }, { "number", "2" }, { "country", "CH" } });
    s.app.state().invoices.push_back(Json { { "id", "i1" }, { "clientId", "c1" }, { "number", "F-2026-0001" },
        { "date", "2026-03-01" }, { "dueDate", "2026-03-31" }, { "status", "open" },
        { "items",
            Json::array({ Json { { "description", "Work" }, { "qty", 1 }, { "price", 100 }, { "vatRate", 0 } } }) } });
    s.app.saveState();
    s.settle();
    // The recovery-key dialog that enabling protection opens is closed next, so the screens below
    // are drawn without it.
    s.send("submit", "sec.enable", {}, nullptr,
        { { "password", "correct-horse" }, { "confirm", "correct-horse" }, { "minutes", "15" } });
    ASSERT_TRUE(s.app.state().isEncrypted);
    s.send("click", "rk.dismiss");

    // The screens fill with the data: the list searched for the client, the detail's preview, the invoice and
    // client forms, the profile form.
    s.send("click", "goto", { { "view", "invoices" } });
    // The search text matches part of the client's name, so the invoice list is filtered by a
    // piece of the decrypted data.
    s.send("input", "invoices.search", {}, "Zebulon");
    s.send("click", "invoice.open", { { "id", "i1" } });
    const auto& invoices = s.app.screen<app::invoicescreens::ScreenState>();
    // These asserts prove the screens really held data before the lock, so the empty checks after
    // it mean something.
    ASSERT_FALSE(invoices.preview.pages.empty());
    ASSERT_FALSE(invoices.preview.payload.empty());
    s.send("click", "invoice.edit", { { "id", "i1" } });
    ASSERT_FALSE(invoices.form.fields.empty());
    s.send("click", "goto", { { "view", "invoices" } });
    ASSERT_FALSE(invoices.list.model.rows.empty());
    s.send("click", "client.edit", { { "id", "c1" } });
    const auto& clients = s.app.screen<app::clientscreens::ScreenState>();
    ASSERT_EQ(util::str(clients.form.fields, "name"), MARKER);
    // The tab is set directly so that going to settings opens the profile form, which the slogan
    // input then fills.
    s.app.ui().settingsTab = "profile";
    s.send("click", "goto", { { "view", "settings" } });
    s.send("input", "profile.input", { { "field", "slogan" } }, MARKER);
    const auto& profile = s.app.screen<app::profile::ScreenState>();
    ASSERT_EQ(util::str(profile.form.fields, "slogan"), MARKER);
    // Set directly, with no event, so that the lock has a client search to clear.
    s.app.ui().clientSearch = "Zebulon";

    // The lock is run through the hooks at once, with no timer involved. The references taken
    // above still point at the same screen states, so the checks below see what the lock did to
    // them.
    s.app.hooks().lockNow(s.app);
    s.settle();
    ASSERT_TRUE(s.app.state().locked);

    EXPECT_TRUE(invoices.list.model.rows.empty());
    EXPECT_TRUE(invoices.form.fields.empty());
    EXPECT_TRUE(invoices.preview.pages.empty());
    EXPECT_TRUE(invoices.preview.payload.empty());
    EXPECT_TRUE(invoices.preview.key.empty());
    EXPECT_TRUE(clients.form.fields.empty());
    EXPECT_TRUE(profile.form.fields.empty());
    EXPECT_TRUE(s.app.ui().invoiceSearch.empty());
    EXPECT_TRUE(s.app.ui().clientSearch.empty());
    std::string page = s.page();
    // The page must show the lock form and neither the client's name nor the company name, whether
    // in the main html or in the modal.
    EXPECT_NE(page.find("lock-form"), std::string::npos);
    EXPECT_EQ(page.find("Zebulon"), std::string::npos);
    EXPECT_EQ(page.find("Muster GmbH"), std::string::npos);

    // After the unlock the screens build again from the data, not from what they held.
    s.send("submit", "lock.unlock", {}, nullptr, { { "password", "correct-horse" } });
    ASSERT_FALSE(s.app.state().locked);
    s.send("click", "invoice.open", { { "id", "i1" } });
    EXPECT_FALSE(invoices.preview.pages.empty());
}

}
