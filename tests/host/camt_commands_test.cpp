// `fenira camt-read` and `fenira camt-match` as processes: what the reader finds in public bank files, the matches
// proposed against a plain and a protected vault (the password on standard input), nothing written, exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_process.h"
#include "core/protection/protection.h"
#include "core/util/util.h"

using namespace fenira;
namespace fs = std::filesystem;

namespace {

using commandtest::Folder;
using commandtest::Run;

// Wraps a path in single quotes so the shell passes it as one word.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Unlike books(), `args` carries the subcommand itself, so the tests can also run a subcommand
// with no arguments.
Run command(const std::string& args, const std::string& input = "")
{
    return commandtest::runCommand(FENIRA_BINARY, args, input);
}

// Standard output as JSON, or a null value when it does not parse, so the assertions that follow
// fail rather than throw.
Json parsed(const Run& run)
{
    auto json = util::jsonParse(run.out);
    return json ? *json : Json(nullptr);
}

// Reads the whole file in binary mode so the vault can be compared byte for byte before and after
// a run.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The public sample statements may be absent from the machine; the match tests use the fixture
// from the source tree instead.
fs::path corpus() { return fs::path(FENIRA_SHARED_DIR) / "corpus" / "camt053"; }
fs::path fixture() { return fs::path(FENIRA_SOURCE_DIR) / "tests/app/banking/fixtures/camt053_pays_two.xml"; }

// A single line at VAT rate 0, so the invoice amount equals `net`. The fixture statement is
// expected to pay the amounts 108.10 and 109.18.
Json invoice(const std::string& id, const std::string& number, const std::string& client, double net)
{
    return Json { { "id", id }, { "kind", "invoice" }, { "number", number }, { "date", "2025-06-01" },
        { "dueDate", "2025-07-01" }, { "clientId", client }, { "status", "open" },
        { "items",
            Json::array(
                { Json { { "description", "Beratung" }, { "qty", 1 }, { "price", net }, { "vatRate", 0 } } }) } };
}

// Two open invoices the fixture statement pays by QR reference, one it does not, and a chart with a bank account.
std::string payload()
{
    // i3, at 500, is the open invoice the statement does not pay. The clients supply the customer
    // names that the matches report.
    Json p = Json::object();
    p["config"] = { { "name", "Muster GmbH" }, { "currency", "CHF" }, { "iban", "CH9300762011623852957" } };
    p["clients"] = Json::array(
        { Json { { "id", "c1" }, { "name", "Müller AG" } }, Json { { "id", "c2" }, { "name", "Rossi SA" } } });
    p["invoices"] = Json::array({ invoice("i1", "F-2025-0001", "c1", 108.10),
        invoice("i2", "F-2025-0002", "c2", 109.18), invoice("i3", "F-2025-0003", "c2", 500) });
    p["accounts"] = Json::array(
        { Json { { "number", "1020" }, { "name", "Bank" } }, Json { { "number", "6000" }, { "name", "Raum" } } });
    return util::jsonStringify(p);
}

// Shared by the plain and the protected vault tests, so both must produce the same report. The
// matches come in the order i1 then i2, and the first is exact and preselected. One debit is left
// unbooked and there are no warnings.
void expectPaysTwo(const Json& report)
{
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["kind"], "statement");
    ASSERT_EQ(report["matches"].size(), 2u);
    EXPECT_EQ(report["matches"][0]["invoice"]["id"], "i1");
    EXPECT_EQ(report["matches"][0]["invoice"]["customer"], "Müller AG");
    EXPECT_EQ(report["matches"][0]["confidence"], "exact");
    EXPECT_EQ(report["matches"][0]["preselected"], true);
    EXPECT_EQ(report["matches"][0]["entry"]["amount"], 108.1);
    EXPECT_EQ(report["matches"][1]["invoice"]["id"], "i2");
    EXPECT_EQ(report["matches"][1]["invoice"]["amount"], 109.18);
    ASSERT_EQ(report["debits"].size(), 1u);
    EXPECT_EQ(report["debits"][0]["booked"], false);
    EXPECT_EQ(report["balance"]["statement"], 3967.28);
    EXPECT_EQ(report["warnings"], Json::array());
}

}

