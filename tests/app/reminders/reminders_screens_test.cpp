// Reminders driven through the App and the fake host: the "To remind" filter and the batch action of the list, the
// invoice's panel, the reminder view with its letter and QR-bill, delete, and the payment-terms section of the
// preferences. A reminder is frozen: later changes of the settings or of the invoice leave it as issued.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/reminders/reminders_screens.h"
#include "core/reminders/reminders.h"
#include "core/util/util.h"

namespace fenira::app::testing {
namespace {

    namespace rs = reminderscreens;

    // Splits a payload at each newline. A trailing newline gives a final empty line, and an empty
    // payload gives one empty line, so "a\nb\n" becomes "a", "b", "". The index of each line stays
    // fixed, which the payload checks further down depend on.
    std::vector<std::string> lines(const std::string& payload)
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            auto end = payload.find('\n', start);
            // When no newline is left, npos as the length takes the rest of the string.
            out.push_back(payload.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                return out;
            start = end + 1;
        }
    }

    // Each test starts a fresh App with the sample profile and a QR IBAN, and with the tutorial
    // and welcome cards dismissed. It also sets a fixed today on the fake clock and adds one
    // client with German as preferred language and two open invoices. Invoice i1 is due before
    // today and i2 after it.
    class ReminderScreens : public AppTest {
    protected:
        void SetUp() override
        {
            start();
            useSampleProfile();
            app.state().config["qrIban"] = "CH4431999123000889012";
            app.state().config["tutorialDismissed"] = true;
            app.state().config["welcomeDismissed"] = true;
            // The fixed date makes i1 fifteen days overdue and keeps i2 not yet due, whatever the
            // real date is.
            host.clock.today = "2025-06-15";
            Json client { { "id", "c1" }, { "name", "Müller AG" }, { "street", "Marktgasse" }, { "number", "3" },
                { "zip", "3011" }, { "city", "Bern" }, { "country", "CH" }, { "preferredLang", "de" } };
            app.state().clients.push_back(client);
            app.state().invoices.push_back(invoice("i1", "F-2025-0001", "2025-05-31", client));
            app.state().invoices.push_back(invoice("i2", "F-2025-0002", "2025-07-31", client));
        }
        static Json invoice(
            const std::string& id, const std::string& number, const std::string& due, const Json& client)
        {
            // One item of 100 at 8.1 % VAT, VAT not included, gives an invoice total of 108.10.
            // The reminder amounts below build on that total.
            return Json { { "id", id }, { "kind", "invoice" }, { "number", number }, { "_issuedNumber", number },
                { "date", "2025-05-01" }, { "dueDate", due }, { "clientId", "c1" }, { "clientSnapshot", client },
                { "items",
                    Json::array({ Json {
                        { "description", "Beratung" }, { "qty", 1 }, { "price", 100 }, { "vatRate", 8.1 } } }) },
                { "vatRate", 8.1 }, { "vatIncluded", false }, { "status", "open" }, { "currency", "CHF" } };
        }
        // Builds the event object that handleEvent takes: type, action, args, value and an empty
        // form.
        void send(const std::string& type, const std::string& action, Json args = Json::object(), Json value = nullptr)
        {
            app.handleEvent(Json { { "type", type }, { "action", action }, { "args", std::move(args) },
                { "value", std::move(value) }, { "form", Json::object() } });
        }
        void click(const std::string& action, Json args = Json::object()) { send("click", action, std::move(args)); }
        // Every setting goes through the single "reminder.setting" action, with the field name in
        // args and the typed text as the value.
        void change(const std::string& field, const std::string& typed)
        {
            send("change", "reminder.setting", { { "field", field } }, typed);
        }
        Json& inv(std::size_t i) { return app.state().invoices[i]; }
        const Json& reminders(std::size_t i) { return inv(i)["reminders"]; }
        // Reads the newest toast's message. The host must already hold at least one toast.
        std::string lastToast() { return util::str(host.toasts().back(), "message"); }
        void openDetail(const std::string& id)
        {
            app.ui().currentInvoiceId = id;
            app.goTo("invoice-detail");
        }
        // Issues through the panel's button and answers "Later".
        std::string createFromPanel(const std::string& id)
        {
            openDetail(id);
            click("reminder.create", { { "id", id } });
            EXPECT_TRUE(app.confirmOpen());
            click("confirm.cancel");
            return util::str(reminders(0).back(), "id");
        }
    };

