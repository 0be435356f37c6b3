/*
 * Builds the texts and links for sending an invoice to its client. shareMessageText assembles a
 * localized message from the invoice number, date, absolute total and client name. whatsappUrl and
 * mailtoUrl wrap texts into links through encodeUriComponent. emailTplFor fills the profile's
 * subject, body and signature templates, or the language defaults, through interpolateEmailTpl,
 * while credit notes reuse the share message instead. The client name comes from the invoice's
 * snapshot when it has one, but phone and e-mail address come from the live client record.
 */
#include "core/invoicing/sending.h"

#include <cmath>
#include <vector>

#include "core/i18n/i18n.h"
#include "core/invoicing/calc.h"
#include "core/invoicing/lifecycle.h"
#include "core/model/records.h"
#include "core/util/access.h"
#include "core/util/format.h"
#include "core/util/text.h"

namespace fenira::invoicing {

namespace {

    std::string documentCurrency(const model::State& state, const Json& invoice)
    {
        std::string currency = util::str(invoice, "currency");
        if (currency.empty())
            currency = util::str(state.config, "currency");
        // The invoice's currency comes first, then the profile's, then CHF when both are empty.
        return currency.empty() ? std::string("CHF") : currency;
    }

    std::string absoluteTotal(const model::State& state, const Json& invoice)
    {
        // The absolute value lets a credit note's negative total read as a positive amount: a
        // total of -120.5 is formatted from 120.5.
        return util::fmtMoney(std::fabs(calcInvoice(invoice, state.config).total), documentCurrency(state, invoice));
    }

    // Contact data is taken live: the snapshot is for documents.
    const Json* liveClient(const model::State& state, const Json& invoice)
    {
        return model::findClient(state, util::str(invoice, "clientId"));
    }

