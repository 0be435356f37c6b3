#include <gtest/gtest.h>

#include "core/model/model.h"

using namespace fenira;

TEST(InvoiceClient, SnapshotFirstThenLiveRecord)
{
    model::State state;
    state.clients.push_back(Json { { "id", "c1" }, { "name", "Live" } });
    Json withSnapshot { { "clientId", "c1" }, { "clientSnapshot", Json { { "id", "c1" }, { "name", "Frozen" } } } };
    Json withoutSnapshot { { "clientId", "c1" } };
    Json unknown { { "clientId", "zz" } };
    EXPECT_EQ(model::invoiceClient(state, withSnapshot)["name"], "Frozen");
    EXPECT_EQ(model::invoiceClient(state, withoutSnapshot)["name"], "Live");
    EXPECT_TRUE(model::invoiceClient(state, unknown).is_null());
    EXPECT_EQ(model::findClient(state, "zz"), nullptr);
}

TEST(RecordTombstone, Table)
{
    const std::string device(32, 'd');
    struct Case {
        const char* name;
        bool syncOn;
        const char* recordRev;
        std::int64_t now;
        const char* expectedRev;
        const char* expectedDeleted;
    };
    const Case cases[] = {
        { "sync_off_records_nothing", false, "1000.0", 5000, nullptr, nullptr },
        { "later_now", true, "1000.3", 5000, "1000.3", "5000.0" },
        { "clock_ahead_of_now", true, "9000.3", 5000, "9000.3", "9000.4" },
        { "same_millis", true, "5000.0", 5000, "5000.0", "5000.1" },
        { "record_without_clock", true, nullptr, 5000, "4999.0", "5000.0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::State state;
        state.config = model::DEFAULT_CONFIG();
        state.config["sync"]["enabled"] = c.syncOn;
        Json record { { "id", "i1" } };
        if (c.recordRev)
            record["_sync"] = Json { { "rev", c.recordRev }, { "by", "x" }, { "deleted", nullptr } };
        state.invoices.push_back(record);
        model::recordTombstone(state, "i1", "invoices", device, c.now);
        if (!c.expectedRev) {
            EXPECT_TRUE(state.tombstones.empty());
            continue;
        }
        ASSERT_EQ(state.tombstones.size(), 1u);
        const Json& tombstone = state.tombstones[0];
        EXPECT_EQ(tombstone["id"], "i1");
        EXPECT_EQ(tombstone["coll"], "invoices");
        EXPECT_EQ(tombstone["_sync"]["rev"], c.expectedRev);
        EXPECT_EQ(tombstone["_sync"]["by"], device);
        EXPECT_EQ(tombstone["_sync"]["deleted"], c.expectedDeleted);
    }
}

TEST(Clock, ParseAndCompare)
{
    EXPECT_EQ(model::parseClock("1765766806123.2"), (model::Clock { 1765766806123, 2 }));
    EXPECT_EQ(model::parseClock("12"), (model::Clock { 12, 0 }));
    EXPECT_FALSE(model::parseClock("abc"));
    EXPECT_FALSE(model::parseClock("1.x"));
    EXPECT_LT(*model::parseClock("5.9"), *model::parseClock("5.10"));
}
