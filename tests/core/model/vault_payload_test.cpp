/*
 * Covers how the whole state becomes vault text and is read back. serializeVault writes a fixed
 * set of keys in a fixed order. payloadTypesValid checks the shape of a parsed payload before
 * applyPayload loads it. snapshotPayload builds an export copy without secrets or sync
 * bookkeeping, and wipeLocalData returns the state to that of a fresh installation. A round trip
 * through JSON.stringify in Node shows that parsing and writing again reproduces the same bytes.
 */
#include <gtest/gtest.h>

#include "core/model/model.h"
#include "core/util/json.h"
#include "support/node.h"

using namespace fenira;

TEST(SerializeVault, ElevenKeysInFixedOrderWithEmptyValues)
{
    model::State state;
    state.services = nullptr;
    state.journal = nullptr;
    state.journalMeta = nullptr;
    // Null services and journal are written as empty arrays, while null config, openings and
    // journalMeta stay null. In a default State, budget and _rev come out as empty objects.
    EXPECT_EQ(model::serializeVault(state),
        R"({"config":null,"clients":[],"invoices":[],"services":[],"accounts":[],"journal":[],"openings":null,"budget":{},"journalMeta":null,"_tombstones":[],"_rev":{}})");
}

TEST(PayloadTypes, CorruptWhenACollectionHasTheWrongType)
{
    struct Case {
        const char* name;
        const char* payload;
        bool valid;
    };
    // Absent keys and a null config pass. A key that is present must have its expected type,
    // arrays for the collections and objects for openings and budget, and the payload itself must
    // be an object.
    const Case cases[] = {
        { "empty_object", "{}", true },
        { "clients_absent", R"({"config":{},"invoices":[]})", true },
        { "clients_string", R"({"clients":"x"})", false },
        { "config_number", R"({"config":5})", false },
        { "config_null", R"({"config":null})", true },
        { "journal_object", R"({"journal":{}})", false },
        { "openings_array", R"({"openings":[]})", false },
        { "budget_string", R"({"budget":"x"})", false },
        { "not_an_object", "[1,2]", false },
        { "older_vault_without_sync_keys", R"({"config":{"name":"A"},"clients":[],"invoices":[]})", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::payloadTypesValid(Json::parse(c.payload)), c.valid);
    }
}

TEST(SnapshotPayload, DropsSecretsAndSyncBookkeepingButKeepsState)
{
    model::State state;
    state.config = model::DEFAULT_CONFIG();
    state.config["lockPinHash"] = "abc";
    state.config["bizKey"] = "secret";
    state.tombstones.push_back(Json { { "id", "x" } });
    // The time argument 0 appears as the epoch timestamp checked below. Secrets are removed only
    // from the copy, and the last two checks show that state.config still holds them.
    Json snapshot = model::snapshotPayload(state, 0);

    std::vector<std::string> keys;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "config", "clients", "invoices", "services", "accounts", "journal", "openings",
            "budget", "journalMeta", "exportedAt", "version" }));
    EXPECT_FALSE(snapshot["config"].contains("lockPinHash"));
    EXPECT_FALSE(snapshot["config"].contains("bizKey"));
    EXPECT_EQ(snapshot["version"], 3);
    EXPECT_EQ(snapshot["exportedAt"], "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(state.config["bizKey"], "secret");
    EXPECT_EQ(state.config["lockPinHash"], "abc");
}

TEST(ApplyPayload, JavaScriptWrittenVaultComesBackByteIdentical)
{
    // The object holds values that a parser and writer could easily alter. Integer-like keys are
    // put first in ascending order by JavaScript, and there is a non-ASCII name, 0.1 + 0.2, 1e21
    // and 1e-7 as JavaScript prints them. Writing the vault again must match these bytes exactly.
    auto written = test::runNode(
        "const v = { config: { name: 'Rossi SA', vatRate: 8.1, '2026': 1, future: { '10': 1, '2': 2 } },"
        " clients: [{ id: 'c', name: 'Müller', x: 0.1 + 0.2 }],"
        " invoices: [{ id: 'i', items: [{ qty: 1, price: 1e21 }], extra: 1e-7 }], services: [], accounts: [],"
        " journal: [], openings: { '1020': 5 }, budget: {}, journalMeta: { seq: 0, reg: {} }, _tombstones: [], _rev: "
        "{} };"
        "process.stdout.write(JSON.stringify(v));",
        "");
    // runNode gives no value when Node cannot be started, and the test stops here instead of
    // passing silently.
    ASSERT_TRUE(written) << "node did not run";
    auto payload = util::jsonParse(*written);
    ASSERT_TRUE(payload && model::payloadTypesValid(*payload));
    model::State state;
    model::applyPayload(state, *payload);
    EXPECT_EQ(model::serializeVault(state), *written);
}

TEST(ApplyPayload, OlderVaultGetsEmptyValues)
{
    model::State state;
    state.clients.push_back(Json { { "id", "old" } });
    // applyPayload replaces every collection, so the client set up before is gone, and missing
    // keys get empty values of the expected types.
    model::applyPayload(state, Json::parse(R"({"config":{"name":"A"}})"));
    EXPECT_TRUE(state.clients.empty());
    EXPECT_TRUE(state.tombstones.is_array());
    EXPECT_TRUE(state.rev.is_object());
    EXPECT_TRUE(state.journalMeta.is_null());
}

TEST(WipeLocalData, LeavesAFreshInstallation)
{
    model::State state;
    state.config = Json { { "name", "A" } };
    state.invoices.push_back(Json { { "id", "i" } });
    state.isEncrypted = true;
    model::wipeLocalData(state);
    EXPECT_EQ(state.config, model::DEFAULT_CONFIG());
    EXPECT_TRUE(state.invoices.empty());
    EXPECT_FALSE(state.isEncrypted);
    EXPECT_EQ(state.journalMeta, Json::parse(R"({"seq":0,"reg":{}})"));
}

TEST(ApplyPayload, MovingGivesWhatCopyingGives)
{
    // The first payload is complete plus an extra key, the second gives several keys the wrong
    // type, and the third is empty. Each must load the same way whether it is copied or moved.
    const char* payloads[] = {
        R"({"config":{"name":"A"},"clients":[{"id":"c"}],"invoices":[{"id":"i","items":[]}],"services":[],
            "accounts":[],"journal":[{"id":"j"}],"openings":{"1020":5},"budget":{"2026":{}},
            "journalMeta":{"seq":3,"reg":{}},"_tombstones":[{"id":"x"}],"_rev":{"config":"1.0"},"extra":1})",
        R"({"config":null,"clients":null,"openings":[1],"budget":[],"journalMeta":[],"_tombstones":{},"_rev":[]})",
        R"({})",
    };
    for (const char* text : payloads) {
        SCOPED_TRACE(text);
        Json payload = Json::parse(text);
        model::State copied;
        model::applyPayload(copied, payload);
        model::State moved;
        // Json(payload) is a temporary, so this call receives an rvalue, while the call above
        // receives an lvalue.
        model::applyPayload(moved, Json(payload));
        EXPECT_EQ(model::serializeVault(moved), model::serializeVault(copied));
        for (auto [a, b] :
            { std::pair { &moved.openings, &copied.openings }, { &moved.journalMeta, &copied.journalMeta },
                { &moved.budget, &copied.budget }, { &moved.tombstones, &copied.tombstones } })
            EXPECT_EQ(*a, *b);
    }
}
