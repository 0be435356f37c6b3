/*
 * Tests SnapshotTaker, which turns the live State into a snapshot that keeps the data as it was
 * when taken. Each take compares the state with the previous snapshot, shares the records that did
 * not change and copies only those that did. serializeSnapshot of any snapshot must equal
 * serializeVault of the state it came from. A fixed list of edits and a seeded random walk check
 * this after every step, and further tests check sharing, clear, prime and snapshotFrom.
 */
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "core/util/json.h"

using namespace fenira;

namespace {

// Five clients and eight invoices give the changes below enough records to edit, move and remove.
// The entry in rev makes that map serialize as non-empty.
model::State smallBook()
{
    model::State state;
    state.config = model::DEFAULT_CONFIG();
    state.config["name"] = "Müller AG";
    for (int c = 0; c < 5; ++c)
        state.clients.push_back(Json { { "id", "c" + std::to_string(c) }, { "name", "Kunde " + std::to_string(c) } });
    for (int i = 0; i < 8; ++i)
        state.invoices.push_back(Json { { "id", "i" + std::to_string(i) }, { "status", "open" }, { "total", 100 + i },
            { "items", Json::array({ Json { { "qty", 1 }, { "price", 80.5 }, { "vatRate", 8.1 } } }) } });
    state.openings = Json { { "1020", 5 } };
    state.rev = Json { { "config", "1.0" } };
    return state;
}

struct Change {
    const char* name;
    std::function<void(model::State&)> apply;
};

// The changes run in order on one state, so each starts from the result of the one before. Several
// keep the values equal while the text changes. 101.0 compares equal to 101 under Json equality
// but is written differently. Another change adds a copy of a record under the same id, and
// another moves a member to the end of its object.
const Change kChanges[] = {
    { "nothing", [](model::State&) {} },
    { "edit_field", [](model::State& s) { s.invoices[3]["status"] = "paid"; } },
    { "edit_nested", [](model::State& s) { s.invoices[2]["items"][0]["qty"] = 5; } },
    { "same_number_other_type", [](model::State& s) { s.invoices[1]["total"] = 101.0; } },
    { "insert_front",
        [](model::State& s) {
            s.invoices.insert(s.invoices.begin(), Json { { "id", "new" } });
        } },
    { "remove_middle", [](model::State& s) { s.invoices.erase(s.invoices.begin() + 4); } },
    { "swap", [](model::State& s) { std::swap(s.invoices[0], s.invoices[5]); } },
    { "repeated_id_changed",
        [](model::State& s) {
            Json twin = s.invoices[2];
            twin["status"] = "cancelled";
            s.invoices.push_back(twin);
        } },
    { "member_order",
        [](model::State& s) {
            // Erasing status and adding it again makes it the last member, since member order is
            // kept, so the written text changes though every value is the same.
            Json status = s.invoices[6]["status"];
            s.invoices[6].erase("status");
            s.invoices[6]["status"] = status;
        } },
    { "non_object_records",
        [](model::State& s) {
            // Records that are not objects must pass through a take as well.
            s.invoices.push_back(42);
            s.invoices.push_back("text");
            s.clients.push_back(nullptr);
        } },
    { "config_changed", [](model::State& s) { s.config["iban"] = "CH93 0076 2011 6238 5295 7"; } },
    { "tombstones",
        [](model::State& s) {
            s.tombstones.push_back(Json { { "id", "c1" }, { "at", "5.0" } });
        } },
    { "client_removed", [](model::State& s) { s.clients.erase(s.clients.begin()); } },
    { "members_of_other_types",
        [](model::State& s) {
            // Every member is given a Json type other than its usual one, so the snapshot must not
            // assume arrays or objects.
            s.services = "x";
            s.budget = Json::array();
            s.journalMeta = 5;
            s.openings = Json::array();
            s.rev = nullptr;
            s.tombstones = Json::object();
        } },
    { "config_null", [](model::State& s) { s.config = nullptr; } },
    { "everything_gone", [](model::State& s) { s = model::State(); } },
    { "book_again", [](model::State& s) { s = smallBook(); } },
};

}

// After every kind of change, a snapshot writes exactly what serializeVault writes for the state.
TEST(SnapshotTaker, WritesWhatTheStateWouldAfterEveryKindOfChange)
{
    model::State state = smallBook();
    model::SnapshotTaker snapshots;
    for (const auto& change : kChanges) {
        SCOPED_TRACE(change.name);
        change.apply(state);
        auto snapshot = snapshots.take(state);
        EXPECT_EQ(model::serializeSnapshot(*snapshot), model::serializeVault(state));
    }
}

