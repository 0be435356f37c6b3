// The first run, tour, settings and profile form through the App and the fake host.
#include "app/app_fixture.h"

#include <glib.h>

#include "app/profile/profile_form.h"
#include "app/profile/profile_screen.h"
#include "app/settings/settings.h"
#include "app/setup/setup.h"
#include "iban_maker.h"

namespace fenira::app {

namespace {

    const std::string NORMAL_IBAN = makeSwissIban("09000000012345678");
    const std::string QR_IBAN = makeSwissIban("30000000012345678");

    // The opening tag of the element with `id` in a page, or "" when there is none.
    std::string tagOf(const std::string& page, const std::string& id)
    {
        auto at = page.find("id=\"" + id + "\"");
        if (at == std::string::npos)
            return {};
        auto start = page.rfind('<', at);
        return page.substr(start, page.find('>', at) - start + 1);
    }

    class SettingsTest : public testing::AppTest {
    protected:
        void startWith(Json config)
        {
            storage.initialConfig = false;
            app.start();
            app.state().config = std::move(config);
            host.sent.clear();
        }
        Json validProfile()
        {
            Json c = model::DEFAULT_CONFIG();
            c["name"] = "Studio Rossi SA";
            c["street"] = "Via Nassa";
            c["zip"] = "6900";
            c["city"] = "Lugano";
            c["email"] = "info@rossi.ch";
            c["phone"] = "+41 91 123 45 67";
            c["iban"] = NORMAL_IBAN;
            c["tutorialDismissed"] = true;
            return c;
        }
        void openProfile()
        {
            app.ui().settingsTab = "profile";
            event("goto", { { "view", "settings" } });
        }
        Json lastToast()
        {
            auto toasts = host.toasts();
            return toasts.empty() ? Json() : toasts.back();
        }
        void input(const std::string& field, const std::string& value, const std::string& type = "input")
        {
            app.handleEvent(Json { { "type", type }, { "action", type == "input" ? "profile.input" : "profile.change" },
                { "args", { { "field", field } } }, { "value", value } });
        }
        void submit(const Json& form)
        {
            app.handleEvent(Json {
                { "type", "submit" }, { "action", "profile.save" }, { "args", Json::object() }, { "form", form } });
        }
        // The form as the page would serialise it: the profile's values with some fields changed.
        Json formWith(std::initializer_list<std::pair<std::string, std::string>> changes)
        {
            Json form = profile::formFromConfig(app.state().config);
            for (const auto& [k, v] : changes)
                form[k] = v;
            return form;
        }
    };

}

TEST_F(SettingsTest, RefusedSaveKeepsTheProfileAndSaysWhy)
{
    startWith(validProfile());
    openProfile();
    struct Case {
        const char* name;
        std::string field, value, key;
    };
    const Case cases[] = {
        { "missing_iban", "iban", "", "val.form_invalid" },
        { "german_iban", "iban", "DE89370400440532013000", "val.form_invalid" },
        { "qr_field_normal_iban", "qrIban", NORMAL_IBAN, "toast.qriban_not_qr" },
        { "saldo_without_rate", "vatMethod", "saldo", "acc.saldo_rate_required" },
    };
    const Json before = app.state().config;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int saves = storage.saves;
        submit(formWith({ { c.field, c.value } }));
        EXPECT_EQ(app.state().config, before);
        EXPECT_EQ(storage.saves, saves);
        Json toast = lastToast();
        EXPECT_EQ(util::str(toast, "kind"), "err");
        EXPECT_EQ(util::str(toast, "message"), app.t(c.key));
        // What was typed stays on screen.
        if (c.field != "vatMethod") {
            EXPECT_NE(html().find(c.value), std::string::npos);
        }
    }
}

TEST_F(SettingsTest, SaveStoresAndToasts)
{
    startWith(validProfile());
    openProfile();
    submit(formWith({ { "name", "Rossi & Figli SA" }, { "qrIban", QR_IBAN } }));
    EXPECT_EQ(util::str(app.state().config, "name"), "Rossi & Figli SA");
    EXPECT_EQ(util::str(app.state().config, "qrIban"), QR_IBAN);
    EXPECT_FALSE(app.ui().configDirty);
    EXPECT_EQ(util::str(lastToast(), "message"), app.t("toast.config_saved"));
    EXPECT_GE(storage.saves, 1);
    std::string page = html();
    EXPECT_NE(page.find("Rossi &amp; Figli SA"), std::string::npos);
    EXPECT_EQ(page.find("save-bar shown"), std::string::npos);
}

