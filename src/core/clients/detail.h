#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Helpers shared by the files of this subsystem only.
namespace fenira::clients::detail {

// Byte length of the JavaScript white-space character (\s) that `text` starts with, or 0.
std::size_t jsSpaceLength(std::string_view text);
bool containsJsSpace(std::string_view text);
std::string withoutJsSpaces(std::string_view text);

// The ASCII digits of a text, in order.
std::string digitsOf(std::string_view text);

}
