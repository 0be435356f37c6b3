/*
 * Builds the Swiss QR-bill data string of an invoice and decides whether an invoice gets one.
 * billingIban picks the account from the profile, and invoiceUsesQRBill gates the payment part on
 * the total, credit-note and paid status, the account and includeQR. buildQRBillPayload fills a
 * fixed array of 31 lines, leaves the unused ones empty and joins them. The reference type follows
 * the account: a QR-IBAN gets a QRR reference, and any other account gets a creditor reference
 * when the number fits, otherwise none.
 */
#include "core/qrbill/payload.h"

#include <array>
#include <cmath>

#include "core/i18n/i18n.h"
#include "core/invoicing/invoicing.h"
#include "core/qrbill/iban.h"
#include "core/qrbill/reference.h"
#include "core/util/access.h"
#include "core/util/format.h"
#include "core/util/js_number.h"
#include "core/util/text.h"

namespace fenira::qrbill {

namespace {

    constexpr std::size_t PAYLOAD_LINES = 31;

    // Field limits of the SIX implementation guidelines, in characters.
    constexpr std::size_t PARTY_NAME_MAX = 70;
    constexpr std::size_t STREET_MAX = 70;
    constexpr std::size_t BUILDING_MAX = 16;
    constexpr std::size_t POSTAL_CODE_MAX = 16;
    constexpr std::size_t TOWN_MAX = 35;
    // Cutting to 2 keeps only the first two characters; the validator then requires them to be
    // upper-case letters.
    constexpr std::size_t COUNTRY_MAX = 2;
    constexpr std::size_t MESSAGE_MAX = 140;

    // Every name and address line goes through here, so creditor and debtor fields are cut the
    // same way and nothing is transliterated.
    std::string cut(const Json& record, std::string_view key, std::size_t limit)
    {
        return util::cutCodePoints(util::text(record, key), limit);
    }

    std::string countryOf(const Json& record)
    {
        std::string country = util::text(record, "country");
        return util::cutCodePoints(country.empty() ? "CH" : country, COUNTRY_MAX);
    }

    // A typed text or a number, as the record holds it; "" for absent, null, false and empty.
    std::string textOrEmpty(const Json& record, std::string_view key)
    {
        return util::truthy(record, key) ? util::text(record, key) : std::string();
    }

