/*
 * Turns camt.053 statement or camt.054 notification XML into a Statement. parseCamt checks and
 * loads the text with pugixml, picks the container element from the root's namespace, and for each
 * container reads the account, period and closing balance. It then hands every Ntry to readEntry,
 * which appends Entry records and skip counters to the one shared output. Elements are matched by
 * local name, so any namespace prefix is ignored, and every tree walk is iterative. For each
 * entry, scan makes one pass and records which elements readEntry will use for amounts, dates,
 * references and payer.
 */
#include <array>
#include <cmath>
#include <cstring>

#include <pugixml.hpp>

#include "core/banking/banking.h"

namespace fenira::banking {
namespace {

    // Drops a namespace prefix: "ns:Amt" gives "Amt", and a name without a colon is returned as
    // is.
    std::string_view localName(const pugi::xml_node& node)
    {
        std::string_view name = node.name();
        auto colon = name.find(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }

    bool named(const pugi::xml_node& node, std::string_view name)
    {
        // Only element nodes count, so text, comment or processing-instruction nodes never match a
        // name.
        return node.type() == pugi::node_element && localName(node) == name;
    }

    // Next node in document order inside `root` (iterative: deep files must not exhaust the stack).
    pugi::xml_node nextInside(pugi::xml_node node, const pugi::xml_node& root, bool descend = true)
    {
        // Pre-order step: go to the first child when descending, otherwise to the next sibling of
        // the node or of its nearest ancestor below root. With descend false, the node's whole
        // subtree is passed over. Returns a null node once the climb reaches root, so a walk never
        // leaves root.
        if (descend && node.first_child())
            return node.first_child();
        while (node && node != root) {
            if (node.next_sibling())
                return node.next_sibling();
            node = node.parent();
        }
        return {};
    }

    // First descendant element of that local name in document order; `skip` names subtrees left out.
    pugi::xml_node first(const pugi::xml_node& root, std::string_view name, std::string_view skip = {})
    {
        // A null root yields a null node; root itself is never a candidate, only its descendants.
        if (!root)
            return {};
        for (auto node = nextInside(root, root); node;) {
            if (!skip.empty() && named(node, skip)) {
                // Jumps past the skipped element's subtree without looking inside it.
                node = nextInside(node, root, false);
                continue;
            }
            if (named(node, name))
                return node;
            node = nextInside(node, root);
        }
        return {};
    }

    // Collects every descendant element of that local name in document order; as in first, root
    // itself is not tested.
    std::vector<pugi::xml_node> all(const pugi::xml_node& root, std::string_view name)
    {
        std::vector<pugi::xml_node> out;
        for (auto node = nextInside(root, root); node;) {
            if (named(node, name)) {
                out.push_back(node);
                node = nextInside(node, root, false); // the looked-for elements never nest
                continue;
            }
            node = nextInside(node, root);
        }
        return out;
    }

    // Direct children only, unlike first, which searches the whole subtree.
    pugi::xml_node child(const pugi::xml_node& node, std::string_view name)
    {
        for (auto c = node.first_child(); c; c = c.next_sibling())
            if (named(c, name))
                return c;
        return {};
    }

    std::string trim(std::string_view text)
    {
        // ASCII whitespace only; other Unicode spaces are kept.
        auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
        while (!text.empty() && isSpace(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && isSpace(text.back()))
            text.remove_suffix(1);
        return std::string(text);
    }

    // Concatenates all text and CDATA below the node in document order, nested elements included,
    // then trims the ends. Example: <Nm> A <X>B</X></Nm> collects " A B" and returns "A B". A null
    // node gives an empty string.
    std::string text(const pugi::xml_node& node)
    {
        if (!node)
            return {};
        std::string out;
        for (auto n = nextInside(node, node); n; n = nextInside(n, node))
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                out += n.value();
        return trim(out);
    }

    // Strict decimal: optional minus, digits, optionally a point and digits.
    std::optional<double> strictAmount(std::string_view s)
    {
        // Examples: "-12.50" and "7" pass, while "12.", ".5", "+3", "1e3" and " 7" are rejected.
        std::size_t i = 0;
        if (i < s.size() && s[i] == '-')
            ++i;
        std::size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
        if (digits == 0)
            return std::nullopt;
        if (i < s.size() && s[i] == '.') {
            ++i;
            std::size_t frac = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i, ++frac;
            if (frac == 0)
                return std::nullopt;
        }
        if (i != s.size())
            return std::nullopt;
        // strtod needs a terminated string, hence the copy; the format was checked above, so the
        // whole text is consumed.
        double value = std::strtod(std::string(s).c_str(), nullptr);
        // A digit string too long for a double becomes infinity and is rejected here.
        if (!std::isfinite(value))
            return std::nullopt;
        return value;
    }

    std::string dateOf(const pugi::xml_node& holder)
    {
        if (!holder)
            return {};
        // A Dt element anywhere below the holder wins. Otherwise the first 10 characters of DtTm
        // are used, the date part of YYYY-MM-DDThh:mm:ss. With neither, the result is empty.
        if (auto dt = first(holder, "Dt"))
            return text(dt);
        return text(first(holder, "DtTm")).substr(0, 10);
    }

    std::string joinedUstrd(const pugi::xml_node& rmtInf)
    {
        std::string out;
        // Non-empty Ustrd lines are joined by single spaces in document order.
        for (const auto& u : all(rmtInf, "Ustrd")) {
            auto line = text(u);
            if (line.empty())
                continue;
            if (!out.empty())
                out += ' ';
            out += line;
        }
        return out;
    }

    Account readAccount(const pugi::xml_node& stmt)
    {
        Account account;
        // Ntry subtrees are skipped, so an Acct nested in an entry is never taken for the
        // statement's own.
        auto acct = first(stmt, "Acct", "Ntry");
        if (!acct) {
            // Without an account block the currency defaults to CHF, and IBAN and owner stay
            // empty.
            account.currency = "CHF";
            return account;
        }
        account.iban = text(first(acct, "IBAN"));
        account.currency = text(first(acct, "Ccy"));
        // first on a null node returns null and text of null is empty, so a missing Ownr gives an
        // empty owner.
        account.owner = text(first(first(acct, "Ownr"), "Nm"));
        return account;
    }

    Period readPeriod(const pugi::xml_node& stmt)
    {
        Period period;
        // The FrToDt outside entries holds the period; CreDtTm is the fallback holder.
        auto holder = first(stmt, "FrToDt", "Ntry");
        if (!holder)
            holder = first(stmt, "CreDtTm", "Ntry");
        if (!holder)
            return period;
        // For each end, the ...DtTm form wins over the plain date form; a missing end stays empty.
        auto from = first(holder, "FrDtTm");
        period.from = text(from ? from : first(holder, "FrDt"));
        auto to = first(holder, "ToDtTm");
        period.to = text(to ? to : first(holder, "ToDt"));
        return period;
    }

    std::optional<Balance> readClosing(const pugi::xml_node& stmt, const Account& account)
    {
        std::optional<Balance> closing;
        // Each CLBD balance with a valid amount overwrites the previous one, so the last in
        // document order wins. Other codes and unreadable amounts are skipped; with none left, the
        // result is empty.
        for (const auto& bal : all(stmt, "Bal")) {
            if (text(first(bal, "Cd")) != "CLBD")
                continue;
            auto amt = first(bal, "Amt");
            auto value = strictAmount(text(amt));
            if (!value)
                continue;
            Balance b;
            // A debit closing balance is stored negative, e.g. 100.00 with DBIT becomes -100.
            b.amount = text(first(bal, "CdtDbtInd")) == "DBIT" ? -*value : *value;
            std::string ccy = amt.attribute("Ccy").value();
            // Currency comes from the Amt's Ccy attribute, else the account's, else CHF.
            b.currency = !ccy.empty() ? ccy : !account.currency.empty() ? account.currency : "CHF";
            // Dt may wrap a date-time, so only its first 10 characters are kept.
            b.date = text(first(bal, "Dt")).substr(0, 10);
            closing = b;
        }
        return closing;
    }

    // The first element of each name below an entry or a transaction, found in one pass (a statement holds
    // thousands of entries). `outsideCharges` leaves out the charges block, whose amount and direction are the
    // bank's fee, never the payment's.
    enum Name {
        kAmt,
        kCdtDbtInd,
        kBookgDt,
        kValDt,
        kAddtlNtryInf,
        kBtch,
        kRmtInf,
        kAmtDtls,
        kDbtr,
        kDbtrAcct,
        kAddtlTxInf,
        // kNameCount sizes the arrays below, and kNames must list the strings in the same order as
        // these enumerators.
        kNameCount
    };
    // Indexed by Name: kNames[kRmtInf] is "RmtInf".
    constexpr std::array<std::string_view, kNameCount> kNames = { "Amt", "CdtDbtInd", "BookgDt", "ValDt",
        "AddtlNtryInf", "Btch", "RmtInf", "AmtDtls", "Dbtr", "DbtrAcct", "AddtlTxInf" };

    // Per name, `any` holds the first element of that name anywhere in the walked subtree and
    // `outsideCharges` the first one not inside a Chrgs block. An entry stays null where no such
    // element was met.
    struct Names {
        std::array<pugi::xml_node, kNameCount> any {};
        std::array<pugi::xml_node, kNameCount> outsideCharges {};
    };

    // Holds the entry's TxDtls elements in document order. inTransaction[t] records, for
    // transactions[t], the first element of each name inside it; only its `any` array is filled.
    struct Firsts : Names {
        std::vector<pugi::xml_node> transactions;
        std::vector<Names> inTransaction; // one per transaction
    };

    int nameIndex(std::string_view name)
    {
        // Linear search over the eleven tracked names; -1 for any other name.
        for (int i = 0; i < kNameCount; ++i)
            if (kNames[static_cast<std::size_t>(i)] == name)
                return i;
        return -1;
    }

    // One walk over the entry, its transactions included.
    Firsts scan(const pugi::xml_node& root)
    {
        // charges and tx are the Chrgs and TxDtls the walk is currently inside, set on entering
        // them and cleared when the walk leaves their subtree.
        Firsts f;
        pugi::xml_node charges;
        pugi::xml_node tx;
        auto node = root.first_child();
        while (node) {
            if (node.type() == pugi::node_element) {
                auto name = localName(node);
                // Only the outermost Chrgs is tracked; a nested one finds charges already set.
                if (!charges && name == "Chrgs")
                    charges = node;
                // A TxDtls inside another TxDtls does not start a new transaction.
                if (!tx && name == "TxDtls") {
                    tx = node;
                    f.transactions.push_back(node);
                    f.inTransaction.emplace_back();
                }
                if (int i = nameIndex(name); i >= 0) {
                    auto k = static_cast<std::size_t>(i);
                    if (!f.any[k])
                        f.any[k] = node;
                    // charges is set before this check, so an element inside a Chrgs never fills
                    // outsideCharges.
                    if (!charges && !f.outsideCharges[k])
                        f.outsideCharges[k] = node;
                    // The TxDtls element itself is excluded; only the first element of each name
                    // inside the current transaction is recorded.
                    if (tx && node != tx && !f.inTransaction.back().any[k])
                        f.inTransaction.back().any[k] = node;
                }
            }
            if (auto c = node.first_child()) {
                node = c;
                continue;
            }
            // Each node passed while climbing is being left, so charges and tx must be cleared
            // here before moving to a sibling. Otherwise elements after a charges block would
            // still be treated as inside it.
            while (node && node != root) {
                if (node == charges)
                    charges = {};
                if (node == tx)
                    tx = {};
                if (auto next = node.next_sibling()) {
                    node = next;
                    break;
                }
                node = node.parent();
            }
            // Reaching root means its subtree is done; root's own siblings are never visited.
            if (node == root)
                break;
        }
        return f;
    }

    void readEntry(const pugi::xml_node& ntry, const Account& account, Statement& out)
    {
        // The entry's amount and direction come from its direct children first, then from the
        // first element outside charges. This keeps a fee block's Amt or CdtDbtInd from being
        // taken for the booking's own.
        auto found = scan(ntry);
        auto amt = child(ntry, "Amt");
        if (!amt)
            amt = found.outsideCharges[kAmt];
        // An entry without any Amt is dropped without touching skippedInvalid; an unreadable
        // amount is counted further down instead.
        if (!amt)
            return;
        auto entryAmount = strictAmount(text(amt));
        std::string entryCcy = amt.attribute("Ccy").value();
        // Currency falls back from the Ccy attribute to the account's currency, then to CHF.
        if (entryCcy.empty())
            entryCcy = !account.currency.empty() ? account.currency : "CHF";
        auto dirNode = child(ntry, "CdtDbtInd");
        if (!dirNode)
            dirNode = found.outsideCharges[kCdtDbtInd];
        std::string entryDirection = text(dirNode);
        // Booking and value dates come from the first BookgDt and ValDt anywhere in the entry. The
        // value date falls back to the booking date when missing or empty.
        std::string booking = dateOf(found.any[kBookgDt]);
        auto valNode = found.any[kValDt];
        std::string value = valNode ? dateOf(valNode) : booking;
        if (value.empty())
            value = booking;
        // Only the exact text "true" marks a reversal.
        bool reversal = text(child(ntry, "RvslInd")) == "true";
        std::string entryInfo = text(found.any[kAddtlNtryInf]);

        const auto& details = found.transactions;
        // One payment booked alone: what was credited is the entry, in the account's books. Its detail may carry
        // the amount the payer instructed (another currency, before charges) or a contradicting indicator.
        bool batch = details.size() > 1;
        // NbOfTxs of the first Btch; atoi gives 0 for missing or non-numeric text.
        int declared = 0;
        if (auto n = first(found.any[kBtch], "NbOfTxs"))
            declared = std::atoi(text(n).c_str());
        // Without TxDtls the entry becomes a single Entry with the entry's own amount, currency
        // and direction.
        if (details.empty()) {
            Entry e;
            e.date = booking;
            e.valueDate = value;
            e.direction = entryDirection;
            e.currency = entryCcy;
            e.reversal = reversal;
            e.acctIban = account.iban;
            if (!entryAmount) {
                ++out.skippedInvalid;
                return;
            }
            // Amounts are stored unsigned; the sign is carried by direction.
            e.amount = std::fabs(*entryAmount);
            auto rmt = found.any[kRmtInf];
            if (rmt) {
                // A structured creditor reference wins; failing that, the joined Ustrd text is
                // used and marked as free text.
                auto ref = text(first(first(first(rmt, "Strd"), "CdtrRefInf"), "Ref"));
                if (!ref.empty())
                    e.reference = ref;
                else if (auto u = joinedUstrd(rmt); !u.empty()) {
                    e.reference = u;
                    e.referenceIsFreeText = true;
                }
            }
            // The description comes from AddtlNtryInf, else the Ustrd text.
            e.description = entryInfo;
            if (e.description.empty() && rmt)
                e.description = joinedUstrd(rmt);
            e.batchCount = declared;
            // A collective booking of several payments without them: the camt.054 of that day lists them.
            if (declared > 1) {
                e.detailsInNotification = true;
                ++out.batchesWithoutDetails;
            }
            out.entries.push_back(std::move(e));
            return;
        }
        // One Entry per TxDtls, each sharing the entry's dates, reversal flag and account IBAN.
        for (std::size_t t = 0; t < details.size(); ++t) {
            const auto& tx = details[t];
            const auto& inTx = found.inTransaction[t];
            Entry e;
            e.date = booking;
            e.valueDate = value;
            e.reversal = reversal;
            e.acctIban = account.iban;
            // batchCount counts the TxDtls actually present, not NbOfTxs, and is 0 for a single
            // payment.
            e.batchCount = batch ? static_cast<int>(details.size()) : 0;
            std::string ownDirection = text(child(tx, "CdtDbtInd"));
            // In a batch, a transaction's own indicator wins when present; a single payment always
            // keeps the entry's.
            e.direction = batch && !ownDirection.empty() ? ownDirection : entryDirection;
            std::optional<double> amount;
            std::string ccy = entryCcy;
            if (batch) {
                pugi::xml_node own;
                // In a batch the amount comes from AmtDtls/TxAmt/Amt, else from the TxDtls's
                // direct Amt. That element's Ccy attribute overrides the entry currency.
                if (auto amtDtls = inTx.any[kAmtDtls])
                    own = first(first(amtDtls, "TxAmt"), "Amt");
                if (!own)
                    own = child(tx, "Amt");
                if (own) {
                    auto ownAmount = strictAmount(text(own));
                    if (ownAmount) {
                        amount = ownAmount;
                        if (std::string c = own.attribute("Ccy").value(); !c.empty())
                            ccy = c;
                    } else if (!text(own).empty()) {
                        // Own amount text that is non-empty but unreadable skips only this
                        // transaction; empty text falls back to the entry amount below.
                        ++out.skippedInvalid;
                        continue;
                    }
                }
            }
            // A single payment, or a batch transaction without its own amount, takes the entry
            // amount; if that is unreadable too, the transaction is counted and skipped.
            if (!amount)
                amount = entryAmount;
            if (!amount) {
                ++out.skippedInvalid;
                continue;
            }
            e.amount = std::fabs(*amount);
            e.currency = ccy;
            auto rmt = inTx.any[kRmtInf];
            if (rmt) {
                auto ref = text(first(first(first(rmt, "Strd"), "CdtrRefInf"), "Ref"));
                if (!ref.empty())
                    e.reference = ref;
                else if (auto u = joinedUstrd(rmt); !u.empty()) {
                    e.reference = u;
                    e.referenceIsFreeText = true;
                }
            }
            // The payer's name comes from the transaction's first Dbtr and its IBAN from the first
            // DbtrAcct. Without a Dbtr no payer is set, even when a DbtrAcct exists.
            if (auto dbtr = inTx.any[kDbtr]) {
                Payer payer;
                payer.name = text(first(dbtr, "Nm"));
                if (auto acct = inTx.any[kDbtrAcct])
                    payer.iban = text(first(acct, "IBAN"));
                e.payer = payer;
            }
            // The description uses the transaction's AddtlTxInf, else the entry's AddtlNtryInf,
            // else the transaction's Ustrd text.
            e.description = text(inTx.any[kAddtlTxInf]);
            if (e.description.empty())
                e.description = entryInfo;
            if (e.description.empty() && rmt)
                e.description = joinedUstrd(rmt);
            out.entries.push_back(std::move(e));
        }
    }

    // Reads the namespace declared on the root for the root's own prefix. For "p:Document" that is
    // the value of xmlns:p, for an unprefixed root the default xmlns. The result is empty when the
    // root does not declare it.
    std::string rootNamespace(const pugi::xml_node& root)
    {
        std::string_view name = root.name();
        auto colon = name.find(':');
        std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
        return root.attribute(attr.c_str()).value();
    }

}

Result<Statement> parseCamt(std::string_view xmlText)
{
    // The size limit is checked before any scanning or parsing.
    if (xmlText.size() > kMaxCamtBytes)
        return fail(ErrorCode::CamtUnreadable, "File too large");
    std::size_t start = 0;
    // The UTF-8 byte order mark is skipped only for the check below; the whole buffer is passed to
    // the parser.
    if (xmlText.substr(0, 3) == "\xEF\xBB\xBF")
        start = 3;
    // strchr also matches the terminating NUL of its set, so a '\0' byte must be excluded
    // explicitly or it would pass as whitespace.
    while (start < xmlText.size() && std::strchr(" \t\r\n", xmlText[start]) && xmlText[start] != '\0')
        ++start;
    // Empty or blank input, or anything but '<' after the mark and whitespace, is rejected before
    // parsing.
    if (start >= xmlText.size() || xmlText[start] != '<')
        return fail(ErrorCode::CamtUnreadable, "Invalid input: not an XML string");

    pugi::xml_document doc;
    // No DTD handling: entities other than the five predefined are left alone, nothing external is fetched.
    auto parsed = doc.load_buffer(
        xmlText.data(), xmlText.size(), pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed)
        return fail(ErrorCode::CamtUnreadable, "XML parse error: " + std::string(parsed.description()).substr(0, 200));
    auto root = doc.document_element();
    auto ns = rootNamespace(root);
    Statement out;
    std::string_view container;
    // The namespace is matched by substring. camt.053 means statements under Stmt, and camt.054
    // means notifications under Ntfctn with kind set; anything else fails.
    if (ns.find("camt.053") != std::string::npos) {
        container = "Stmt";
    } else if (ns.find("camt.054") != std::string::npos) {
        container = "Ntfctn";
        out.kind = FileKind::Notification;
    } else {
        return fail(ErrorCode::CamtUnreadable, "Not a camt.053 or camt.054 document. namespace=" + ns);
    }
    // all does not descend into a matched block, so a nested container of the same name is not
    // read twice.
    auto blocks = all(root, container);
    if (blocks.empty())
        return fail(ErrorCode::CamtUnreadable, "Missing <" + std::string(container) + "> element");

    // Each block yields one StatementInfo, while the entries and skip counters of all blocks
    // accumulate in the one Statement.
    for (const auto& stmt : blocks) {
        StatementInfo info;
        info.account = readAccount(stmt);
        info.period = readPeriod(stmt);
        info.closingBalance = readClosing(stmt, info.account);
        for (const auto& ntry : all(stmt, "Ntry"))
            readEntry(ntry, info.account, out);
        out.statements.push_back(std::move(info));
    }
    // The top-level account, period and closing balance are the first block's; front() has an
    // element because an empty block list returned earlier.
    out.account = out.statements.front().account;
    out.period = out.statements.front().period;
    out.closingBalance = out.statements.front().closingBalance;
    return out;
}

}