    TEST_F(ReminderScreens, ToRemindFilterListsTheOverdueInvoiceAndTheSelectionGetsReminders)
    {
        click("goto", { { "view", "invoices" } });
        std::string page = html();
        // Only i1 is past due on the fake clock, so the filter's count is 1.
        EXPECT_NE(page.find("To remind (1)"), std::string::npos);
        click("invoices.filter", { { "filter", "to_remind" } });
        page = html();
        EXPECT_NE(page.find("F-2025-0001"), std::string::npos);
        EXPECT_EQ(page.find("F-2025-0002"), std::string::npos) << "not yet due";

        EXPECT_NE(page.find("id=\"inv-remind-i1\""), std::string::npos) << "the suggested row offers a reminder";
        EXPECT_EQ(page.find("id=\"inv-remind-i2\""), std::string::npos);
        click("invoices.toggleSel", { { "id", "i1" } });
        page = html();
        EXPECT_NE(page.find("Create reminders (1)"), std::string::npos);
        // The batch over one selected invoice must save exactly once.
        const int saves = storage.saves;
        click("reminders.createSelected");
        EXPECT_EQ(lastToast(), "Reminder created");
        EXPECT_EQ(storage.saves, saves + 1);
        ASSERT_EQ(reminders(0).size(), 1u);
        // A first reminder always takes level 1.
        EXPECT_EQ(reminders(0)[0]["level"], 1);
        EXPECT_EQ(app.ui().selectedIds, std::vector<std::string> { "i1" }) << "kept for the batch export";
        // Just reminded: no longer suggested.
        EXPECT_EQ(html().find("To remind ("), std::string::npos);
    }

    TEST_F(ReminderScreens, BatchActionOverInvoicesThatTakeNoReminderSaysSoAndSavesNothing)
    {
        // A paid invoice takes no reminder. The batch then shows an error toast, saves nothing and
        // does not even add an empty reminders array.
        inv(0)["status"] = "paid";
        app.ui().selectedIds = { "i1" };
        const int saves = storage.saves;
        click("reminders.createSelected");
        EXPECT_EQ(lastToast(), "No reminder to create for the selected invoices.");
        EXPECT_EQ(util::str(host.toasts().back(), "kind"), "err");
        EXPECT_EQ(storage.saves, saves);
        EXPECT_FALSE(inv(0).contains("reminders"));
    }

    TEST_F(ReminderScreens, PanelCreatesAsksForThePdfAndListsTheReminder)
    {
        openDetail("i1");
        std::string page = html();
        EXPECT_NE(page.find("Reminder history"), std::string::npos);
        EXPECT_NE(page.find("Due for a reminder"), std::string::npos);
        EXPECT_NE(page.find("No reminder issued for this invoice."), std::string::npos);
        // The fake today minus i1's due date gives the fifteen days shown.
        EXPECT_NE(page.find("15 days overdue"), std::string::npos);

        click("reminder.create", { { "id", "i1" } });
        ASSERT_TRUE(app.confirmOpen());
        page = html();
        // Drawing while the print question is open still has to reach the host as a render.
        EXPECT_NE(host.lastRender(), nullptr);
        // "Print reminder" prints the letter at once.
        click("confirm.ok");
        ASSERT_EQ(host.printJobs.size(), 1u);
        EXPECT_EQ(host.printJobs[0].title, "Reminder F-2025-0001");
        EXPECT_EQ(host.printJobs[0].pageCount, 1);
        EXPECT_EQ(app.ui().view, "invoice-detail") << "the view does not change";

        const std::string id = util::str(reminders(0)[0], "id");
        page = html();
        EXPECT_NE(page.find("rem-row-" + id), std::string::npos);
        EXPECT_NE(page.find("Create the 2nd reminder"), std::string::npos);
        // After level 1 the panel offers level 2 with its fee of CHF 30.00. This is the same fee
        // that reminderAmounts reports as 30 for the issued level-2 reminder further down.
        EXPECT_NE(page.find("+ CHF 30.00"), std::string::npos) << "the next level's fee";
    }

    TEST_F(ReminderScreens, PanelIsAbsentForCreditNotesAndSaysPaidOrMaximum)
    {
        // Turning i2 into a credit note removes the whole reminder panel from its detail.
        inv(1)["kind"] = "credit_note";
        openDetail("i2");
        EXPECT_EQ(html().find("Reminder history"), std::string::npos);

        createFromPanel("i1");
        inv(0)["status"] = "paid";
        openDetail("i1");
        EXPECT_NE(html().find("This invoice is marked as paid."), std::string::npos);

        inv(0)["status"] = "open";
        click("reminder.create", { { "id", "i1" } });
        click("confirm.cancel");
        click("reminder.create", { { "id", "i1" } });
        click("confirm.cancel");
        // The panel's reminder plus two more makes three, the formal notice, after which no level
        // is left.
        EXPECT_EQ(reminders(0).size(), 3u);
        std::string page = html();
        EXPECT_NE(page.find("Formal notice already issued: no further reminders."), std::string::npos);
        EXPECT_EQ(page.find("inv-make-reminder"), std::string::npos);
        // Nothing more to issue: the action does nothing.
        const int saves = storage.saves;
        // With every level issued, the create action opens no dialog and saves nothing.
        click("reminder.create", { { "id", "i1" } });
        EXPECT_FALSE(app.confirmOpen());
        EXPECT_EQ(storage.saves, saves);
    }

