// The apply step of an import with a real .fattz written by this program, and its undo: what is added, what is
// skipped on a second import, what a configuration may change, and what an undo gives back.
#include <gtest/gtest.h>

#include "core/backup/backup.h"
#include "core/exchange/exchange.h"
#include "core/util/util.h"

namespace fenira {
namespace {

    using exchange::DuplicateAction;
    using exchange::ImportInput;
    using exchange::KeyMigration;

    // A fixed millisecond timestamp, so ids and times made during the import are repeatable.
    constexpr std::int64_t NOW = 1'765'000'000'000;

    // Builds the book the file comes from. i1 reuses a number the target already has, i2 is an
    // unnumbered credit note, and i3 points to a client not in the file. f2's zip "123" is too
    // short, s1 shares an id with a target service, and one service has no id.
    model::State sourceBook()
    {
        model::State source;
        source.deviceId = "source-device";
        source.config = Json { { "name", "Quelle AG" }, { "iban", "CH93 0076 2011 6238 5295 7" }, { "vatRate", 8.1 },
            { "bizPubKey", { { "kty", "EC" }, { "x", "file-x" } } }, { "recoveryKeyAt", 1 } };
        source.clients = Json::array(
            { { { "id", "f1" }, { "name", "Rossi SA" }, { "country", "CH" }, { "zip", "6900" }, { "paymentDays", 45 } },
                { { "id", "f2" }, { "name", "Beta GmbH" }, { "country", "CH" }, { "zip", "123" } } });
        source.invoices = Json::array({ { { "id", "i1" }, { "clientId", "f1" }, { "number", "RE-2026-001" },
                                            { "status", "open" }, { "items", Json::array() } },
            { { "id", "i2" }, { "clientId", "f2" }, { "kind", "credit" } },
            { { "id", "i3" }, { "clientId", "gone" }, { "number", "RE-2026-003" } } });
        source.services = Json::array({ { { "id", "s1" }, { "name", "Beratung (neu)" } }, { { "name", "Ohne Id" } } });
        source.accounts = Json::array({ { { "id", "acct-1020" }, { "number", "1020" } } });
        return source;
    }

    // Goes through fattzText and parseFattzImport so the input is exactly what a real .fattz
    // import reads; config and services are opted in, since they are off in a default ImportInput.
    ImportInput fattzInput(const model::State& source)
    {
        auto parsed = backup::parseFattzImport(backup::fattzText(source, {}, NOW));
        EXPECT_TRUE(parsed);
        ImportInput input;
        input.format = "fattz";
        input.fileName = "quelle.fattz";
        for (const auto& client : parsed->clients)
            input.clients.push_back(client);
        input.invoices = parsed->invoices;
        input.config = parsed->config;
        input.services = parsed->services;
        input.accounting = parsed->accounting;
        input.applyConfig = true;
        input.applyServices = true;
        return input;
    }

    // Builds the book the import lands in. It has sync on, its own key pair, the invoice number
    // RE-2026-001 already in use, and services s0 and s1 in that order.
    model::State targetBook()
    {
        model::State target;
        target.deviceId = "target-device";
        target.config = Json { { "name", "Ziel GmbH" }, { "bizKeyEnc", "v1:this-machine" },
            { "bizPubKey", { { "kty", "EC" }, { "x", "own-x" } } }, { "recoveryKeyAt", 99 },
            { "sync", { { "enabled", true } } } };
        target.clients = Json::array({ { { "id", "t1" }, { "name", "Eigen AG" }, { "country", "CH" } } });
        target.invoices = Json::array({ { { "id", "ti" }, { "clientId", "t1" }, { "number", "RE-2026-001" } } });
        target.services
            = Json::array({ { { "id", "s0" }, { "name", "Alt" } }, { { "id", "s1" }, { "name", "Beratung" } } });
        return target;
    }

