#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Lengths and cuts of text counted as JavaScript counts them (UTF-16 code units), on UTF-8 data.
namespace fenira::util {

// Number of UTF-16 code units of UTF-8 text (a character outside the BMP counts 2).
std::size_t utf16Length(std::string_view utf8);

// The longest prefix of at most `maxUnits` UTF-16 units that never splits a character.
std::string cutUtf16(std::string_view utf8, std::size_t maxUnits);

// Number of Unicode characters (code points).
std::size_t codePointCount(std::string_view utf8);

// The first `maxCharacters` code points.
std::string cutCodePoints(std::string_view utf8, std::size_t maxCharacters);

// JavaScript String.prototype.trim (ASCII and Unicode white space, line terminators, BOM).
std::string trim(std::string_view utf8);
// The text with every white space character of that same set removed (pasted IBANs carry no-break spaces).
std::string withoutWhiteSpace(std::string_view utf8);

std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

// Replaces every occurrence of `from` in `text` by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}
