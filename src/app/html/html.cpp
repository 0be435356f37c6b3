/*
 * Builds HTML fragments from escaped parts. text() escapes its value, and raw() wraps its input
 * unchanged. Element writes its opening tag once, with escaped attribute values, then collects
 * child markup and closes the tag in markup() unless the tag is void. Tag and attribute names must
 * use only letters, digits and '-', or the process aborts. The three-argument el() builds an
 * Element and returns it as Markup.
 */
#include "app/html/html.h"

#include <cstdio>
#include <cstdlib>

#include "core/util/html.h"

namespace fenira::app::html {

namespace {

    // Tag and attribute names come from the code, never from data; a name outside this alphabet is a
    // programming error that would otherwise let markup through unescaped.
    bool isSafeName(std::string_view name)
    {
        if (name.empty())
            return false;
        for (char c : name) {
            // Spaces, quotes, '=' and angle brackets all fail this check, so a name can never end
            // the tag or attribute early.
            bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (c >= 'A' && c <= 'Z');
            if (!ok)
                return false;
        }
        return true;
    }

    void requireSafeName(std::string_view name)
    {
        if (!isSafeName(name)) {
            std::fprintf(stderr, "[html] refused element or attribute name '%.*s'\n", static_cast<int>(name.size()),
                name.data());
            // The process aborts instead of returning an error, so a bad name never reaches the
            // output.
            std::abort();
        }
    }

    bool isVoidTag(std::string_view tag)
    {
        static constexpr std::string_view kVoid[]
            = { "br", "hr", "img", "input", "meta", "link", "col", "source", "wbr" };
        for (auto v : kVoid)
            if (v == tag)
                return true;
        return false;
    }

}

Markup text(std::string_view value) { return Markup(fenira::html::escapeHtml(value)); }

Markup raw(std::string_view trustedMarkup) { return Markup(std::string(trustedMarkup)); }

Markup join(const std::vector<Markup>& parts)
{
    Markup out;
    for (const auto& part : parts)
        out += part;
    return out;
}

Element::Element(std::string_view tag, Attrs attrs)
    : m_tag(tag)
    , m_void(isVoidTag(tag))
{
    requireSafeName(tag);
    m_open = "<" + m_tag;
    for (const auto& a : attrs) {
        // Skipped attributes are not name-checked either.
        if (!a.present)
            continue;
        requireSafeName(a.name);
        m_open += ' ';
        m_open += a.name;
        m_open += "=\"";
        m_open += fenira::html::attr(a.value);
        m_open += '"';
    }
    m_open += '>';
}

Element& Element::add(const Markup& child)
{
    m_children += child.str();
    return *this;
}

Markup Element::markup() const
{
    if (m_void)
        return raw(m_open);
    std::string out;
    // The 3 extra bytes are for "</" and ">".
    out.reserve(m_open.size() + m_children.size() + m_tag.size() + 3);
    out += m_open;
    out += m_children;
    out += "</";
    out += m_tag;
    out += '>';
    return raw(out);
}

Markup el(std::string_view tag, Attrs attrs, std::initializer_list<Markup> children)
{
    Element e(tag, std::move(attrs));
    for (const auto& c : children)
        e.add(c);
    // The Element becomes Markup through its conversion operator.
    return e;
}

}
