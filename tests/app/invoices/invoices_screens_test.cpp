// The invoice screens driven through the App and the fake host: create, edit and issue through page events,
// the refusals and questions of saving, in-place updates while typing, the list's selection and paging, the
// detail's actions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/app_fixture.h"
#include "app/invoices/invoice_screen_state.h"
#include "core/invoicing/invoicing.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::app::testing {
namespace {

    const std::string HOSTILE = "<img src=x onerror=alert(1)>";

    class InvoiceScreens : public AppTest {
    protected:
        void SetUp() override
        {
            start();
            useSampleProfile();
            app.state().clients.push_back(Json { { "id", "c1" }, { "name", "Müller AG" }, { "city", "Bern" },
                { "zip", "3000" }, { "street", "Weg" }, { "country", "CH" }, { "email", "info@mueller.ch" },
                { "phone", "+41 79 123 45 67" } });
        }
        void send(const std::string& type, const std::string& action, Json args = Json::object(), Json value = nullptr)
        {
            app.handleEvent(Json { { "type", type }, { "action", action }, { "args", args }, { "value", value } });
        }
        void input(const std::string& action, Json args, const std::string& value)
        {
            send("input", action, std::move(args), value);
        }
        Json& draft() { return app.ui().draftInvoice; }
        std::vector<std::string> toastTexts()
        {
            std::vector<std::string> out;
            for (const auto& toast : host.toasts())
                out.push_back(util::str(toast, "message"));
            return out;
        }
        // Messages sent since `from` that carried a full render.
        int rendersSince(std::size_t from)
        {
            int n = 0;
            for (std::size_t i = from; i < host.sent.size(); ++i)
                if (util::field(host.sent[i], "html").is_string())
                    ++n;
            return n;
        }
        const Json* lastPatch()
        {
            for (auto it = host.sent.rbegin(); it != host.sent.rend(); ++it)
                if (util::field(*it, "patch").is_object())
                    return &util::field(*it, "patch");
            return nullptr;
        }
        std::string confirmModal()
        {
            const Json* render = host.lastRender();
            return render ? util::str(*render, "modal") : std::string();
        }
        // Types `text` into a line field character by character as the page sends it (the whole value each time).
        void typeInto(const std::string& action, Json args, const std::string& text)
        {
            std::string value;
            for (char c : text) {
                value += c;
                input(action, args, value);
            }
        }
        void addInvoice(const std::string& id, const std::string& number, const std::string& date, double amount,
            Json extra = Json::object())
        {
            Json invoice { { "id", id }, { "clientId", "c1" }, { "number", number }, { "date", date },
                { "dueDate", "2099-01-01" }, { "status", "open" },
                { "items",
                    Json::array({ Json {
                        { "description", "Work " + id }, { "qty", 1 }, { "price", amount }, { "vatRate", 0 } } }) } };
            for (auto it = extra.begin(); it != extra.end(); ++it)
                invoice[it.key()] = it.value();
            app.state().invoices.push_back(std::move(invoice));
        }
    };

