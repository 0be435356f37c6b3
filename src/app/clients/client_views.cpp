// The client list and the client profile. Pure functions of state: figures come from core/clients and the
// invoice arithmetic on every render; nothing is stored. Every value goes through the escaping builder.
#include <cmath>

#include "app/clients/client_screen_state.h"
#include "app/ui/ui.h"
#include "core/i18n/i18n.h"
#include "core/invoicing/invoicing.h"
#include "core/model/model.h"
#include "core/util/util.h"

namespace fenira::app::clientscreens {

using html::Attr;
using html::el;
using html::Markup;
using html::text;

namespace {

    // The list's card counter hides below this many clients when nothing is searched.
    constexpr std::size_t COUNTER_MIN_CLIENTS = 8;

    // Reads the configured currency and falls back to "CHF" when the setting is missing or blank,
    // so money is always formatted with some currency code.
    std::string currencyOf(const ViewContext& ctx)
    {
        std::string currency = util::text(ctx.state().config, "currency");
        return currency.empty() ? "CHF" : currency;
    }

    // Returns a callable that prices one invoice with invoicing::calcInvoice under the current
    // config. It holds a reference to the config inside the state, so it is handed straight to
    // clientTotals or clientStats within the same render and not kept.
    clients::GrossOf grossOf(const ViewContext& ctx)
    {
        const Json& config = ctx.state().config;
        return [&config](const Json& invoice) { return invoicing::calcInvoice(invoice, config).total; };
    }

    // Thin wrapper so the views can build a plain action button in one call; args are moved into
    // the ui::button options.
    Markup button(const std::string& label, const std::string& action, ui::Variant variant, ui::Args args = {},
        const std::string& extraClass = {})
    {
        return ui::button({ .label = label,
            .action = action,
            .variant = variant,
            .args = std::move(args),
            .extraClass = extraClass });
    }

    // The singular key is chosen only for exactly one: 1 gives "1 " plus the singular text, while
    // 0 and 2 both take the plural key.
    std::string countWord(const ViewContext& ctx, std::size_t n, std::string_view singular, std::string_view plural)
    {
        return std::to_string(n) + " " + ctx.t(n == 1 ? singular : plural);
    }

    // The square repeats the name that is already shown beside it as text, so it is hidden from
    // screen readers. An empty extra leaves a trailing space in the class.
    Markup initialsSquare(const std::string& name, std::string_view extra = "")
    {
        return el("div", { { "class", "client-initials " + std::string(extra) }, { "aria-hidden", "true" } },
            { text(clients::clientInitials(name)) });
    }

    // Shows the tags in order and stops at limit: five tags with limit 3 give three chips. The
    // profile passes tags.size() to show them all.
    Markup tagChips(const std::vector<std::string>& tags, std::size_t limit)
    {
        auto box = el("div", { { "class", "client-tags" } });
        for (std::size_t i = 0; i < tags.size() && i < limit; ++i)
            box.add(el("span", { { "class", "chip chip-tag" } }, { text(tags[i]) }));
        return box;
    }

