#pragma once

#include <string>
#include <string_view>

#include "core/model/state.h"
#include "core/util/json.h"

// Sending an invoice: the message text, the WhatsApp click-to-chat link and the mailto: link with the profile's
// e-mail templates. Contact data (phone, e-mail) comes from the live client record; documents use the snapshot.
namespace fenira::invoicing {

// RFC 3986 percent-encoding as ECMAScript encodeURIComponent does it (A-Z a-z 0-9 - _ . ! ~ * ' ( ) kept;
// everything else as UTF-8 bytes, upper-case hex).
std::string encodeUriComponent(std::string_view text);

// The short message in the interface language `lang`: greeting, the document and its amount (and due date for an
// invoice), closing and the business name. Dates with fmtDate, amounts with fmtMoney in the document's currency.
std::string shareMessageText(const model::State& state, const Json& invoice, std::string_view lang);

// https://wa.me/<digits of phone>?text=<message>; without digits the link has no recipient.
std::string whatsappUrl(std::string_view phone, std::string_view message);

// The values the e-mail placeholders stand for.
struct EmailValues {
    std::string number;
    std::string client;
    std::string amount;
    std::string due;
    std::string company;
};

// Replaces the placeholders of every interface language ({numero} {number} {nummer} {numéro}, {cliente} {client}
// {kunde}, {importo} {amount} {betrag} {montant} {importe}, {scadenza} {due} {fällig} {échéance} {vencimiento},
// {azienda} {company} {firma} {entreprise} {empresa}).
std::string interpolateEmailTpl(std::string_view tpl, const EmailValues& values);

struct EmailText {
    std::string subject;
    std::string body;
};

// Subject and body of the e-mail for an invoice: the profile's templates or the defaults of `lang`, then the
// signature after a blank line when the profile has one. A credit note gets "Credit note" and its number as the
// subject and the message text as the body.
EmailText emailTplFor(const model::State& state, const Json& invoice, std::string_view lang);

// mailto:<address>?subject=…&body=… with every part percent-encoded; line breaks of the body become CR LF as
// RFC 6068 asks.
std::string mailtoUrl(std::string_view address, std::string_view subject, std::string_view body);

// What "Email" on the detail needs: with an address, the mailto `url` (the PDF is attached by hand); without one,
// the client `clientId` whose address is missing.
struct EmailAction {
    bool hasAddress = false;
    std::string url;
    std::string clientId;
};
EmailAction emailInvoice(const model::State& state, const Json& invoice, std::string_view lang);

// What "Send via WhatsApp" opens after the confirmation (wa.confirm_title / wa.attach_reminder).
std::string whatsappUrlFor(const model::State& state, const Json& invoice, std::string_view lang);

}
