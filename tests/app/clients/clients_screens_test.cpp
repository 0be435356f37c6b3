// The client screens driven through the App and the fake host: what the page sends in, what state and the
// rendered page look like afterwards.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/util/util.h"

namespace fenira::app::testing {
namespace {

    // Markup with an event handler, put into several client fields; every screen must show it only
    // entity-escaped, never as a live tag.
    const std::string HOSTILE = "<img src=x onerror=alert(1)>";

    // Each helper builds an event in the shape App::handleEvent reads (type, action, args, value
    // or form), and the checks read results back from the fake host's last render, its toasts and
    // the commands it was sent.
    class ClientScreens : public AppTest {
    protected:
        void SetUp() override
        {
            start();
            // The interface is forced to English so that the asserted texts ("Client saved",
            // "Required field", "Invalid Swiss ZIP code") match.
            app.state().lang = "en";
        }

        void input(const std::string& action, const std::string& field, const std::string& value)
        {
            // A keystroke: the field name travels in args and the typed text in value, so one
            // action, "client.input", serves every field.
            app.handleEvent(Json {
                { "type", "input" }, { "action", action }, { "args", { { "field", field } } }, { "value", value } });
        }
        // args defaults to an empty object so that actions taking no field, such as
        // "client.country", still carry an "args" member.
        void change(const std::string& action, const std::string& value, Json args = Json::object())
        {
            app.handleEvent(Json { { "type", "change" }, { "action", action }, { "args", args }, { "value", value } });
        }
        void submit(const Json& fields)
        {
            // Starts from the full default form so every posted field is present; the given fields
            // then overwrite keys one by one, e.g. submit({{"name","Rossi SA"}}) posts country
            // "CH", dial "41" and empty strings elsewhere.
            Json form = baseForm();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                form[it.key()] = it.value();
            app.handleEvent(Json {
                { "type", "submit" }, { "action", "client.save" }, { "args", Json::object() }, { "form", form } });
        }
        static Json baseForm()
        {
            // Mirrors a fresh form: country "CH" and phone dial "41" are the only non-empty
            // defaults, which is why an unspecified case is validated by Swiss rules.
            return Json { { "name", "" }, { "contactPerson", "" }, { "vatNumber", "" }, { "street", "" },
                { "number", "" }, { "zip", "" }, { "city", "" }, { "country", "CH" }, { "countryOther", "" },
                { "phoneDial", "41" }, { "phoneLocal", "" }, { "email", "" }, { "preferredLang", "" },
                { "paymentDays", "" }, { "discount", "" }, { "tags", "" }, { "notes", "" } };
        }
        std::string modal()
        {
            const Json* render = host.lastRender();
            // Empty when nothing has been rendered yet, so find() checks on it fail instead of
            // dereferencing null.
            return render ? util::str(*render, "modal") : std::string();
        }
        std::vector<std::string> toastTexts()
        {
            std::vector<std::string> out;
            for (const auto& toast : host.toasts())
                out.push_back(util::str(toast, "message") + (util::str(toast, "kind") == "err" ? " [err]" : ""));
            return out;
        }
        bool lastToastIs(const std::string& text)
        {
            auto all = toastTexts();
            // Only the newest toast counts; an older toast with the same text does not satisfy the
            // check.
            return !all.empty() && all.back() == text;
        }
        bool sentFocus(const std::string& id)
        {
            // Scans every message the host has received since host.sent was last cleared, so a
            // focus sent by an earlier event in the same test also counts.
            for (const auto& message : host.sent)
                for (const auto& command : util::field(message, "commands"))
                    if (util::str(command, "focus") == id)
                        return true;
            return false;
        }
        Json& addClient(Json record)
        {
            // The returned reference points into the clients array and is invalidated by the next
            // push_back on it.
            app.state().clients.push_back(std::move(record));
            return app.state().clients.back();
        }
        void addInvoice(const std::string& id, const std::string& clientId, double amount, Json extra = Json::object())
        {
            // One zero-VAT line of quantity 1 at `amount`, so the invoice total equals `amount`;
            // the number is "RE-2026-" plus the id, e.g. "RE-2026-i1".
            Json invoice { { "id", id }, { "clientId", clientId }, { "number", "RE-2026-" + id },
                { "date", "2026-03-01" }, { "dueDate", "2026-03-31" }, { "status", "open" },
                { "items",
                    Json::array({ Json {
                        { "description", "Work" }, { "qty", 1 }, { "price", amount }, { "vatRate", 0 } } }) } };
            for (auto it = extra.begin(); it != extra.end(); ++it)
                invoice[it.key()] = it.value();
            app.state().invoices.push_back(std::move(invoice));
        }
        // The postal codes listed in the suggestion box of the page.
        std::vector<std::string> suggestedZips(const std::string& page)
        {
            std::vector<std::string> out;
            std::string marker = "data-arg-zip=\"";
            // Searching again from at + 1 moves past the current match; exactly four characters
            // are read after each marker, the length of a Swiss postal code.
            for (auto at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1))
                out.push_back(page.substr(at + marker.size(), 4));
            return out;
        }
    };