TEST_F(SettingsTest, OldProfileWithoutMeasuresOpensClean)
{
    Json old = validProfile();
    for (const char* key : { "docLogoSize", "docNameSize", "docSealSize", "docNameFont", "notesPosition",
             "creditPrefix", "nextCreditNumber", "brandColor", "postalLayout", "postalOffsetX", "postalOffsetY" })
        old.erase(key);
    startWith(old);
    openProfile();
    std::string page = html();
    EXPECT_NE(page.find("id=\"cfg-save-bar\""), std::string::npos);
    EXPECT_EQ(page.find("save-bar shown"), std::string::npos);
    EXPECT_FALSE(app.ui().configDirty);
    // One edit shows the bar; typing the old value back hides it.
    input("name", "Other");
    EXPECT_TRUE(app.ui().configDirty);
    EXPECT_NE(html().find("save-bar shown"), std::string::npos);
    input("name", "Studio Rossi SA");
    EXPECT_FALSE(app.ui().configDirty);
}

TEST_F(SettingsTest, EditsSurviveARenderAndDiscardAsks)
{
    startWith(validProfile());
    openProfile();
    input("city", "Bellinzona");
    event("setLang", { { "code", "de" } });
    EXPECT_NE(html().find("value=\"Bellinzona\""), std::string::npos);
    event("profile.discard");
    EXPECT_TRUE(app.confirmOpen());
    event("confirm.ok");
    EXPECT_FALSE(app.ui().configDirty);
    EXPECT_NE(html().find("value=\"Lugano\""), std::string::npos);
}

// What is typed stays what is typed, even when it equals the saved profile again (the payment days written as
// "30.0", a postal code typed back): no redraw and no unrelated event puts the saved text back or drops the
// completion list under the field.
TEST_F(SettingsTest, TypingThatMatchesTheSavedProfileSurvivesRedrawsAndOtherEvents)
{
    startWith(validProfile());
    openProfile();
    input("paymentDays", "30.0");
    input("zip", "6900");
    EXPECT_FALSE(app.ui().configDirty) << "the same terms and postal code as saved";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string page = html();
        EXPECT_NE(page.find("value=\"30.0\""), std::string::npos);
        EXPECT_NE(page.find("id=\"cfg-zip-suggest\""), std::string::npos);
        event(round == 0 ? "shortcut.capture" : "shortcut.cancelCapture", { { "name", "save" } });
    }
    EXPECT_FALSE(app.ui().configDirty);
}

// The draft starts over from the saved profile when its edits were let go or the profile changed under a
// clean form; an edit in progress is never replaced.
TEST_F(SettingsTest, TheDraftStartsOverOnlyWhenItsEditEnded)
{
    startWith(validProfile());
    openProfile();
    // Let go through the leave dialog: back on the tab, the saved profile shows.
    input("city", "Bellinzona");
    event("goto", { { "view", "clients" } });
    ASSERT_TRUE(app.confirmOpen());
    event("confirm.ok");
    EXPECT_EQ(app.ui().view, "clients");
    openProfile();
    EXPECT_NE(html().find("value=\"Lugano\""), std::string::npos);
    EXPECT_EQ(html().find("value=\"Bellinzona\""), std::string::npos);

    // Changed under a clean form (a reload, another device): the new profile shows.
    app.state().config["city"] = "Locarno";
    EXPECT_NE(html().find("value=\"Locarno\""), std::string::npos);

    // Changed under an edit in progress: the edit stays.
    input("name", "Rossi Nuovo SA");
    app.state().config["city"] = "Ascona";
    std::string page = html();
    EXPECT_NE(page.find("value=\"Rossi Nuovo SA\""), std::string::npos);
    EXPECT_NE(page.find("value=\"Locarno\""), std::string::npos);

    // A lock ends the edit: the draft belongs to the session that is gone.
    app.bumpEpoch();
    app.ui().configDirty = false;
    openProfile();
    EXPECT_EQ(html().find("Rossi Nuovo SA"), std::string::npos);
}

TEST_F(SettingsTest, TabGuardAsksAndCancelKeepsTheEdits)
{
    startWith(validProfile());
    openProfile();
    input("name", "Edited");
    event("settings.tab", { { "tab", "help" } });
    EXPECT_TRUE(app.confirmOpen());
    EXPECT_EQ(app.ui().settingsTab, "profile");
    event("confirm.cancel");
    EXPECT_EQ(app.ui().settingsTab, "profile");
    EXPECT_TRUE(app.ui().configDirty);
    EXPECT_NE(html().find("value=\"Edited\""), std::string::npos);
    event("settings.tab", { { "tab", "help" } });
    event("confirm.ok");
    EXPECT_EQ(app.ui().settingsTab, "help");
    EXPECT_FALSE(app.ui().configDirty);
    // Unknown tabs show the profile.
    event("settings.tab", { { "tab", "nope" } });
    EXPECT_EQ(app.ui().settingsTab, "profile");
}

