/*
 * Escapes text for HTML one character at a time. A shared loop replaces markup-significant
 * characters with entities, and the attribute variant also replaces the backquote.
 */
#include "core/util/html.h"

namespace fenira::html {

namespace {

    std::string escape(std::string_view text, bool escapeBackquote)
    {
        std::string out;
        // Reserves an eighth extra for entities; longer output only reallocates.
        out.reserve(text.size() + text.size() / 8);
        for (char c : text) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '`':
                if (escapeBackquote) {
                    out += "&#96;";
                    break;
                }
                // Without the flag, the backquote is copied unchanged like any other character.
                [[fallthrough]];
            default:
                out += c;
            }
        }
        return out;
    }

}

std::string escapeHtml(std::string_view text) { return escape(text, false); }

std::string attr(std::string_view text) { return escape(text, true); }

}