    // A card is a link whose data-action "client.open" and data-arg-id carry the client id to the
    // action that opens the profile. The address, contact, figure and tag lines are each added
    // only when they have content.
    Markup clientCard(const ViewContext& ctx, const Json& client, const clients::ClientTotals& totals)
    {
        std::string id = util::text(client, "id");
        std::string name = util::text(client, "name");
        auto card = el("a",
            { { "class", "client-card" }, { "href", "#" }, { "data-action", "client.open" }, { "data-arg-id", id } });
        card.add(initialsSquare(name));
        auto body = el("div", { { "class", "client-card-body" } });
        body.add(el("div", { { "class", "client-card-name" } }, { text(name) }));
        std::string street = clients::clientStreetLine(client);
        std::string place = clients::clientPlaceLine(client);
        if (!street.empty())
            body.add(el("div", { { "class", "client-card-line" } }, { text(street) }));
        if (!place.empty())
            body.add(el("div", { { "class", "client-card-line" } }, { text(place) }));
        // The contact person stands in for the address only when the client has neither a street
        // line nor a place line.
        if (street.empty() && place.empty() && !util::text(client, "contactPerson").empty())
            body.add(el("div", { { "class", "client-card-line" } }, { text(util::text(client, "contactPerson")) }));
        std::string email = util::text(client, "email");
        std::string phone = util::text(client, "phone");
        if (!email.empty() || !phone.empty()) {
            auto contact = el("div", { { "class", "client-card-contact" } });
            if (!email.empty())
                contact.add(el("span", {}, { text("✉ " + email) }));
            if (!phone.empty())
                contact.add(el("span", { { "class", "mono" } }, { text("☎ " + phone) }));
            body.add(contact);
        }
        // Clients without invoices get no figures line. Otherwise the line shows the invoice count
        // and the summed amount in the configured currency.
        if (totals.invoiceCount > 0) {
            body.add(el("div", { { "class", "client-card-figures" } },
                { el("span", {},
                      { text(countWord(ctx, static_cast<std::size_t>(totals.invoiceCount), "stats.invoice_singular",
                          "stats.invoice_plural")) }),
                    el("span", { { "class", "mono" } }, { text(util::fmtMoney(totals.amount, currencyOf(ctx))) }) }));
        }
        // The stored tags text is split by clients::clientTags, and a card shows at most the first
        // three.
        auto tags = clients::clientTags(util::text(client, "tags"));
        if (!tags.empty())
            body.add(tagChips(tags, 3));
        card.add(body);
        return card;
    }

    // The total given here is the number of all clients, not the number the search leaves.
    Markup pageHead(const ViewContext& ctx, std::size_t total)
    {
        auto head = el("header", { { "class", "page-head clients-head" } });
        head.add(el("div", {},
            { el("div", { { "class", "eyebrow" } }, { text(ctx.t("client.list_title")) }),
                el("div", { { "class", "clients-count" } },
                    { el("span", { { "class", "clients-count-figure" } }, { text(std::to_string(total)) }),
                        el("span", { { "class", "clients-count-label" } }, { text(ctx.t("client.list_in_db")) }) }) }));
        // Import and export are screens of their own (clients-import, clients-export); the undo of the last
        // import joins through the section "clients.actions".
        head.add(el("div", { { "class", "page-actions" } },
            { ctx.sections("clients.actions"),
                button(ctx.t("import.btn"), "goto", ui::Variant::Default, { { "view", "clients-import" } }),
                button(ctx.t("export.btn"), "goto", ui::Variant::Default, { { "view", "clients-export" } }),
                ui::button({ .label = "+ " + ctx.t("client.new"),
                    .action = "client.new",
                    .variant = ui::Variant::Primary,
                    .id = "client-new" }) }));
        return head;
    }

}

// Order: the page head is drawn first, then either the empty state or the search bar, then either
// the no-results note or the letter groups. Each early return wraps whatever has been built so far
// in the same page section.
Markup renderClientList(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    // A stored clients value that is not an array is treated as an empty list, so it renders as
    // the empty state.
    const Json& list = state.clients.is_array() ? state.clients : Json::array();
    std::size_t total = list.size();
    Markup content = pageHead(ctx, total);
    // With no clients at all there is nothing to search, so the search bar is left out and only
    // the empty state with a new-client button is shown.
    if (total == 0) {
        content += ui::emptyState(ctx.t("client.empty_title"), ctx.t("client.empty_sub"),
            button("+ " + ctx.t("client.new"), "client.new", ui::Variant::Primary));
        return (el("section", { { "class", "page clients-page" } }, { content }));
    }

    // The groups hold indices into list, with the search text and the language applied by
    // clients::groupClients. Summing their member counts gives how many cards are shown.
    auto groups = clients::groupClients(list, ctx.ui().clientSearch, state.lang);
    std::size_t shown = 0;
    for (const auto& group : groups)
        shown += group.members.size();
    // The search counts as active only after trimming. A search of spaces shows the plain counter,
    // yet the clear button still appears because that test uses the untrimmed text.
    bool searching = !util::trim(ctx.ui().clientSearch).empty();

    auto bar = el("div", { { "class", "clients-search" } });
    auto field = el("div", { { "class", "search-field" } });
    ui::TextInput search;
    search.id = "client-search";
    search.type = "search";
    search.value = ctx.ui().clientSearch;
    search.placeholder = ctx.t("client.search_ph");
    search.report.input = "clients.search";
    search.extra = { { "aria-label", ctx.t("client.search_ph") } };
    field.add(ui::textInput(search));
    if (!ctx.ui().clientSearch.empty())
        field.add(ui::button({ .label = "×",
            .action = "clients.clearSearch",
            .variant = ui::Variant::Bare,
            .title = ctx.t("common.clear"),
            .extraClass = "search-clear",
            .extra = { { "aria-label", ctx.t("common.clear") } } }));
    bar.add(field);
    // While searching, the counter reads shown / total, for example "3 / 20". Otherwise it appears
    // only above COUNTER_MIN_CLIENTS: 9 clients show "9" and the label, while 8 show no counter.
    if (searching)
        bar.add(el("div", { { "class", "clients-counter mono" }, { "id", "clients-counter" } },
            { text(std::to_string(shown) + " / " + std::to_string(total)) }));
    else if (total > COUNTER_MIN_CLIENTS)
        bar.add(el("div", { { "class", "clients-counter" }, { "id", "clients-counter" } },
            { el("span", { { "class", "mono" } }, { text(std::to_string(total)) }),
                text(" " + ctx.t("client.list_in_db")) }));
    content += bar;

    // Reaching here means there are clients, so zero shown means the search matched none of them.
    if (shown == 0) {
        content += el("div", { { "class", "clients-none" } }, { text(ctx.t("client.no_results")) });
        return (el("section", { { "class", "page clients-page" } }, { content }));
    }

    // Totals are computed once over all invoices and then looked up by id for each card, rather
    // than scanning the invoices once per client.
    auto totals = clients::clientTotals(state.invoices, grossOf(ctx));
    auto columns = el("div", { { "class", "client-groups" } });
    for (const auto& group : groups) {
        auto section = el("section", { { "class", "client-group" } });
        section.add(el("div", { { "class", "client-group-head" } },
            { el("span", { { "class", "client-group-letter" } }, { text(group.letter) }),
                el("span", { { "class", "client-group-rule" } }, {}),
                el("span", { { "class", "client-group-count mono" } },
                    { text(std::to_string(group.members.size())) }) }));
        for (std::size_t index : group.members) {
            const Json& client = list[index];
            section.add(clientCard(ctx, client, clients::totalsFor(totals, util::text(client, "id"))));
        }
        columns.add(section);
    }
    content += columns;
    return (el("section", { { "class", "page clients-page" } }, { content }));
}

namespace {

