// The invoice and credit-note editor over the draft (ui.draftInvoice). Typing never redraws the form: the actions
// update the draft and patch only the line total and the summary panel (ids below), so the caret, the
// selection and characters typed during a round trip stay where the user put them.
#include <cmath>
#include <string>

#include "app/invoices/invoice_screen_state.h"
#include "core/i18n/i18n.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"

namespace fenira::app::invoicescreens {

using namespace html;

namespace {

    const double VAT_RATES[] = { 0, 2.5, 2.6, 3.7, 3.8, 7.7, 8.1 };
    const char* LANGS[] = { "it", "de", "fr", "en", "es" };

    std::string numText(const Json& record, std::string_view key)
    {
        const auto& value = util::field(record, key);
        if (value.is_number())
            return util::jsNumberToString(value.get<double>());
        if (value.is_string())
            return value.get<std::string>();
        return {};
    }

    Markup label(const std::string& forId, const std::string& caption)
    {
        return el("label", { { "class", "field-label" }, { "for", forId } }, { text(caption) });
    }

    Markup fieldWrap(const std::string& forId, const std::string& caption, const Markup& control)
    {
        return el("div", { { "class", "field-wrap" } }, { label(forId, caption), control });
    }

    bool catalogueHasCodes(const model::State& state)
    {
        if (!state.services.is_array())
            return false;
        for (const auto& service : state.services) {
            const auto& active = util::field(service, "active");
            if (active.is_boolean() && !active.get<bool>())
                continue;
            if (!util::trim(util::text(service, "code")).empty())
                return true;
        }
        return false;
    }

    Markup lineRow(App& app, const Json& line, std::size_t index, bool codes, double profileRate)
    {
        std::string i = std::to_string(index);
        auto row = el("tr", { { "id", "inv-line-" + i }, { "class", "inv-line" } });
        if (codes)
            row.add(el("td", {},
                { el("input",
                    { { "id", "inv-code-" + i }, { "class", "field mono" }, { "maxlength", "40" },
                        { "value", util::text(line, "code") }, { "data-input", "invoice.lineText" },
                        { "data-arg-index", i }, { "data-arg-field", "code" },
                        { "aria-label", app.t("invoice.code") } }) }));
        row.add(el("td", {},
            { el("input",
                { { "id", "inv-desc-" + i }, { "class", "field" }, { "value", util::text(line, "description") },
                    { "placeholder", app.t("invoice.description_ph") }, { "data-input", "invoice.lineText" },
                    { "data-arg-index", i }, { "data-arg-field", "description" },
                    { "aria-label", app.t("invoice.description") } }) }));
        auto numberCell = [&](const std::string& field, const std::string& id, const std::string& step,
                              const std::string& max, const std::string& aria) {
            return el("td", {},
                { el("input",
                    { { "id", id }, { "class", "field mono" }, { "type", "number" }, { "inputmode", "decimal" },
                        { "step", step }, { "min", "0" }, { "max", max, !max.empty() },
                        { "value", numText(line, field) }, { "data-input", "invoice.lineNum" }, { "data-arg-index", i },
                        { "data-arg-field", field }, { "aria-label", aria } }) });
        };
        row.add(numberCell("qty", "inv-qty-" + i, "0.01", "", app.t("invoice.qty")));
        row.add(numberCell("price", "inv-price-" + i, "0.01", "", app.t("invoice.price")));
        row.add(numberCell("discountPct", "inv-disc-" + i, "0.5", "100", app.t("invoice.line_disc_col")));
        const auto& rateValue = util::field(line, "vatRate");
        double rate = rateValue.is_number() ? rateValue.get<double>() : profileRate;
        auto select = el("select",
            { { "id", "inv-rate-" + i }, { "class", "field" }, { "data-change", "invoice.lineNum" },
                { "data-arg-index", i }, { "data-arg-field", "vatRate" },
                { "aria-label", app.t("invoice.vat_rate") } });
        bool listed = false;
        for (double r : VAT_RATES) {
            bool on = std::fabs(r - rate) < 1e-9;
            listed = listed || on;
            select.add(el("option", { { "value", util::jsNumberToString(r) }, { "selected", "", on } },
                { text(util::jsNumberToString(r) + "%") }));
        }
        if (!listed) // a rate of an imported record stays visible as it is
            select.add(el("option", { { "value", util::jsNumberToString(rate) }, { "selected", "" } },
                { text(util::jsNumberToString(rate) + "%") }));
        row.add(el("td", {}, { select }));
        row.add(el("td", { { "class", "mono inv-line-total" }, { "id", lineTotalId(index) } },
            { text(lineTotalText(app, index)) }));
        row.add(el("td", {},
            { el("button",
                { { "type", "button" }, { "class", "btn btn-ghost btn-small" }, { "data-action", "invoice.removeLine" },
                    { "data-arg-index", i }, { "aria-label", app.t("common.delete") }, { "id", "inv-remove-" + i } },
                { text("×") }) }));
        return row;
    }

