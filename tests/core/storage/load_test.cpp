/*
 * Checks how loadState chooses among the primary vault.json, the mirror kept in the store and
 * vault.json.bak, and what follows from that choice: damaged text is quarantined, the rescued copy
 * is written back, and the state ends on the recovery screen or as a first run. A table test
 * builds every combination of primary condition, mirror, backup and on-disk flag in a fresh
 * directory. It loads through a FaultyFileAccess and compares the report and state with what
 * expected() derives. Further tests cover a vault without services, moving a mirror-only vault
 * into the file, language choice, dry runs, the recovery screen, external changes and agreement
 * with a reference parser.
 */
#include <map>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "core/services/services.h"
#include "core/storage/storage.h"
#include "storage_test_support.h"

using namespace fenira;
using fenira::test::FaultyFileAccess;
using fenira::test::readText;
using fenira::test::TempDir;
using fenira::test::writeText;

namespace {

// An empty device id and a fixed time in milliseconds, so every load in these tests normalises the
// same way.
const storage::NormalizeContext kContext { "", 1765000000000 };

// Builds a minimal plain vault whose config name and single client name carry the tag, so a test
// can tell from the loaded state which copy was adopted; the tag is pasted into the JSON
// unescaped, so it must not contain quotes or backslashes.
std::string payloadNamed(const std::string& name)
{
    return R"({"config":{"name":")" + name + R"("},"clients":[{"id":"c1","name":"Client of )" + name + R"("}]})";
}

// An encrypted envelope that no key in these tests opens; adopting it only marks the state
// encrypted and locked, and where it is written back the tests compare it byte for byte.
const std::string kEnvelope = R"({"__enc":1,"v":2,"i":"AAAAAAAAAAAAAAAA","d":"AAAA","w":{},"kdf":{"iter":600000}})";

// How the primary file is prepared: a valid payload, a zero-length file, valid text whose read is
// made to fail, cut-off JSON, JSON whose clients is not a list, or no file at all.
enum class Primary { Ok, Empty, ReadError, Unparseable, TypeCorrupt, Absent };
// What the store holds under STORAGE_KEY: a plain payload tagged M, nothing, or the encrypted
// envelope.
enum class Mirror { Valid, Absent, Encrypted };

// The name arrays are indexed by the enumerator's position, so a new enumerator needs its name
// added at the same position in the array.
const char* primaryName(Primary p)
{
    static const char* names[] = { "ok", "empty", "read_error", "unparseable", "type_corrupt", "absent" };
    return names[static_cast<int>(p)];
}
const char* mirrorName(Mirror m)
{
    static const char* names[] = { "mirror", "no_mirror", "encrypted_mirror" };
    return names[static_cast<int>(m)];
}

// Expected outcome of one load; adopted holds the same words sourceName returns for the report's
// source, so the two compare as strings.
struct Expectation {
    std::string adopted; // "primary", "mirror", ".bak", "none"
    bool locked = false;
    bool quarantined = false;
    bool recovery = false;
    bool firstRun = false;
};

// The rules, written once from the behaviour: which copy is adopted for every combination.
Expectation expected(Primary primary, Mirror mirror, bool bak, bool ondisk)
{
    Expectation e;
    // Unparseable and TypeCorrupt count as readable because their text came back from disk and can
    // be quarantined; an empty file or a failed read leaves nothing to keep.
    bool primaryReadable = primary == Primary::Ok || primary == Primary::Unparseable || primary == Primary::TypeCorrupt;
    if (primary == Primary::Ok) {
        e.adopted = "primary";
        return e;
    }
    if (primaryReadable) {
        // The damaged text is quarantined, then the rescue copies are tried in order.
        e.quarantined = true;
        // A damaged primary is rescued from the mirror before .bak; an encrypted mirror is adopted
        // as it stands and leaves the state locked.
        if (mirror != Mirror::Absent) {
            e.adopted = "mirror";
            e.locked = mirror == Mirror::Encrypted;
        } else if (bak) {
            e.adopted = ".bak";
        } else {
            // With no rescue copy left after quarantine, the state goes to the recovery screen,
            // never to first run.
            e.adopted = "none";
            e.recovery = true;
        }
        return e;
    }
    // Nothing usable in the primary: read() itself falls back to the mirror, then `.bak`.
    if (mirror != Mirror::Absent) {
        e.adopted = "mirror";
        e.locked = mirror == Mirror::Encrypted;
    } else if (bak) {
        e.adopted = ".bak";
    } else {
        // With nothing found anywhere, only an absent primary without the on-disk flag counts as a
        // first run; an empty or unreadable file, or the flag, shows that data existed, so
        // recovery is expected. Example: Absent, no mirror, no .bak, ondisk false gives firstRun;
        // the same with ondisk true gives recovery.
        e.adopted = "none";
        bool readError = primary == Primary::Empty || primary == Primary::ReadError;
        e.recovery = readError || ondisk;
        e.firstRun = !e.recovery;
    }
    return e;
}

// Maps each file name starting with "vault" to its content, so two snapshots compare equal only if
// no such file was created, removed or changed in between.
std::map<std::string, std::string> snapshotFiles(const std::filesystem::path& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().starts_with("vault"))
            files[entry.path().filename().string()] = readText(entry.path());
    return files;
}

