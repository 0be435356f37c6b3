#pragma once

#include <string>
#include <string_view>

// Accent-free, case-free text for every search (invoices, clients, postal codes): lower case (Unicode, root
// locale), canonical decomposition, combining diacritical marks U+0300-U+036F removed, so "muller" finds "Müller".
// The one fold of the program: a search that folded differently would miss what another one finds.
namespace fenira::util {

std::string foldForSearch(std::string_view text);

// Canonical decomposition without the combining marks U+0300-U+036F, case kept ("Müller" → "Muller").
std::string stripDiacritics(std::string_view text);

// The folded text reduced to the letters a-z and the digits 0-9 ("F-2026-0141" → "f20260141").
std::string alnumKey(std::string_view text);

// Whether `haystack`, folded, contains `foldedNeedle` (already folded). Plain ASCII text is compared without
// building a folded copy, which keeps a search over thousands of records cheap.
bool foldedContains(std::string_view haystack, std::string_view foldedNeedle);

}
