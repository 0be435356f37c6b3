// The desktop's clipboard against GTK itself (run under Xvfb): what Host::copyToClipboard puts there is what other
// programs get, rich text with its plain alternative, or text alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "host/gtk/gtk_host.h"

namespace {

// Asks the clipboard for `target` and waits for the answer. No data gives an empty string, and a
// negative length is read as zero. The selection data is freed once its bytes are copied.
std::string contents(GtkClipboard* clipboard, const char* target)
{
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
    if (!data)
        return {};
    int length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::string out(reinterpret_cast<const char*>(bytes), length > 0 ? static_cast<std::size_t>(length) : 0);
    gtk_selection_data_free(data);
    return out;
}

TEST(GtkClipboard, RichTextGoesWithItsPlainAlternative)
{
    // GTK cannot start without a display, so the message points to xvfb-run.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    fenira::host::GtkHost host(std::filesystem::temp_directory_path(), "test", false);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

    // The callback is counted to check that it runs once for each copy, and before copyToClipboard
    // returns.
    int answers = 0;
    bool copied = false;
    host.copyToClipboard(
        { "— Studio Rossi SA", "<table><tr><td style=\"color:#d52b1e\">Studio Rossi SA</td></tr></table>" },
        [&](bool ok) {
            ++answers;
            copied = ok;
        });
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(copied);
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "— Studio Rossi SA");
    g_free(text);
    EXPECT_EQ(
        contents(clipboard, "text/html"), "<table><tr><td style=\"color:#d52b1e\">Studio Rossi SA</td></tr></table>");

    // Text alone (a recovery key): nothing is offered as HTML.
    host.copyToClipboard({ "ABCDE-FGHJK-MNPQR-STVWX-YZ012-3", "" }, [&](bool ok) {
        ++answers;
        copied = ok;
    });
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(copied);
    text = gtk_clipboard_wait_for_text(clipboard);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ABCDE-FGHJK-MNPQR-STVWX-YZ012-3");
    g_free(text);
    EXPECT_FALSE(gtk_clipboard_wait_is_target_available(clipboard, gdk_atom_intern("text/html", FALSE)));
}

}
