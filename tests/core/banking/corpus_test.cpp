#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/banking/banking.h"

namespace fs = std::filesystem;
using namespace fenira;
using namespace fenira::banking;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path corpus() { return fs::path(FENIRA_SHARED_DIR) / "corpus" / "camt053"; }

}

TEST(BankingCorpus, Dump)
{
    for (const auto& f : fs::directory_iterator(corpus())) {
        auto r = parseCamt(slurp(f.path()));
        std::cout << "== " << f.path().filename().string();
        if (!r) {
            std::cout << " ERR " << r.error().detail << "\n";
            continue;
        }
        std::cout << " stmts=" << r->statements.size() << " iban=" << r->account.iban << " ccy=" << r->account.currency
                  << " skipped=" << r->skippedInvalid << " batchesNoDetail=" << r->batchesWithoutDetails << " closing="
                  << (r->closingBalance ? std::to_string(r->closingBalance->amount) + r->closingBalance->date : "-")
                  << "\n";
        for (const auto& e : r->entries)
            std::cout << "  " << e.valueDate << " " << e.direction << " " << e.amount << " " << e.currency
                      << (e.reversal ? " RVSL" : "") << (e.detailsInNotification ? " BATCH" : "")
                      << " ref=" << (e.reference ? *e.reference : "-") << (e.referenceIsFreeText ? "(ft)" : "")
                      << " payer=" << (e.payer ? e.payer->name : "-") << " desc=" << e.description.substr(0, 40)
                      << "\n";
    }
}
