// `fenira export-pdf` as a process: a plain and a protected vault (the password on standard input), the
// files it writes, its summary and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/protection/protection.h"
#include "core/util/util.h"
#include "docs/fixtures.h"

using namespace fenira;
namespace fs = std::filesystem;

namespace {

// code stays -1 when the process cannot be started or does not exit normally.
struct Run {
    int code = -1;
    std::string out;
};

// Runs the executable with `args` (paths of temporary folders only), `input` on standard input.
Run exportPdf(const std::string& args, const std::string& input = "")
{
    // popen opened with "r" gives only the output side, so standard input is fed from a file
    // through shell redirection.
    const std::string inputFile = docs::test::tempDir() + "/stdin.txt";
    std::ofstream(inputFile) << input;
    // 2>&1 folds error messages into out, so the tests can search one text.
    std::string command = std::string(FENIRA_BINARY) + " export-pdf " + args + " < " + inputFile + " 2>&1";
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads until fread returns 0 at end of output.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string vaultPayload()
{
    Json templateRecord = docs::test::invoice("t1", "F-2026-0099");
    templateRecord["isTemplate"] = true;
    Json payload = Json::object();
    payload["config"] = docs::test::profile();
    payload["clients"] = Json::array({ docs::test::client() });
    payload["invoices"] = Json::array(
        { docs::test::invoice("i1", "F-2026-0001"), docs::test::invoice("i2", "F-2026/0002", 2), templateRecord });
    return util::jsonStringify(payload);
}

// The destructor removes both folders even when an ASSERT leaves the test early. The error_code
// overloads keep cleanup from throwing.
struct Folders {
    fs::path data = docs::test::tempDir();
    fs::path out = fs::path(docs::test::tempDir()) / "out";
    ~Folders()
    {
        std::error_code ignored;
        fs::remove_all(data, ignored);
        fs::remove_all(out.parent_path(), ignored);
    }
};

TEST(ExportPdfCommand, PlainVaultWritesEveryInvoiceButTemplates)
{
    Folders folders;
    std::ofstream(folders.data / "vault.json") << vaultPayload();
    auto run = exportPdf("--data-dir " + folders.data.string() + " --out " + folders.out.string());
    EXPECT_EQ(run.code, 0) << run.out;
    // The interface language of a vault without one is Italian.
    EXPECT_EQ(filesIn(folders.out), (std::vector<std::string> { "Fattura F-2026 0002.pdf", "Fattura F-2026-0001.pdf" }))
        << run.out;
    EXPECT_NE(run.out.find("2 fatture esportate"), std::string::npos) << run.out;
    std::ifstream pdf(folders.out / "Fattura F-2026-0001.pdf", std::ios::binary);
    std::string head(5, '\0');
    pdf.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    // Nothing is written into the data folder.
    EXPECT_EQ(filesIn(folders.data), std::vector<std::string> { "vault.json" });
}

TEST(ExportPdfCommand, SelectedInvoicesAndFailures)
{
    Folders folders;
    std::ofstream(folders.data / "vault.json") << vaultPayload();
    auto run = exportPdf("--data-dir " + folders.data.string() + " --out " + folders.out.string()
        + " --invoice i2 --invoice ghost --invoice i2");
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(
        filesIn(folders.out), (std::vector<std::string> { "Fattura F-2026 0002.pdf", "Fattura F-2026 0002_2.pdf" }))
        << run.out;
    EXPECT_NE(run.out.find("#ghost"), std::string::npos) << run.out;

    EXPECT_EQ(exportPdf("--data-dir " + folders.data.string()).code, 2) << "--out is required";
    // --password is refused as a usage error with code 2. The password is read only from standard
    // input.
    EXPECT_EQ(
        exportPdf("--data-dir " + folders.data.string() + " --out " + folders.out.string() + " --password x").code, 2);
}

TEST(ExportPdfCommand, ProtectedVaultTakesThePasswordFromStandardInput)
{
    Folders folders;
    protection::SecureBytes dek = protection::generateDek();
    // The data key is wrapped under the password at the minimum KDF iteration count and written as
    // a protected vault.
    Json wraps = { { "pw",
        protection::wrapDek(dek, protection::SecureText::fromText("geheim-123"), protection::KDF_ITER_MIN) } };
    std::ofstream(folders.data / "vault.json")
        << protection::encryptV2(vaultPayload(), dek, wraps, protection::KDF_ITER_MIN);

    // A wrong password fails with code 1 and writes no file.
    auto wrong = exportPdf("--data-dir " + folders.data.string() + " --out " + folders.out.string(), "falsch\n");
    EXPECT_EQ(wrong.code, 1) << wrong.out;
    EXPECT_TRUE(filesIn(folders.out).empty());

    auto right = exportPdf("--data-dir " + folders.data.string() + " --out " + folders.out.string(), "geheim-123\n");
    EXPECT_EQ(right.code, 0) << right.out;
    EXPECT_EQ(filesIn(folders.out).size(), 2u) << right.out;
    EXPECT_EQ(right.out.find("geheim"), std::string::npos) << "the password is never echoed";
}

TEST(ExportPdfCommand, MissingDataIsAFailure)
{
    Folders folders;
    // Without vault.json the command fails with code 1 and creates no output files.
    auto run = exportPdf("--data-dir " + folders.data.string() + " --out " + folders.out.string());
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_TRUE(filesIn(folders.out).empty());
}

}
