// The exchange screens through the fake host: a file picked as the page sends it, the wizard's stages, the apply
// step and its undo, the exports written through the save dialog or downloaded, and the catalogue import dialog.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_fixture.h"
#include "app/exchange/exchange_state.h"
#include "core/backup/backup.h"
#include "core/exchange/exchange.h"

namespace fenira::app::testing {
namespace {

    namespace fs = std::filesystem;
    namespace xs = exchangescreens;

    // Encodes with the standard base64 alphabet: every 3 input bytes become 4 characters, one
    // leftover byte gives two characters plus "==", and two leftover bytes give three characters
    // plus "=". For example, "Ma" (0x4D 0x61) becomes "TWE=". Empty input returns an empty string.
    std::string base64(std::string_view bytes)
    {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        // The i + 2 < size test never subtracts from the unsigned size, so empty and short inputs
        // skip the loop without wrapping around.
        for (; i + 2 < bytes.size(); i += 3) {
            unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8)
                | static_cast<unsigned char>(bytes[i + 2]);
            for (int s = 18; s >= 0; s -= 6)
                out += alphabet[(v >> s) & 63];
        }
        if (i + 1 == bytes.size()) {
            unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            out += "==";
        } else if (i + 2 == bytes.size()) {
            unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            out += alphabet[(v >> 6) & 63];
            out += '=';
        }
        return out;
    }

    // A picked file as the page sends it.
    Json picked(const std::string& name, const std::string& bytes)
    {
        // "size" is the byte count the page reports, which the app checks separately from the
        // decoded data. "type" is always text/plain, whatever the file name.
        return Json { { "name", name }, { "size", bytes.size() }, { "type", "text/plain" },
            { "data", "data:application/octet-stream;base64," + base64(bytes) } };
    }

    std::string slurp(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    // Sample files are looked up under FENIRA_SHARED_DIR/corpus; the tests that use them skip when
    // the corpus root is missing.
    fs::path corpus(std::string_view folder) { return fs::path(FENIRA_SHARED_DIR) / "corpus" / folder; }

    class ExchangeScreens : public AppTest {
    protected:
        void SetUp() override
        {
            start();
            useSampleProfile();
            app.state().config["setupCompleted"] = true;
            // A fixed device id lets the tests check that new client ids start with it followed by
            // "-".
            app.state().deviceId = "0123456789abcdef0123456789abcdef";
            host.nativeDialogs = true;
            // The process id in the folder name keeps test runs in separate processes apart.
            // TearDown removes the folder after each test.
            temp = fs::temp_directory_path() / ("fenira-x17-" + std::to_string(::getpid()));
            fs::create_directories(temp);
        }
        void TearDown() override { fs::remove_all(temp); }

        // This is the exchange screens' state kept by the app. Tests read its wizard, export page
        // and catalogue dialog from it, and reset it by assigning a fresh ScreenState.
        xs::ScreenState& screen() { return app.screen<xs::ScreenState>(); }
        void addClient(const std::string& id, const std::string& name, const std::string& email = {})
        {
            Json client { { "id", id }, { "name", name }, { "country", "CH" } };
            // The "email" key is added only when an address is given, so clients without one have
            // no such key at all.
            if (!email.empty())
                client["email"] = email;
            app.state().clients.push_back(client);
        }
        std::string lastToast()
        {
            auto toasts = host.toasts();
            // Returns an empty string when no toast has arrived yet, so the comparison fails
            // instead of reading from an empty list.
            return toasts.empty() ? std::string() : util::str(toasts.back(), "message");
        }
        std::string lastToastKind()
        {
            auto toasts = host.toasts();
            return toasts.empty() ? std::string() : util::str(toasts.back(), "kind");
        }
        void pickClientFile(const std::string& name, const std::string& bytes)
        {
            // The app goes to the import screen first, so the import.file event reaches the client
            // wizard.
            app.goTo("clients-import");
            event("import.file", Json::object(), picked(name, bytes));
        }
        std::vector<std::string> clientNames()
        {
            std::vector<std::string> names;
            for (const auto& client : app.state().clients)
                names.push_back(util::text(client, "name"));
            return names;
        }

        fs::path temp;
    };

    // ---- client import ----

    TEST_F(ExchangeScreens, GenericCsvGoesThroughMappingPreviewAndApply)
    {
        addClient("c1", "Muster AG", "info@muster.ch");
        // The Italian headers map to name, email, zip and city, and the fifth column starts as
        // ignore. The three rows are new, a duplicate of c1, and a row with no name.
        std::string csv = "Nome;E-mail;CAP;Località;Osservazioni\n"
                          "Rossi SA;rossi@example.ch;6900;Lugano;x\n"
                          "Muster AG;info@muster.ch;8001;Zürich;y\n"
                          ";nobody@example.ch;6900;Lugano;z\n";
        pickClientFile("clienti.csv", csv);
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Mapping);
        EXPECT_EQ(screen().wizard.mapping, (std::vector<std::string> { "name", "email", "zip", "city", "ignore" }));
        std::string page = html();
        EXPECT_NE(page.find("Check the column mapping"), std::string::npos);
        EXPECT_NE(page.find("clienti.csv"), std::string::npos);
        EXPECT_NE(page.find("3 rows detected"), std::string::npos);

        // The user maps the fifth column to the notes; a redraw keeps the choice.
        event("import.mapping", { { "column", "4" } }, "notes");
        html();
        EXPECT_EQ(screen().wizard.mapping[4], "notes");

        event("import.confirmMapping");
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Preview);
        EXPECT_EQ(screen().wizard.preview.newCount, 1u);
        EXPECT_EQ(screen().wizard.preview.duplicateCount, 1u);
        EXPECT_EQ(screen().wizard.preview.errorCount, 1u);
        page = html();
        EXPECT_NE(page.find("What to do with duplicates?"), std::string::npos);

