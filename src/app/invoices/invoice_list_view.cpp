// The invoice list: header, figures, search, filters, selection bar and at most PAGE_LIMIT × page rows.
// Everything shown comes from the list model the actions and the guard prepared (ListState); this file only
// draws it.
#include <string>

#include "app/invoices/invoice_screen_state.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/util/util.h"

namespace fenira::app::invoicescreens {

using html::el;
using html::Markup;
using html::text;
using invoicing::InvoiceFilter;

namespace {

    // Reads the "currency" value from the app config and falls back to "CHF" whenever that read
    // gives an empty string.
    std::string baseCurrency(const model::State& state)
    {
        std::string currency = util::str(state.config, "currency");
        return currency.empty() ? "CHF" : currency;
    }

    // Builds one summary tile. The tone is appended to the class, so "tone-amber" gives class
    // "figure tone-amber", and an empty tone leaves just "figure " with a trailing space.
    Markup figure(const std::string& label, const std::string& value, const std::string& tone, const std::string& id)
    {
        return el("div", { { "class", "figure " + tone }, { "id", id } },
            { el("div", { { "class", "eyebrow" } }, { text(label) }),
                el("div", { { "class", "figure-value mono" } }, { text(value) }) });
    }

    // Builds a filter button. It is Primary and pressed only when it matches the active filter. If
    // the active filter's button is not offered, for example ToRemind while showToRemindFilter is
    // false, no button is pressed.
    Markup filterButton(InvoiceFilter filter, const std::string& label, InvoiceFilter active)
    {
        // The same name is sent as the "filter" argument and forms the id "inv-filter-<name>", so
        // the id and the argument always agree.
        std::string name(invoicing::filterName(filter));
        bool on = filter == active;
        return ui::button({ .label = label,
            .action = "invoices.filter",
            .variant = on ? ui::Variant::Primary : ui::Variant::Default,
            .size = ui::Size::Small,
            .args = { { "filter", name } },
            .id = "inv-filter-" + name,
            .pressed = on });
    }

