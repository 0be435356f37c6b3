// The invoice list: header, figures, search, filters, selection bar and at most PAGE_LIMIT × page rows.
// Everything shown comes from invoicing::buildInvoiceList; this file only draws it.
#include <string>

#include "app/invoices/invoice_screen_state.h"
#include "core/i18n/i18n.h"
#include "core/util/util.h"

namespace fenira::app::invoicescreens {

using namespace html;
using invoicing::InvoiceFilter;

namespace {

    Markup button(const std::string& label, const std::string& action, const std::string& cls, Attrs extra = {})
    {
        Attrs attrs { { "type", "button" }, { "class", cls }, { "data-action", action } };
        for (auto& a : extra)
            attrs.push_back(std::move(a));
        return el("button", std::move(attrs), { text(label) });
    }

    std::string baseCurrency(const model::State& state)
    {
        std::string currency = util::str(state.config, "currency");
        return currency.empty() ? "CHF" : currency;
    }

    Markup figure(const std::string& label, const std::string& value, const std::string& tone, const std::string& id)
    {
        return el("div", { { "class", "figure " + tone }, { "id", id } },
            { el("div", { { "class", "eyebrow" } }, { text(label) }),
                el("div", { { "class", "figure-value mono" } }, { text(value) }) });
    }

    Markup filterButton(InvoiceFilter filter, const std::string& label, InvoiceFilter active)
    {
        std::string name(invoicing::filterName(filter));
        bool on = filter == active;
        return el("button",
            { { "type", "button" }, { "class", on ? "chip chip-choice active" : "chip chip-choice" },
                { "data-action", "invoices.filter" }, { "data-arg-filter", name },
                { "aria-pressed", on ? "true" : "false" }, { "id", "inv-filter-" + name } },
            { text(label) });
    }