    // The screen speaks the interface language; the letter speaks the client's.
    TEST_F(ReminderScreens, ReminderViewShowsTheLetterAndTheQrBillForTheAmountDue)
    {
        // The total of 108.10 less 58.10 paid leaves 50.00. The page and the payload must show
        // this open balance.
        inv(0)["paidAmount"] = 58.10;
        // The interface is Italian while the client prefers German, so the page heading and the
        // file name follow "it" and the letter follows "de".
        app.state().lang = "it";
        const std::string id = createFromPanel("i1");
        click("reminder.open", { { "invoice", "i1" }, { "reminder", id } });
        EXPECT_EQ(app.ui().view, "reminder-detail");
        const std::string page = html();
        EXPECT_NE(page.find("rem-page-1"), std::string::npos);
        EXPECT_NE(page.find("data:image/png;base64,"), std::string::npos);
        EXPECT_NE(page.find("id=\"rem-qr\""), std::string::npos);
        EXPECT_NE(page.find("CHF 50.00"), std::string::npos) << "the open balance, not the invoice total";
        EXPECT_NE(page.find("Sollecito di pagamento"), std::string::npos);

        const auto& preview = app.screen<rs::ScreenState>().preview;
        auto payload = lines(preview.payload);
        // The payload must have 31 lines. The test pins the amount at index 18, "QRR" at index 27
        // and the German subject at index 29.
        ASSERT_EQ(payload.size(), 31u);
        EXPECT_EQ(payload[18], "50.00");
        EXPECT_EQ(payload[27], "QRR");
        EXPECT_EQ(payload[29], "Zahlungserinnerung F-2025-0001") << "the letter is German";
        EXPECT_EQ(preview.fileBase, "Sollecito F-2025-0001") << "the file name follows the interface";

        // The first export runs with the host's native dialogs on. With them switched off, the
        // second export must end in a download named after the preview's file base plus ".pdf".
        click("reminder.pdf", { { "invoice", "i1" }, { "reminder", id } });
        host.nativeDialogs = false;
        click("reminder.pdf", { { "invoice", "i1" }, { "reminder", id } });
        ASSERT_FALSE(host.downloads.empty());
        EXPECT_EQ(host.downloads.back(), "Sollecito F-2025-0001.pdf");
    }

    TEST_F(ReminderScreens, ViewFallsBackWhenTheReminderOrTheInvoiceIsGone)
    {
        const std::string id = createFromPanel("i1");
        click("reminder.open", { { "invoice", "i1" }, { "reminder", id } });
        // Removing the reminders under an open reminder view makes the next draw fall back to the
        // invoice's detail.
        inv(0).erase("reminders");
        html();
        EXPECT_EQ(app.ui().view, "invoice-detail");
        app.ui().currentReminderId = id;
        app.ui().currentInvoiceId = "gone";
        // An unknown invoice id falls back one step further, to the invoice list.
        app.goTo("reminder-detail");
        EXPECT_EQ(app.ui().view, "invoices");
    }

    TEST_F(ReminderScreens, DeleteAsksThenFreesTheLevelAndReturnsToTheInvoice)
    {
        const std::string id = createFromPanel("i1");
        click("reminder.open", { { "invoice", "i1" }, { "reminder", id } });
        click("reminder.delete", { { "invoice", "i1" }, { "reminder", id } });
        // Delete only asks at first: the reminder stays until the modal's OK.
        ASSERT_EQ(reminders(0).size(), 1u) << "nothing before the answer";
        click("modal.ok");
        EXPECT_TRUE(reminders(0).empty());
        EXPECT_EQ(app.ui().view, "invoice-detail");
        EXPECT_EQ(lastToast(), "Reminder deleted");
        // With the only reminder deleted, level 1 is free again.
        EXPECT_EQ(reminders::nextReminderLevel(inv(0)), 1);
    }

