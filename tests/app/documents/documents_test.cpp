// The documents screens through the App and the fake host: the batch export as a background job (progress,
// naming, a failure in the middle, cancel, summary, open folder), printing with the QR-bill check, and the
// e-mail hand-over to a mail program (a small script standing in for xdg-email).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_fixture.h"
#include "core/util/util.h"

namespace fenira::app::testing {
namespace {

    namespace fs = std::filesystem;

    // Creates a uniquely named directory under the system temp path when constructed and deletes
    // it with all its contents when destroyed. Each test's output therefore disappears when the
    // object leaves scope, including after a failed assertion.
    class TempFolder {
    public:
        TempFolder()
        {
            // mkdtemp rewrites the trailing XXXXXX in place. That is why the pattern is kept in a
            // mutable std::string and data() is passed rather than c_str(). For example,
            // "fenira-docs-app-XXXXXX" becomes "fenira-docs-app-" followed by six generated
            // characters.
            std::string pattern = (fs::temp_directory_path() / "fenira-docs-app-XXXXXX").string();
            m_path = mkdtemp(pattern.data());
        }
        ~TempFolder()
        {
            // The error_code overload reports problems through `ignored` instead of throwing, so
            // this destructor cannot throw while a failed test is unwinding.
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
        const fs::path& path() const { return m_path; }

    private:
        fs::path m_path;
    };

    // Reads the whole file as raw bytes; binary mode keeps PDF content unchanged. If the file
    // cannot be opened, the stream has nothing to copy and the result is an empty string.
    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    // Only regular files are listed, so the blocking directory named "Invoice F-4.pdf" in the
    // first test is not counted. Sorting makes the comparison independent of the order the
    // directory returns.
    std::vector<std::string> filesIn(const fs::path& dir)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every test here starts the app with the sample profile and one Swiss client "c1". All
    // invoices added below point to that client, and its e-mail is the address the mail tests
    // expect as the program's last argument.
    class Documents : public AppTest {
    protected:
        void SetUp() override
        {
            start();
            useSampleProfile();
            app.state().clients.push_back(
                Json { { "id", "c1" }, { "name", "Müller AG" }, { "city", "Bern" }, { "zip", "3000" },
                    { "street", "Weg" }, { "number", "2" }, { "country", "CH" }, { "email", "info@mueller.ch" } });
        }
        // Each invoice has a single VAT-free line with quantity 1 at `amount`, so the invoice
        // total equals `amount`. For example, 1000000000 in the QR-bill test is the amount to be
        // paid.
        void addInvoice(const std::string& id, const std::string& number, double amount = 100)
        {
            app.state().invoices.push_back(Json { { "id", id }, { "clientId", "c1" }, { "number", number },
                { "date", "2026-03-01" }, { "dueDate", "2026-03-31" }, { "status", "open" },
                { "items",
                    Json::array({ Json {
                        { "description", "Work " + id }, { "qty", 1 }, { "price", amount }, { "vatRate", 0 } } }) } });
        }
        // Collects the message of every toast the host received, oldest first, so tests read
        // back() for the latest one.
        std::vector<std::string> toastTexts()
        {
            std::vector<std::string> out;
            for (const auto& toast : host.toasts())
                out.push_back(util::str(toast, "message"));
            return out;
        }
        // Runs what the workers hand back until the export panel shows its summary (or 60 s pass).
        bool waitForBatch()
        {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline) {
                // waitPosted(100) blocks for up to 100 ms for work a worker handed back. runPosted
                // then runs it on the test thread, which plays the UI thread; only after that can
                // the rendered page change.
                host.waitPosted(100);
                host.runPosted();
                if (host.lastHtml().find("batch-summary") != std::string::npos)
                    return true;
            }
            return false;
        }
        // Only messages whose "patch" is an object with a "batch-progress" key are kept. Full
        // renders are skipped, which lets the test show that progress arrived as in-place patches.
        std::vector<std::string> progressPatches()
        {
            std::vector<std::string> out;
            for (const auto& message : host.sent)
                if (util::field(message, "patch").is_object()
                    && util::field(message, "patch").contains("batch-progress"))
                    out.push_back(util::str(util::field(message, "patch"), "batch-progress"));
            return out;
        }
        // The export reads the current selection and asks the host for a folder. Queuing `folder`
        // as the dialog's answer beforehand makes the folder dialog return it without any user
        // input.
        void exportTo(const fs::path& folder, std::vector<std::string> ids)
        {
            app.ui().selectedIds = std::move(ids);
            host.dialogAnswers.push_back(folder);
            event("invoices.export");
        }
    };

