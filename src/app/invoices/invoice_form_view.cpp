// The invoice and credit-note editor. The controls show the form's fields and errors (FormState); the shape of
// the page (lines, plan rows, payment choice, totals) follows the draft. Typing never redraws the form: the
// actions update the draft and the fields and patch only the line total, the summary panel and the due date
// (ids in the header), so the caret, the selection and characters typed during a round trip stay put.
#include <cmath>
#include <string>

#include "app/invoices/invoice_screen_state.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"

namespace fenira::app::invoicescreens {

using html::el;
using html::Markup;
using html::text;

namespace {

    // These rates are always listed in each line's VAT select; a line's rate that matches none of
    // them is added to that line only.
    const double VAT_RATES[] = { 0, 2.5, 2.6, 3.7, 3.8, 7.7, 8.1 };
    // Print language choices, offered after the automatic option.
    const char* LANGS[] = { "it", "de", "fr", "en", "es" };
    // These lists drive draftTexts, and so decide which form fields exist. Their last segments
    // decide, through isNumberField, which fields are compared as numbers.
    const char* LINE_FIELDS[] = { "code", "description", "qty", "price", "discountPct", "vatRate" };
    const char* PLAN_FIELDS[] = { "count", "firstDate", "interval", "interestRate" };
    const char* INSTALLMENT_FIELDS[] = { "date", "label", "amount" };
    const char* DRAFT_FIELDS[]
        = { "clientId", "number", "date", "dueDate", "relatedInvoiceNumber", "notes", "discountPct", "printLang" };

    // Numbers are written with jsNumberToString, so 12.5 shows as "12.5". Strings are kept as
    // stored, and any other value gives an empty text.
    std::string numText(const Json& record, std::string_view key)
    {
        const auto& value = util::field(record, key);
        if (value.is_number())
            return util::jsNumberToString(value.get<double>());
        if (value.is_string())
            return value.get<std::string>();
        return {};
    }

    // The text each control shows for the draft as it is stored.
    std::vector<std::pair<std::string, std::string>> draftTexts(const Json& draft, const model::State& state)
    {
        // Keys follow the form's naming: "number", "items.0.price", "plan.count", "inst.1.amount".
        std::vector<std::pair<std::string, std::string>> out;
        for (const char* name : DRAFT_FIELDS)
            out.emplace_back(name, isNumberField(name) ? numText(draft, name) : util::text(draft, name));
        // A line with an empty VAT rate shows the profile's rate, or 8.1 when the profile has
        // none.
        double profileRate = util::numOr(state.config, "vatRate", 8.1);
        const auto& items = util::field(draft, "items");
        for (std::size_t i = 0; items.is_array() && i < items.size(); ++i) {
            for (const char* name : LINE_FIELDS) {
                std::string value = isNumberField(name) ? numText(items[i], name) : util::text(items[i], name);
                if (std::string_view(name) == "vatRate" && value.empty())
                    value = util::jsNumberToString(profileRate);
                out.emplace_back(lineField(i, name), value);
            }
        }
        const auto& plan = util::field(draft, "paymentSchedule");
        for (const char* name : PLAN_FIELDS)
            out.emplace_back(
                std::string("plan.") + name, isNumberField(name) ? numText(plan, name) : util::text(plan, name));
        const auto& rows = util::field(plan, "installments");
        for (std::size_t i = 0; rows.is_array() && i < rows.size(); ++i)
            for (const char* name : INSTALLMENT_FIELDS)
                out.emplace_back(installmentField(i, name),
                    isNumberField(name) ? numText(rows[i], name) : util::text(rows[i], name));
        return out;
    }

    // Whether the text typed still says what the draft holds ("12.50" and 12.5).
    bool sameValue(std::string_view name, const std::string& typed, const std::string& stored)
    {
        // Number fields match by value: "12.50" against "12.5" both parse to 12.5 and count as the
        // same. Other fields must match exactly. A numeric text that parses to no finite number
        // only matches an identical text.
        if (typed == stored)
            return true;
        if (!isNumberField(name))
            return false;
        double a = util::jsNumberFromText(util::trim(typed));
        double b = util::jsNumberFromText(util::trim(stored));
        return std::isfinite(a) && std::isfinite(b) && a == b;
    }

    const std::string& fieldText(const FormState& form, const std::string& name)
    {
        // A static empty string lets the function return a reference in every case. A missing or
        // non-string field reads as empty.
        static const std::string none;
        const auto& value = util::field(form.fields, name);
        return value.is_string() ? value.get_ref<const std::string&>() : none;
    }

