// Hostile text in every place the frame shows user or outside data: it must arrive as text.
#include "app/ui/ui.h"
#include "app_fixture.h"

namespace fenira::app::testing {

namespace {

    // Five payloads, each trying a different escape: a script tag, a break out of a double-quoted
    // attribute, a break out of a single-quoted attribute, a template literal, and a closed
    // textarea followed by an svg. Each test below feeds them into a different spot on the page.
    constexpr const char* HOSTILE[] = {
        "<script>alert(1)</script>",
        "\"><img src=x onerror=alert(1)>",
        "' onmouseover='alert(1)",
        "`${alert(1)}`",
        "</textarea><svg onload=alert(1)>",
    };

    // The page must contain none of the hostile markup in executable form.
    void expectInert(const std::string& page)
    {
        // Escaped output writes the angle bracket as an entity. Any match on a raw tag opening
        // therefore means a bracket reached the page unescaped.
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_EQ(page.find("<img"), std::string::npos);
        EXPECT_EQ(page.find("<svg"), std::string::npos);
        EXPECT_EQ(page.find("</textarea>"), std::string::npos);
        // An attribute breakout can only appear as a quote followed by the event name when the
        // quote was not turned into an entity.
        EXPECT_EQ(page.find("' onmouseover"), std::string::npos);
        EXPECT_EQ(page.find("\" onerror"), std::string::npos);
    }

}

TEST_F(AppTest, HostileCompanyNameAndCityInFooterAreEscaped)
{
    start();
    // One round per payload, with SCOPED_TRACE naming the payload in any failure message.
    for (auto text : HOSTILE) {
        SCOPED_TRACE(text);
        app.state().config["name"] = text;
        app.state().config["city"] = text;
        auto page = html();
        expectInert(page);
        // The footer joins name and city with " · ". Asking for both in escaped form also fails a
        // page that simply dropped the text instead of escaping it.
        EXPECT_NE(page.find(html::text(text).str() + " · " + html::text(text).str()), std::string::npos);
    }
}

TEST_F(AppTest, HostileConfirmTextsAndInputAreEscaped)
{
    start();
    for (auto text : HOSTILE) {
        SCOPED_TRACE(text);
        ConfirmOptions options;
        options.title = text;
        options.message = text;
        options.confirmLabel = text;
        options.cancelLabel = text;
        // The input type itself carries an attribute breakout. The page must neither run it nor
        // keep it, and must draw the field as a plain text input.
        options.input = ConfirmInput { "text\" onfocus=\"alert(1)", text, {} };
        app.askConfirm(std::move(options));
        auto page = html();
        expectInert(page);
        EXPECT_EQ(page.find("onfocus=\"alert"), std::string::npos);
        EXPECT_NE(page.find("type=\"text\""), std::string::npos); // an unknown input type falls back to text
        // Closing the modal before the next round keeps each page to a single dialog.
        app.closeConfirmModal();
    }
}

TEST_F(AppTest, HostileSelectOptionsAreEscaped)
{
    start();
    ConfirmOptions options;
    // Both members of each option pair are payloads, so whichever one becomes the label and
    // whichever the value, both are checked.
    options.input = ConfirmInput { "select", "", { { HOSTILE[1], HOSTILE[0] }, { HOSTILE[2], HOSTILE[4] } } };
    app.askConfirm(std::move(options));
    expectInert(html());
}

TEST_F(AppTest, HostileSimpleConfirmAndUpdateVersionAreEscaped)
{
    start();
    // Two more paths are covered: the plain confirm dialog and the update banner's version. After
    // flush, the last render's "modal" part and the full HTML are checked separately.
    app.confirmDialog(HOSTILE[0], [](App&) {});
    app.setPendingUpdate(Json { { "version", HOSTILE[1] } }, true);
    app.flush();
    expectInert(util::str(*host.lastRender(), "modal"));
    expectInert(host.lastHtml());
}

TEST_F(AppTest, HostileViewNameNeverReachesThePage)
{
    start();
    // An unknown view name is not echoed. The page falls back to the invoices tab, whose nav link
    // is the one marked active.
    app.ui().view = HOSTILE[1];
    auto page = html();
    expectInert(page);
    EXPECT_NE(page.find("nav-link active\" id=\"nav-invoices\""), std::string::npos);
}

TEST_F(AppTest, HostileErrorMessagesOnErrorScreensAreEscaped)
{
    start();
    for (auto text : HOSTILE) {
        SCOPED_TRACE(text);
        // Both the recoverable error screen and the fatal screen take the message exactly as
        // given.
        expectInert(app.renderErrorScreen(text));
        expectInert(app.fatalScreen(text));
    }
}

TEST_F(AppTest, EmptyStateEscapesTitleAndSubtitle)
{
    start();
    auto markup = ui::emptyState(HOSTILE[0], HOSTILE[1]).str();
    expectInert(markup);
    EXPECT_NE(markup.find("empty-title"), std::string::npos);
}

TEST_F(AppTest, FrameOrderBannersHeaderContentFooter)
{
    start();
    app.state().saveFailed = true;
    app.setPendingUpdate(Json { { "version", "9.9.9" } }, false);
    auto page = html();
    // Each part is located by its marker. The expected order is save warning, update banner,
    // header, content, footer.
    auto banner = page.find("banner-warn");
    auto update = page.find("banner-ink");
    auto header = page.find("app-header");
    auto content = page.find("id=\"content\"");
    auto footer = page.find("app-footer");
    ASSERT_NE(banner, std::string::npos);
    EXPECT_LT(banner, update);
    EXPECT_LT(update, header);
    EXPECT_LT(header, content);
    EXPECT_LT(content, footer);
    // The footer also names the QR-bill standard and version.
    EXPECT_NE(page.find("SIX QR-Bill v2.3 (SPC 0200)"), std::string::npos);
}

TEST_F(AppTest, HeaderBetaLabelLockButtonAndLanguageSelector)
{
    start();
    auto page = html();
    EXPECT_NE(page.find("chip-beta"), std::string::npos);
    // Without encryption there is no lock button. Setting isEncrypted adds it, together with its
    // keyboard hint.
    EXPECT_EQ(page.find("data-action=\"lock\""), std::string::npos);
    for (auto code : { "IT · Italiano", "EN · English", "DE · Deutsch", "FR · Français", "ES · Español" })
        EXPECT_NE(page.find(code), std::string::npos) << code;
    app.state().isEncrypted = true;
    page = html();
    EXPECT_NE(page.find("data-action=\"lock\""), std::string::npos);
    EXPECT_NE(page.find("(Ctrl+L)"), std::string::npos);
    // The beta chip follows the host version: a plain release number hides it, while a version
    // with a BETA suffix shows it.
    host.version = "1.0.48";
    EXPECT_EQ(html().find("chip-beta"), std::string::npos);
    host.version = "2.0.0-BETA.1";
    EXPECT_NE(html().find("chip-beta"), std::string::npos);
}

}
