// The widget vocabulary's own rules that no screen test pins down on its own.
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/ui/ui.h"

namespace fenira::app::ui {

// Every icon is a decorative line drawing of its own: hidden from screen readers, stroked in the text colour.
TEST(Icon, EveryIconIsItsOwnDecorativeDrawing)
{
    std::set<std::string> paths;
    for (Icon which :
        { Icon::Building, Icon::Document, Icon::People, Icon::List, Icon::Chart, Icon::Book, Icon::Exchange, Icon::Sync,
            Icon::Sliders, Icon::Check, Icon::Lock, Icon::Download, Icon::ShieldCheck, Icon::Help, Icon::Info }) {
        std::string svg = icon(which, "tour").str();
        SCOPED_TRACE(svg);
        EXPECT_EQ(svg.rfind("<svg class=\"icon tour\"", 0), 0u);
        EXPECT_NE(svg.find("aria-hidden=\"true\""), std::string::npos);
        EXPECT_NE(svg.find("stroke=\"currentColor\""), std::string::npos);
        auto d = svg.find("<path d=\"M");
        ASSERT_NE(d, std::string::npos);
        paths.insert(svg.substr(d, svg.find('"', d + 9) - d));
    }
    EXPECT_EQ(paths.size(), 15u);
}

namespace {

    Menu sampleMenu(bool open)
    {
        Menu menu;
        menu.trigger = { .label = "More", .action = "x.toggle", .id = "x-more" };
        menu.id = "x-menu";
        menu.open = open;
        menu.closeAction = "x.close";
        menu.items = {
            { .label = "Copy", .action = "x.copy", .args = { { "id", "7" } }, .id = "x-copy", .hint = "<b>" },
            { .label = "Delete", .action = "x.delete", .id = "x-delete", .danger = true, .separatorBefore = true }
        };
        return menu;
    }

    // Closed: the button alone, saying it opens a menu that is not open.
    TEST(Menu, ClosedIsItsButtonOnly)
    {
        std::string html = menu(sampleMenu(false)).str();
        EXPECT_NE(html.find("aria-haspopup=\"menu\""), std::string::npos);
        EXPECT_NE(html.find("aria-expanded=\"false\""), std::string::npos);
        EXPECT_EQ(html.find("role=\"menu\""), std::string::npos);
        EXPECT_EQ(html.find("x-copy"), std::string::npos);
    }

    // Open: the menu sits in the button's anchor, right after it, names its close action for the page and is
    // labelled by its button; items are menu items the page moves between, the hint escaped.
    TEST(Menu, OpenIsAnchoredToItsButton)
    {
        std::string html = menu(sampleMenu(true)).str();
        auto anchor = html.find("class=\"menu-anchor\"");
        auto button = html.find("id=\"x-more\"");
        auto list = html.find("role=\"menu\"");
        ASSERT_NE(anchor, std::string::npos);
        ASSERT_NE(button, std::string::npos);
        ASSERT_NE(list, std::string::npos);
        EXPECT_LT(anchor, button);
        EXPECT_LT(button, list);
        EXPECT_NE(html.find("aria-expanded=\"true\""), std::string::npos);
        EXPECT_NE(html.find("aria-controls=\"x-menu\""), std::string::npos);
        EXPECT_NE(html.find("data-menu-close=\"x.close\""), std::string::npos);
        EXPECT_NE(html.find("aria-labelledby=\"x-more\""), std::string::npos);
        EXPECT_NE(html.find("role=\"menuitem\""), std::string::npos);
        EXPECT_NE(html.find("data-arg-id=\"7\""), std::string::npos);
        EXPECT_NE(html.find("&lt;b&gt;"), std::string::npos);
        EXPECT_LT(html.find("role=\"separator\""), html.find("id=\"x-delete\""));
        EXPECT_NE(html.find("btn-danger"), std::string::npos);
        EXPECT_EQ(html.find("overlay"), std::string::npos) << "no shade over the page";
    }

    TEST(Menu, OpenWithoutACloseActionIsRefused)
    {
        Menu open = sampleMenu(true);
        open.closeAction.clear();
        EXPECT_THROW(menu(open), std::logic_error);
    }

}

}