    // The id defaults to empty; the cancel button in the selection bar relies on this and passes
    // {}.
    Markup smallButton(const std::string& label, const std::string& action, const std::string& id = {},
        ui::Variant variant = ui::Variant::Default)
    {
        return ui::button({ .label = label, .action = action, .variant = variant, .size = ui::Size::Small, .id = id });
    }

}

// Lives outside the anonymous namespace, so other code can build the same id to find a row's tr
// element.
std::string rowId(const std::string& invoiceId) { return "inv-row-" + invoiceId; }

// The badge of a row or a record: credit notes read as such, the others by their payment state.
Markup statusBadge(const ViewContext& ctx, bool creditNote, invoicing::InvoiceStatus status)
{
    // The credit-note check comes first, so a credit note shows the credit-note badge whatever its
    // payment status.
    if (creditNote)
        return ui::badge(ui::Tone::Muted, ctx.t("cn.is_cn_badge"));
    switch (status) {
    case invoicing::InvoiceStatus::Paid:
        return ui::badge(ui::Tone::Ok, ctx.t("invoice.status_paid"));
    case invoicing::InvoiceStatus::Overdue:
        return ui::badge(ui::Tone::Err, ctx.t("invoice.status_overdue"));
    // Every status other than Paid and Overdue, Open included, falls through to the warning badge.
    default:
        return ui::badge(ui::Tone::Warn, ctx.t("invoice.status_open"));
    }
}

// Returns only the six td cells, in the column order of the table in renderInvoiceList; the caller
// wraps them in the tr that carries the row id and the selected class.
Markup invoiceRowCells(const ViewContext& ctx, const invoicing::InvoiceRow& row)
{
    const auto& state = ctx.state();
    // Every cell but the tick box opens the record: a click on the box only ticks it.
    auto cell = [&row](const std::string& cls, Markup content) {
        // The lambda captures the row by reference, which is safe because it is used only inside
        // this call.
        return el("td", { { "class", cls }, { "data-action", "invoice.open" }, { "data-arg-id", row.id } },
            { std::move(content) });
    };
    Markup cells;
    ui::Checkbox tick;
    tick.id = "inv-check-" + row.id;
    tick.checked = row.selected;
    // Ticking sends the row id to invoices.toggleSel. The box has no visible text, so its
    // aria-label carries the invoice number.
    tick.report = { .change = "invoices.toggleSel", .args = { { "id", row.id } } };
    tick.extra = { { "aria-label", row.number } };
    cells += el("td", { { "class", "inv-check" } }, { ui::checkbox(tick) });
    cells += cell(row.creditNote ? "mono inv-number cn" : "mono inv-number", text(row.number));
    Markup client;
    // Without a client, a localized placeholder between em dashes keeps the cell from being blank.
    if (row.hasClient)
        client += el("div", { { "class", "inv-client-name" } }, { text(row.clientName) });
    else
        client
            += el("div", { { "class", "inv-client-name muted" } }, { text("— " + ctx.t("invoice.no_client") + " —") });
    if (!row.clientCity.empty())
        client += el("div", { { "class", "muted small" } }, { text(row.clientCity) });
    // Only credit notes with a related number show a back-reference. It is a link to the related
    // id when that invoice exists and plain muted text otherwise.
    if (row.creditNote && !row.relatedNumber.empty()) {
        if (row.relatedExists)
            client += ui::button({ .label = "↩ " + row.relatedNumber,
                .action = "invoice.open",
                .variant = ui::Variant::Link,
                .size = ui::Size::Small,
                .args = { { "id", row.relatedId } } });
        else
            client += el("span", { { "class", "muted small" } }, { text("↩ " + row.relatedNumber) });
    }
    cells += cell("inv-client", client);
    cells += cell("inv-date", text(i18n::fmtDate(state.lang, row.date)));
    Markup status = statusBadge(ctx, row.creditNote, row.status);
    if (row.partlyPaid)
        status += ui::badge(ui::Tone::Warn, ctx.t("invoice.partly_paid"));
    // Templates and credit notes never show a reminder level. Level 2, for example, renders the
    // "rem.badge" text with n = "2", while level 0 adds nothing.
    if (!row.isTemplate && !row.creditNote && row.reminderLevel > 0)
        status += ui::badge(ui::Tone::Err, ctx.t("rem.badge", { { "n", std::to_string(row.reminderLevel) } }));
    // The reminder button depends only on reminderDue, not on reminderLevel; the leading text(" ")
    // keeps it apart from the badges.
    if (row.reminderDue)
        status += text(" ")
            + ui::button({ .label = ctx.t("rem.row_btn"),
                .action = "reminder.create",
                .variant = ui::Variant::Ghost,
                .size = ui::Size::Small,
                .args = { { "id", row.id } },
                .id = "inv-remind-" + row.id });
    cells += cell("inv-status", status);
    std::string amount = util::fmtMoney(row.amount, row.currency);
    // A credit note gets "−" (U+2212) prepended to fmtMoney's text rather than a negated amount
    // being formatted.
    cells += cell("num mono inv-amount", text(row.creditNote ? "−" + amount : amount));
    return cells;
}

// Returns empty markup when the bar is hidden. The caller still renders the SELECTION_BAR_ID
// container, so the bar's slot exists either way.
Markup selectionBarContent(const ViewContext& ctx, const invoicing::InvoiceListModel& list)
{
    const auto& bar = list.selection;
    Markup out;
    if (!bar.shown)
        return out;
    // Both states of the toggle use the id "inv-select-all", so the button keeps its identity when
    // it flips between select-all and deselect.
    if (bar.allVisibleSelected)
        out += smallButton(ctx.t("invoice.deselect"), "invoices.clearSel", "inv-select-all");
    else
        out += smallButton(ctx.t("invoice.select_all"), "invoices.selectAll", "inv-select-all");
    // Bulk actions appear only with at least one row ticked. Remind and mark-paid also need their
    // own counts above zero. For example, 3 selected, 2 remindable and 0 payable gives the count,
    // cancel, remind (2) and export.
    if (bar.selectedCount > 0) {
        out += el("span", { { "class", "inv-sel-count" } },
            { text(ctx.t("invoice.selected", { { "n", std::to_string(bar.selectedCount) } })) });
        out += smallButton(ctx.t("common.cancel"), "invoices.clearSel", {}, ui::Variant::Ghost);
        if (bar.remindableCount > 0)
            out += smallButton(ctx.t("rem.bulk_btn", { { "n", std::to_string(bar.remindableCount) } }),
                "reminders.createSelected", "inv-bulk-remind");
        if (bar.payableCount > 0)
            out += smallButton(ctx.t("batch.paid_btn", { { "n", std::to_string(bar.payableCount) } }),
                "invoices.markPaid", "inv-mark-paid");
        out += smallButton(ctx.t("batch.export_btn"), "invoices.export", "inv-export");
    }
    return out;
}

Markup renderInvoiceList(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    const auto& ui = ctx.ui();
    const auto& list = ctx.screen<ScreenState>().list.model;
    // A missing or unparseable filter string falls back to All, so exactly one of the
    // always-present first four buttons is then pressed.
    auto filter = invoicing::parseInvoiceFilter(ui.invoiceFilter).value_or(InvoiceFilter::All);

    Markup content;
    // The first-steps card (setup/) stands above everything while the book is empty (it decides that itself).
    content += ctx.sections("invoices.onboarding");
    auto head = el("header", { { "class", "page-head" } });
    head.add(el("div", {},
        { el("h1", { { "class", "page-title" } }, { text(ctx.t("invoice.list_title")) }),
            el("div", { { "class", "muted" }, { "id", "inv-issued-count" } },
                { text(ctx.t("invoice.list_emitted", { { "n", std::to_string(list.issuedCount) } })) }) }));
    // The bank-statement import joins these through the section "invoices.actions".
    head.add(el("div", { { "class", "page-actions" } },
        { ctx.sections("invoices.actions"),
            ui::button({ .label = ctx.t("invoice.new_btn"),
                .action = "invoice.new",
                .variant = ui::Variant::Primary,
                .id = "inv-new" }),
            ui::button({ .label = ctx.t("cn.new_btn"),
                .action = "invoice.new",
                .args = { { "kind", "credit_note" } },
                .id = "inv-new-cn" }) }));
    content += head;

    const auto& f = list.figures;
    // The figures' own base currency wins; the config currency, or "CHF", is used only when the
    // model leaves it empty.
    std::string cur = f.baseCurrency.empty() ? baseCurrency(state) : f.baseCurrency;
    content += el("div", { { "class", "summary-strip inv-figures" } },
        { figure(ctx.t("invoice.stat_count"), std::to_string(f.count), "", "inv-stat-count"),
            figure(ctx.t("invoice.stat_total"), util::fmtMoney(f.total, cur), "", "inv-stat-total"),
            figure(ctx.t("invoice.stat_open"), util::fmtMoney(f.outstanding, cur), "tone-amber", "inv-stat-open"),
            figure(ctx.t("invoice.stat_overdue"), util::fmtMoney(f.overdue, cur), f.overdue > 0 ? "tone-red" : "",
                "inv-stat-overdue") });
    // The note appears only when foreignCount is positive and shows that count as n.
    if (f.foreignCount > 0)
        content += el("p", { { "class", "notice notice-warn small" }, { "id", "inv-fx-note" } },
            { text(ctx.t("invoice.fx_excluded", { { "n", std::to_string(f.foreignCount) } })) });

    ui::TextInput searchInput;
    searchInput.id = "invoice-search";
    searchInput.type = "search";
    searchInput.value = ui.invoiceSearch;
    searchInput.placeholder = ctx.t("invoice.search_ph");
    searchInput.report = { .input = "invoices.search" };
    searchInput.extra = { { "aria-label", ctx.t("invoice.search_ph") } };
    auto search = el("div", { { "class", "search-field inv-search" } });
    search.add(ui::textInput(searchInput));
    // While a search is active, the field shows "matches / rows under the current filter", for
    // example "4 / 12", and a clear button.
    if (list.searchActive) {
        search.add(el("span", { { "class", "muted small" }, { "id", "inv-search-count" } },
            { text(std::to_string(list.matchCount) + " / " + std::to_string(list.filterCount)) }));
        search.add(ui::button({ .label = "×",
            .action = "invoices.clearSearch",
            .variant = ui::Variant::Ghost,
            .size = ui::Size::Icon,
            .title = ctx.t("common.clear"),
            .extraClass = "search-clear" }));
    }

    std::vector<Markup> filters;
    filters.push_back(filterButton(InvoiceFilter::All, ctx.t("invoice.filter_all"), filter));
    filters.push_back(filterButton(InvoiceFilter::Open, ctx.t("invoice.filter_open"), filter));
    filters.push_back(filterButton(InvoiceFilter::Overdue, ctx.t("invoice.filter_overdue"), filter));
    filters.push_back(filterButton(InvoiceFilter::Paid, ctx.t("invoice.filter_paid"), filter));
    // The optional filters are shown only when the model asks for them. Their labels append a
    // count, for example "(3)", built from the model's counts.
    if (list.showToRemindFilter)
        filters.push_back(filterButton(
            InvoiceFilter::ToRemind, ctx.t("rem.to_remind") + " (" + std::to_string(list.toRemindCount) + ")", filter));
    if (list.showKindFilters) {
        filters.push_back(filterButton(InvoiceFilter::Invoices, ctx.t("invoice.filter_invoices"), filter));
        filters.push_back(filterButton(InvoiceFilter::Credit,
            ctx.t("invoice.filter_credit") + " (" + std::to_string(list.creditCount) + ")", filter));
    }
    if (list.showTemplatesFilter)
        filters.push_back(filterButton(InvoiceFilter::Templates,
            ctx.t("invoice.filter_templates") + " (" + std::to_string(list.templateCount) + ")", filter));
    content += ui::toolbar(
        { search, el("div", { { "class", "inv-filters" }, { "role", "group" } }, { html::join(filters) }) },
        "inv-toolbar");

    // An empty list returns early with the empty state, so neither the selection bar nor the table
    // is rendered.
    if (list.empty) {
        content += ui::emptyState(ctx.t("invoice.empty_title"), ctx.t("invoice.empty_sub"),
            ui::button(
                { .label = ctx.t("invoice.new_btn"), .action = "invoice.new", .variant = ui::Variant::Primary }));
        return el("section", { { "class", "page invoices-page" } }, { content });
    }

    // The bar is always wrapped in its fixed-id container, even when selectionBarContent returns
    // nothing.
    content += el("div", { { "class", "inv-selbar" }, { "id", SELECTION_BAR_ID } }, { selectionBarContent(ctx, list) });

    std::vector<Markup> rows;
    rows.reserve(list.rows.size());
    for (const auto& row : list.rows)
        rows.push_back(el("tr", { { "id", rowId(row.id) }, { "class", row.selected ? "inv-row selected" : "inv-row" } },
            { invoiceRowCells(ctx, row) }));
    // The list keeps one order (newest first, templates by number): no sortable headings.
    auto table = ui::table(
        { { .label = "", .extraClass = "inv-check" }, { .label = ctx.t("invoice.col_number") },
            { .label = ctx.t("invoice.col_client") }, { .label = ctx.t("invoice.col_date") },
            { .label = ctx.t("invoice.col_status") }, { .label = ctx.t("invoice.col_amount"), .extraClass = "num" } },
        rows, {}, "inv-table");
    content += el("div", { { "class", "inv-table-wrap" }, { "id", "inv-table" } }, { table });
    // Only the rows the model chose are drawn. A positive hiddenCount offers invoices.showMore
    // with that count in its label.
    if (list.hiddenCount > 0)
        content += ui::button({ .label = ctx.t("invoice.show_more", { { "n", std::to_string(list.hiddenCount) } }),
            .action = "invoices.showMore",
            .id = "inv-show-more",
            .extraClass = "inv-show-more" });
    return el("section", { { "class", "page invoices-page" } }, { content });
}

}