    TEST(ImportApply, FattzBringsClientsLinkedInvoicesServicesAndAccountingOnce)
    {
        auto source = sourceBook();
        auto target = targetBook();
        auto input = fattzInput(source);
        auto outcome = exchange::applyImport(target, input, NOW);
        const auto& r = outcome.results;
        // Both file clients, f1 and f2, are new here.
        EXPECT_EQ(r.imported, 2u);
        // RE-2026-001 exists here; i3's client is not in the file.
        EXPECT_EQ(r.invoicesImported, 1u);
        EXPECT_EQ(r.invoicesSkipped, 2u);
        ASSERT_EQ(target.clients.size(), 3u);
        // Imported clients are appended after the existing t1, so f1 is index 1 and f2 is index 2.
        EXPECT_EQ(target.clients[1]["paymentDays"], 45);
        // A Swiss postal code that cannot be one is kept in the notes, not lost and not failing the row.
        EXPECT_FALSE(target.clients[2].contains("zip"));
        EXPECT_EQ(util::text(target.clients[2], "notes"), "CAP originale: 123");
        ASSERT_EQ(target.invoices.size(), 2u);
        const Json& credit = target.invoices[1];
        // The credit note gets a fresh id and points to the new id of f2; the file's id is kept in
        // _importId.
        EXPECT_EQ(credit["clientId"], target.clients[2]["id"]);
        EXPECT_EQ(credit["status"], "paid");
        EXPECT_EQ(credit["_importId"], "i2");
        EXPECT_NE(credit["id"], "i2");
        // Existing services first in their order, replaced in place by id; new ones after, given an id.
        ASSERT_EQ(target.services.size(), 3u);
        EXPECT_EQ(target.services[0]["name"], "Alt");
        EXPECT_EQ(target.services[1]["name"], "Beratung (neu)");
        EXPECT_FALSE(util::text(target.services[2], "id").empty());
        EXPECT_EQ(target.accounts.size(), 1u);
        // The undo record lists the added client ids and snapshots the target's two services and
        // its accounting from before the import.
        EXPECT_EQ(outcome.undo["format"], "fattz");
        EXPECT_EQ(outcome.undo["addedClientIds"].size(), 2u);
        EXPECT_EQ(outcome.undo["snapshotServices"].size(), 2u);
        EXPECT_TRUE(outcome.undo.contains("snapshotAccounting"));

        // The same file again: the clients are duplicates, the numbered and unnumbered invoices are known.
        auto again = exchange::applyImport(target, input, NOW + 1);
        EXPECT_EQ(again.results.imported, 0u);
        EXPECT_EQ(again.results.skipped, 2u);
        EXPECT_EQ(again.results.invoicesImported, 0u);
        // The second pass leaves the invoice count at 2.
        EXPECT_EQ(target.invoices.size(), 2u);
    }

    TEST(ImportApply, ConfigurationKeepsThisDeviceAndItsKeyUnlessTheFileBringsOne)
    {
        auto source = sourceBook();
        source.config["nextNumber"] = "7"; // not a number: dropped
        source.config["bankName"] = nullptr; // not text: dropped
        auto target = targetBook();
        target.config["bankName"] = "PostFinance";
        target.config["nextNumber"] = 12;
        // The file brings no private key, so no key migration happens.
        auto outcome = exchange::applyImport(target, fattzInput(source), NOW);
        EXPECT_TRUE(outcome.results.configApplied);
        EXPECT_EQ(outcome.results.key, KeyMigration::None);
        EXPECT_EQ(target.config["name"], "Quelle AG");
        EXPECT_EQ(target.config["bankName"], "PostFinance");
        EXPECT_EQ(target.config["nextNumber"], 12);
        // recoveryKeyAt and sync are this installation's own and keep the target's values, not the
        // file's.
        EXPECT_EQ(target.config["recoveryKeyAt"], 99);
        EXPECT_EQ(target.config["sync"]["enabled"], true);
        // No key in the file: this machine keeps signing as itself.
        EXPECT_EQ(target.config["bizKeyEnc"], "v1:this-machine");
        EXPECT_EQ(target.config["bizPubKey"]["x"], "own-x");
        // The undo record keeps the whole config from before, though undo does not put it back
        // (see the undo test below).
        EXPECT_EQ(outcome.undo["snapshotConfig"]["name"], "Ziel GmbH");
    }

