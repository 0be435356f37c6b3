/*
 * Checks that every invoicing outcome the screens can report has its words in every interface
 * language. Refusals, effects and questions are mapped to translation keys, and each key is looked
 * up in each language's key list, either as a plain key or as a "_one"/"_other" pair. Outcomes
 * with nothing to say must map to an empty key. The tests also cover the credit-note wording, the
 * shape of each question's dialog, and the cutting of the closing question from the validation
 * warning.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/invoices/invoice_screen_state.h"
#include "app/invoices/outcome_text.h"
#include "core/i18n/i18n.h"

using namespace fenira::app::invoicescreens;
using fenira::invoicing::Effect;
using fenira::invoicing::Question;
using fenira::invoicing::Refusal;

namespace {

// Every key must have a text in every language: a missing one would show the raw key to the user. A counted
// text has its two forms instead.
void expectKnownEverywhere(const std::string& key)
{
    // An empty key is what an outcome without text yields, so reaching this check with one means a
    // listed outcome has lost its words.
    ASSERT_FALSE(key.empty());
    for (const auto& lang : fenira::i18n::i18nLangCodes()) {
        auto keys = fenira::i18n::keys(lang);
        auto has = [&](const std::string& name) { return std::find(keys.begin(), keys.end(), name) != keys.end(); };
        // For a counted text "x", the pair "x_one" and "x_other" is accepted in place of "x"
        // itself.
        EXPECT_TRUE(has(key) || (has(key + "_one") && has(key + "_other"))) << key << " in " << lang;
    }
}

}

TEST(OutcomeText, EveryRefusalWithSomethingToSayHasText)
{
    for (Refusal refusal : { Refusal::DraftMissing, Refusal::NoClient, Refusal::NoItems, Refusal::NegativeTotal,
             Refusal::NumberTaken, Refusal::NoneToMarkPaid, Refusal::Failed }) {
        // The failure is tagged with the enum's integer value, because the key itself may be the
        // empty string that failed.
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
    // A credit note is named as one where the words name the document.
    for (Effect effect : { Effect::Saved, Effect::Deleted, Effect::Duplicated }) {
        SCOPED_TRACE(static_cast<int>(effect));
        std::string key = effectKey(effect, DocKind::CreditNote);
        expectKnownEverywhere(key);
        // The credit-note wording must be a key of its own, not the invoice key reused.
        EXPECT_NE(key, effectKey(effect));
        EXPECT_NE(fenira::i18n::t("en", key).find("Credit note"), std::string::npos) << key;
    }
    // The count of marked invoices is the one placeholder an effect fills.
    for (const char* form : { "_one", "_other" }) {
        // Both plural forms of the batch mark-paid message must name exactly the one placeholder
        // "n".
        auto names = fenira::i18n::placeholders(fenira::i18n::t("en", effectKey(Effect::SelectedMarkedPaid) + form));
        EXPECT_EQ(names, std::vector<std::string> { "n" });
    }
}

TEST(OutcomeText, EveryQuestionHasItsDialog)
{
    struct Case {
        Question question;
        bool titled;
        bool ownButton;
        bool danger;
    };
    // Each row says whether the dialog has its own title key, its own confirm-button key and a
    // danger-styled confirm. An empty key is expected exactly where the row says false.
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
    // Deleting a credit note changes the body key only, and its English text must say "credit
    // note" in lower case.
    QuestionText deleteCredit = questionText(Question::DeleteInvoice, DocKind::CreditNote);
    expectKnownEverywhere(deleteCredit.bodyKey);
    EXPECT_NE(fenira::i18n::t("en", deleteCredit.bodyKey).find("credit note"), std::string::npos);
}

// The detail's validation note drops the question that belongs to the dialog, in every language.
TEST(OutcomeText, ValidationWarningWithoutItsClosingQuestion)
{
    for (const auto& lang : fenira::i18n::i18nLangCodes()) {
        SCOPED_TRACE(lang);
        std::string text = fenira::i18n::t(lang, "qr.invalid_warn");
        std::string note = withoutClosingQuestion(text);
        // The cut note keeps no question mark and still ends with the "{err}." sentence, so the
        // error placeholder survives the cut.
        EXPECT_EQ(note.find('?'), std::string::npos) << note;
        EXPECT_TRUE(note.ends_with("{err}.")) << note;
        // The note must be an exact prefix of the full text, because the cut only removes from the
        // end.
        EXPECT_EQ(text.substr(0, note.size()), note);
    }
    EXPECT_EQ(withoutClosingQuestion("No question here."), "No question here.");
    // A text that is a single question and nothing else comes back whole.
    EXPECT_EQ(withoutClosingQuestion("Why?"), "Why?");
}
