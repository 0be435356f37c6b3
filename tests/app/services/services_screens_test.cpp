// The service catalogue and its picker driven through the App and the fake host: create, edit, archive and delete
// through the editor dialog's events, the list's filters and usage counts, and the picker in the invoice editor
// as the keyboard drives it (typing redraws the list alone, Enter takes the first row, Escape closes).
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/services/service_screen_state.h"
#include "core/services/services.h"
#include "core/util/util.h"

namespace fenira::app::testing {
namespace {

    namespace ss = servicescreens;

    // A value made of HTML markup; the escaping test puts it in the name, category and code and
    // expects it never to appear verbatim in the catalogue or the editor.
    const std::string HOSTILE = "<img src=x onerror=alert(1)>";

    // Builds a complete stored service record: unit h, VAT 8.1, CHF, not archived, fixed
    // timestamps. Keys in extra overwrite or add top-level fields, so service("x", "Old", 1,
    // {{"archived", true}}) gives an archived record.
    Json service(const std::string& id, const std::string& name, double price, Json extra = Json::object())
    {
        Json record { { "id", id }, { "name", name }, { "description", "" }, { "category", "" }, { "unitPrice", price },
            { "unit", "h" }, { "vat", 8.1 }, { "currency", "CHF" }, { "archived", false },
            { "createdAt", "2025-01-02T08:00:00.000Z" }, { "updatedAt", "2025-01-03T08:00:00.000Z" } };
        // Each extra key replaces the whole value under that key; nested objects such as _sync are
        // set as given, not merged.
        for (auto& [key, value] : extra.items())
            record[key] = value;
        return record;
    }

    // Drives the services screens through App::handleEvent and reads the results back from App
    // state, the fake host's sent messages and toasts, and the storage's save count.
    class ServiceScreens : public AppTest {
    protected:
        void SetUp() override
        {
            // start() must run before the state is touched, because every step below writes into
            // app.state().
            start();
            useSampleProfile();
            // Both flags are set before any event is sent, so the first render already sees them
            // dismissed.
            app.state().config["tutorialDismissed"] = true;
            app.state().config["welcomeDismissed"] = true;
            // The invoices in UsageCountsFollowTheInvoices refer to this client by its id c1.
            app.state().clients.push_back(Json { { "id", "c1" }, { "name", "Müller AG" }, { "city", "Bern" } });
        }
        void send(const std::string& type, const std::string& action, Json args = Json::object(), Json value = nullptr,
            Json form = Json::object())
        {
            // Every event has the same five keys: type, action, args, value and form. A click
            // leaves value null and form empty, and submit leaves args empty.
            app.handleEvent(Json { { "type", type }, { "action", action }, { "args", std::move(args) },
                { "value", std::move(value) }, { "form", std::move(form) } });
        }
        void click(const std::string& action, Json args = Json::object()) { send("click", action, std::move(args)); }
        void submit(const std::string& action, Json form) { send("submit", action, Json::object(), nullptr, form); }
        void type(const std::string& field, const std::string& text)
        {
            // Sends the editor's per-field input event: the field name goes in args and the text
            // in value. RefusalsAreMarkedAndWordedAndTheDialogStays relies on this clearing that
            // field's error mark.
            send("input", "svc.field", { { "field", field } }, text);
        }
        void openCatalogue() { click("goto", { { "view", "services" } }); }
        std::vector<std::string> toastTexts()
        {
            std::vector<std::string> out;
            for (const auto& toast : host.toasts())
                out.push_back(util::str(toast, "message"));
            return out;
        }
        std::string lastToastKind() { return util::str(host.toasts().back(), "kind"); }
        // Counts full-page renders, meaning messages with an html string, among host.sent from
        // index from onward. Patches carry no html key and are not counted, which is how the
        // picker test tells a list-only redraw from a page render.
        int rendersSince(std::size_t from)
        {
            int n = 0;
            for (std::size_t i = from; i < host.sent.size(); ++i)
                n += util::field(host.sent[i], "html").is_string() ? 1 : 0;
            return n;
        }
        std::string lastPatch(const std::string& id)
        {
            // Scans from the newest message and stops at the first one that carries a patch
            // object. If that patch has no entry for id, the result is empty even when an older
            // patch had one.
            for (auto it = host.sent.rbegin(); it != host.sent.rend(); ++it)
                if (util::field(*it, "patch").is_object())
                    return util::str(util::field(*it, "patch"), id);
            return {};
        }
        // The typed state of the services screen kept by App: the editor, the picker, the filters
        // and the row indices.
        const ss::ScreenState& screen() { return app.screen<ss::ScreenState>(); }
        // The invoice open in the editor. The ASSERT in openPicker treats anything that is not an
        // object as no invoice being edited.
        Json& draft() { return app.ui().draftInvoice; }
        // A new invoice in the editor, with the picker open over it.
        void openPicker()
        {
            click("invoice.new");
            // An ASSERT inside a void helper only returns from the helper, so the calling test
            // goes on running after a failure here.
            ASSERT_TRUE(draft().is_object());
            click("svc.pickerOpen");
            ASSERT_TRUE(screen().picker.open);
        }
        // Mirrors what the dialog's form posts, with every value as text. Keeping the price a
        // string lets a test send "19.999" and reach the decimals check, which a number would not.
        static Json editorForm(const std::string& name, const std::string& price, Json extra = Json::object())
        {
            Json form { { "name", name }, { "code", "" }, { "description", "" }, { "category", "" },
                { "unitPrice", price }, { "unit", "h" }, { "vat", "8.1" }, { "currency", "CHF" } };
            for (auto& [key, value] : extra.items())
                form[key] = value;
            return form;
        }
    };

