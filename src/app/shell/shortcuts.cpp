/*
 * Reads, matches, labels and records keyboard shortcuts written as lower-case parts joined by '+',
 * with the key last. getShortcut prefers a non-empty override in config.shortcuts to the built-in
 * default, and captureKey relies on it to find clashes with other names. Matching lowercases both
 * the combination and the pressed key; labelling uses the text as given.
 */
#include "app/shell/shortcuts.h"

#include <cctype>

#include "core/util/util.h"

namespace fenira::app {

namespace {

    std::string lower(std::string_view text)
    {
        std::string out(text);
        for (auto& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }

    // Every '+' ends a part, empty ones included, so the result is never empty and its last
    // element is the key: "mod+" gives {"mod", ""}.
    std::vector<std::string> splitPlus(std::string_view combination)
    {
        std::vector<std::string> parts;
        std::string current;
        for (char c : combination) {
            if (c == '+') {
                parts.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        parts.push_back(current);
        return parts;
    }

    bool hasPart(const std::vector<std::string>& parts, std::string_view part)
    {
        // The last part is skipped so the key is never taken for a modifier: in "mod+alt" the key
        // is "alt" and no Alt press is required.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            if (parts[i] == part)
                return true;
        return false;
    }

    std::string defaultShortcut(std::string_view name) { return util::str(model::defaultShortcuts(), name); }

}

std::string getShortcut(const model::State& state, std::string_view name)
{
    const auto& overrides = util::field(state.config, "shortcuts");
    auto value = util::str(overrides, name);
    if (!value.empty())
        return value;
    return defaultShortcut(name);
}

bool shortcutMatches(std::string_view combination, const KeyPress& key)
{
    if (combination.empty())
        return false;
    auto parts = splitPlus(lower(combination));
    // Each modifier must match in both directions: Ctrl or Meta stands for "mod" on either
    // platform, and an extra Shift makes "mod+n" fail.
    bool mod = key.ctrl || key.meta;
    if (mod != hasPart(parts, "mod"))
        return false;
    if (key.shift != hasPart(parts, "shift"))
        return false;
    if (key.alt != hasPart(parts, "alt"))
        return false;
    // Shift+Ctrl+N reports "N", which is lowered to "n", so it matches "shift+mod+n".
    return lower(key.key) == parts.back();
}

// On a Mac "shift+mod+n" gives "Shift + Cmd + N".
std::string shortcutLabel(std::string_view combination, Platform platform)
{
    std::string out;
    for (const auto& part : splitPlus(combination)) {
        std::string label;
        if (part == "mod")
            label = platform == Platform::Mac ? "Cmd" : "Ctrl";
        else if (part == "shift")
            label = "Shift";
        else if (part == "alt")
            label = "Alt";
        else if (part.size() == 1)
            label = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(part[0]))));
        else
            label = part;
        if (!out.empty())
            out += " + ";
        out += label;
    }
    return out;
}

bool shortcutActive(const model::State& state, std::string_view name)
{
    if (name == "lock")
        return state.isEncrypted && !state.locked;
    if (name == "newInvoice" || name == "save" || name == "search")
        return !state.locked && !state.config.is_null();
    return false;
}

CaptureResult captureKey(const model::State& state, std::string_view name, const KeyPress& key)
{
    if (key.key == "Escape")
        return { CaptureOutcome::Cancelled, {} };
    if (key.key == "Control" || key.key == "Meta" || key.key == "Shift" || key.key == "Alt")
        return { CaptureOutcome::Ignored, {} };
    bool mod = key.ctrl || key.meta;
    bool singleAlnum = key.key.size() == 1 && std::isalnum(static_cast<unsigned char>(key.key[0]));
    if (!mod || !singleAlnum)
        return { CaptureOutcome::NeedModifier, {} };
    std::string combination;
    if (key.shift)
        combination += "shift+";
    if (key.alt)
        combination += "alt+";
    combination += "mod+" + lower(key.key);
    // The combination is compared with the effective shortcut of every other name, defaults
    // included, so a clash is reported as Taken; the name's own binding is skipped, so recording
    // its current keys again gives Saved.
    for (auto other : SHORTCUT_NAMES) {
        if (other == name)
            continue;
        if (getShortcut(state, other) == combination)
            return { CaptureOutcome::Taken, combination };
    }
    return { CaptureOutcome::Saved, combination };
}

}
