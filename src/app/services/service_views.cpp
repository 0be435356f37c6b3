// The service catalogue page, its editor dialog and the invoice editor's picker. Pure functions of the data and
// the screen state the actions and guards prepared (ScreenState); every value goes through the escaping builder.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/services/service_screen_state.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/util/util.h"

namespace fenira::app::servicescreens {

using html::el;
using html::Markup;
using html::text;
namespace svc = fenira::services;

// "%" is answered before the unit list is consulted, so it gets its own label whether or not it is
// a service unit. Any other code outside the list is shown exactly as stored. A listed code
// becomes the key "svc.unit_" + code: "h" looks up "svc.unit_h".
std::string unitLabel(const ViewContext& ctx, std::string_view unit)
{
    if (unit == "%")
        return ctx.t("svc.unit_pct");
    // An unknown unit is never turned into a translation key, so a record carrying an odd unit
    // still shows its raw text instead of a missing key.
    if (!svc::isServiceUnit(unit))
        return std::string(unit);
    return ctx.t("svc.unit_" + std::string(unit));
}

// Only "unitPrice" is renamed (to "svc.f_price"). Every other field name maps straight onto a key,
// so "category" reads "svc.f_category", the same key the table's column header uses.
std::string fieldLabel(const ViewContext& ctx, std::string_view field)
{
    if (field == "unitPrice")
        return ctx.t("svc.f_price");
    return ctx.t("svc.f_" + std::string(field));
}

// The refusal text takes one parameter "n". For AboveMaximum it is PRICE_MAX formatted as an
// amount. For every other rule it is the field's maximum length, so a too-long "code" reports
// fieldMaxLength("code"). The message key comes from ruleKey(rule).
std::string ruleText(const ViewContext& ctx, std::string_view field, svc::Rule rule)
{
    std::string limit = rule == svc::Rule::AboveMaximum ? util::fmtAmount(svc::PRICE_MAX)
                                                        : std::to_string(svc::fieldMaxLength(field));
    return ctx.t(svc::ruleKey(rule), { { "n", limit } });
}

// Always one decimal: 8.1 gives "8.1%", 0 gives "0.0%", 7.7 gives "7.7%".
std::string vatText(double rate) { return util::toFixed(rate, 1) + "%"; }

namespace {

    // Fixes the size to Small for the per-row action buttons; the optional class is added for the
    // quiet danger style of Delete.
    Markup smallButton(const std::string& label, const std::string& action, ui::Args args, ui::Variant variant,
        const std::string& extraClass = {})
    {
        return ui::button({ .label = label,
            .action = action,
            .variant = variant,
            .size = ui::Size::Small,
            .args = std::move(args),
            .extraClass = extraClass });
    }

    // One summary tile: a label above a monospaced count. The id lets the figures be found one by
    // one.
    Markup figure(const std::string& label, std::size_t value, const std::string& id)
    {
        return el("div", { { "class", "figure" }, { "id", id } },
            { el("div", { { "class", "eyebrow" } }, { text(label) }),
                el("div", { { "class", "figure-value mono" } }, { text(std::to_string(value)) }) });
    }

    // A missing or empty currency falls back to DEFAULT_CURRENCY, so the price is never formatted
    // without a currency.
    std::string currencyOf(const Json& service)
    {
        std::string currency = util::text(service, "currency");
        return currency.empty() ? std::string(svc::DEFAULT_CURRENCY) : currency;
    }

    // A non-finite price is drawn as 0, so fmtMoney is only ever handed a finite number.
    double priceOf(const Json& service)
    {
        double price = util::num(service, "unitPrice");
        return std::isfinite(price) ? price : 0;
    }

    // Unlike the price, a non-finite VAT falls back to DEFAULT_VAT rather than 0.
    double vatOf(const Json& service)
    {
        double vat = util::num(service, "vat");
        return std::isfinite(vat) ? vat : svc::DEFAULT_VAT;
    }