    TEST_F(ReminderScreens, AnIssuedReminderIgnoresLaterChangesOfTheSettingsAndTheInvoice)
    {
        createFromPanel("i1");
        click("reminder.create", { { "id", "i1" } });
        click("confirm.cancel");
        const Json issued = reminders(0)[1];
        // The second reminder is level 2, and its total of 138.1 is the invoice's 108.1 plus the
        // level-2 fee of 30.
        ASSERT_EQ(issued["level"], 2);
        EXPECT_EQ(issued["total"], 138.1);

        change("reminderDays2", "20");
        change("reminderFee2", "99");
        change("reminderText2", "Neuer Text {total}");
        inv(0)["items"][0]["price"] = 500;
        // New days, fee and text settings and a repriced item leave the stored reminder equal to
        // the copy taken when it was issued.
        EXPECT_EQ(reminders(0)[1], issued);

        const std::string id = util::str(issued, "id");
        click("reminder.open", { { "invoice", "i1" }, { "reminder", id } });
        html();
        auto payload = lines(app.screen<rs::ScreenState>().preview.payload);
        ASSERT_EQ(payload.size(), 31u);
        // The preview still asks for 138.10. It does not use the new fee of 99 or the item price
        // of 500.
        EXPECT_EQ(payload[18], "138.10");
        // The amounts come back as the issued fee of 30 and invoice total of 108.1.
        const auto amounts = reminders::reminderAmounts(app.state(), inv(0), reminders(0)[1]);
        EXPECT_DOUBLE_EQ(amounts.fee, 30);
        EXPECT_DOUBLE_EQ(amounts.invoiceTotal, 108.1);
    }

    // One typed setting, the config key it lands in and the value expected there.
    struct SettingCase {
        const char* field;
        const char* typed;
        const char* key;
        Json stored; // null: nothing written
    };

    TEST_F(ReminderScreens, TermsFieldsAreCheckedSavedAndRedrawnInPlace)
    {
        app.ui().settingsTab = "prefs";
        click("goto", { { "view", "settings" } });
        std::string page = html();
        EXPECT_NE(page.find("Payment terms and reminders"), std::string::npos);
        EXPECT_NE(page.find("id=\"rem-set-reminderFee2\""), std::string::npos);
        EXPECT_NE(page.find("id=\"rem-preview-1\""), std::string::npos);

        // Fees round to cents, so 12.345 becomes 12.35 and 1.005 is expected as 1.0. A negative
        // fee clamps to 0 and 400 days clamp to 365. Zero days after the due date stays 0, but
        // zero payment days becomes 1. Texts are trimmed at both ends and keep an unknown
        // placeholder.
        const SettingCase cases[] = {
            { "reminderFee1", "12.345", "reminderFee1", 12.35 },
            { "reminderFee2", "1.005", "reminderFee2", 1.0 },
            { "reminderFee3", "-5", "reminderFee3", 0.0 },
            { "reminderDays1", "400", "reminderDays1", 365 },
            { "reminderAfterDueDays", "0", "reminderAfterDueDays", 0 },
            { "paymentDays", "0", "paymentDays", 1 },
            { "reminderText1", "  Hallo {name}, {unbekannt}  ", "reminderText1", "Hallo {name}, {unbekannt}" },
        };
        for (const auto& c : cases) {
            const int saves = storage.saves;
            change(c.field, c.typed);
            EXPECT_EQ(app.state().config[c.key], c.stored) << c.field;
            // Every accepted change saves exactly once and shows the "Saved" toast.
            EXPECT_EQ(storage.saves, saves + 1) << c.field;
            EXPECT_EQ(lastToast(), "Saved") << c.field;
            // Drawn again with the same ids: the page morphs the fields in place.
            const std::string after = html();
            // The field must be drawn again with the same id, so the page can morph it in place.
            EXPECT_NE(after.find("id=\"rem-set-" + std::string(c.field) + "\""), std::string::npos) << c.field;
        }
        // The preview follows the own text with the placeholders filled; an unknown one stays.
        page = html();
        // The preview fills {name} with the sample client's name and leaves {unbekannt} as typed.
        EXPECT_NE(page.find("Hallo Müller AG, {unbekannt}"), std::string::npos);
        // A custom text brings its reset button.
        EXPECT_NE(page.find("id=\"rem-reset-reminderText1\""), std::string::npos);

        // An empty number field keeps the stored value and saves nothing.
        const int saves = storage.saves;
        change("reminderFee1", "");
        EXPECT_EQ(app.state().config["reminderFee1"], 12.35);
        EXPECT_EQ(storage.saves, saves);

        // Resetting stores an empty text for the field.
        click("reminder.resetText", { { "field", "reminderText1" } });
        EXPECT_EQ(util::str(app.state().config, "reminderText1"), "");
    }

    TEST_F(ReminderScreens, ASynchronisedSecondaryDeviceCannotChangeTheTerms)
    {
        // On a synchronised device that is not the primary, each change is refused with an error
        // toast, and the config and save count stay as they were.
        app.state().config["sync"] = Json { { "enabled", true }, { "isPrimary", false } };
        const int saves = storage.saves;
        const Json before = app.state().config;
        change("reminderFee1", "7");
        change("reminderText1", "Neu");
        EXPECT_EQ(app.state().config, before);
        EXPECT_EQ(storage.saves, saves);
        EXPECT_EQ(util::str(host.toasts().back(), "kind"), "err");
    }

}
}