TEST_F(SettingsTest, IbanAssistMovesQrIbanAndFillsTheBank)
{
    startWith(validProfile());
    app.state().config["iban"] = "";
    openProfile();
    input("iban", QR_IBAN);
    std::string page = html();
    EXPECT_NE(page.find(app.t("form.iban_is_qr_title")), std::string::npos);
    EXPECT_NE(page.find("id=\"iban-move\""), std::string::npos);
    event("profile.moveIban");
    page = html();
    EXPECT_NE(page.find(app.t("form.qriban_ok")), std::string::npos);
    EXPECT_NE(page.find("value=\"POFICHBEXXX\""), std::string::npos);
    // A typed bank name is never overwritten by the autofill.
    input("bankName", "Mia banca");
    input("iban", NORMAL_IBAN);
    page = html();
    EXPECT_NE(page.find("value=\"Mia banca\""), std::string::npos);
    EXPECT_NE(page.find(app.t("form.iban_normal_ok_title")), std::string::npos);
    // The mask regroups on leaving the field.
    input("iban", util::toLowerAscii(NORMAL_IBAN), "change");
    EXPECT_NE(
        html().find("value=\"" + NORMAL_IBAN.substr(0, 4) + " " + NORMAL_IBAN.substr(4, 4) + " "), std::string::npos);
    input("iban", NORMAL_IBAN.substr(0, 20) + (NORMAL_IBAN.back() == '1' ? "2" : "1"));
    EXPECT_NE(html().find(app.t("form.iban_checksum_bad_title")), std::string::npos);
}

TEST_F(SettingsTest, PhonePasteSelectsItsPrefix)
{
    startWith(validProfile());
    openProfile();
    input("phoneLocal", "+49 301 23456789");
    std::string page = html();
    EXPECT_NE(page.find("value=\"301 2345 6789\""), std::string::npos);
    EXPECT_NE(page.find("<option value=\"49\" selected"), std::string::npos);
    EXPECT_NE(page.find("value=\"+49 301 2345 6789\""), std::string::npos);
}

// The page keeps the text it shows while a field has the focus; a number typed just before Save still shows its
// national 0 there. Saving counted that 0 as a digit: "091 123 45 67" was stored as "+41 09 112 34 56".
TEST_F(SettingsTest, PhoneTypedJustBeforeSaveIsStoredAsShown)
{
    startWith(validProfile());
    openProfile();
    input("phoneLocal", "091 123 45 67");
    // The field is kept in step while it has the focus.
    std::string page = html();
    EXPECT_NE(page.find("data-value-from=\"091 123 45 67\" data-value-to=\"91 123 45 67\""), std::string::npos);
    EXPECT_NE(page.find("value=\"+41 91 123 45 67\""), std::string::npos);

    struct Case {
        const char* name;
        const char* dial;
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        { "national_zero", "41", "091 123 45 67", "+41 91 123 45 67" },
        { "already_grouped", "41", "91 123 45 67", "+41 91 123 45 67" },
        { "pasted_with_prefix", "41", "+49 301 23456789", "+49 301 2345 6789" },
        { "double_zero_prefix", "41", "0041 79 555 12 34", "+41 79 555 12 34" },
        { "italian_keeps_its_zero", "39", "02 1234 5678", "+39 021 234 5678" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        submit(formWith({ { "phoneDial", c.dial }, { "phoneLocal", c.typed } }));
        EXPECT_EQ(util::str(app.state().config, "phone"), c.stored);
    }
}

// After a refused save the first marked field gets the focus, and the postal code's search on focus reports its
// unchanged text: that report took every mark away, so the page said "Check the highlighted fields" over a form
// with nothing marked.
TEST_F(SettingsTest, MarksOfARefusedSaveStayUntilTheFieldIsRight)
{
    startWith(validProfile());
    openProfile();
    submit(formWith({ { "zip", "12345" }, { "email", "info.alpenblick.ch" } }));
    EXPECT_EQ(util::str(lastToast(), "message"), app.t("val.form_invalid"));
    input("zip", "12345");
    std::string page = html();
    EXPECT_NE(page.find(app.t("val.zip_ch_invalid")), std::string::npos);
    EXPECT_NE(page.find(app.t("val.email_invalid")), std::string::npos);
    const auto& errors = app.screen<profile::ScreenState>().form.errors;
    EXPECT_EQ(errors.count("zip"), 1u);
    EXPECT_EQ(errors.count("email"), 1u);
    // Typing takes a mark away only once the field is right, and leaves the other marks alone.
    input("zip", "6900");
    EXPECT_EQ(errors.count("zip"), 0u);
    EXPECT_EQ(errors.count("email"), 1u);
    input("email", "info@alpenblick.ch");
    EXPECT_TRUE(errors.empty());
}

// A refused save marked an IBAN whose check digits fail with the generic format message, although the field had
// just said precisely what was wrong.
TEST_F(SettingsTest, RefusedIbanKeepsThePreciseMessage)
{
    startWith(validProfile());
    openProfile();
    const std::string badDigits = NORMAL_IBAN.substr(0, 20) + (NORMAL_IBAN.back() == '1' ? "2" : "1");
    input("iban", badDigits);
    EXPECT_NE(html().find(app.t("form.iban_checksum_bad_text")), std::string::npos);
    submit(formWith({ { "iban", badDigits } }));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the save" : "after a report of the same text");
        std::string page = html();
        EXPECT_NE(page.find(app.t("form.iban_checksum_bad_text")), std::string::npos);
        EXPECT_EQ(page.find(app.t("val.iban_invalid")), std::string::npos);
        input("iban", badDigits);
    }
    // A text of the wrong shape still asks for the format.
    input("iban", "CH93 0076", "change");
    EXPECT_NE(html().find(app.t("val.iban_invalid")), std::string::npos);
}

