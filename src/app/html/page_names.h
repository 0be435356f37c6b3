#pragma once

#include <string_view>

// Names the C++ side shares with web/runtime.js and web/app.css. Change one here, change it there too.
namespace fenira::app::page {

// Toast kinds. The runtime puts the kind on #toast as its class (with "show" while visible): app.css gives each
// its colour and mark, `err` and `warn` stay on screen longer, and an `err` toast is announced as an alert.
inline constexpr std::string_view TOAST_INFO = "info"; // neutral information, hints
inline constexpr std::string_view TOAST_OK = "ok"; // something the user asked for was done
inline constexpr std::string_view TOAST_WARN = "warn"; // done, but something needs the user's attention
inline constexpr std::string_view TOAST_ERR = "err"; // refused or failed
inline constexpr std::string_view TOAST_KINDS[] = { TOAST_INFO, TOAST_OK, TOAST_WARN, TOAST_ERR };

constexpr bool isToastKind(std::string_view kind)
{
    for (auto known : TOAST_KINDS)
        if (known == kind)
            return true;
    return false;
}

}