    Markup planBlock(App& app, const Json& draft)
    {
        const auto& plan = util::field(draft, "paymentSchedule");
        bool enabled = util::truthy(plan, "enabled");
        auto block = el("div", { { "class", "card form-section inv-plan" }, { "id", "inv-plan" } });
        block.add(el("label", { { "class", "check-row" } },
            { el("input",
                  { { "type", "checkbox" }, { "id", "inv-plan-on" }, { "data-change", "invoice.planToggle" },
                      { "checked", "", enabled } }),
                el("span", {}, { text(app.t("inst.enable")) }) }));
        block.add(el("p", { { "class", "muted small" } }, { text(app.t("inst.enable_hint")) }));
        if (!enabled)
            return block;
        std::string interval = util::text(plan, "interval");
        auto meta = el("div", { { "class", "form-row" } });
        meta.add(fieldWrap("inv-plan-count", app.t("inst.count"),
            el("input",
                { { "id", "inv-plan-count" }, { "class", "field" }, { "type", "number" }, { "min", "1" },
                    { "max", "24" }, { "value", numText(plan, "count") }, { "data-change", "invoice.planMeta" },
                    { "data-arg-field", "count" } })));
        meta.add(fieldWrap("inv-plan-first", app.t("inst.first_date"),
            el("input",
                { { "id", "inv-plan-first" }, { "class", "field" }, { "type", "date" },
                    { "value", util::text(plan, "firstDate") }, { "data-change", "invoice.planMeta" },
                    { "data-arg-field", "firstDate" } })));
        auto intervals = el("select",
            { { "id", "inv-plan-interval" }, { "class", "field" }, { "data-change", "invoice.planMeta" },
                { "data-arg-field", "interval" } });
        for (std::string name : { "monthly", "biweekly", "weekly", "custom" })
            intervals.add(el("option", { { "value", name }, { "selected", "", interval == name } },
                { text(app.t("inst.interval_" + name)) }));
        meta.add(fieldWrap("inv-plan-interval", app.t("inst.interval"), intervals));
        meta.add(fieldWrap("inv-plan-interest", app.t("inst.interest_label"),
            el("input",
                { { "id", "inv-plan-interest" }, { "class", "field" }, { "type", "number" }, { "min", "0" },
                    { "max", "10" }, { "step", "0.1" }, { "value", numText(plan, "interestRate") },
                    { "data-change", "invoice.planMeta" }, { "data-arg-field", "interestRate" } })));
        block.add(meta);
        block.add(el("p", { { "class", "muted small" } }, { text(app.t("inst.interest_hint")) }));

        auto table = el("table", { { "class", "inv-plan-table" } });
        table.add(el("thead", {},
            { el("tr", {},
                { el("th", {}, { text(app.t("inst.table_n")) }), el("th", {}, { text(app.t("inst.table_date")) }),
                    el("th", {}, { text(app.t("inst.table_label")) }),
                    el("th", {}, { text(app.t("inst.table_amount")) }), el("th", {}, {}) }) }));
        auto body = el("tbody", {});
        const auto& rows = util::field(plan, "installments");
        std::size_t index = 0;
        if (rows.is_array()) {
            for (const auto& row : rows) {
                std::string i = std::to_string(index);
                body.add(el("tr", {},
                    { el("td", {}, { text(std::to_string(index + 1)) }),
                        el("td", {},
                            { el("input",
                                { { "class", "field" }, { "type", "date" }, { "id", "inv-inst-date-" + i },
                                    { "value", util::text(row, "date") }, { "data-change", "invoice.instUpdate" },
                                    { "data-arg-index", i }, { "data-arg-field", "date" } }) }),
                        el("td", {},
                            { el("input",
                                { { "class", "field" }, { "id", "inv-inst-label-" + i },
                                    { "value", util::text(row, "label") },
                                    { "placeholder",
                                        app.t("inst.label_rate_n", { { "n", std::to_string(index + 1) } }) },
                                    { "data-input", "invoice.instUpdate" }, { "data-arg-index", i },
                                    { "data-arg-field", "label" } }) }),
                        el("td", {},
                            { el("input",
                                { { "class", "field mono" }, { "type", "number" }, { "step", "0.01" },
                                    { "id", "inv-inst-amount-" + i }, { "value", numText(row, "amount") },
                                    { "data-input", "invoice.instUpdate" }, { "data-arg-index", i },
                                    { "data-arg-field", "amount" } }) }),
                        el("td", {},
                            { el("button",
                                { { "type", "button" }, { "class", "btn btn-ghost btn-small" },
                                    { "data-action", "invoice.instRemove" }, { "data-arg-index", i },
                                    { "aria-label", app.t("inst.remove_row") } },
                                { text("×") }) }) }));
                ++index;
            }
        }
        table.add(body);
        block.add(table);
        block.add(el("div", { { "class", "row-actions" } },
            { el("button", { { "type", "button" }, { "class", "btn btn-small" }, { "data-action", "invoice.instAdd" } },
                  { text("+ " + app.t("inst.add_row")) }),
                el("button",
                    { { "type", "button" }, { "class", "btn btn-small" }, { "data-action", "invoice.instDistribute" } },
                    { text(app.t("inst.distribute")) }) }));
        block.add(el("div", { { "id", "inv-plan-check" } }, {}));
        block.add(el("p", { { "class", "muted small" } }, { text(app.t("inst.camt_note")) }));
        return block;
    }

}

Markup dueFieldContent(App& app)
{
    return label("inv-due", app.t("invoice.due_date"))
        + el("input",
            { { "id", "inv-due" }, { "class", "field" }, { "type", "date" },
                { "value", util::text(app.ui().draftInvoice, "dueDate") }, { "data-change", "invoice.field" },
                { "data-arg-field", "dueDate" } });
}

std::string lineTotalId(std::size_t index) { return "inv-line-total-" + std::to_string(index); }

std::string docCurrency(const model::State& state, const Json& invoice)
{
    std::string currency = util::str(invoice, "currency");
    if (currency.empty())
        currency = util::str(state.config, "currency");
    return currency.empty() ? "CHF" : currency;
}

std::string lineTotalText(App& app, std::size_t index)
{
    const auto& draft = app.ui().draftInvoice;
    const auto& items = util::field(draft, "items");
    if (!items.is_array() || index >= items.size())
        return {};
    return util::fmtMoney(invoicing::lineNet(items[index]), docCurrency(app.state(), draft));
}

Markup summaryPanelContent(App& app)
{
    const auto& state = app.state();
    const auto& draft = app.ui().draftInvoice;
    auto totals = invoicing::calcInvoice(draft, state.config);
    std::string cur = docCurrency(state, draft);
    int sign = totals.sign;
    auto row = [&](const std::string& caption, const std::string& amount, const std::string& cls) {
        return el("div", { { "class", "summary-row " + cls } },
            { el("span", {}, { text(caption) }), el("span", { { "class", "mono" } }, { text(amount) }) });
    };
    Markup out;
    if (totals.discountPct > 0)
        out += row(app.t("invoice.discount") + " " + util::jsNumberToString(totals.discountPct) + "%",
            "−" + util::fmtMoney(totals.discountAmount, cur), "inv-sum-discount");
    out += row(app.t("invoice.subtotal"), util::fmtMoneySigned(sign * totals.sub, cur), "inv-sum-sub");
    bool incl = util::truthy(draft, "vatIncluded");
    auto rates = totals.byRateAscending();
    if (rates.empty())
        out += row(app.t("invoice.vat"), "—", "inv-sum-vat");
    for (const auto& r : rates)
        out += row(app.t("invoice.vat") + " " + util::jsNumberToString(r.rate) + "%"
                + (incl ? " " + app.t("invoice.vat_incl") : std::string()),
            util::fmtMoneySigned(sign * r.vat, cur), "inv-sum-vat");
    out += row(app.t(sign < 0 ? "cn.total_credit" : "invoice.total_due"),
        util::fmtMoneySigned(sign * totals.total, cur), "inv-sum-total");
    return out;
}

Markup renderInvoiceForm(App& app, ScreenState& screen)
{
    auto& state = app.state();
    // This render's page state carries the guard as the flag stands now.
    screen.guardSent = app.ui().draftDirty;
    const Json& draft = app.ui().draftInvoice;
    // The guard before rendering has moved to the list when there is no draft; this only keeps drawing safe.
    if (!draft.is_object())
        return renderInvoiceList(app, screen);
    bool credit = invoicing::isCreditNote(draft);
    std::string id = util::str(draft, "id");
    bool existing = invoicing::findInvoice(state, id) != nullptr;

    Markup content;
    auto head = el("header", { { "class", "page-head" } });
    auto titles = el("div", {});
    titles.add(el("div", { { "class", "eyebrow" } }, { text(app.t(credit ? "cn.section" : "invoice.singular")) }));
    titles.add(el("h1", { { "class", "page-title" } },
        { text(app.t(existing ? "invoice.edit_title"
                : credit      ? "cn.new_title"
                              : "invoice.new_title")) }));
    titles.add(el("div", { { "class", "mono muted" } }, { text(util::text(draft, "number")) }));
    if (credit) {
        std::string relatedId = util::str(draft, "relatedInvoiceId");
        if (const Json* related = invoicing::findInvoice(state, relatedId))
            titles.add(el("div", { { "class", "small" } },
                { text(app.t("cn.refers_to") + " "),
                    el("a", { { "href", "#" }, { "data-action", "invoice.open" }, { "data-arg-id", relatedId } },
                        { text(invoicing::invoiceRefNumber(*related)) }) }));
    } else if (state.invoices.is_array()) {
        auto links = el("div", { { "class", "small" } });
        bool any = false;
        for (const auto& other : state.invoices) {
            if (invoicing::isCreditNote(other) && util::str(other, "relatedInvoiceId") == id && !id.empty()) {
                if (!any)
                    links.add(text(app.t("cn.linked_label") + " "));
                any = true;
                links.add(el("a",
                    { { "href", "#" }, { "data-action", "invoice.open" }, { "data-arg-id", util::str(other, "id") } },
                    { text(invoicing::invoiceRefNumber(other) + " ") }));
            }
        }
        if (any)
            titles.add(links);
    }
    head.add(titles);
    content += head;

    auto main = el("div", { { "class", "inv-form-main" } });
    // First card: client, number, date, due date or related number.
    auto card = el("div", { { "class", "card form-section" } });
    auto clientSelect
        = el("select", { { "id", "inv-client" }, { "class", "field" }, { "data-change", "invoice.client" } });
    std::string clientId = util::str(draft, "clientId");
    clientSelect.add(el(
        "option", { { "value", "" }, { "selected", "", clientId.empty() } }, { text(app.t("invoice.select_client")) }));
    if (state.clients.is_array()) {
        for (const auto& client : state.clients) {
            std::string cid = util::str(client, "id");
            std::string caption = util::text(client, "name");
            std::string city = util::text(client, "city");
            if (!city.empty())
                caption += " · " + city;
            clientSelect.add(
                el("option", { { "value", cid }, { "selected", "", cid == clientId } }, { text(caption) }));
        }
    }
    auto clientRow = el("div", { { "class", "phone-field" } },
        { clientSelect,
            el("button",
                { { "type", "button" }, { "class", "btn" }, { "data-action", "client.quickAdd" },
                    { "id", "inv-client-add" }, { "aria-label", app.t("common.add") },
                    { "title", app.t("common.add") } },
                { text("+") }) });
    auto row1 = el("div", { { "class", "form-row" } });
    row1.add(fieldWrap("inv-client", app.t("invoice.client_label"), clientRow));
    row1.add(fieldWrap("inv-number", app.t("invoice.number"),
        el("input",
            { { "id", "inv-number" }, { "class", "field mono" }, { "value", util::text(draft, "number") },
                { "autocomplete", "off" }, { "data-input", "invoice.number" } })));
    card.add(row1);
    auto row2 = el("div", { { "class", "form-row" } });
    row2.add(fieldWrap("inv-date", app.t("invoice.date"),
        el("input",
            { { "id", "inv-date" }, { "class", "field" }, { "type", "date" }, { "value", util::text(draft, "date") },
                { "data-change", "invoice.date" } })));
    if (credit) {
        std::string ph = util::text(state.config, "invoicePrefix");
        if (ph.empty())
            ph = "F";
        ph += "-" + app.host().now().today.substr(0, 4) + "-...";
        row2.add(fieldWrap("inv-related", app.t("cn.refers_to"),
            el("input",
                { { "id", "inv-related" }, { "class", "field mono" },
                    { "value", util::text(draft, "relatedInvoiceNumber") }, { "placeholder", ph },
                    { "data-input", "invoice.field" }, { "data-arg-field", "relatedInvoiceNumber" } })));
    } else {
        row2.add(el("div", { { "class", "field-wrap" }, { "id", "inv-due-wrap" } }, { dueFieldContent(app) }));
    }
    card.add(row2);
    main.add(card);

    // Lines.
    const auto& items = util::field(draft, "items");
    bool codes = invoicing::invoiceHasCodes(draft) || catalogueHasCodes(state);
    double profileRate = util::numOr(state.config, "vatRate", 8.1);
    auto lines = el("div", { { "class", "card form-section" } });
    auto table = el("table", { { "class", "inv-lines" }, { "id", "inv-lines" } });
    auto headRow = el("tr", {});
    if (codes)
        headRow.add(el("th", {}, { text(app.t("invoice.code")) }));
    for (const char* key : { "invoice.description", "invoice.qty", "invoice.price", "invoice.line_disc_col",
             "invoice.vat_rate", "invoice.line_total" })
        headRow.add(el("th", {}, { text(app.t(key)) }));
    headRow.add(el("th", {}, {}));
    table.add(el("thead", {}, { headRow }));
    auto body = el("tbody", {});
    if (items.is_array())
        for (std::size_t i = 0; i < items.size(); ++i)
            body.add(lineRow(app, items[i], i, codes, profileRate));
    table.add(body);
    lines.add(table);
    // The service picker (svc.from_catalog) joins "add row" once the catalogue module exists.
    lines.add(el("div", { { "class", "row-actions" } },
        { el("button",
            { { "type", "button" }, { "class", "btn btn-small" }, { "data-action", "invoice.addLine" },
                { "id", "inv-add-line" } },
            { text("+ " + app.t("invoice.add_line")) }) }));
    main.add(lines);

    // Payment method: only for invoices and only with an account in the profile.
    std::string qrIban = util::text(state.config, "qrIban");
    std::string iban = util::text(state.config, "iban");
    if (!credit && (!qrIban.empty() || !iban.empty())) {
        const auto& includeQR = util::field(draft, "includeQR");
        bool withQr = !(includeQR.is_boolean() && !includeQR.get<bool>());
        auto pay = el("div", { { "class", "card form-section" }, { "role", "radiogroup" } });
        auto choice = [&](const std::string& mode, bool on, const std::string& title, const std::string& sub) {
            return el("label", { { "class", on ? "chip-choice welcome-choice active" : "chip-choice welcome-choice" } },
                { el("input",
                      { { "type", "radio" }, { "name", "inv-paymode" }, { "id", "inv-paymode-" + mode },
                          { "value", mode }, { "checked", "", on }, { "data-change", "invoice.payMode" },
                          { "data-arg-mode", mode } }),
                    el("span", {},
                        { el("strong", {}, { text(title) }), el("br", {}),
                            el("span", { { "class", "muted small" } }, { text(sub) }) }) });
        };
        std::string qrAccount = qrbill::formatIBAN(!qrIban.empty() ? qrIban : iban);
        pay.add(choice("qr", withQr, app.t("invoice.paymode_qr"),
            qrAccount + " — " + app.t(!qrIban.empty() ? "invoice.paymode_ref_qrr" : "invoice.paymode_ref_non")));
        pay.add(choice(
            "plain", !withQr, app.t("invoice.paymode_plain"), qrbill::formatIBAN(!iban.empty() ? iban : qrIban)));
        main.add(pay);
    }

    // Seal: the option is stored with the draft; the seal itself is drawn by the document engine.
    bool seal = qrbill::invoiceUsesSeal(draft);
    auto sealCard = el("div", { { "class", "card form-section" } });
    sealCard.add(el("label", { { "class", "check-row" } },
        { el("input",
              { { "type", "checkbox" }, { "id", "inv-seal" }, { "data-change", "invoice.seal" },
                  { "checked", "", seal } }),
            el("span", {}, { text(app.t("seal.include_label")) }) }));
    sealCard.add(el("p", { { "class", "muted small" } }, { text(app.t("seal.include_help")) }));
    if (!seal)
        sealCard.add(el("p", { { "class", "notice notice-warn small" } }, { text(app.t("seal.include_off_warn")) }));
    main.add(sealCard);

    if (!credit)
        main.add(planBlock(app, draft));

    main.add(el("div", { { "class", "card form-section" } },
        { fieldWrap("inv-notes", app.t("invoice.notes"),
            el("textarea",
                { { "id", "inv-notes" }, { "class", "field" }, { "rows", "3" },
                    { "placeholder", app.t("invoice.notes_ph") }, { "data-input", "invoice.field" },
                    { "data-arg-field", "notes" } },
                { text(util::text(draft, "notes")) })) }));

    // Summary panel and its options.
    auto side = el("aside", { { "class", "card inv-form-side" } });
    side.add(el("div", { { "class", "inv-summary" }, { "id", SUMMARY_ID } }, { summaryPanelContent(app) }));
    side.add(fieldWrap("inv-discount", app.t("invoice.discount_pct"),
        el("input",
            { { "id", "inv-discount" }, { "class", "field mono" }, { "type", "number" }, { "min", "0" },
                { "max", "100" }, { "step", "0.5" }, { "value", numText(draft, "discountPct") },
                { "data-input", "invoice.discount" } })));
    side.add(el("label", { { "class", "check-row" } },
        { el("input",
              { { "type", "checkbox" }, { "id", "inv-vat-incl" }, { "data-change", "invoice.vatIncluded" },
                  { "checked", "", util::truthy(draft, "vatIncluded") } }),
            el("span", {}, { text(app.t("invoice.vat_included")) }) }));
    side.add(el("p", { { "class", "muted small" } }, { text(app.t("invoice.vat_included_help")) }));
    std::string printLang = util::str(draft, "printLang");
    auto langSelect = el("select",
        { { "id", "inv-print-lang" }, { "class", "field" }, { "data-change", "invoice.field" },
            { "data-arg-field", "printLang" } });
    langSelect.add(el("option", { { "value", "" }, { "selected", "", printLang.empty() } },
        { text(app.t("invoice.print_lang_auto")) }));
    for (const char* code : LANGS)
        langSelect.add(el("option", { { "value", code }, { "selected", "", printLang == code } },
            { text(i18n::t(code, "lang.name")) }));
    side.add(fieldWrap("inv-print-lang", app.t("invoice.print_lang_label"), langSelect));
    side.add(el("div", { { "class", "dialog-actions" } },
        { el("button",
              { { "type", "button" }, { "class", "btn" }, { "data-action", "invoice.cancel" }, { "id", "inv-cancel" } },
              { text(app.t("common.cancel")) }),
            el("button",
                { { "type", "button" }, { "class", "btn btn-primary" }, { "data-action", "invoice.save" },
                    { "id", "inv-save" } },
                { text(app.t("common.save") + " →") }) }));

    content += el("div", { { "class", "profile-columns inv-form" } }, { main, side });
    return app.shell(el("section", { { "class", "page invoice-form-page" } }, { content }));
}

}