    // The value of attribute `name` in the opening tag that carries `marker`, or "".
    std::string attributeOf(const std::string& page, const std::string& marker, const std::string& name)
    {
        // A missing marker yields "", which the caller treats as "attribute not reported".
        auto at = page.find(marker);
        if (at == std::string::npos)
            return {};
        // The tag is the text from the last '<' before the marker to the first '>' after it, so
        // the marker must sit inside an opening tag.
        auto open = page.rfind('<', at);
        auto close = page.find('>', at);
        std::string tag = page.substr(open, close - open);
        // The leading space keeps a name from matching the tail of a longer attribute name.
        auto found = tag.find(" " + name + "=\"");
        if (found == std::string::npos)
            return {};
        // Skips the space, the name, '=' and '"': for "data-change" the value starts 11 + 3
        // characters after the match.
        auto start = found + name.size() + 3;
        return tag.substr(start, tag.find('"', start) - start);
    }

    // The document language select used to report nothing, so the next redraw (any keystroke elsewhere) put
    // it back to the default.
    TEST_F(ClientScreens, ChosenDocumentLanguageSurvivesARedraw)
    {
        event("client.new");
        std::string page = host.lastHtml();
        const std::string select = "id=\"cf-preferredLang\"";
        // The action and its field argument are read from the page rather than assumed, so the
        // test fails if the select stops reporting changes.
        std::string action = attributeOf(page, select, "data-change");
        ASSERT_FALSE(action.empty()) << "the language select reports no change";
        change(action, "fr", { { "field", attributeOf(page, select, "data-arg-field") } });

        // A keystroke in another field forces a full redraw, which is when an unreported choice
        // would fall back to the default option.
        input("client.input", "name", "Dupont SA");
        page = html();
        EXPECT_NE(page.find("<option value=\"fr\" selected=\"\">"), std::string::npos);
        EXPECT_EQ(page.find("<option value=\"\" selected=\"\">"), std::string::npos);
    }

    // The country select listed bare codes ("CH", "IT") while the profile's spelled the names in capitals: both
    // now list the names in the interface language.
    TEST_F(ClientScreens, CountriesAreNamedInTheInterfaceLanguage)
    {
        struct Case {
            const char* lang;
            const char* switzerland;
            const char* italy;
        };
        // Each interface language must name Switzerland (the preselected default) and Italy in
        // that language.
        for (const Case& c : { Case { "de", "Schweiz", "Italien" }, Case { "fr", "Suisse", "Italie" },
                 Case { "it", "Svizzera", "Italia" }, Case { "en", "Switzerland", "Italy" } }) {
            // Failures are tagged with the language of the failing pass.
            SCOPED_TRACE(c.lang);
            app.state().lang = c.lang;
            event("client.new");
            std::string page = html();
            EXPECT_NE(page.find("<option value=\"CH\" selected=\"\">" + std::string(c.switzerland) + "</option>"),
                std::string::npos);
            EXPECT_NE(page.find("<option value=\"IT\">" + std::string(c.italy) + "</option>"), std::string::npos);
            // The bare code as option text must no longer appear.
            EXPECT_EQ(page.find("<option value=\"CH\" selected=\"\">CH</option>"), std::string::npos);
            // Closing the form lets the next pass open a fresh one in the new language.
            event("client.cancel");
        }
    }

    TEST_F(ClientScreens, EmptyAddressBookShowsOnlyTheEmptyState)
    {
        event("goto", { { "view", "clients" } });
        std::string page = host.lastHtml();
        EXPECT_NE(page.find("Empty address book"), std::string::npos);
        // With no clients the search box is not rendered at all.
        EXPECT_EQ(page.find("client-search"), std::string::npos);
    }

