// The widget vocabulary's own rules that no screen test pins down on its own.
#include <set>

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

}