    // Contributions registered under "services.actions" are placed before the New button, so the
    // New button stays last in the action area.
    Markup pageHead(const ViewContext& ctx)
    {
        auto head = el("header", { { "class", "page-head svc-head" } });
        head.add(el("div", {},
            { el("div", { { "class", "eyebrow" } }, { text(ctx.t("nav.services")) }),
                el("h1", { { "class", "page-title" } }, { text(ctx.t("svc.title")) }),
                el("p", { { "class", "muted svc-lede" } }, { text(ctx.t("svc.lede")) }) }));
        // The catalogue's import and export contribute their buttons to "services.actions".
        head.add(el("div", { { "class", "page-actions" } },
            { ctx.sections("services.actions"),
                ui::button({ .label = "+ " + ctx.t("svc.new"),
                    .action = "svc.new",
                    .variant = ui::Variant::Primary,
                    .id = "svc-new" }) }));
        return head;
    }

    // Every control reports to the single action "svc.filter", with a "field" argument naming
    // which filter it changes. The search box reports on each input, while the selects and the
    // checkbox report on change. All values are read back from screen.filters, so a redraw shows
    // the filters currently in force.
    Markup toolbar(const ViewContext& ctx, const ScreenState& screen)
    {
        const auto& filters = screen.filters;
        ui::TextInput search;
        search.id = SEARCH_ID;
        search.type = "search";
        search.value = filters.query;
        search.placeholder = ctx.t("svc.search_ph");
        search.report = { .input = "svc.filter", .args = { { "field", "query" } } };
        search.extra = { { "aria-label", ctx.t("svc.search_ph") } };
        auto searchBox = el("div", { { "class", "search-field svc-search" } });
        searchBox.add(ui::textInput(search));
        // The clear button appears only while a query is set; an empty box has nothing to clear.
        if (!filters.query.empty())
            searchBox.add(ui::button({ .label = "×",
                .action = "svc.clearSearch",
                .variant = ui::Variant::Ghost,
                .size = ui::Size::Icon,
                .title = ctx.t("common.clear"),
                .extraClass = "search-clear" }));

        ui::Select category;
        category.id = "svc-filter-category";
        category.report = { .change = "svc.filter", .args = { { "field", "category" } } };
        category.extra = { { "aria-label", ctx.t("svc.f_category") } };
        // The two sentinel options, all and uncategorised, always come first. Each known category
        // then uses its own name as both value and label.
        category.options.push_back({ std::string(svc::CATEGORY_ALL), ctx.t("svc.cat_all") });
        category.options.push_back({ std::string(svc::CATEGORY_NONE), ctx.t("svc.cat_uncat") });
        for (const auto& name : screen.categories)
            category.options.push_back({ name, name });
        category.selected = filters.category;

        ui::Select sort;
        sort.id = "svc-filter-sort";
        sort.report = { .change = "svc.filter", .args = { { "field", "sortBy" } } };
        sort.extra = { { "aria-label", ctx.t("svc.sort_label") } };
        // `selected` is set from svc::sortName(filters.sortBy) and is compared with these value
        // strings.
        sort.options = { { "name", ctx.t("svc.sort_name") }, { "price-asc", ctx.t("svc.sort_price_asc") },
            { "price-desc", ctx.t("svc.sort_price_desc") }, { "category", ctx.t("svc.sort_category") },
            { "recent", ctx.t("svc.sort_recent") } };
        sort.selected = std::string(svc::sortName(filters.sortBy));

        ui::Checkbox archived;
        archived.id = "svc-filter-archived";
        archived.checked = filters.includeArchived;
        archived.label = ctx.t("svc.show_archived");
        archived.report = { .change = "svc.filter", .args = { { "field", "includeArchived" } } };

        return ui::toolbar(
            { searchBox, ui::select(category), ui::select(sort), ui::checkbox(archived) }, "svc-toolbar");
    }