TEST(CamtReadCommand, PrintsWhatTheReaderFoundInRealFiles)
{
    // The corpus is optional, so without it the test is skipped rather than failed.
    if (!fs::is_directory(corpus()))
        GTEST_SKIP() << "the public sample files are not on this machine";
    auto run = command("camt-read " + quoted(corpus() / "ch_postfinance_2016_v04.xml"));
    ASSERT_EQ(run.code, 0) << run.err;
    Json report = parsed(run);
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["kind"], "statement");
    EXPECT_EQ(report["account"]["iban"], "CH0309000000250090342");
    ASSERT_EQ(report["entries"].size(), 32u);
    // Entry 6 is expected to be a credit of 100 CHF with a structured reference rather than free
    // text.
    const Json& qr = report["entries"][6];
    EXPECT_EQ(qr["reference"], "000000000002015110002913192");
    EXPECT_EQ(qr["referenceIsFreeText"], false);
    EXPECT_EQ(qr["amount"], 100);
    EXPECT_EQ(qr["direction"], "CRDT");
    EXPECT_EQ(qr["currency"], "CHF");
    EXPECT_EQ(report["entries"][7]["payer"]["name"], "Rutschmann Pia");
    EXPECT_EQ(report["closingBalance"]["amount"], 322689.77);

    // A camt.054 file is read too and is reported as a notification.
    auto notice = command("camt-read " + quoted(corpus() / "ch_postfinance_2022_camt054_v04.xml"));
    ASSERT_EQ(notice.code, 0) << notice.err;
    EXPECT_EQ(parsed(notice)["kind"], "notification");
    EXPECT_FALSE(parsed(notice)["entries"].empty());
}

TEST(CamtReadCommand, RefusesWhatIsNotABankFileAndWrongUsage)
{
    Folder data;
    // A semicolon-separated list is not a bank file. It gives exit 1, nothing on standard output
    // and a message on standard error.
    std::ofstream(data.path / "list.csv") << "Datum;Betrag\n2025-06-10;108.10\n";
    auto refused = command("camt-read " + quoted(data.path / "list.csv"));
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(refused.err.find("not a readable camt.053 or camt.054 file"), std::string::npos) << refused.err;

    // A missing file is a read failure (exit 1). A missing or extra file argument is a usage error
    // (exit 2).
    EXPECT_EQ(command("camt-read " + quoted(data.path / "missing.xml")).code, 1);
    EXPECT_EQ(command("camt-read").code, 2);
    EXPECT_EQ(command("camt-read a.xml b.xml").code, 2);
}

TEST(CamtMatchCommand, ProposesTheInvoicesWithoutWritingAnything)
{
    Folder data;
    std::ofstream(data.path / "vault.json") << payload();
    // The vault's bytes are kept so the test can check afterwards that matching left the file
    // untouched.
    const std::string before = slurp(data.path / "vault.json");
    auto run = command("camt-match --data-dir " + quoted(data.path) + " " + quoted(fixture()));
    ASSERT_EQ(run.code, 0) << run.err;
    expectPaysTwo(parsed(run));
    EXPECT_EQ(slurp(data.path / "vault.json"), before);
    EXPECT_FALSE(fs::exists(data.path / "vault.json.bak")) << "nothing is written to the data directory";
}

TEST(CamtMatchCommand, AProtectedVaultTakesThePasswordFromStandardInput)
{
    Folder data;
    protection::SecureBytes dek = protection::generateDek();
    Json wraps = { { "pw",
        protection::wrapDek(dek, protection::SecureText::fromText("geheim-123"), protection::KDF_ITER_MIN) } };
    std::ofstream(data.path / "vault.json") << protection::encryptV2(payload(), dek, wraps, protection::KDF_ITER_MIN);
    std::string args = "camt-match --data-dir " + quoted(data.path) + " " + quoted(fixture());

    auto wrong = command(args, "falsch\n");
    EXPECT_EQ(wrong.code, 1) << wrong.err;
    EXPECT_TRUE(wrong.out.empty());

    auto right = command(args, "geheim-123\n");
    ASSERT_EQ(right.code, 0) << right.err;
    EXPECT_EQ((right.out + right.err).find("geheim"), std::string::npos) << "the password is never echoed";
    expectPaysTwo(parsed(right));
}

TEST(CamtMatchCommand, ExitCodesOfWrongUsageAndUnreadableInput)
{
    Folder data;
    std::ofstream(data.path / "vault.json") << payload();
    // The camt.053 namespace with an unclosed document: a bank file that cannot be read, so exit 1
    // rather than 2.
    std::ofstream(data.path / "broken.xml")
        << "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\"><Stmt>";
    const std::string dir = " --data-dir " + quoted(data.path);
    EXPECT_EQ(command("camt-match" + dir).code, 2) << "no file";
    // camt-match is expected to reject --quarter as a usage error.
    EXPECT_EQ(command("camt-match" + dir + " --quarter 1 " + quoted(fixture())).code, 2);
    EXPECT_EQ(command("camt-match" + dir + " " + quoted(data.path / "broken.xml")).code, 1);
    // A data directory that does not exist is a usage error (2). An existing empty folder means no
    // data to match against (1).
    EXPECT_EQ(command("camt-match --data-dir " + quoted(data.path / "nowhere") + " " + quoted(fixture())).code, 2);
    Folder empty;
    EXPECT_EQ(command("camt-match --data-dir " + quoted(empty.path) + " " + quoted(fixture())).code, 1)
        << "no data to match against";
}