TEST(LoadState, Table)
{
    // Walks all 6 × 3 × 2 × 2 = 72 combinations; each gets its own TempDir, file access and store,
    // so no case sees another's files or mirror.
    for (auto primary : { Primary::Ok, Primary::Empty, Primary::ReadError, Primary::Unparseable, Primary::TypeCorrupt,
             Primary::Absent })
        for (auto mirror : { Mirror::Valid, Mirror::Absent, Mirror::Encrypted })
            for (bool bak : { true, false })
                for (bool ondisk : { true, false }) {
                    // The trace name, such as "absent/no_mirror/no_bak/ondisk", tells which
                    // combination failed.
                    std::string name = std::string(primaryName(primary)) + "/" + mirrorName(mirror)
                        + (bak ? "/bak" : "/no_bak") + (ondisk ? "/ondisk" : "");
                    SCOPED_TRACE(name);
                    TempDir dir;
                    FaultyFileAccess files;
                    auto store = test::openStore(dir.path());
                    switch (primary) {
                    case Primary::Ok:
                        writeText(dir / "vault.json", payloadNamed("P"));
                        break;
                    case Primary::Empty:
                        writeText(dir / "vault.json", "");
                        break;
                    case Primary::ReadError:
                        writeText(dir / "vault.json", payloadNamed("P"));
                        // The text on disk is valid, but FaultyFileAccess fails every read of this
                        // file name, so the loader never sees it.
                        files.readErrors = { "vault.json" };
                        break;
                    case Primary::Unparseable:
                        writeText(dir / "vault.json", "{\"config\":{\"na");
                        break;
                    case Primary::TypeCorrupt:
                        writeText(dir / "vault.json", R"({"clients":"not a list"})");
                        break;
                    case Primary::Absent:
                        break;
                    }
                    if (mirror == Mirror::Valid)
                        store->set(storage::STORAGE_KEY, payloadNamed("M"));
                    if (mirror == Mirror::Encrypted)
                        store->set(storage::STORAGE_KEY, kEnvelope);
                    if (bak)
                        writeText(dir / "vault.json.bak", payloadNamed("B"));
                    // The flag records that a vault file was written before, which turns an
                    // otherwise empty start into recovery.
                    if (ondisk)
                        store->set(storage::VAULT_ONDISK_KEY, "1");

                    storage::Vault vault(dir.path(), files, *store);
                    model::State state;
                    auto report = storage::loadState(state, vault, kContext, "de_CH.UTF-8");
                    auto want = expected(primary, mirror, bak, ondisk);

                    EXPECT_EQ(storage::sourceName(report.adopted), want.adopted);
                    EXPECT_EQ(state.locked, want.locked);
                    // Encryption and lock go together on load: an adopted envelope is both
                    // encrypted and locked, and a plain copy is neither.
                    EXPECT_EQ(state.isEncrypted, want.locked);
                    EXPECT_EQ(report.quarantined, want.quarantined);
                    EXPECT_EQ(state.corruptDataDetected, want.recovery);
                    EXPECT_EQ(report.unreadable, want.recovery);
                    EXPECT_EQ(report.firstRun, want.firstRun);
                    // Never the first-run screen while data exists somewhere.
                    if (report.firstRun) {
                        // The first-run screen is allowed only when nothing exists: no primary, no
                        // mirror, no backup and no on-disk flag.
                        EXPECT_TRUE(primary == Primary::Absent && mirror == Mirror::Absent && !bak && !ondisk);
                    }

                    // A locked state has no readable config or clients, so the tag check runs only
                    // for plain copies that were adopted.
                    if (!want.locked && want.adopted != "none") {
                        std::string expectedName = want.adopted == "primary" ? "P"
                            : want.adopted == "mirror"                       ? "M"
                                                                             : "B";
                        EXPECT_EQ(util::str(state.config, "name"), expectedName);
                        EXPECT_EQ(state.clients.size(), 1u);
                    }
                    if (want.quarantined) {
                        // After quarantine the damaged text must be kept twice, in
                        // vault.corrupt.json and under VAULT_CORRUPT_KEY in the store.
                        EXPECT_TRUE(std::filesystem::exists(dir / "vault.corrupt.json"));
                        EXPECT_TRUE(store->get(storage::VAULT_CORRUPT_KEY).has_value());
                        // The rescued copy is written back over the damaged primary.
                        if (want.adopted != "none") {
                            // The primary now holds exactly the adopted text, which is the
                            // unchanged envelope when the mirror was encrypted.
                            EXPECT_EQ(readText(dir / "vault.json"),
                                want.locked                    ? kEnvelope
                                    : want.adopted == "mirror" ? payloadNamed("M")
                                                               : payloadNamed("B"));
                        }
                    }
                    // autoRecovered is set when a rescue copy replaced data that had existed: any
                    // adopted .bak, or a mirror after quarantine. A mirror read because the
                    // primary was empty, unreadable or absent does not count.
                    EXPECT_EQ(
                        state.autoRecovered, want.adopted == ".bak" || (want.quarantined && want.adopted != "none"));

                    // On the recovery screen a save must be refused and leave every vault file and
                    // the mirror exactly as they were.
                    if (want.recovery) {
                        // No save touches the disk on the recovery screen.
                        auto before = snapshotFiles(dir.path());
                        auto mirrorBefore = store->get(storage::STORAGE_KEY);
                        EXPECT_EQ(storage::saveStateSync(state, vault, {}), storage::SaveOutcome::RefusedCorrupt);
                        EXPECT_EQ(snapshotFiles(dir.path()), before);
                        EXPECT_EQ(store->get(storage::STORAGE_KEY), mirrorBefore);
                    }
                }
}

