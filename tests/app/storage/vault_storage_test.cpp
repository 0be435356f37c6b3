#include <gtest/gtest.h>

#include "../../core/storage/storage_test_support.h"
#include "app/app.h"
#include "app/storage/vault_storage.h"
#include "core/protection/protection.h"
#include "host/fake/fake_host.h"

using namespace fenira;
using fenira::test::readText;

namespace {

// The app on a real data folder, with the fake host standing in for the window.
struct Session {
    const std::filesystem::path& dir;
    host::FakeHost host { dir };
    app::VaultStorage storage { dir, [this](std::function<void()> task) { host.postToUiThread(std::move(task)); } };
    app::App app { host, storage };

    explicit Session(const std::filesystem::path& directory)
        : dir(directory)
    {
        storage.attach(app);
        app.start();
    }
    // Lets the save worker finish and runs what it handed back to the UI thread, until nothing is left.
    void settle()
    {
        for (int round = 0; round < 6; ++round) {
            storage.pipeline().drain();
            host.runPosted();
        }
    }
    void submit(const std::string& action, Json form)
    {
        app.handleEvent(Json { { "type", "submit" }, { "action", action }, { "args", Json::object() }, { "value", nullptr }, { "form", form } });
        settle();
    }
    std::string html()
    {
        app.render();
        app.flush();
        return host.lastHtml();
    }
    bool toasted(const std::string& text)
    {
        for (const auto& toast : host.toasts())
            if (toast.dump().find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST(VaultStorage, ProtectLockUnlockAndKeepTheLastEdit)
{
    test::TempDir dir;
    {
        Session s(dir.path());
        s.app.completeSetup();
        s.settle();
        auto plain = readText(dir / "vault.json");
        ASSERT_FALSE(plain.empty());
        EXPECT_FALSE(protection::isEncrypted(plain));

        s.submit("sec.enable", { { "password", "short7!" }, { "confirm", "short7!" }, { "minutes", "15" } });
        EXPECT_FALSE(s.app.state().isEncrypted);
        EXPECT_TRUE(s.toasted(s.app.t("sec.password_min")));

        s.submit("sec.enable", { { "password", "correct-horse" }, { "confirm", "correct-horse" }, { "minutes", "10" } });
        ASSERT_TRUE(s.app.state().isEncrypted);
        EXPECT_TRUE(protection::isEncrypted(readText(dir / "vault.json")));
        EXPECT_TRUE(protection::isEncrypted(readText(dir / "vault.json.bak")));
        EXPECT_NE(s.html().find("recovery-key-dialog"), std::string::npos);
        EXPECT_TRUE(s.app.state().config["recoveryKeyAt"].is_string());

        // Ctrl+L right after an edit: the edit is stored before the data leaves memory.
        s.app.state().config["name"] = "Edited just before the lock";
        s.app.saveState();
        s.app.hooks().lockNow(s.app);
        EXPECT_TRUE(s.app.state().locked);
        std::string lockedHtml = s.html();
        EXPECT_NE(lockedHtml.find("lock-form"), std::string::npos) << lockedHtml.substr(0, 600);
        s.settle();
    }
    Session again(dir.path());
    EXPECT_TRUE(again.app.state().locked);
    again.submit("lock.unlock", { { "password", "wrong-horse" } });
    EXPECT_TRUE(again.app.state().locked);
    EXPECT_TRUE(again.toasted(again.app.t("lock.pw_wrong")));
    again.submit("lock.unlock", { { "password", "correct-horse" } });
    ASSERT_FALSE(again.app.state().locked);
    EXPECT_EQ(util::str(again.app.state().config, "name"), "Edited just before the lock");
    EXPECT_EQ(again.app.state().config["lockMinutes"], 10);
}

TEST(VaultStorage, RecoveryScreenForUnreadableData)
{
    test::TempDir dir;
    test::writeText(dir / "vault.json", "{not json");
    Session s(dir.path());
    EXPECT_TRUE(s.app.state().corruptDataDetected);
    EXPECT_NE(s.html().find("recovery.download"), std::string::npos);
    s.app.saveState();
    s.settle();
    EXPECT_EQ(readText(dir / "vault.json"), "{not json");
}

}