    std::string statusLabel(App& app, const invoicing::InvoiceRow& row)
    {
        if (row.creditNote)
            return app.t("cn.is_cn_badge");
        switch (row.status) {
        case invoicing::InvoiceStatus::Paid:
            return app.t("invoice.status_paid");
        case invoicing::InvoiceStatus::Overdue:
            return app.t("invoice.status_overdue");
        default:
            return app.t("invoice.status_open");
        }
    }

}

std::string rowId(const std::string& invoiceId) { return "inv-row-" + invoiceId; }

Markup invoiceRowCells(App& app, const invoicing::InvoiceRow& row)
{
    const auto& state = app.state();
    Markup cells;
    cells += el("td", { { "class", "inv-check" } },
        { el("input",
            { { "type", "checkbox" }, { "data-action", "invoices.toggleSel" }, { "data-arg-id", row.id },
                { "checked", "", row.selected }, { "aria-label", row.number }, { "id", "inv-check-" + row.id } }) });
    cells += el("td", { { "class", row.creditNote ? "mono inv-number cn" : "mono inv-number" } }, { text(row.number) });
    auto client = el("td", { { "class", "inv-client" } });
    if (row.hasClient)
        client.add(el("div", { { "class", "inv-client-name" } }, { text(row.clientName) }));
    else
        client.add(
            el("div", { { "class", "inv-client-name muted" } }, { text("— " + app.t("invoice.no_client") + " —") }));
    if (!row.clientCity.empty())
        client.add(el("div", { { "class", "muted small" } }, { text(row.clientCity) }));
    if (row.creditNote && !row.relatedNumber.empty()) {
        if (row.relatedExists)
            client.add(el("a",
                { { "href", "#" }, { "class", "link-button small" }, { "data-action", "invoice.open" },
                    { "data-arg-id", row.relatedId } },
                { text("↩ " + row.relatedNumber) }));
        else
            client.add(el("span", { { "class", "muted small" } }, { text("↩ " + row.relatedNumber) }));
    }
    cells += client;
    cells += el("td", { { "class", "inv-date" } }, { text(i18n::fmtDate(state.lang, row.date)) });
    std::string pill = row.creditNote                     ? "badge badge-muted"
        : row.status == invoicing::InvoiceStatus::Paid    ? "badge badge-paid"
        : row.status == invoicing::InvoiceStatus::Overdue ? "badge badge-overdue"
                                                          : "badge badge-open";
    auto status = el("td", { { "class", "inv-status" } });
    status.add(el("span", { { "class", pill } }, { text(statusLabel(app, row)) }));
    if (!row.isTemplate && !row.creditNote && row.reminderLevel > 0)
        status.add(el("span", { { "class", "badge badge-overdue" } },
            { text(app.t("rem.badge", { { "n", std::to_string(row.reminderLevel) } })) }));
    cells += status;
    std::string amount = util::fmtMoney(row.amount, row.currency);
    cells += el("td", { { "class", "mono inv-amount" } }, { text(row.creditNote ? "−" + amount : amount) });
    return cells;
}

Markup selectionBarContent(App& app, const invoicing::InvoiceListModel& list)
{
    const auto& bar = list.selection;
    Markup out;
    if (!bar.shown)
        return out;
    if (bar.allVisibleSelected)
        out += button(app.t("invoice.deselect"), "invoices.clearSel", "btn btn-small", { { "id", "inv-select-all" } });
    else
        out += button(
            app.t("invoice.select_all"), "invoices.selectAll", "btn btn-small", { { "id", "inv-select-all" } });
    if (bar.selectedCount > 0) {
        out += el("span", { { "class", "inv-sel-count" } },
            { text(std::to_string(bar.selectedCount) + " " + app.t("invoice.selected")) });
        out += button(app.t("common.cancel"), "invoices.clearSel", "btn btn-small btn-ghost");
        // Bulk reminders (rem.bulk_btn) come with the reminders module: no button until it can act.
        if (bar.payableCount > 0)
            out += button(app.t("batch.paid_btn", { { "n", std::to_string(bar.payableCount) } }), "invoices.markPaid",
                "btn btn-small", { { "id", "inv-mark-paid" } });
        out += button(app.t("batch.export_btn"), "invoices.export", "btn btn-small", { { "id", "inv-export" } });
    }
    return out;
}

Markup renderInvoiceList(App& app, ScreenState& screen)
{
    auto& state = app.state();
    auto& ui = app.ui();
    auto filter = invoicing::parseInvoiceFilter(ui.invoiceFilter).value_or(InvoiceFilter::All);
    invoicing::ListQuery query;
    query.filter = filter;
    query.search = ui.invoiceSearch;
    query.page = screen.page < 1 ? 1 : screen.page;
    query.today = app.host().now().today;
    query.selectedIds = ui.selectedIds;
    auto list = invoicing::buildInvoiceList(state, query, screen.listIndex);
    invoicing::pruneInvoiceSelection(ui.selectedIds, list);
    screen.visibleIds = list.visibleIds;

    Markup content;
    // The first-steps card (setup/) stands above everything while the book is empty (it decides that itself).
    content += ViewContext(app).sections("invoices.onboarding");
    auto head = el("header", { { "class", "page-head" } });
    head.add(el("div", {},
        { el("h1", { { "class", "page-title" } }, { text(app.t("invoice.list_title")) }),
            el("div", { { "class", "muted" }, { "id", "inv-issued-count" } },
                { text(std::to_string(list.issuedCount) + " " + app.t("invoice.list_emitted")) }) }));
    // The bank-statement import button (bank.import_btn) joins these once that module exists.
    head.add(el("div", { { "class", "page-actions" } },
        { button(app.t("invoice.new_btn"), "invoice.new", "btn btn-primary", { { "id", "inv-new" } }),
            button(app.t("cn.new_btn"), "invoice.new", "btn",
                { { "data-arg-kind", "credit_note" }, { "id", "inv-new-cn" } }) }));
    content += head;

    const auto& f = list.figures;
    std::string cur = f.baseCurrency.empty() ? baseCurrency(state) : f.baseCurrency;
    content += el("div", { { "class", "summary-strip inv-figures" } },
        { figure(app.t("invoice.stat_count"), std::to_string(f.count), "", "inv-stat-count"),
            figure(app.t("invoice.stat_total"), util::fmtMoney(f.total, cur), "", "inv-stat-total"),
            figure(app.t("invoice.stat_open"), util::fmtMoney(f.outstanding, cur), "tone-amber", "inv-stat-open"),
            figure(app.t("invoice.stat_overdue"), util::fmtMoney(f.overdue, cur), f.overdue > 0 ? "tone-red" : "",
                "inv-stat-overdue") });
    if (f.foreignCount > 0)
        content += el("p", { { "class", "notice notice-warn small" }, { "id", "inv-fx-note" } },
            { text(app.t("invoice.fx_excluded", { { "n", std::to_string(f.foreignCount) } })) });

    auto search = el("div", { { "class", "search-field inv-search" } });
    search.add(el("input",
        { { "id", "invoice-search" }, { "class", "field" }, { "type", "search" }, { "autocomplete", "off" },
            { "placeholder", app.t("invoice.search_ph") }, { "aria-label", app.t("invoice.search_ph") },
            { "value", ui.invoiceSearch }, { "data-input", "invoices.search" } }));
    if (list.searchActive) {
        search.add(el("span", { { "class", "muted small" }, { "id", "inv-search-count" } },
            { text(std::to_string(list.matchCount) + " / " + std::to_string(list.filterCount)) }));
        search.add(el("button",
            { { "type", "button" }, { "class", "search-clear" }, { "data-action", "invoices.clearSearch" },
                { "aria-label", app.t("common.clear") }, { "title", app.t("common.clear") } },
            { text("×") }));
    }
    content += search;

    auto filters = el("div", { { "class", "inv-filters" }, { "role", "group" } });
    filters.add(filterButton(InvoiceFilter::All, app.t("invoice.filter_all"), filter));
    filters.add(filterButton(InvoiceFilter::Open, app.t("invoice.filter_open"), filter));
    filters.add(filterButton(InvoiceFilter::Overdue, app.t("invoice.filter_overdue"), filter));
    filters.add(filterButton(InvoiceFilter::Paid, app.t("invoice.filter_paid"), filter));
    if (list.showToRemindFilter)
        filters.add(filterButton(
            InvoiceFilter::ToRemind, app.t("rem.to_remind") + " (" + std::to_string(list.toRemindCount) + ")", filter));
    if (list.showKindFilters) {
        filters.add(filterButton(InvoiceFilter::Invoices, app.t("invoice.filter_invoices"), filter));
        filters.add(filterButton(InvoiceFilter::Credit,
            app.t("invoice.filter_credit") + " (" + std::to_string(list.creditCount) + ")", filter));
    }
    if (list.showTemplatesFilter)
        filters.add(filterButton(InvoiceFilter::Templates,
            app.t("invoice.filter_templates") + " (" + std::to_string(list.templateCount) + ")", filter));
    content += filters;

    if (list.empty) {
        content += app.emptyState(app.t("invoice.empty_title"), app.t("invoice.empty_sub"),
            button(app.t("invoice.new_btn"), "invoice.new", "btn btn-primary"));
        return app.shell(el("section", { { "class", "page invoices-page" } }, { content }));
    }

    content += el("div", { { "class", "inv-selbar" }, { "id", SELECTION_BAR_ID } }, { selectionBarContent(app, list) });

    auto table = el("table", { { "class", "inv-table" }, { "id", "inv-table" } });
    table.add(el("thead", {},
        { el("tr", {},
            { el("th", {}, {}), el("th", {}, { text(app.t("invoice.col_number")) }),
                el("th", {}, { text(app.t("invoice.col_client")) }), el("th", {}, { text(app.t("invoice.col_date")) }),
                el("th", {}, { text(app.t("invoice.col_status")) }),
                el("th", {}, { text(app.t("invoice.col_amount")) }) }) }));
    auto body = el("tbody", {});
    for (const auto& row : list.rows) {
        body.add(el("tr",
            { { "id", rowId(row.id) }, { "class", row.selected ? "inv-row selected" : "inv-row" },
                { "data-action", "invoice.open" }, { "data-arg-id", row.id } },
            { invoiceRowCells(app, row) }));
    }
    table.add(body);
    content += table;
    if (list.hiddenCount > 0)
        content += button(app.t("invoice.show_more", { { "n", std::to_string(list.hiddenCount) } }),
            "invoices.showMore", "btn inv-show-more", { { "id", "inv-show-more" } });
    return app.shell(el("section", { { "class", "page invoices-page" } }, { content }));
}

}