    TEST_F(ServiceScreens, CreatesAServiceThroughTheEditor)
    {
        openCatalogue();
        // With no services in state the catalogue shows its empty-state text instead of a table.
        EXPECT_NE(html().find("No services saved yet"), std::string::npos);
        click("svc.new");
        std::string page = html();
        ASSERT_NE(page.find("id=\"" + std::string(ss::EDITOR_ID) + "\""), std::string::npos);
        // The dialog names its cancel action in data-escape, so the host can map the Escape key to
        // svc.cancel.
        EXPECT_NE(page.find("data-escape=\"svc.cancel\""), std::string::npos) << "Escape closes the editor";
        type("name", "Consulting");
        // Taken just before the submit, so the check below proves that exactly one save happened
        // for it.
        int savesBefore = storage.saves;
        submit("svc.save",
            editorForm("Consulting", "150", { { "code", "C-1" }, { "category", "Advice" }, { "currency", "EUR" } }));

        ASSERT_EQ(app.state().services.size(), 1u);
        const Json& record = app.state().services[0];
        EXPECT_EQ(record["name"], "Consulting");
        EXPECT_EQ(record["code"], "C-1");
        EXPECT_EQ(record["unitPrice"], 150.0);
        EXPECT_EQ(record["currency"], "EUR");
        // The timestamp comes from the fake host's clock, not from the fixed createdAt that
        // service() uses.
        EXPECT_EQ(record["createdAt"], util::isoTimestamp(host.now().unixMillis));
        EXPECT_EQ(storage.saves, savesBefore + 1);
        EXPECT_FALSE(screen().editor.open);
        EXPECT_EQ(toastTexts().back(), "Service saved");
        page = html();
        EXPECT_EQ(page.find(ss::EDITOR_ID), std::string::npos);
        // The price is drawn as currency, a space and two decimals: 150 in EUR becomes "EUR
        // 150.00".
        EXPECT_NE(page.find("EUR 150.00"), std::string::npos);
        EXPECT_NE(page.find("8.1%"), std::string::npos);
    }