// Vaults written before the catalogue have no "services": they load with an empty catalogue, and a service made
// afterwards is written with the other data and read back with its fields (an unknown one included).
TEST(LoadState, VaultWithoutServicesGetsItsCatalogue)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    writeText(dir / "vault.json", payloadNamed("P"));
    storage::Vault vault(dir.path(), files, *store);
    model::State state;
    storage::loadState(state, vault, kContext, "de_CH.UTF-8");
    // A payload without "services" still yields an empty array, so createService can append to it.
    ASSERT_TRUE(state.services.is_array());
    EXPECT_TRUE(state.services.empty());

    services::ServiceIds ids;
    // unitPrice is given as text here; after the save and reload it comes back as the number
    // 150.5.
    Json draft { { "name", "Beratung" }, { "code", "B-1" }, { "unitPrice", "150.50" }, { "currency", "EUR" } };
    auto made = services::createService(state, draft, ids, kContext.nowMs);
    ASSERT_EQ(made.kind, services::Change::Kind::Saved);
    // A field the service code does not set, added directly to the stored object, must survive the
    // save and reload unchanged.
    state.services[0]["supplier"] = "Muster AG";
    ASSERT_EQ(storage::saveStateSync(state, vault, {}), storage::SaveOutcome::Saved);

    // A second Vault over the same directory and store, so nothing held by the first Vault object
    // carries over into the reload.
    storage::Vault again(dir.path(), files, *store);
    model::State reloaded;
    storage::loadState(reloaded, again, kContext, "de_CH.UTF-8");
    ASSERT_EQ(reloaded.services.size(), 1u);
    const Json& service = reloaded.services[0];
    EXPECT_EQ(service["id"], made.id);
    EXPECT_EQ(service["code"], "B-1");
    EXPECT_EQ(service["unitPrice"], 150.5);
    EXPECT_EQ(service["currency"], "EUR");
    EXPECT_EQ(service["supplier"], "Muster AG");
    EXPECT_EQ(util::str(reloaded.config, "name"), "P");
}

TEST(LoadState, MirrorOnlyVaultMovesIntoTheFile)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    store->set(storage::STORAGE_KEY, payloadNamed("M"));
    storage::Vault vault(dir.path(), files, *store);
    model::State state;
    storage::loadState(state, vault, kContext, "");
    // The mirror was the only copy, so loading writes its text to vault.json byte for byte.
    EXPECT_EQ(readText(dir / "vault.json"), payloadNamed("M"));
}

