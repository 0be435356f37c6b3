/*
 * Tests how invoices are turned into outgoing messages: percent-encoding, WhatsApp and mailto
 * links, placeholders in several languages, and the default and custom e-mail texts built from a
 * small State. fixture supplies one invoice whose client has an e-mail and a phone, and one credit
 * note whose client has neither. Each sharing path is therefore checked with and without contact
 * data.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/json.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::invoicing;

namespace {

Json parse(const char* text)
{
    auto parsed = fenira::util::jsonParse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// Invoice "a" is 1000 plus 8.1% VAT, shown as CHF 1’081.00 in the messages. Its snapshot carries
// only id and name, so contact details must come from the live client list.
State fixture()
{
    State state;
    state.lang = "en";
    state.config = fenira::model::DEFAULT_CONFIG();
    state.config["name"] = "Muster & Söhne GmbH";
    state.clients
        = parse(R"([{"id":"c1","name":"Müller AG","email":"info+rechnung@müller.ch","phone":"+41 79 123 45 67"},
                              {"id":"c2","name":"Rossi SA"}])");
    state.invoices = parse(R"([
      {"id":"a","kind":"invoice","number":"F-2026-0007","date":"2026-03-05","dueDate":"2026-04-04","clientId":"c1","status":"open",
       "clientSnapshot":{"id":"c1","name":"Müller AG"},"items":[{"description":"x","qty":1,"price":1000,"vatRate":8.1}]},
      {"id":"n","kind":"credit_note","number":"NC-2026-0002","date":"2026-03-06","dueDate":"","clientId":"c2","status":"paid",
       "items":[{"description":"x","qty":1,"price":100,"vatRate":0}]}
    ])");
    return state;
}

}

TEST(EncodeUriComponent, Table)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Letters, digits and -_.!~*'() pass through. Every other byte of the UTF-8 text becomes %XX
    // in uppercase hex, so the emoji yields four escapes and the typographic apostrophe three.
    const Case cases[] = {
        { "Müller & Söhne", "M%C3%BCller%20%26%20S%C3%B6hne" },
        { "line one\nline two", "line%20one%0Aline%20two" },
        { "Danke 😀", "Danke%20%F0%9F%98%80" },
        { "a+b@c.ch?x=1#y", "a%2Bb%40c.ch%3Fx%3D1%23y" },
        { "-_.!~*'()", "-_.!~*'()" },
        { "CHF 1’081.00", "CHF%201%E2%80%99081.00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(encodeUriComponent(c.in), c.out);
    }
}

TEST(WhatsappUrl, Table)
{
    struct Case {
        const char* name;
        const char* phone;
        const char* message;
        const char* url;
    };
    // Only the digits of the phone go into the path, so the plus and blanks are dropped. With no
    // digits, the link opens without a recipient.
    const Case cases[] = {
        { "international_with_blanks", "+41 79 123 45 67", "Grüezi & tschüss",
            "https://wa.me/41791234567?text=Gr%C3%BCezi%20%26%20tsch%C3%BCss" },
        { "missing_phone_opens_without_recipient", "", "Hi\nthere", "https://wa.me/?text=Hi%0Athere" },
        { "letters_only_phone", "n/a", "😀", "https://wa.me/?text=%F0%9F%98%80" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whatsappUrl(c.phone, c.message), c.url);
    }
}

TEST(MailtoUrl, EncodesEveryPartAndUsesCrLf)
{
    // The address, subject and body are each encoded in full, including @ and +. A bare \n becomes
    // %0D%0A, and an existing \r\n stays a single CRLF.
    EXPECT_EQ(mailtoUrl("info+rechnung@müller.ch", "Rechnung F-1 — A&B", "Hallo,\n\nGruss\r\nX"),
        "mailto:info%2Brechnung%40m%C3%BCller.ch?subject=Rechnung%20F-1%20%E2%80%94%20A%26B"
        "&body=Hallo%2C%0D%0A%0D%0AGruss%0D%0AX");
}

TEST(InterpolateEmailTpl, SynonymsOfEveryLanguage)
{
    EmailValues values { "F-2026-0007", "Müller AG", "CHF 1’081.00", "04 Apr 2026", "Muster GmbH" };
    struct Case {
        const char* tpl;
        const char* out;
    };
    // Each field answers to names in several languages. A name in the wrong case, an unknown name
    // or an unclosed brace is left as typed.
    const Case cases[] = {
        { "{numero}|{number}|{nummer}|{numéro}", "F-2026-0007|F-2026-0007|F-2026-0007|F-2026-0007" },
        { "{cliente}|{client}|{kunde}", "Müller AG|Müller AG|Müller AG" },
        { "{importo}|{amount}|{betrag}|{montant}|{importe}",
            "CHF 1’081.00|CHF 1’081.00|CHF 1’081.00|CHF 1’081.00|CHF 1’081.00" },
        { "{scadenza}|{due}|{fällig}|{échéance}|{vencimiento}",
            "04 Apr 2026|04 Apr 2026|04 Apr 2026|04 Apr 2026|04 Apr 2026" },
        { "{azienda}|{company}|{firma}|{entreprise}|{empresa}",
            "Muster GmbH|Muster GmbH|Muster GmbH|Muster GmbH|Muster GmbH" },
        { "{unknown} {Number} {number", "{unknown} {Number} {number" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tpl);
        EXPECT_EQ(interpolateEmailTpl(c.tpl, values), c.out);
    }
}

TEST(InterpolateEmailTpl, ValuesAreNeverReadAsPlaceholders)
{
    // Values that are filled in are not scanned again, so braces inside them survive. The empty
    // due date leaves nothing between its slashes.
    EmailValues values { "{client}", "Studio {firma}", "CHF 10.00", "", "{due} & Co" };
    EXPECT_EQ(interpolateEmailTpl("{number} / {cliente} / {scadenza} / {company}", values),
        "{client} / Studio {firma} /  / {due} & Co");
}

TEST(EmailTplFor, DefaultsCustomTemplatesAndSignature)
{
    State state = fixture();
    const Json& invoice = state.invoices[0];
    EmailText standard = emailTplFor(state, invoice, "en");
    EXPECT_EQ(standard.subject, "Invoice F-2026-0007 — Muster & Söhne GmbH");
    EXPECT_NE(standard.body.find("Dear Müller AG,"), std::string::npos);
    EXPECT_NE(standard.body.find("CHF 1’081.00"), std::string::npos);
    // With no templates configured, the default text must leave no placeholder unfilled.
    EXPECT_EQ(standard.body.find('{'), std::string::npos);

    state.config["emailSubjectTpl"] = "Facture {numéro} de {entreprise}";
    state.config["emailBodyTpl"] = "Bonjour {client}, montant {montant}, échéance {échéance}.";
    // The signature is filled in like the other templates and appended after a blank line.
    state.config["emailSignatureTpl"] = "-- \n{firma}";
    EmailText custom = emailTplFor(state, invoice, "en");
    EXPECT_EQ(custom.subject, "Facture F-2026-0007 de Muster & Söhne GmbH");
    EXPECT_EQ(
        custom.body, "Bonjour Müller AG, montant CHF 1’081.00, échéance 04 Apr 2026.\n\n-- \nMuster & Söhne GmbH");

    // A signature of only blanks is dropped along with its separator.
    state.config["emailSignatureTpl"] = "   ";
    EXPECT_EQ(emailTplFor(state, invoice, "en").body, "Bonjour Müller AG, montant CHF 1’081.00, échéance 04 Apr 2026.");
}

TEST(ShareMessageText, InvoiceAndCreditNote)
{
    State state = fixture();
    // The invoice text includes the due date and a line about the attached QR-bill; the
    // credit-note text below has neither.
    EXPECT_EQ(shareMessageText(state, state.invoices[0], "en"),
        "Hello Müller AG,\n\nI'm sending you invoice F-2026-0007 dated 05 Mar 2026 for an amount of CHF 1’081.00.\n"
        "Due date: 04 Apr 2026.\n\nTo pay, you can scan the attached Swiss QR-Bill.\n\nKind regards,\nMuster & Söhne "
        "GmbH");
    EXPECT_EQ(shareMessageText(state, state.invoices[1], "en"),
        "Hello Rossi SA,\n\nI'm sending you credit note NC-2026-0002 dated 06 Mar 2026 for CHF 100.00.\n\nKind "
        "regards,\nMuster & Söhne GmbH");
    EmailText credit = emailTplFor(state, state.invoices[1], "en");
    EXPECT_NE(credit.subject.find("NC-2026-0002"), std::string::npos);
    // For a credit note, the e-mail body is the same text as the share message.
    EXPECT_EQ(credit.body, shareMessageText(state, state.invoices[1], "en"));
}

TEST(EmailInvoice, LiveAddressOrClientForm)
{
    State state = fixture();
    // The snapshot has no e-mail: contact data is taken from the live record.
    EmailAction action = emailInvoice(state, state.invoices[0], "en");
    EXPECT_TRUE(action.hasAddress);
    EXPECT_TRUE(action.url.starts_with("mailto:info%2Brechnung%40m%C3%BCller.ch?subject=Invoice%20F-2026-0007"));

    // A client without an e-mail yields an empty URL, but its id is returned so the caller can
    // turn to that client.
    EmailAction none = emailInvoice(state, state.invoices[1], "en");
    EXPECT_FALSE(none.hasAddress);
    EXPECT_EQ(none.clientId, "c2");
    EXPECT_TRUE(none.url.empty());

    // The WhatsApp link uses the digits of the live phone. c2 has no phone, so its link has no
    // recipient.
    EXPECT_TRUE(whatsappUrlFor(state, state.invoices[0], "en")
                    .starts_with("https://wa.me/41791234567?text=Hello%20M%C3%BCller%20AG%2C%0A%0A"));
    EXPECT_TRUE(whatsappUrlFor(state, state.invoices[1], "en").starts_with("https://wa.me/?text=Hello%20Rossi"));
}