    TEST_F(ServiceScreens, RefusalsAreMarkedAndWordedAndTheDialogStays)
    {
        app.state().services.push_back(service("s1", "Consulting", 100));
        openCatalogue();
        click("svc.new");
        // Two faults at once: a name that differs from "Consulting" only in case, and a price with
        // three decimals. The toast below reports only the price.
        submit("svc.save", editorForm("consulting", "19.999"));
        EXPECT_EQ(app.state().services.size(), 1u);
        ASSERT_TRUE(screen().editor.open);
        // Refusal toasts read "Invalid input — <field label>: <reason>" and carry the kind err.
        EXPECT_EQ(toastTexts().back(), "Invalid input — Unit price: at most 2 decimals");
        EXPECT_EQ(lastToastKind(), "err");
        std::string page = html();
        // The marked field gets an error element with the id svc-f-<field>-error and
        // aria-invalid="true".
        EXPECT_NE(page.find("id=\"svc-f-unitPrice-error\""), std::string::npos);
        EXPECT_NE(page.find("aria-invalid=\"true\""), std::string::npos);

        // With a valid price the duplicate name is what stops it.
        submit("svc.save", editorForm("consulting", "19.99"));
        EXPECT_EQ(toastTexts().back(), "Invalid input — Name: already exists");
        // Each save recomputes the marks, so the price mark from the first attempt is gone once
        // the price is valid.
        EXPECT_EQ(screen().editor.errors.count("unitPrice"), 0u);
        ASSERT_EQ(screen().editor.errors.count("name"), 1u);
        // Typing in the field takes its mark away.
        type("name", "Coaching");
        EXPECT_EQ(screen().editor.errors.count("name"), 0u);
        submit("svc.save", editorForm("Coaching", "19.99"));
        EXPECT_EQ(app.state().services.size(), 2u);
        EXPECT_FALSE(screen().editor.open);
    }

    TEST_F(ServiceScreens, EditingAnArchivedServiceKeepsItArchived)
    {
        // The _sync revision is not shown in the editor; the check after the save proves the
        // editor keeps it.
        app.state().services.push_back(service("s1", "Consulting", 100, { { "_sync", Json { { "rev", "5.0" } } } }));
        openCatalogue();
        click("svc.toggleArchive", { { "id", "s1" } });
        EXPECT_EQ(app.state().services[0]["archived"], true);
        EXPECT_EQ(toastTexts().back(), "Service archived");
        EXPECT_NE(html().find("No results. Adjust filters or reset."), std::string::npos)
            << "archived services are hidden by default";
        // A change event on the includeArchived filter, with true as its value, shows the archived
        // row again with its own row class.
        send("change", "svc.filter", { { "field", "includeArchived" } }, true);
        ASSERT_NE(html().find("svc-row svc-archived"), std::string::npos);

        click("svc.edit", { { "id", "s1" } });
        // The editor's field shows 100 as "100", not as the "100.00" the list draws.
        EXPECT_EQ(util::text(screen().editor.fields, "unitPrice"), "100");
        // The editor's form has no archived flag.
        submit("svc.save", editorForm("Consulting", "120"));
        EXPECT_EQ(app.state().services[0]["archived"], true);
        EXPECT_EQ(app.state().services[0]["unitPrice"], 120.0);
        EXPECT_EQ(app.state().services[0]["_sync"]["rev"], "5.0");
        click("svc.toggleArchive", { { "id", "s1" } });
        EXPECT_EQ(app.state().services[0]["archived"], false);
        EXPECT_EQ(toastTexts().back(), "Service restored");
    }

    TEST_F(ServiceScreens, DeleteAsksFirstAndRecordsTheDeletion)
    {
        // With sync turned on, the test expects the deletion to leave a tombstone naming the
        // collection.
        app.state().config["sync"] = Json { { "enabled", true } };
        app.state().services.push_back(service("s1", "Consulting", 100));
        openCatalogue();
        // svc.delete only opens the confirmation; the record is removed by confirm.ok.
        click("svc.delete", { { "id", "s1" } });
        ASSERT_EQ(app.state().services.size(), 1u) << "nothing happens before the answer";
        std::string page = html();
        EXPECT_NE(page.find("Delete this service? This cannot be undone."), std::string::npos);
        click("confirm.ok");
        EXPECT_TRUE(app.state().services.empty());
        ASSERT_EQ(app.state().tombstones.size(), 1u);
        EXPECT_EQ(app.state().tombstones[0]["coll"], "services");
        EXPECT_EQ(toastTexts().back(), "Service deleted");
    }

