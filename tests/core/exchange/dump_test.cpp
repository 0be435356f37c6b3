/*
 * Prints what the importers make of every sample file in the shared corpus folders, and asserts
 * nothing about it. For client files it shows the non-ignored header mappings, the preview counts
 * against an empty client list, and each client's JSON cut to 400 characters. For spreadsheet
 * price lists it shows the first six rows, with numeric cells marked by #.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/exchange/exchange.h"

using namespace fenira::exchange;
namespace fs = std::filesystem;

// Binary mode keeps bytes and line ends as they are, so the importers see each file unchanged.
static std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Dump, All)
{
    for (std::string dir : { "vcard", "csv" }) {
        for (auto& e : fs::directory_iterator(std::string(FENIRA_SHARED_DIR) + "/corpus/" + dir)) {
            auto r = readClientFile(e.path().filename().string(), slurp(e.path()));
            std::cout << "=== " << e.path().filename() << " " << (r ? "ok" : "FAIL") << "\n";
            if (!r)
                continue;
            for (std::size_t i = 0; i < r->mapping.size(); ++i)
                if (r->mapping[i] != "ignore")
                    std::cout << "  [" << r->headers[i] << "] -> " << r->mapping[i] << "\n";
            auto pv = previewClientImport(r->clients, fenira::Json::array());
            std::cout << "  new " << pv.newCount << " err " << pv.errorCount << "\n";
            for (auto& c : r->clients)
                std::cout << "  " << c.dump().substr(0, 400) << "\n";
        }
    }
    for (auto& e : fs::directory_iterator(std::string(FENIRA_SHARED_DIR) + "/corpus/xlsx")) {
        auto r = readPriceList(slurp(e.path()));
        std::cout << "=== " << e.path().filename() << " " << (r ? "ok" : "FAIL") << "\n";
        if (!r)
            continue;
        for (std::size_t i = 0; i < r->size() && i < 6; ++i) {
            std::cout << "  ";
            for (auto& c : (*r)[i])
                std::cout << "|" << c.text << (c.number ? "#" : "");
            std::cout << "\n";
        }
    }
}
