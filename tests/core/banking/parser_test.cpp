/*
 * Exercises parseCamt on camt.053 and camt.054 XML, built inline by small string helpers or read
 * from a fixture file, and checks the reference helpers isValidQrr, isValidScor, scorReferenceFor
 * and extractStructuredRefs. statement wraps entries in one statement with a fixed account,
 * currency, owner and period. ntry builds one entry with a booking and a value date, and tx builds
 * one transaction detail. Table cases compare each parsed entry's direction and amount, plus the
 * count of skipped entries. Other tests check refusal messages, header fields, references, payers
 * and batch flags.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/banking/banking.h"

using namespace fenira;
using namespace fenira::banking;

namespace {

// Default namespace for statement; the refusal test shows that a pain.001 namespace is turned away
// where camt.053 passes.
const char* kNs53 = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.04";

// A statement around the given entries.
std::string statement(const std::string& entries, const std::string& ns = kNs53, const std::string& extra = "")
{
    // extra lands between the period and the entries, so statement-level elements such as balances
    // can be spliced in ahead of the entries.
    return "<?xml version=\"1.0\"?><Document xmlns=\"" + ns
        + "\"><BkToCstmrStmt><Stmt><Acct><Id><IBAN>CH4431999123000889012</IBAN></Id><Ccy>CHF</Ccy>"
          "<Ownr><Nm>Muster GmbH</Nm></Ownr></Acct><FrToDt><FrDtTm>2026-03-01T00:00:00</FrDtTm>"
          "<ToDtTm>2026-03-31T23:59:59</ToDtTm></FrToDt>"
        + extra + entries + "</Stmt></BkToCstmrStmt></Document>";
}

// inner goes after both dates, so callers append Chrgs or NtryDtls. An empty amount gives an empty
// Amt element, which the table expects to be counted as unreadable.
std::string ntry(const std::string& amount, const std::string& direction, const std::string& inner = "")
{
    return "<Ntry><Amt Ccy=\"CHF\">" + amount + "</Amt><CdtDbtInd>" + direction
        + "</CdtDbtInd><BookgDt><Dt>2026-03-10</Dt></BookgDt><ValDt><Dt>2026-03-11</Dt></ValDt>" + inner + "</Ntry>";
}

std::string tx(const std::string& inner) { return "<TxDtls>" + inner + "</TxDtls>"; }

// Copies the whole file as raw bytes through its stream buffer; a file that cannot be opened
// yields an empty string, which parseCamt refuses as not XML.
std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Expected direction code and unsigned amount of one parsed entry, in parse order.
struct TxView {
    std::string direction;
    double amount;
};

struct XmlCase {
    const char* name;
    std::string xml;
    std::vector<TxView> expected;
    // Expected skippedInvalid: entries whose amount text is present but unreadable. Entries with
    // no amount at all vanish without being counted.
    int skipped;
};

}

TEST(BankingParser, EntriesAndTransactionsAsAPersonReadsThem)
{
    // Each case pins one rule for an entry's amount and direction. The Chrgs record never supplies
    // the amount. A detail's amount is used when the entry has none. Several details each become
    // an entry with their own amount and CdtDbtInd, and TxAmt inside AmtDtls also counts. A detail
    // without an amount inherits the entry's 300.00. A single detail yields to the entry, so 77.70
    // DBIT wins over 80.00 CRDT.
    const std::vector<XmlCase> cases = {
        { "charges block never gives the amount",
            statement(ntry("1080.00", "CRDT",
                "<Chrgs><Rcrd><Amt Ccy=\"CHF\">5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd></Rcrd></Chrgs>")),
            { { "CRDT", 1080.0 } }, 0 },
        { "entry amount only inside details, charges first",
            statement("<Ntry><Chrgs><Rcrd><Amt Ccy=\"CHF\">5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd></Rcrd></Chrgs>"
                      "<NtryDtls><TxDtls><Amt Ccy=\"CHF\">99.00</Amt><CdtDbtInd>CRDT</CdtDbtInd></TxDtls></NtryDtls>"
                      "</Ntry>"),
            { { "CRDT", 99.0 } }, 0 },
        { "batch: each transaction its own amount, a returned debit inside",
            statement(ntry("300.00", "CRDT",
                "<NtryDtls>" + tx("<Amt Ccy=\"CHF\">100.00</Amt>")
                    + tx("<Amt Ccy=\"CHF\">100.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>")
                    + tx("<AmtDtls><TxAmt><Amt Ccy=\"CHF\">100.00</Amt></TxAmt></AmtDtls>") + "</NtryDtls>")),
            { { "CRDT", 100.0 }, { "DBIT", 100.0 }, { "CRDT", 100.0 } }, 0 },
        { "batch detail without amount inherits the entry's",
            statement(
                ntry("300.00", "CRDT", "<NtryDtls>" + tx("<Amt Ccy=\"CHF\">100.00</Amt>") + tx("") + "</NtryDtls>")),
            { { "CRDT", 100.0 }, { "CRDT", 300.0 } }, 0 },
        { "grouping apostrophe is unreadable and counted", statement(ntry("1'080.00", "CRDT") + ntry("5.00", "CRDT")),
            { { "CRDT", 5.0 } }, 1 },
        { "single detail: the entry is what was booked",
            statement(ntry("77.70", "DBIT",
                "<NtryDtls>" + tx("<Amt Ccy=\"CHF\">80.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>") + "</NtryDtls>")),
            { { "DBIT", 77.7 } }, 0 },
        { "negative amount is read as its absolute value", statement(ntry("-12.50", "DBIT")), { { "DBIT", 12.5 } }, 0 },
        { "no amount at all: dropped, not counted", statement("<Ntry><CdtDbtInd>CRDT</CdtDbtInd></Ntry>"), {}, 0 },
        { "empty amount is unreadable", statement(ntry("", "CRDT")), {}, 1 },
        { "exponent is unreadable", statement(ntry("1e3", "CRDT")), {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseCamt(c.xml);
        ASSERT_TRUE(parsed) << parsed.error().detail;
        // ASSERT rather than EXPECT, so the indexed loop below never reads past the parsed
        // entries.
        ASSERT_EQ(parsed->entries.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(parsed->entries[i].direction, c.expected[i].direction) << i;
            EXPECT_DOUBLE_EQ(parsed->entries[i].amount, c.expected[i].amount) << i;
        }
        EXPECT_EQ(parsed->skippedInvalid, c.skipped);
    }
}

TEST(BankingParser, RefusesWhatIsNotAStatementWithItsMessage)
{
    // Only the start of each detail is fixed, because the parse-error case goes on with the XML
    // parser's own message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "", "Invalid input: not an XML string" },
        { "%PDF-1.4", "Invalid input: not an XML string" },
        { "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\"><Stmt>", "XML parse error: " },
        { "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.09\"><Stmt/></Document>",
            "Not a camt.053 or camt.054 document. namespace=urn:iso:std:iso:20022:tech:xsd:pain.001.001.09" },
        { "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.04\"><BkToCstmrStmt/></Document>",
            "Missing <Stmt> element" },
        { "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.04\"><BkToCstmrDbtCdtNtfctn/></Document>",
            "Missing <Ntfctn> element" },
    };
    for (const auto& [xml, message] : cases) {
        auto parsed = parseCamt(xml);
        ASSERT_FALSE(parsed) << xml;
        EXPECT_EQ(parsed.error().code, ErrorCode::CamtUnreadable);
        EXPECT_EQ(parsed.error().detail.substr(0, message.size()), message) << parsed.error().detail;
    }
    // One byte over kMaxCamtBytes; the leading '<' keeps the text from being refused as plain
    // blank input.
    std::string huge(kMaxCamtBytes + 1, ' ');
    huge[0] = '<';
    EXPECT_FALSE(parseCamt(huge));
}

TEST(BankingParser, ReadsAccountPeriodBalanceAndNamespacesByLocalName)
{
    // The root uses a c: prefix, so elements must be matched by local name, and bytes and spaces
    // precede it. Of the two CLBD balances, the second (500.00 DBIT, dated 2026-03-31) is kept,
    // and DBIT makes it negative. The account comes from the first statement, while the only
    // entry, taken from the second, carries that statement's IBAN.
    std::string xml
        = "\xEF\xBB\xBF  <c:Document xmlns:c=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><c:BkToCstmrStmt>"
          "<c:Stmt><c:Acct><c:Id><c:IBAN>CH11</c:IBAN></c:Id><c:Ccy>CHF</c:Ccy></c:Acct>"
          "<c:Bal><c:Tp><c:CdOrPrtry><c:Cd>CLBD</c:Cd></c:CdOrPrtry></c:Tp><c:Amt Ccy=\"CHF\">100.00</c:Amt>"
          "<c:CdtDbtInd>CRDT</c:CdtDbtInd><c:Dt><c:Dt>2026-03-30</c:Dt></c:Dt></c:Bal>"
          "<c:Bal><c:Tp><c:CdOrPrtry><c:Cd>CLBD</c:Cd></c:CdOrPrtry></c:Tp><c:Amt Ccy=\"CHF\">500.00</c:Amt>"
          "<c:CdtDbtInd>DBIT</c:CdtDbtInd><c:Dt><c:Dt>2026-03-31</c:Dt></c:Dt></c:Bal>"
          "</c:Stmt><c:Stmt><c:Acct><c:Id><c:IBAN>CH22</c:IBAN></c:Id></c:Acct>"
          "<c:Ntry><c:Amt>7.00</c:Amt><c:CdtDbtInd>CRDT</c:CdtDbtInd></c:Ntry></c:Stmt>"
          "</c:BkToCstmrStmt></c:Document>";
    auto parsed = parseCamt(xml);
    ASSERT_TRUE(parsed) << parsed.error().detail;
    EXPECT_EQ(parsed->account.iban, "CH11");
    ASSERT_EQ(parsed->statements.size(), 2u);
    ASSERT_TRUE(parsed->closingBalance);
    EXPECT_DOUBLE_EQ(parsed->closingBalance->amount, -500.0);
    EXPECT_EQ(parsed->closingBalance->date, "2026-03-31");
    ASSERT_EQ(parsed->entries.size(), 1u);
    EXPECT_EQ(parsed->entries[0].acctIban, "CH22");
    EXPECT_EQ(parsed->entries[0].currency, "CHF"); // no currency anywhere in the second statement

    // The helper statement has no Bal element, hence no closing balance below; its owner and
    // period fill the header fields.
    auto full = parseCamt(statement(ntry("1.00", "CRDT")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->account.owner, "Muster GmbH");
    EXPECT_EQ(full->period.from, "2026-03-01T00:00:00");
    EXPECT_EQ(full->period.to, "2026-03-31T23:59:59");
    EXPECT_EQ(full->entries[0].date, "2026-03-10");
    EXPECT_EQ(full->entries[0].valueDate, "2026-03-11");
    EXPECT_FALSE(full->closingBalance);
}

TEST(BankingParser, ReferencesPayerAndDescription)
{
    // The first detail has a structured creditor reference and a debtor IBAN but no AddtlTxInf, so
    // its description falls back to the entry's AddtlNtryInf. The second has three Ustrd lines;
    // the blank one is dropped and the rest are joined with single spaces.
    auto parsed = parseCamt(statement(ntry("300.00", "CRDT",
        "<AddtlNtryInf>SAMMELGUTSCHRIFT</AddtlNtryInf><NtryDtls>"
            + tx("<Amt Ccy=\"CHF\">100.00</Amt><RltdPties><Dbtr><Pty><Nm>Rossi SA</Nm></Pty></Dbtr><DbtrAcct><Id><IBAN>"
                 "CH9300762011623852957</IBAN></Id></DbtrAcct></RltdPties><RmtInf><Strd><CdtrRefInf><Ref>"
                 "000000000000000000202600013</Ref></CdtrRefInf></Strd></RmtInf>")
            + tx("<Amt Ccy=\"CHF\">200.00</Amt><RltdPties><Dbtr><Pty><Nm>Bianchi</Nm></Pty></Dbtr></RltdPties>"
                 "<RmtInf><Ustrd>Rechnung RF28 F202</Ustrd><Ustrd>  </Ustrd><Ustrd>60004 danke</Ustrd></RmtInf>"
                 "<AddtlTxInf>Gutschrift Bianchi</AddtlTxInf>")
            + "</NtryDtls>")));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 2u);
    const auto& a = parsed->entries[0];
    EXPECT_EQ(a.reference.value_or(""), "000000000000000000202600013");
    EXPECT_FALSE(a.referenceIsFreeText);
    ASSERT_TRUE(a.payer);
    EXPECT_EQ(a.payer->iban.value_or(""), "CH9300762011623852957");
    EXPECT_EQ(a.description, "SAMMELGUTSCHRIFT");
    const auto& b = parsed->entries[1];
    EXPECT_EQ(b.reference.value_or(""), "Rechnung RF28 F202 60004 danke");
    EXPECT_TRUE(b.referenceIsFreeText);
    EXPECT_FALSE(b.payer->iban);
    EXPECT_EQ(b.description, "Gutschrift Bianchi");
    // The spaced free text still yields the creditor reference once its groups are run together.
    EXPECT_EQ(extractStructuredRefs(*b.reference), std::vector<std::string> { "RF28F20260004" });
}

TEST(BankingParser, DoctypeAndExternalEntitiesAreNeverExpanded)
{
    // An internal DOCTYPE declares one external and one internal entity, both used in Ustrd.
    // substr(21) removes the helper's own 21-character XML declaration, so only one prolog
    // remains. Parsing must still succeed, and neither entity's text may reach the reference.
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE Document [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
                      "<!ENTITY a \"aaaaaaaaaaaaaaaa\">]>"
        + statement(ntry("1.00", "CRDT", "<NtryDtls>" + tx("<RmtInf><Ustrd>&x;&a;</Ustrd></RmtInf>") + "</NtryDtls>"))
              .substr(21);
    auto parsed = parseCamt(xml);
    ASSERT_TRUE(parsed) << parsed.error().detail;
    ASSERT_EQ(parsed->entries.size(), 1u);
    auto ref = parsed->entries[0].reference.value_or("");
    EXPECT_EQ(ref.find("root:"), std::string::npos);
    EXPECT_EQ(ref.find("aaaa"), std::string::npos);
}

TEST(BankingParser, BatchWithoutDetailsPointsToTheNotification)
{
    // A NtryDtls holding only a Btch count and no TxDtls leaves one entry, flagged and carrying
    // the count 3; the plain second entry shows that the flag is set per entry.
    auto parsed = parseCamt(statement(
        ntry("1850.50", "CRDT", "<NtryDtls><Btch><NbOfTxs>3</NbOfTxs></Btch></NtryDtls>") + ntry("10.00", "CRDT")));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->batchesWithoutDetails, 1);
    ASSERT_EQ(parsed->entries.size(), 2u);
    EXPECT_TRUE(parsed->entries[0].detailsInNotification);
    EXPECT_EQ(parsed->entries[0].batchCount, 3);
    EXPECT_FALSE(parsed->entries[1].detailsInNotification);
}

TEST(BankingParser, NotificationGivesEachPaymentOfTheBatch)
{
    // The fixture directory comes from the FENIRA_CAMT_FIXTURES macro.
    auto parsed = parseCamt(slurp(std::filesystem::path(FENIRA_CAMT_FIXTURES) / "camt054_qrr_batch.xml"));
    ASSERT_TRUE(parsed) << parsed.error().detail;
    EXPECT_EQ(parsed->kind, FileKind::Notification);
    EXPECT_EQ(parsed->account.iban, "CH4431999123000889012");
    EXPECT_EQ(parsed->account.owner, "Muster Atelier GmbH");
    ASSERT_EQ(parsed->entries.size(), 5u);
    const char* refs[] = { "000000000000000000202600013", "000000000000000000202600029", "000000000000000000202600037",
        "RF28F20260004", "000000000000000000202600037" };
    const double amounts[] = { 1080.0, 500.0, 270.5, 320.0, 270.5 };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(parsed->entries[i].reference.value_or(""), refs[i]);
        EXPECT_DOUBLE_EQ(parsed->entries[i].amount, amounts[i]);
        EXPECT_EQ(parsed->entries[i].valueDate, "2026-03-09");
    }
    EXPECT_EQ(parsed->entries[3].payer->name, "Neri & Co");
    // The fifth payment repeats the third's reference and amount but is a reversal, read as a
    // debit.
    EXPECT_TRUE(parsed->entries[4].reversal);
    EXPECT_EQ(parsed->entries[4].direction, "DBIT");
}

TEST(BankingReferences, ChecksAndExtraction)
{
    // Spaces inside a QR reference are ignored; the same number ending in 4 instead of 3 fails,
    // and 26 digits are refused.
    EXPECT_TRUE(isValidQrr("00 00000 00000 00000 02026 00013"));
    EXPECT_FALSE(isValidQrr("000000000000000000202600014"));
    EXPECT_FALSE(isValidQrr("00000000000000000020260001"));
    // Creditor references are accepted in lower case and with spaces; wrong check digits (RF29) or
    // an empty body after RF28 are refused.
    EXPECT_TRUE(isValidScor("rf28 f202 6000 4"));
    EXPECT_FALSE(isValidScor("RF29F20260004"));
    EXPECT_FALSE(isValidScor("RF28"));
    // The dashes are dropped and RF plus check digits is prepended; a 22-character body gives
    // nothing, while 21 is accepted.
    EXPECT_EQ(scorReferenceFor("F-2026-0004").value_or(""), "RF28F20260004");
    EXPECT_FALSE(scorReferenceFor(std::string(22, '1')));
    EXPECT_TRUE(scorReferenceFor(std::string(21, '1')));

    // Digits of the invoice number run straight into the QR reference.
    auto qrr = extractStructuredRefs("Rg 2026-0001 nr20260001000000000000000000202600013 ok");
    EXPECT_EQ(qrr, std::vector<std::string> { "000000000000000000202600013" });
    // A reference run on without a separator: every valid cut is offered, the longest first.
    auto scor = extractStructuredRefs("RF28F20260004X");
    ASSERT_FALSE(scor.empty());
    EXPECT_EQ(scor.front(), "RF28F20260004");
    // Whatever extraction offers from malformed candidates must itself pass one of the two checks.
    for (const auto& ref : extractStructuredRefs("RF00ABC RF99 12345678901234567890123456789"))
        EXPECT_TRUE(isValidScor(ref) || isValidQrr(ref)) << ref;
}