    // All three conditions are needed: a truthy enabled flag, an array of instalments, and at
    // least one of them. An enabled schedule with no instalments keeps the amount in the payment
    // part.
    bool hasInstalmentPlan(const Json& invoice)
    {
        const Json& schedule = util::field(invoice, "paymentSchedule");
        const Json& instalments = util::field(schedule, "installments");
        return util::truthy(schedule, "enabled") && instalments.is_array() && !instalments.empty();
    }

}

std::string billingIban(const Json& config, const Json& invoice)
{
    std::string qrIban = textOrEmpty(config, "qrIban");
    std::string iban = textOrEmpty(config, "iban");
    // A non-object invoice counts as wanting the QR-bill, and `!= false` makes an absent includeQR
    // count as wanted too, so the QR-IBAN is preferred in both cases.
    bool wantsQR = !invoice.is_object() || util::field(invoice, "includeQR") != false;
    if (wantsQR)
        return qrIban.empty() ? iban : qrIban;
    // The other account serves only as a fallback, so the result is empty only when both profile
    // fields are empty.
    return iban.empty() ? qrIban : iban;
}

bool invoiceIsSettled(const Json& invoice)
{
    // A paid credit note is not settled here; invoiceUsesQRBill rejects it through its own
    // credit-note check instead.
    return util::str(invoice, "status") == "paid" && !model::isCreditNote(invoice);
}

bool invoiceUsesSeal(const Json& invoice) { return util::field(invoice, "includeSeal") != false; }

bool invoiceUsesQRBill(const Json& invoice, const Json& config)
{
    if (!invoice.is_object())
        return false;
    // A payment part must ask for 0.01 or more: a zero amount is as invalid for the scanner as a negative one.
    invoicing::Totals totals = invoicing::calcInvoice(invoice, config);
    // Written as !(total > 0) so a NaN total is rejected as well. The centimes check also rejects
    // a positive total whose exact centimes are 0, which would print as 0.00.
    if (!(totals.total > 0) || util::exactCentimes(totals.total) == 0)
        return false;
    if (model::isCreditNote(invoice))
        return false;
    // Printing a payment part on a paid invoice invites paying twice.
    if (invoiceIsSettled(invoice))
        return false;
    if (billingIban(config, invoice).empty())
        return false;
    // billingIban falls back to the plain IBAN when includeQR is false, so this explicit check is
    // what switches the payment part off.
    if (util::field(invoice, "includeQR") == false)
        return false;
    return true;
}

std::string buildQRBillPayload(const Json& invoice, const Json& config, const Json& client, std::string_view lang)
{
    // Default-constructed strings are used on purpose: every line not assigned stays empty. This
    // is how the ultimate creditor lines, the amount under an instalment plan and the debtor block
    // without a client name are written.
    std::array<std::string, PAYLOAD_LINES> line;
    // Compacting removes blanks and upper-cases the account, giving the 21-character shape the
    // validator checks. The same compact value decides between QRR and SCOR below.
    std::string account = compactIban(billingIban(config, invoice));

    line[0] = "SPC";
    line[1] = "0200";
    line[2] = "1";
    line[3] = account;
    line[4] = "S";
    line[5] = cut(config, "name", PARTY_NAME_MAX);
    line[6] = cut(config, "street", STREET_MAX);
    line[7] = cut(config, "number", BUILDING_MAX);
    line[8] = cut(config, "zip", POSTAL_CODE_MAX);
    line[9] = cut(config, "city", TOWN_MAX);
    line[10] = countryOf(config);
    // Lines 12-18: no ultimate creditor.

    // With an instalment plan the payer types the instalment amount.
    if (!hasInstalmentPlan(invoice))
        line[18] = util::fmtAmountPlain(invoicing::calcInvoice(invoice, config).total);
    // The currency is taken from the invoice first, then the profile, then "CHF". Any other stored
    // code is copied through unchanged, and the validator reports it.
    std::string currency = textOrEmpty(invoice, "currency");
    if (currency.empty())
        currency = textOrEmpty(config, "currency");
    line[19] = currency.empty() ? "CHF" : currency;

    if (util::truthy(client, "name")) {
        line[20] = "S";
        line[21] = cut(client, "name", PARTY_NAME_MAX);
        line[22] = cut(client, "street", STREET_MAX);
        line[23] = cut(client, "number", BUILDING_MAX);
        line[24] = cut(client, "zip", POSTAL_CODE_MAX);
        line[25] = cut(client, "city", TOWN_MAX);
        line[26] = countryOf(client);
    }

    std::string refNumber = model::invoiceRefNumber(invoice);
    // A QR-IBAN must carry a QRR reference (validator rule 11). generateQRRReference always
    // returns 27 digits, even for a number without digits.
    if (isQRIBAN(account)) {
        line[27] = "QRR";
        line[28] = generateQRRReference(refNumber);
    } else if (auto scor = generateScorReference(refNumber)) {
        line[27] = "SCOR";
        line[28] = *scor;
    } else {
        line[27] = "NON";
    }
    // The message is the translated word for invoice, a blank and the reference number, cut to 140
    // characters as a whole.
    line[29] = util::cutCodePoints(i18n::t(lang, "invoice.singular") + " " + refNumber, MESSAGE_MAX);
    line[30] = "EPD";

    // The 256 passed to reserve is only a capacity hint; the string grows past it as needed.
    std::string payload;
    payload.reserve(256);
    for (std::size_t i = 0; i < PAYLOAD_LINES; ++i) {
        if (i > 0)
            payload.push_back('\n');
        payload += line[i];
    }
    return payload;
}

}
