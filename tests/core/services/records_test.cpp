/*
 * Exercises the record side of the services module: validateService's checks and cleanup,
 * serviceKey, and the create, update, get, delete and archive operations on a State. Validation
 * reports at most one problem per field and yields a cleaned value only when there are none.
 * Create and update then refuse a draft whose key, taken from the code or else the name, already
 * belongs to another record. Each write takes the current time in milliseconds and stores it as
 * the record's ISO timestamps.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/services/services.h"
#include "core/util/util.h"

using fenira::Json;
using fenira::model::State;
using namespace fenira::services;

namespace {

constexpr std::int64_t NOW = 1773568800000; // 2026-03-15T10:00:00.000Z

Json draft(const char* name, Json extra = Json::object())
{
    // Each draft starts with a valid unitPrice of 100, so only the field under test can fail;
    // extra entries replace or add members.
    Json out = { { "name", name }, { "unitPrice", 100 } };
    for (auto& [key, value] : extra.items())
        out[key] = value;
    return out;
}

struct ValidationCase {
    const char* name;
    Json draft;
    std::optional<FieldProblem> problem; // the only problem expected, or none
};

// These are lengths the table expects to be refused; for the name, 120 still passes, so 121 is the
// first refused length.
const std::string LONG_NAME(121, 'n');
const std::string LONG_CODE(41, 'c');
const std::string LONG_CATEGORY(41, 'k');
const std::string LONG_DESCRIPTION(501, 'd');

TEST(ValidateService, Table)
{
    // Price text such as "19.99" is read as a number, 0 and 1000000 are both accepted, and a third
    // decimal is refused; blank, missing and "Infinity" are all NotANumber. Names are trimmed
    // before checking, so a trailing newline is accepted while an inner tab or DEL is a control
    // character. Descriptions may hold newlines, and vat may be given as text.
    const ValidationCase cases[] = {
        { "plain", draft("Consulting"), std::nullopt },
        { "price_two_decimals", draft("A", { { "unitPrice", 19.99 } }), std::nullopt },
        { "price_as_text", draft("A", { { "unitPrice", "19.99" } }), std::nullopt },
        { "price_zero", draft("A", { { "unitPrice", 0 } }), std::nullopt },
        { "price_maximum", draft("A", { { "unitPrice", 1000000 } }), std::nullopt },
        { "price_three_decimals", draft("A", { { "unitPrice", 19.999 } }),
            FieldProblem { "unitPrice", Rule::TooManyDecimals } },
        { "price_negative", draft("A", { { "unitPrice", -1 } }), FieldProblem { "unitPrice", Rule::Negative } },
        { "price_above_maximum", draft("A", { { "unitPrice", 1000000.01 } }),
            FieldProblem { "unitPrice", Rule::AboveMaximum } },
        { "price_text", draft("A", { { "unitPrice", "abc" } }), FieldProblem { "unitPrice", Rule::NotANumber } },
        { "price_blank", draft("A", { { "unitPrice", " " } }), FieldProblem { "unitPrice", Rule::NotANumber } },
        { "price_missing", Json { { "name", "A" } }, FieldProblem { "unitPrice", Rule::NotANumber } },
        { "price_infinite", draft("A", { { "unitPrice", "Infinity" } }),
            FieldProblem { "unitPrice", Rule::NotANumber } },
        { "name_missing", draft(""), FieldProblem { "name", Rule::Required } },
        { "name_blank", draft("   "), FieldProblem { "name", Rule::Required } },
        { "name_120", draft(std::string(120, 'n').c_str()), std::nullopt },
        { "name_121", draft(LONG_NAME.c_str()), FieldProblem { "name", Rule::TooLong } },
        { "name_tab", draft("Con\tsulting"), FieldProblem { "name", Rule::ControlCharacters } },
        { "name_delete_char", draft("Con\x7fsulting"), FieldProblem { "name", Rule::ControlCharacters } },
        { "name_trimmed_newline_ok", draft("Consulting\n"), std::nullopt },
        { "code_41", draft("A", { { "code", LONG_CODE } }), FieldProblem { "code", Rule::TooLong } },
        { "code_newline", draft("A", { { "code", "A\n1" } }), FieldProblem { "code", Rule::ControlCharacters } },
        { "category_41", draft("A", { { "category", LONG_CATEGORY } }), FieldProblem { "category", Rule::TooLong } },
        { "category_bell", draft("A", { { "category", "Web\a" } }),
            FieldProblem { "category", Rule::ControlCharacters } },
        { "description_501", draft("A", { { "description", LONG_DESCRIPTION } }),
            FieldProblem { "description", Rule::TooLong } },
        { "description_lines_ok", draft("A", { { "description", "line one\nline two" } }), std::nullopt },
        { "unit_km", draft("A", { { "unit", "km" } }), std::nullopt },
        { "unit_unknown", draft("A", { { "unit", "Stunden" } }), FieldProblem { "unit", Rule::UnknownUnit } },
        { "vat_text", draft("A", { { "vat", "2.6" } }), std::nullopt },
        { "vat_old_rate", draft("A", { { "vat", 7.7 } }), FieldProblem { "vat", Rule::UnknownVatRate } },
        { "currency_eur", draft("A", { { "currency", "EUR" } }), std::nullopt },
        { "currency_usd", draft("A", { { "currency", "USD" } }), FieldProblem { "currency", Rule::UnknownCurrency } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Validation result = validateService(c.draft);
        if (!c.problem) {
            // Google Test builds the streamed message only when the check fails, so front() is
            // reached only when problems is not empty.
            EXPECT_TRUE(result.ok()) << result.problems.front().field;
            EXPECT_TRUE(result.value.is_object());
            continue;
        }
        // A refused draft must carry exactly one problem and no value.
        ASSERT_EQ(result.problems.size(), 1u);
        EXPECT_EQ(result.problems.front(), *c.problem);
        EXPECT_TRUE(result.value.is_null());
    }
}

TEST(ValidateService, OneProblemPerFieldInCheckingOrder)
{
    // Every field is wrong here. -5.555 is negative and also has three decimals, yet only Negative
    // is reported, and lowercase "usd" is an unknown currency.
    Json bad = { { "name", "" }, { "description", LONG_DESCRIPTION }, { "unitPrice", -5.555 }, { "unit", "x" },
        { "vat", 5 }, { "currency", "usd" }, { "category", LONG_CATEGORY }, { "code", "a\tb" } };
    auto result = validateService(bad);
    std::vector<FieldProblem> expected = { { "name", Rule::Required }, { "description", Rule::TooLong },
        { "unitPrice", Rule::Negative }, { "unit", Rule::UnknownUnit }, { "vat", Rule::UnknownVatRate },
        { "currency", Rule::UnknownCurrency }, { "category", Rule::TooLong }, { "code", Rule::ControlCharacters } };
    EXPECT_EQ(result.problems, expected);
}

TEST(ValidateService, CleansAndFillsDefaults)
{
    // Text fields are trimmed. The blank code is dropped, "120.5" becomes the number 120.5, the
    // empty unit becomes "h", the null vat becomes 8.1, the missing currency becomes "CHF", and
    // archived starts false.
    auto result = validateService(Json { { "name", "  Web design " }, { "code", "  " }, { "unitPrice", "120.5" },
        { "unit", "" }, { "vat", nullptr }, { "category", " Web " }, { "description", " Pages " } });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value["name"], "Web design");
    EXPECT_FALSE(result.value.contains("code")) << "an empty code is no code";
    EXPECT_EQ(result.value["category"], "Web");
    EXPECT_EQ(result.value["description"], "Pages");
    EXPECT_EQ(result.value["unitPrice"], 120.5);
    EXPECT_EQ(result.value["unit"], "h");
    EXPECT_EQ(result.value["vat"], 8.1);
    EXPECT_EQ(result.value["currency"], "CHF");
    EXPECT_EQ(result.value["archived"], false);
}

TEST(ServiceKey, CodeFirstThenNameInLowerCase)
{
    // The key is "c:" plus the lowercased code when there is one, otherwise "n:" plus the trimmed,
    // lowercased name. Lowering also covers Ü, and an empty code counts as none.
    EXPECT_EQ(serviceKey(Json { { "name", "Beratung" }, { "code", "AB-1" } }), "c:ab-1");
    EXPECT_EQ(serviceKey(Json { { "name", " ÜBERSETZUNG " } }), "n:übersetzung");
    EXPECT_EQ(serviceKey(Json { { "name", "X" }, { "code", "" } }), "n:x");
}

TEST(CreateService, RefusesDuplicateKeys)
{
    State state;
    ServiceIds ids;
    ASSERT_EQ(createService(state, draft("Consulting"), ids, NOW).kind, Change::Kind::Saved);
    // "consulting" lowers to the same key, n:consulting, so the second create is refused and the
    // problem is reported on name.
    auto twice = createService(state, draft("consulting"), ids, NOW);
    EXPECT_EQ(twice.kind, Change::Kind::Refused);
    EXPECT_EQ(twice.problems, (std::vector<FieldProblem> { { "name", Rule::AlreadyExists } }));

    // Same name, different codes: two articles.
    EXPECT_EQ(createService(state, draft("Screw", { { "code", "A1" } }), ids, NOW).kind, Change::Kind::Saved);
    EXPECT_EQ(createService(state, draft("Screw", { { "code", "A2" } }), ids, NOW).kind, Change::Kind::Saved);
    // Bolt's code a1 gives the key c:a1, which Screw A1 already holds, so the clash is reported on
    // code even though the names differ.
    auto sameCode = createService(state, draft("Bolt", { { "code", "a1" } }), ids, NOW);
    EXPECT_EQ(sameCode.problems, (std::vector<FieldProblem> { { "code", Rule::AlreadyExists } }));
    EXPECT_EQ(state.services.size(), 3u) << "a refusal leaves the catalogue unchanged";

    // With a key index the same refusals hold, and the index learns each new key.
    KeyIndex keys = catalogueKeys(state.services);
    EXPECT_EQ(createService(state, draft("Consulting"), ids, NOW, &keys).kind, Change::Kind::Refused);
    EXPECT_EQ(createService(state, draft("Support"), ids, NOW, &keys).kind, Change::Kind::Saved);
    EXPECT_EQ(createService(state, draft("SUPPORT"), ids, NOW, &keys).kind, Change::Kind::Refused);
    EXPECT_EQ(keys.count("n:support"), 1u);
}

TEST(CreateService, WritesTheRecord)
{
    State state;
    ServiceIds ids;
    auto made = createService(state,
        draft("Consulting", { { "unitPrice", "150" }, { "code", "C-1" }, { "currency", "EUR" }, { "unit", "gg" } }),
        ids, NOW);
    ASSERT_EQ(made.kind, Change::Kind::Saved);
    const Json& record = state.services.back();
    EXPECT_EQ(record["id"], made.id);
    // The text price "150" is stored as a number, and "gg" is an accepted unit.
    EXPECT_EQ(made.id.rfind("svc_", 0), 0u);
    EXPECT_EQ(record["unitPrice"], 150.0);
    EXPECT_EQ(record["currency"], "EUR");
    EXPECT_EQ(record["unit"], "gg");
    EXPECT_EQ(record["createdAt"], "2026-03-15T10:00:00.000Z");
    EXPECT_EQ(record["updatedAt"], "2026-03-15T10:00:00.000Z");
    EXPECT_EQ(record.begin().key(), "id");
}

TEST(ServiceIds, DistinctWithinOneMillisecond)
{
    ServiceIds ids;
    std::set<std::string> seen;
    // All 5000 ids share one millisecond, so their differences cannot come from the time.
    for (int i = 0; i < 5000; ++i)
        seen.insert(ids.next(NOW));
    EXPECT_EQ(seen.size(), 5000u);
}

class UpdateServiceTest : public ::testing::Test {
protected:
    // Each test starts from Consulting (key n:consulting) and Design with code D1 (key c:d1).
    void SetUp() override
    {
        first = createService(state, draft("Consulting"), ids, NOW).id;
        second = createService(state, draft("Design", { { "code", "D1" } }), ids, NOW).id;
    }
    State state;
    ServiceIds ids;
    std::string first, second;
};

TEST_F(UpdateServiceTest, RenamingOntoAnotherKeyIsRefused)
{
    // Design keeps code D1, so its key stays c:d1 and the new name clashes with nothing.
    auto onName = updateService(state, second, draft("consulting", { { "code", "D1" } }), NOW + 1);
    EXPECT_EQ(onName.kind, Change::Kind::Saved) << "with its code D1 the service keeps its own key";
    auto onCode = updateService(state, first, draft("Other", { { "code", "d1" } }), NOW + 1);
    EXPECT_EQ(onCode.problems, (std::vector<FieldProblem> { { "code", Rule::AlreadyExists } }));
    // Clearing the code turns Design's key into n:consulting, which Consulting holds, so the clash
    // is on name.
    auto clash = updateService(state, second, draft("Consulting", { { "code", "" } }), NOW + 1);
    EXPECT_EQ(clash.problems, (std::vector<FieldProblem> { { "name", Rule::AlreadyExists } }));
    // Its own key is no clash.
    EXPECT_EQ(updateService(state, first, draft("CONSULTING"), NOW + 1).kind, Change::Kind::Saved);
}

TEST_F(UpdateServiceTest, KeepsArchivedWhenTheDraftIsSilentAndOtherMembers)
{
    Json& record = state.services[0];
    // The draft never carries _sync, and the checks below expect it, createdAt and the archived
    // flag to survive updates that omit them.
    record["_sync"] = Json { { "rev", "1.0" }, { "by", "local" }, { "deleted", nullptr } };
    ASSERT_EQ(
        updateService(state, first, draft("Consulting", { { "archived", true } }), NOW + 1).kind, Change::Kind::Saved);
    // The editor sends no archived flag.
    ASSERT_EQ(
        updateService(state, first, draft("Consulting", { { "unitPrice", 180 } }), NOW + 2).kind, Change::Kind::Saved);
    EXPECT_EQ(record["archived"], true);
    EXPECT_EQ(record["unitPrice"], 180.0);
    EXPECT_EQ(record["_sync"]["rev"], "1.0");
    EXPECT_EQ(record["createdAt"], "2026-03-15T10:00:00.000Z");
    // updatedAt comes from the now argument of the last update, NOW + 2, so its milliseconds read
    // .002.
    EXPECT_EQ(record["updatedAt"], "2026-03-15T10:00:00.002Z");
    ASSERT_EQ(
        updateService(state, first, draft("Consulting", { { "archived", false } }), NOW + 3).kind, Change::Kind::Saved);
    EXPECT_EQ(record["archived"], false);
}

TEST_F(UpdateServiceTest, RemovesACodeThatWasCleared)
{
    // A one-space code trims to empty, and the update removes the member rather than storing it.
    ASSERT_EQ(updateService(state, second, draft("Design", { { "code", " " } }), NOW).kind, Change::Kind::Saved);
    EXPECT_FALSE(state.services[1].contains("code"));
}

TEST_F(UpdateServiceTest, MissingIdIsNotFoundAndInvalidDraftChangesNothing)
{
    EXPECT_EQ(updateService(state, "svc_gone", draft("X"), NOW).kind, Change::Kind::NotFound);
    // This copy shows that the refused update left the catalogue exactly as it was.
    Json before = state.services;
    auto refused = updateService(state, first, draft("Consulting", { { "unitPrice", -1 } }), NOW);
    EXPECT_EQ(refused.kind, Change::Kind::Refused);
    EXPECT_EQ(state.services, before);
}

TEST_F(UpdateServiceTest, DeleteAndGet)
{
    ASSERT_NE(getService(state, second), nullptr);
    // deleteService reports whether a record was removed, so a second call on the same id returns
    // false.
    EXPECT_TRUE(deleteService(state, first));
    EXPECT_FALSE(deleteService(state, first));
    EXPECT_EQ(getService(state, first), nullptr);
    EXPECT_EQ(state.services.size(), 1u);
    EXPECT_EQ(getService(state, ""), nullptr);
}

TEST_F(UpdateServiceTest, ArchivingKeepsEveryOtherField)
{
    // Stored before today's limits: a 60-character category that the editor would refuse.
    state.services[0]["category"] = std::string(60, 'k');
    Json before = state.services[0];
    // setServiceArchived does not run validation: the 60-character category survives, while
    // archived and updatedAt (NOW + 5, .005) change.
    EXPECT_TRUE(setServiceArchived(state, first, true, NOW + 5));
    EXPECT_EQ(state.services[0]["archived"], true);
    EXPECT_EQ(state.services[0]["category"], before["category"]);
    EXPECT_EQ(state.services[0]["updatedAt"], "2026-03-15T10:00:00.005Z");
    EXPECT_TRUE(setServiceArchived(state, first, false, NOW + 6));
    EXPECT_EQ(state.services[0]["archived"], false);
    EXPECT_FALSE(setServiceArchived(state, "svc_gone", true, NOW));
}

TEST(ListCategories, DistinctTrimmedInCollationOrder)
{
    // " ärzte " and "ärzte" collapse into one trimmed entry and Zubehör appears once. The empty
    // category, the record without one and the plain string add nothing, and German collation puts
    // ärzte before Beratung.
    Json services = Json::array({ Json { { "category", "Zubehör" } }, Json { { "category", " ärzte " } },
        Json { { "category", "" } }, Json { { "category", "Beratung" } }, Json { { "category", "Zubehör" } },
        Json { { "name", "none" } }, Json { { "category", "ärzte" } }, "not a record" });
    EXPECT_EQ(listCategories(services, "de"), (std::vector<std::string> { "ärzte", "Beratung", "Zubehör" }));
}

}