    TEST(ImportApply, APlainKeyInTheFileIsSealedForThisMachineOrTheFailureSaid)
    {
        struct Case {
            bool protectorWorks;
            KeyMigration expected;
        };
        // Run once with a protector that succeeds (Migrated) and once with one that fails
        // (Failed).
        for (auto c : { Case { true, KeyMigration::Migrated }, Case { false, KeyMigration::Failed } }) {
            SCOPED_TRACE(c.protectorWorks);
            auto source = sourceBook();
            backup::FattzOptions options;
            options.privateKeyJwk = Json { { "kty", "EC" }, { "d", "secret" } };
            auto parsed = backup::parseFattzImport(backup::fattzText(source, options, NOW));
            ASSERT_TRUE(parsed);
            ImportInput input;
            input.config = parsed->config;
            input.applyConfig = true;
            Json handed;
            // The protector records what it was handed, so the test can check it received the
            // plain private key from the file.
            exchange::KeyProtector protect = [&](const Json& jwk) -> Result<std::string> {
                handed = jwk;
                if (!c.protectorWorks)
                    return fail(ErrorCode::SealKeyInvalid, "sealing failed");
                return std::string("v1:sealed-here");
            };
            auto target = targetBook();
            auto outcome = exchange::applyImport(target, input, NOW, protect);
            EXPECT_EQ(outcome.results.key, c.expected);
            EXPECT_EQ(handed["d"], "secret");
            // The plain private key is never stored in the config, whether sealing worked or not.
            EXPECT_FALSE(target.config.contains("bizPrivKeyJwk"));
            EXPECT_FALSE(target.config.contains("bizPrivKey"));
            if (c.protectorWorks) {
                EXPECT_EQ(target.config["bizKeyEnc"], "v1:sealed-here");
                // Taking the file's public key keeps the sealed private key and the published
                // public key as one pair.
                EXPECT_EQ(target.config["bizPubKey"]["x"], "file-x"); // one identity for the documents
            } else {
                // On failure the target's own earlier bizKeyEnc is gone too, and the protector's
                // error text is passed through unchanged.
                EXPECT_FALSE(target.config.contains("bizKeyEnc"));
                EXPECT_EQ(outcome.results.keyError, "sealing failed");
            }
        }
    }

    TEST(ImportApply, DuplicatesAreSkippedUpdatedOrKeptUnderTheNextFreeName)
    {
        struct Case {
            DuplicateAction action;
            std::vector<std::string> names;
        };
        // Skip leaves both clients; Overwrite changes c1 in place; KeepBoth adds "Muster AG (3)"
        // because "(2)" is already taken.
        for (const auto& c : { Case { DuplicateAction::Skip, { "Muster AG", "Muster AG (2)" } },
                 Case { DuplicateAction::Overwrite, { "Muster AG", "Muster AG (2)" } },
                 Case { DuplicateAction::KeepBoth, { "Muster AG", "Muster AG (2)", "Muster AG (3)" } } }) {
            model::State target;
            target.deviceId = "d";
            // c1 matches the incoming client by both name and email.
            target.clients = Json::array({ { { "id", "c1" }, { "name", "Muster AG" }, { "email", "info@muster.ch" } },
                { { "id", "c2" }, { "name", "Muster AG (2)" } } });
            ImportInput input;
            input.duplicateAction = c.action;
            input.clients = { Json { { "name", "Muster AG" }, { "email", "info@muster.ch" }, { "city", "Bern" } } };
            auto outcome = exchange::applyImport(target, input, NOW);
            std::vector<std::string> names;
            for (const auto& client : target.clients)
                names.push_back(util::text(client, "name"));
            EXPECT_EQ(names, c.names);
            if (c.action == DuplicateAction::Overwrite) {
                EXPECT_EQ(target.clients[0]["city"], "Bern");
                // The undo record keeps c1 as it was before the overwrite.
                EXPECT_EQ(outcome.undo["changedClients"][0]["id"], "c1");
            }
            if (c.action == DuplicateAction::KeepBoth) {
                // The kept copy does not carry the duplicate email as a field; it is written into
                // the notes.
                EXPECT_FALSE(target.clients[2].contains("email"));
                EXPECT_EQ(util::text(target.clients[2], "notes"), "Email: info@muster.ch");
            }
        }
    }

    TEST(ImportApply, UndoTakesBackClientsAndInvoicesButKeepsTheConfigurationAndLaterWork)
    {
        auto target = targetBook();
        auto outcome = exchange::applyImport(target, fattzInput(sourceBook()), NOW);
        // A client typed after the import; the undo must leave it in place.
        target.clients.push_back({ { "id", "later" }, { "name", "Später AG" } });
        backup::applyUndo(target, outcome.undo, target.deviceId, NOW + 5);
        ASSERT_EQ(target.clients.size(), 2u);
        EXPECT_EQ(target.clients[0]["id"], "t1");
        EXPECT_EQ(target.clients[1]["id"], "later");
        ASSERT_EQ(target.invoices.size(), 1u);
        // The configuration the import applied stays after the undo.
        EXPECT_EQ(target.config["name"], "Quelle AG");
        auto counts = backup::undoCounts(outcome.undo);
        // The counts are the two added clients and the one added invoice.
        EXPECT_EQ(counts.clients, 2u);
        EXPECT_EQ(counts.invoices, 1u);
        // Sync is on: the removed records leave markers so other devices remove them too.
        EXPECT_GE(target.tombstones.size(), 3u);
    }

}
}