    // Builds the seven cells of one row: name (with archived badge, code and description), trimmed
    // category, unit label, price with currency, VAT, usage count and the actions. Empty category
    // and zero usage both show "—". The row id is "svc-row-" + the service id.
    Markup serviceRow(const ViewContext& ctx, const Json& service, std::size_t usage)
    {
        std::string id = util::text(service, "id");
        bool archived = util::truthy(service, "archived");
        auto name = el("div", { { "class", "svc-name" } });
        name.add(text(util::text(service, "name")));
        if (archived)
            name.add(ui::badge(ui::Tone::Muted, ctx.t("svc.archived_badge")));
        auto nameCell = el("td", { { "class", "svc-cell-name" } });
        nameCell.add(name);
        std::string code = util::text(service, "code");
        if (!code.empty())
            nameCell.add(el("div", { { "class", "svc-code mono" } }, { text(code) }));
        std::string description = util::text(service, "description");
        if (!description.empty())
            nameCell.add(el("div", { { "class", "svc-desc muted" } }, { text(description) }));
        // Trimming makes a category of only spaces show as "—", like a missing one.
        std::string category = util::trim(util::text(service, "category"));

        auto actions = el("td", { { "class", "svc-actions" } });
        // Each action button carries the service id as its argument. The archive button's label
        // follows the current archived flag.
        actions.add(smallButton(ctx.t("common.edit"), "svc.edit", { { "id", id } }, ui::Variant::Default));
        actions.add(smallButton(ctx.t(archived ? "svc.unarchive" : "svc.archive"), "svc.toggleArchive",
            { { "id", id } }, ui::Variant::Ghost));
        actions.add(smallButton(
            ctx.t("common.delete"), "svc.delete", { { "id", id } }, ui::Variant::Ghost, "btn-danger-quiet"));

        return el("tr", { { "class", archived ? "svc-row svc-archived" : "svc-row" }, { "id", "svc-row-" + id } },
            { nameCell, el("td", { { "class", "svc-cell-category" } }, { text(category.empty() ? "—" : category) }),
                el("td", {}, { text(unitLabel(ctx, util::text(service, "unit"))) }),
                el("td", { { "class", "num mono" } }, { text(util::fmtMoney(priceOf(service), currencyOf(service))) }),
                el("td", { { "class", "num mono" } }, { text(vatText(vatOf(service))) }),
                el("td", { { "class", "num mono svc-usage" } }, { text(usage == 0 ? "—" : std::to_string(usage)) }),
                actions });
    }

    // Equals the number of cells serviceRow emits and of header entries below, so a group heading
    // spans the full width.
    constexpr int TABLE_COLUMNS = 7;

