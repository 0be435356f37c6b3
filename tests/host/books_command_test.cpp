// `fenira books` as a process: the figures of a plain business vault and of a protected public-entity vault (the
// password on standard input), the quarter of the VAT figures, and its exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Runs the executable with `args` (paths of temporary folders only), `input` on standard input.
Run books(const std::string& args, const std::string& input = "")
{
    // Prefixes the `books` subcommand and hands the call to the shared process runner, so `args`
    // holds only the options.
    return commandtest::runCommand(FENIRA_BINARY, "books " + args, input);
}

Json invoice(const std::string& id, const std::string& date, double net, const std::string& status)
{
    return Json { { "id", id }, { "number", "F-" + id }, { "date", date }, { "status", status },
        { "items",
            Json::array({ { { "description", "Legna" }, { "qty", 1 }, { "price", net }, { "vatRate", 8.1 } } }) } };
}

// A balanced manual entry of two lines: `debit` is charged and `credit` is credited with the same
// `amount`.
Json manual(
    const std::string& id, const std::string& date, const std::string& debit, const std::string& credit, double amount)
{
    return Json { { "id", id }, { "n", 1 }, { "date", date }, { "doc", "" }, { "description", "Spesa" },
        { "source", "manual" },
        { "lines",
            Json::array({ { { "account", debit }, { "debit", amount }, { "credit", 0 } },
                { { "account", credit }, { "debit", 0 }, { "credit", amount } } }) } };
}

// The `mca2` member is added only when the flag is true; otherwise the key is absent rather than
// false.
Json account(const std::string& number, const std::string& name, bool mca2)
{
    Json out = { { "id", "acct-" + number }, { "number", number }, { "name", name } };
    if (mca2)
        out["mca2"] = true;
    return out;
}

// A patriziato: an invoice of 100 net at 8.1 % in March, paid; an expense of 200 in May; a budget for 3100.
std::string publicEntityPayload()
{
    Json payload = Json::object();
    // Effective VAT method with a net tax rate of 5.3 beside it. The test expects the report to
    // give the codes of both methods from this one configuration.
    payload["config"] = { { "name", "Patriziato di Prova" }, { "currency", "CHF" }, { "vatRate", 8.1 },
        { "vatMethod", "effective" }, { "saldoRate", 5.3 }, { "accountingMode", "patriziato" },
        { "accounting",
            { { "enabled", true },
                { "accounts",
                    { { "bank", "1002" }, { "receivables", "1010" }, { "revenue", "4250" }, { "vatDue", "2005" },
                        { "rounding", "3190" } } } } } };
    payload["clients"] = Json::array();
    payload["invoices"] = Json::array({ invoice("1", "2025-03-10", 100, "paid") });
    payload["services"] = Json::array();
    payload["accounts"] = Json::array({ account("1002", "Banca", true), account("1010", "Crediti", true),
        account("2005", "Conti correnti interni", true), account("3100", "Materiale d'ufficio", true),
        account("4250", "Vendite", true) });
    payload["journal"] = Json::array({ manual("je-1", "2025-05-02", "3100", "1002", 200) });
    // The budget is keyed by year, then by account: 250 for 3100, against the 200 the manual entry
    // actually spends.
    payload["budget"] = { { "2025", { { "3100", 250 } } } };
    return util::jsonStringify(payload);
}

// A business on the SME chart: one open invoice of 1000 net in the second quarter.
std::string businessPayload()
{
    Json payload = Json::object();
    // The posting accounts are null and none of the three accounts is flagged mca2; the test
    // expects no mca2 section in the report.
    payload["config"] = { { "name", "Muster GmbH" }, { "currency", "CHF" }, { "vatRate", 8.1 },
        { "accountingMode", "pmi" }, { "accounting", { { "enabled", true }, { "accounts", nullptr } } } };
    payload["clients"] = Json::array();
    payload["invoices"] = Json::array({ invoice("7", "2026-05-20", 1000, "open") });
    payload["accounts"] = Json::array(
        { account("1100", "Crediti", false), account("2200", "IVA dovuta", false), account("3400", "Ricavi", false) });
    return util::jsonStringify(payload);
}