    TEST_F(Documents, BatchExportNamesFilesAndGoesOnAfterAFailure)
    {
        addInvoice("i1", "F-1");
        addInvoice("i2", "F-1"); // same base name: the second gets _2
        addInvoice("i3", "A/7"); // a slash becomes a blank
        addInvoice("i4", "F-4"); // its file is blocked by a folder of the same name
        addInvoice("i5", "F-5");
        TempFolder folder;
        // A directory sitting under the exact file name the export wants makes writing that PDF
        // fail. This is how the test forces a failure in the middle of the batch.
        fs::create_directory(folder.path() / "Invoice F-4.pdf");
        // Six ids for five invoices: "ghost" does not exist and i4 cannot be written. This gives
        // the expected "4 exported · 2 failed" summary, with the failures listed in the order they
        // were selected.
        exportTo(folder.path(), { "i1", "ghost", "i2", "i3", "i4", "i5" });

        // The panel is up at once, the selection is cleared, and the UI thread is free while the workers run.
        EXPECT_NE(host.lastHtml().find("batch-overlay"), std::string::npos);
        // Before any worker result has been run, the panel already counts all six selected ids,
        // the missing one included.
        EXPECT_NE(host.lastHtml().find("Generating 1 of 6…"), std::string::npos);
        EXPECT_TRUE(app.ui().selectedIds.empty());
        ASSERT_TRUE(waitForBatch());

        // A/7 became "A 7", the second F-1 got "_2", and neither F-4 nor ghost left a file. The
        // blocking folder is not a regular file, so it is not listed.
        EXPECT_EQ(filesIn(folder.path()),
            (std::vector<std::string> {
                "Invoice A 7.pdf", "Invoice F-1.pdf", "Invoice F-1_2.pdf", "Invoice F-5.pdf" }));
        // The "%PDF-" header shows the renamed duplicate holds a real document, not an empty
        // placeholder.
        EXPECT_EQ(readFile(folder.path() / "Invoice F-1_2.pdf").substr(0, 5), "%PDF-");

        // Progress arrived as in-place patches with a growing bar, ending with the last document.
        auto patches = progressPatches();
        ASSERT_FALSE(patches.empty());
        EXPECT_NE(patches.back().find("Generating 6 of 6…"), std::string::npos) << patches.back();
        // value="100" is the progress bar at its end: 6 of 6 documents is 100 percent.
        EXPECT_NE(patches.back().find("value=\"100\""), std::string::npos) << patches.back();

        std::string page = host.lastHtml();
        EXPECT_NE(page.find("4 exported · 2 failed"), std::string::npos) << page;
        EXPECT_NE(page.find("in " + folder.path().string()), std::string::npos);
        EXPECT_NE(page.find("Not exported: #ghost, F-4"), std::string::npos) << page;
        EXPECT_NE(page.find("This invoice no longer exists."), std::string::npos)
            << "the first error is shown in words";
        EXPECT_EQ(page.find("invoice_not_found"), std::string::npos) << "never its code";
        // The error code and the failing id reach only the log, under the "[batch]" prefix.
        EXPECT_TRUE(host.logged("[batch] invoice_not_found: ghost"));
        EXPECT_EQ(page.find("batch-cancelled"), std::string::npos);

        // Opening the folder hands the host a "folder:" URL with the chosen path, then closes the
        // panel.
        event("batch.openFolder");
        ASSERT_EQ(host.openedUrls.size(), 1u);
        EXPECT_EQ(host.openedUrls[0], "folder:" + folder.path().string());
        EXPECT_EQ(host.lastHtml().find("batch-overlay"), std::string::npos)
            << "the panel closes after opening the folder";
    }

