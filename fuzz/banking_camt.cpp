// links: fenira_core_banking
// libFuzzer target for bank files (camt.053 statements, camt.054 notifications) and the matching of what they
// hold. Any input must be refused or read into well-formed entries without crashing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/banking/banking.h"

using namespace fenira::banking;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& ref : extractStructuredRefs(text))
        check(isValidQrr(ref) || isValidScor(ref));

    auto parsed = parseCamt(text);
    if (!parsed)
        return 0;
    check(!parsed->statements.empty());
    check(parsed->skippedInvalid >= 0);
    for (const auto& e : parsed->entries) {
        check(std::isfinite(e.amount) && e.amount >= 0);
        check(!e.currency.empty());
        if (e.reference)
            check(!e.reference->empty());
    }
    Candidate c;
    c.id = "a";
    c.reference = "000000000000000000000001236";
    c.amount = parsed->entries.empty() ? 1.0 : parsed->entries.front().amount;
    c.currency = "CHF";
    c.issueDate = "2026-01-01";
    auto matches = matchEntriesToInvoices(parsed->entries, { c, c });
    for (const auto& m : matches) {
        check(m.entry < parsed->entries.size());
        check(!m.invoice || *m.invoice < 2);
        check(!m.reason.empty());
    }
    return 0;
}