    std::string errorText(const ViewContext& ctx, const FormState& form, std::string_view name)
    {
        // Errors are stored as translation keys and translated only here.
        auto found = form.errors.find(name);
        return found == form.errors.end() ? std::string() : ctx.t(found->second);
    }

    // A control of the form: its id, the field it shows and where it reports.
    template <class Control>
    Control control(const ViewContext& ctx, const FormState& form, const std::string& id, const std::string& name,
        ui::Report report)
    {
        // A control is marked invalid when its field has an error text. aria-describedby then
        // points at the error id derived from the control id, so the message is tied to the
        // control.
        Control c;
        c.id = id;
        c.report = std::move(report);
        c.invalid = !errorText(ctx, form, name).empty();
        c.describedBy = c.invalid ? ui::errorId(id) : "";
        // Only control types that have a value member get the field's text; the requires check
        // skips the others at compile time.
        if constexpr (requires { c.value; })
            c.value = fieldText(form, name);
        return c;
    }

    Markup labelled(const ViewContext& ctx, const FormState& form, const std::string& label, const std::string& id,
        const std::string& name, Markup control, bool required = false)
    {
        // Label, error and required mark come from the same field name, so a control and its error
        // always refer to one field.
        return ui::field({ .label = label,
            .forId = id,
            .control = std::move(control),
            .error = errorText(ctx, form, name),
            .required = required });
    }

    // A section of the form without a heading of its own (its fields carry the labels).
    Markup plainSection(const Markup& body, const std::string& extraClass = {})
    {
        // The extra class, if any, is appended after the form-section class with a single space.
        std::string cls = std::string(ui::cls::FORM_SECTION) + (extraClass.empty() ? "" : " " + extraClass);
        return el("div", { { "class", cls } }, { body });
    }

    // Returns false when services is not an array. A code of only spaces does not count.
    bool catalogueHasCodes(const model::State& state)
    {
        if (!state.services.is_array())
            return false;
        for (const auto& service : state.services) {
            // Archived services are not offered by the picker, so their codes call for no column.
            if (util::truthy(service, "archived"))
                continue;
            if (!util::trim(util::text(service, "code")).empty())
                return true;
        }
        return false;
    }

    Markup lineRow(const ViewContext& ctx, const FormState& form, std::size_t index, bool codes)
    {
        // The index text is reused in every id and argument of the row, for example "inv-desc-3"
        // and index "3".
        std::string i = std::to_string(index);
        auto args = [&i](const char* field) { return ui::Args { { "index", i }, { "field", field } }; };
        auto row = el("tr", { { "id", "inv-line-" + i }, { "class", "inv-line" } });
        // The code cell must follow the same condition as the code column header built in
        // renderInvoiceForm, or the cells would shift under the wrong headers.
        if (codes) {
            auto code = control<ui::TextInput>(ctx, form, "inv-code-" + i, lineField(index, "code"),
                { .input = "invoice.lineText", .args = args("code") });
            code.extraClass = "mono";
            code.extra = { { "maxlength", "40" }, { "aria-label", ctx.t("invoice.code") } };
            row.add(el("td", {}, { ui::textInput(code) }));
        }
        auto description = control<ui::TextInput>(ctx, form, "inv-desc-" + i, lineField(index, "description"),
            { .input = "invoice.lineText", .args = args("description") });
        description.placeholder = ctx.t("invoice.description_ph");
        description.extra = { { "aria-label", ctx.t("invoice.description") } };
        row.add(el("td", { { "class", "inv-line-desc" } }, { ui::textInput(description) }));
        // Every numeric cell has a minimum of 0. Quantity and price get no maximum; the discount
        // gets 100, with steps of 0.5.
        auto number = [&](const char* field, const std::string& id, const std::string& step, const std::string& max,
                          const std::string& aria) {
            auto input = control<ui::NumberInput>(
                ctx, form, id, lineField(index, field), { .input = "invoice.lineNum", .args = args(field) });
            input.extraClass = "mono";
            input.step = step;
            input.min = "0";
            input.max = max;
            input.extra = { { "aria-label", aria } };
            return el("td", { { "class", "inv-line-num" } }, { ui::numberInput(input) });
        };
        row.add(number("qty", "inv-qty-" + i, "0.01", "", ctx.t("invoice.qty")));
        row.add(number("price", "inv-price-" + i, "0.01", "", ctx.t("invoice.price")));
        row.add(number("discountPct", "inv-disc-" + i, "0.5", "100", ctx.t("invoice.line_disc_col")));
        auto rate = control<ui::Select>(ctx, form, "inv-rate-" + i, lineField(index, "vatRate"),
            { .change = "invoice.lineNum", .args = args("vatRate") });
        rate.extra = { { "aria-label", ctx.t("invoice.vat_rate") } };
        const std::string& shown = fieldText(form, lineField(index, "vatRate"));
        bool listed = false;
        // Each listed rate is compared by value with the shown text, so a typed "8.10" still
        // selects the 8.1 option.
        for (double r : VAT_RATES) {
            std::string value = util::jsNumberToString(r);
            listed = listed || sameValue("vatRate", value, shown);
            if (sameValue("vatRate", value, shown))
                rate.selected = value;
            rate.options.push_back({ value, value + "%" });
        }
        if (!listed) { // a rate of an imported record stays visible as it is
            rate.options.push_back({ shown, shown + "%" });
            rate.selected = shown;
        }
        row.add(el("td", { { "class", "inv-line-rate" } }, { ui::select(rate) }));
        // The cell id matches lineTotalId, so an input action can replace just this total while
        // the row keeps its focus.
        row.add(el("td", { { "class", "num mono inv-line-total" }, { "id", lineTotalId(index) } },
            { text(lineTotalText(ctx, index)) }));
        row.add(el("td", {},
            { ui::button({ .label = "×",
                .action = "invoice.removeLine",
                .variant = ui::Variant::Ghost,
                .size = ui::Size::Icon,
                .args = { { "index", i } },
                .id = "inv-remove-" + i,
                .title = ctx.t("common.delete") }) }));
        return row;
    }

