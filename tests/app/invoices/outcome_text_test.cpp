#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/invoices/outcome_text.h"
#include "core/i18n/i18n.h"

using namespace fenira::app::invoicescreens;
using fenira::invoicing::Effect;
using fenira::invoicing::Question;
using fenira::invoicing::Refusal;

namespace {

// Every key must have a text in every language: a missing one would show the raw key to the user.
void expectKnownEverywhere(const std::string& key)
{
    ASSERT_FALSE(key.empty());
    for (const auto& lang : fenira::i18n::i18nLangCodes()) {
        auto keys = fenira::i18n::keys(lang);
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key << " in " << lang;
    }
}

}

TEST(OutcomeText, EveryRefusalWithSomethingToSayHasText)
{
    for (Refusal refusal : { Refusal::DraftMissing, Refusal::NoClient, Refusal::NoItems, Refusal::NegativeTotal,
             Refusal::NumberTaken, Refusal::NoneToMarkPaid, Refusal::Failed }) {
        SCOPED_TRACE(static_cast<int>(refusal));
        expectKnownEverywhere(refusalKey(refusal));
    }
    // Nothing was refused, or the tick did not apply: no toast at all.
    EXPECT_EQ(refusalKey(Refusal::None), "");
    EXPECT_EQ(refusalKey(Refusal::NotApplicable), "");
}

TEST(OutcomeText, EveryEffectHasText)
{
    for (Effect effect : { Effect::Saved, Effect::Reopened, Effect::MarkedPaid, Effect::SelectedMarkedPaid,
             Effect::Deleted, Effect::TemplateSaved, Effect::TemplateRemoved, Effect::Duplicated, Effect::FromTemplate,
             Effect::AllInstallmentsPaid }) {
        SCOPED_TRACE(static_cast<int>(effect));
        expectKnownEverywhere(effectKey(effect));
    }
    EXPECT_EQ(effectKey(Effect::None), "");
    // The count of marked invoices is the one placeholder an effect fills.
    auto names = fenira::i18n::placeholders(fenira::i18n::t("en", effectKey(Effect::SelectedMarkedPaid)));
    EXPECT_EQ(names, std::vector<std::string> { "n" });
}

TEST(OutcomeText, EveryQuestionHasItsDialog)
{
    struct Case {
        Question question;
        bool titled;
        bool ownButton;
        bool danger;
    };
    const Case cases[] = {
        { Question::DuplicateCreditNote, true, true, true },
        { Question::UnbalancedInstallments, true, true, false },
        { Question::PeriodLocked, false, false, false },
        { Question::DeleteInvoice, false, false, true },
        { Question::MarkSelectedPaid, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.question));
        QuestionText words = questionText(c.question);
        expectKnownEverywhere(words.bodyKey);
        EXPECT_EQ(!words.titleKey.empty(), c.titled);
        if (c.titled)
            expectKnownEverywhere(words.titleKey);
        EXPECT_EQ(!words.confirmKey.empty(), c.ownButton);
        if (c.ownButton)
            expectKnownEverywhere(words.confirmKey);
        EXPECT_EQ(words.danger, c.danger);
    }
}