    TEST_F(InvoiceScreens, CreateTypeAndIssueThroughEvents)
    {
        event("invoice.new");
        ASSERT_EQ(app.ui().view, "invoice-form");
        ASSERT_TRUE(draft().is_object());
        EXPECT_FALSE(app.ui().draftDirty);

        std::size_t before = host.sent.size();
        typeInto("invoice.lineText", { { "index", "0" }, { "field", "description" } }, "Beratung Müller & Co");
        typeInto("invoice.lineNum", { { "index", "0" }, { "field", "qty" } }, "2.5");
        typeInto("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "120");
        // Typing never redraws the form: only patches of the line total and the summary.
        EXPECT_EQ(rendersSince(before), 0);
        const Json* patch = lastPatch();
        ASSERT_NE(patch, nullptr);
        EXPECT_EQ(util::str(*patch, "inv-line-total-0"), "CHF 300.00");
        EXPECT_NE(util::str(*patch, "inv-summary").find("CHF 324.30"), std::string::npos)
            << util::str(*patch, "inv-summary");
        EXPECT_TRUE(app.ui().draftDirty);
        // The dirty flag armed the leave-page guard without a redraw.
        bool guardSent = false;
        for (std::size_t i = before; i < host.sent.size(); ++i)
            if (util::truthy(util::field(host.sent[i], "state"), "guard"))
                guardSent = true;
        EXPECT_TRUE(guardSent);
        EXPECT_EQ(util::text(draft()["items"][0], "description"), "Beratung Müller & Co");

        event("invoice.save");
        ASSERT_EQ(app.ui().view, "invoice-detail");
        ASSERT_EQ(app.state().invoices.size(), 1u);
        const Json& saved = app.state().invoices[0];
        std::string year = host.now().today.substr(0, 4); // the number takes the host's year
        EXPECT_EQ(util::str(saved, "number").substr(0, 7), "F-" + year + "-") << util::str(saved, "number");
        EXPECT_FALSE(app.ui().draftDirty);
        EXPECT_GT(storage.saves, 0);
        std::string page = host.lastHtml();
        EXPECT_NE(page.find("inv-page-1"), std::string::npos) << "the preview shows the engine's first page";
        EXPECT_NE(page.find("data:image/png;base64,"), std::string::npos);
        EXPECT_NE(page.find("<svg"), std::string::npos) << "the payment card shows the QR code";
        EXPECT_NE(page.find("CH93 0076 2011 6238 5295 7"), std::string::npos);
    }

    // A typed, unsaved invoice is never thrown away without the question: not by Cancel, not by the navigation,
    // not by closing the window. An untouched draft leaves at once.
    TEST_F(InvoiceScreens, LeavingAChangedDraftAsksFirst)
    {
        const std::string question = app.t("invoice.unsaved_warn");
        struct Way {
            const char* name;
            std::function<void()> leave;
        };
        const Way ways[] = {
            { "cancel", [&] { event("invoice.cancel"); } },
            { "navigation",
                [&] {
                    event("goto", { { "view", "clients" } });
                } },
            { "window_close", [&] { EXPECT_FALSE(app.onCloseRequest()); } },
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            event("invoice.new");
            typeInto("invoice.lineText", { { "index", "0" }, { "field", "description" } }, "Beratung");
            ASSERT_TRUE(app.ui().draftDirty);
            way.leave();
            EXPECT_EQ(app.ui().view, "invoice-form") << "left without asking";
            EXPECT_NE(host.lastHtml().find(question), std::string::npos);
            EXPECT_EQ(util::text(draft()["items"][0], "description"), "Beratung");
            // "Stay": the draft is untouched.
            event("confirm.cancel");
            EXPECT_EQ(app.ui().view, "invoice-form");
            EXPECT_TRUE(app.ui().draftDirty);
            // Asked again and confirmed: gone.
            way.leave();
            app.handleEvent(Json { { "type", "submit" }, { "action", "confirm.ok" }, { "form", Json::object() } });
            EXPECT_TRUE(app.ui().draftInvoice.is_null());
            EXPECT_FALSE(app.ui().draftDirty);
            if (std::string(way.name) == "window_close")
                EXPECT_TRUE(host.windowDestroyed);
            else
                EXPECT_NE(app.ui().view, "invoice-form");
            event("goto", { { "view", "invoices" } });
        }
        event("invoice.new");
        event("invoice.cancel");
        EXPECT_EQ(app.ui().view, "invoices") << "an untouched draft needs no question";
    }

    TEST_F(InvoiceScreens, RefusalsKeepTheDraftAndCounters)
    {
        struct Case {
            const char* name;
            std::function<void(Json&)> edit;
        };
        const Case cases[] = {
            { "no client", [](Json& d) { d["clientId"] = ""; } },
            { "no lines", [](Json& d) { d["items"] = Json::array(); } },
            { "negative total",
                [](Json& d) {
                    d["items"][0]["description"] = "x";
                    d["items"][0]["price"] = -10;
                } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            event("invoice.new");
            c.edit(draft());
            Json before = draft();
            auto toasts = host.toasts().size();
            event("invoice.save");
            EXPECT_EQ(app.ui().view, "invoice-form");
            EXPECT_EQ(draft(), before);
            EXPECT_TRUE(app.state().invoices.empty());
            ASSERT_GT(host.toasts().size(), toasts);
            EXPECT_EQ(util::str(host.toasts().back(), "kind"), "err");
            event("invoice.cancel");
            EXPECT_EQ(app.ui().view, "invoices");
            EXPECT_TRUE(app.ui().draftInvoice.is_null());
        }
    }

    // A capped interest rate is taken, not refused: the page hears a warning, not an error or plain info.
    TEST_F(InvoiceScreens, CappedInterestRateWarns)
    {
        event("invoice.new");
        input("invoice.planMeta", { { "field", "interestRate" } }, "25");
        ASSERT_FALSE(host.toasts().empty());
        EXPECT_EQ(util::str(host.toasts().back(), "kind"), "warn");
        EXPECT_EQ(util::str(host.toasts().back(), "message"), app.t("inst.interest_capped"));
        EXPECT_EQ(util::numOr(util::field(draft(), "paymentSchedule"), "interestRate", 0), 10);
    }

    // The plan block in the editor: the sum check follows what is typed (in place), a new count redistributes at
    // once, and a rate shows the interest line.
    TEST_F(InvoiceScreens, PlanBlockChecksTheSumAndShowsInterest)
    {
        event("invoice.new");
        typeInto("invoice.lineText", { { "index", "0" }, { "field", "description" } }, "Projekt");
        typeInto("invoice.lineNum", { { "index", "0" }, { "field", "vatRate" } }, "0");
        typeInto("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "1000");
        send("change", "invoice.planToggle", Json::object(), true);
        event("confirm.ok");
        std::string page = html();
        auto check = page.find("id=\"inv-plan-check\"");
        ASSERT_NE(check, std::string::npos);
        EXPECT_NE(page.find("✓ " + app.t("inst.sum_match"), check), std::string::npos);

        // An amount typed wrong: the check turns to a warning in place, naming both sums.
        std::size_t before = host.sent.size();
        input("invoice.instUpdate", { { "index", "0" }, { "field", "amount" } }, "400");
        EXPECT_EQ(rendersSince(before), 0);
        const Json* patch = lastPatch();
        ASSERT_NE(patch, nullptr);
        std::string warning = util::str(*patch, "inv-plan-check");
        EXPECT_NE(
            warning.find("⚠ " + app.t("inst.sum_mismatch", { { "sum", "CHF 900.00" }, { "total", "CHF 1’000.00" } })),
            std::string::npos)
            << warning;
        // A line change moves the total the plan is checked against: the check follows in the same patch.
        input("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "900");
        EXPECT_NE(util::str(*lastPatch(), "inv-plan-check").find("✓"), std::string::npos);

        // A new count: redistributed at once.
        send("change", "invoice.planMeta", { { "field", "count" } }, "3");
        ASSERT_EQ(draft()["paymentSchedule"]["installments"].size(), 3u);
        EXPECT_EQ(draft()["paymentSchedule"]["installments"][2]["amount"], 300);
        page = html();
        EXPECT_NE(page.find("id=\"inv-inst-amount-2\""), std::string::npos);
        EXPECT_NE(page.find("✓ " + app.t("inst.sum_match")), std::string::npos);

        // Interest: the line with the surcharge and the total with interest.
        send("change", "invoice.planMeta", { { "field", "interestRate" } }, "5");
        page = html();
        auto interest = page.find("id=\"inv-plan-interest\"");
        ASSERT_NE(interest, std::string::npos);
        double total = invoicing::scheduleInterestTotal(draft(), draft()["paymentSchedule"]);
        EXPECT_GT(total, 0);
        EXPECT_NE(
            page.find(
                app.t("inst.interest_line", { { "rate", "5" }, { "amount", util::fmtMoney(total, "CHF") } }), interest),
            std::string::npos);
        EXPECT_NE(page.find(app.t("inst.total_with_interest", { { "total", util::fmtMoney(900 + total, "CHF") } })),
            std::string::npos);
    }

    // The tracker on the detail: progress, paid amount and sum, interest, a number column, the interest of each
    // instalment under its amount, and a paid instalment as a tick that unticks.
    TEST_F(InvoiceScreens, DetailTrackerShowsThePlanInFull)
    {
        addInvoice("i1", "F-2026-0001", "2026-01-01", 900,
            Json { { "paymentSchedule",
                Json { { "enabled", true }, { "interestRate", 4 },
                    { "installments",
                        Json::array({ Json { { "date", "2026-04-01" }, { "amount", 450 }, { "label", "" },
                                          { "paid", true }, { "paidAt", "2026-04-01T10:00:00Z" } },
                            Json { { "date", "2026-07-01" }, { "amount", 450 }, { "label", "Rest" },
                                { "paid", false } } }) } } } });
        event("invoice.open", { { "id", "i1" } });
        std::string page = html();
        auto at = page.find("id=\"inv-tracker\"");
        ASSERT_NE(at, std::string::npos);
        std::string tracker = page.substr(at);
        EXPECT_NE(tracker.find(app.t("inst.paid_of_sum", { { "paid", "CHF 450.00" }, { "sum", "CHF 900.00" } })),
            std::string::npos);
        EXPECT_NE(tracker.find("id=\"inv-tracker-interest\""), std::string::npos);
        EXPECT_NE(tracker.find(">" + app.t("inst.table_n") + "<"), std::string::npos) << "the number column";
        EXPECT_NE(tracker.find("+CHF 4.50"), std::string::npos) << "450 at 4 % over 90 days";
        EXPECT_NE(tracker.find("Rest"), std::string::npos);
        auto tick = tracker.find("id=\"inv-inst-paid-0\"");
        ASSERT_NE(tick, std::string::npos);
        std::string tickTag = tracker.substr(
            tracker.rfind("<button", tick), tracker.find("</button>", tick) - tracker.rfind("<button", tick));
        EXPECT_NE(tickTag.find("✓ " + app.t("inst.paid")), std::string::npos) << tickTag;
        EXPECT_NE(tickTag.find("title=\"" + app.t("inst.mark_unpaid") + "\""), std::string::npos) << tickTag;
        EXPECT_NE(tracker.find(app.t("inst.mark_paid")), std::string::npos);
        event("invoice.installmentPaid", { { "id", "i1" }, { "index", "0" } });
        EXPECT_EQ(app.state().invoices[0]["paymentSchedule"]["installments"][0]["paid"], false);
    }

    // Counted texts take the form of their number in each language, and the detail writes dates as Swiss readers
    // do.
    TEST_F(InvoiceScreens, CountsAndDatesReadRight)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100, Json { { "dueDate", "2026-12-15" } });
        event("setLang", {}, "de");
        event("invoice.open", { { "id", "i1" } });
        std::string page = html();
        EXPECT_NE(page.find(" · 1 Seite<"), std::string::npos);
        EXPECT_EQ(page.find("1 Seiten"), std::string::npos);
        EXPECT_NE(page.find("01.03.2026 → 15.12.2026"), std::string::npos);
        EXPECT_EQ(page.find("Dez 2026"), std::string::npos);

        event("setLang", {}, "fr");
        event("goto", { { "view", "invoices" } });
        event("invoices.toggleSel", { { "id", "i1" } });
        page = html();
        EXPECT_NE(page.find(">1 émise<"), std::string::npos);
        EXPECT_NE(page.find(">1 sélectionnée<"), std::string::npos);
        addInvoice("i2", "F-2026-0002", "2026-03-02", 100, Json { { "currency", "EUR" } });
        addInvoice("i3", "F-2026-0003", "2026-03-03", 100);
        page = html();
        EXPECT_NE(page.find(">3 émises<"), std::string::npos);
        EXPECT_NE(page.find(app.t("invoice.fx_excluded", { { "n", "1" } })), std::string::npos);
        EXPECT_EQ(app.t("invoice.fx_excluded", { { "n", "1" } }).find("factures"), std::string::npos);
    }

    TEST_F(InvoiceScreens, DeleteAsksAndTheConfirmationContinues)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.open", { { "id", "i1" } });
        ASSERT_EQ(app.ui().view, "invoice-detail");
        event("invoice.delete", { { "id", "i1" } });
        EXPECT_EQ(app.state().invoices.size(), 1u) << "nothing deleted before the answer";
        html();
        EXPECT_NE((host.lastHtml() + confirmModal()).find("Delete this invoice?"), std::string::npos);
        event("confirm.cancel");
        EXPECT_EQ(app.state().invoices.size(), 1u);
        event("invoice.delete", { { "id", "i1" } });
        event("confirm.ok");
        EXPECT_TRUE(app.state().invoices.empty());
        EXPECT_EQ(app.ui().view, "invoices");
    }

    TEST_F(InvoiceScreens, SecondCreditNoteAsksFirst)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.creditNote", { { "id", "i1" } });
        ASSERT_EQ(app.ui().view, "invoice-form");
        event("invoice.save");
        ASSERT_EQ(app.state().invoices.size(), 2u);
        EXPECT_TRUE(model::isCreditNote(app.state().invoices[1]));
        std::string page = html();
        EXPECT_EQ(page.find("inv-payment"), std::string::npos) << "a credit note has no payment card";
        EXPECT_EQ(page.find("inv-share"), std::string::npos);
        EXPECT_NE(page.find("−CHF 100.00"), std::string::npos);

        event("invoice.creditNote", { { "id", "i1" } });
        EXPECT_EQ(app.ui().view, "invoice-detail") << "asked, not opened";
        html();
        EXPECT_NE((host.lastHtml() + confirmModal()).find("already has credit note"), std::string::npos);
        event("confirm.ok");
        EXPECT_EQ(app.ui().view, "invoice-form");
    }