    // Draws at most PAGE_ROWS × pages rows of the filtered list. With 250 matches and pages = 1,
    // 100 rows are drawn and "Show more" offers 150. At pages = 2, 200 are drawn. At pages = 3,
    // all 250 are drawn and the button disappears.
    Markup table(const ViewContext& ctx, const ScreenState& screen)
    {
        const Json& services = ctx.state().services;
        // One pass over the invoice lines for the whole page, however many services it lists.
        svc::UsageIndex usage(ctx.state().invoices);
        // The cap is also the stopping point of the loop below, so a filtered list beyond the cap
        // is never turned into markup.
        std::size_t shown = std::min(screen.rows.size(), PAGE_ROWS * screen.pages);
        bool grouped = screen.filters.sortBy == svc::SortBy::Category;
        std::vector<Markup> rows;
        // The extra 8 is only a capacity hint for group heading rows; more headings still fit.
        rows.reserve(shown + (grouped ? 8 : 0));
        std::string group;
        for (std::size_t i = 0; i < shown; ++i) {
            // screen.rows holds positions into state.services, produced by refreshList before
            // drawing.
            const Json& service = services[screen.rows[i]];
            // With the category sort, a heading row is inserted whenever a row's category heading
            // differs from the previous row's. Each category thus gets one heading, as long as the
            // sort keeps its rows together. Uncategorised rows share the translated
            // "uncategorised" heading.
            if (grouped) {
                std::string category = util::trim(util::text(service, "category"));
                std::string heading = category.empty() ? ctx.t("svc.cat_uncat") : category;
                // i == 0 forces a heading above the first row regardless of what `group` holds.
                if (i == 0 || heading != group)
                    rows.push_back(el("tr", { { "class", "svc-group" } },
                        { el("th", { { "colspan", std::to_string(TABLE_COLUMNS) }, { "scope", "colgroup" } },
                            { text(heading) }) }));
                group = heading;
            }
            rows.push_back(serviceRow(ctx, service, usage.count(service)));
        }
        Markup out = el("div", { { "class", "svc-table-wrap" }, { "id", "svc-table" } },
            { ui::table({ { .label = ctx.t("svc.f_name") }, { .label = ctx.t("svc.f_category") },
                            { .label = ctx.t("svc.f_unit") }, { .label = ctx.t("svc.col_price"), .extraClass = "num" },
                            { .label = ctx.t("svc.f_vat"), .extraClass = "num" },
                            { .label = ctx.t("svc.col_usage"), .extraClass = "num" }, { .label = "" } },
                rows, {}, "svc-table") });
        // Cannot underflow: `shown` is at most rows.size().
        std::size_t hidden = screen.rows.size() - shown;
        if (hidden > 0)
            out += ui::button({ .label = ctx.t("svc.show_more", { { "n", std::to_string(hidden) } }),
                .action = "svc.showMore",
                .id = "svc-show-more",
                .extraClass = "svc-show-more" });
        return out;
    }

}

// Counts only object entries of state.services, and how many of them are archived. The empty state
// appears only when there are no records at all. A filter that matches nothing keeps the figures
// and the toolbar and offers a reset instead. "Total" counts the active records (records minus
// archived). "Filtered" is the whole filtered count, not just the rows drawn.
Markup renderServicesView(const ViewContext& ctx)
{
    const auto& screen = ctx.screen<ScreenState>();
    const Json& services = ctx.state().services;
    Markup content = pageHead(ctx);
    std::size_t records = 0;
    std::size_t archived = 0;
    if (services.is_array())
        for (const auto& service : services)
            if (service.is_object()) {
                ++records;
                archived += util::truthy(service, "archived") ? 1 : 0;
            }
    // With no records, the toolbar and figures are skipped entirely; the empty state carries its
    // own New button without the "svc-new" id.
    if (records == 0) {
        content += ui::emptyState(ctx.t("svc.empty_title"), ctx.t("svc.empty_hint"),
            ui::button({ .label = "+ " + ctx.t("svc.new"), .action = "svc.new", .variant = ui::Variant::Primary }));
        return el("section", { { "class", "page services-page" } }, { content });
    }

    content += el("div", { { "class", "summary-strip svc-figures" } },
        { figure(ctx.t("svc.stat_total"), records - archived, "svc-stat-total"),
            figure(ctx.t("svc.stat_categories"), screen.categories.size(), "svc-stat-categories"),
            figure(ctx.t("svc.stat_filtered"), screen.rows.size(), "svc-stat-filtered"),
            figure(ctx.t("svc.stat_archived"), archived, "svc-stat-archived") });
    content += toolbar(ctx, screen);
    if (screen.rows.empty()) {
        content += el("div", { { "class", "svc-none" }, { "id", "svc-none" } },
            { el("p", { { "class", "muted" } }, { text(ctx.t("svc.no_results")) }),
                ui::button({ .label = ctx.t("svc.reset_filters"), .action = "svc.resetFilters", .id = "svc-reset" }) });
    } else {
        content += table(ctx, screen);
    }
    return el("section", { { "class", "page services-page" } }, { content });
}

// ---- the editor dialog ----------------------------------------------------------------------------------------

namespace {

    // Shared by text inputs, the text area and the selects. `typing` picks an input report (every
    // keystroke) over a change report. A field with a refusal from the last save is marked
    // invalid, and its describedBy points at ui::errorId of its id. For a control type without a
    // `value` member the assignment is dropped at compile time; the selects set `selected`
    // themselves below.
    template <class Control> Control editorControl(const EditorState& editor, std::string_view field, bool typing)
    {
        Control control;
        control.id = editorFieldId(field);
        control.name = std::string(field);
        control.report = typing ? ui::Report { .input = "svc.field", .args = { { "field", std::string(field) } } }
                                : ui::Report { .change = "svc.field", .args = { { "field", std::string(field) } } };
        bool invalid = editor.errors.count(field) > 0;
        control.invalid = invalid;
        control.describedBy = invalid ? ui::errorId(control.id) : "";
        if constexpr (requires { control.value; })
            control.value = util::text(editor.fields, field);
        return control;
    }