    TEST_F(ServiceScreens, FiltersSortGroupAndReset)
    {
        auto& services = app.state().services;
        services.push_back(service("s1", "Website", 900, { { "category", "Web" } }));
        services.push_back(service("s2", "Hosting", 20, { { "category", "Web" }, { "unit", "mese" } }));
        services.push_back(service("s3", "Consulting", 150, { { "category", "Advice" } }));
        services.push_back(service("s4", "Travel", 0.7, { { "unit", "km" } }));
        openCatalogue();
        EXPECT_EQ(screen().rows.size(), 4u);
        // Categories come out sorted and without duplicates, and the empty category of Travel is
        // not listed.
        EXPECT_EQ(screen().categories, (std::vector<std::string> { "Advice", "Web" }));

        send("input", "svc.filter", { { "field", "query" } }, "host");
        // rows holds indices into app.state().services: "host" matches only Hosting, at index 1.
        EXPECT_EQ(screen().rows, (std::vector<std::size_t> { 1 }));
        EXPECT_NE(html().find("value=\"host\""), std::string::npos);
        click("svc.clearSearch");
        // The value __uncat__ selects services whose category is empty; only Travel (index 3)
        // qualifies.
        send("change", "svc.filter", { { "field", "category" } }, "__uncat__");
        EXPECT_EQ(screen().rows, (std::vector<std::size_t> { 3 }));
        send("change", "svc.filter", { { "field", "category" } }, "all");
        send("change", "svc.filter", { { "field", "sortBy" } }, "price-desc");
        // price-desc orders 900, 150, 20, 0.7, which are the services at indices 0, 2, 1 and 3.
        EXPECT_EQ(screen().rows, (std::vector<std::size_t> { 0, 2, 1, 3 }));
        send("change", "svc.filter", { { "field", "sortBy" } }, "category");
        std::string page = html();
        // Sorting by category draws a header row before each group, with the named groups in order
        // and the empty category last as "(no category)".
        auto advice = page.find("<tr class=\"svc-group\"><th colspan=\"7\" scope=\"colgroup\">Advice</th>");
        auto web = page.find(">Web</th>");
        auto none = page.find(">(no category)</th>");
        ASSERT_NE(advice, std::string::npos);
        EXPECT_LT(advice, web);
        EXPECT_LT(web, none);

        send("input", "svc.filter", { { "field", "query" } }, "nothing like this");
        EXPECT_TRUE(screen().rows.empty());
        click("svc.resetFilters");
        // After the reset the filters equal a default-constructed services::Filters and all four
        // rows return.
        EXPECT_EQ(screen().filters, services::Filters {});
        EXPECT_EQ(screen().rows.size(), 4u);
        // Hosting's unit is stored as "mese"; the test expects the word "month" somewhere in the
        // page.
        EXPECT_NE(html().find("month"), std::string::npos) << "units in words";
    }

    TEST_F(ServiceScreens, UsageCountsFollowTheInvoices)
    {
        app.state().services.push_back(service("s1", "Consulting", 150));
        app.state().services.push_back(service("s2", "Travel", 0.7));
        auto invoice = [](const char* id, Json items) {
            return Json { { "id", id }, { "clientId", "c1" }, { "number", id }, { "items", std::move(items) } };
        };
        // Consulting appears on lines of both invoices and its usage cell must read 2; Travel is
        // on none and its cell shows a dash.
        app.state().invoices.push_back(invoice("i1",
            Json::array(
                { Json { { "description", "Consulting — Strategy" } }, Json { { "description", "Consulting" } } })));
        app.state().invoices.push_back(invoice("i2", Json::array({ Json { { "description", "Consulting" } } })));
        openCatalogue();
        std::string page = html();
        EXPECT_NE(page.find("<td class=\"num mono svc-usage\">2</td>"), std::string::npos);
        EXPECT_NE(page.find("<td class=\"num mono svc-usage\">—</td>"), std::string::npos);
    }

    TEST_F(ServiceScreens, LeavingTheCatalogueClosesTheEditor)
    {
        openCatalogue();
        click("svc.new");
        type("name", "Half typed");
        // Going to another view closes the editor and drops the half-typed name, so reopening the
        // catalogue shows no dialog.
        click("goto", { { "view", "invoices" } });
        EXPECT_FALSE(screen().editor.open);
        openCatalogue();
        EXPECT_EQ(html().find(ss::EDITOR_ID), std::string::npos);
        click("svc.new");
        click("svc.cancel");
        EXPECT_FALSE(screen().editor.open);
    }

    TEST_F(ServiceScreens, ValuesAreEscaped)
    {
        app.state().services.push_back(service("s1", HOSTILE, 1, { { "category", HOSTILE }, { "code", HOSTILE } }));
        openCatalogue();
        EXPECT_EQ(html().find(HOSTILE), std::string::npos);
        click("svc.edit", { { "id", "s1" } });
        // The editor fills its fields from the same record and must escape the value there too.
        EXPECT_EQ(html().find(HOSTILE), std::string::npos);
    }

