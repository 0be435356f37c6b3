/*
 * Wraps text folding: diacritics are stripped by the shared helper, and case is changed with ICU's
 * Unicode mapping under the root locale, so the result does not depend on the user's locale.
 */
#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/clients/clients.h"
#include "core/util/text.h"
#include "core/util/text_fold.h"

namespace fenira::clients {

std::string normDiacritics(std::string_view text) { return util::stripDiacritics(text); }

std::string lowerCase(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string upperCase(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}
