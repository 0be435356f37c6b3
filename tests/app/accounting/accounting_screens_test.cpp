// The books' hooks in the running app.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/accounting/accounting.h"

namespace fenira::app::testing {
namespace {

    std::string nameOf(const model::State& state, const std::string& number)
    {
        for (const auto& account : state.accounts)
            if (util::str(account, "number") == number)
                return util::str(account, "name");
        return {};
    }

    // Switching the interface language renames the standard accounts that still carry a standard name and saves
    // them; an account the user renamed keeps its name.
    TEST_F(AppTest, LanguageChangeRenamesTheStandardAccounts)
    {
        start();
        app.state().lang = "en";
        app.state().accounts = accounting::defaultChart("en");
        for (auto& account : app.state().accounts)
            if (util::str(account, "number") == "6000")
                account["name"] = "Büro Zürich";
        int saves = storage.saves;
        app.handleEvent(Json {
            { "type", "change" }, { "action", "setLang" }, { "args", { { "code", "fr" } } }, { "value", "fr" } });
        ASSERT_EQ(app.state().lang, "fr");
        EXPECT_EQ(nameOf(app.state(), "1020"), std::string(accounting::findDefaultAccount("1020")->name("fr")));
        EXPECT_NE(nameOf(app.state(), "1020"), std::string(accounting::findDefaultAccount("1020")->name("en")));
        EXPECT_EQ(nameOf(app.state(), "6000"), "Büro Zürich");
        EXPECT_GT(storage.saves, saves);
    }

}
}
