// links: fenira_core_exchange
// libFuzzer target for the workbook reader and the price-list import behind it. Any bytes must be refused or give
// a rectangular sheet within the limits, and importing that sheet must keep the catalogue's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/exchange/exchange.h"

using namespace fenira::exchange;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto sheet = parseXlsxRows(bytes);
    if (!sheet)
        return 0;
    check(sheet->size() <= XLSX_MAX_ROWS);
    std::size_t width = sheet->empty() ? 0 : sheet->front().size();
    check(width <= XLSX_MAX_COLUMNS);
    std::vector<std::string> headers;
    for (const auto& row : *sheet) {
        check(row.size() == width);
        bool any = false;
        for (const Cell& cell : row)
            any = any || !cell.text.empty();
        check(any);
    }
    if (sheet->empty())
        return 0;
    for (const Cell& cell : sheet->front())
        headers.push_back(cell.text);
    ServiceMapping mapping = detectServiceMapping(headers);
    fenira::model::State state;
    fenira::services::ServiceIds ids;
    ServiceImportResult result = importServicesFromRows(state, *sheet, mapping, {}, ids, 0);
    check(result.created == state.services.size());
    for (const fenira::Json& service : state.services)
        check(fenira::services::validateService(service).ok());
    undoServiceImport(state, result);
    check(state.services.empty());
    return 0;
}