TEST_F(SettingsTest, LeavingAFieldChecksIt)
{
    startWith(validProfile());
    openProfile();
    const std::string badDigits = NORMAL_IBAN.substr(0, 20) + (NORMAL_IBAN.back() == '1' ? "2" : "1");
    struct Case {
        const char* name;
        std::string field, left, markedField, key, fixed;
    };
    const Case cases[] = {
        { "email", "email", "info.alpenblick.ch", "email", "val.email_invalid", "info@alpenblick.ch" },
        { "empty_name", "name", "", "name", "val.required", "Alpenblick AG" },
        { "five_digit_zip", "zip", "12345", "zip", "val.zip_ch_invalid", "6900" },
        { "empty_phone", "phoneLocal", "", "phone", "val.required", "91 123 45 67" },
        { "iban_check_digits", "iban", badDigits, "iban", "form.iban_checksum_bad_text", NORMAL_IBAN },
        { "foreign_vat_format", "vatNumber", "CHE-123", "vatNumber", "val.vat_invalid", "" },
    };
    const auto& errors = app.screen<profile::ScreenState>().form.errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Typing alone never marks a field.
        input(c.field, c.left);
        EXPECT_EQ(errors.count(c.markedField), 0u);
        input(c.field, c.left, "change");
        ASSERT_EQ(errors.count(c.markedField), 1u);
        EXPECT_EQ(errors.at(c.markedField).key, c.key);
        EXPECT_NE(tagOf(html(), "cfg-" + c.field).find("aria-invalid=\"true\""), std::string::npos);
        input(c.field, c.fixed);
        EXPECT_EQ(errors.count(c.markedField), 0u);
    }
    // Every checked field tells the page to report leaving it even unchanged.
    std::string page = html();
    for (const char* id : { "cfg-name", "cfg-zip", "cfg-email", "cfg-phoneLocal", "cfg-iban", "cfg-website" }) {
        SCOPED_TRACE(id);
        EXPECT_NE(tagOf(page, id).find("data-validate=\""), std::string::npos);
    }
}

