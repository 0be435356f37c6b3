/*
 * Collects what an invoice document needs from the stored state and renders it. invoiceDocInput
 * finds the invoice by id and derives the client, print language, totals, per-line nets and
 * QR-bill data string. It also derives a credit note's related number, bank details, references,
 * the payment plan and, when asked, a seal. renderInvoiceDocument passes this input to
 * buildInvoiceDocument and turns thrown exceptions into errors, while qrInvalidWarning checks a
 * finished document's QR-bill data string on its own.
 */
#include <algorithm>

#include "core/i18n/i18n.h"
#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"
#include "docs/docs.h"

namespace fenira::docs {

// Returns the first object whose id matches, or null for an empty id or a state without an invoice
// array.
static const Json* findInvoice(const model::State& state, std::string_view id)
{
    if (!state.invoices.is_array() || id.empty())
        return nullptr;
    for (const auto& invoice : state.invoices)
        if (invoice.is_object() && util::str(invoice, "id") == id)
            return &invoice;
    return nullptr;
}

Result<SealView> sealView(const Json& invoice, const Json& client, const Json& config, const seal::SealInput& sealing)
{
    // The seal may set `_issuedNumber`; the document is drawn from the record as stored, so a copy is sealed.
    Json copy = invoice;
    auto sealed = seal::seal(copy, client, config, sealing);
    if (!sealed)
        return tl::make_unexpected(sealed.error());
    SealView view;
    view.shortCode = sealed->shortCode;
    // The QR shows the compact form when the seal provides one and the full payload otherwise,
    // while payloadUrl always carries the full payload.
    view.qrText = sealed->qrCompact ? *sealed->qrCompact : sealed->qrPayload;
    view.payloadUrl = sealed->qrPayload;
    view.keyFingerprint = sealed->keyFingerprint;
    return view;
}

Result<InvoiceDocInput> invoiceDocInput(
    const model::State& state, std::string_view invoiceId, std::string_view uiLang, const seal::SealInput* sealing)
{
    const Json* invoice = findInvoice(state, invoiceId);
    if (!invoice)
        return fail(ErrorCode::InvoiceNotFound, std::string(invoiceId));
    InvoiceDocInput in;
    in.invoice = *invoice;
    in.config = state.config.is_object() ? state.config : Json::object();
    in.client = model::invoiceClient(state, *invoice);
    in.lang = i18n::resolvePrintLang(*invoice, in.client, uiLang);
    in.interfaceLang = std::string(uiLang);

    const invoicing::Totals totals = invoicing::calcInvoice(*invoice, in.config);
    in.totals = invoicing::totalsToJson(totals);
    // lineNets holds one net per item, in item order. An invoice without an items array leaves it
    // empty.
    if (util::isArray(*invoice, "items"))
        for (const auto& line : util::field(*invoice, "items"))
            in.lineNets.push_back(invoicing::lineNet(line));

    const bool creditNote = model::isCreditNote(*invoice);
    if (qrbill::invoiceUsesQRBill(*invoice, in.config))
        in.qrPayload = qrbill::buildQRBillPayload(*invoice, in.config, in.client, in.lang);

    if (creditNote) {
        // The related invoice's current number; the stored one when that invoice is gone.
        const Json* related = findInvoice(state, util::str(*invoice, "relatedInvoiceId"));
        in.relatedNumber = related ? util::text(*related, "number") : util::text(*invoice, "relatedInvoiceNumber");
    }

    in.iban = qrbill::compactIban(qrbill::billingIban(in.config, *invoice));
    in.bankName = util::trim(util::text(in.config, "bankName"));
    in.bankBic = util::trim(util::text(in.config, "bankBic"));
    if (in.bankName.empty() || in.bankBic.empty()) {
        if (auto bank = qrbill::bankFromIban(in.iban)) {
            if (in.bankName.empty())
                in.bankName = bank->name;
            if (in.bankBic.empty())
                in.bankBic = bank->bic;
        }
    }
    in.referenceNumber = model::invoiceRefNumber(*invoice);
    // The creditor reference is set only when one can be generated from the reference number.
    if (auto scor = qrbill::generateScorReference(in.referenceNumber))
        in.creditorReference = *scor;

    const Json& schedule = util::field(*invoice, "paymentSchedule");
    if (invoicing::hasActivePlan(*invoice)) {
        // A negative or missing rate counts as 0. At rate 0, each installment's interest is 0 and
        // the plan's rate and interest total stay unset.
        const double rate = std::max(0.0, util::numOr(schedule, "interestRate", 0));
        for (const auto& entry : util::field(schedule, "installments"))
            in.plan.push_back({ util::str(entry, "date"), util::str(entry, "label"), util::numOr(entry, "amount", 0),
                rate > 0 ? invoicing::installmentInterest(*invoice, entry, rate) : 0 });
        if (rate > 0) {
            in.planInterestRate = rate;
            in.planInterestTotal = invoicing::scheduleInterestTotal(*invoice, schedule);
        }
    }
    if (sealing && qrbill::invoiceUsesSeal(*invoice)) {
        // A failed seal leaves in.seal empty rather than failing the whole input. Without sealing
        // input, or for an invoice that does not use the seal, no seal is attempted.
        if (auto view = sealView(*invoice, in.client, in.config, *sealing))
            in.seal = std::move(*view);
    }
    return in;
}

std::string qrInvalidWarning(const Document& document)
{
    if (document.qrPayload.empty())
        return {};
    const auto validation = qrbill::validateQRBillPayload(document.qrPayload);
    if (validation.ok)
        return {};
    std::string warning;
    // Takes at most the first two validation messages, joined by a middle dot. The warning is
    // empty when there is no payload or when the payload validates.
    for (std::size_t i = 0; i < validation.errors.size() && i < 2; ++i)
        warning += (i ? " · " : "") + validation.errors[i].message;
    return warning;
}

Result<Document> renderInvoiceDocument(
    const model::State& state, std::string_view invoiceId, std::string_view uiLang, const seal::SealInput* sealing)
{
    auto input = invoiceDocInput(state, invoiceId, uiLang, sealing);
    if (!input)
        return tl::make_unexpected(input.error());
    try {
        return buildInvoiceDocument(*input);
    } catch (const std::exception& e) {
        return fail(ErrorCode::RenderFailed, e.what());
    }
}

}