    Markup planBlock(const ViewContext& ctx, const FormState& form, const Json& draft)
    {
        // A disabled plan shows only the toggle and its hint; the fields and rows appear once it
        // is enabled.
        const auto& plan = util::field(draft, "paymentSchedule");
        bool enabled = util::truthy(plan, "enabled");
        Markup body;
        ui::Checkbox toggle;
        toggle.id = "inv-plan-on";
        toggle.checked = enabled;
        toggle.label = ctx.t("inst.enable");
        toggle.report = { .change = "invoice.planToggle" };
        body += ui::checkbox(toggle);
        body += el("p", { { "class", "muted small" } }, { text(ctx.t("inst.enable_hint")) });
        if (!enabled)
            return el("div", { { "class", "inv-plan" }, { "id", "inv-plan" } }, { plainSection(body) });

        auto meta = [&](const char* field) {
            return ui::Report { .change = "invoice.planMeta", .args = { { "field", field } } };
        };
        // The count is limited to 1–24 and the interest to 0–10, in steps of 0.1.
        auto count = control<ui::NumberInput>(ctx, form, "inv-plan-count", "plan.count", meta("count"));
        count.min = "1";
        count.max = "24";
        auto first = control<ui::TextInput>(ctx, form, "inv-plan-first", "plan.firstDate", meta("firstDate"));
        first.type = "date";
        auto interval = control<ui::Select>(ctx, form, "inv-plan-interval", "plan.interval", meta("interval"));
        // Option values stay the interval names; only the captions are translated.
        for (std::string name : { "monthly", "biweekly", "weekly", "custom" })
            interval.options.push_back({ name, ctx.t("inst.interval_" + name) });
        interval.selected = fieldText(form, "plan.interval");
        auto interest
            = control<ui::NumberInput>(ctx, form, "inv-plan-interest", "plan.interestRate", meta("interestRate"));
        interest.min = "0";
        interest.max = "10";
        interest.step = "0.1";
        body += ui::row({ labelled(ctx, form, ctx.t("inst.count"), count.id, "plan.count", ui::numberInput(count)),
            labelled(ctx, form, ctx.t("inst.first_date"), first.id, "plan.firstDate", ui::textInput(first)),
            labelled(ctx, form, ctx.t("inst.interval"), interval.id, "plan.interval", ui::select(interval)),
            labelled(ctx, form, ctx.t("inst.interest_label"), interest.id, "plan.interestRate",
                ui::numberInput(interest)) });

        std::vector<Markup> rows;
        const auto& installments = util::field(plan, "installments");
        for (std::size_t index = 0; installments.is_array() && index < installments.size(); ++index) {
            std::string i = std::to_string(index);
            // Label and amount report on every keystroke (input), while the date reports only when
            // committed (change).
            auto report = [&i](const char* field, bool typing) {
                ui::Report r { .args = { { "index", i }, { "field", field } } };
                (typing ? r.input : r.change) = "invoice.instUpdate";
                return r;
            };
            auto date = control<ui::TextInput>(
                ctx, form, "inv-inst-date-" + i, installmentField(index, "date"), report("date", false));
            date.type = "date";
            auto label = control<ui::TextInput>(
                ctx, form, "inv-inst-label-" + i, installmentField(index, "label"), report("label", true));
            // The placeholder shows the same numbered fallback label that the detail view prints
            // for an unlabelled instalment.
            label.placeholder = ctx.t("inst.label_rate_n", { { "n", std::to_string(index + 1) } });
            auto amount = control<ui::NumberInput>(
                ctx, form, "inv-inst-amount-" + i, installmentField(index, "amount"), report("amount", true));
            amount.extraClass = "mono";
            amount.step = "0.01";
            rows.push_back(el("tr", {},
                { el("td", {}, { text(std::to_string(index + 1)) }), el("td", {}, { ui::textInput(date) }),
                    el("td", {}, { ui::textInput(label) }), el("td", {}, { ui::numberInput(amount) }),
                    el("td", {},
                        { ui::button({ .label = "×",
                            .action = "invoice.instRemove",
                            .variant = ui::Variant::Ghost,
                            .size = ui::Size::Icon,
                            .args = { { "index", i } },
                            .title = ctx.t("inst.remove_row") }) }) }));
        }
        body += ui::table(
            { { .label = ctx.t("inst.table_n") }, { .label = ctx.t("inst.table_date") },
                { .label = ctx.t("inst.table_label") }, { .label = ctx.t("inst.table_amount") }, { .label = "" } },
            rows, {}, "inv-plan-table");
        body += ui::toolbar({ ui::button({ .label = "+ " + ctx.t("inst.add_row"),
                                  .action = "invoice.instAdd",
                                  .size = ui::Size::Small }),
            ui::button(
                { .label = ctx.t("inst.distribute"), .action = "invoice.instDistribute", .size = ui::Size::Small }) });
        // The check lives in its own live region with a fixed id, so actions can refresh the sum
        // and interest text without redrawing the plan.
        body += el("div", { { "class", "inv-plan-check" }, { "id", PLAN_CHECK_ID }, { "aria-live", "polite" } },
            { planCheckContent(ctx) });
        body += el("p", { { "class", "muted small" } }, { text(ctx.t("inst.camt_note")) });
        return el("div", { { "class", "inv-plan" }, { "id", "inv-plan" } },
            { ui::formSection(ctx.t("inst.pdf_title"), body) });
    }

}

// Only the part after the last dot counts: "items.0.price" gives "price" and is numeric, while
// "plan.interval" and "inst.2.date" are not.
bool isNumberField(std::string_view name)
{
    auto dot = name.rfind('.');
    std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
    for (std::string_view number : { "qty", "price", "discountPct", "vatRate", "count", "interestRate", "amount" })
        if (last == number)
            return true;
    return false;
}

// For example, lineField(2, "qty") gives "items.2.qty".
std::string lineField(std::size_t index, std::string_view field)
{
    return "items." + std::to_string(index) + "." + std::string(field);
}

// Instalment rows use the "inst." prefix, separate from the "plan." fields of the schedule itself;
// for example "inst.0.amount".
std::string installmentField(std::size_t index, std::string_view field)
{
    return "inst." + std::to_string(index) + "." + std::string(field);
}

// Opening another draft, or a closed form, starts from an empty FormState, dropping the typed
// texts and errors of the previous draft.
void syncForm(FormState& form, const Json& draft, const model::State& state)
{
    std::string id = util::str(draft, "id");
    if (!form.open || form.draftId != id) {
        form = FormState {};
        form.open = true;
        form.draftId = id;
    }
    Json next = Json::object();
    // A typed text is kept while it still means the stored value; otherwise the stored text wins.
    // Typed "12.50" survives a stored 12.5, but a stored 13 replaces it. Fields that the draft no
    // longer has, such as those of a removed line, are left out of the new object.
    for (auto& [name, stored] : draftTexts(draft, state)) {
        const auto& typed = util::field(form.fields, name);
        if (typed.is_string() && sameValue(name, typed.get<std::string>(), stored))
            next[name] = typed;
        else
            next[name] = std::move(stored);
    }
    form.fields = std::move(next);
}

// The due date field is built here, so the first render (inside the due wrapper) and a later patch
// of only that wrapper draw it the same way.
Markup dueFieldContent(const ViewContext& ctx)
{
    const auto& form = ctx.screen<ScreenState>().form;
    auto due = control<ui::TextInput>(
        ctx, form, "inv-due", "dueDate", { .change = "invoice.field", .args = { { "field", "dueDate" } } });
    due.type = "date";
    return labelled(ctx, form, ctx.t("invoice.due_date"), due.id, "dueDate", ui::textInput(due));
}

std::string lineTotalId(std::size_t index) { return "inv-line-total-" + std::to_string(index); }

// The invoice's own currency comes first, then the profile's, then "CHF" when both are empty.
std::string docCurrency(const model::State& state, const Json& invoice)
{
    std::string currency = util::str(invoice, "currency");
    if (currency.empty())
        currency = util::str(state.config, "currency");
    return currency.empty() ? "CHF" : currency;
}

// An index outside the items, or a draft without an items array, gives an empty text instead of an
// amount.
std::string lineTotalText(const ViewContext& ctx, std::size_t index)
{
    const auto& draft = ctx.ui().draftInvoice;
    const auto& items = util::field(draft, "items");
    if (!items.is_array() || index >= items.size())
        return {};
    return util::fmtMoney(invoicing::lineNet(items[index]), docCurrency(ctx.state(), draft));
}

// Returns empty markup when the draft has no active plan.
Markup planCheckContent(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    const Json& draft = ctx.ui().draftInvoice;
    if (!invoicing::hasActivePlan(draft))
        return {};
    std::string cur = docCurrency(state, draft);
    auto check = invoicing::planSumCheck(draft, state.config);
    Markup out;
    if (check.matches)
        out += el("p", { { "class", "inv-plan-sum ok" }, { "id", "inv-plan-sum" } },
            { text("✓ " + ctx.t("inst.sum_match")) });
    else
        out += el("p", { { "class", "inv-plan-sum notice notice-warn" }, { "id", "inv-plan-sum" } },
            { text("⚠ "
                + ctx.t("inst.sum_mismatch",
                    { { "sum", util::fmtMoney(check.sum, cur) }, { "total", util::fmtMoney(check.total, cur) } })) });
    const Json& plan = util::field(draft, "paymentSchedule");
    double rate = util::numOr(plan, "interestRate", 0);
    // The interest line and hint appear only for a positive rate. The total with interest is
    // rounded to cents after adding.
    if (rate > 0) {
        // Interest stays outside the invoice's totals: a surcharge of the plan only.
        double interest = invoicing::scheduleInterestTotal(draft, plan);
        double withInterest = util::roundCents(check.sum + interest);
        out += el("p", { { "class", "inv-plan-interest" }, { "id", "inv-plan-interest" } },
            { text(ctx.t("inst.interest_line",
                       { { "rate", util::jsNumberToString(rate) }, { "amount", util::fmtMoney(interest, cur) } })
                + " · " + ctx.t("inst.total_with_interest", { { "total", util::fmtMoney(withInterest, cur) } })) });
        out += el("p", { { "class", "muted small" } }, { text(ctx.t("inst.interest_hint")) });
    }
    return out;
}

Markup summaryPanelContent(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    const auto& draft = ctx.ui().draftInvoice;
    auto totals = invoicing::calcInvoice(draft, state.config);
    std::string cur = docCurrency(state, draft);
    // The sign flips every amount, so a credit note's subtotal, VAT and total are shown negative
    // through fmtMoneySigned.
    int sign = totals.sign;
    auto row = [&](const std::string& caption, const std::string& amount, const std::string& cls) {
        return el("div", { { "class", "summary-row " + cls } },
            { el("span", {}, { text(caption) }), el("span", { { "class", "mono" } }, { text(amount) }) });
    };
    Markup out;
    // The discount row appears only for a positive discount, always as a deduction.
    if (totals.discountPct > 0)
        out += row(ctx.t("invoice.discount") + " " + util::jsNumberToString(totals.discountPct) + "%",
            "−" + util::fmtMoney(totals.discountAmount, cur), "inv-sum-discount");
    out += row(ctx.t("invoice.subtotal"), util::fmtMoneySigned(sign * totals.sub, cur), "inv-sum-sub");
    bool incl = util::truthy(draft, "vatIncluded");
    auto rates = totals.byRateAscending();
    // Without any rate, a single VAT row with a dash keeps the panel's layout.
    if (rates.empty())
        out += row(ctx.t("invoice.vat"), "—", "inv-sum-vat");
    for (const auto& r : rates)
        out += row(ctx.t("invoice.vat") + " " + util::jsNumberToString(r.rate) + "%"
                + (incl ? " " + ctx.t("invoice.vat_incl") : std::string()),
            util::fmtMoneySigned(sign * r.vat, cur), "inv-sum-vat");
    out += row(ctx.t(sign < 0 ? "cn.total_credit" : "invoice.total_due"),
        util::fmtMoneySigned(sign * totals.total, cur), "inv-sum-total");
    // A refusal stored under "total" is shown below the totals as an alert.
    std::string refused = errorText(ctx, ctx.screen<ScreenState>().form, "total");
    if (!refused.empty())
        out += el("div", { { "class", std::string(ui::cls::FIELD_ERROR) }, { "role", "alert" } }, { text(refused) });
    return out;
}

Markup renderInvoiceForm(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    const Json& draft = ctx.ui().draftInvoice;
    const auto& form = ctx.screen<ScreenState>().form;
    // The guard before drawing has moved to the list when there is no draft; this only keeps drawing safe.
    if (!draft.is_object())
        return renderInvoiceList(ctx);
    bool credit = invoicing::isCreditNote(draft);
    std::string id = util::str(draft, "id");
    // A draft whose id is already stored is being edited; any other draft is new, which chooses
    // the title.
    bool existing = invoicing::findInvoice(state, id) != nullptr;

    Markup content;
    auto head = el("header", { { "class", "page-head" } });
    auto titles = el("div", {});
    titles.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t(credit ? "cn.section" : "invoice.singular")) }));
    titles.add(el("h1", { { "class", "page-title" } },
        { text(ctx.t(existing ? (credit ? "cn.edit_title" : "invoice.edit_title")
                : credit      ? "cn.new_title"
                              : "invoice.new_title")) }));
    titles.add(el("div", { { "class", "mono muted" } }, { text(fieldText(form, "number")) }));
    auto openLink = [](const std::string& label, const std::string& recordId) {
        return ui::button({ .label = label,
            .action = "invoice.open",
            .variant = ui::Variant::Link,
            .args = { { "id", recordId } },
            .extraClass = "inv-related" });
    };
    if (credit) {
        std::string relatedId = util::str(draft, "relatedInvoiceId");
        if (const Json* related = invoicing::findInvoice(state, relatedId))
            titles.add(el("div", { { "class", "small" } },
                { text(ctx.t("cn.refers_to") + " "), openLink(model::invoiceShownNumber(*related), relatedId) }));
    } else if (state.invoices.is_array() && !id.empty()) {
        auto links = el("div", { { "class", "small" } });
        bool any = false;
        for (const auto& other : state.invoices) {
            if (invoicing::isCreditNote(other) && util::str(other, "relatedInvoiceId") == id) {
                if (!any)
                    links.add(text(ctx.t("cn.linked_label") + " "));
                any = true;
                links.add(openLink(model::invoiceShownNumber(other), util::str(other, "id")));
            }
        }
        if (any)
            titles.add(links);
    }
    head.add(titles);
    content += head;

    auto main = el("div", { { "class", "inv-form-main" } });
    // First section: client, number, date, due date or related number.
    auto client = control<ui::Select>(ctx, form, "inv-client", "clientId", { .change = "invoice.client" });
    // The empty first option asks for a client. Each client is shown with its city after a dot
    // when one is set.
    client.options.push_back({ "", ctx.t("invoice.select_client") });
    if (state.clients.is_array()) {
        for (const auto& c : state.clients) {
            std::string caption = util::text(c, "name");
            std::string city = util::text(c, "city");
            if (!city.empty())
                caption += " · " + city;
            client.options.push_back({ util::str(c, "id"), caption });
        }
    }
    client.selected = fieldText(form, "clientId");
    auto clientPick = el("div", { { "class", "inv-client-pick" } },
        { ui::select(client),
            ui::button({ .label = "+",
                .action = "client.quickAdd",
                .size = ui::Size::Icon,
                .id = "inv-client-add",
                .title = ctx.t("common.add") }) });
    auto number = control<ui::TextInput>(ctx, form, "inv-number", "number", { .input = "invoice.number" });
    number.extraClass = "mono";
    auto date = control<ui::TextInput>(ctx, form, "inv-date", "date", { .change = "invoice.date" });
    date.type = "date";
    Markup second;
    if (credit) {
        std::string prefix = util::text(state.config, "invoicePrefix");
        auto related = control<ui::TextInput>(ctx, form, "inv-related", "relatedInvoiceNumber",
            { .input = "invoice.field", .args = { { "field", "relatedInvoiceNumber" } } });
        related.extraClass = "mono";
        // The placeholder uses the profile prefix, or "F" without one, followed by the first four
        // characters of today.
        related.placeholder = (prefix.empty() ? "F" : prefix) + "-" + ctx.today().substr(0, 4) + "-...";
        second = labelled(ctx, form, ctx.t("cn.refers_to"), related.id, "relatedInvoiceNumber", ui::textInput(related));
    } else {
        // The due field sits in a wrapper with a fixed id, so it can be patched on its own.
        second = el("div", { { "class", "inv-due" }, { "id", DUE_WRAP_ID } }, { dueFieldContent(ctx) });
    }
    main.add(plainSection(
        ui::row({ labelled(ctx, form, ctx.t("invoice.client_label"), client.id, "clientId", clientPick, true),
            labelled(ctx, form, ctx.t(credit ? "cn.number" : "invoice.number"), number.id, "number",
                ui::textInput(number), true) })
        + ui::row({ labelled(ctx, form, ctx.t("invoice.date"), date.id, "date", ui::textInput(date)), second })));

    // Lines.
    const auto& items = util::field(draft, "items");
    // The code column appears when either the draft's lines or the active catalogue carry codes.
    bool codes = invoicing::invoiceHasCodes(draft) || catalogueHasCodes(state);
    std::vector<ui::Column> columns;
    if (codes)
        columns.push_back({ .label = ctx.t("invoice.code") });
    columns.push_back({ .label = ctx.t("invoice.description") });
    for (const char* key : { "invoice.qty", "invoice.price", "invoice.line_disc_col", "invoice.vat_rate" })
        columns.push_back({ .label = ctx.t(key) });
    columns.push_back({ .label = ctx.t("invoice.line_total"), .extraClass = "num" });
    columns.push_back({ .label = "" });
    std::vector<Markup> rows;
    for (std::size_t i = 0; items.is_array() && i < items.size(); ++i)
        rows.push_back(lineRow(ctx, form, i, codes));
    Markup lines = el(
        "div", { { "class", "inv-lines-wrap" }, { "id", "inv-lines" } }, { ui::table(columns, rows, {}, "inv-lines") });
    std::string linesError = errorText(ctx, form, "items");
    if (!linesError.empty())
        lines += el("div",
            { { "class", std::string(ui::cls::FIELD_ERROR) }, { "id", "inv-lines-error" }, { "role", "alert" } },
            { text(linesError) });
    // Other groups' line tools (the service picker of the catalogue) join "add row".
    lines += ui::toolbar({ ui::button({ .label = "+ " + ctx.t("invoice.add_line"),
                               .action = "invoice.addLine",
                               .size = ui::Size::Small,
                               .id = "inv-add-line" }),
        ctx.sections("invoices.lineTools") });
    main.add(plainSection(lines));

    // Payment method: only for invoices and only with an account in the profile.
    std::string qrIban = util::text(state.config, "qrIban");
    std::string iban = util::text(state.config, "iban");
    if (!credit && (!qrIban.empty() || !iban.empty())) {
        const auto& includeQR = util::field(draft, "includeQR");
        // QR payment stays chosen unless includeQR is explicitly false; an absent or non-boolean
        // value means QR.
        bool withQr = !(includeQR.is_boolean() && !includeQR.get<bool>());
        auto choice = [&](const std::string& mode, bool on, const std::string& title, const std::string& sub) {
            ui::Radio radio;
            radio.id = "inv-paymode-" + mode;
            radio.name = "inv-paymode";
            radio.value = mode;
            radio.checked = on;
            radio.label = title;
            radio.detail = sub;
            radio.report = { .change = "invoice.payMode", .args = { { "mode", mode } } };
            return ui::radio(radio);
        };
        // The QR choice shows the QR-IBAN when there is one, else the IBAN. The plain choice shows
        // the IBAN, else the QR-IBAN.
        std::string qrAccount = qrbill::formatIBAN(!qrIban.empty() ? qrIban : iban);
        Markup choices = choice("qr", withQr, ctx.t("invoice.paymode_qr"),
            qrAccount + " — " + ctx.t(!qrIban.empty() ? "invoice.paymode_ref_qrr" : "invoice.paymode_ref_non"));
        choices += choice(
            "plain", !withQr, ctx.t("invoice.paymode_plain"), qrbill::formatIBAN(!iban.empty() ? iban : qrIban));
        main.add(plainSection(el("div", { { "class", "inv-paymode" }, { "role", "radiogroup" } }, { choices })));
    }

    // Seal: the option is stored with the draft; the seal itself is drawn by the document engine.
    bool seal = qrbill::invoiceUsesSeal(draft);
    ui::Checkbox sealBox;
    sealBox.id = "inv-seal";
    sealBox.checked = seal;
    sealBox.label = ctx.t("seal.include_label");
    sealBox.report = { .change = "invoice.seal" };
    Markup sealBody = ui::checkbox(sealBox);
    sealBody += el("p", { { "class", "muted small" } }, { text(ctx.t("seal.include_help")) });
    // The warning is added only while the seal is switched off.
    if (!seal)
        sealBody += el("p", { { "class", "notice notice-warn small" } }, { text(ctx.t("seal.include_off_warn")) });
    main.add(ui::formSection(ctx.t("seal.section_title"), sealBody));

    // The instalment plan is offered only for invoices, not credit notes.
    if (!credit)
        main.add(planBlock(ctx, form, draft));

    auto notes = control<ui::TextArea>(
        ctx, form, "inv-notes", "notes", { .input = "invoice.field", .args = { { "field", "notes" } } });
    notes.placeholder = ctx.t("invoice.notes_ph");
    main.add(plainSection(labelled(ctx, form, ctx.t("invoice.notes"), notes.id, "notes", ui::textArea(notes))));

    // Summary panel and its options.
    auto side = el("aside", { { "class", "card inv-form-side" } });
    // The summary sits in a container with a fixed id, so actions can redraw its contents alone.
    side.add(el("div", { { "class", "inv-summary" }, { "id", SUMMARY_ID } }, { summaryPanelContent(ctx) }));
    // The discount reports on every keystroke, so the summary follows the typing.
    auto discount = control<ui::NumberInput>(ctx, form, "inv-discount", "discountPct", { .input = "invoice.discount" });
    discount.extraClass = "mono";
    discount.min = "0";
    discount.max = "100";
    discount.step = "0.5";
    side.add(labelled(ctx, form, ctx.t("invoice.discount_pct"), discount.id, "discountPct", ui::numberInput(discount)));
    ui::Checkbox vatIncluded;
    vatIncluded.id = "inv-vat-incl";
    vatIncluded.checked = util::truthy(draft, "vatIncluded");
    vatIncluded.label = ctx.t("invoice.vat_included");
    vatIncluded.report = { .change = "invoice.vatIncluded" };
    side.add(ui::checkbox(vatIncluded));
    side.add(el("p", { { "class", "muted small" } }, { text(ctx.t("invoice.vat_included_help")) }));
    auto printLang = control<ui::Select>(
        ctx, form, "inv-print-lang", "printLang", { .change = "invoice.field", .args = { { "field", "printLang" } } });
    // The empty value leaves the print language to the automatic choice.
    printLang.options.push_back({ "", ctx.t("invoice.print_lang_auto") });
    for (const char* code : LANGS)
        printLang.options.push_back({ code, i18n::t(code, "lang.name") });
    printLang.selected = fieldText(form, "printLang");
    side.add(labelled(ctx, form, ctx.t("invoice.print_lang_label"), printLang.id, "printLang", ui::select(printLang)));
    side.add(ui::formActions(
        { ui::button({ .label = ctx.t("common.cancel"), .action = "invoice.cancel", .id = "inv-cancel" }),
            ui::button({ .label = ctx.t("common.save") + " →",
                .action = "invoice.save",
                .variant = ui::Variant::Primary,
                .id = "inv-save" }) }));

    // The main column and the side panel are joined into one two-column layout.
    content += el("div", { { "class", "profile-columns inv-form" } }, { main, side });
    return el("section", { { "class", "page invoice-form-page" } }, { content });
}

}