TEST_F(SettingsTest, MasksFollowTypingInPlace)
{
    startWith(validProfile());
    openProfile();
    struct Case {
        const char* name;
        const char* field;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        { "iban_grouped_upper", "iban", "ch9300762011", "CH93 0076 2011" },
        { "iban_regrouped_after_an_edit", "iban", "CH93 00762 011", "CH93 0076 2011" },
        { "qr_iban", "qrIban", "ch4431999123000889012", "CH44 3199 9123 0008 8901 2" },
        { "vat_number", "vatNumber", "che116281", "CHE-116.281" },
        { "vat_with_suffix", "vatNumber", "che116281710 mwst", "CHE-116.281.710 MWST" },
        { "foreign_vat_left_alone", "vatNumber", "DE123456789", "DE123456789" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input(c.field, c.typed);
        EXPECT_EQ(util::str(app.screen<profile::ScreenState>().form.fields, c.field), c.shown);
        std::string tag = tagOf(html(), std::string("cfg-") + c.field);
        EXPECT_NE(tag.find("data-mask=\"true\""), std::string::npos);
        if (std::string(c.typed) != c.shown)
            EXPECT_NE(tag.find(std::string("data-value-to=\"") + c.shown + "\""), std::string::npos);
        else
            EXPECT_EQ(tag.find("data-value-to"), std::string::npos);
    }
}

TEST_F(SettingsTest, SvgLogoOnlyThroughImageElements)
{
    startWith(validProfile());
    openProfile();
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                      "height=\"10\"><script>alert(1)</script><rect width=\"10\" height=\"10\"/></svg>";
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(svg.data()), svg.size());
    Json file { { "name", "logo.svg" }, { "size", svg.size() }, { "type", "image/svg+xml" },
        { "data", std::string("data:image/svg+xml;base64,") + b64 } };
    g_free(b64);
    app.handleEvent(
        Json { { "type", "change" }, { "action", "profile.logo" }, { "args", Json::object() }, { "value", file } });
    std::string page = html();
    EXPECT_NE(page.find("<img class=\"logo-preview\" src=\"data:image/svg+xml;base64,"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_TRUE(app.ui().configDirty);

    // Refusals leave the logo as it was.
    Json big { { "name", "x.png" }, { "size", 6 * 1024 * 1024 } };
    app.handleEvent(
        Json { { "type", "change" }, { "action", "profile.logo" }, { "args", Json::object() }, { "value", big } });
    EXPECT_EQ(util::str(lastToast(), "message"), app.t("brand.large_file"));
    Json text { { "name", "x.txt" }, { "size", 5 }, { "data", "data:text/plain;base64,aGVsbG8=" } };
    app.handleEvent(
        Json { { "type", "change" }, { "action", "profile.logo" }, { "args", Json::object() }, { "value", text } });
    EXPECT_EQ(util::str(lastToast(), "message"), app.t("brand.invalid_file"));
    EXPECT_NE(html().find("data:image/svg+xml;base64,"), std::string::npos);

    // Saving stores the processed logo, whatever the page claims in the form.
    Json form = formWith({});
    form["logo"] = "javascript:alert(1)";
    submit(form);
    EXPECT_EQ(util::str(app.state().config, "logo").rfind("data:image/svg+xml;base64,", 0), 0u);
}

TEST_F(SettingsTest, CompanyNameIsEscapedEverywhere)
{
    Json c = validProfile();
    c["name"] = "<img src=x onerror=alert(1)>";
    startWith(c);
    openProfile();
    std::string page = html();
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

TEST_F(SettingsTest, DragOnTheHeaderEditorResizes)
{
    startWith(validProfile());
    openProfile();
    auto drag = [&](const char* which, double dy) {
        app.handleEvent(Json { { "type", "drag" }, { "action", "profile.drag" }, { "args", { { "which", which } } },
            { "value", { { "dy", dy }, { "width", 420 } } } });
    };
    auto shown = [&](const std::string& field) {
        std::string page = html();
        auto at = page.find("id=\"cfg-" + field + "\"");
        auto value = page.find("value=\"", at);
        return page.substr(value + 7, page.find('"', value + 7) - value - 7);
    };
    // 420 px for 210 mm: 2 px per mm; 9 px down is 4.5 mm more.
    drag("logo", 9);
    EXPECT_EQ(shown("docLogoSize"), "26.5");
    EXPECT_TRUE(app.ui().configDirty);
    drag("seal", -400);
    EXPECT_EQ(shown("docSealSize"), "18");
    drag("name", 3);
    EXPECT_EQ(shown("docNameSize"), "25.5");
    event("profile.resetDocSizes");
    EXPECT_EQ(shown("docLogoSize"), "22");
    EXPECT_FALSE(app.ui().configDirty);
}

TEST_F(SettingsTest, EmailTemplatesAndSignature)
{
    startWith(validProfile());
    app.ui().settingsTab = "prefs";
    event("goto", { { "view", "settings" } });
    app.handleEvent(Json { { "type", "change" }, { "action", "prefs.emailTpl" },
        { "args", { { "key", "emailSignatureTpl" } } }, { "value", "    " } });
    EXPECT_EQ(util::str(app.state().config, "emailSignatureTpl"), "");
    event("prefs.sigTemplate");
    std::string sig = util::str(app.state().config, "emailSignatureTpl");
    EXPECT_EQ(sig.rfind("—\nStudio Rossi SA\n", 0), 0u);
    EXPECT_NE(sig.find("Tel. +41 91 123 45 67 · info@rossi.ch"), std::string::npos);
    EXPECT_NE(html().find("id=\"pref-email-reset\""), std::string::npos);
    event("prefs.emailReset");
    EXPECT_EQ(util::str(app.state().config, "emailSignatureTpl"), "");

    Json c = app.state().config;
    c["brandColor"] = "#12345";
    EXPECT_EQ(settings::signatureColor(c), "#0e0e0c");
    c["name"] = "A<b>";
    EXPECT_NE(settings::buildHtmlSignature(c).find("A&lt;b&gt;"), std::string::npos);
}

// "Signature copied" was said whatever happened, and the clipboard got the HTML source as plain text. The copy is
// rich text with its plain alternative, a refused copy is said, and the preview shows what is copied.
TEST_F(SettingsTest, SignatureCopiesAsRichTextAndSaysWhenItCannot)
{
    Json profile = validProfile();
    profile["number"] = "5";
    profile["slogan"] = "Design & Druck";
    profile["website"] = "https://www.rossi.ch";
    profile["brandColor"] = "#d52b1e";
    startWith(profile);
    app.ui().settingsTab = "prefs";
    event("goto", { { "view", "settings" } });

    event("prefs.sigCopy");
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0].html, settings::buildHtmlSignature(app.state().config));
    EXPECT_EQ(host.clipboard[0].text, "Studio Rossi SA") << "no text signature yet: the company name";
    EXPECT_EQ(util::str(lastToast(), "message"), app.t("prefs.sig_copied"));
    event("prefs.sigTemplate");
    event("prefs.sigCopy");
    ASSERT_EQ(host.clipboard.size(), 2u);
    EXPECT_EQ(host.clipboard[1].text, util::str(app.state().config, "emailSignatureTpl"));

    host.clipboardFails = true;
    event("prefs.sigCopy");
    EXPECT_EQ(util::str(lastToast(), "message"), app.t("prefs.sig_copy_failed"));
    EXPECT_EQ(util::str(lastToast(), "kind"), "err");
    EXPECT_EQ(host.clipboard.size(), 2u);

    // Every line of the copied signature is in the preview, in the brand colour.
    std::string page = html();
    std::string preview = page.substr(page.find("id=\"sig-preview\""));
    preview = preview.substr(0, preview.find("</div></div>"));
    std::string copied = settings::buildHtmlSignature(app.state().config);
    for (const char* line : { "Studio Rossi SA", "Design &amp; Druck", "Via Nassa 5 · 6900 Lugano",
             "Tel. +41 91 123 45 67 · info@rossi.ch", "www.rossi.ch" }) {
        SCOPED_TRACE(line);
        EXPECT_NE(copied.find(line), std::string::npos);
        EXPECT_NE(preview.find(line), std::string::npos);
    }
    EXPECT_NE(tagOf(page, "sig-preview").find("data-brand-color=\"#d52b1e\""), std::string::npos);
}

TEST_F(SettingsTest, ShortcutRowsAndUpdatesPreference)
{
    startWith(validProfile());
    app.ui().settingsTab = "prefs";
    event("goto", { { "view", "settings" } });
    event("shortcut.capture", { { "name", "newInvoice" } });
    EXPECT_NE(html().find(app.t("help.sc_press")), std::string::npos);
    app.handleEvent(
        Json { { "type", "key" }, { "action", "shortcut.key" }, { "args", { { "key", "k" }, { "ctrl", true } } } });
    EXPECT_EQ(app.state().config["shortcuts"]["newInvoice"], "mod+k");
    EXPECT_NE(html().find("id=\"sc-reset\""), std::string::npos);
    app.handleEvent(
        Json { { "type", "change" }, { "action", "prefs.autoUpdate" }, { "args", Json::object() }, { "value", true } });
    EXPECT_TRUE(util::truthy(app.state().config, "autoUpdateDisabled"));
    EXPECT_EQ(util::str(lastToast(), "message"), app.t("prefs.update_off_toast"));
}

TEST_F(SettingsTest, SecurityTabShowsContributedSections)
{
    startWith(validProfile());
    app.ui().settingsTab = "security";
    event("goto", { { "view", "settings" } });
    EXPECT_NE(html().find("empty-state"), std::string::npos);
    settings::registerSettingsSection(app, "security", [](const ViewContext&) {
        return html::el("div", { { "id", "protection-section" } }, {});
    });
    std::string page = html();
    EXPECT_NE(page.find("id=\"protection-section\""), std::string::npos);
    EXPECT_EQ(page.find("empty-state"), std::string::npos);
}

TEST_F(SettingsTest, PostalCodeCompletesTheCity)
{
    Json profile = validProfile();
    profile["zip"] = "";
    profile["city"] = "";
    startWith(profile);
    openProfile();
    input("zip", "690");
    std::string page = html();
    ASSERT_NE(page.find("id=\"cfg-zip-suggest\""), std::string::npos);
    EXPECT_NE(page.find("data-arg-zip=\"6900\" data-arg-place=\"Lugano\""), std::string::npos);
    EXPECT_NE(page.find("aria-expanded=\"true\""), std::string::npos);

    event("profile.zipPick", { { "zip", "6900" }, { "place", "Lugano" } });
    page = html();
    EXPECT_EQ(page.find("id=\"cfg-zip-suggest\""), std::string::npos);
    EXPECT_NE(page.find("id=\"cfg-city\""), std::string::npos);
    EXPECT_TRUE(app.ui().configDirty);
    submit(formWith({ { "zip", "6900" }, { "city", "Lugano" } }));
    EXPECT_EQ(util::str(app.state().config, "city"), "Lugano");

    // From the place field (two letters at least, postal code empty), and never for another country.
    input("zip", "");
    input("city", "Bellinz");
    EXPECT_NE(html().find("data-arg-place=\"Bellinzona\""), std::string::npos);
    event("profile.suggestClose");
    EXPECT_EQ(html().find("id=\"cfg-zip-suggest\""), std::string::npos);
    input("country", "DE", "change");
    input("zip", "690");
    EXPECT_EQ(html().find("id=\"cfg-zip-suggest\""), std::string::npos);
}

// The profile's country select spelled the names in capitals (the address line of a letter) and the client
// form showed codes: one list, named as in a sentence, in the interface language.
TEST_F(SettingsTest, ProfileCountriesAreNamedInTheInterfaceLanguage)
{
    startWith(validProfile());
    app.state().lang = "de";
    openProfile();
    std::string page = html();
    EXPECT_NE(page.find("<option value=\"CH\" selected=\"\">Schweiz</option>"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"LI\">Liechtenstein</option>"), std::string::npos);
    EXPECT_EQ(page.find("SCHWEIZ"), std::string::npos);
}

// The strip over the profile shows what the profile holds; a new profile showed a strip with a lone dash.
TEST_F(SettingsTest, ProfileSummaryStripShowsOnlyWhatIsThere)
{
    struct Case {
        const char* name;
        Json fields;
        bool strip;
        const char* shows;
    };
    const Case cases[] = {
        { "new_profile", Json::object(), false, "" },
        { "name_only", Json { { "name", "Studio Rossi SA" } }, true, "Studio Rossi SA" },
        { "place_only", Json { { "zip", "6900" }, { "city", "Lugano" } }, true, "6900 Lugano" },
        { "iban_only", Json { { "iban", NORMAL_IBAN } }, true, "IBAN" },
    };
    Json base = model::DEFAULT_CONFIG();
    base["tutorialDismissed"] = true;
    startWith(base);
    openProfile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json config = base;
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
            config[it.key()] = it.value();
        app.state().config = config;
        std::string page = html();
        auto at = page.find("class=\"summary-strip\"");
        EXPECT_EQ(at != std::string::npos, c.strip);
        if (at == std::string::npos)
            continue;
        std::string strip = page.substr(at, page.find("id=\"cfg-form\"") - at);
        EXPECT_NE(strip.find(c.shows), std::string::npos);
        EXPECT_EQ(strip.find("—"), std::string::npos);
    }
}