    // Wraps a control with its label and the text of its last refusal; with no refusal recorded
    // the error is an empty string.
    Markup editorField(
        const ViewContext& ctx, const EditorState& editor, std::string_view field, Markup control, bool required)
    {
        auto error = editor.errors.find(field);
        return ui::field({ .label = fieldLabel(ctx, field),
            .forId = editorFieldId(field),
            .control = std::move(control),
            .error = error == editor.errors.end() ? std::string() : ruleText(ctx, field, error->second),
            .required = required });
    }

    // Every field shows the text kept in editor.fields, not the stored record, so unsaved typing
    // survives redraws. The maxlength attributes repeat the core length limits. noValidate leaves
    // checking to "svc.save", which fills editor.errors. Cancel, backdrop and Escape all send
    // "svc.cancel"; the save button submits the form.
    Markup editorDialog(const ViewContext& ctx, const ScreenState& screen)
    {
        const auto& editor = screen.editor;
        bool isNew = editor.serviceId.empty();

        auto name = editorControl<ui::TextInput>(editor, "name", true);
        name.placeholder = ctx.t("svc.f_name_ph");
        name.autofocus = true;
        name.extra = { { "maxlength", std::to_string(svc::NAME_MAX_LENGTH) } };
        auto code = editorControl<ui::TextInput>(editor, "code", true);
        code.extraClass = "mono";
        code.extra = { { "maxlength", std::to_string(svc::CODE_MAX_LENGTH) } };
        auto description = editorControl<ui::TextArea>(editor, "description", true);
        description.rows = 2;
        description.extra = { { "maxlength", std::to_string(svc::DESCRIPTION_MAX_LENGTH) } };
        auto category = editorControl<ui::TextInput>(editor, "category", true);
        category.extra = { { "maxlength", std::to_string(svc::CATEGORY_MAX_LENGTH) }, { "list", "svc-categories" } };
        // The datalist offers the known categories as suggestions through the input's "list"
        // attribute, while still allowing a new category to be typed.
        auto categories = el("datalist", { { "id", "svc-categories" } });
        for (const auto& known : screen.categories)
            categories.add(el("option", { { "value", known } }, {}));

        auto price = editorControl<ui::NumberInput>(editor, "unitPrice", true);
        price.extraClass = "mono";
        price.min = "0";
        price.max = "1000000";
        price.step = "0.01";
        auto currency = editorControl<ui::Select>(editor, "currency", false);
        for (auto currencyCode : svc::SERVICE_CURRENCIES)
            currency.options.push_back({ std::string(currencyCode), std::string(currencyCode) });
        currency.selected = util::text(editor.fields, "currency");
        auto unit = editorControl<ui::Select>(editor, "unit", false);
        for (auto unitCode : svc::SERVICE_UNITS)
            unit.options.push_back({ std::string(unitCode), unitLabel(ctx, unitCode) });
        unit.selected = util::text(editor.fields, "unit");
        auto vat = editorControl<ui::Select>(editor, "vat", false);
        // Option values are the rate written by jsNumberToString, and the labels are vatText's
        // one-decimal form; `selected` compares the "vat" text in editor.fields with those values.
        for (double rate : svc::SERVICE_VAT_RATES)
            vat.options.push_back({ util::jsNumberToString(rate), vatText(rate) });
        vat.selected = util::text(editor.fields, "vat");

        Markup body;
        body += editorField(ctx, editor, "name", ui::textInput(name), true);
        body += ui::row({ editorField(ctx, editor, "code", ui::textInput(code), false),
            editorField(ctx, editor, "category", ui::textInput(category) + Markup(categories), false) });
        body += editorField(ctx, editor, "description", ui::textArea(description), false);
        body += ui::row({ editorField(ctx, editor, "unitPrice", ui::numberInput(price), true),
            editorField(ctx, editor, "currency", ui::select(currency), false) });
        body += ui::row({ editorField(ctx, editor, "unit", ui::select(unit), false),
            editorField(ctx, editor, "vat", ui::select(vat), false) });
        // Dates are shown only when editing an existing service. If the record is no longer found,
        // both dates read "—". Only the first ten characters of a stamp are formatted, or the
        // whole stamp if it is shorter. An empty formatted date also falls back to "—".
        if (!isNew) {
            const Json* record = svc::getService(ctx.state(), editor.serviceId);
            auto day = [&](const char* key) {
                std::string stamp = record ? util::text(*record, key) : std::string();
                std::string date
                    = i18n::fmtDate(ctx.state().lang, stamp.substr(0, std::min<std::size_t>(10, stamp.size())));
                return date.empty() ? std::string("—") : date;
            };
            body += el("p", { { "class", "muted small svc-dates" } },
                { text(ctx.t("svc.dates", { { "created", day("createdAt") }, { "changed", day("updatedAt") } })) });
        }

        return ui::dialog({ .title = ctx.t(isNew ? "svc.new_title" : "svc.edit_title"),
            .body = body,
            .actions = { ui::button({ .label = ctx.t("common.cancel"), .action = "svc.cancel", .id = "svc-cancel" }),
                ui::button({ .label = isNew ? ctx.t("svc.new") : ctx.t("common.save"),
                    .variant = ui::Variant::Primary,
                    .id = "svc-save",
                    .submit = true }) },
            .id = EDITOR_ID,
            .titleId = "svc-editor-title",
            .submitAction = "svc.save",
            .backdropAction = "svc.cancel",
            .escapeAction = "svc.cancel",
            .noValidate = true });
    }

