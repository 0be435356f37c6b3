#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"

// Configurable keyboard shortcuts. A combination is lower-case parts joined by '+': optional "shift",
// optional "alt", "mod" (Ctrl here, Cmd on a Mac) and one key: "shift+mod+n".
namespace fenira::app {

struct KeyPress {
    std::string key; // KeyboardEvent.key as the page reports it
    bool ctrl = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
};

inline constexpr std::string_view SHORTCUT_NAMES[] = { "newInvoice", "save", "lock", "search" };

// The override in config.shortcuts when it is a non-empty text, else the default.
std::string getShortcut(const model::State& state, std::string_view name);

bool shortcutMatches(std::string_view combination, const KeyPress& key);

enum class Platform { Mac, Other };
// "Ctrl + Shift + N": mod is Cmd on a Mac and Ctrl elsewhere; a one-character key in capitals.
std::string shortcutLabel(std::string_view combination, Platform platform = Platform::Other);

// Whether a shortcut acts now; when it does not, the key is left to the web view. `search` also needs a
// search field on screen, which only the page knows (the runtime checks it).
bool shortcutActive(const model::State& state, std::string_view name);

// One key pressed while recording `name`.
enum class CaptureOutcome { Cancelled, Ignored, NeedModifier, Taken, Saved };
struct CaptureResult {
    CaptureOutcome outcome;
    std::string combination; // set for Saved and Taken
};
// Pure: decides what the key means; on Saved the caller stores `combination` in config.shortcuts.
CaptureResult captureKey(const model::State& state, std::string_view name, const KeyPress& key);

}
