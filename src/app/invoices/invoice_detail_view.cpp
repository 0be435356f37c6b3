// The invoice detail: action bar and menu, head, the document preview (the document engine's own PNG pages,
// so what is seen is what is printed), instalment tracker, payment card with the QR code, share card.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/invoices/invoice_screen_state.h"
#include "core/i18n/i18n.h"
#include "core/model/model.h"
#include "core/qrbill/qrbill.h"
#include "core/util/util.h"
#include "docs/docs.h"
#include "docs/qr.h"

namespace fenira::app::invoicescreens {

using namespace html;

namespace {

    std::string base64(std::string_view bytes)
    {
        static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        out.reserve((bytes.size() + 2) / 3 * 4);
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8)
                | static_cast<unsigned char>(bytes[i + 2]);
            out += ALPHABET[(v >> 18) & 63];
            out += ALPHABET[(v >> 12) & 63];
            out += ALPHABET[(v >> 6) & 63];
            out += ALPHABET[v & 63];
        }
        if (i < bytes.size()) {
            unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size())
                v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            out += ALPHABET[(v >> 18) & 63];
            out += ALPHABET[(v >> 12) & 63];
            out += i + 1 < bytes.size() ? ALPHABET[(v >> 6) & 63] : '=';
            out += '=';
        }
        return out;
    }

    // The QR-bill code as SVG: the modules as one path and the Swiss cross (7/46 of the side, white margin).
    std::string qrSvg(const docs::QrMatrix& m, int pixels)
    {
        std::string path;
        for (int r = 0; r < m.size; ++r) {
            int c = 0;
            while (c < m.size) {
                if (!m.at(r, c)) {
                    ++c;
                    continue;
                }
                int start = c;
                while (c < m.size && m.at(r, c))
                    ++c;
                path += "M" + std::to_string(start) + " " + std::to_string(r) + "h" + std::to_string(c - start) + "v1h-"
                    + std::to_string(c - start) + "z";
            }
        }
        double n = m.size;
        double cross = n * 7.0 / 46.0;
        double margin = cross * 0.1;
        double x0 = (n - cross) / 2;
        char buffer[1024];
        double inner = cross - 2 * margin;
        double arm = inner * 0.2;
        double len = inner * 0.6;
        double cx = n / 2;
        std::snprintf(buffer, sizeof buffer,
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#fff\"/>"
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#000\"/>"
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#fff\"/>"
            "<rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"#fff\"/>",
            x0, x0, cross, cross, x0 + margin, x0 + margin, inner, inner, cx - arm / 2, cx - len / 2, arm, len,
            cx - len / 2, cx - arm / 2, len, arm);
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"inv-qr\" id=\"inv-qr\" width=\""
            + std::to_string(pixels) + "\" height=\"" + std::to_string(pixels) + "\" viewBox=\"0 0 "
            + std::to_string(m.size) + " " + std::to_string(m.size)
            + "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"QR-bill\"><rect width=\"100%\" "
              "height=\"100%\" fill=\"#fff\"/><path d=\""
            + path + "\" fill=\"#000\"/>" + buffer + "</svg>";
    }

    Markup btn(const std::string& label, const std::string& action, const std::string& id,
        const std::string& cls = "btn", Attrs extra = {})
    {
        Attrs attrs { { "type", "button" }, { "class", cls }, { "data-action", action }, { "data-arg-id", id } };
        for (auto& a : extra)
            attrs.push_back(std::move(a));
        return el("button", std::move(attrs), { text(label) });
    }

    PreviewCache& previewFor(App& app, ScreenState& screen, const Json& invoice)
    {
        PreviewCache& cache = screen.preview;
        const auto& state = app.state();
        std::string id = util::str(invoice, "id");
        Json client = model::invoiceClient(state, invoice);
        std::string key = state.lang + "\n" + util::jsonStringify(invoice) + "\n" + util::jsonStringify(state.config)
            + "\n" + util::jsonStringify(client);
        if (cache.key == key)
            return cache;
        cache = PreviewCache {};
        cache.key = key;
        auto input = docs::invoiceDocInput(state, id, state.lang);
        if (!input) {
            cache.error = input.error();
            app.host().log("[preview] " + describe(*cache.error));
            return cache;
        }
        cache.payload = input->qrPayload;
        cache.bankName = input->bankName;
        cache.bankBic = input->bankBic;
        auto document = docs::buildInvoiceDocument(*input);
        cache.qrWarning = docs::qrInvalidWarning(document);
        for (std::size_t i = 0; i < document.pages.size(); ++i) {
            auto png = docs::renderPagePng(document, static_cast<int>(i), 96);
            if (!png) {
                cache.error = png.error();
                app.host().log("[preview] " + describe(*cache.error));
                break;
            }
            cache.pages.push_back("data:image/png;base64," + base64(*png));
        }
        return cache;
    }

}