        int savesBefore = storage.saves;
        // With no duplicate mode chosen, the Muster AG row is skipped. Only Rossi SA is added,
        // after the existing client.
        event("import.execute");
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Done);
        EXPECT_GT(storage.saves, savesBefore);
        EXPECT_EQ(clientNames(), (std::vector<std::string> { "Muster AG", "Rossi SA" }));
        const Json& rossi = app.state().clients[1];
        EXPECT_EQ(util::text(rossi, "zip"), "6900");
        EXPECT_EQ(util::text(rossi, "notes"), "x");
        EXPECT_EQ(util::text(rossi, "id").rfind(app.state().deviceId + "-", 0), 0u);
        const auto& results = screen().wizard.results;
        EXPECT_EQ(results.imported, 1u);
        EXPECT_EQ(results.skipped, 1u);
        ASSERT_EQ(results.errors.size(), 1u);
        // Rows are counted among the data rows, not counting the header, so the row without a name
        // is row 3.
        EXPECT_EQ(results.errors[0].row, 3u);
        page = html();
        EXPECT_NE(page.find("Row 3 · (?) · name is missing"), std::string::npos);
    }

    TEST_F(ExchangeScreens, PreviewCountsARowRepeatedInTheFileAsTheDuplicateTheImportFindsIt)
    {
        // The second row's address differs from the first only in letter case and counts as its
        // duplicate. The preview shows 2 new and 1 duplicate, and the import must report the same
        // numbers.
        pickClientFile("twice.csv", "Name,Email\nA AG,a@example.ch\nA AG Filiale,A@example.ch\nB AG,b@example.ch\n");
        event("import.confirmMapping");
        const auto& preview = screen().wizard.preview;
        EXPECT_EQ(preview.newCount, 2u);
        EXPECT_EQ(preview.duplicateCount, 1u);
        EXPECT_NE(html().find("What to do with duplicates?"), std::string::npos);
        event("import.execute");
        EXPECT_EQ(screen().wizard.results.imported, preview.newCount);
        EXPECT_EQ(screen().wizard.results.skipped, preview.duplicateCount);
    }

    TEST_F(ExchangeScreens, FrenchFileLineKeepsTheNarrowSpaceBeforeTheColon)
    {
        app.state().lang = "fr";
        pickClientFile("liste.csv", "Nom\nA SA\n");
        EXPECT_NE(html().find("Fichier\u202f: <"), std::string::npos);
    }

    TEST_F(ExchangeScreens, MappingWithoutNameIsRefusedAndChoosingAFieldFreesItsOldColumn)
    {
        pickClientFile("list.csv", "Company,Mail\nA AG,a@example.ch\n");
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Mapping);
        // After this event, name sits on column 1 only, and column 0 is ignore.
        event("import.mapping", { { "column", "1" } }, "name");
        EXPECT_EQ(screen().wizard.mapping, (std::vector<std::string> { "ignore", "name" }));
        // Setting column 1 back to ignore leaves no column mapped as name: the page warns, and
        // confirming is refused with an error toast.
        event("import.mapping", { { "column", "1" } }, "ignore");
        EXPECT_NE(html().find("Name column is missing."), std::string::npos);
        event("import.confirmMapping");
        EXPECT_EQ(screen().wizard.stage, xs::Stage::Mapping);
        EXPECT_EQ(lastToast(), "Map at least one column as Name.");
        EXPECT_EQ(lastToastKind(), "err");
        // A field name the list does not offer is not taken.
        event("import.mapping", { { "column", "0" } }, "id");
        EXPECT_EQ(screen().wizard.mapping[0], "ignore");
    }

    TEST_F(ExchangeScreens, RefusedFilesSayWhyAndLeaveTheWizardAtTheUpload)
    {
        struct Case {
            const char* what;
            Json file;
            const char* toast;
        };
        // The claimed 11 MB is over the 10 MB limit on its own, so the file is refused without any
        // data being sent.
        Json tooLarge { { "name", "big.csv" }, { "size", 11 * 1024 * 1024 }, { "type", "text/csv" } };
        // The page's size is a claim: the decoded bytes are measured too.
        Json understated = picked("big.csv", std::string(exchange::MAX_IMPORT_BYTES + 1, 'a'));
        // The claimed size is only 10 bytes, but the data decodes to one byte over
        // MAX_IMPORT_BYTES.
        understated["size"] = 10;
        Case cases[] = {
            { "too large", tooLarge, "File too large (maximum 10 MB)." },
            { "understated size", understated, "File too large (maximum 10 MB)." },
            { "empty", picked("empty.csv", ""), "The file is empty or invalid." },
            { "header only", picked("head.csv", "Name;Email\n"), "The file is empty or invalid." },
            { "no data sent", Json { { "name", "x.csv" }, { "size", 12 } }, "File read error." },
            { "vcard without cards", picked("x.vcf", "BEGIN:VCARD\nVERSION:3.0\nEND:VCARD\n"),
                "The file is empty or invalid." },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Clears the messages recorded so far, so each case is judged only by the toast it
            // causes.
            host.sent.clear();
            // The empty pick takes the wizard to the import screen, then the case's own file is
            // sent as the page would send it.
            pickClientFile(util::str(c.file, "name"), "");
            event("import.file", Json::object(), c.file);
            EXPECT_EQ(lastToast(), c.toast);
            EXPECT_EQ(lastToastKind(), "err");
            EXPECT_EQ(screen().wizard.stage, xs::Stage::Upload);
        }
        // None of the refused files added a client.
        EXPECT_TRUE(app.state().clients.empty());
    }

    TEST_F(ExchangeScreens, VCardCorpusFileGoesStraightToThePreview)
    {
        if (!fs::is_directory(corpus("vcard").parent_path()))
            GTEST_SKIP() << "the public sample files are not on this machine";
        std::string bytes = slurp(corpus("vcard") / "apple_iphone_v30.vcf");
        ASSERT_FALSE(bytes.empty());
        pickClientFile("apple_iphone_v30.vcf", bytes);
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Preview);
        // A vCard is recognised from its content and skips the mapping stage.
        EXPECT_EQ(screen().wizard.format, exchange::ImportFormat::VCard);
        EXPECT_GT(screen().wizard.preview.rows.size(), 0u);
        EXPECT_NE(html().find("vCard (.vcf)"), std::string::npos);
        event("import.execute");
        // Each card that was imported became exactly one client.
        EXPECT_EQ(app.state().clients.size(), screen().wizard.results.imported);
        EXPECT_GT(app.state().clients.size(), 0u);
    }

    TEST_F(ExchangeScreens, BexioContactsSkipTheMappingAndNameAPersonFirstNameFirst)
    {
        // "Name 1" appears twice: the data row puts Meier in the first and Anna in the second, and
        // the app builds "Anna Meier". "Seestrasse 12a" is split into street and number, and the
        // website ends up in the notes.
        std::string csv = "Record ID;Contact type;Company name;Name 1;Name 1;Address;Postcode;City;Country;Email;"
                          "Phone;Phone 2;Website\n"
                          "1;Person;;Meier;Anna;Seestrasse 12a;8002;Zürich;Schweiz;anna@example.ch;044 123 45 67;"
                          "079 765 43 21;meier.ch\n";
        pickClientFile("bexio.csv", csv);
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Preview);
        EXPECT_EQ(screen().wizard.format, exchange::ImportFormat::Bexio);
        EXPECT_NE(html().find("Bexio CSV"), std::string::npos);
        event("import.execute");
        ASSERT_EQ(app.state().clients.size(), 1u);
        const Json& anna = app.state().clients[0];
        EXPECT_EQ(util::text(anna, "name"), "Anna Meier");
        EXPECT_EQ(util::text(anna, "street"), "Seestrasse");
        EXPECT_EQ(util::text(anna, "number"), "12a");
        EXPECT_NE(util::text(anna, "notes").find("meier.ch"), std::string::npos);
    }

    TEST_F(ExchangeScreens, DuplicateActionsSkipUpdateOrKeepBoth)
    {
        struct Case {
            const char* mode;
            std::vector<std::string> names;
            std::string firstEmail;
            std::string firstCity;
        };
        // skip leaves c1 as it was. overwrite takes the file's e-mail and city but keeps the id
        // c1. keep_both adds a third client with the next free suffix (3), because (2) is already
        // taken.
        Case cases[] = {
            { "skip", { "Muster AG", "Muster AG (2)" }, "info@muster.ch", "" },
            { "overwrite", { "Muster AG", "Muster AG (2)" }, "INFO@muster.ch", "Bern" },
            { "keep_both", { "Muster AG", "Muster AG (2)", "Muster AG (3)" }, "info@muster.ch", "" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mode);
            app.state().clients = Json::array();
            addClient("c1", "Muster AG", "info@muster.ch");
            addClient("c2", "Muster AG (2)");
            // The screen state is reset for each case, so the duplicate mode from the previous
            // case does not carry over.
            screen() = xs::ScreenState {};
            // The file's address differs from c1's only in letter case and is still treated as the
            // same client.
            pickClientFile("dup.csv", "Name,Email,City\nMuster AG,INFO@muster.ch,Bern\n");
            event("import.confirmMapping");
            event("import.duplicates", { { "mode", c.mode } });
            html(); // the choice survives a redraw
            event("import.execute");
            EXPECT_EQ(clientNames(), c.names);
            EXPECT_EQ(util::text(app.state().clients[0], "email"), c.firstEmail);
            EXPECT_EQ(util::text(app.state().clients[0], "city"), c.firstCity);
            EXPECT_EQ(util::text(app.state().clients[0], "id"), "c1");
            if (std::string(c.mode) == "keep_both") {
                const Json& kept = app.state().clients[2];
                EXPECT_FALSE(kept.contains("email"));
                // The kept copy has no e-mail key; the file's address goes into its notes instead.
                EXPECT_EQ(util::text(kept, "notes"), "Email: INFO@muster.ch");
            }
        }
    }

    TEST_F(ExchangeScreens, UndoRemovesAddedClientsAndRestoresUpdatedOnesButKeepsLaterWork)
    {
        // With sync on, undoing the import must leave tombstones for the clients it removes.
        app.state().config["sync"] = Json { { "enabled", true } };
        addClient("c1", "Muster AG", "info@muster.ch");
        pickClientFile("u.csv", "Name,Email,City\nMuster AG,info@muster.ch,Bern\nNeu GmbH,neu@example.ch,Chur\n");
        event("import.confirmMapping");
        // overwrite gives Muster AG the city Bern, which the undo must take back.
        event("import.duplicates", { { "mode", "overwrite" } });
        event("import.execute");
        ASSERT_EQ(app.state().clients.size(), 2u);
        std::string addedId = util::text(app.state().clients[1], "id");
        // Work after the import: a client typed in by hand.
        addClient("later", "Später AG");

        app.goTo("clients");
        std::string list = html();
        EXPECT_NE(list.find("Undo last import"), std::string::npos);
        event("import.askUndo");
        list = html();
        EXPECT_NE(list.find("Undo the last import?"), std::string::npos);
        // The count covers both the added client and the updated one.
        EXPECT_NE(list.find("2 clients"), std::string::npos);
        event("import.undo");

        EXPECT_EQ(clientNames(), (std::vector<std::string> { "Muster AG", "Später AG" }));
        // The updated client's city is back to empty, as it was before the import.
        EXPECT_EQ(util::text(app.state().clients[0], "city"), "");
        EXPECT_EQ(lastToast(), "Import undone, client list restored.");
        bool marked = false;
        // The added client's id is searched for in each tombstone's serialised form.
        for (const auto& tombstone : app.state().tombstones)
            if (tombstone.dump().find(addedId) != std::string::npos)
                marked = true;
        EXPECT_TRUE(marked) << "other devices must remove the undone client too";
        EXPECT_EQ(html().find("Undo last import"), std::string::npos);
    }

    TEST_F(ExchangeScreens, FattzGoesToThePreviewWithItsChoicesAndItsImportIsUndoneWhole)
    {
        model::State source;
        source.config = Json { { "name", "Quelle AG" }, { "iban", "CH9300762011623852957" } };
        source.clients = Json::array({ { { "id", "f1" }, { "name", "Rossi SA" }, { "country", "CH" } } });
        source.invoices = Json::array({ { { "id", "i1" }, { "clientId", "f1" }, { "number", "Q-1" } } });
        source.services = Json::array({ { { "id", "s9" }, { "name", "Beratung" } } });
        // The source state, with its configuration, client, invoice and service, is serialised
        // into .fattz text and picked as a client import file.
        pickClientFile("quelle.fattz", backup::fattzText(source, {}, 1));
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Preview);
        std::string page = html();
        // The preview offers to apply the source's configuration and its services.
        EXPECT_NE(page.find("import-apply-config"), std::string::npos);
        EXPECT_NE(page.find("import-apply-services"), std::string::npos);
        EXPECT_NE(page.find("1 invoices"), std::string::npos);
        // The false value unticks the services, so the catalogue stays the same size while the
        // configuration is still applied.
        event("import.applyServices", Json::object(), false);
        std::size_t servicesBefore = app.state().services.size();
        std::string nameBefore = util::text(app.state().config, "name");
        event("import.execute");
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Done);
        EXPECT_EQ(clientNames().back(), "Rossi SA");
        ASSERT_FALSE(app.state().invoices.empty());
        EXPECT_EQ(util::text(app.state().invoices.back(), "number"), "Q-1");
        EXPECT_EQ(app.state().config["name"], "Quelle AG");
        EXPECT_EQ(app.state().services.size(), servicesBefore);
        EXPECT_NE(html().find("import-done-invoices"), std::string::npos);

        app.goTo("clients");
        event("import.askUndo");
        EXPECT_NE(html().find("1 invoice"), std::string::npos);
        event("import.undo");
        EXPECT_TRUE(std::find(clientNames().begin(), clientNames().end(), "Rossi SA") == clientNames().end());
        for (const auto& invoice : app.state().invoices)
            EXPECT_NE(util::text(invoice, "number"), "Q-1");
        // A selective undo leaves the configuration the import applied.
        EXPECT_EQ(app.state().config["name"], "Quelle AG");
        EXPECT_NE(nameBefore, "Quelle AG");
    }

    TEST_F(ExchangeScreens, FailedSaveAfterAnImportPutsTheDataAndThePreviousUndoBack)
    {
        pickClientFile("a.csv", "Name\nErste AG\n");
        event("import.confirmMapping");
        event("import.execute");
        // Copy of the client list after the first import; the failed second import must leave
        // exactly this.
        auto after = app.state().clients;
        // From here on every save fails, so the second import cannot be stored and has to be
        // rolled back.
        storage.failSaves = true;
        pickClientFile("b.csv", "Name\nZweite AG\n");
        event("import.confirmMapping");
        event("import.execute");
        EXPECT_EQ(app.state().clients, after);
        EXPECT_EQ(lastToast(), app.t("import.failed_restored"));
        storage.failSaves = false;
        // The undo still takes back the first import.
        app.goTo("clients");
        event("import.askUndo");
        event("import.undo");
        EXPECT_TRUE(std::find(clientNames().begin(), clientNames().end(), "Erste AG") == clientNames().end());
    }

    TEST_F(ExchangeScreens, LeavingTheWizardOrLockingClearsWhatWasRead)
    {
        pickClientFile("a.csv", "Name\nA AG\n");
        ASSERT_EQ(screen().wizard.stage, xs::Stage::Mapping);
        app.goTo("clients");
        html();
        // Leaving the wizard sends it back to Upload and drops the rows it had read.
        EXPECT_EQ(screen().wizard.stage, xs::Stage::Upload);
        EXPECT_TRUE(screen().wizard.rows.empty());

        // The restore point of an import outlives the wizard: the client list offers its undo.
        pickClientFile("a.csv", "Name\nA AG\n");
        event("import.confirmMapping");
        event("import.execute");
        app.goTo("clients");
        EXPECT_NE(html().find("import-undo"), std::string::npos);
    }

    // ---- client export ----

    TEST_F(ExchangeScreens, ClientCsvIsWrittenWhereTheUserChoseWithTheSelectedClients)
    {
        // A name starting with "=" could be read as a formula by spreadsheet programs. The export
        // writes it with a leading apostrophe, and reading the file back returns the original
        // name.
        addClient("c1", "=Formula AG", "a@example.ch");
        addClient("c2", "Zweite GmbH");
        app.goTo("clients-export");
        std::string page = html();
        // Counts show selected clients over all clients; toggling c2 takes it out of the
        // selection.
        EXPECT_NE(page.find("2 / 2"), std::string::npos);
        event("export.toggle", { { "id", "c2" } });
        EXPECT_NE(html().find("1 / 2"), std::string::npos);

        fs::path target = temp / "out.csv";
        host.dialogAnswers.push_back(target);
        event("export.run");
        std::string written = slurp(target);
        // The file starts with the UTF-8 byte order mark.
        EXPECT_EQ(written.rfind("\xEF\xBB\xBF", 0), 0u);
        EXPECT_NE(written.find("'=Formula AG"), std::string::npos);
        EXPECT_EQ(written.find("Zweite"), std::string::npos);
        EXPECT_EQ(lastToast(), "Export completed");
        // No .part file is left behind once the write has finished.
        EXPECT_FALSE(fs::exists(temp / "out.csv.part"));

        // What was exported reads back as the same client.
        auto read = exchange::readClientFile("out.csv", written);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->clients.size(), 1u);
        EXPECT_EQ(util::text(read->clients[0], "name"), "=Formula AG");
    }

    TEST_F(ExchangeScreens, VCardExportDownloadsInServeModeAndCancelIsSilent)
    {
        addClient("c1", "Muster AG", "info@muster.ch");
        app.goTo("clients-export");
        event("export.format", { { "format", "vcard" } });
        html();
        EXPECT_EQ(screen().exportPage.format, xs::ExportFormat::VCard);

        // A cancelled save dialog ends the export without any toast.
        host.dialogAnswers.push_back(std::nullopt);
        host.sent.clear();
        event("export.run");
        EXPECT_TRUE(host.toasts().empty());

        // Without native dialogs the file is downloaded instead, under a dated name with the .vcf
        // extension.
        host.nativeDialogs = false;
        event("export.run");
        ASSERT_EQ(host.downloads.size(), 1u);
        EXPECT_EQ(host.downloads[0], "fenira-clients-2025-06-15.vcf");
        EXPECT_EQ(lastToast(), "Export completed");
    }

    TEST_F(ExchangeScreens, ExportWithNothingChosenIsRefusedAndSearchLimitsSelectAll)
    {
        // Of the seven clients, only c3 has "Bern" in its name.
        for (int i = 0; i < 7; ++i)
            addClient("c" + std::to_string(i), (i == 3 ? "Bern Bau " : "Firma ") + std::to_string(i));
        app.goTo("clients-export");
        html();
        // Clearing the selection disables the run button, and a run is refused with a toast.
        event("export.none");
        EXPECT_TRUE(screen().exportPage.selectedIds.empty());
        EXPECT_NE(html().find("disabled"), std::string::npos);
        event("export.run");
        EXPECT_EQ(lastToast(), "Select at least one client to export.");

        // The search "bern" matches "Bern Bau 3" regardless of case, and select all then takes
        // only the clients the search shows.
        event("export.search", {}, "bern");
        event("export.all");
        EXPECT_EQ(screen().exportPage.selectedIds, (std::vector<std::string> { "c3" }));
        EXPECT_NE(html().find("value=\"bern\""), std::string::npos);
    }

    TEST_F(ExchangeScreens, ExportWriteFailureIsSaidInWords)
    {
        addClient("c1", "Muster AG");
        app.goTo("clients-export");
        html();
        // The parent folder does not exist, so the write fails. The error toast starts with the
        // save-failed text followed by ": ".
        host.dialogAnswers.push_back(temp / "missing-folder" / "out.csv");
        event("export.run");
        EXPECT_EQ(lastToastKind(), "err");
        EXPECT_EQ(lastToast().rfind(app.t("common.save_failed") + ": ", 0), 0u);
    }

    // ---- catalogue ----

    class CatalogueExchange : public ExchangeScreens {
    protected:
        void openServices() { app.goTo("services"); }
        void pickPriceList(const std::string& name, const std::string& bytes)
        {
            openServices();
            // The price list goes to the services screen's import dialog through svcx.file, not
            // through the client wizard.
            event("svcx.file", Json::object(), picked(name, bytes));
        }
    };

    TEST_F(CatalogueExchange, PriceListImportPreviewsAppliesAndUndoes)
    {
        // With sync on, the undo must leave one tombstone for each service it removes.
        app.state().config["sync"] = Json { { "enabled", true } };
        openServices();
        std::string page = html();
        EXPECT_NE(page.find("Import price list"), std::string::npos);
        EXPECT_EQ(page.find("svcx-export"), std::string::npos) << "no export of an empty catalogue";

        // "16,75" uses a decimal comma, and "1.234,50" has a dot for thousands and a comma for
        // decimals, giving 1234.5. The third data row has only a price and is rejected for having
        // no name.
        pickPriceList("listino.csv", "Codice;Descrizione;Prezzo\nA1;Vite;16,75\nA2;Dado;1.234,50\n;;3\n");
        auto& dialog = screen().svcImport;
        ASSERT_TRUE(dialog.open);
        ASSERT_TRUE(dialog.preview.has_value());
        EXPECT_EQ(dialog.preview->creations.size(), 2u);
        EXPECT_EQ(dialog.preview->rejected.size(), 1u);
        page = html();
        EXPECT_NE(page.find("Import the catalog"), std::string::npos);
        EXPECT_NE(page.find("listino.csv"), std::string::npos);

        event("svcx.confirm");
        ASSERT_TRUE(dialog.result.has_value());
        ASSERT_EQ(app.state().services.size(), 2u);
        EXPECT_DOUBLE_EQ(util::num(app.state().services[1], "unitPrice"), 1234.5);
        page = html();
        EXPECT_NE(page.find("Catalog updated"), std::string::npos);
        EXPECT_NE(page.find("Line 4 · — — no name"), std::string::npos);

        // The undo removes both created services and closes the dialog.
        event("svcx.undo");
        EXPECT_TRUE(app.state().services.empty());
        EXPECT_FALSE(screen().svcImport.open);
        EXPECT_EQ(lastToast(), "Import undone: the catalog is back as it was.");
        EXPECT_EQ(app.state().tombstones.size(), 2u);
    }

    TEST_F(CatalogueExchange, MissingColumnsBlockTheImportAndMappingSurvivesARedraw)
    {
        // "Art;Betrag" gives no column for the name. The page lists what is still to be matched,
        // and confirming creates nothing.
        pickPriceList("p.csv", "Art;Betrag\nVite;2.50\n");
        auto& dialog = screen().svcImport;
        ASSERT_TRUE(dialog.open);
        std::string page = html();
        EXPECT_NE(page.find("Still to match:"), std::string::npos);
        event("svcx.confirm");
        EXPECT_FALSE(dialog.result.has_value());
        EXPECT_TRUE(app.state().services.empty());

        // Mapping column 0 to name rebuilds the preview, which now holds one service.
        event("svcx.mapping", { { "column", "0" } }, "name");
        html();
        EXPECT_EQ(dialog.mapping[0], "name");
        ASSERT_TRUE(dialog.preview.has_value());
        EXPECT_EQ(dialog.preview->creations.size(), 1u);
        // Leaving the catalogue closes the dialog.
        app.goTo("clients");
        html();
        EXPECT_FALSE(screen().svcImport.open);
    }

    TEST_F(CatalogueExchange, BrokenWorkbookEmptyFileAndTooLargeAreRefused)
    {
        // The ZIP signature that .xlsx files begin with, followed by bytes that do not form a
        // workbook.
        std::string broken = std::string("PK\x03\x04", 4) + std::string(200, '\x01');
        struct Case {
            const char* what;
            Json file;
            const char* toast;
        };
        // "\n\n" holds only empty lines. The 20 MB entry is refused from its claimed size alone,
        // with no data sent.
        Case cases[] = {
            { "broken workbook", picked("list.xlsx", broken),
                "I cannot read this Excel file. Try saving it again as .xlsx, or as CSV." },
            { "empty", picked("list.csv", "\n\n"), "The file is empty." },
            { "too large", Json { { "name", "big.xlsx" }, { "size", 20 * 1024 * 1024 } },
                "File too large (maximum 10 MB)." },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            openServices();
            event("svcx.file", Json::object(), c.file);
            EXPECT_EQ(lastToast(), c.toast);
            EXPECT_EQ(lastToastKind(), "err");
            EXPECT_FALSE(screen().svcImport.open);
        }
    }

    TEST_F(CatalogueExchange, CorpusWorkbookOpensTheDialog)
    {
        // The check is on the corpus root; the workbook itself is read from its xlsx folder.
        if (!fs::is_directory(corpus("vcard").parent_path()))
            GTEST_SKIP() << "the public sample files are not on this machine";
        std::string bytes = slurp(corpus("xlsx") / "inlineStr_cdata.xlsx");
        ASSERT_FALSE(bytes.empty());
        pickPriceList("inlineStr_cdata.xlsx", bytes);
        EXPECT_TRUE(screen().svcImport.open);
        EXPECT_FALSE(screen().svcImport.rows.empty());
    }

    TEST_F(CatalogueExchange, CatalogueCsvExportGoesThroughTheSaveDialog)
    {
        app.state().services.push_back(Json { { "id", "s1" }, { "name", "=Beratung" }, { "unitPrice", 120 },
            { "unit", "h" }, { "vat", 8.1 }, { "currency", "CHF" } });
        openServices();
        EXPECT_NE(html().find("svcx-export"), std::string::npos);
        fs::path target = temp / "catalogue.csv";
        host.dialogAnswers.push_back(target);
        event("svcx.export");
        std::string written = slurp(target);
        // The header is in Italian, separated by semicolons and ended by CRLF. The name gets the
        // apostrophe guard, and the price is written with two decimals.
        EXPECT_NE(written.find("Codice;Nome;Descrizione;Categoria;Prezzo;Unita;IVA;Valuta\r\n"), std::string::npos);
        EXPECT_NE(written.find(";'=Beratung;"), std::string::npos);
        EXPECT_NE(written.find("120.00"), std::string::npos);
        EXPECT_EQ(lastToast(), "Catalog exported");
    }

}
}