// ---- first run and tour ----

class FirstRunTest : public testing::AppTest { };

TEST_F(FirstRunTest, StartOffersTheTourOverTheInvoiceList)
{
    storage.initialConfig = false;
    start();
    EXPECT_NE(html().find("setup-start"), std::string::npos);
    event("setup.start");
    std::string page = html();
    EXPECT_NE(page.find("id=\"welcome-choice\""), std::string::npos);
    EXPECT_EQ(app.ui().view, "invoices");
    event("welcome.explore");
    EXPECT_EQ(html().find("id=\"welcome-choice\""), std::string::npos);
    EXPECT_TRUE(util::truthy(app.state().config, "tutorialDismissed"));
    // Never again, even with no data.
    event("goto", { { "view", "clients" } });
    EXPECT_EQ(html().find("id=\"welcome-choice\""), std::string::npos);
}

TEST_F(FirstRunTest, NoWelcomeChoiceOnceAClientExists)
{
    start();
    EXPECT_NE(html().find("id=\"welcome-choice\""), std::string::npos);
    app.state().clients.push_back(Json { { "id", "c1" }, { "name", "Bianchi" } });
    EXPECT_EQ(html().find("id=\"welcome-choice\""), std::string::npos);
}

TEST_F(FirstRunTest, DoubleClickOnNextMovesOneCard)
{
    start();
    event("welcome.tour");
    EXPECT_NE(html().find("data-step=\"1\""), std::string::npos);
    event("tutorial.next");
    event("tutorial.next");
    EXPECT_NE(html().find("data-step=\"2\""), std::string::npos);
    EXPECT_EQ(app.state().config["tutorialStep"], 1);
    // The tour never navigates.
    EXPECT_EQ(app.ui().view, "invoices");
}

