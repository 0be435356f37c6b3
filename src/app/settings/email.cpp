// E-mail texts for sending invoices: templates with placeholders in every language, and the signatures.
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

    std::string contactLine(const Json& config)
    {
        // Gives "Tel. " plus the phone, the email joined with " · ", either part alone, or an
        // empty string when both are blank.
        std::string phone = util::trim(util::str(config, "phone"));
        std::string email = util::trim(util::str(config, "email"));
        std::string line = phone.empty() ? std::string() : "Tel. " + phone;
        if (!email.empty())
            line += (line.empty() ? "" : " · ") + email;
        return line;
    }

}

std::string interpolateEmailTpl(std::string_view tpl, const EmailValues& values)
{
    // Each entry points at one string in values and lists every spelling that stands for it.
    struct Placeholder {
        std::vector<std::string_view> spellings;
        const std::string* value;
    };
    // Spellings are compared byte for byte and the table is tried in order, so the first match
    // wins and "{Number}", for example, stays as written.
    const Placeholder table[] = {
        { { "{numero}", "{number}", "{nummer}", "{numéro}" }, &values.number },
        { { "{cliente}", "{client}", "{kunde}" }, &values.client },
        { { "{importo}", "{amount}", "{betrag}", "{montant}", "{importe}" }, &values.amount },
        { { "{scadenza}", "{due}", "{fällig}", "{échéance}", "{vencimiento}" }, &values.due },
        { { "{azienda}", "{company}", "{firma}", "{entreprise}", "{empresa}" }, &values.company },
    };
    // One pass over the template, so a value that itself contains a placeholder spelling stays as it is.
    std::string out;
    std::size_t at = 0;
    while (at < tpl.size()) {
        bool replaced = false;
        // Only a '{' can start a placeholder. A '{' matching no spelling is copied as a single
        // character, and scanning resumes right after it.
        if (tpl[at] == '{') {
            for (const auto& p : table) {
                for (auto spelling : p.spellings) {
                    // Near the end of the template substr returns a shorter view, which cannot
                    // equal the spelling, so no match is made there.
                    if (tpl.substr(at, spelling.size()) == spelling) {
                        out += *p.value;
                        at += spelling.size();
                        replaced = true;
                        break;
                    }
                }
                if (replaced)
                    break;
            }
        }
        if (!replaced)
            out += tpl[at++];
    }
    return out;
}

EmailText emailTplFor(const Json& config, const EmailValues& values, std::string_view lang)
{
    std::string subject = util::str(config, "emailSubjectTpl");
    std::string body = util::str(config, "emailBodyTpl");
    std::string signature = util::str(config, "emailSignatureTpl");
    EmailText out;
    // An empty configured subject or body falls back to the language's default template; both go
    // through the same interpolation.
    out.subject = interpolateEmailTpl(subject.empty() ? i18n::t(lang, "email.subject_tpl") : subject, values);
    out.body = interpolateEmailTpl(body.empty() ? i18n::t(lang, "email.body_tpl") : body, values);
    // The signature is appended after a blank line only when it has text beyond whitespace. Its
    // placeholders are filled too.
    if (!util::trim(signature).empty())
        out.body += "\n\n" + interpolateEmailTpl(signature, values);
    return out;
}

std::string signatureTemplate(const Json& config, std::string_view lang)
{
    // Lines are a dash, the trimmed name, the localised text under prefs.sig_name_role_ph, the
    // contact line and the website without its scheme. Empty lines are dropped and the rest are
    // joined by newlines.
    std::vector<std::string> lines { "—", util::trim(util::str(config, "name")),
        i18n::t(lang, "prefs.sig_name_role_ph"), contactLine(config), withoutScheme(util::str(config, "website")) };
    std::string out;
    for (const auto& line : lines) {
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
    // Only '#' followed by exactly six hex digits, in either case, passes. "#abc" or "red" gives
    // the fallback.
    bool ok = color.size() == 7 && color[0] == '#';
    for (std::size_t i = 1; ok && i < color.size(); ++i) {
        char c = color[i];
        ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    return ok ? color : "#0e0e0c";
}

std::string buildHtmlSignature(const Json& config)
{
    // WARNING: every value goes through escapeHtml / attr; this text is pasted into other programs.
    using fenira::html::attr;
    using fenira::html::escapeHtml;
    // The colour goes into style attributes without escaping; signatureColor returns only '#' with
    // hex digits or its fixed fallback.
    std::string color = signatureColor(config);
    std::string out = "<table cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
                      "style=\"font-family:Arial,sans-serif;font-size:13px;color:#222222\"><tr>";
    std::string logo = util::str(config, "logo");
    if (!logo.empty())
        out += "<td style=\"padding-right:12px;vertical-align:top\"><img src=\"" + attr(logo)
            + "\" width=\"72\" alt=\"\"></td>";
    out += "<td style=\"border-left:3px solid " + color + ";padding-left:12px;vertical-align:top\">";
    out += "<div style=\"font-weight:bold;font-size:15px;color:" + color + "\">" + escapeHtml(util::str(config, "name"))
        + "</div>";
    std::string slogan = util::str(config, "slogan");
    if (!slogan.empty())
        out += "<div style=\"font-size:12px;color:#777777\">" + escapeHtml(slogan) + "</div>";
    // Street with number, and zip with city, are each trimmed after joining, so a missing part
    // leaves no stray space. The two are then joined by " · ".
    std::string street = util::trim(util::str(config, "street") + " " + util::str(config, "number"));
    std::string place = util::trim(util::str(config, "zip") + " " + util::str(config, "city"));
    std::string address = street;
    if (!place.empty())
        address += (address.empty() ? "" : " · ") + place;
    if (!address.empty())
        out += "<div>" + escapeHtml(address) + "</div>";
    std::string contact = contactLine(config);
    if (!contact.empty())
        out += "<div>" + escapeHtml(contact) + "</div>";
    std::string site = withoutScheme(util::str(config, "website"));
    if (!site.empty())
        out += "<div><a href=\"" + attr("https://" + site) + "\" style=\"color:" + color + ";text-decoration:none\">"
            + escapeHtml(site) + "</a></div>";
    out += "</td></tr></table>";
    return out;
}

}