Markup renderInvoiceDetail(App& app, ScreenState& screen)
{
    auto& state = app.state();
    const Json* found = invoicing::findInvoice(state, app.ui().currentInvoiceId);
    // The guard before rendering has moved to the list when the record is gone; this only keeps drawing safe.
    if (!found)
        return renderInvoiceList(app, screen);
    const Json& invoice = *found;
    std::string id = util::str(invoice, "id");
    bool credit = invoicing::isCreditNote(invoice);
    bool tpl = invoicing::isTemplate(invoice);
    std::string today = app.host().now().today;
    auto status = invoicing::getInvoiceStatus(invoice, today);
    bool paid = util::str(invoice, "status") == "paid";
    std::string cur = docCurrency(state, invoice);
    auto totals = invoicing::calcInvoice(invoice, state.config);
    Json client = model::invoiceClient(state, invoice);
    std::string number = invoicing::invoiceRefNumber(invoice);
    std::string iban = qrbill::billingIban(state.config, invoice);

    Markup content;
    if (iban.empty() || util::trim(util::text(state.config, "name")).empty())
        content += el("p", { { "class", "notice notice-warn" }, { "id", "inv-no-iban" } },
            { text(app.t("invoice.no_iban_warn") + " "),
                el("a", { { "href", "#" }, { "data-action", "goto" }, { "data-arg-view", "settings" } },
                    { text(app.t("nav.settings")) }) });

    // Action bar and the "More actions" menu.
    auto bar = el("div", { { "class", "row-actions inv-actions" } });
    bar.add(el("button",
        { { "type", "button" }, { "class", "btn btn-ghost" }, { "data-action", "goto" },
            { "data-arg-view", "invoices" }, { "id", "inv-back" } },
        { text("← " + app.t("common.back")) }));
    if (tpl)
        bar.add(
            btn(app.t("tpl.use") + " →", "invoice.useTemplate", id, "btn btn-primary", { { "id", "inv-use-tpl" } }));
    bar.add(btn(app.t("common.edit"), "invoice.edit", id, "btn", { { "id", "inv-edit" } }));
    bar.add(btn(app.t("invoice.send_whatsapp"), "invoice.whatsapp", id, "btn", { { "id", "inv-wa" } }));
    bar.add(btn(app.t("invoice.email_btn"), "invoice.email", id, "btn", { { "id", "inv-email" } }));
    bar.add(btn(app.t("invoice.print_pdf"), "invoice.pdf", id, "btn btn-primary", { { "id", "inv-pdf" } }));
    bar.add(btn(app.t("print.print_btn"), "documents.print", id, "btn", { { "id", "inv-print" } }));
    bool menuOpen = screen.moreMenu == id;
    bar.add(btn(app.t("invoice.more_actions") + " ▾", "invoice.moreMenu", id, "btn",
        { { "id", "inv-more" }, { "aria-expanded", menuOpen ? "true" : "false" } }));
    content += bar;
    if (menuOpen) {
        auto menu = el("div", { { "class", "card inv-menu" }, { "role", "menu" }, { "id", "inv-menu" } });
        if (!credit)
            menu.add(btn(app.t(paid ? "invoice.mark_open" : "invoice.mark_paid"), "invoice.togglePaid", id,
                "btn btn-ghost", { { "id", "inv-toggle-paid" } }));
        // "Create reminder" (rem.gen) joins here with the reminders module.
        if (!credit)
            menu.add(el("button",
                { { "type", "button" }, { "class", "btn btn-ghost" }, { "data-action", "invoice.creditNote" },
                    { "data-arg-id", id }, { "id", "inv-make-cn" }, { "title", app.t("invoice.cn_hint") } },
                { text(app.t("cn.new_btn")),
                    el("span", { { "class", "muted small" } }, { text(" — " + app.t("invoice.cn_hint")) }) }));
        if (!credit)
            menu.add(btn(app.t(tpl ? "invoice.remove_template" : "invoice.save_template"), "invoice.template", id,
                "btn btn-ghost", { { "id", "inv-tpl" } }));
        menu.add(btn(app.t("invoice.duplicate"), "invoice.duplicate", id, "btn btn-ghost", { { "id", "inv-dup" } }));
        menu.add(el("hr", {}));
        menu.add(
            btn(app.t("common.delete"), "invoice.delete", id, "btn btn-ghost btn-danger", { { "id", "inv-delete" } }));
        // The menu sits on a shade: a click on the shade, outside the menu, closes it.
        content += el("div",
            { { "class", "overlay inv-menu-shade" }, { "data-action", "invoice.closeMenu" }, { "data-self-only", "" } },
            { menu });
    }

    // Head.
    auto head = el("header", { { "class", "page-head inv-detail-head" } });
    auto left = el("div", {});
    std::string pillClass = credit                    ? "badge badge-muted"
        : status == invoicing::InvoiceStatus::Paid    ? "badge badge-paid"
        : status == invoicing::InvoiceStatus::Overdue ? "badge badge-overdue"
                                                      : "badge badge-open";
    std::string pill = credit ? app.t("cn.is_cn_badge")
                              : app.t(std::string("invoice.status_") + std::string(invoicing::statusName(status)));
    left.add(el("div", {},
        { el("span", { { "class", pillClass }, { "id", "inv-status" } }, { text(pill) }),
            el("span", { { "class", "mono" }, { "id", "inv-detail-number" } }, { text(" " + number) }),
            tpl ? el("span", { { "class", "badge badge-muted" } }, { text(app.t("tpl.badge")) }) : Markup() }));
    std::string clientName = util::text(client, "name");
    left.add(el("h1", { { "class", "page-title" } },
        { text(clientName.empty() ? "— " + app.t("invoice.no_client") + " —" : clientName) }));
    auto dates = el("div", { { "class", "muted" } });
    dates.add(text(i18n::fmtDate(state.lang, util::text(invoice, "date"))));
    if (credit) {
        std::string relatedId = util::str(invoice, "relatedInvoiceId");
        const Json* related = invoicing::findInvoice(state, relatedId);
        std::string relatedNumber
            = related ? invoicing::invoiceRefNumber(*related) : util::text(invoice, "relatedInvoiceNumber");
        if (related)
            dates.add(el("a", { { "href", "#" }, { "data-action", "invoice.open" }, { "data-arg-id", relatedId } },
                { text(" ↩ " + relatedNumber) }));
        else if (!relatedNumber.empty())
            dates.add(text(" ↩ " + relatedNumber));
    } else if (!util::text(invoice, "dueDate").empty()) {
        dates.add(text(" → " + i18n::fmtDate(state.lang, util::text(invoice, "dueDate"))));
    }
    left.add(dates);
    head.add(left);
    double shown = std::abs(totals.total);
    bool minus = credit || totals.sign * totals.total < 0;
    head.add(el("div", { { "class", "inv-detail-total" } },
        { el("div", { { "class", "eyebrow" } }, { text(app.t(credit ? "cn.total_credit" : "invoice.total_due")) }),
            el("div", { { "class", "page-title mono" }, { "id", "inv-detail-total" } },
                { text((minus ? "−" : "") + util::fmtMoney(shown, cur)) }) }));
    content += head;

    // Document preview: the engine's pages.
    auto& preview = previewFor(app, screen, invoice);
    auto pages = el("div", { { "class", "card inv-preview" }, { "id", "inv-preview" } });
    if (!preview.pages.empty())
        pages.add(el("div", { { "class", "row-actions inv-preview-bar" } },
            { el("span", { { "class", "muted small" } },
                  { text(docs::docFilenameBase(invoice, nullptr, state.lang) + ".pdf · "
                      + app.t("print.pages", { { "n", std::to_string(preview.pages.size()) } })) }),
                btn(app.t("print.save_pdf"), "invoice.pdf", id, "btn btn-small", { { "id", "inv-preview-save" } }),
                btn(app.t("print.print_btn"), "documents.print", id, "btn btn-small",
                    { { "id", "inv-preview-print" } }) }));
    if (preview.error)
        pages.add(el("p", { { "class", "notice notice-err" } }, { text(app.t(errorKey(preview.error->code))) }));
    for (std::size_t i = 0; i < preview.pages.size(); ++i)
        pages.add(el("img",
            { { "src", preview.pages[i] }, { "class", "inv-page" }, { "id", "inv-page-" + std::to_string(i + 1) },
                { "width", "794" },
                { "alt", number + " · " + std::to_string(i + 1) + " / " + std::to_string(preview.pages.size()) } }));
    content += pages;

    // Instalment tracker.
    auto tracker = invoicing::installmentTracker(invoice);
    if (!credit && tracker.active) {
        auto card = el("div", { { "class", "card form-section" }, { "id", "inv-tracker" } });
        card.add(el("h2", { { "class", "section-title" } }, { text(app.t("inst.tracking_title")) }));
        card.add(el("p", {},
            { text(app.t("inst.progress",
                { { "paid", std::to_string(tracker.paidCount) },
                    { "total", std::to_string(tracker.totalCount) } })) }));
        auto table = el("table", { { "class", "inv-plan-table" } });
        for (const auto& row : tracker.rows) {
            std::string label
                = row.label.empty() ? app.t("inst.label_rate_n", { { "n", std::to_string(row.number) } }) : row.label;
            std::string index = std::to_string(row.number - 1);
            table.add(el("tr", {},
                { el("td", {}, { text(label) }), el("td", {}, { text(i18n::fmtDate(state.lang, row.date)) }),
                    el("td", { { "class", "mono" } }, { text(util::fmtMoney(row.amount, cur)) }),
                    el("td", {},
                        { row.paid ? el("span", { { "class", "badge badge-paid" } }, { text(app.t("inst.paid")) })
                                   : Markup() }),
                    el("td", {},
                        { el("button",
                            { { "type", "button" }, { "class", "btn btn-small" },
                                { "data-action", "invoice.installmentPaid" }, { "data-arg-id", id },
                                { "data-arg-index", index }, { "id", "inv-inst-paid-" + index } },
                            { text(app.t(row.paid ? "inst.mark_unpaid" : "inst.mark_paid")) }) }) }));
        }
        card.add(table);
        if (tracker.interestRate > 0)
            card.add(el("p", { { "class", "muted" } },
                { text(app.t(
                    "inst.total_with_interest", { { "total", util::fmtMoney(tracker.totalWithInterest, cur) } })) }));
        content += card;
    }

    // Seal: the seal card comes with the seal module; a document issued without seal says so.
    if (!qrbill::invoiceUsesSeal(invoice))
        content += el("div", { { "class", "card form-section" }, { "id", "inv-seal-off" } },
            { el("h2", { { "class", "section-title" } }, { text(app.t("seal.section_title")) }),
                el("p", { { "class", "muted" } }, { text(app.t("seal.off_notice")) }) });

    if (!credit) {
        bool qr = !preview.payload.empty();
        auto pay = el("div", { { "class", "card form-section inv-payment" }, { "id", "inv-payment" } });
        pay.add(el("h2", { { "class", "section-title" } },
            { text(app.t(qr ? "invoice.payment_qrbill" : "invoice.payment_bank")) }));
        if (qr) {
            if (auto matrix = docs::encodeQrBill(preview.payload))
                pay.add(raw(qrSvg(*matrix, 280))); // markup generated here from the module matrix only
            if (!preview.qrWarning.empty())
                pay.add(el("p", { { "class", "notice notice-err" }, { "id", "inv-qr-invalid" } },
                    { text(app.t("qr.invalid_warn", { { "err", preview.qrWarning } })) }));
        }
        auto account = el("div", {});
        account.add(el("div", { { "class", "eyebrow" } }, { text(app.t("invoice.account_beneficiary")) }));
        if (!iban.empty())
            account.add(el("div", {},
                { el("span", { { "class", "mono" }, { "id", "inv-iban" } }, { text(qrbill::formatIBAN(iban)) }),
                    text(" "),
                    el("button",
                        { { "type", "button" }, { "class", "btn btn-small" }, { "data-action", "invoice.copyIban" },
                            { "data-arg-iban", iban }, { "id", "inv-copy-iban" } },
                        { text(app.t(screen.ibanCopied ? "invoice.copied" : "invoice.copy_iban")) }) }));
        std::string bankName = util::text(state.config, "bankName");
        std::string bic = util::text(state.config, "bic");
        if (bankName.empty())
            bankName = preview.bankName;
        if (bic.empty())
            bic = preview.bankBic;
        if (!bankName.empty())
            account.add(el("div", {}, { text(bankName) }));
        if (!bic.empty())
            account.add(el("div", { { "class", "mono" } }, { text("BIC " + bic) }));
        account.add(el("div", {}, { text(util::text(state.config, "name")) }));
        std::string address = util::trim(util::text(state.config, "street") + " " + util::text(state.config, "number"));
        std::string place = util::trim(util::text(state.config, "zip") + " " + util::text(state.config, "city"));
        if (!address.empty())
            account.add(el("div", {}, { text(address) }));
        if (!place.empty())
            account.add(el("div", {}, { text(place) }));
        account.add(el("div", { { "class", "eyebrow" } }, { text(app.t("invoice.amount")) }));
        account.add(el("div", { { "class", "mono" } }, { text(cur + " " + util::toFixed(shown, 2)) }));
        std::string docLang = i18n::resolvePrintLang(invoice, client, state.lang);
        account.add(el("div", { { "class", "eyebrow" } }, { text(app.t("invoice.additional_info")) }));
        account.add(el("div", {}, { text(i18n::t(docLang, "invoice.singular") + " " + number) }));
        pay.add(account);
        content += pay;

        // Share card.
        const Json* liveClient = model::findClient(state, util::str(invoice, "clientId"));
        std::string from = !util::str(invoice, "printLang").empty() ? "invoice.print_lang_from_invoice"
            : (liveClient && i18n::isLanguage(util::str(*liveClient, "preferredLang")))
            ? "invoice.print_lang_from_client"
            : "invoice.print_lang_from_app";
        content += el("div", { { "class", "card form-section" }, { "id", "inv-share" } },
            { el("p", {}, { text(app.t("invoice.share_text")) }),
                el("div", { { "class", "row-actions" } },
                    { btn(app.t("invoice.send_whatsapp") + " →", "invoice.whatsapp", id, "btn"),
                        btn(app.t("invoice.send_email"), "invoice.email", id, "btn") }),
                el("p", { { "class", "muted small" } },
                    { text(app.t("invoice.print_lang_current") + ": " + i18n::t(docLang, "lang.name") + " ("
                        + app.t(from) + ")") }),
                el("p", { { "class", "muted small" } }, { text(app.t("invoice.print_help")) }) });
    }
    // The reminder panel comes with the reminders module.
    return app.shell(el("section", { { "class", "page invoice-detail-page" } }, { content }));
}

}