// Parses standard output as JSON. Output that does not parse becomes a null value, so the
// is_object assertions that follow fail and print the raw text instead of throwing.
Json parsed(const Run& run)
{
    auto json = util::jsonParse(run.out);
    return json ? *json : Json(nullptr);
}

}

TEST(BooksCommand, PlainVaultPrintsStatementsAndVatOfTheQuarter)
{
    Folder data;
    // The temporary stream is destroyed at the end of the statement, so the vault is fully written
    // before the process starts.
    std::ofstream(data.path / "vault.json") << businessPayload();
    auto run = books("--data-dir " + data.path.string() + " --year 2026");
    ASSERT_EQ(run.code, 0) << run.err;
    Json report = parsed(run);
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["year"], 2026);
    EXPECT_EQ(report["mode"], "pmi");
    EXPECT_TRUE(report["mca2"].is_null());
    // Worked figures: the open invoice earns 1000 net, so the result is 1000. The assets hold the
    // receivable of 1000 + 81 VAT = 1081.
    EXPECT_EQ(report["contoEconomico"]["current"]["result"], 1000);
    EXPECT_EQ(report["bilancio"]["current"]["balanced"], true);
    EXPECT_EQ(report["bilancio"]["current"]["attivo"]["total"], 1081);
    EXPECT_EQ(report["vat"]["period"], "2026");
    EXPECT_EQ(report["vat"]["invoices"], 1);
    EXPECT_EQ(report["vat"]["vatDue"], 81);
    // Code 200 is expected with the gross 1081 as its base.
    EXPECT_EQ(report["vat"]["codes"]["effective"][0], (Json { { "code", "200" }, { "base", 1081 } }));

    // The invoice is dated 2026-05-20, which is in the second quarter. So --quarter 2 keeps it and
    // --quarter 1 finds no invoice.
    auto second = books("--data-dir " + data.path.string() + " --year 2026 --quarter 2");
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(parsed(second)["vat"]["period"], "2026-Q2");
    EXPECT_EQ(parsed(second)["vat"]["invoices"], 1);
    auto first = books("--data-dir " + data.path.string() + " --year 2026 --quarter 1");
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(parsed(first)["vat"]["invoices"], 0);
    EXPECT_EQ(parsed(first)["contoEconomico"]["current"]["result"], 1000) << "the statements stay yearly";
    EXPECT_TRUE(fs::exists(data.path / "vault.json"));
    EXPECT_FALSE(fs::exists(data.path / "vault.json.bak")) << "nothing is written to the data directory";
}

