/*
 * Checks the lookup from an IBAN's institution identifier (IID) to a bank name and BIC, the shape
 * of the built-in table that lookup reads, and the Python generator that writes that table. Table
 * rows drive bankFromIban through ordinary, branch, retired, Liechtenstein and unlisted IIDs. The
 * generator tests run the script through the shell into a temporary file and compare its text. The
 * last test skips itself when the full master copy is absent; otherwise the committed table source
 * must equal a fresh run byte for byte.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/qrbill/qrbill.h"

using namespace fenira::qrbill;

namespace {

// A Swiss IBAN of the right shape whose IID is `iid` (lookups check the shape, not the check digits).
std::string ibanWithIid(int iid)
{
    char buffer[32];
    // Builds "CH", check digits "00", the IID padded to five digits and twelve zeros, 21
    // characters in all; ibanWithIid(700) gives "CH0000700000000000000". The 32-byte buffer holds
    // that with its terminator; an IID above 99999 would not fit the five-digit field.
    std::snprintf(buffer, sizeof buffer, "CH00%05d000000000000", iid);
    return buffer;
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes unchanged, so the full-table comparison also sees exact line
    // ends; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs scripts/gen-banks-ch and returns its output file's text ("" when it failed).
std::string runGenerator(const std::string& master, const std::string& successors, const std::string& name)
{
    auto output = std::filesystem::temp_directory_path() / name;
    // Removes any leftover output first, so a run that exits 0 without writing cannot hand back a
    // stale file from an earlier run.
    std::filesystem::remove(output);
    // FENIRA_SOURCE_DIR is joined by string-literal concatenation, so it must expand to a literal.
    // The paths reach the shell single-quoted, and the script's own output is discarded, so only
    // the exit status and the file carry the result.
    std::string command = "python3 '" FENIRA_SOURCE_DIR "/scripts/gen-banks-ch' --master '" + master
        + "' --successors '" + successors + "' --output '" + output.string() + "' > /dev/null 2>&1";
    // Any nonzero exit status, including a shell that cannot find python3, gives "".
    if (std::system(command.c_str()) != 0)
        return {};
    std::string text = readFile(output);
    // Cleans up so repeated runs in the same temporary directory start from nothing.
    std::filesystem::remove(output);
    return text;
}

// One expected lookup: a null bank skips the name check, while bic is compared on every row, so ""
// asserts that no BIC is known.
struct Row {
    const char* name;
    std::string iban;
    int iid;
    const char* bank;
    const char* bic;
};

TEST(BankFromIban, TellingRows)
{
    // IID 30000 lies in the QR-IID range and must still map to a bank, just like an ordinary IID.
    const Row rows[] = {
        { "snb", ibanWithIid(100), 100, "Schweizerische Nationalbank", "SNBZCHZZXXX" },
        { "zkb", ibanWithIid(700), 700, "Zürcher Kantonalbank", "ZKBKCHZZ80A" },
        { "postfinance", ibanWithIid(9000), 9000, "PostFinance AG", "POFICHBEXXX" },
        { "qr_iid", ibanWithIid(30000), 30000, "PostFinance AG", "POFICHBEXXX" },
        { "raiffeisen", ibanWithIid(80000), 80000, "Raiffeisen Schweiz", "RAIFCH22XXX" },
        // A branch gets its head office's BIC, not its own technical one (UBSWCHZH86N).
        { "branch_head_office_bic", ibanWithIid(202), 202, "UBS Switzerland AG", "UBSWCHZH80A" },
        // A retired IID resolves through its successor.
        { "retired_to_successor", ibanWithIid(4835), 4835, "UBS Switzerland AG", "UBSWCHZH80A" },
        { "liechtenstein", "LI21 0881 0000 2324 013A A", 8810, "LGT Bank AG", "BLFLLI2XXXX" },
        { "spaces_and_lower_case", " ch00 0900 0000 0000 0000 0 ", 9000, "PostFinance AG", "POFICHBEXXX" },
        { "no_bic", ibanWithIid(83004), 83004, nullptr, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto bank = bankFromIban(row.iban);
        // ASSERT leaves the whole test at the first row without a bank, so later rows go unchecked
        // until that one passes.
        ASSERT_TRUE(bank.has_value());
        EXPECT_EQ(bank->iid, row.iid);
        if (row.bank) {
            EXPECT_EQ(bank->name, row.bank);
        }
        EXPECT_EQ(bank->bic, row.bic);
    }
}

TEST(BankFromIban, NoEntryGivesNothing)
{
    const char* cases[] = {
        "CH93 0076 2011 6238 5295 7", // IID 00762 → 762, not listed
        "DE89370400440532013000", // another country
        "CH930076201162385295", // one character short
        "CH9300762011623852957X", // one too many
        "CH00 0070 0000 0000 0000 !",
        "",
    };
    for (const char* iban : cases) {
        SCOPED_TRACE(iban);
        EXPECT_FALSE(bankFromIban(iban).has_value());
    }
    // The top of the QR-IID range has no entry, so an IBAN of valid shape in that range can still
    // yield nothing.
    EXPECT_FALSE(bankFromIban(ibanWithIid(31999)).has_value());
}

TEST(BanksTable, ShapeOfTheGeneratedDirectory)
{
    auto table = detail::banksTable();
    // These counts pin the generated directory: regenerating from new source data changes them,
    // and this test must be updated with it.
    EXPECT_EQ(banksCount(), 1165u);
    EXPECT_EQ(table.size(), banksCount());
    std::size_t qr = 0;
    std::size_t withoutBic = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            ASSERT_LT(table[i - 1].iid, table[i].iid) << "the lookup needs ascending, unique IIDs";
        }
        // Counts IIDs 30000 to 31999 inclusive, the same range the generator's summary line
        // reports.
        if (table[i].iid >= 30000 && table[i].iid <= 31999)
            ++qr;
        if (table[i].bic.empty())
            ++withoutBic;
        EXPECT_FALSE(table[i].name.empty()) << table[i].iid;
    }
    EXPECT_EQ(qr, 231u);
    EXPECT_EQ(withoutBic, 14u);
    // Ties the table to the validity stamp that the generator copies from its input.
    EXPECT_EQ(detail::banksValidOn(), "2026-07-28");
}

TEST(GenBanksCh, SmallFixtureWithBranchesAndMergers)
{
    std::string text = runGenerator(FENIRA_SOURCE_DIR "/tests/core/qrbill/fixtures/banks_master.json",
        FENIRA_SOURCE_DIR "/tests/core/qrbill/fixtures/banks_successors.json", "fenira-gen-banks-fixture.cpp");
    ASSERT_FALSE(text.empty()) << "generator failed";
    EXPECT_NE(text.find("valid on 2026-01-02"), std::string::npos);
    // The summary matches the rows below: seven rows, one of them (30005) in the QR-IID range, and
    // one (230) with an empty BIC.
    EXPECT_NE(text.find("7 entries, 1 in the QR-IID range 30000-31999, 1 without BIC."), std::string::npos);

    std::string rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Keeps only table rows, which the generator indents by four spaces and opens with "{ ";
        // the header and summary were checked above.
        if (line.starts_with("    { "))
            rows += line + "\n";
    }
    EXPECT_EQ(rows,
        "    { 100, \"Alpha Bank AG\", \"ALPHCHZZXXX\" },\n"
        "    { 105, \"Alpha Bank AG\", \"ALPHCHZZXXX\" },\n" // branch: head-office BIC
        "    { 230, \"Beta \\\"Quote\\\" Bank\", \"\" },\n" // escaped name, no BIC
        "    { 777, \"Zürich Sparkasse\", \"ZSPKCHZZ11A\" },\n" // unknown head office: own BIC
        "    { 4800, \"Alpha Bank AG\", \"ALPHCHZZXXX\" },\n" // retired, chain 4800 → 4900 → 105
        "    { 4900, \"Alpha Bank AG\", \"ALPHCHZZXXX\" },\n"
        "    { 30005, \"Alpha Bank AG\", \"ALPHCHZZXXX\" },\n"); // 5000 retired without successor: left out
}

// The committed table is exactly what the generator makes of the official files.
TEST(GenBanksCh, CommittedTableMatchesTheSource)
{
    std::string data = FENIRA_SHARED_DIR "/data/banks/";
    // Without the reduced master copy the test is skipped rather than failed.
    if (!std::filesystem::exists(data + "six_bankmaster_v3_2026-07-28_reduced.json"))
        GTEST_SKIP() << "SIX Bank Master copy not available";
    std::string text = runGenerator(data + "six_bankmaster_v3_2026-07-28_reduced.json",
        data + "bic-verzeichnis_ch_meta.json", "fenira-gen-banks-full.cpp");
    ASSERT_FALSE(text.empty());
    // A hand edit of banks_ch_data.cpp, or a generator change without regenerating the file, fails
    // here.
    EXPECT_EQ(text, readFile(FENIRA_SOURCE_DIR "/src/core/qrbill/banks_ch_data.cpp"));
}

}
