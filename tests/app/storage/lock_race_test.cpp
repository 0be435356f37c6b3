#include <gtest/gtest.h>

#include "../../core/storage/storage_test_support.h"
#include "core/protection/protection.h"
#include "vault_session.h"

// Slow work on the worker (key derivation, a new recovery key, an unlock) races the user: a lock, a reset,
// a reload or quitting may arrive before it starts, while its result waits to be handed back, or after.
// Whatever the order, the vault afterwards opens with a password the user knows and holds every record.
using namespace fenira;
using fenira::test::VaultSession;

namespace {

constexpr const char* OLD_PASSWORD = "first-secret-horse";
constexpr const char* NEW_PASSWORD = "second-secret-horse";
constexpr int CLIENTS = 3;

enum class Operation { ChangePassword, NewRecoveryKey, Unlock };
enum class Interruption { Lock, Reset, Reload, Quit };
// Before: the interruption comes first. During: the worker has finished and its result waits for the UI
// thread. After: the operation completed.
enum class When { Before, During, After };

struct Case {
    const char* name;
    Operation operation;
    Interruption interruption;
    When when;
    const char* opensWith; // nullptr: no vault is left (a reset)
    bool lockedAtEnd;
};

constexpr Case kCases[] = {
    { "change_then_lock_before", Operation::ChangePassword, Interruption::Lock, When::Before, OLD_PASSWORD, true },
    // Ctrl+L right after "Change password": the change completes its write, then the lock follows.
    { "change_then_lock_during", Operation::ChangePassword, Interruption::Lock, When::During, NEW_PASSWORD, true },
    { "change_then_lock_after", Operation::ChangePassword, Interruption::Lock, When::After, NEW_PASSWORD, true },
    { "change_then_reload_during", Operation::ChangePassword, Interruption::Reload, When::During, NEW_PASSWORD, false },
    { "change_then_reload_after", Operation::ChangePassword, Interruption::Reload, When::After, NEW_PASSWORD, false },
    // Quitting first: the new keys are dropped; the vault keeps the old password and every record.
    { "change_then_quit_during", Operation::ChangePassword, Interruption::Quit, When::During, OLD_PASSWORD, false },
    { "recovery_key_then_lock_before", Operation::NewRecoveryKey, Interruption::Lock, When::Before, OLD_PASSWORD,
        true },
    { "recovery_key_then_lock_during", Operation::NewRecoveryKey, Interruption::Lock, When::During, OLD_PASSWORD,
        true },
    { "recovery_key_then_lock_after", Operation::NewRecoveryKey, Interruption::Lock, When::After, OLD_PASSWORD, true },
    { "recovery_key_then_reload_during", Operation::NewRecoveryKey, Interruption::Reload, When::During, OLD_PASSWORD,
        false },
    // The unlock races the reset of the locked screen: the erased data never comes back.
    { "unlock_then_reset_before", Operation::Unlock, Interruption::Reset, When::Before, nullptr, false },
    { "unlock_then_reset_during", Operation::Unlock, Interruption::Reset, When::During, nullptr, false },
    { "unlock_then_reset_after", Operation::Unlock, Interruption::Reset, When::After, OLD_PASSWORD, false },
    { "unlock_then_quit_during", Operation::Unlock, Interruption::Quit, When::During, OLD_PASSWORD, true },
};

void submit(VaultSession& s, const std::string& action, Json form)
{
    s.app.handleEvent(Json { { "type", "submit" }, { "action", action }, { "args", Json::object() },
        { "value", nullptr }, { "form", std::move(form) } });
}

void click(VaultSession& s, const std::string& action, Json args = Json::object())
{
    s.app.handleEvent(Json { { "type", "click" }, { "action", action }, { "args", std::move(args) },
        { "value", nullptr }, { "form", Json::object() } });
}

// A protected vault holding CLIENTS clients, left unlocked.
void protectedBook(VaultSession& s)
{
    s.app.completeSetup();
    for (int i = 0; i < CLIENTS; ++i)
        s.app.state().clients.push_back(
            Json { { "id", "c" + std::to_string(i) }, { "name", "Client " + std::to_string(i) } });
    s.app.saveState();
    s.settle();
    s.submit("sec.enable", { { "password", OLD_PASSWORD }, { "confirm", OLD_PASSWORD }, { "minutes", "15" } });
    s.event("rk.dismiss");
    ASSERT_TRUE(s.app.state().isEncrypted);
    ASSERT_EQ(s.app.state().clients.size(), static_cast<std::size_t>(CLIENTS));
}

void start(VaultSession& s, Operation operation)
{
    switch (operation) {
    case Operation::ChangePassword:
        submit(s, "sec.change",
            { { "current", OLD_PASSWORD }, { "password", NEW_PASSWORD }, { "confirm", NEW_PASSWORD } });
        break;
    case Operation::NewRecoveryKey:
        click(s, "sec.regenRk");
        // A key already exists: the question is answered yes.
        click(s, "confirm.ok");
        break;
    case Operation::Unlock:
        submit(s, "lock.unlock", { { "password", OLD_PASSWORD } });
        break;
    }
}

// The other program's write the reload picks up is the vault as it stands: the reload itself is the race.
void interrupt(VaultSession& s, Interruption interruption)
{
    switch (interruption) {
    case Interruption::Lock:
        click(s, "shortcut", { { "name", "lock" } });
        break;
    case Interruption::Reset:
        click(s, "lock.step", { { "step", "2" } });
        click(s, "lock.reset");
        break;
    case Interruption::Reload:
        click(s, "save.reload");
        break;
    case Interruption::Quit:
        s.app.onCloseRequest();
        break;
    }
}

// Opens the data folder afresh and unlocks it with `password`: true when that password opens it.
bool opensWith(const std::filesystem::path& dir, const char* password, std::size_t* clients)
{
    VaultSession fresh(dir);
    if (!fresh.app.state().locked)
        return false;
    fresh.submit("lock.unlock", { { "password", password } });
    if (fresh.app.state().locked)
        return false;
    *clients = fresh.app.state().clients.size();
    return true;
}

class LockRace : public testing::TestWithParam<Case> { };

TEST_P(LockRace, VaultOpensWithTheExpectedPasswordAndKeepsEveryRecord)
{
    const Case& c = GetParam();
    test::TempDir dir;
    {
        VaultSession s(dir.path());
        protectedBook(s);
        if (c.operation == Operation::Unlock) {
            s.event("shortcut", { { "name", "lock" } });
            ASSERT_TRUE(s.app.state().locked);
        }
        switch (c.when) {
        case When::Before:
            interrupt(s, c.interruption);
            s.settle();
            start(s, c.operation);
            s.settle();
            break;
        case When::During:
            start(s, c.operation);
            // The worker's result is posted and waits; the interruption comes first on the UI thread.
            s.storage.pipeline().drain();
            interrupt(s, c.interruption);
            s.settle();
            break;
        case When::After:
            start(s, c.operation);
            s.settle();
            interrupt(s, c.interruption);
            s.settle();
            break;
        }
        EXPECT_EQ(s.app.state().locked, c.lockedAtEnd);
        EXPECT_FALSE(s.storage.busy());
        if (!c.lockedAtEnd && c.opensWith && c.interruption != Interruption::Quit) {
            EXPECT_EQ(s.app.state().clients.size(), static_cast<std::size_t>(CLIENTS));
        }
        if (c.lockedAtEnd) {
            EXPECT_TRUE(s.app.state().clients.empty()) << "no record stays in memory behind the lock screen";
            EXPECT_EQ(s.html().find("recovery-key-dialog"), std::string::npos) << "no key is shown when locked";
        }
        if (!c.opensWith) {
            EXPECT_TRUE(s.app.state().clients.empty()) << "a reset is never undone by a late unlock";
            EXPECT_TRUE(s.app.state().config.is_null());
        }
    }
    if (!c.opensWith) {
        EXPECT_FALSE(std::filesystem::exists(dir / "vault.json"));
        return;
    }
    std::size_t clients = 0;
    ASSERT_TRUE(opensWith(dir.path(), c.opensWith, &clients)) << "the vault does not open with " << c.opensWith;
    EXPECT_EQ(clients, static_cast<std::size_t>(CLIENTS));
    const char* other = std::string(c.opensWith) == OLD_PASSWORD ? NEW_PASSWORD : OLD_PASSWORD;
    EXPECT_FALSE(opensWith(dir.path(), other, &clients));
}

INSTANTIATE_TEST_SUITE_P(Cases, LockRace, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A continuation started before a new epoch never runs; its stale branch does, once.
TEST(Epoch, ContinuationFromAnOlderEpochRunsOnlyItsStaleBranch)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    int ran = 0;
    int stale = 0;
    auto current = s.app.continuation([&] { ++ran; }, [&] { ++stale; });
    auto old = s.app.continuation([&] { ++ran; }, [&] { ++stale; });
    current();
    s.app.bumpEpoch();
    old();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(stale, 1);
}

// A dialog open at the lock closes: its text may name a client, and its callback would act on the emptied
// state.
TEST(LockRaceScreen, LockClosesEveryDialog)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    protectedBook(s);
    bool confirmed = false;
    s.app.confirmDialog("Delete Client 1?", [&](app::App&) { confirmed = true; });
    s.app.render();
    s.app.flush();
    ASSERT_NE(s.host.sent.back().dump().find("Delete Client 1?"), std::string::npos);
    s.event("shortcut", { { "name", "lock" } });
    ASSERT_TRUE(s.app.state().locked);
    EXPECT_EQ(s.host.sent.back().dump().find("Delete Client 1?"), std::string::npos);
    s.event("modal.ok");
    EXPECT_FALSE(confirmed);
}

// Ctrl+L while the new password is being derived: the screen says the lock follows, and it does.
TEST(LockRaceScreen, LockDuringPasswordChangeSaysItFollowsTheChange)
{
    test::TempDir dir;
    VaultSession s(dir.path());
    protectedBook(s);
    start(s, Operation::ChangePassword);
    click(s, "shortcut", { { "name", "lock" } });
    EXPECT_FALSE(s.app.state().locked);
    EXPECT_TRUE(s.storage.lockPending());
    EXPECT_TRUE(s.toasted(s.app.t("lock.after_change")));
    s.settle();
    EXPECT_TRUE(s.app.state().locked);
    EXPECT_FALSE(s.storage.lockPending());
    EXPECT_TRUE(s.toasted(s.app.t("sec.password_changed")));
}

}
