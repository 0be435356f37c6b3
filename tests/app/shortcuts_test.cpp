/*
 * Exercises the keyboard-shortcut layer at two levels: the pure functions that match a key press,
 * format a label, look up a configured combination, judge a recorded key and decide whether a
 * shortcut is active, and then the App event flow built on them. Combinations are strings like
 * "shift+alt+mod+7", where mod stands for Ctrl or Cmd. The pure tests set config["shortcuts"]
 * overrides on a default-config state, while the AppTest cases drive events and read the rendered
 * state, toasts and save count.
 */
#include "app/shell/shortcuts.h"
#include "app_fixture.h"

namespace fenira::app::testing {

namespace {

    // Call sites pass ctrl, shift, alt, meta, but the brace list fills KeyPress as ctrl, meta,
    // shift, alt; cmd_n below sets meta through the fifth argument.
    KeyPress key(const char* k, bool ctrl = false, bool shift = false, bool alt = false, bool meta = false)
    {
        return KeyPress { k, ctrl, meta, shift, alt };
    }

    model::State profileState()
    {
        model::State state;
        state.config = model::DEFAULT_CONFIG();
        return state;
    }

}

struct MatchCase {
    const char* name;
    const char* combination;
    KeyPress key;
    bool matches;
};

TEST(ShortcutMatches, Table)
{
    // mod is met by either Ctrl or Meta, and the key compares case-insensitively, yet Shift must
    // match exactly: "N" with Ctrl alone matches mod+n, but adding Shift breaks it unless the
    // combination names shift. An empty combination never matches.
    const MatchCase cases[] = {
        { "ctrl_n", "mod+n", key("n", true), true },
        { "cmd_n", "mod+n", key("n", false, false, false, true), true },
        { "capital_key", "mod+n", key("N", true), true },
        { "shift_missing", "shift+mod+n", key("n", true), false },
        { "shift_extra", "mod+n", key("N", true, true), false },
        { "shift_mod", "shift+mod+n", key("N", true, true), true },
        { "alt_extra", "mod+n", key("n", true, false, true), false },
        { "no_mod", "mod+n", key("n"), false },
        { "other_key", "mod+n", key("m", true), false },
        { "empty", "", key("n", true), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcutMatches(c.combination, c.key), c.matches);
    }
}

TEST(ShortcutLabel, Table)
{
    // Modifiers keep the combination's order, the key is upper-cased and parts join with " + ";
    // mod reads Ctrl by default and Cmd on Platform::Mac.
    EXPECT_EQ(shortcutLabel("mod+n"), "Ctrl + N");
    EXPECT_EQ(shortcutLabel("shift+alt+mod+7"), "Shift + Alt + Ctrl + 7");
    EXPECT_EQ(shortcutLabel("mod+s", Platform::Mac), "Cmd + S");
}

TEST(GetShortcut, OverrideWinsEmptyOverrideFallsBack)
{
    auto state = profileState();
    EXPECT_EQ(getShortcut(state, "save"), "mod+s");
    // Only a non-empty string override counts: the empty string for newInvoice and the number 5
    // for lock both fall back to their defaults.
    state.config["shortcuts"] = Json { { "save", "shift+mod+s" }, { "newInvoice", "" }, { "lock", 5 } };
    EXPECT_EQ(getShortcut(state, "save"), "shift+mod+s");
    EXPECT_EQ(getShortcut(state, "newInvoice"), "mod+n");
    EXPECT_EQ(getShortcut(state, "lock"), "mod+l");
}

struct CaptureCase {
    const char* name;
    const char* recording;
    KeyPress key;
    CaptureOutcome outcome;
    const char* combination;
};

TEST(CaptureKey, Table)
{
    // Only letters and digits held with a modifier record: a lone modifier key is ignored, while
    // "/" or F5 gets NeedModifier. Results are lower-cased and ordered shift, alt, mod, key. A
    // combination held by another shortcut is Taken, but the recording shortcut's own default is
    // free.
    const CaptureCase cases[] = {
        { "escape_cancels", "newInvoice", key("Escape"), CaptureOutcome::Cancelled, "" },
        { "lone_ctrl_ignored", "newInvoice", key("Control", true), CaptureOutcome::Ignored, "" },
        { "lone_shift_ignored", "newInvoice", key("Shift", false, true), CaptureOutcome::Ignored, "" },
        { "no_modifier", "newInvoice", key("k"), CaptureOutcome::NeedModifier, "" },
        { "ctrl_shift_7_reports_symbol", "newInvoice", key("/", true, true), CaptureOutcome::NeedModifier, "" },
        { "named_key", "newInvoice", key("F5", true), CaptureOutcome::NeedModifier, "" },
        { "taken_by_save_default", "newInvoice", key("s", true), CaptureOutcome::Taken, "mod+s" },
        { "own_default_is_free", "newInvoice", key("n", true), CaptureOutcome::Saved, "mod+n" },
        { "ctrl_shift_n", "newInvoice", key("N", true, true), CaptureOutcome::Saved, "shift+mod+n" },
        { "alt_digit", "search", key("3", true, false, true), CaptureOutcome::Saved, "alt+mod+3" },
    };
    auto state = profileState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = captureKey(state, c.recording, c.key);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.combination, c.combination);
    }
}