TEST_F(FirstRunTest, TourNeverBlocksNavigationAndNeedsAnExplicitChoice)
{
    start();
    event("tutorial.start");
    g_usleep(360 * 1000);
    event("tutorial.next");
    // Moving to another view or settings tab while the tour runs: the move happens, the card stays.
    event("goto", { { "view", "clients" } });
    EXPECT_EQ(app.ui().view, "clients");
    event("goto", { { "view", "settings" } });
    event("settings.tab", { { "tab", "help" } });
    EXPECT_EQ(app.ui().settingsTab, "help");
    std::string page = html();
    EXPECT_NE(page.find("data-step=\"2\""), std::string::npos);
    // The card is a modal dialog that Escape does not close (the page keeps the focus inside it).
    auto card = page.find("id=\"tour-card\"");
    ASSERT_NE(card, std::string::npos);
    auto open = page.rfind("<div", card);
    std::string tag = page.substr(open, page.find('>', card) - open);
    EXPECT_NE(tag.find("aria-modal=\"true\""), std::string::npos);
    EXPECT_NE(tag.find("data-keep-on-escape"), std::string::npos);
}

TEST_F(FirstRunTest, SkipAsksThenEndsTheTour)
{
    start();
    event("tutorial.start");
    event("tutorial.skip");
    EXPECT_TRUE(app.confirmOpen());
    // The tour card hides while the confirmation is open.
    EXPECT_EQ(html().find("id=\"tour-card\""), std::string::npos);
    event("confirm.ok");
    EXPECT_TRUE(util::truthy(app.state().config, "tutorialDismissed"));
    EXPECT_FALSE(util::has(app.state().config, "tutorialStep"));
    EXPECT_EQ(html().find("id=\"tour-card\""), std::string::npos);
}