TEST(BooksCommand, ProtectedPublicEntityVaultTakesThePasswordFromStandardInput)
{
    Folder data;
    // The payload is encrypted under a fresh data key, and that key is wrapped under the password
    // in the "pw" slot. Both steps use the minimum KDF iteration count.
    protection::SecureBytes dek = protection::generateDek();
    Json wraps = { { "pw",
        protection::wrapDek(dek, protection::SecureText::fromText("geheim-123"), protection::KDF_ITER_MIN) } };
    std::ofstream(data.path / "vault.json")
        << protection::encryptV2(publicEntityPayload(), dek, wraps, protection::KDF_ITER_MIN);

    // A wrong password ends with exit code 1 and no report on standard output.
    auto wrong = books("--data-dir " + data.path.string() + " --year 2025", "falsch\n");
    EXPECT_EQ(wrong.code, 1) << wrong.err;
    EXPECT_TRUE(wrong.out.empty());

    auto right = books("--data-dir " + data.path.string() + " --year 2025", "geheim-123\n");
    ASSERT_EQ(right.code, 0) << right.err;
    EXPECT_EQ((right.out + right.err).find("geheim"), std::string::npos) << "the password is never echoed";
    Json report = parsed(right);
    ASSERT_TRUE(report.is_object()) << right.out;
    EXPECT_EQ(report["mode"], "patriziato");
    const Json& summary = report["mca2"]["riassunto"];
    // Worked figures: revenue of 100 from the paid invoice and expenses of 200 from the manual
    // entry, so the year's result is 100 - 200 = -100.
    EXPECT_EQ(summary["ricaviOperativi"], 100);
    EXPECT_EQ(summary["speseOperative"], 200);
    EXPECT_EQ(summary["risultatoEsercizio"], -100);
    EXPECT_EQ(summary["risultatoTotale"], 100);
    EXPECT_EQ(report["contoEconomico"]["current"]["result"], -100) << "the same result as the summary";
    EXPECT_EQ(report["mca2"]["unbalanced"], 0);

    // Lines are indexed by code so the checks do not depend on their order; if a code were
    // repeated, only its last line would be kept.
    Json byCode = Json::object();
    for (const auto& line : report["mca2"]["contoEconomico"])
        byCode[line["code"].get<std::string>()] = line;
    EXPECT_EQ(byCode["3100"]["cons"], 200);
    EXPECT_EQ(byCode["3100"]["budget"], 250);
    // The line coded "4", named RICAVI, is expected to carry the 100 booked on revenue account
    // 4250.
    EXPECT_EQ(byCode["4"]["cons"], 100);
    EXPECT_EQ(byCode["4"]["name"], "RICAVI");
    for (const auto& line : report["mca2"]["bilancio"])
        if (line["code"] == "2990") {
            EXPECT_EQ(line["cons"], -100) << "the year's result in equity";
        }

    // Both methods' codes: effective 302 from the rate, net tax rate 321 / 331 from the configured rate.
    const Json& vat = report["vat"];
    EXPECT_EQ(vat["method"], "effective");
    // 8.1 % of the 100 net invoiced in the year.
    EXPECT_EQ(vat["vatDue"], 8.1);
    // The code is looked up by name rather than by position. The flag makes a missing "301 / 302"
    // line fail and print the whole VAT section.
    bool found302 = false;
    for (const auto& code : vat["codes"]["effective"])
        if (code["code"] == "301 / 302") {
            found302 = true;
            EXPECT_EQ(code["base"], 100);
            EXPECT_EQ(code["vat"], 8.1);
        }
    EXPECT_TRUE(found302) << vat.dump();
    // Worked net tax rate figure: the base is the gross 100 + 8.1 = 108.1, and 108.1 × 5.3 % =
    // 5.7293, which is expected rounded to 5.73.
    EXPECT_EQ(vat["codes"]["saldo"][1],
        (Json { { "code", "321 / 331" }, { "rate", 5.3 }, { "base", 108.1 }, { "vat", 5.73 } }));
}

TEST(BooksCommand, UsageAndMissingData)
{
    Folder data;
    std::ofstream(data.path / "vault.json") << businessPayload();
    std::string dir = "--data-dir " + data.path.string();
    // Each argument set is a usage error: no year, a year with no value or one that is not a
    // number, quarter 5, a quarter with no value, a password on the command line, or a stray word.
    // Each must exit with 2 and print nothing.
    for (const std::string& args : { dir, dir + " --year", dir + " --year 26x", dir + " --year 2026 --quarter 5",
             dir + " --year 2026 --quarter", dir + " --year 2026 --password geheim", dir + " --year 2026 extra" }) {
        SCOPED_TRACE(args);
        auto run = books(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.out.empty());
    }
    Folder empty;
    // An existing folder without a vault exits with 1 (no data). A data directory that does not
    // exist is a usage error and exits with 2.
    EXPECT_EQ(books("--data-dir " + empty.path.string() + " --year 2026").code, 1);
    EXPECT_EQ(books("--data-dir " + (empty.path / "absent").string() + " --year 2026").code, 2);

    Folder broken;
    // A vault file that is not JSON cannot be read: exit code 1 and nothing on standard output.
    std::ofstream(broken.path / "vault.json") << "{ not json";
    auto unreadable = books("--data-dir " + broken.path.string() + " --year 2026");
    EXPECT_EQ(unreadable.code, 1) << unreadable.out;
    EXPECT_TRUE(unreadable.out.empty());
}
