/*
 * Maps each typed outcome of the invoicing core to the dictionary keys that the screens show. The
 * outcomes are a refusal, an effect or a question, so the core itself never holds any user-facing
 * words. Each function is a switch over its enum. Enumerators with nothing to say break out of the
 * switch and reach an empty result after it. The DocKind argument changes the key only for
 * outcomes whose wording names the document.
 */
#include "app/invoices/outcome_text.h"

namespace fenira::app::invoicescreens {

using invoicing::Effect;
using invoicing::Question;
using invoicing::Refusal;

// Refusal::None and NotApplicable break out of the switch to the empty key at the end, which
// callers read as nothing to tell the user.
std::string refusalKey(Refusal refusal)
{
    switch (refusal) {
    case Refusal::DraftMissing:
        return "toast.draft_not_found";
    case Refusal::NoClient:
        return "toast.no_client";
    case Refusal::NoItems:
        return "toast.no_items";
    case Refusal::NegativeTotal:
        return "invoice.negative_total";
    case Refusal::NumberTaken:
        return "invoice.num_duplicate";
    case Refusal::NoneToMarkPaid:
        return "batch.paid_none";
    case Refusal::Failed:
        return "toast.save_failed";
    case Refusal::None:
    case Refusal::NotApplicable:
        break;
    }
    return {};
}

// Only Saved, Deleted and Duplicated have a separate credit-note wording; every other effect
// returns the same key for both document kinds.
std::string effectKey(Effect effect, DocKind kind)
{
    bool credit = kind == DocKind::CreditNote;
    switch (effect) {
    case Effect::Saved:
        return credit ? "toast.cn_saved" : "toast.invoice_saved";
    case Effect::Reopened:
        return "toast.invoice_open";
    case Effect::MarkedPaid:
        return "toast.invoice_paid";
    case Effect::SelectedMarkedPaid:
        return "toast.invoices_paid";
    case Effect::Deleted:
        return credit ? "toast.cn_deleted" : "toast.invoice_deleted";
    case Effect::TemplateSaved:
        return "toast.template_saved";
    case Effect::TemplateRemoved:
        return "toast.template_removed";
    case Effect::Duplicated:
        return credit ? "toast.cn_duplicated" : "toast.invoice_duplicated";
    case Effect::FromTemplate:
        return "toast.from_template";
    case Effect::AllInstallmentsPaid:
        return "inst.all_paid_toast";
    case Effect::None:
        break;
    }
    return {};
}

// Fields are title, body, confirm and danger in that order; an empty title or confirm key leaves
// the dialog's standard text. PeriodLocked, for example, gives only a body key and no danger
// styling, while DeleteInvoice picks its body by document kind.
QuestionText questionText(Question question, DocKind kind)
{
    switch (question) {
    case Question::DuplicateCreditNote:
        return { "cn.dup_title", "cn.dup_body", "cn.dup_continue", true };
    case Question::UnbalancedInstallments:
        return { "inst.unbalanced_title", "inst.unbalanced_body", "inst.redistribute_btn", false };
    case Question::PeriodLocked:
        return { "", "acc.period_locked_warn", "", false };
    case Question::DeleteInvoice:
        return { "", kind == DocKind::CreditNote ? "cn.delete_confirm" : "invoice.delete_confirm", "", true };
    case Question::MarkSelectedPaid:
        return { "", "batch.paid_confirm", "", false };
    case Question::None:
        break;
    }
    return {};
}

}