TEST(LoadState, LanguageFromStoreThenSystem)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    storage::Vault vault(dir.path(), files, *store);
    model::State state;
    // The store holds no language yet, so it comes from the system locale: fr_CH.UTF-8 gives "fr".
    storage::loadState(state, vault, kContext, "fr_CH.UTF-8");
    EXPECT_EQ(state.lang, "fr");
    // A language stored under LANG_KEY wins over the locale on the next load of the same state.
    store->set(storage::LANG_KEY, "en");
    storage::loadState(state, vault, kContext, "fr_CH.UTF-8");
    EXPECT_EQ(state.lang, "en");
}

TEST(LoadState, DryRunWritesNothing)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    // Without dry run, this garbage would be quarantined and the .bak written back over it.
    writeText(dir / "vault.json", "garbage");
    writeText(dir / "vault.json.bak", payloadNamed("B"));
    auto before = snapshotFiles(dir.path());
    storage::VaultOptions options;
    // In DryRun mode the Vault records the writes it would make in plannedWrites instead of doing
    // them.
    options.mode = storage::WriteMode::DryRun;
    storage::Vault vault(dir.path(), files, *store, options);
    model::State state;
    auto report = storage::loadState(state, vault, kContext, "");
    // Adoption is decided exactly as in a real load, even though nothing reaches the disk or the
    // store.
    EXPECT_EQ(report.adopted, storage::Source::Bak);
    EXPECT_EQ(snapshotFiles(dir.path()), before);
    EXPECT_FALSE(store->get(storage::VAULT_CORRUPT_KEY).has_value());
    EXPECT_FALSE(vault.plannedWrites().empty());
}

TEST(RecoveryScreen, DownloadAndContinue)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    writeText(dir / "vault.json", "damaged");
    storage::Vault vault(dir.path(), files, *store);
    model::State state;
    storage::loadState(state, vault, kContext, "");
    ASSERT_TRUE(state.corruptDataDetected);
    // corruptDownload hands back the damaged text exactly as it was read.
    EXPECT_EQ(vault.corruptDownload(), "damaged");
    // The quarantine file is removed first so the test can see corruptContinue write it again.
    std::filesystem::remove(dir / "vault.corrupt.json");
    // Continuing from the recovery screen clears the flag, removes the damaged primary and keeps
    // the damaged text both in vault.corrupt.json and in the store.
    storage::corruptContinue(state, vault);
    EXPECT_FALSE(state.corruptDataDetected);
    EXPECT_FALSE(std::filesystem::exists(dir / "vault.json"));
    EXPECT_EQ(readText(dir / "vault.corrupt.json"), "damaged");
    EXPECT_EQ(store->get(storage::VAULT_CORRUPT_KEY), "damaged");
}

TEST(ExternalChange, ReloadAdoptsOrBlocksSaving)
{
    TempDir dir;
    FaultyFileAccess files;
    auto store = test::openStore(dir.path());
    storage::Vault vault(dir.path(), files, *store);
    model::State state;
    // The first save goes through the Vault; the writeText after the load then changes the file
    // outside it.
    ASSERT_TRUE(vault.write(payloadNamed("A")));
    storage::loadState(state, vault, kContext, "");
    writeText(dir / "vault.json", payloadNamed("B"));
    // A plain payload written from outside is adopted: the config name becomes B and
    // externalChange stays clear.
    EXPECT_TRUE(storage::reloadVaultFromDisk(state, vault, {}, kContext));
    EXPECT_EQ(util::str(state.config, "name"), "B");
    EXPECT_FALSE(state.externalChange);

    // An envelope without a key in memory cannot be reloaded: saving stops.
    writeText(dir / "vault.json", kEnvelope);
    // The envelope cannot be opened without a key in memory, so the reload fails, the state keeps
    // B and externalChange is set.
    EXPECT_FALSE(storage::reloadVaultFromDisk(state, vault, {}, kContext));
    EXPECT_TRUE(state.externalChange);
    EXPECT_EQ(util::str(state.config, "name"), "B");
    // Saving is refused while externalChange is set, so the envelope on disk is not overwritten
    // with the older state.
    EXPECT_EQ(storage::saveStateSync(state, vault, {}), storage::SaveOutcome::RefusedExternalChange);
    EXPECT_EQ(readText(dir / "vault.json"), kEnvelope);
}

}