    TEST_F(ClientScreens, PostalCodeSuggestionsFollowCountryAndField)
    {
        event("client.new");
        ASSERT_EQ(app.ui().view, "client-form");

        input("client.input", "zip", "69");
        auto zips = suggestedZips(host.lastHtml());
        ASSERT_FALSE(zips.empty());
        // At most eight suggestions, each starting with the typed "69" and in ascending order;
        // with equal length, string order equals numeric order.
        EXPECT_LE(zips.size(), 8u);
        for (std::size_t i = 0; i < zips.size(); ++i) {
            EXPECT_EQ(zips[i].substr(0, 2), "69");
            if (i > 0) {
                EXPECT_LE(zips[i - 1], zips[i]);
            }
        }

        // A place typed while a postal code is present suggests nothing.
        input("client.input", "city", "lugan");
        EXPECT_TRUE(suggestedZips(host.lastHtml()).empty());

        // The postal code is emptied first, because a present code suppresses suggestions by
        // place.
        input("client.input", "zip", "");
        input("client.input", "city", "lugan");
        auto byPlace = suggestedZips(host.lastHtml());
        // The place prefix "lugan" must at least yield 6900.
        EXPECT_NE(std::find(byPlace.begin(), byPlace.end(), "6900"), byPlace.end());

        change("client.country", "IT");
        input("client.input", "zip", "69");
        // Suggestions are only offered for Switzerland.
        EXPECT_TRUE(suggestedZips(host.lastHtml()).empty()) << "no Swiss suggestions for Italy";

        // "Other" with no code typed reads as CH: suggestions come back.
        change("client.country", "other");
        // Choosing "other" sends a focus command to the field for typing a country code.
        EXPECT_TRUE(sentFocus("cf-countryOther"));
        input("client.input", "zip", "69");
        EXPECT_FALSE(suggestedZips(host.lastHtml()).empty());
    }

    TEST_F(ClientScreens, PickingASuggestionFillsBothFieldsAndClearsTheirMarks)
    {
        event("client.new");
        // Leaving the field with "12" first puts the invalid mark in place, so the pick can be
        // seen removing it.
        change("client.blur", "12", { { "field", "zip" } });
        ASSERT_NE(host.lastHtml().find("Invalid Swiss ZIP code"), std::string::npos);
        input("client.input", "zip", "690");
        event("client.zipPick", { { "zip", "6900" }, { "place", "Lugano" } });
        std::string page = host.lastHtml();
        EXPECT_EQ(page.find("Invalid Swiss ZIP code"), std::string::npos);
        EXPECT_NE(page.find("value=\"Lugano\""), std::string::npos);
        // The focused postal-code field gets its new text through the conditional value push.
        EXPECT_NE(page.find("data-value-from=\"690\" data-value-to=\"6900\""), std::string::npos);
        // After a pick the suggestion box is closed.
        EXPECT_TRUE(suggestedZips(page).empty());
    }

    TEST_F(ClientScreens, LiveValidationMarksOnLeavingAndClearsWhileTyping)
    {
        event("client.new");
        input("client.input", "email", "anna@");
        // Typing alone never adds an error mark, even for an incomplete address.
        EXPECT_EQ(host.lastHtml().find("has-error"), std::string::npos) << "typing never adds a mark";
        change("client.blur", "anna@", { { "field", "email" } });
        // Leaving the field with "anna@" marks it invalid; a later valid keystroke removes the
        // mark.
        EXPECT_NE(host.lastHtml().find("aria-invalid=\"true\""), std::string::npos);
        input("client.input", "email", "anna@example.ch");
        EXPECT_EQ(host.lastHtml().find("aria-invalid=\"true\""), std::string::npos);
    }

    struct SaveCase {
        const char* name;
        Json fields;
        // With errorText null the case expects a successful save and focus is left "".
        const char* errorText; // nullptr: saved
        // The element id that must receive focus after a refused save.
        const char* focus;
    };