TEST(CaptureKey, OverrideTakesTheCombinationAway)
{
    auto state = profileState();
    state.config["shortcuts"] = Json { { "search", "mod+k" } };
    EXPECT_EQ(captureKey(state, "newInvoice", key("k", true)).outcome, CaptureOutcome::Taken);
    // The default that search gave up is free again.
    EXPECT_EQ(captureKey(state, "newInvoice", key("f", true)).outcome, CaptureOutcome::Saved);
}

TEST(ShortcutActive, LockOnlyWhenProtectedAndUnlocked)
{
    auto state = profileState();
    // Lock needs isEncrypted and an unlocked state; while locked, newInvoice is off too, and with
    // a null config even save is off.
    EXPECT_FALSE(shortcutActive(state, "lock"));
    state.isEncrypted = true;
    EXPECT_TRUE(shortcutActive(state, "lock"));
    state.locked = true;
    EXPECT_FALSE(shortcutActive(state, "lock"));
    EXPECT_FALSE(shortcutActive(state, "newInvoice"));
    state.locked = false;
    state.config = nullptr;
    EXPECT_FALSE(shortcutActive(state, "save"));
}

TEST_F(AppTest, CaptureFlowStoresOverrideSavesAndStopsRecording)
{
    start();
    event("shortcut.capture", { { "name", "newInvoice" } });
    EXPECT_TRUE(util::truthy(util::field(*host.lastRender(), "state"), "capture"));
    event("shortcut.key", { { "key", "s" }, { "ctrl", true } });
    // A taken combination only shows a toast; recording stays open until a free one arrives.
    EXPECT_EQ(util::str(host.toasts().back(), "message"), app.t("help.sc_taken"));
    EXPECT_TRUE(app.shortcutCapture().has_value());
    event("shortcut.key", { { "key", "N" }, { "ctrl", true }, { "shift", true } });
    EXPECT_FALSE(app.shortcutCapture().has_value());
    // The accepted key becomes an override persisted with one save; reset then empties the
    // overrides and saves again.
    EXPECT_EQ(util::str(util::field(app.state().config, "shortcuts"), "newInvoice"), "shift+mod+n");
    EXPECT_EQ(storage.saves, 1);
    event("shortcut.reset");
    EXPECT_TRUE(util::field(app.state().config, "shortcuts").empty());
    EXPECT_EQ(storage.saves, 2);
}

TEST_F(AppTest, UnknownShortcutNameIsNotRecorded)
{
    start();
    event("shortcut.capture", { { "name", "__proto__" } });
    EXPECT_FALSE(app.shortcutCapture().has_value());
}

TEST_F(AppTest, PageShortcutTableFollowsConfigAndLockState)
{
    start();
    app.state().config["shortcuts"] = Json { { "search", "mod+k" } };
    // Render and flush so the host's last render reflects the override set directly on the state.
    app.render();
    app.flush();
    bool sawSearch = false;
    for (const auto& sc : util::field(util::field(*host.lastRender(), "state"), "shortcuts")) {
        if (util::str(sc, "name") == "search") {
            sawSearch = true;
            EXPECT_EQ(util::str(sc, "combo"), "mod+k");
            EXPECT_TRUE(util::truthy(sc, "active"));
        }
        if (util::str(sc, "name") == "lock") {
            EXPECT_FALSE(util::truthy(sc, "active"));
        }
    }
    EXPECT_TRUE(sawSearch);
}

TEST_F(AppTest, LockShortcutWithoutProtectionDoesNothing)
{
    int locks = 0;
    app.hooks().lockNow = [&locks](App& a) {
        ++locks;
        a.state().locked = true;
    };
    start();
    // The counted lockNow hook runs only once isEncrypted is set, and the lock screen then renders
    // as a modal.
    event("shortcut", { { "name", "lock" } });
    EXPECT_EQ(locks, 0);
    app.state().isEncrypted = true;
    event("shortcut", { { "name", "lock" } });
    EXPECT_EQ(locks, 1);
    EXPECT_NE(host.lastHtml().find("aria-modal=\"true\""), std::string::npos);
}

TEST_F(AppTest, NewInvoiceShortcutOpensTheEditorOnlyWithAProfile)
{
    // Starting without a config keeps the view on invoices; newInvoice opens the editor only after
    // a config exists.
    storage.initialConfig = false;
    start();
    event("shortcut", { { "name", "newInvoice" } });
    EXPECT_EQ(app.ui().view, "invoices");
    app.state().config = model::DEFAULT_CONFIG();
    event("shortcut", { { "name", "newInvoice" } });
    EXPECT_EQ(app.ui().view, "invoice-form");
}

}
