#pragma once

#include <string>
#include <string_view>

// Accent-free, case-free text for the invoice search: lower case (Unicode), canonical decomposition, combining
// diacritical marks removed, so "muller" finds "Müller".
namespace fenira::invoicing {

std::string foldForSearch(std::string_view text);

// The folded text reduced to the letters a-z and the digits 0-9 ("F-2026-0141" → "f20260141").
std::string alnumKey(std::string_view text);

// Whether `haystack`, folded, contains `foldedNeedle` (already folded). Plain ASCII text is compared without
// building a folded copy, which keeps a search over thousands of records cheap.
bool foldedContains(std::string_view haystack, std::string_view foldedNeedle);

}
