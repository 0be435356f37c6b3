/*
 * Tests the .fattz exchange file. buildFattz produces the JSON object and fattzText its
 * pretty-printed text, which parseFattzImport reads back for import. The tests check the header
 * and member order, that key material leaves the config unless a private key is explicitly chosen,
 * and that client filtering decides between "full" and "clients-only". They also check the import
 * reader's normalisation and rejections, and that exportBackupText seals the file when the vault
 * is protected.
 */
#include <gtest/gtest.h>

#include "core/backup/backup_test_support.h"
#include "core/util/access.h"

using namespace fenira;
using namespace fenira::backup;

namespace {
constexpr std::int64_t NOW = 1'780'000'000'000;
}

TEST(Fattz, FullFileHasTheMembersInOrderAndNoKeyMaterial)
{
    auto state = test::sampleState();
    // Empty options export everything, which makes the type "full".
    auto file = buildFattz(state, {}, NOW);
    std::vector<std::string> keys;
    for (auto it = file.begin(); it != file.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "magic", "version", "type", "exportedAt", "app", "payload" }));
    EXPECT_EQ(file["magic"], "FATTZ");
    EXPECT_EQ(file["type"], "full");
    const auto& config = file["payload"]["config"];
    // Unlike the disk payload, the export also drops bizKeyEnc and _syncSeal.
    for (const char* secret : { "lockPinHash", "bizKey", "bizKeyEnc", "_syncSeal", "bizPrivKeyJwk" })
        EXPECT_FALSE(config.contains(secret)) << secret;
    // The journal sits under payload.accounting rather than at the top level of the payload.
    EXPECT_EQ(file["payload"]["accounting"]["journal"].size(), 1u);
    std::string text = fattzText(state, {}, NOW);
    EXPECT_EQ(text.find("LEGACY-PLAIN"), std::string::npos);
    // The text is indented by two spaces, with "magic" as the first member.
    EXPECT_NE(text.find("\n  \"magic\""), std::string::npos);
}

TEST(Fattz, PrivateKeyOnlyWhenChosenAndThenWithTheSyncSeal)
{
    auto state = test::sampleState();
    FattzOptions options;
    // A private key is included only when the options supply one; the sync seal then travels with
    // it, while bizKey and bizKeyEnc stay out.
    options.privateKeyJwk = Json { { "kty", "EC" }, { "d", "secret" } };
    auto config = buildFattz(state, options, NOW)["payload"]["config"];
    EXPECT_EQ(config["bizPrivKeyJwk"]["d"], "secret");
    EXPECT_EQ(config["_syncSeal"], "seal");
    EXPECT_FALSE(config.contains("bizKey"));
    EXPECT_FALSE(config.contains("bizKeyEnc"));
}

TEST(Fattz, ChosenClientsCarryOnlyTheirInvoicesAndTypeFollowsTheContent)
{
    auto state = test::sampleState();
    FattzOptions options;
    // Selecting only c2 keeps one client and only i2, whose clientId is c2.
    options.clientIds = std::vector<std::string> { "c2" };
    options.includeConfig = false;
    auto file = buildFattz(state, options, NOW);
    EXPECT_EQ(file["payload"]["clients"].size(), 1u);
    ASSERT_EQ(file["payload"]["invoices"].size(), 1u);
    EXPECT_EQ(file["payload"]["invoices"][0]["id"], "i2");
    // Without the config there is no accounting part, yet clients with invoices still make the
    // type "full".
    EXPECT_FALSE(file["payload"].contains("accounting"));
    EXPECT_EQ(file["type"], "full");

    options.includeInvoices = false;
    auto clientsOnly = buildFattz(state, options, NOW);
    EXPECT_EQ(clientsOnly["type"], "clients-only"); // services alone do not make it full
    EXPECT_TRUE(clientsOnly["payload"].contains("services"));
}

TEST(Fattz, ImportReaderNormalisesClientsAndToleratesMissingParts)
{
    // The client with an id but no name is dropped, so two of the three remain: x1, and the
    // unnamed-id entry "Delta".
    auto parsed = parseFattzImport(R"({"magic":"FATTZ","payload":{"clients":[
        {"id":"x1","name":"Gamma","zip":"123","paymentDays":10,"country":""},
        {"id":"x2"},
        {"name":"Delta","phone":417,"notes":null}
    ]}})");
    ASSERT_TRUE(parsed);
    // The payload has no invoices, so the reader reports "clients-only".
    EXPECT_EQ(parsed->type, "clients-only");
    ASSERT_EQ(parsed->clients.size(), 2u);
    EXPECT_EQ(parsed->clients[0]["_origId"], "x1");
    // The file id moves to _origId, and an empty country becomes "CH"; text and numeric fields
    // keep their values.
    EXPECT_EQ(parsed->clients[0]["country"], "CH");
    EXPECT_EQ(parsed->clients[0]["zip"], "123");
    EXPECT_EQ(parsed->clients[0]["paymentDays"], 10);
    EXPECT_FALSE(parsed->clients[0].contains("discount"));
    EXPECT_EQ(parsed->clients[1]["_origId"], "");
    // A number in a text field becomes text (417 → "417"), null becomes "", and a missing id gives
    // an empty _origId.
    EXPECT_EQ(parsed->clients[1]["phone"], "417");
    EXPECT_EQ(parsed->clients[1]["notes"], "");
    EXPECT_TRUE(parsed->config.is_null());
    EXPECT_TRUE(parsed->invoices.empty());

    // The magic alone is enough; rejected are empty text, an array, lowercase magic, a missing
    // magic and broken JSON.
    EXPECT_TRUE(parseFattzImport(R"({"magic":"FATTZ"})"));
    for (const char* bad : { "", "[]", R"({"magic":"fattz"})", R"({"payload":{}})", "{" })
        EXPECT_FALSE(parseFattzImport(bad)) << bad;
}

TEST(Fattz, ExportOfAProtectedVaultIsSealed)
{
    auto state = test::sampleState();
    state.isEncrypted = true;
    // A protected vault with no key yields no export at all.
    EXPECT_FALSE(exportBackupText(state, nullptr, NOW));
    auto text = exportBackupText(state, test::passwordKeys().get(), NOW);
    ASSERT_TRUE(text);
    ASSERT_TRUE(protection::isEncrypted(*text));
    auto opened = protection::openCurrent(test::passwordKeys().get(), *text);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, fattzText(state, {}, NOW));

    state.isEncrypted = false;
    auto plain = exportBackupText(state, nullptr, NOW);
    ASSERT_TRUE(plain);
    // Without protection the export is exactly the plain fattzText.
    EXPECT_EQ(*plain, fattzText(state, {}, NOW));
    // The export name carries only the date, zero-padded; the time fields play no part.
    EXPECT_EQ(exportFileName({ 2026, 4, 9, 0, 0 }), "fenira-backup-2026-04-09.fattz");
}
