#pragma once

#include <string>

#include "core/invoicing/invoicing.h"

// The words of core/invoicing's typed outcomes: which dictionary key tells the user about a refusal, an effect
// or a question. Core returns what happened; only this file decides how it reads.
namespace fenira::app::invoicescreens {

// The error toast of a refusal; "" for Refusal::None and NotApplicable (nothing to say).
std::string refusalKey(invoicing::Refusal refusal);

// Which document an outcome is about: the words of saving, deleting and duplicating name it.
enum class DocKind { Invoice, CreditNote };

// The confirmation toast of an effect; "" for Effect::None. Vars: `n` for SelectedMarkedPaid.
std::string effectKey(invoicing::Effect effect, DocKind kind = DocKind::Invoice);

// The confirmation dialog of a question.
struct QuestionText {
    std::string titleKey; // "" for the dialog's standard title
    std::string bodyKey;
    std::string confirmKey; // "" for the dialog's standard button
    bool danger = false;
};
QuestionText questionText(invoicing::Question question, DocKind kind = DocKind::Invoice);

}