    // An issued document keeps its language when the interface changes: the preview, the PDF and the QR message.
    // The detail says where the language really comes from.
    TEST_F(InvoiceScreens, IssuedDocumentKeepsItsLanguageWhenTheInterfaceChanges)
    {
        event("setLang", {}, "de");
        event("invoice.new");
        typeInto("invoice.lineText", { { "index", "0" }, { "field", "description" } }, "Beratung");
        typeInto("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "100");
        event("invoice.save");
        ASSERT_EQ(app.ui().view, "invoice-detail");
        std::string id = util::str(app.state().invoices[0], "id");
        std::string number = util::str(app.state().invoices[0], "number");
        const auto& preview = app.screen<invoicescreens::ScreenState>().preview;
        EXPECT_NE(preview.payload.find("Rechnung " + number), std::string::npos);

        event("setLang", {}, "fr");
        std::string page = html();
        EXPECT_NE(preview.payload.find("Rechnung " + number), std::string::npos) << preview.payload;
        EXPECT_EQ(preview.payload.find("Facture"), std::string::npos);
        auto document = docs::renderInvoiceDocument(app.state(), id, app.state().lang);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(document->lang, "de");
        // Only the file name follows the interface.
        EXPECT_EQ(document->fileBase, "Facture " + number);
        EXPECT_NE(page.find(html::text(app.t("invoice.print_lang_current") + ": Deutsch ("
                      + app.t("invoice.print_lang_from_issue") + ")")
                                .str()),
            std::string::npos);

        // The client's language as frozen with the document, not as the address book says today.
        app.state().clients[0]["preferredLang"] = "it";
        event("invoice.edit", { { "id", id } });
        event("invoice.save");
        app.state().clients[0].erase("preferredLang");
        page = html();
        EXPECT_NE(page.find(html::text(": Italiano (" + app.t("invoice.print_lang_from_client") + ")").str()),
            std::string::npos);
        EXPECT_NE(preview.payload.find("Fattura " + number), std::string::npos);
    }

    // A partly paid invoice reads as such, with its credit notes (links), the net, what came in and what is left.
    TEST_F(InvoiceScreens, DetailShowsCreditNotesAndWhatIsStillToPay)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 1000, Json { { "paidAmount", 300 } });
        addInvoice("cn1", "NC-2026-0001", "2026-03-02", 100,
            Json { { "kind", "credit_note" }, { "status", "paid" }, { "relatedInvoiceId", "i1" } });
        event("invoice.open", { { "id", "i1" } });
        std::string page = html();
        auto at = page.find("id=\"inv-balance\"");
        ASSERT_NE(at, std::string::npos);
        std::string balance = page.substr(at);
        EXPECT_NE(balance.find("data-arg-id=\"cn1\""), std::string::npos) << "the credit note is a link";
        EXPECT_NE(balance.find("−CHF 100.00"), std::string::npos);
        EXPECT_NE(balance.find(app.t("invoice.net_after_cn")), std::string::npos);
        EXPECT_NE(balance.find("CHF 900.00"), std::string::npos);
        EXPECT_NE(balance.find("−CHF 300.00"), std::string::npos);
        EXPECT_NE(balance.find(app.t("invoice.to_pay")), std::string::npos);
        EXPECT_NE(balance.find("CHF 600.00"), std::string::npos);
        EXPECT_NE(page.find(app.t("invoice.partly_paid")), std::string::npos);

