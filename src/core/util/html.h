#pragma once

#include <string>
#include <string_view>

// WARNING: every data value or user text placed into a page goes through these. The builder in
// app/ escapes by default; raw markup needs an explicit html::raw().
namespace fenira::html {

// & < > " ' become character entities.
std::string escapeHtml(std::string_view text);

// escapeHtml plus the backquote, for attribute values.
std::string attr(std::string_view text);

}