TEST_F(FirstRunTest, InterruptedTourResumesAtItsCard)
{
    storage.initialConfig = false;
    struct Resuming final : public Storage {
        void loadState(model::State& state) override
        {
            state.config = model::DEFAULT_CONFIG();
            state.config["tutorialStep"] = 3;
        }
        Result<void> saveState(const model::State&) override { return {}; }
    } resuming;
    host::FakeHost otherHost;
    App other(otherHost, resuming);
    testing::registerScreensUnderTest(other);
    other.start();
    other.render();
    other.flush();
    std::string page = otherHost.lastHtml();
    EXPECT_NE(page.find("id=\"tour-card\""), std::string::npos);
    EXPECT_NE(page.find("data-step=\"4\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"welcome-choice\""), std::string::npos);
}

// Showing the stored card decides nothing: until the user acts on it, the card follows the stored data, so a
// tour dismissed meanwhile (a reload after another device's change) is gone at the next drawing.
TEST_F(FirstRunTest, DrawingTheStoredCardDecidesNothing)
{
    start();
    app.state().config["tutorialStep"] = 3;
    EXPECT_NE(html().find("data-step=\"4\""), std::string::npos);
    EXPECT_NE(html().find("data-step=\"4\""), std::string::npos);
    app.state().config["tutorialDismissed"] = true;
    EXPECT_EQ(html().find("id=\"tour-card\""), std::string::npos);
}

TEST_F(FirstRunTest, FinalCardCompletesAndHelpRestarts)
{
    start();
    event("tutorial.start");
    // Walk to the final card, each move after the debounce.
    for (int i = 0; i < 9; ++i) {
        g_usleep(360 * 1000);
        event("tutorial.next");
    }
    EXPECT_NE(html().find("id=\"tour-finish\""), std::string::npos);
    event("tutorial.finish");
    EXPECT_TRUE(util::truthy(app.state().config, "tutorialCompleted"));
    EXPECT_EQ(html().find("id=\"tour-card\""), std::string::npos);
    event("tutorial.start");
    EXPECT_NE(html().find("data-step=\"1\""), std::string::npos);
}

// Each card: one dot per card, those before it passed, its own current, the rest to come (the last card marked
// all ten current), and an icon drawn as a line icon, not a symbol character the fonts may not have.
TEST_F(FirstRunTest, CardsShowTheirPlaceAndADrawnIcon)
{
    start();
    for (int step : { 0, 3, 8, 9 }) {
        SCOPED_TRACE(step);
        app.state().config["tutorialStep"] = step;
        std::string page = html();
        auto card = page.find("id=\"tour-card\"");
        ASSERT_NE(card, std::string::npos);
        std::string dots = page.substr(page.find("class=\"tour-dots\"", card));
        dots = dots.substr(0, dots.find("</div>"));
        auto count = [&dots](const std::string& cls) {
            std::size_t n = 0;
            for (auto at = dots.find(cls); at != std::string::npos; at = dots.find(cls, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("\"tour-dot passed\""), static_cast<std::size_t>(step));
        EXPECT_EQ(count("\"tour-dot current\""), 1u);
        EXPECT_EQ(count("\"tour-dot\""), static_cast<std::size_t>(9 - step));
        std::string icon = page.substr(page.find("class=\"tour-icon", card));
        icon = icon.substr(0, icon.find("</div>"));
        EXPECT_NE(icon.find("<svg class=\"icon\""), std::string::npos);
        EXPECT_NE(icon.find("<path d=\"M"), std::string::npos);
    }
}

TEST(StoredTutorialStep, Table)
{
    struct Case {
        const char* name;
        Json config;
        int step;
    };
    const Case cases[] = {
        { "absent", Json::object(), -1 },
        { "card_4", Json { { "tutorialStep", 3 } }, 3 },
        { "last_card", Json { { "tutorialStep", 9 } }, 9 },
        { "past_the_end", Json { { "tutorialStep", 10 } }, -1 },
        { "fraction", Json { { "tutorialStep", 2.5 } }, -1 },
        { "text", Json { { "tutorialStep", "3" } }, -1 },
        { "completed", Json { { "tutorialStep", 3 }, { "tutorialCompleted", true } }, -1 },
        { "dismissed", Json { { "tutorialStep", 3 }, { "tutorialDismissed", true } }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setup::storedTutorialStep(c.config), c.step);
    }
}

}