    TEST_F(ClientScreens, SaveValidatesWithTheStoredCountry)
    {
        const SaveCase cases[] = {
            { "de_five_digit_zip_and_vat",
                { { "name", "Bauer GmbH" }, { "country", "DE" }, { "zip", "10115" }, { "vatNumber", "DE123456789" } },
                nullptr, "" },
            { "ch_five_digit_zip", { { "name", "Bauer GmbH" }, { "zip", "10115" } }, "Invalid Swiss ZIP code",
                "cf-zip" },
            // "Other" with nothing typed is stored as CH, so the Swiss rules apply.
            { "other_empty_is_swiss", { { "name", "Bauer GmbH" }, { "country", "other" }, { "zip", "10115" } },
                "Invalid Swiss ZIP code", "cf-zip" },
            { "uid_wrong_check_digit", { { "name", "Rossi SA" }, { "vatNumber", "CHE-116.281.711 MWST" } },
                "Invalid VAT number", "cf-vatNumber" },
            { "name_required", { { "name", "   " } }, "Required field", "cf-name" },
            { "phone_too_short", { { "name", "Rossi SA" }, { "phoneLocal", "79 12" } }, "Invalid phone number",
                "cf-phoneLocal" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case starts with no clients and no sent messages, so duplicate checks and focus
            // scans see only this case.
            app.state().clients = Json::array();
            host.sent.clear();
            // A refused save must leave the storage write counter unchanged; a successful one must
            // raise it.
            int savesBefore = storage.saves;
            event("client.new");
            submit(c.fields);
            if (!c.errorText) {
                ASSERT_EQ(app.state().clients.size(), 1u);
                EXPECT_EQ(app.ui().view, "clients");
                EXPECT_GT(storage.saves, savesBefore);
                EXPECT_TRUE(lastToastIs("Client saved"));
                continue;
            }
            EXPECT_TRUE(app.state().clients.empty());
            // A refused save stores nothing and stays on the form, showing the field's error text
            // and the generic error toast.
            EXPECT_EQ(storage.saves, savesBefore);
            EXPECT_EQ(app.ui().view, "client-form");
            EXPECT_NE(host.lastHtml().find(c.errorText), std::string::npos);
            EXPECT_TRUE(lastToastIs("Check the highlighted fields [err]"));
            EXPECT_TRUE(sentFocus(c.focus));
        }
    }

    TEST_F(ClientScreens, PhoneTypedWithInternationalPrefixSwitchesTheDialAndIsStored)
    {
        event("client.new");
        // Dial 49 is chosen first, so the test can see the typed international prefix switch it.
        change("client.phoneDial", "49");
        // Sent directly without args, since this action takes no field name.
        app.handleEvent(Json { { "type", "input" }, { "action", "client.phoneLocal" }, { "value", "0041791234567" } });
        std::string page = host.lastHtml();
        EXPECT_NE(page.find("<option value=\"41\" selected=\"\">"), std::string::npos);
        // The local part is reformatted and pushed back to the focused field; the stored phone is
        // "+" + dial + " " + local.
        EXPECT_NE(page.find("data-value-to=\"79 123 45 67\""), std::string::npos);
        submit({ { "name", "Rossi SA" }, { "phoneDial", "41" }, { "phoneLocal", "79 123 45 67" } });
        ASSERT_EQ(app.state().clients.size(), 1u);
        EXPECT_EQ(util::str(app.state().clients[0], "phone"), "+41 79 123 45 67");
    }

    TEST_F(ClientScreens, EditingKeepsUnknownMembersAndClearingPaymentDaysRemovesIt)
    {
        // "AT" is outside the country list, 45 payment days is set, and "_sync" is a member no
        // form field covers.
        addClient({ { "id", "c1" }, { "name", "Rossi SA" }, { "country", "AT" }, { "paymentDays", 45 },
            { "_sync", { { "rev", "1.0" } } } });
        event("client.edit", { { "id", "c1" } });
        std::string page = host.lastHtml();
        // A code outside the list opens on Other with the code typed.
        EXPECT_NE(page.find("<option value=\"other\" selected=\"\">"), std::string::npos);
        EXPECT_NE(page.find("value=\"AT\""), std::string::npos);
        EXPECT_NE(page.find("value=\"45\""), std::string::npos);
        // Lowercase "at" typed under Other is stored upper-cased, an empty payment-days field
        // deletes the key, and "_sync" survives the save.
        submit({ { "name", "Rossi SA" }, { "country", "other" }, { "countryOther", "at" }, { "paymentDays", "" } });
        ASSERT_EQ(app.state().clients.size(), 1u);
        const Json& saved = app.state().clients[0];
        EXPECT_FALSE(saved.contains("paymentDays"));
        EXPECT_EQ(util::str(saved, "country"), "AT");
        EXPECT_TRUE(saved.contains("_sync"));
    }

    TEST_F(ClientScreens, EditingAClientThatIsGoneReturnsToTheList)
    {
        addClient({ { "id", "c1" }, { "name", "Rossi SA" } });
        event("client.edit", { { "id", "c1" } });
        // The client disappears between opening the form and saving it; the save must not recreate
        // it and must return to the list.
        app.state().clients = Json::array();
        submit({ { "name", "Rossi SA" } });
        EXPECT_EQ(app.ui().view, "clients");
        EXPECT_TRUE(app.state().clients.empty());
    }

    TEST_F(ClientScreens, ClientGoneWhileItsScreenIsOpenShowsTheList)
    {
        addClient({ { "id", "c1" }, { "name", "Rossi SA" } });
        addClient({ { "id", "c2" }, { "name", "Bianchi Sagl" } });
        for (const char* action : { "client.open", "client.edit" }) {
            SCOPED_TRACE(action);
            // Both the profile and the edit form are checked; each must leave a non-list view
            // first.
            event(action, { { "id", "c1" } });
            ASSERT_NE(app.ui().view, "clients");
            // Removed without an action of this screen (a sync, an import): the next render leaves for the list.
            Json kept = app.state().clients;
            app.state().clients.erase(0);
            // Rendering directly stands for a change that came without an action of this screen.
            app.render();
            app.flush();
            EXPECT_EQ(app.ui().view, "clients");
            EXPECT_NE(host.lastHtml().find("Bianchi Sagl"), std::string::npos);
            // The copy restores c1 so the next pass can open it again.
            app.state().clients = kept;
        }
    }

    TEST_F(ClientScreens, DuplicateByEmailAsksAndConfirmingCreates)
    {
        addClient({ { "id", "c1" }, { "name", "Anna Rossi" }, { "email", "Anna@Example.ch" } });
        event("client.new");
        // The emails differ only in letter case, so the save stops and asks instead of creating.
        submit({ { "name", "A. Rossi" }, { "email", "anna@example.CH" } });
        EXPECT_EQ(app.state().clients.size(), 1u);
        EXPECT_NE(modal().find("A very similar client already exists: Anna Rossi"), std::string::npos);
        // Confirming creates the second client anyway and returns to the list.
        event("modal.ok");
        EXPECT_EQ(app.state().clients.size(), 2u);
        EXPECT_EQ(app.ui().view, "clients");
    }

    TEST_F(ClientScreens, DuplicateRefusedKeepsTheFormOpen)
    {
        addClient({ { "id", "c1" }, { "name", "Anna Rossi" }, { "zip", "6900" } });
        event("client.new");
        // The name matches after trimming and ignoring case, together with the same postal code.
        submit({ { "name", " anna rossi " }, { "zip", "6900" } });
        // Closing the prompt refuses: nothing is created and the form stays open.
        event("modal.close");
        EXPECT_EQ(app.state().clients.size(), 1u);
        EXPECT_EQ(app.ui().view, "client-form");
    }

    TEST_F(ClientScreens, DeleteRefusedWithDocumentsElseConfirmedWithTombstone)
    {
        // Sync is enabled so that deleting records a tombstone.
        app.state().config["sync"] = Json { { "enabled", true } };
        addClient({ { "id", "c1" }, { "name", "Has Invoices" } });
        addClient({ { "id", "c2" }, { "name", "Deletable" } });
        // Even a template invoice blocks deleting its client.
        addInvoice("i1", "c1", 100, { { "isTemplate", true } });

        event("client.delete", { { "id", "c1" } });
        EXPECT_TRUE(lastToastIs("Client has associated invoices — cannot be deleted [err]"));
        EXPECT_EQ(app.state().clients.size(), 2u);

        event("client.open", { { "id", "c2" } });
        event("client.delete", { { "id", "c2" } });
        // Deleting asks first; the client list is unchanged until the answer.
        EXPECT_NE(modal().find("Delete this client?"), std::string::npos);
        EXPECT_EQ(app.state().clients.size(), 2u) << "nothing happens before the answer";
        event("modal.ok");
        ASSERT_EQ(app.state().clients.size(), 1u);
        EXPECT_EQ(util::str(app.state().clients[0], "id"), "c1");
        EXPECT_TRUE(lastToastIs("Client deleted"));
        EXPECT_EQ(app.ui().view, "clients");
        bool tombstone = false;
        for (const auto& t : app.state().tombstones)
            tombstone = tombstone || util::str(t, "id") == "c2";
        EXPECT_TRUE(tombstone);
    }

    TEST_F(ClientScreens, SearchFoldsAccentsAndCounterFollowsTheRules)
    {
        // Eight clients are the limit below which no counter is shown; a ninth makes it appear.
        for (int i = 0; i < 8; ++i)
            addClient({ { "id", "c" + std::to_string(i) },
                { "name", i == 0 ? "Müller AG" : "Client " + std::to_string(i) } });
        event("goto", { { "view", "clients" } });
        EXPECT_EQ(host.lastHtml().find("clients-counter"), std::string::npos) << "8 clients: no counter";
        addClient({ { "id", "c9" }, { "name", "Écluse SA" }, { "vatNumber", "CHE-116.281.710 MWST" } });
        std::string page = html();
        EXPECT_NE(page.find("clients-counter"), std::string::npos);

        // "muller" finds "Müller AG" through accent folding; the counter reads matches / total,
        // here "1 / 9".
        app.handleEvent(Json { { "type", "input" }, { "action", "clients.search" }, { "value", "muller" } });
        page = host.lastHtml();
        EXPECT_NE(page.find("Müller AG"), std::string::npos);
        EXPECT_EQ(page.find("Client 3"), std::string::npos);
        EXPECT_NE(page.find("1 / 9"), std::string::npos);

        // Digits typed without separators find the client whose VAT number contains them with
        // dots.
        app.handleEvent(Json { { "type", "input" }, { "action", "clients.search" }, { "value", "116281" } });
        EXPECT_NE(host.lastHtml().find("Écluse SA"), std::string::npos);

        app.handleEvent(Json { { "type", "input" }, { "action", "clients.search" }, { "value", "zzz" } });
        EXPECT_NE(host.lastHtml().find("No client found"), std::string::npos);

        event("clients.clearSearch");
        // Clearing empties the search and moves focus back to the search box.
        EXPECT_TRUE(app.ui().clientSearch.empty());
        EXPECT_TRUE(sentFocus("client-search"));
        // "É" groups with "E".
        page = host.lastHtml();
        EXPECT_NE(page.find("client-group-letter\">E<"), std::string::npos);
    }

    TEST_F(ClientScreens, CardAndProfileFiguresNetCreditNotesAndSkipTemplates)
    {
        // The tag list includes an empty entry between commas.
        addClient({ { "id", "c1" }, { "name", "Rossi SA" }, { "tags", "vip, , ticino" } });
        // Expected figures: 100 billed minus a 30 credit note gives 70 on the card; counting the
        // 500 template would give 570 there and 600 in the profile.
        addInvoice("i1", "c1", 100);
        addInvoice("cn1", "c1", 30, { { "kind", "credit_note" } });
        addInvoice("t1", "c1", 500, { { "isTemplate", true } });
        event("goto", { { "view", "clients" } });
        std::string list = host.lastHtml();
        // Only the regular invoice counts as "1 invoice"; the credit note and the template do not.
        EXPECT_NE(list.find("1 invoice"), std::string::npos);
        EXPECT_NE(list.find("CHF 70.00"), std::string::npos);
        EXPECT_EQ(list.find("CHF 570.00"), std::string::npos);

        event("client.open", { { "id", "c1" } });
        std::string detail = host.lastHtml();
        EXPECT_NE(detail.find("CHF 100.00"), std::string::npos) << "total billed";
        EXPECT_NE(detail.find("CHF 30.00"), std::string::npos) << "credit notes";
        EXPECT_EQ(detail.find("CHF 600.00"), std::string::npos);
        EXPECT_NE(detail.find("RE-2026-t1"), std::string::npos) << "the template is listed in the history";
        // The history lists all three documents, template included, although the template is left
        // out of the totals.
        EXPECT_NE(detail.find("3 documents"), std::string::npos);
    }

    // A renumbered invoice is listed in the client's history under its current number, as the invoice list, its
    // detail and its PDF show it, not under the number frozen at issue.
    TEST_F(ClientScreens, HistoryShowsTheCurrentNumber)
    {
        addClient({ { "id", "c1" }, { "name", "Rossi SA" } });
        // The current number differs from the number stored at issue; only the current one may
        // appear.
        addInvoice("i1", "c1", 100, { { "number", "RE-2026-0100" }, { "_issuedNumber", "RE-2026-0001" } });
        event("client.open", { { "id", "c1" } });
        std::string detail = host.lastHtml();
        EXPECT_NE(detail.find(">RE-2026-0100<"), std::string::npos);
        EXPECT_EQ(detail.find("RE-2026-0001"), std::string::npos);
    }

    TEST_F(ClientScreens, UnknownProfileFallsBackToTheList)
    {
        addClient({ { "id", "c1" }, { "name", "Rossi SA" } });
        // An unknown id opens the list instead of an empty profile.
        event("client.open", { { "id", "nope" } });
        EXPECT_EQ(app.ui().view, "clients");
        EXPECT_NE(host.lastHtml().find("Rossi SA"), std::string::npos);
    }

    TEST_F(ClientScreens, NewInvoiceFromTheProfileTakesTheClientsTerms)
    {
        addClient({ { "id", "c1" }, { "name", "Rossi SA" }, { "paymentDays", 10 }, { "discount", 5 } });
        event("client.newInvoice", { { "id", "c1" } });
        EXPECT_EQ(app.ui().view, "invoice-form");
        ASSERT_TRUE(app.ui().draftInvoice.is_object());
        EXPECT_EQ(util::str(app.ui().draftInvoice, "clientId"), "c1");
        // The client's discount becomes the draft's discountPct, and its payment days set the due
        // date 10 days after the date.
        EXPECT_EQ(util::num(app.ui().draftInvoice, "discountPct"), 5);
        EXPECT_EQ(
            util::daysBetween(util::str(app.ui().draftInvoice, "date"), util::str(app.ui().draftInvoice, "dueDate")),
            10);
    }

    TEST_F(ClientScreens, QuickAddReturnsToTheInvoiceDraftWithTheNewClient)
    {
        // An open draft makes quick add return to the invoice form instead of the client list.
        app.ui().draftInvoice = Json { { "id", "d1" }, { "date", "2026-03-01" }, { "items", Json::array() } };
        event("client.quickAdd");
        submit({ { "name", "Neu AG" } });
        EXPECT_EQ(app.ui().view, "invoice-form");
        ASSERT_EQ(app.state().clients.size(), 1u);
        // The draft's clientId is set to the id generated for the new client.
        EXPECT_EQ(util::str(app.ui().draftInvoice, "clientId"), util::str(app.state().clients[0], "id"));
    }

    TEST_F(ClientScreens, HostileNameIsTextOnEveryScreen)
    {
        // The email closes an attribute quote and opens a script tag, to check escaping inside
        // attribute values.
        addClient({ { "id", "c1" }, { "name", HOSTILE }, { "tags", HOSTILE }, { "notes", HOSTILE },
            { "email", "a@b.ch\"><script>" } });
        event("goto", { { "view", "clients" } });
        std::vector<std::string> pages { host.lastHtml() };
        event("client.open", { { "id", "c1" } });
        pages.push_back(host.lastHtml());
        event("client.edit", { { "id", "c1" } });
        pages.push_back(host.lastHtml());
        event("client.new");
        // A new client with the same name triggers the duplicate prompt, so the name is also
        // checked inside the modal.
        submit({ { "name", HOSTILE } });
        pages.push_back(modal());
        for (const auto& page : pages) {
            EXPECT_EQ(page.find("<img"), std::string::npos);
            EXPECT_EQ(page.find("<script"), std::string::npos);
            EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
        }
    }

    TEST_F(ClientScreens, ForgedEventsAreRefusedOrIgnored)
    {
        event("client.new");
        // Not a form field: never lands in the record.
        input("client.input", "_sync", "x");
        change("client.country", "<b>");
        event("client.zipPick", { { "zip", 6900 }, { "place", "Lugano" } });
        // An extra form member is dropped from the saved record.
        submit({ { "name", "Rossi SA" }, { "__proto__", "x" } });
        ASSERT_EQ(app.state().clients.size(), 1u);
        const Json& saved = app.state().clients[0];
        EXPECT_FALSE(saved.contains("_sync"));
        EXPECT_FALSE(saved.contains("__proto__"));
        EXPECT_EQ(util::str(saved, "country"), "CH");
        EXPECT_EQ(util::str(saved, "zip"), "");
        // The pick with a numeric zip is refused and logged under its action name, leaving the
        // postal code empty.
        EXPECT_TRUE(host.logged("client.zipPick"));
    }

}
}