    // ---- the picker ----

    TEST_F(ServiceScreens, TypingRedrawsOnlyTheListAndEnterTakesTheFirstRow)
    {
        auto& services = app.state().services;
        // The three services match "a1" in different ways: A1 bracket by its name, Widget by a
        // code that starts with A1, and Gadget by its exact code A1.
        services.push_back(service("a", "A1 bracket", 5));
        services.push_back(service("b", "Widget", 7, { { "code", "A10" } }));
        services.push_back(service("c", "Gadget", 9, { { "code", "A1" }, { "description", " Die-cast " } }));
        openPicker();
        std::string page = html();
        ASSERT_NE(page.find("id=\"svc-picker\""), std::string::npos);
        EXPECT_NE(page.find("data-escape=\"svc.pickerClose\""), std::string::npos);
        EXPECT_NE(page.find("data-submit=\"svc.pickFirst\""), std::string::npos);
        EXPECT_NE(page.find("data-listnav=\"svc-pick-list\""), std::string::npos);

        std::size_t from = host.sent.size();
        // Each pickQuery input patches only the list body and does not render the page again.
        send("input", "svc.pickQuery", {}, "a");
        send("input", "svc.pickQuery", {}, "a1");
        EXPECT_EQ(rendersSince(from), 0) << "the search field keeps its caret: only the list is redrawn";
        std::string list = lastPatch(ss::PICKER_BODY_ID);
        auto gadget = list.find("Gadget");
        auto widget = list.find("Widget");
        auto bracket = list.find("A1 bracket");
        ASSERT_NE(gadget, std::string::npos);
        // The expected order is the exact code first, then the code that starts with the query,
        // then the name match.
        EXPECT_LT(gadget, widget);
        EXPECT_LT(widget, bracket);

        // The submit takes the top row for the query, which is Gadget.
        submit("svc.pickFirst", Json { { "query", "a1" } });
        EXPECT_FALSE(screen().picker.open);
        const Json& items = draft()["items"];
        ASSERT_EQ(items.size(), 1u) << "the new invoice's empty line is filled, not a second one added";
        // The line's description is the name, " — " and the trimmed description: "Gadget" and "
        // Die-cast " give "Gadget — Die-cast".
        EXPECT_EQ(items[0]["description"], "Gadget — Die-cast");
        EXPECT_EQ(items[0]["price"], 9.0);
        EXPECT_EQ(items[0]["code"], "A1");
        EXPECT_EQ(items[0]["vatRate"], 8.1);
        // Price, code and VAT rate are taken from the service; its unit is not copied onto the
        // line.
        EXPECT_FALSE(items[0].contains("unit"));
        EXPECT_TRUE(app.ui().draftDirty);
        page = html();
        EXPECT_EQ(page.find("id=\"svc-picker\""), std::string::npos);
        EXPECT_NE(page.find("value=\"Gadget — Die-cast\""), std::string::npos) << "the editor shows the line";
    }

    TEST_F(ServiceScreens, AForeignCurrencyIsInsertedUnchangedWithANotice)
    {
        app.state().services.push_back(service("e", "Licence", 49.9, { { "currency", "EUR" } }));
        openPicker();
        // Typing into the first line makes it in use, so picking appends a second line instead of
        // filling this one.
        draft()["items"][0]["description"] = "Already typed";
        click("svc.pick", { { "id", "e" } });
        const Json& items = draft()["items"];
        ASSERT_EQ(items.size(), 2u) << "a line in use stays; the service is appended";
        EXPECT_EQ(items[1]["price"], 49.9);
        // The price stays 49.9 and is not converted; an info toast names both currencies.
        EXPECT_EQ(toastTexts().back(),
            "The service is in EUR, the invoice in CHF: the price is inserted without conversion. Check the amount.");
        EXPECT_EQ(lastToastKind(), "info");
    }

