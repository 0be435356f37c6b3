/*
 * Checks that escapeHtml turns <, >, &, " and ' into entities while leaving backticks and
 * non-ASCII text alone, and that attr also escapes the backtick.
 */
#include <gtest/gtest.h>

#include "core/util/html.h"

using namespace fenira;

TEST(EscapeHtml, EscapesTheFiveCharacters)
{
    EXPECT_EQ(html::escapeHtml("<img src=x onerror='a()'>&\"`"), "&lt;img src=x onerror=&#39;a()&#39;&gt;&amp;&quot;`");
    EXPECT_EQ(html::attr("`x`\"'"), "&#96;x&#96;&quot;&#39;");
    EXPECT_EQ(html::escapeHtml(""), "");
    EXPECT_EQ(html::escapeHtml("Zürich"), "Zürich");
}
