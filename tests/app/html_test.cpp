/*
 * Checks the HTML builder's output: text and attribute values are escaped, attributes whose
 * condition is false are dropped, void elements stay unclosed, raw markup passes unchanged, and
 * names that could carry markup abort.
 */
#include <gtest/gtest.h>

#include "app/html/html.h"

namespace fenira::app::html {

TEST(HtmlBuilder, EscapesTextAndAttributesByDefault)
{
    Markup m = el("a", { { "title", "a\"b'c`<d>&" }, { "data-x", "1" } }).add(text("<b>&'\""));
    EXPECT_EQ(m.str(), "<a title=\"a&quot;b&#39;c&#96;&lt;d&gt;&amp;\" data-x=\"1\">&lt;b&gt;&amp;&#39;&quot;</a>");
}

TEST(HtmlBuilder, ConditionalAttributesAndVoidElements)
{
    // The third member of each attribute is its condition.
    EXPECT_EQ(el("input", { { "disabled", "", false }, { "name", "q" } }).markup().str(), "<input name=\"q\">");
    EXPECT_EQ(el("option", { { "selected", "", true } }).add("x").markup().str(), "<option selected=\"\">x</option>");
}

TEST(HtmlBuilder, RawIsTheOnlyUnescapedPath)
{
    EXPECT_EQ(raw("<br>").str(), "<br>");
    EXPECT_EQ(join({ text("<"), raw("<i>"), text(">") }).str(), "&lt;<i>&gt;");
}

TEST(HtmlBuilderDeath, RefusesNamesThatCouldCarryMarkup)
{
    // EXPECT_DEATH looks for "refused" in the error output of the aborting process.
    EXPECT_DEATH(el("div onclick=x", {}), "refused");
    EXPECT_DEATH(el("div", { { "x\" onclick=\"y", "1" } }), "refused");
}

}