TEST(SnapshotTaker, WritesWhatTheStateWouldAfterRandomEdits)
{
    // The fixed seed makes all 400 rounds repeat the same way, so the round number in a failure
    // message can be replayed.
    std::mt19937 random(20260305);
    model::State state = smallBook();
    model::SnapshotTaker snapshots;
    for (int round = 0; round < 400; ++round) {
        // About one round in three edits clients and the rest edit invoices. at is drawn before
        // the operation so it fits the current size, and on an empty list it is 0, which only
        // insertion uses.
        Json& list = random() % 3 == 0 ? state.clients : state.invoices;
        std::size_t at = list.empty() ? 0 : random() % list.size();
        // Each round changes a field, inserts a record, erases one, swaps two or renames an id.
        // Ids are drawn from only 20 values, so repeated and reused ids are common. Case 5 leaves
        // the state as it is, so unchanged takes are checked too.
        switch (random() % 6) {
        case 0:
            if (!list.empty())
                list[at]["n"] = static_cast<int>(random() % 4);
            break;
        case 1:
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
                Json { { "id", "r" + std::to_string(random() % 20) }, { "n", static_cast<int>(random() % 4) } });
            break;
        case 2:
            if (!list.empty())
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 3:
            if (list.size() > 1)
                std::swap(list[at], list[random() % list.size()]);
            break;
        case 4:
            if (!list.empty())
                list[at]["id"] = "r" + std::to_string(random() % 20);
            break;
        default:
            break;
        }
        auto snapshot = snapshots.take(state);
        // ASSERT stops at the first bad round, since every later round builds on the same state
        // and snapshots.
        ASSERT_EQ(model::serializeSnapshot(*snapshot), model::serializeVault(state)) << "round " << round;
    }
}

// The worker writes a snapshot while the UI thread goes on changing the state: the snapshot keeps the data of
// the moment it was taken.
TEST(SnapshotTaker, SnapshotStaysAsTakenWhileTheStateChanges)
{
    model::State state = smallBook();
    model::SnapshotTaker snapshots;
    // first is kept across the edits and the second take below, and it must still serialize to the
    // text captured right after it was taken.
    auto first = snapshots.take(state);
    std::string asTaken = model::serializeVault(state);
    state.invoices[0]["status"] = "paid";
    state.invoices[1]["items"].push_back(Json { { "qty", 2 } });
    state.clients.clear();
    state.config["name"] = "Rossi SA";
    auto second = snapshots.take(state);
    state.invoices.clear();
    EXPECT_EQ(model::serializeSnapshot(*first), asTaken);
    EXPECT_NE(model::serializeSnapshot(*second), asTaken);
}

// Only what changed is copied: unchanged records are the same objects in both snapshots, also when an insertion
// moved them; a changed one is a new copy.
TEST(SnapshotTaker, SharesWhatDidNotChange)
{
    model::State state = smallBook();
    model::SnapshotTaker snapshots;
    auto before = snapshots.take(state);
    state.invoices[3]["status"] = "paid";
    state.invoices.insert(state.invoices.begin(), Json { { "id", "new" } });
    auto after = snapshots.take(state);
    // The insertion at the front moves every old invoice one place down, so old index i is
    // compared with new index i + 1. Only index 3, the edited invoice, is expected to differ.
    ASSERT_EQ(after->invoices.size(), before->invoices.size() + 1);
    for (std::size_t i = 0; i < before->invoices.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 3)
            EXPECT_NE(after->invoices[i + 1], before->invoices[i]);
        else
            EXPECT_EQ(after->invoices[i + 1], before->invoices[i]);
    }
    EXPECT_EQ(after->clients, before->clients);
    EXPECT_EQ(after->config, before->config);

    // After clear the taker holds no earlier snapshot, so the next take shares nothing with after,
    // as the client comparison shows.
    snapshots.clear();
    EXPECT_FALSE(snapshots.holdsData());
    auto fresh = snapshots.take(state);
    EXPECT_NE(fresh->clients[0], after->clients[0]);
}

TEST(SnapshotFrom, TakesTheDataAsItWouldBeWritten)
{
    model::State state = smallBook();
    state.services = "x";
    state.journalMeta = Json::array();
    std::string expected = model::serializeVault(state);
    // snapshotFrom takes a State by value, here a copy. Services of the wrong type and an array
    // journalMeta still come out exactly as serializeVault writes them.
    auto snapshot = model::snapshotFrom(model::State(state));
    EXPECT_EQ(model::serializeSnapshot(*snapshot), expected);

    model::SnapshotTaker snapshots;
    // prime sets the snapshot to compare against, so the next take of the unchanged state reuses
    // its invoices.
    snapshots.prime(snapshot);
    auto next = snapshots.take(state);
    EXPECT_EQ(next->invoices, snapshot->invoices);
}