    TEST_F(ServiceScreens, PickerHidesArchivedAndSaysWhatIsMissing)
    {
        app.state().services.push_back(service("x", "Old", 1, { { "archived", true } }));
        openPicker();
        std::string page = html();
        // With only archived services the picker shows the empty-catalogue text and no search
        // field.
        EXPECT_NE(page.find("No services saved yet. Go to Services to add one."), std::string::npos);
        EXPECT_EQ(page.find("svc-pick-search"), std::string::npos) << "no search without services to find";
        // Sending the archived id directly still leaves the empty line untouched.
        click("svc.pick", { { "id", "x" } });
        EXPECT_EQ(draft()["items"][0]["description"], "") << "an archived service is never inserted";

        // The service is added to state while the picker is open; the next query already searches
        // it, and the no-match text comes in the list patch.
        app.state().services.push_back(service("y", "Current", 1));
        send("input", "svc.pickQuery", {}, "zzz");
        EXPECT_NE(lastPatch(ss::PICKER_BODY_ID).find("No article matches your search."), std::string::npos);
        submit("svc.pickFirst", Json { { "query", "zzz" } });
        EXPECT_TRUE(screen().picker.open) << "Enter without a result changes nothing";
    }

    TEST_F(ServiceScreens, PickerCutsLongListsAndKeepsItsHeight)
    {
        // 70 services named Item 100 to Item 169; the list stops at 60 rows and says how many
        // there are in all.
        for (int i = 0; i < 70; ++i)
            app.state().services.push_back(service("s" + std::to_string(i), "Item " + std::to_string(100 + i), 1));
        openPicker();
        std::string page = html();
        EXPECT_NE(page.find("Showing 60 of 70 — refine your search"), std::string::npos);
        EXPECT_NE(page.find("data-measure=\"svc.pickListHeight\""), std::string::npos);
        // The host reports the measured list height once; later patches carry it as data-height
        // and no longer ask for a measurement.
        send("measure", "svc.pickListHeight", {}, 312);
        EXPECT_EQ(screen().picker.listHeight, 312);
        // "item 10" matches fewer than 60 names, so the notice line is drawn empty.
        send("input", "svc.pickQuery", {}, "item 10");
        std::string list = lastPatch(ss::PICKER_BODY_ID);
        EXPECT_NE(list.find("data-height=\"312\""), std::string::npos);
        EXPECT_EQ(list.find("data-measure="), std::string::npos);
        // Fewer than 60 rows: the line's place is kept, empty.
        EXPECT_NE(list.find("id=\"svc-pick-more\" aria-hidden=\"true\"></p>"), std::string::npos);
    }

    TEST_F(ServiceScreens, LeavingTheInvoiceEditorClosesThePicker)
    {
        app.state().services.push_back(service("s1", "Consulting", 150));
        openPicker();
        click("goto", { { "view", "invoices" } });
        EXPECT_FALSE(screen().picker.open);
        EXPECT_EQ(html().find("svc-picker"), std::string::npos);
        // Picking while no invoice is edited only closes the picker.
        app.screen<ss::ScreenState>().picker.open = true;
        click("svc.pick", { { "id", "s1" } });
        EXPECT_FALSE(screen().picker.open);
    }

    TEST_F(ServiceScreens, ALockClosesTheDialogs)
    {
        app.state().services.push_back(service("s1", "Consulting", 150));
        openPicker();
        // bumpEpoch closes whichever dialog is open: first the picker, then the editor.
        app.bumpEpoch();
        EXPECT_FALSE(screen().picker.open);
        openCatalogue();
        click("svc.edit", { { "id", "s1" } });
        ASSERT_TRUE(screen().editor.open);
        app.bumpEpoch();
        EXPECT_FALSE(screen().editor.open);
    }

    // Archived services are never offered, so their codes must not add a code column to the invoice editor.
    TEST_F(ServiceScreens, ArchivedCodesAddNoCodeColumn)
    {
        app.state().services.push_back(service("x", "Old", 1, { { "code", "OLD-1" }, { "archived", true } }));
        click("invoice.new");
        // Only an archived service has a code, so the invoice editor draws no code field for the
        // first line.
        EXPECT_EQ(html().find("id=\"inv-code-0\""), std::string::npos);
        app.state().services.push_back(service("y", "New", 1, { { "code", "NEW-1" } }));
        // No event is sent; the next html() already reflects the unarchived service with a code
        // and shows the column.
        EXPECT_NE(html().find("id=\"inv-code-0\""), std::string::npos);
    }

}
}