    TEST_F(Documents, BatchExportAllWrittenSummaryAndClose)
    {
        addInvoice("i1", "F-10");
        addInvoice("i2", "F-11");
        TempFolder folder;
        // The selection order i2, i1 changes nothing in the names; the sorted listing holds both
        // files.
        exportTo(folder.path(), { "i2", "i1" });
        ASSERT_TRUE(waitForBatch());
        EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string> { "Invoice F-10.pdf", "Invoice F-11.pdf" }));
        std::string page = host.lastHtml();
        // With no failure, the summary uses the plain count wording and leaves out the "Not
        // exported" line.
        EXPECT_NE(page.find("2 invoices exported"), std::string::npos) << page;
        EXPECT_EQ(page.find("Not exported"), std::string::npos);
        event("batch.close");
        EXPECT_EQ(host.lastHtml().find("batch-overlay"), std::string::npos);
        // Closing with batch.close opens nothing, unlike batch.openFolder.
        EXPECT_TRUE(host.openedUrls.empty());
    }

    TEST_F(Documents, CancelStopsBeforeTheRemainingDocuments)
    {
        std::vector<std::string> ids;
        // Sixty invoices make the batch long enough that a cancel sent straight after the start
        // arrives before all are written. The test asserts only fewer files than ids, not an exact
        // count.
        for (int i = 1; i <= 60; ++i) {
            addInvoice("i" + std::to_string(i), "F-" + std::to_string(i));
            ids.push_back("i" + std::to_string(i));
        }
        TempFolder folder;
        exportTo(folder.path(), ids);
        // The cancel is handled on the test thread before any posted worker result has been run.
        event("batch.cancel");
        ASSERT_TRUE(waitForBatch());
        std::string page = host.lastHtml();
        EXPECT_NE(page.find("batch-cancelled"), std::string::npos) << page;
        EXPECT_NE(page.find("Export cancelled."), std::string::npos);
        EXPECT_LT(filesIn(folder.path()).size(), ids.size());
        // Nothing half-written: every file there is a whole PDF.
        for (const auto& name : filesIn(folder.path())) {
            std::string bytes = readFile(folder.path() / name);
            EXPECT_EQ(bytes.substr(0, 5), "%PDF-") << name;
            EXPECT_NE(bytes.find("%%EOF"), std::string::npos) << name;
        }
    }

    TEST_F(Documents, BatchExportRefusals)
    {
        addInvoice("i1", "F-1");

        // With nothing selected, the export stops at a toast before any dialog is shown.
        event("invoices.export");
        EXPECT_EQ(toastTexts().back(), "No invoices selected.");

        // With nativeDialogs off, the host behaves like the browser host, which has no folder
        // dialog, so the export is refused.
        host.nativeDialogs = false;
        app.ui().selectedIds = { "i1" };
        event("invoices.export");
        EXPECT_EQ(toastTexts().back(), "Batch export only works in the desktop app.");

        // A cancelled folder dialog starts nothing and keeps the selection.
        host.nativeDialogs = true;
        // A queued std::nullopt answers the folder dialog as if the user cancelled it.
        host.dialogAnswers.push_back(std::nullopt);
        event("invoices.export");
        EXPECT_EQ(host.lastHtml().find("batch-overlay"), std::string::npos);
        EXPECT_EQ(app.ui().selectedIds, std::vector<std::string> { "i1" });
        // waitPosted(50) returning false shows that no worker posted anything, so no export ran in
        // the background.
        EXPECT_FALSE(host.waitPosted(50));
    }

    // ---- printing ----

    TEST_F(Documents, PrintHandsTheEnginePagesToTheHost)
    {
        addInvoice("i1", "F-2026-0001");
        event("documents.print", { { "id", "i1" } });
        ASSERT_EQ(host.printJobs.size(), 1u);
        auto& job = host.printJobs[0];
        // The job title is "Invoice " followed by the invoice number; a one-line invoice fills one
        // page.
        EXPECT_EQ(job.title, "Invoice F-2026-0001");
        EXPECT_EQ(job.pageCount, 1);

        // The page is drawn at A4 size: 2 units per millimetre fill a 420 × 594 surface, ink in the QR-bill area.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 420, 594);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 0, 0); // red: the page must paint its own white background
        cairo_paint(cr);
        // drawPage takes the page index, the cairo context and the scale; 2.0 is the number of
        // units per millimetre.
        job.drawPage(0, cr, 2.0);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        auto pixel = [&](int x, int y) {
            // RGB24 keeps each pixel in a 32-bit word with its top byte unused, so masking with
            // 0xffffff leaves only the colour. Rows are `stride` bytes apart, which can be more
            // than width × 4.
            return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xffffff;
        };
        EXPECT_EQ(pixel(2, 2), 0xffffffu) << "white background";
        int dark = 0;
        for (int y = 400; y < 594; ++y) // the payment part: from 192 mm down
            for (int x = 0; x < 420; ++x)
                dark += pixel(x, y) < 0x404040 ? 1 : 0;
        // More than 1000 dark pixels in the lower part of the page show that the payment part was
        // drawn.
        EXPECT_GT(dark, 1000);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);

        // value_or("") turns a missing document into an empty string, so the check fails instead
        // of throwing.
        EXPECT_EQ(job.pdf().value_or("").substr(0, 5), "%PDF-");

        // A printer failure comes back as an error toast in words; the platform's own text goes to the log.
        job.done(fail(ErrorCode::PrintFailed, "printer on fire"));
        EXPECT_EQ(toastTexts().back(), "Printing failed: The printer or the print dialog reported an error.");
        EXPECT_TRUE(host.logged("[print] print_failed: printer on fire"));
    }

    // The print dialog may still be open when the session locks: the job then has no document left to print.
    TEST_F(Documents, PrintJobKeepsNothingOfALockedSession)
    {
        addInvoice("i1", "F-2026-0001");
        event("documents.print", { { "id", "i1" } });
        ASSERT_EQ(host.printJobs.size(), 1u);
        auto& job = host.printJobs[0];
        app.bumpEpoch(); // what a lock does
        // After the epoch has moved on, pdf() no longer returns a document.
        EXPECT_FALSE(job.pdf().has_value());
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 42, 59);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        job.drawPage(0, cr, 0.2);
        cairo_surface_flush(surface);
        // The canvas was filled red beforehand. A first pixel that is still red after drawPage
        // shows that nothing was painted, not even the white background.
        auto first = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface)) & 0xffffff;
        EXPECT_EQ(first, 0xff0000u) << "nothing drawn";
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    TEST_F(Documents, InvalidQrBillAsksBeforePrinting)
    {
        addInvoice("i1", "F-2026-0002", 1000000000); // above the QR-bill's largest amount
        event("documents.print", { { "id", "i1" } });
        EXPECT_TRUE(host.printJobs.empty()) << "asks first";
        // The warning can come back in either the "html" or the "modal" field of the last render,
        // so the test searches both.
        std::string modal = util::str(*host.lastRender(), "html") + util::str(*host.lastRender(), "modal");
        EXPECT_NE(modal.find("Invalid QR code"), std::string::npos) << modal;
        // Confirming the warning goes ahead and creates the print job anyway.
        event("confirm.ok");
        ASSERT_EQ(host.printJobs.size(), 1u);

        // An unknown id creates no job. rfind(prefix, 0) == 0 checks that the toast starts with
        // the print-failure prefix.
        event("documents.print", { { "id", "nope" } });
        EXPECT_EQ(host.printJobs.size(), 1u);
        EXPECT_EQ(toastTexts().back().rfind("Printing failed: ", 0), 0u);
    }

    // The user reads what went wrong in the interface language; the code and the id go to the log only.
    TEST_F(Documents, PrintOfAMissingInvoiceToastsWordsInGerman)
    {
        app.changeLang("de");
        // The log is cleared after the language change, so the check below sees only the print's
        // own entry.
        host.logs.clear();
        event("documents.print", { { "id", "gone-7" } });
        EXPECT_TRUE(host.printJobs.empty());
        ASSERT_FALSE(host.toasts().empty());
        const Json toast = host.toasts().back();
        EXPECT_EQ(util::str(toast, "kind"), "err");
        EXPECT_EQ(util::str(toast, "message"), "Drucken fehlgeschlagen: Diese Rechnung gibt es nicht mehr.");
        // Neither spelling of the code nor the invoice id may appear in the text shown to the
        // user.
        for (const char* code : { "invoice_not_found", "invoice-not-found", "gone-7" })
            EXPECT_EQ(util::str(toast, "message").find(code), std::string::npos) << code;
        EXPECT_TRUE(host.logged("[print] invoice_not_found: gone-7"));
    }

    TEST_F(Documents, DetailOffersPrintInTheBarAndOnThePreview)
    {
        addInvoice("i1", "F-2026-0003");
        event("invoice.open", { { "id", "i1" } });
        std::string page = html();
        EXPECT_NE(page.find("id=\"inv-print\""), std::string::npos);
        EXPECT_NE(page.find("id=\"inv-preview-print\""), std::string::npos);
        // The preview caption shows the PDF file name and its page count.
        EXPECT_NE(page.find("Invoice F-2026-0003.pdf · 1 page<"), std::string::npos);
    }

    // ---- e-mail ----

    class MailProgram {
    public:
        // A stand-in for xdg-email that records its arguments, one per line, and exits with `code`.
        explicit MailProgram(int code)
        {
            // args.txt appears only through the script's final mv, so ran() becoming true means
            // the whole argument list has been written.
            m_log = m_dir.path() / "args.txt";
            auto script = m_dir.path() / "xdg-email";
            std::ofstream out(script);
            // Written aside and renamed, so the test never reads half a list.
            out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_log.string() << ".part'\nmv '"
                << m_log.string() << ".part' '" << m_log.string() << "'\nexit " << code << "\n";
            out.close();
            // owner_all gives the owner read, write and execute rights, which is enough for the
            // shell to run the script.
            fs::permissions(script, fs::perms::owner_all);
            const char* path = std::getenv("PATH");
            m_oldPath = path ? path : "";
            const char* display = std::getenv("DISPLAY");
            m_oldDisplay = display ? std::optional<std::string>(display) : std::nullopt;
            // Putting the folder first in PATH makes a lookup of xdg-email find this script before
            // any installed program. DISPLAY also gets a value for the run, and the destructor
            // restores it.
            setenv("PATH", (m_dir.path().string() + ":" + m_oldPath).c_str(), 1);
            setenv("DISPLAY", ":99", 1);
        }
        ~MailProgram()
        {
            // If DISPLAY was not set before, it is unset again rather than left as an empty value.
            setenv("PATH", m_oldPath.c_str(), 1);
            if (m_oldDisplay)
                setenv("DISPLAY", m_oldDisplay->c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
        // Splits the recorded file into one argument per line; the result is empty until the
        // program has run.
        std::vector<std::string> args() const
        {
            std::vector<std::string> lines;
            std::istringstream in(readFile(m_log));
            std::string line;
            while (std::getline(in, line))
                lines.push_back(line);
            return lines;
        }
        bool ran() const { return fs::exists(m_log); }

    private:
        // m_dir is declared first, so it exists before the constructor body writes into it and is
        // destroyed after the destructor body has restored the environment.
        TempFolder m_dir;
        fs::path m_log;
        std::string m_oldPath;
        std::optional<std::string> m_oldDisplay;
    };

    TEST_F(Documents, EmailHandsThePdfToTheMailProgram)
    {
        addInvoice("i1", "F-2026-0004");
        MailProgram mail(0);
        event("invoice.email", { { "id", "i1" } });
        // The mail program runs away from the UI thread, so the test polls every 20 ms, for up to
        // 10 s, until the argument file appears.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mail.ran() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(mail.ran());
        // The short pause, followed by runPosted, lets whatever the app handed back after the
        // program exited run before openedUrls is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        host.runPosted();
        auto args = mail.args();
        // Seven arguments is the least the checks need: the subject flag and text, the body flag
        // and first line, the attach flag and path, and the address.
        ASSERT_GE(args.size(), 7u);
        EXPECT_EQ(args[0], "--subject");
        // The subject joins the invoice number and the sample profile's company name with a dash.
        EXPECT_EQ(args[1], "Invoice F-2026-0004 — Muster GmbH");
        EXPECT_EQ(args[2], "--body");
        EXPECT_EQ(args[3], "Dear Müller AG,"); // the body's first line: the rest follows on the next lines
        auto attach = std::find(args.begin(), args.end(), "--attach");
        ASSERT_NE(attach, args.end());
        ASSERT_NE(attach + 1, args.end());
        fs::path pdf = *(attach + 1);
        EXPECT_EQ(pdf.filename(), "Invoice F-2026-0004.pdf");
        EXPECT_EQ(readFile(pdf).substr(0, 5), "%PDF-");
        struct stat info { };
        ASSERT_EQ(stat(pdf.parent_path().c_str(), &info), 0);
        // Mode bits 0700 mean only the owner can list or enter the folder that holds the
        // attachment.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "the attachment's folder is private";
        EXPECT_EQ(args.back(), "info@mueller.ch");
        EXPECT_TRUE(host.openedUrls.empty()) << "no mailto: when the mail program took it";
        // The attachment's folder belongs to the app rather than to a TempFolder, so the test
        // removes it itself.
        fs::remove_all(pdf.parent_path());
    }

    TEST_F(Documents, EmailFallsBackToMailto)
    {
        addInvoice("i1", "F-2026-0005");
        {
            // Exit code 3 reports failure. The app hands that back to the UI thread, then opens a
            // mailto: URL with "@" percent-encoded as %40, and reminds the user to attach the PDF.
            MailProgram failing(3);
            event("invoice.email", { { "id", "i1" } });
            ASSERT_TRUE(host.waitPosted(10000)) << "the failure comes back to the UI thread";
            host.runPosted();
            ASSERT_EQ(host.openedUrls.size(), 1u);
            EXPECT_EQ(host.openedUrls[0].rfind("mailto:info%40mueller.ch?subject=", 0), 0u);
            EXPECT_EQ(toastTexts().back(), "Remember to attach the invoice PDF to the email.");
        }
        // An address that would read as an option or as a whole mailto: URI (which may name files to attach)
        // never reaches the mail program.
        for (const char* address :
            { "--attach=/etc/passwd@x.ch", "mailto:x@y.ch?attach=/etc/passwd", "a@b.ch?attach=/etc/passwd" }) {
            SCOPED_TRACE(address);
            MailProgram mail(0);
            app.state().clients[0]["email"] = address;
            std::size_t before = host.openedUrls.size();
            event("invoice.email", { { "id", "i1" } });
            // The check runs straight after the event with no wait, because these addresses never
            // start the program and go to mailto: instead.
            EXPECT_FALSE(mail.ran());
            ASSERT_EQ(host.openedUrls.size(), before + 1);
            EXPECT_EQ(host.openedUrls.back().rfind("mailto:", 0), 0u);
        }
        app.state().clients[0]["email"] = "info@mueller.ch";
        {
            // The browser host keeps mailto:.
            MailProgram mail(0);
            host.nativeDialogs = false;
            std::size_t before = host.openedUrls.size();
            event("invoice.email", { { "id", "i1" } });
            EXPECT_FALSE(mail.ran());
            EXPECT_EQ(host.openedUrls.size(), before + 1);
            // No program on the machine takes the mailto: link: said in words, not only logged.
            host.openerFails = true;
            event("invoice.email", { { "id", "i1" } });
            auto toasts = host.toasts();
            ASSERT_FALSE(toasts.empty());
            EXPECT_EQ(util::str(toasts.back(), "kind"), "err");
            EXPECT_EQ(util::str(toasts.back(), "message"), app.t("email.open_failed"));
            EXPECT_EQ(host.openedUrls.size(), before + 1);
        }
    }

}
}
