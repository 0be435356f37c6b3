// The company signature for e-mails: the text of "Use a template", the HTML signature for e-mail programs and
// the parts both it and its preview are made of.
#include "app/settings/settings.h"

#include "core/i18n/i18n.h"
#include "core/util/util.h"

namespace fenira::app::settings {

namespace {

    std::string withoutScheme(std::string_view website)
    {
        std::string value = util::trim(website);
        std::string lower = util::toLowerAscii(value);
        for (std::string_view scheme : { "https://", "http://" })
            if (lower.rfind(scheme, 0) == 0)
                return value.substr(scheme.size());
        return value;
    }

    // Joins the trimmed phone, prefixed "Tel. ", and the trimmed email with " · ". With one of
    // them empty the other stands alone, and with both empty the line is empty.
    std::string contactLine(const Json& config)
    {
        std::string phone = util::trim(util::str(config, "phone"));
        std::string email = util::trim(util::str(config, "email"));
        std::string line = phone.empty() ? std::string() : "Tel. " + phone;
        if (!email.empty())
            line += (line.empty() ? "" : " · ") + email;
        return line;
    }

}

std::string signatureTemplate(const Json& config, std::string_view lang)
{
    std::vector<std::string> lines { "—", util::trim(util::str(config, "name")),
        i18n::t(lang, "prefs.sig_name_role_ph"), contactLine(config), withoutScheme(util::str(config, "website")) };
    std::string out;
    for (const auto& line : lines) {
        // Empty lines are skipped, so a missing name, role, contact or website leaves no blank
        // line; the dash always starts the text.
        if (line.empty())
            continue;
        if (!out.empty())
            out += "\n";
        out += line;
    }
    return out;
}

std::string signatureColor(const Json& config)
{
    std::string color = util::str(config, "brandColor");
    // Only "#" plus exactly six hex digits passes, e.g. "#1A2b3C". "#fff" fails on length and
    // "#12ab3z" on its last character, and both get the dark default. The value goes into style
    // attributes without escaping, so this check is what holds it to that shape.
    bool ok = color.size() == 7 && color[0] == '#';
    for (std::size_t i = 1; ok && i < color.size(); ++i) {
        char c = color[i];
        ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    return ok ? color : "#0e0e0c";
}

SignatureParts signatureParts(const Json& config)
{
    SignatureParts parts;
    parts.color = signatureColor(config);
    parts.logo = util::str(config, "logo");
    parts.name = util::str(config, "name");
    parts.slogan = util::str(config, "slogan");
    // Each half is trimmed after joining, so a missing number or zip leaves no stray space; " · "
    // is placed only when both halves have text.
    std::string street = util::trim(util::str(config, "street") + " " + util::str(config, "number"));
    std::string place = util::trim(util::str(config, "zip") + " " + util::str(config, "city"));
    parts.address = street;
    if (!place.empty())
        parts.address += (parts.address.empty() ? "" : " · ") + place;
    parts.contact = contactLine(config);
    parts.site = withoutScheme(util::str(config, "website"));
    return parts;
}

std::string buildHtmlSignature(const Json& config)
{
    // WARNING: every value goes through escapeHtml / attr; this text is pasted into other programs.
    using fenira::html::attr;
    using fenira::html::escapeHtml;
    SignatureParts parts = signatureParts(config);
    std::string out = "<table cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
                      "style=\"font-family:Arial,sans-serif;font-size:13px;color:#222222\"><tr>";
    if (!parts.logo.empty())
        out += "<td style=\"padding-right:12px;vertical-align:top\"><img src=\"" + attr(parts.logo)
            + "\" width=\"72\" alt=\"\"></td>";
    out += "<td style=\"border-left:3px solid " + parts.color + ";padding-left:12px;vertical-align:top\">";
    out += "<div style=\"font-weight:bold;font-size:15px;color:" + parts.color + "\">" + escapeHtml(parts.name)
        + "</div>";
    if (!parts.slogan.empty())
        out += "<div style=\"font-size:12px;color:#777777\">" + escapeHtml(parts.slogan) + "</div>";
    if (!parts.address.empty())
        out += "<div>" + escapeHtml(parts.address) + "</div>";
    if (!parts.contact.empty())
        out += "<div>" + escapeHtml(parts.contact) + "</div>";
    if (!parts.site.empty())
        out += "<div><a href=\"" + attr("https://" + parts.site) + "\" style=\"color:" + parts.color
            + ";text-decoration:none\">" + escapeHtml(parts.site) + "</a></div>";
    out += "</td></tr></table>";
    return out;
}

std::string plainSignature(const Json& config)
{
    // The stored template wins; without one, the company name alone is the plain signature.
    std::string text = util::trim(util::str(config, "emailSignatureTpl"));
    return text.empty() ? util::trim(util::str(config, "name")) : text;
}

}
