/*
 * Tests the business seal as the app uses it. Each installation has a secret file in its data
 * directory, and the signing pair is kept in the config with its private part encrypted under a
 * key derived from that secret. The tests also cover export and import of the key file, the Verify
 * tab's verdicts and the seal card in the invoice detail. Every Installation owns its own
 * temporary directory, so two instances have different secrets, and copying one's config into
 * another plays the vault moved to a new computer. The tests drive the App with events and read
 * back config, saves, toasts, files, the clipboard and the rendered HTML.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_fixture.h"
#include "app/profile/profile_form.h"
#include "app/seal/seal_screens.h"
#include "core/model/model.h"
#include "core/seal/seal.h"

namespace fenira::app::testing {

namespace {

    namespace fs = std::filesystem;
    using sealscreens::Verdict;

    // mkdtemp replaces the trailing XXXXXX in the buffer with a unique name and creates that
    // directory, which is why it is given pattern.data() and not a copy.
    fs::path makeTempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "fenira-seal-app-XXXXXX").string();
        return mkdtemp(pattern.data());
    }

    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    // One open invoice for client c1 with a single item of 2 × 120 at 8.1 % VAT. Every seal in
    // these tests is made from this same object, so short codes can be recomputed from it.
    Json sampleInvoice()
    {
        return Json { { "id", "i1" }, { "kind", "invoice" }, { "number", "F-2026-0001" }, { "date", "2026-03-02" },
            { "dueDate", "2026-04-01" }, { "clientId", "c1" }, { "status", "open" }, { "currency", "CHF" },
            { "items",
                Json::array(
                    { Json { { "description", "Beratung" }, { "qty", 2 }, { "price", 120 }, { "vatRate", 8.1 } } }) } };
    }

    // One installation: its own data directory (so its own secret), the seal screens and an English profile.
    class Installation {
    public:
        // Members are built in declaration order, so dir exists before the host is built on it.
        // App, declared last, receives a host and storage that are already constructed.
        Installation()
            : dir(makeTempDir())
            , host(dir)
        {
            // Screens are registered before start. The English profile, the client and the sample
            // invoice are then written straight into the state.
            registerScreensUnderTest(app);
            app.start();
            app.state().lang = "en";
            app.state().config["name"] = "Muster GmbH";
            app.state().config["iban"] = "CH9300762011623852957";
            app.state().config["zip"] = "8001";
            app.state().config["city"] = "Zürich";
            app.state().clients = Json::array({ { { "id", "c1" }, { "name", "Alpha AG" }, { "city", "Bern" } } });
            app.state().invoices = Json::array({ sampleInvoice() });
            // Empties the host's sent list, so what start and setup sent is not seen by the tests.
            host.sent.clear();
        }
        // The error_code overload of remove_all keeps a failed cleanup from throwing out of the
        // destructor.
        ~Installation()
        {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
        void event(const std::string& action, Json args = Json::object(), Json value = nullptr)
        {
            app.handleEvent(Json { { "type", "click" }, { "action", action }, { "args", args }, { "value", value } });
        }
        std::string html()
        {
            app.render();
            app.flush();
            return host.lastHtml();
        }
        std::string lastToast()
        {
            auto toasts = host.toasts();
            return toasts.empty() ? std::string() : util::str(toasts.back(), "message");
        }
        // The key as the app's hook resolves it. It is empty when the stored private key cannot be
        // opened on this installation.
        std::optional<seal::SealInput> sealingKey() { return app.hooks().sealingKey(app); }
        // The key derived from this installation's secret, which is the one that must open
        // bizKeyEnc. It dereferences the secret, so the secret must be readable.
        seal::Bytes machineKey() { return seal::installationKey(*sealscreens::installationSecret(dir)); }
        // Opens the Verify tab with the input as its code and returns the page drawn after it.
        std::string verifyTab(const std::string& input)
        {
            event("seal.openVerify", { { "code", input } });
            return html();
        }

        fs::path dir;
        host::FakeHost host;
        ScriptedStorage storage;
        App app { host, storage };
    };

    // Wraps text as a base64 data URL, the form that the import event's file value carries.
    std::string dataUrl(const std::string& text)
    {
        return "data:application/json;base64," + seal::base64Encode(seal::Bytes(text.begin(), text.end()));
    }

    // ---- the installation secret and the key in the profile ----

    TEST(SealSecret, MadeOnceReadableByTheUserOnlyAndNeverReplaced)
    {
        fs::path dir = makeTempDir();
        // The first call creates a secret of SECRET_BYTES bytes, and a second call must return the
        // same bytes.
        auto first = sealscreens::installationSecret(dir);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size(), sealscreens::SECRET_BYTES);
        struct stat info { };
        ASSERT_EQ(::stat((dir / sealscreens::SECRET_FILE).c_str(), &info), 0);
        // Masking with 0777 drops the file-type bits, leaving only the permissions: read and write
        // for the owner only.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        auto again = sealscreens::installationSecret(dir);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);

        // A damaged secret is an error, not a fresh one: a new secret would orphan the stored key silently.
        std::ofstream(dir / sealscreens::SECRET_FILE, std::ios::trunc) << "short";
        // A secret of the wrong length gives no secret, and the file keeps its damaged content
        // untouched.
        EXPECT_FALSE(sealscreens::installationSecret(dir));
        EXPECT_EQ(readFile(dir / sealscreens::SECRET_FILE), "short");
        fs::remove_all(dir);
    }

    TEST(SealKey, TheProfileSaveMakesAMachineBoundPair)
    {
        Installation a;
        // Calls the key hook directly, without going through the profile form.
        a.app.hooks().ensureSealKey(a.app);
        const Json& config = a.app.state().config;
        ASSERT_TRUE(config.contains("bizKeyEnc"));
        // rfind at position 0 tests that the encrypted key starts with the "v1:" prefix.
        EXPECT_EQ(util::str(config, "bizKeyEnc").rfind("v1:", 0), 0u);
        EXPECT_TRUE(seal::validPublicJwk(config["bizPubKey"]));
        EXPECT_FALSE(config.contains("bizKey"));
        // The private key is in no form readable without this installation's secret.
        EXPECT_EQ(util::jsonStringify(config).find("\"d\""), std::string::npos);
        auto priv = seal::decryptKey(util::str(config, "bizKeyEnc"), a.machineKey());
        ASSERT_TRUE(priv);
        // A second save keeps the pair.
        Json before = config;
        a.app.hooks().ensureSealKey(a.app);
        // A second call must leave the config exactly equal, so the public key already given out
        // stays valid.
        EXPECT_EQ(a.app.state().config, before);
    }

    TEST(SealKey, TheFirstSaveOfTheProfileMakesThePair)
    {
        Installation a;
        // The profile gets street, e-mail and phone, and is then submitted as a form built from
        // the config itself.
        a.app.state().config["tutorialDismissed"] = true;
        a.app.state().config["street"] = "Bahnhofstrasse";
        a.app.state().config["email"] = "info@muster.ch";
        a.app.state().config["phone"] = "+41 44 123 45 67";
        ASSERT_FALSE(a.app.state().config.contains("bizPubKey"));
        a.app.ui().settingsTab = "profile";
        a.event("goto", { { "view", "settings" } });
        const int saves = a.storage.saves;
        a.app.handleEvent(Json { { "type", "submit" }, { "action", "profile.save" }, { "args", Json::object() },
            { "form", profile::formFromConfig(a.app.state().config) } });
        // The host's log lines and the last toast go into the failure message, so a refused save
        // explains itself.
        std::string log;
        for (const auto& line : a.host.logs)
            log += line + "\n";
        ASSERT_GT(a.storage.saves, saves) << a.lastToast() << log;
        EXPECT_TRUE(seal::validPublicJwk(a.app.state().config["bizPubKey"]));
        EXPECT_TRUE(seal::decryptKey(util::str(a.app.state().config, "bizKeyEnc"), a.machineKey()));
    }

    TEST(SealKey, AnOlderPlaintextKeyIsMovedIntoTheMachineBoundForm)
    {
        Installation a;
        auto pair = seal::generateKey();
        a.app.state().config["bizKey"] = pair.priv;
        a.app.state().config["bizPubKey"] = pair.pub;
        const int saves = a.storage.saves;
        // Resolving the key moves the old plaintext key. It returns the same pair, drops bizKey,
        // stores the private key encrypted under this machine's key and saves.
        auto key = a.sealingKey();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->pubJwk, pair.pub);
        EXPECT_EQ(util::str(key->privJwk, "d"), util::str(pair.priv, "d"));
        EXPECT_FALSE(a.app.state().config.contains("bizKey"));
        auto stored = seal::decryptKey(util::str(a.app.state().config, "bizKeyEnc"), a.machineKey());
        ASSERT_TRUE(stored);
        EXPECT_EQ(util::str(*stored, "d"), util::str(pair.priv, "d"));
        EXPECT_GT(a.storage.saves, saves);
    }

    // The vault copied to another computer: its key does not open there. The user is asked once; yes makes a
    // new pair, no leaves the stored key and the documents print without seal.
    TEST(SealKey, AVaultMovedToAnotherComputerAsksBeforeANewKey)
    {
        // The old installation makes a pair. Its config is then copied into a fresh one whose
        // secret differs, so the encrypted key does not open there.
        Installation old;
        old.app.hooks().ensureSealKey(old.app);
        const Json moved = old.app.state().config;

        Installation fresh;
        fresh.app.state().config = moved;
        EXPECT_FALSE(fresh.sealingKey());
        ASSERT_TRUE(fresh.app.confirmOpen());
        // Closing the dialog means no: the config stays as it was moved.
        fresh.app.closeConfirmModal();
        EXPECT_EQ(fresh.app.state().config, moved);
        // Not asked again at every drawing.
        EXPECT_FALSE(fresh.sealingKey());
        EXPECT_FALSE(fresh.app.confirmOpen());

        // The export asks again and, confirmed, signs with a new pair from now on.
        fresh.host.dialogAnswers.push_back(fresh.dir / "key.json");
        fresh.event("seal.exportKey");
        ASSERT_TRUE(fresh.app.confirmOpen());
        fresh.app.executeConfirmModal("");
        // The new pair replaces the moved public key, and the export still writes its file.
        EXPECT_NE(fresh.app.state().config["bizPubKey"], moved["bizPubKey"]);
        auto key = fresh.sealingKey();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->pubJwk, fresh.app.state().config["bizPubKey"]);
        EXPECT_TRUE(fs::exists(fresh.dir / "key.json"));
    }

    TEST(SealKey, RefusingTheNewComputerEndsTheExportWithItsMessage)
    {
        Installation old;
        old.app.hooks().ensureSealKey(old.app);
        Installation fresh;
        fresh.app.state().config = old.app.state().config;
        fresh.event("seal.exportKey");
        ASSERT_TRUE(fresh.app.confirmOpen());
        fresh.app.closeConfirmModal();
        fresh.app.flush();
        // Declining inside the export ends it with a toast that starts with "Export failed", and
        // leaves the config as it was.
        EXPECT_EQ(fresh.lastToast().rfind("Export failed", 0), 0u) << fresh.lastToast();
        EXPECT_EQ(fresh.app.state().config, old.app.state().config);
    }

    TEST(SealKey, TheSharedSyncKeyOpensWithoutAsking)
    {
        Installation old;
        auto pair = seal::generateKey();
        // A pair held under _syncSeal is adopted by the key hook as the business key.
        old.app.state().config["_syncSeal"] = Json { { "priv", pair.priv }, { "pub", pair.pub } };
        old.app.hooks().ensureSealKey(old.app);
        ASSERT_EQ(old.app.state().config["bizPubKey"], pair.pub);

        Installation fresh;
        fresh.app.state().config = old.app.state().config;
        // The fresh installation opens this key without asking, unlike a key bound to the old
        // machine's secret.
        auto key = fresh.sealingKey();
        ASSERT_TRUE(key);
        EXPECT_FALSE(fresh.app.confirmOpen());
        EXPECT_EQ(key->pubJwk, pair.pub);
    }

    TEST(SealKey, ABackupCarriesNoPrivateKey)
    {
        model::State state;
        auto pair = seal::generateKey();
        state.config = Json { { "name", "Muster GmbH" }, { "bizKey", pair.priv }, { "bizPubKey", pair.pub },
            { "_syncSeal", { { "priv", pair.priv }, { "pub", pair.pub } } } };
        // The snapshot drops bizKey and the private half of _syncSeal but keeps its public half.
        // The private scalar "d" must appear nowhere in the serialised text.
        Json snapshot = model::snapshotPayload(state, 0);
        EXPECT_FALSE(snapshot["config"].contains("bizKey"));
        EXPECT_FALSE(snapshot["config"]["_syncSeal"].contains("priv"));
        EXPECT_EQ(snapshot["config"]["_syncSeal"]["pub"], pair.pub);
        EXPECT_EQ(util::jsonStringify(snapshot).find(util::str(pair.priv, "d")), std::string::npos);
    }

    // ---- the key file ----

    TEST(SealKeyFile, RoundTripToAnotherInstallation)
    {
        Installation a;
        a.app.hooks().ensureSealKey(a.app);
        const fs::path file = a.dir / "fenira-bizkey.json";
        // The queued path answers the export's save dialog, so the key file lands inside the
        // temporary directory.
        a.host.dialogAnswers.push_back(file);
        a.event("seal.exportKey");
        a.app.flush();
        EXPECT_EQ(a.lastToast(), "Key exported");
        std::string text = readFile(file);
        Json parsed = Json::parse(text);
        std::vector<std::string> members;
        for (auto it = parsed.begin(); it != parsed.end(); ++it)
            members.push_back(it.key());
        // The file's members must appear in exactly this order.
        EXPECT_EQ(members,
            (std::vector<std::string> { "version", "type", "generatedAt", "issuer", "pubKey", "privateKey", "note" }));
        EXPECT_EQ(parsed["type"], "fenira-bizkey");
        EXPECT_EQ(parsed["issuer"]["name"], "Muster GmbH");
        struct stat info { };
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // Masking with 0077 keeps the group and other bits, which must all be zero.
        EXPECT_EQ(info.st_mode & 0077, 0u) << "the key file is readable by its owner only";

        Installation b; // another secret: the same vault text would not open the key here
        b.app.hooks().ensureSealKey(b.app);
        ASSERT_NE(b.app.state().config["bizPubKey"], a.app.state().config["bizPubKey"]);
        b.event("seal.importKeyFile", {},
            Json { { "name", "k.json" }, { "size", text.size() }, { "data", dataUrl(text) } });
        ASSERT_TRUE(b.app.confirmOpen());
        // Confirming the import replaces b's own pair with a's.
        b.app.executeConfirmModal("");
        b.app.flush();
        EXPECT_EQ(b.lastToast(), "Key imported");
        EXPECT_EQ(b.app.state().config["bizPubKey"], a.app.state().config["bizPubKey"]);
        // The public key matches a's, but the ciphertext differs because it was encrypted again
        // under b's secret.
        EXPECT_NE(b.app.state().config["bizKeyEnc"], a.app.state().config["bizKeyEnc"]);
        auto key = b.sealingKey();
        ASSERT_TRUE(key);
        Json invoice = sampleInvoice();
        // Sealing on b with the imported key gives a's fingerprint, and the full QR payload
        // verifies.
        auto sealed = seal::seal(invoice, b.app.state().clients[0], b.app.state().config, *key);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->keyFingerprint, seal::keyFingerprint(a.app.state().config["bizPubKey"]));
        EXPECT_TRUE(seal::verify(sealed->qrPayload).ok);
    }

    TEST(SealKeyFile, RefusedFilesLeaveTheKeyUnchanged)
    {
        auto pair = seal::generateKey();
        auto other = seal::generateKey();
        // Builds a minimal key file with version, type and both keys.
        auto keyFile = [](const Json& priv, const Json& pub) {
            return Json {
                { "version", 1 }, { "type", "fenira-bizkey" }, { "pubKey", pub }, { "privateKey", priv }
            }.dump();
        };
        // a's private key relabelled as curve P-384 no longer belongs to its P-256 public key.
        Json badCurve = pair.priv;
        badCurve["crv"] = "P-384";
        struct Case {
            const char* name;
            std::string text;
            const char* toast;
        };
        // The first five files are refused as "Invalid file". The last two parse, but their keys
        // do not belong together, which earns the longer message.
        const Case cases[] = {
            { "not JSON", "{ nope", "Invalid file" },
            { "a backup", Json { { "version", 3 }, { "config", Json::object() }, { "invoices", Json::array() } }.dump(),
                "Invalid file" },
            { "another type",
                Json { { "type", "fenira-backup" }, { "pubKey", pair.pub }, { "privateKey", pair.priv } }.dump(),
                "Invalid file" },
            { "no private key", Json { { "type", "fenira-bizkey" }, { "pubKey", pair.pub } }.dump(), "Invalid file" },
            { "no public key", Json { { "type", "fenira-bizkey" }, { "privateKey", pair.priv } }.dump(),
                "Invalid file" },
            { "a pair that does not belong together", keyFile(pair.priv, other.pub),
                "Invalid file: the private key does not belong to the public key." },
            { "another curve", keyFile(badCurve, pair.pub),
                "Invalid file: the private key does not belong to the public key." },
        };
        for (const auto& c : cases) {
            // A fresh installation for each case, so a refused import cannot carry over into the
            // next one.
            Installation a;
            a.app.hooks().ensureSealKey(a.app);
            const Json before = a.app.state().config;
            a.event("seal.importKeyFile", {},
                Json { { "name", "k.json" }, { "size", c.text.size() }, { "data", dataUrl(c.text) } });
            a.app.flush();
            // A refused file never reaches the confirm dialog.
            EXPECT_FALSE(a.app.confirmOpen()) << c.name;
            EXPECT_EQ(a.lastToast(), c.toast) << c.name;
            EXPECT_EQ(a.app.state().config, before) << c.name;
        }
    }

    // ---- the Verify tab ----

    TEST(SealVerify, ShortCodesAreRecognisedAsTheyAreTyped)
    {
        // Input is accepted in lower case, with a space for the dash, behind a "FAT:" prefix, with
        // the letter O for zero, and as three groups. A seven-character code and a "FAT2:" text
        // are not short codes.
        const std::pair<const char*, std::optional<std::string>> cases[] = {
            { "B0EE-5AB5", "B0EE-5AB5" },
            { "b0ee 5ab5", "B0EE-5AB5" },
            { "FAT:B0EE5AB5", "B0EE-5AB5" },
            { "BOEE-5AB5", "B0EE-5AB5" }, // the letter O for a zero
            { "B0EE-5AB5-C0DE", "B0EE-5AB5-C0DE" },
            { "B0EE-5AB", std::nullopt },
            { "FAT2:abc", std::nullopt },
        };
        for (const auto& [input, expected] : cases)
            EXPECT_EQ(sealscreens::bareShortCode(input), expected) << input;
    }

    TEST(SealVerify, Verdicts)
    {
        Installation a;
        a.app.hooks().ensureSealKey(a.app);
        auto key = a.sealingKey();
        ASSERT_TRUE(key);
        Json invoice = sampleInvoice();
        auto sealed = seal::seal(invoice, a.app.state().clients[0], a.app.state().config, *key);
        ASSERT_TRUE(sealed);

        // The same document sealed by someone else's key.
        auto stranger = seal::generateKey();
        // A copy of the own key input with the stranger's keys swapped in, so only the key differs
        // between the two seals.
        seal::SealInput strangerKey = *key;
        strangerKey.privJwk = stranger.priv;
        strangerKey.pubJwk = stranger.pub;
        auto foreign = seal::seal(invoice, a.app.state().clients[0], a.app.state().config, strangerKey);
        ASSERT_TRUE(foreign);

        // A changed line in the bundle: its hash no longer matches.
        std::string fat = sealed->fatPayload.substr(5);
        auto inflated = seal::inflateRaw(*seal::base64Decode(fat), seal::kMaxBundleBytes);
        ASSERT_TRUE(inflated);
        std::string altered = util::replaceAll(*inflated, "Beratung", "Beratunx");
        std::string tampered = "FAT2:" + seal::base64Encode(seal::deflateRaw(altered));

        // A bundle that inflates far beyond any document.
        std::string bomb = "FAT2:" + seal::base64Encode(seal::deflateRaw(std::string(2 * 1024 * 1024, ' ')));

        struct Case {
            const char* name;
            std::string input;
            Verdict::Kind kind;
            std::string reason;
            bool own;
        };
        // Full and compact verdicts report whether the key is the installation's own. Short codes,
        // bare or as a link, are looked up in the archive, and "0000-0000" is not found there.
        const Case cases[] = {
            { "full link", sealed->qrPayload, Verdict::Kind::Full, "", true },
            { "bare bundle", sealed->fatPayload, Verdict::Kind::Full, "", true },
            { "compact link", *sealed->qrCompact, Verdict::Kind::Compact, "", true },
            { "foreign key", foreign->qrPayload, Verdict::Kind::Full, "", false },
            { "foreign compact", *foreign->qrCompact, Verdict::Kind::Compact, "", false },
            { "tampered", tampered, Verdict::Kind::Invalid, "hash_mismatch", false },
            { "deflate bomb", bomb, Verdict::Kind::Invalid, "parse_error", false },
            { "garbage", "hello world", Verdict::Kind::Invalid, "bad_format", false },
            { "short code", sealed->shortCode, Verdict::Kind::Found, "", false },
            { "short-code link", sealed->qrShort, Verdict::Kind::Found, "", false },
            { "unknown code", "0000-0000", Verdict::Kind::NotFound, "", false },
        };
        for (const auto& c : cases) {
            auto v = sealscreens::verifyText(a.app.state(), c.input);
            ASSERT_TRUE(v) << c.name;
            EXPECT_EQ(v->kind, c.kind) << c.name;
            EXPECT_EQ(v->reason, c.reason) << c.name;
            // The foreign seal of the same document must report the same short code, so the code
            // follows the document and not the key.
            if (c.kind == Verdict::Kind::Full || c.kind == Verdict::Kind::Compact) {
                EXPECT_EQ(v->ownKey, c.own) << c.name;
                EXPECT_EQ(v->shortCode, sealed->shortCode) << c.name;
            }
        }
        // Blank input gives no verdict at all.
        EXPECT_FALSE(sealscreens::verifyText(a.app.state(), "  "));

        // What the tab says: what is proven, with which key, and whose key it is.
        const std::string own = seal::keyFingerprint(a.app.state().config["bizPubKey"]);
        std::string page = a.verifyTab(sealed->qrPayload);
        EXPECT_NE(page.find("Document authentic and intact"), std::string::npos);
        // The tab must name the fingerprint of the key that sealed the document, own or foreign.
        EXPECT_NE(page.find("Unchanged since it was sealed with key " + own + "."), std::string::npos);
        EXPECT_NE(page.find("This is your business’s own signing key."), std::string::npos);
        page = a.verifyTab(foreign->qrPayload);
        EXPECT_NE(page.find("Unchanged since it was sealed with key " + seal::keyFingerprint(stranger.pub)),
            std::string::npos);
        EXPECT_NE(page.find("This is not your business’s key"), std::string::npos);
        page = a.verifyTab(tampered);
        EXPECT_NE(page.find("Invalid seal"), std::string::npos);
        EXPECT_NE(page.find("has been changed"), std::string::npos);
        page = a.verifyTab(sealed->shortCode);
        EXPECT_NE(page.find("Document found in your archive"), std::string::npos);
        EXPECT_NE(page.find("seal-open-invoice"), std::string::npos);
    }

    // ---- the seal card ----

    TEST(SealCard, ASealedInvoiceShowsItsSealAndVerifiesItself)
    {
        Installation a;
        a.app.hooks().ensureSealKey(a.app);
        a.event("invoice.open", { { "id", "i1" } });
        std::string page = a.html();
        // With a key in place the card is drawn, and the marker for a document without seal is
        // absent.
        EXPECT_NE(page.find("id=\"inv-seal\""), std::string::npos);
        EXPECT_EQ(page.find("inv-seal-off"), std::string::npos);
        Json invoice = sampleInvoice();
        // The expected code is recomputed from scratch: the sha256 hex of the stable serialisation
        // of the canonical form made from invoice, client and config.
        std::string code = seal::shortCodeOf(seal::sha256Hex(
            seal::stableStringify(seal::canonical(invoice, a.app.state().clients[0], a.app.state().config))));
        EXPECT_NE(page.find(code), std::string::npos);
        EXPECT_NE(page.find(seal::keyFingerprint(a.app.state().config["bizPubKey"])), std::string::npos);

        a.event("invoice.sealVerify", { { "id", "i1" } });
        page = a.html();
        EXPECT_NE(page.find("✓ Document authentic and intact · Verification code: " + code), std::string::npos);

        // Copy puts a payload on the clipboard that verifies by itself.
        a.event("invoice.sealCopy", { { "id", "i1" } });
        ASSERT_FALSE(a.host.clipboard.empty());
        EXPECT_TRUE(seal::verify(a.host.clipboard.back().text).ok);

        // Turning the seal off for the invoice swaps the card for its off marker.
        a.app.state().invoices[0]["includeSeal"] = false;
        page = a.html();
        EXPECT_EQ(page.find("id=\"inv-seal\""), std::string::npos);
        EXPECT_NE(page.find("inv-seal-off"), std::string::npos);
    }

}

}