    // One dt/dd pair of the profile's detail list; the value is markup so it can be a link or a
    // styled span.
    Markup contactRow(const std::string& label, const Markup& value)
    {
        return el("div", { { "class", "detail-row" } }, { el("dt", {}, { text(label) }), el("dd", {}, { value }) });
    }

    // The tone is appended to the class. An empty tone leaves the card unstyled, which is how the
    // open and overdue cards look when their sum is zero.
    Markup statCard(const std::string& label, const std::string& value, const std::string& tone)
    {
        return el("div", { { "class", "stat-card " + tone } },
            { el("div", { { "class", "stat-label" } }, { text(label) }),
                el("div", { { "class", "stat-value mono" } }, { text(value) }) });
    }

    // Builds the translation key from the status name, so each status needs its own
    // "invoice.status_" key.
    std::string statusKey(invoicing::InvoiceStatus status)
    {
        return "invoice.status_" + std::string(invoicing::statusName(status));
    }

    // One line of the profile's history, linking to the invoice through the "client.openInvoice"
    // action. The status is worked out against the given today, so a due date that has passed can
    // show as overdue without any stored change.
    Markup historyRow(const ViewContext& ctx, const Json& invoice, const std::string& today)
    {
        bool creditNote = invoicing::isCreditNote(invoice);
        auto totals = invoicing::calcInvoice(invoice, ctx.state().config);
        // Credit notes are shown with the sign flipped: a credit note whose total is 100 shows as
        // -100 through fmtMoneySigned.
        double shownAmount = creditNote ? -totals.total : totals.total;
        auto status = invoicing::getInvoiceStatus(invoice, today);
        std::string number = model::invoiceShownNumber(invoice);
        auto row = el("a",
            { { "class", "history-row" }, { "href", "#" }, { "data-action", "client.openInvoice" },
                { "data-arg-id", util::text(invoice, "id") } });
        // A document without a shown number displays an em dash.
        row.add(el("span", { { "class", "history-number mono" } }, { text(number.empty() ? "—" : number) }));
        row.add(el("span", { { "class", "history-date" } },
            { text(i18n::fmtDate(ctx.state().lang, util::text(invoice, "date"))) }));
        auto badges = el("span", { { "class", "history-badges" } });
        // Only one badge is drawn per row: the template badge wins over the credit-note badge, and
        // a status badge is drawn only for neither.
        if (invoicing::isTemplate(invoice))
            badges.add(el("span", { { "class", "badge badge-muted" } },
                { text(ctx.t("invoice.template_badge", {}, "Template")) }));
        else if (creditNote)
            badges.add(el("span", { { "class", "badge badge-muted" } }, { text(ctx.t("cn.is_cn_badge")) }));
        else
            badges.add(el("span", { { "class", "badge badge-" + std::string(invoicing::statusName(status)) } },
                { text(ctx.t(statusKey(status))) }));
        row.add(badges);
        row.add(el("span", { { "class", "history-amount mono" } },
            { text(util::fmtMoneySigned(shownAmount, currencyOf(ctx))) }));
        return row;
    }

}

// Draws the profile of ui.currentClientId. The figures come from clients::clientStats, priced with
// grossOf; the history lists every document from clients::clientDocuments, newest order as that
// function gives it.
Markup renderClientDetail(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    const Json* found = model::findClient(state, ctx.ui().currentClientId);
    // The guard before rendering has left the profile when its client is gone; this only keeps drawing safe.
    if (!found)
        return renderClientList(ctx);
    const Json& client = *found;
    std::string id = util::text(client, "id");
    std::string name = util::text(client, "name");
    std::string currency = currencyOf(ctx);
    const std::string& today = ctx.today();
    // The predicate tells clientStats which invoices count as overdue, judged against today's date
    // from the context.
    auto stats = clients::clientStats(id, state.invoices, grossOf(ctx), [&today](const Json& invoice) {
        return invoicing::getInvoiceStatus(invoice, today) == invoicing::InvoiceStatus::Overdue;
    });

    Markup content;
    content += el("div", { { "class", "detail-bar" } },
        { button("← " + ctx.t("nav.clients"), "goto", ui::Variant::Ghost, { { "view", "clients" } }),
            el("div", { { "class", "page-actions" } },
                { button(ctx.t("invoice.new_btn"), "client.newInvoice", ui::Variant::Primary, { { "id", id } }),
                    button(ctx.t("common.edit"), "client.edit", ui::Variant::Default, { { "id", id } }),
                    button(ctx.t("common.delete"), "client.delete", ui::Variant::Default, { { "id", id } },
                        "btn-danger-quiet") }) });

    auto identity = el("div", { { "class", "detail-identity" } });
    identity.add(initialsSquare(name, "client-initials-large"));
    auto who = el("div", { { "class", "detail-who" } });
    who.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("client.detail_title")) }));
    who.add(el("h1", { { "class", "page-title detail-name" } }, { text(name) }));
    auto tags = clients::clientTags(util::text(client, "tags"));
    if (!tags.empty())
        who.add(tagChips(tags, tags.size()));
    identity.add(who);
    // For example, 3 invoices and 1 credit note give "3 " plus the plural key, then " · 1 " plus
    // the credit-note section title. A count of zero credit notes leaves the suffix off.
    std::string counts = countWord(
        ctx, static_cast<std::size_t>(stats.invoiceCount), "stats.invoice_singular", "stats.invoice_plural");
    if (stats.creditNoteCount > 0)
        counts += " · " + std::to_string(stats.creditNoteCount) + " " + ctx.t("cn.section");
    identity.add(el("div", { { "class", "detail-total" } },
        { el("div", { { "class", "stat-label" } }, { text(ctx.t("client.total_billed")) }),
            el("div", { { "class", "detail-total-figure mono" } },
                { text(util::fmtMoney(stats.totalBilled, currency)) }),
            el("div", { { "class", "muted" } }, { text(counts) }) }));
    content += identity;

    auto rows = el("dl", { { "class", "detail-rows" } });
    std::string address = clients::clientAddressLine(client);
    // The address row is always present and shows an em dash when no address line can be built,
    // while the other rows appear only when filled.
    rows.add(contactRow(ctx.t("client.address"), text(address.empty() ? "—" : address)));
    // Adds a row only for a non-empty value. cls styles the value span, for example "mono" for
    // phone and VAT numbers.
    auto addRow = [&](const std::string& labelKey, const std::string& value, const std::string& cls = "") {
        if (!value.empty())
            rows.add(contactRow(ctx.t(labelKey), el("span", { { "class", cls } }, { text(value) })));
    };
    addRow("client.contact_person", util::text(client, "contactPerson"));
    std::string email = util::text(client, "email");
    // The e-mail is added by hand rather than through addRow because its value is a mailto link.
    if (!email.empty())
        rows.add(contactRow(ctx.t("form.email"), el("a", { { "href", "mailto:" + email } }, { text(email) })));
    addRow("form.phone", util::text(client, "phone"), "mono");
    addRow("form.vat_number", util::text(client, "vatNumber"), "mono");
    std::string lang = util::text(client, "preferredLang");
    // A known language code is shown by its own name in that language; any other stored code is
    // shown as it is.
    if (!lang.empty())
        addRow("client.preferred_lang", i18n::isLanguage(lang) ? i18n::t(lang, "lang.name") : lang);
    // Payment days and discount are shown only when stored as numbers. Text values, including
    // empty ones, are skipped.
    const Json& days = util::field(client, "paymentDays");
    if (days.is_number())
        addRow("client.payment_days_override", util::jsNumberToString(days.get<double>()) + " " + ctx.t("client.days"));
    const Json& discount = util::field(client, "discount");
    if (discount.is_number())
        addRow("client.discount", util::jsNumberToString(discount.get<double>()) + "%");
    auto contact = el("section", { { "class", "card detail-card" } });
    contact.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("client.section_contact")) }));
    contact.add(rows);
    std::string notes = util::text(client, "notes");
    if (!notes.empty())
        contact.add(el("div", { { "class", "detail-notes" } },
            { el("div", { { "class", "stat-label" } }, { text(ctx.t("client.notes")) }),
                el("p", { { "class", "notes-text" } }, { text(notes) }) }));

    auto statsBox = el("div", { { "class", "stat-grid" } });
    statsBox.add(statCard(ctx.t("client.stat_paid"), util::fmtMoney(stats.paid, currency), "tone-green"));
    statsBox.add(
        statCard(ctx.t("client.stat_open"), util::fmtMoney(stats.open, currency), stats.open > 0 ? "tone-amber" : ""));
    statsBox.add(statCard(
        ctx.t("client.stat_overdue"), util::fmtMoney(stats.overdue, currency), stats.overdue > 0 ? "tone-red" : ""));
    statsBox.add(
        statCard(ctx.t("client.stat_credit_notes"), util::fmtMoney(stats.creditNotes, currency), "tone-muted"));
    // clientStats leaves the average empty when it cannot be computed, and then the card is
    // omitted.
    if (stats.averageDaysToPayment)
        statsBox.add(statCard(ctx.t("stats.avg_days_paid"),
            std::to_string(*stats.averageDaysToPayment) + " " + ctx.t("client.days"), ""));
    content += el("div", { { "class", "detail-columns" } }, { contact, statsBox });

    auto documents = clients::clientDocuments(id, state.invoices);
    auto history = el("section", { { "class", "card detail-history" } });
    history.add(el("h2", { { "class", "section-title" } },
        { text(ctx.t("client.history")),
            el("span", { { "class", "section-count" } },
                { text(countWord(ctx, documents.size(), "client.document_singular", "client.document_plural")) }) }));
    // Without documents the history offers the same new-invoice action as the top bar, so the
    // first invoice can be started from here.
    if (documents.empty()) {
        history.add(el("div", { { "class", "history-empty" } },
            { el("p", { { "class", "muted" } }, { text(ctx.t("client.no_invoices")) }),
                button(ctx.t("invoice.new_btn"), "client.newInvoice", ui::Variant::Primary, { { "id", id } }) }));
    } else {
        auto rowsBox = el("div", { { "class", "history-rows" } });
        for (std::size_t index : documents)
            rowsBox.add(historyRow(ctx, state.invoices[index], today));
        history.add(rowsBox);
    }
    content += history;
    return (el("section", { { "class", "page client-detail" } }, { content }));
}

}