        // The list: the row says partly paid, "Outstanding" counts only what is left.
        event("goto", { { "view", "invoices" } });
        page = html();
        EXPECT_NE(page.find(app.t("invoice.partly_paid")), std::string::npos);
        auto figure = page.find("id=\"inv-stat-open\"");
        ASSERT_NE(figure, std::string::npos);
        EXPECT_NE(page.substr(figure, 300).find("CHF 600.00"), std::string::npos) << page.substr(figure, 300);

        // Paid: nothing left to pay, no partly-paid mark.
        event("invoice.togglePaid", { { "id", "i1" } });
        event("invoice.open", { { "id", "i1" } });
        page = html();
        EXPECT_EQ(page.find(app.t("invoice.to_pay")), std::string::npos);
        EXPECT_EQ(page.find(app.t("invoice.partly_paid")), std::string::npos);
    }

    // Choosing another client on a duplicate keeps its discount; a client's own standard discount replaces it
    // with a word, since the total changes.
    TEST_F(InvoiceScreens, ChangingTheClientKeepsTheDiscountOrSaysWhy)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 1000, Json { { "discountPct", 5 } });
        app.state().clients.push_back(Json { { "id", "c2" }, { "name", "Rossi SA" } });
        app.state().clients.push_back(Json { { "id", "c3" }, { "name", "Bianchi SA" }, { "discount", 10 } });
        event("invoice.duplicate", { { "id", "i1" } });
        ASSERT_EQ(app.ui().view, "invoice-form");
        auto toasts = host.toasts().size();
        send("change", "invoice.client", Json::object(), "c2");
        EXPECT_EQ(draft()["discountPct"], 5);
        std::string page = html();
        EXPECT_NE(page.find("CHF 950.00"), std::string::npos) << "the total did not move";
        EXPECT_EQ(host.toasts().size(), toasts);

        send("change", "invoice.client", Json::object(), "c3");
        EXPECT_EQ(draft()["discountPct"], 10);
        ASSERT_EQ(host.toasts().size(), toasts + 1);
        EXPECT_EQ(toastTexts().back(),
            app.t("invoice.client_discount_applied", { { "pct", "10" }, { "old", "5" }, { "client", "Bianchi SA" } }));
        EXPECT_NE(html().find("CHF 900.00"), std::string::npos);
    }

    // A credit note is called one in its editor, its confirmation and its deletion.
    TEST_F(InvoiceScreens, CreditNoteWords)
    {
        event("invoice.new", { { "kind", "credit_note" } });
        std::string page = html();
        EXPECT_NE(page.find(">" + app.t("cn.number")), std::string::npos);
        EXPECT_EQ(page.find(">" + app.t("invoice.number")), std::string::npos);
        typeInto("invoice.lineText", { { "index", "0" }, { "field", "description" } }, "Gutschrift");
        typeInto("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "50");
        event("invoice.save");
        ASSERT_EQ(app.ui().view, "invoice-detail");
        EXPECT_EQ(toastTexts().back(), app.t("toast.cn_saved"));
        std::string id = util::str(app.state().invoices[0], "id");
        event("invoice.edit", { { "id", id } });
        EXPECT_NE(html().find(app.t("cn.edit_title")), std::string::npos);
        event("invoice.save");
        event("invoice.delete", { { "id", id } });
        html();
        EXPECT_NE((host.lastHtml() + confirmModal()).find(app.t("cn.delete_confirm")), std::string::npos);
        event("confirm.ok");
        EXPECT_TRUE(app.state().invoices.empty());
        EXPECT_EQ(toastTexts().back(), app.t("toast.cn_deleted"));
    }

    // "More actions" opens a menu under its button, not a shade over the page; its close action (what the page
    // sends on Escape or a click outside) closes it.
    TEST_F(InvoiceScreens, MoreActionsIsAMenuUnderItsButton)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.open", { { "id", "i1" } });
        EXPECT_NE(html().find("aria-expanded=\"false\""), std::string::npos);
        event("invoice.moreMenu", { { "id", "i1" } });
        std::string page = html();
        auto actions = page.find("inv-actions");
        auto menu = page.find("id=\"inv-menu\"");
        ASSERT_NE(menu, std::string::npos);
        EXPECT_LT(actions, menu) << "the menu sits in the action bar, under its button";
        EXPECT_NE(page.find("data-menu-close=\"invoice.closeMenu\""), std::string::npos);
        EXPECT_EQ(page.find("inv-menu-shade"), std::string::npos);
        EXPECT_NE(page.find("role=\"menuitem\" tabindex=\"-1\""), std::string::npos);
        event("invoice.closeMenu");
        EXPECT_EQ(html().find("id=\"inv-menu\""), std::string::npos);
    }

    TEST_F(InvoiceScreens, MarkPaidAndReopenFromTheMenu)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.open", { { "id", "i1" } });
        event("invoice.moreMenu", { { "id", "i1" } });
        EXPECT_NE(html().find("inv-toggle-paid"), std::string::npos);
        event("invoice.togglePaid", { { "id", "i1" } });
        EXPECT_EQ(util::str(app.state().invoices[0], "status"), "paid");
        EXPECT_EQ(html().find("id=\"inv-menu\""), std::string::npos) << "the menu closes after an action";
        event("invoice.togglePaid", { { "id", "i1" } });
        EXPECT_EQ(util::str(app.state().invoices[0], "status"), "open");
    }

    TEST_F(InvoiceScreens, AddLineFocusesItsDescriptionAndTakesTheFirstRate)
    {
        event("invoice.new");
        send("change", "invoice.lineNum", { { "index", "0" }, { "field", "vatRate" } }, "2.6");
        host.sent.clear();
        event("invoice.addLine");
        ASSERT_EQ(draft()["items"].size(), 2u);
        EXPECT_EQ(util::num(draft()["items"][1], "vatRate"), 2.6);
        bool focused = false;
        for (const auto& m : host.sent)
            for (const auto& c : util::field(m, "commands"))
                if (util::str(c, "focus") == "inv-desc-1")
                    focused = true;
        EXPECT_TRUE(focused);
        EXPECT_NE(host.lastHtml().find("id=\"inv-desc-1\""), std::string::npos);
    }

    TEST_F(InvoiceScreens, HostileTextIsShownAsText)
    {
        app.state().clients[0]["name"] = HOSTILE;
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100, { { "notes", HOSTILE } });
        app.state().invoices[0]["items"][0]["description"] = HOSTILE;
        for (const char* view : { "invoices", "invoice-detail" }) {
            app.ui().currentInvoiceId = "i1";
            app.goTo(view);
            EXPECT_EQ(html().find(HOSTILE), std::string::npos) << view;
        }
        event("invoice.edit", { { "id", "i1" } });
        std::string page = html();
        EXPECT_EQ(page.find(HOSTILE), std::string::npos);
        EXPECT_NE(page.find("&lt;img src=x"), std::string::npos);
    }

    TEST_F(InvoiceScreens, ListSearchFilterSelectionAndPaging)
    {
        for (int i = 1; i <= 205; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "F-2026-%04d", i);
            addInvoice("i" + std::to_string(i), number, "2026-03-01", 10,
                i % 2 ? Json { { "status", "paid" } } : Json::object());
        }
        app.goTo("invoices");
        std::string page = html();
        EXPECT_NE(page.find("Show more invoices (5 hidden)"), std::string::npos);
        // Equal dates keep their stored order: the first 200 are drawn, the last five wait.
        EXPECT_NE(page.find("id=\"inv-row-i200\""), std::string::npos);
        EXPECT_EQ(page.find("id=\"inv-row-i201\""), std::string::npos);
        event("invoices.showMore");
        page = html();
        EXPECT_EQ(page.find("Show more"), std::string::npos);

        // Selection with the Paid filter, then Open: none of the paid ones stays selected.
        event("invoices.filter", { { "filter", "paid" } });
        html();
        event("invoices.selectAll");
        html();
        EXPECT_EQ(app.ui().selectedIds.size(), 103u);
        event("invoices.filter", { { "filter", "open" } });
        html();
        EXPECT_TRUE(app.ui().selectedIds.empty());

        // Ticking a row redraws only that row and the selection bar.
        host.sent.clear();
        event("invoices.toggleSel", { { "id", "i2" } });
        EXPECT_EQ(rendersSince(0), 0);
        const Json* patch = lastPatch();
        ASSERT_NE(patch, nullptr);
        EXPECT_EQ(patch->size(), 2u);
        EXPECT_NE(util::str(*patch, "inv-selbar").find("Mark paid (1)"), std::string::npos);

        // Digits-only number search.
        event("invoices.filter", { { "filter", "all" } });
        send("input", "invoices.search", {}, "20260141");
        page = html();
        EXPECT_NE(page.find("inv-row-i141"), std::string::npos);
        EXPECT_NE(page.find("1 / 205"), std::string::npos);
        send("input", "invoices.search", {}, "muller");
        EXPECT_NE(html().find("205 / 205"), std::string::npos);
    }

    TEST_F(InvoiceScreens, BatchMarkPaidAsksThenMarks)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        addInvoice("i2", "F-2026-0002", "2026-03-02", 100);
        app.goTo("invoices");
        html();
        event("invoices.selectAll");
        html();
        event("invoices.markPaid");
        EXPECT_EQ(util::str(app.state().invoices[0], "status"), "open");
        event("confirm.ok");
        EXPECT_EQ(util::str(app.state().invoices[0], "status"), "paid");
        EXPECT_EQ(util::str(app.state().invoices[1], "status"), "paid");
        EXPECT_TRUE(app.ui().selectedIds.empty());
    }

    TEST_F(InvoiceScreens, EmailAndWhatsapp)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.email", { { "id", "i1" } });
        ASSERT_EQ(host.openedUrls.size(), 1u);
        EXPECT_EQ(host.openedUrls[0].rfind("mailto:info%40mueller.ch?subject=", 0), 0u) << host.openedUrls[0];
        EXPECT_EQ(toastTexts().back(), "Remember to attach the invoice PDF to the email.");

        event("invoice.whatsapp", { { "id", "i1" } });
        EXPECT_EQ(host.openedUrls.size(), 1u) << "asks before opening";
        event("confirm.ok");
        ASSERT_EQ(host.openedUrls.size(), 2u);
        EXPECT_EQ(host.openedUrls[1].rfind("https://wa.me/41791234567?text=", 0), 0u) << host.openedUrls[1];

        app.state().clients[0].erase("email");
        event("invoice.email", { { "id", "i1" } });
        EXPECT_EQ(app.ui().view, "client-form");
        EXPECT_EQ(toastTexts().back(), "This client has no email address. Add it in their card.");
    }

    TEST_F(InvoiceScreens, SavePdfDownloadsInServeModeAndWritesOnDesktop)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        host.nativeDialogs = false;
        event("invoice.pdf", { { "id", "i1" } });
        ASSERT_EQ(host.downloads.size(), 1u);
        EXPECT_NE(host.downloads[0].find("F-2026-0001"), std::string::npos) << host.downloads[0];

        host.nativeDialogs = true;
        auto path = std::filesystem::temp_directory_path()
            / ("fenira-invoiceui-" + std::to_string(util::nowMillis()) + ".pdf");
        host.dialogAnswers.push_back(path);
        event("invoice.pdf", { { "id", "i1" } });
        ASSERT_TRUE(std::filesystem::exists(path));
        std::ifstream in(path, std::ios::binary);
        std::string head(5, '\0');
        in.read(head.data(), 5);
        EXPECT_EQ(head, "%PDF-");
        std::filesystem::remove(path);
    }

    // Save PDF answers on its own button: busy while it works (sent before the work), then done or failed for a
    // moment; a cancelled dialog leaves the button as it was.
    TEST_F(InvoiceScreens, SavePdfSaysOnItsButtonHowItWent)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.open", { { "id", "i1" } });
        auto buttonState = [&](const std::string& page) {
            auto at = page.find("id=\"inv-pdf\"");
            auto tagEnd = page.find('>', at);
            std::string tag = page.substr(at, tagEnd - at);
            auto state = tag.find("data-state=\"");
            return state == std::string::npos ? std::string()
                                              : tag.substr(state + 12, tag.find('"', state + 12) - state - 12);
        };
        EXPECT_EQ(buttonState(html()), "idle");
        struct Case {
            const char* name;
            bool dialogs;
            std::optional<std::filesystem::path> answer;
            const char* after;
        };
        auto good = std::filesystem::temp_directory_path()
            / ("fenira-pdfstate-" + std::to_string(util::nowMillis()) + ".pdf");
        const Case cases[] = {
            { "download", false, std::nullopt, "done" },
            { "written", true, good, "done" },
            { "write_failed", true, std::filesystem::path("/nonexistent-dir/x/y.pdf"), "failed" },
            { "cancelled", true, std::nullopt, "idle" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            host.nativeDialogs = c.dialogs;
            host.dialogAnswers.clear();
            if (c.dialogs)
                host.dialogAnswers.push_back(c.answer);
            std::size_t before = host.sent.size();
            event("invoice.pdf", { { "id", "i1" } });
            // The first drawing after the press says busy.
            std::string first;
            for (std::size_t i = before; i < host.sent.size() && first.empty(); ++i)
                first = util::str(host.sent[i], "html");
            EXPECT_EQ(buttonState(first), "busy");
            EXPECT_NE(first.find(app.t("invoice.pdf_busy")), std::string::npos);
            EXPECT_EQ(buttonState(html()), c.after);
            host.advance(3000);
            EXPECT_EQ(buttonState(host.lastHtml()), "idle");
        }
        std::filesystem::remove(good);
    }

    // The payment card: the BIC as typed in the profile, an encoder failure in words, and the validation warning as a
    // note without the question that belongs to the dialog before printing.
    TEST_F(InvoiceScreens, PaymentCardBicQrErrorAndWarning)
    {
        app.state().config["bankBic"] = "UBSWCHZH80A";
        app.state().config["bic"] = "STALEBIC"; // an unused older field
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.open", { { "id", "i1" } });
        std::string page = html();
        EXPECT_NE(page.find("BIC UBSWCHZH80A"), std::string::npos);
        EXPECT_EQ(page.find("STALEBIC"), std::string::npos);
        EXPECT_EQ(page.find("inv-qr-error"), std::string::npos);

        auto& preview = app.screen<invoicescreens::ScreenState>().preview;
        preview.payload = std::string(4000, 'A'); // more than any QR code holds
        preview.qrWarning = "IBAN · amount";
        page = html();
        auto error = page.find("id=\"inv-qr-error\"");
        ASSERT_NE(error, std::string::npos);
        EXPECT_NE(page.find(app.t("qr.gen_error"), error), std::string::npos);
        auto warning = page.find("id=\"inv-qr-invalid\"");
        ASSERT_NE(warning, std::string::npos);
        std::string note = page.substr(warning, page.find("</p>", warning) - warning);
        EXPECT_NE(note.find("IBAN · amount."), std::string::npos) << note;
        EXPECT_EQ(note.find('?'), std::string::npos) << note;
    }

    // "Copy IBAN" goes through the host's clipboard (compact, as banking programs take it) and says "Copied" only
    // when the copy got there; a refused copy says so in words.
    TEST_F(InvoiceScreens, CopyIbanReportsWhatTheClipboardDid)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.open", { { "id", "i1" } });
        event("invoice.copyIban", { { "iban", "CH93 0076 2011 6238 5295 7" } });
        ASSERT_EQ(host.clipboard.size(), 1u);
        EXPECT_EQ(host.clipboard[0].text, "CH9300762011623852957");
        EXPECT_NE(html().find(">" + app.t("invoice.copied") + "<"), std::string::npos);

        host.clipboardFails = true;
        host.advance(1500);
        EXPECT_EQ(html().find(">" + app.t("invoice.copied") + "<"), std::string::npos);
        event("invoice.copyIban", { { "iban", "CH93 0076 2011 6238 5295 7" } });
        EXPECT_EQ(html().find(">" + app.t("invoice.copied") + "<"), std::string::npos);
        auto toasts = toastTexts();
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.back(), app.t("invoice.copy_iban_failed"));
        EXPECT_EQ(host.clipboard.size(), 1u);
    }

    // A renumbered document shows its current number in its head and in its credit note's link, as the list and
    // its PDF do; the QR reference and its message keep the number frozen at issue.
    TEST_F(InvoiceScreens, RenumberedDocumentShowsItsCurrentNumber)
    {
        addInvoice("i1", "F-2026-0100", "2026-03-01", 100, Json { { "_issuedNumber", "F-2026-0001" } });
        addInvoice("cn1", "NC-2026-0001", "2026-03-02", 10,
            Json { { "kind", "credit_note" }, { "status", "paid" }, { "relatedInvoiceId", "i1" },
                { "relatedInvoiceNumber", "F-2026-0001" } });
        event("invoice.open", { { "id", "i1" } });
        std::string page = html();
        EXPECT_NE(page.find("id=\"inv-detail-number\"> F-2026-0100<"), std::string::npos);
        EXPECT_NE(page.find(app.t("invoice.singular") + " F-2026-0001"), std::string::npos) << "as the QR code says";
        event("invoice.open", { { "id", "cn1" } });
        page = html();
        EXPECT_NE(page.find("↩ F-2026-0100"), std::string::npos);
        EXPECT_EQ(page.find("↩ F-2026-0001"), std::string::npos);
    }

    TEST_F(InvoiceScreens, MissingRecordReturnsToTheList)
    {
        app.ui().currentInvoiceId = "nope";
        app.goTo("invoice-detail");
        html();
        EXPECT_EQ(app.ui().view, "invoices");
    }

    TEST_F(InvoiceScreens, RecordDeletedWhileItsDetailIsOpenLeavesForTheList)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        event("invoice.open", { { "id", "i1" } });
        EXPECT_NE(html().find("invoice-detail-page"), std::string::npos);
        // Gone without any action of this window (a sync, another window): the next render shows the list.
        app.state().invoices.erase(0);
        std::string page = html();
        EXPECT_EQ(app.ui().view, "invoices");
        EXPECT_NE(page.find("invoices-page"), std::string::npos);
        // A form without its draft goes to the list as well.
        app.ui().view = "invoice-form";
        app.ui().draftInvoice = nullptr;
        html();
        EXPECT_EQ(app.ui().view, "invoices");
    }

    TEST_F(InvoiceScreens, FirstStepsCardOnTheEmptyList)
    {
        app.state().clients = Json::array();
        app.goTo("invoices");
        std::string page = html();
        ASSERT_NE(page.find("id=\"welcome-card\""), std::string::npos);
        // Above everything else of the list.
        EXPECT_LT(page.find("id=\"welcome-card\""), page.find("id=\"inv-issued-count\""));
        // The profile has an IBAN: the first step reads done, the two others not yet.
        EXPECT_NE(page.find("welcome-step done\" id=\"welcome-step-1\""), std::string::npos);
        EXPECT_EQ(page.find("welcome-step done\" id=\"welcome-step-2\""), std::string::npos);

        event("welcome.dismiss");
        EXPECT_EQ(html().find("id=\"welcome-card\""), std::string::npos);
        EXPECT_EQ(app.state().config["welcomeDismissed"], true);

        // Not shown once there is data, even when never dismissed.
        app.state().config.erase("welcomeDismissed");
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        EXPECT_EQ(html().find("id=\"welcome-card\""), std::string::npos);
    }

    TEST_F(InvoiceScreens, ListSearchFollowsEditsAndClientRenames)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        addInvoice("i2", "F-2026-0002", "2026-03-02", 100,
            Json { { "clientSnapshot", Json { { "id", "c1" }, { "name", "Müller AG" }, { "city", "Bern" } } } });
        app.goTo("invoices");
        send("input", "invoices.search", {}, "muller");
        EXPECT_NE(html().find("2 / 2"), std::string::npos);
        // The live client renamed: the record without a snapshot follows, the issued snapshot does not.
        app.state().clients[0]["name"] = "Keller GmbH";
        send("input", "invoices.search", {}, "keller");
        std::string page = html();
        EXPECT_NE(page.find("1 / 2"), std::string::npos);
        EXPECT_NE(page.find("inv-row-i1"), std::string::npos);
        // A line edited through the form is found by its new text.
        event("invoice.edit", { { "id", "i2" } });
        input("invoice.lineText", { { "index", "0" }, { "field", "description" } }, "Dachreparatur");
        event("invoice.save");
        app.goTo("invoices");
        send("input", "invoices.search", {}, "dachrep");
        page = html();
        EXPECT_NE(page.find("1 / 2"), std::string::npos);
        EXPECT_NE(page.find("inv-row-i2"), std::string::npos);
        // A deleted record is no longer found.
        app.state().invoices.erase(1);
        send("input", "invoices.search", {}, "dachrep");
        EXPECT_NE(html().find("0 / 1"), std::string::npos);
    }

    // The list's selection follows what is listed as soon as an action changes the list, drawn or not: the page
    // is replaced by one that draws nothing and has no guard, so only the actions can prune.
    TEST_F(InvoiceScreens, ListActionsPruneTheSelectionWithoutADrawing)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        addInvoice("i2", "F-2026-0002", "2026-03-02", 100, { { "status", "paid" } });
        addInvoice("i3", "F-2026-0003", "2026-03-03", 100);
        struct Case {
            const char* name;
            std::function<void()> change;
            std::vector<std::string> kept;
        };
        const Case cases[] = {
            { "filter",
                [this] {
                    event("invoices.filter", { { "filter", "paid" } });
                },
                { "i2" } },
            { "search", [this] { input("invoices.search", Json::object(), "0003"); }, { "i3" } },
            { "filter then search",
                [this] {
                    event("invoices.filter", { { "filter", "open" } });
                    input("invoices.search", Json::object(), "0001");
                },
                { "i1" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            app.registerPage(
                "invoices", invoicescreens::renderInvoiceList, [](App& a) { invoicescreens::refreshList(a); });
            app.goTo("invoices");
            html();
            event("invoices.selectAll");
            ASSERT_EQ(app.ui().selectedIds.size(), 3u);
            app.registerPage("invoices", [](const ViewContext&) { return html::Markup(); });
            c.change();
            EXPECT_EQ(app.ui().selectedIds, c.kept);
            event("invoices.clearSel");
        }
    }

    // Records changed by something else (a sync, another screen): the list's guard prunes before the list is
    // drawn again, in goTo already.
    TEST_F(InvoiceScreens, ListGuardPrunesTheSelectionOfRecordsGoneMeanwhile)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        addInvoice("i2", "F-2026-0002", "2026-03-02", 100);
        app.goTo("invoices");
        html();
        event("invoices.selectAll");
        ASSERT_EQ(app.ui().selectedIds.size(), 2u);
        event("invoice.open", { { "id", "i1" } });
        app.state().invoices.erase(1);
        app.goTo("invoices"); // no flush: the guard alone
        EXPECT_EQ(app.ui().selectedIds, std::vector<std::string> { "i1" });
    }

    // The row's box reports its state: the same report twice leaves the row as the box shows it.
    TEST_F(InvoiceScreens, RowBoxSetsTheStateItShows)
    {
        addInvoice("i1", "F-2026-0001", "2026-03-01", 100);
        app.goTo("invoices");
        html();
        send("change", "invoices.toggleSel", { { "id", "i1" } }, true);
        send("change", "invoices.toggleSel", { { "id", "i1" } }, true);
        EXPECT_EQ(app.ui().selectedIds, std::vector<std::string> { "i1" });
        send("change", "invoices.toggleSel", { { "id", "i1" } }, false);
        EXPECT_TRUE(app.ui().selectedIds.empty());
        // A row not listed is never ticked.
        send("change", "invoices.toggleSel", { { "id", "gone" } }, true);
        EXPECT_TRUE(app.ui().selectedIds.empty());
    }

    // A redraw of the form (a line added) shows the numbers as typed, not as the draft stores them.
    TEST_F(InvoiceScreens, FormKeepsTypedTextAcrossARedraw)
    {
        event("invoice.new");
        input("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "12.50");
        input("invoice.discount", Json::object(), "2.0");
        EXPECT_EQ(util::num(draft()["items"][0], "price"), 12.5);
        event("invoice.addLine");
        std::string page = html();
        EXPECT_NE(page.find("id=\"inv-price-0\""), std::string::npos);
        EXPECT_NE(page.find("value=\"12.50\""), std::string::npos) << "the price as typed";
        EXPECT_NE(page.find("value=\"2.0\""), std::string::npos) << "the discount as typed";
        // Removing the first line moves the second up: its fields follow the draft, not the old text.
        event("invoice.removeLine", { { "index", "0" } });
        page = html();
        EXPECT_EQ(page.find("value=\"12.50\""), std::string::npos);
    }

    // A refused save marks the field it is about; fixing the field takes the mark away.
    TEST_F(InvoiceScreens, RefusedSaveMarksTheFieldUntilFixed)
    {
        struct Case {
            const char* name;
            std::function<void(Json&)> edit;
            std::string control; // the control marked invalid
            std::function<void()> fix;
        };
        const Case cases[] = {
            { "no client", [](Json& d) { d["clientId"] = ""; }, "inv-client",
                [this] { send("change", "invoice.client", Json::object(), "c1"); } },
            { "no priced line", [](Json&) {}, "inv-lines-error",
                [this] {
                    input("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "80");
                } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            event("invoice.new");
            c.edit(draft());
            if (std::string(c.name) == "no client") {
                input("invoice.lineText", { { "index", "0" }, { "field", "description" } }, "Work");
                input("invoice.lineNum", { { "index", "0" }, { "field", "price" } }, "80");
            }
            event("invoice.save");
            ASSERT_EQ(app.ui().view, "invoice-form");
            std::string page = html();
            auto at = page.find("id=\"" + c.control + "\"");
            ASSERT_NE(at, std::string::npos);
            std::string element = page.substr(at, page.find('>', at) - at);
            if (c.control == "inv-client") {
                EXPECT_NE(element.find("aria-invalid=\"true\""), std::string::npos) << element;
            }
            EXPECT_NE(page.find("role=\"alert\""), std::string::npos);
            c.fix();
            page = html();
            EXPECT_EQ(page.find("role=\"alert\""), std::string::npos) << "the mark went with the fix";
            event("invoice.cancel");
        }
    }

}
}