namespace {

// A book as older versions and other programs stored it: everything normalisation repairs (rates as text,
// legacy service rates, missing kinds, frozen numbers and sync metadata), unknown fields, escapes, non-ASCII
// text, awkward numbers and integer-like keys. Every record keeps a unique id, so the result is deterministic.
std::string untidyBook(int invoices)
{
    // Builds one large book; invoices sets its size, here 600 invoices of 1 to 3 lines each, plus
    // 40 clients, one service and one account.
    Json book = Json::object();
    book["config"] = Json { { "name", "Müller & Söhne \"AG\"" }, { "creditPrefix", "NC" }, { "vatRate", 8.1 },
        { "2026", "integer-like key" }, { "notesPosition", "left" } };
    book["clients"] = Json::array();
    for (int c = 0; c < 40; ++c)
        book["clients"].push_back(Json { { "id", "c" + std::to_string(c) }, { "name", "Kunde\t" + std::to_string(c) },
            { "city", c % 2 ? "Zürich" : "Genève" }, { "x", 0.1 * c }, { "createdAt", "2025-01-02T03:04:05.678Z" } });
    book["invoices"] = Json::array();
    const Json rates[] = { 8.1, "8,1", 7.7, 150, "abc", nullptr, "", 2.6, 0 };
    for (int i = 0; i < invoices; ++i) {
        Json items = Json::array();
        for (int l = 0; l < 1 + i % 3; ++l)
            items.push_back(Json { { "description", "Beratung \u2028 Stunde " + std::to_string(l) },
                { "qty", l % 2 ? Json("2") : Json(1.5 + l) }, { "price", 33.333333333333336 },
                { "vatRate", rates[(i + l) % 9] }, { "discountPct", l == 2 ? Json(250) : Json(0) },
                { "code", l == 1 ? "  A-1  " : "" } });
        // Every tenth invoice, i0, i10 and so on, is numbered with the NC credit prefix, so its
        // missing kind is derived from the number. Its unknown object has integer-like keys and
        // the numbers 1e21, 1e-7 and -0.0, which both parsers must keep alike.
        Json invoice { { "id", "i" + std::to_string(i) },
            { "number", (i % 10 == 0 ? "NC-2025-" : "F-2025-") + std::to_string(i) }, { "items", items },
            { "unknown", Json { { "10", 1 }, { "9", 2 }, { "deep", Json::array({ 1e21, 1e-7, -0.0 }) } } } };
        // Every fourth invoice is provisional and every fifth carries sync metadata; invoice 0 and
        // every twentieth are both.
        if (i % 4 == 0)
            invoice["_numberProvisional"] = true;
        if (i % 5 == 0)
            invoice["_sync"] = Json { { "rev", "1765000000000.3" }, { "by", "dev-a" }, { "deleted", nullptr } };
        book["invoices"].push_back(std::move(invoice));
    }
    book["services"] = Json::array({ Json {
        { "id", "s1" }, { "name", "Pflege" }, { "vat", 7.7 }, { "unit", "Stunden" }, { "unitPrice", 12.345 } } });
    book["accounts"] = Json::array({ Json { { "number", "1020" }, { "name", "Bank" } } });
    book["journal"] = Json::array();
    book["openings"] = Json { { "1020", 5 } };
    book["budget"] = Json { { "2026", Json { { "3400", 1000.5 } } } };
    return util::jsonStringify(book);
}

}

// The fast parser and the moving adoption give exactly the state that nlohmann's parser, a copying adoption
// and the same normalisation give.
TEST(LoadState, SameStateAsTheReferenceParserGives)
{
    // Loads through the Vault's own path, then rebuilds the state with Json::parse, applyPayload
    // and normalizeData for comparison.
    std::string text = untidyBook(600);
    TempDir dir;
    writeText(dir / storage::VAULT_FILE, text);
    storage::PosixFileAccess files;
    auto store = test::openStore(dir.path());
    storage::Vault vault(dir.path(), files, *store);
    model::State loaded;
    auto report = storage::loadState(loaded, vault, kContext, "");
    ASSERT_EQ(report.adopted, storage::Source::Primary);

    model::State reference;
    const Json parsed = Json::parse(text);
    model::applyPayload(reference, parsed);
    storage::normalizeData(reference, kContext);
    // Both the serialised vault and the invoice arrays must match exactly.
    EXPECT_EQ(model::serializeVault(loaded), model::serializeVault(reference));
    EXPECT_EQ(loaded.invoices, reference.invoices);
}