    std::string clientName(const model::State& state, const Json& invoice)
    {
        // Prefers the invoice's client snapshot and falls back to the live record, so the greeting
        // names the client as the document does.
        Json client = model::invoiceClient(state, invoice);
        return util::text(client, "name");
    }

}

std::string encodeUriComponent(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Reserves for the worst case, where every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble, then low nibble: byte 0xC3 is written as "%C3" and a space (0x20) as
            // "%20".
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    return out;
}

std::string shareMessageText(const model::State& state, const Json& invoice, std::string_view lang)
{
    std::string number = util::text(invoice, "number");
    std::string date = i18n::fmtDate(lang, util::str(invoice, "date"));
    std::string amount = absoluteTotal(state, invoice);
    std::string text = i18n::t(lang, "wa.greeting") + " " + clientName(state, invoice) + ",\n\n";
    // A credit note's message carries no due date and no payment paragraph.
    if (isCreditNote(invoice)) {
        text += i18n::t(lang, "wa.cn_body", { { "n", number }, { "d", date }, { "a", amount } });
    } else {
        text += i18n::t(lang, "wa.body1", { { "n", number }, { "d", date }, { "a", amount } });
        text += "\n";
        text += i18n::t(lang, "wa.body2", { { "due", i18n::fmtDate(lang, util::str(invoice, "dueDate")) } });
        text += "\n\n";
        text += i18n::t(lang, "wa.body3");
    }
    text += "\n\n" + i18n::t(lang, "wa.closing") + ",\n" + util::str(state.config, "name");
    return text;
}

std::string whatsappUrl(std::string_view phone, std::string_view message)
{
    std::string digits;
    for (char c : phone)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    // Every non-digit is dropped, so "+41 12 34" gives "411234" and an empty phone gives no
    // recipient.
    return "https://wa.me/" + digits + "?text=" + encodeUriComponent(message);
}

std::string interpolateEmailTpl(std::string_view tpl, const EmailValues& values)
{
    struct Placeholder {
        std::vector<std::string_view> spellings;
        // A reference into `values`, which outlives the table for the whole call.
        const std::string& value;
    };
    const Placeholder table[] = {
        { { "{numero}", "{number}", "{nummer}", "{numéro}" }, values.number },
        { { "{cliente}", "{client}", "{kunde}" }, values.client },
        { { "{importo}", "{amount}", "{betrag}", "{montant}", "{importe}" }, values.amount },
        { { "{scadenza}", "{due}", "{fällig}", "{échéance}", "{vencimiento}" }, values.due },
        { { "{azienda}", "{company}", "{firma}", "{entreprise}", "{empresa}" }, values.company },
    };
    // One pass over the template: a value that itself reads like a placeholder (a client called "{firma}")
    // is written as it is, never replaced in turn.
    std::string out;
    out.reserve(tpl.size());
    std::size_t at = 0;
    while (at < tpl.size()) {
        const std::string* value = nullptr;
        std::size_t length = 0;
        if (tpl[at] == '{') {
            for (const auto& placeholder : table)
                for (std::string_view spelling : placeholder.spellings)
                    if (!value && tpl.substr(at, spelling.size()) == spelling) {
                        value = &placeholder.value;
                        length = spelling.size();
                    }
        }
        if (value) {
            out += *value;
            at += length;
        } else {
            // A '{' that starts no known spelling is copied like any other character, so "{x}"
            // stays as written.
            out += tpl[at++];
        }
    }
    return out;
}

EmailText emailTplFor(const model::State& state, const Json& invoice, std::string_view lang)
{
    EmailText email;
    if (isCreditNote(invoice)) {
        email.subject = i18n::t(lang, "cn.section") + " " + util::text(invoice, "number");
        // Credit notes return here, without the profile templates and without the signature.
        email.body = shareMessageText(state, invoice, lang);
        return email;
    }
    EmailValues values;
    values.number = util::text(invoice, "number");
    values.client = clientName(state, invoice);
    values.amount = absoluteTotal(state, invoice);
    values.due = i18n::fmtDate(lang, util::str(invoice, "dueDate"));
    values.company = util::str(state.config, "name");

    std::string subjectTpl = util::str(state.config, "emailSubjectTpl");
    std::string bodyTpl = util::str(state.config, "emailBodyTpl");
    // A template of only whitespace counts as unset and the language default is used.
    if (util::trim(subjectTpl).empty())
        subjectTpl = i18n::t(lang, "email.subject_tpl");
    if (util::trim(bodyTpl).empty())
        bodyTpl = i18n::t(lang, "email.body_tpl");
    email.subject = interpolateEmailTpl(subjectTpl, values);
    email.body = interpolateEmailTpl(bodyTpl, values);
    std::string signature = util::str(state.config, "emailSignatureTpl");
    if (!util::trim(signature).empty())
        email.body += "\n\n" + interpolateEmailTpl(signature, values);
    return email;
}

std::string mailtoUrl(std::string_view address, std::string_view subject, std::string_view body)
{
    // RFC 6068 section 5: line breaks in a body are written as CR LF.
    std::string crlf;
    crlf.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A "\n" already preceded by "\r" is left alone, so "a\nb" and "a\r\nb" both become
        // "a\r\nb", which is encoded as "a%0D%0Ab".
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r'))
            crlf.push_back('\r');
        crlf.push_back(body[i]);
    }
    return "mailto:" + encodeUriComponent(address) + "?subject=" + encodeUriComponent(subject)
        + "&body=" + encodeUriComponent(crlf);
}

EmailAction emailInvoice(const model::State& state, const Json& invoice, std::string_view lang)
{
    EmailAction action;
    // Set before the address check so the caller can name the client whose address is missing.
    action.clientId = util::str(invoice, "clientId");
    const Json* client = liveClient(state, invoice);
    // No live client, or an e-mail made only of whitespace, leaves hasAddress false and url empty.
    std::string address = client ? util::trim(util::text(*client, "email")) : std::string();
    if (address.empty())
        return action;
    EmailText email = emailTplFor(state, invoice, lang);
    action.hasAddress = true;
    action.url = mailtoUrl(address, email.subject, email.body);
    return action;
}

std::string whatsappUrlFor(const model::State& state, const Json& invoice, std::string_view lang)
{
    const Json* client = liveClient(state, invoice);
    // Without a live client the phone is empty and the link names no recipient.
    return whatsappUrl(client ? util::text(*client, "phone") : std::string(), shareMessageText(state, invoice, lang));
}

}