    // ---- the picker ---------------------------------------------------------------------------------------------

    std::size_t activeCount(const Json& services)
    {
        // Counts non-archived object records; the picker offers only these, so a catalogue of
        // archived services alone counts as empty.
        std::size_t count = 0;
        if (services.is_array())
            for (const auto& service : services)
                count += service.is_object() && !util::truthy(service, "archived") ? 1 : 0;
        return count;
    }

    // The whole row is one bare button sending "svc.pick" with the service id. The left part shows
    // code, name and description; the right part shows price, then unit and VAT joined by " · ".
    Markup pickerRow(const ViewContext& ctx, const Json& service)
    {
        auto main = el("span", { { "class", "svc-pick-main" } });
        std::string code = util::text(service, "code");
        if (!code.empty())
            main.add(el("span", { { "class", "svc-pick-code mono" } }, { text(code) }));
        main.add(el("span", { { "class", "svc-pick-name" } }, { text(util::text(service, "name")) }));
        std::string description = util::text(service, "description");
        if (!description.empty())
            main.add(el("span", { { "class", "svc-pick-desc muted" } }, { text(description) }));
        auto side = el("span", { { "class", "svc-pick-side" } },
            { el("span", { { "class", "svc-pick-price mono" } },
                  { text(util::fmtMoney(priceOf(service), currencyOf(service))) }),
                el("span", { { "class", "svc-pick-unit muted" } },
                    { text(unitLabel(ctx, util::text(service, "unit")) + " · " + vatText(vatOf(service))) }) });
        return el("li", {},
            { ui::button({ .action = "svc.pick",
                .variant = ui::Variant::Bare,
                .args = { { "id", util::text(service, "id") } },
                .extraClass = "svc-pick-row",
                .content = main + side }) });
    }

}

// With no active service the body is a single hint, with no list. Otherwise the list shows the
// rows prepared in picker.rows. The third member of each list attribute decides whether it is
// emitted. While listHeight is 0 the list asks to be measured into "svc.pickListHeight", capped at
// 0.55. Once measured, the height is fixed, so the list does not shrink and grow as results
// change.
Markup renderServicePickerBody(const ViewContext& ctx)
{
    const auto& picker = ctx.screen<ScreenState>().picker;
    const Json& services = ctx.state().services;
    std::size_t active = activeCount(services);
    if (active == 0)
        return el("p", { { "class", "svc-pick-empty muted" } }, { text(ctx.t("svc.pick_empty")) });

    auto list = el("ul",
        { { "class", "svc-pick-list" }, { "id", PICKER_LIST_ID }, { "aria-label", ctx.t("svc.pick_title") },
            { ui::data::MEASURE, "svc.pickListHeight", picker.listHeight == 0 },
            { ui::data::MEASURE_CAP, "0.55", picker.listHeight == 0 },
            { ui::data::HEIGHT, std::to_string(picker.listHeight), picker.listHeight > 0 } });
    // Active services exist but the query matched none.
    if (picker.rows.rows.empty())
        list.add(el("li", { { "class", "svc-pick-none muted" } }, { text(ctx.t("svc.pick_no_results")) }));
    for (std::size_t at : picker.rows.rows)
        list.add(pickerRow(ctx, services[at]));
    Markup out = list;
    std::size_t shown = picker.rows.rows.size();
    // When more rows matched than were prepared, the line reports shown of total. Otherwise, if
    // the active services exceed PICKER_MAX_ROWS, an empty hidden line is kept in its place.
    if (picker.rows.total > shown)
        out += el("p", { { "class", "svc-pick-more muted small" }, { "id", "svc-pick-more" } },
            { text(ctx.t("svc.pick_more",
                { { "shown", std::to_string(shown) }, { "total", std::to_string(picker.rows.total) } })) });
    else if (active > svc::PICKER_MAX_ROWS)
        // The line's place stays while no row is cut, so the dialog does not jump as the user types.
        out += el("p",
            { { "class", "svc-pick-more muted small" }, { "id", "svc-pick-more" }, { "aria-hidden", "true" } }, {});
    return out;
}

// The editor wins, and only on the "services" view. The picker shows only on "invoice-form", and
// only while the draft being edited has the id the picker was opened for. In every other case the
// overlay is empty.
Markup renderServiceOverlay(const ViewContext& ctx)
{
    const auto& screen = ctx.screen<ScreenState>();
    const auto& ui = ctx.ui();
    if (screen.editor.open && ui.view == "services")
        return editorDialog(ctx, screen);
    const auto& picker = screen.picker;
    // The draft id check keeps a picker opened for one draft from appearing over another.
    if (!picker.open || ui.view != "invoice-form" || util::str(ui.draftInvoice, "id") != picker.draftId)
        return {};

    Markup body;
    // Without active services there is nothing to search, so only the empty hint from the body is
    // shown.
    if (activeCount(ctx.state().services) > 0) {
        ui::TextInput search;
        search.id = PICKER_SEARCH_ID;
        search.name = "query";
        search.type = "search";
        search.value = picker.query;
        search.placeholder = ctx.t("svc.pick_search_ph");
        search.autofocus = true;
        search.report = { .input = "svc.pickQuery" };
        // The LIST_NAV data attribute and aria-controls both name the result list, tying the
        // search box to the rows below it.
        search.extra = { { "aria-label", ctx.t("svc.pick_search_ph") }, { "aria-controls", PICKER_LIST_ID },
            { ui::data::LIST_NAV, PICKER_LIST_ID } };
        body += el("div", { { "class", "search-field svc-pick-search" } }, { ui::textInput(search) });
    }
    // The body sits in its own element with PICKER_BODY_ID, so the results can be redrawn alone
    // while the search box above keeps its text and focus.
    body += el("div", { { "class", "svc-pick-body" }, { "id", PICKER_BODY_ID } }, { renderServicePickerBody(ctx) });
    // Submitting the dialog, as Enter in the search box does, sends "svc.pickFirst"; Close, the
    // backdrop and Escape all send "svc.pickerClose".
    return ui::dialog({ .title = ctx.t("svc.pick_title"),
        .body = body,
        .actions = { ui::button({ .label = ctx.t("common.close"),
            .action = "svc.pickerClose",
            .variant = ui::Variant::Ghost,
            .id = "svc-pick-close" }) },
        .id = PICKER_ID,
        .titleId = "svc-picker-title",
        .submitAction = "svc.pickFirst",
        .backdropAction = "svc.pickerClose",
        .escapeAction = "svc.pickerClose",
        .foot = el("p", { { "class", "svc-pick-hint muted small" } }, { text(ctx.t("svc.pick_hint")) }) });
}

}
