#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The markup builder every screen uses. WARNING: it escapes by default. Text placed with text() or as an
// attribute value is always escaped (core/util html::escapeHtml / html::attr); the only way to put
// unescaped markup into a page is raw(), which is meant to be rare and easy to grep for.
namespace fenira::app::html {

// A piece of markup that is known to be safe: built by this builder from escaped parts, or passed
// through raw() on purpose.
class Markup {
public:
    Markup() = default;
    const std::string& str() const { return m_html; }
    bool empty() const { return m_html.empty(); }
    Markup& operator+=(const Markup& other)
    {
        m_html += other.m_html;
        return *this;
    }

private:
    explicit Markup(std::string html)
        : m_html(std::move(html))
    {
    }
    std::string m_html;

    friend Markup text(std::string_view);
    friend Markup raw(std::string_view);
    friend class Element;
};

// One attribute. Names are fixed by the code (letters, digits, '-'); values are escaped. An attribute
// with `present` false is left out, which keeps conditional attributes (disabled, aria-current) short.
struct Attr {
    std::string name; // owned: data-arg-<name> attributes are built at run time
    std::string value;
    bool present = true;
};
using Attrs = std::vector<Attr>;

// Escaped text.
Markup text(std::string_view value);

// WARNING: unescaped markup. Only for markup this program produced itself (never user or stored data).
Markup raw(std::string_view trustedMarkup);

Markup join(const std::vector<Markup>& parts);

// An element under construction: el("button", {{"class", "btn"}}).add(text(label)).
class Element {
public:
    Element(std::string_view tag, Attrs attrs = {});
    Element& add(const Markup& child);
    Element& add(std::string_view escapedLater) { return add(text(escapedLater)); }
    Element& addIf(bool condition, const Markup& child)
    {
        if (condition)
            add(child);
        return *this;
    }
    operator Markup() const { return markup(); }
    Markup markup() const;

private:
    std::string m_tag;
    std::string m_open;
    std::string m_children;
    bool m_void = false;
};

inline Element el(std::string_view tag, Attrs attrs = {}) { return Element(tag, std::move(attrs)); }

// A whole element with its children.
Markup el(std::string_view tag, Attrs attrs, std::initializer_list<Markup> children);

inline Markup operator+(Markup left, const Markup& right)
{
    left += right;
    return left;
}

}
