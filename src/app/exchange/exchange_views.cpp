// The exchange screens: the client import wizard's four stages, the client export page, the catalogue's import
// dialog and its buttons. Pure functions of the data and the screen state the actions prepared.
#include <algorithm>
#include <string>

#include "app/exchange/exchange_state.h"
#include "app/ui/ui.h"
#include "core/util/util.h"

namespace fenira::app::exchangescreens {

using html::el;
using html::Markup;
using html::text;
namespace ex = fenira::exchange;

namespace {

    constexpr std::size_t PREVIEW_ROWS = 5;
    constexpr std::size_t SAMPLE_CHARS = 24;
    constexpr std::size_t REJECTED_SHOWN = 8;

    // Every view reads its exchange state (the import wizard, the export page and the catalogue
    // dialog) through this one lookup on the ViewContext.
    const ScreenState& screenOf(const ViewContext& ctx) { return ctx.screen<ScreenState>(); }

    // An empty value is shown as an em dash, so table cells and list labels are never blank.
    std::string dash(const std::string& value) { return value.empty() ? "—" : value; }

    // Both exchange pages use the same back link: a goto action that returns to the clients view.
    // Its fixed id lets the page and tests find it.
    Markup backLink(const ViewContext& ctx)
    {
        return ui::button({ .label = "← " + ctx.t("common.back"),
            .action = "goto",
            .variant = ui::Variant::Link,
            .args = { { "view", "clients" } },
            .id = "exchange-back" });
    }

    // Both the import and the export page use this header: the back link, then an eyebrow, a title
    // and an intro paragraph stacked in one block.
    Markup pageHead(
        const ViewContext& ctx, const std::string& eyebrow, const std::string& title, const std::string& intro)
    {
        return el("header", { { "class", "page-head exchange-head" } },
            { backLink(ctx),
                el("div", {},
                    { el("div", { { "class", "eyebrow" } }, { text(eyebrow) }),
                        el("h1", { { "class", "page-title" } }, { text(title) }),
                        el("p", { { "class", "muted" } }, { text(intro) }) }) });
    }

    // A labelled count box. The value is printed in a monospace style, and the id lets tests read
    // each count.
    Markup figure(const std::string& label, std::size_t value, const std::string& id, ui::Tone tone)
    {
        // Ok, Warn and Err each add a class. Neutral, or any other tone, adds none. The leading
        // space is there because the class is appended to "figure".
        std::string toneClass = tone == ui::Tone::Ok ? " tone-ok"
            : tone == ui::Tone::Warn                 ? " tone-warn"
            : tone == ui::Tone::Err                  ? " tone-err"
                                                     : "";
        return el("div", { { "class", "figure" + toneClass }, { "id", id } },
            { el("div", { { "class", "eyebrow" } }, { text(label) }),
                el("div", { { "class", "figure-value mono" } }, { text(std::to_string(value)) }) });
    }

    // The boxes are laid out in the order the caller lists them, inside a single "figures" row.
    Markup figures(const std::vector<Markup>& items)
    {
        auto box = el("div", { { "class", "figures exchange-figures" } });
        for (const auto& item : items)
            box.add(item);
        return box;
    }

    // extraClass replaces the default class rather than adding to it. Callers that want a variant
    // must pass the base class too, as in "note note-warn".
    Markup note(const std::string& title, const std::string& body, std::string_view extraClass = "note")
    {
        return el("div", { { "class", std::string(extraClass) } },
            { el("strong", {}, { text(title) }), el("p", {}, { text(body) }) });
    }

    // A file choice: the visible button is the label of a hidden file field, which reports the picked file.
    Markup filePicker(const std::string& id, const std::string& label, const std::string& action,
        const std::string& accept, ui::Variant variant, const std::string& title = {})
    {
        // The label's for attribute names the hidden field's id, so clicking the visible button
        // opens that field's file chooser. The title attribute is passed with a flag tied to a
        // non-empty title.
        auto pick
            = el("label", { { "class", ui::buttonClass(variant) }, { "for", id }, { "title", title, !title.empty() } },
                { text(label) });
        ui::TextInput input;
        input.id = id;
        input.type = "file";
        // Picking a file fires the given action. Here that is import.file for the client wizard
        // and svcx.file for the catalogue.
        input.report = { .change = action };
        // The accept list filters the chooser. The aria-label repeats the button text, so the
        // field keeps a name even though only the label is drawn.
        input.extra = { { "accept", accept }, { "aria-label", label } };
        input.extraClass = "visually-hidden";
        return el("span", { { "class", "file-pick" } }, { pick, ui::textInput(input) });
    }

    // Each known format maps to its own translation key. CsvGeneric leaves the switch and reaches
    // the final return, which also serves any value outside the listed cases.
    std::string formatLabel(const ViewContext& ctx, ex::ImportFormat format)
    {
        switch (format) {
        case ex::ImportFormat::Fattz:
            return ctx.t("import.format_fattz");
        case ex::ImportFormat::Bexio:
            return ctx.t("import.format_bexio");
        case ex::ImportFormat::VCard:
            return ctx.t("import.format_vcard");
        case ex::ImportFormat::CsvGeneric:
            break;
        }
        return ctx.t("import.format_csv_generic");
    }

    // The caller picks the row count: the mapping stage passes the raw parsed rows, the preview
    // stage the preview's rows. Invoice and catalogue counts are appended only when those arrays
    // are non-empty. Example: "clients.fattz · 40 rows · 12 invoices".
    Markup fileLine(const ViewContext& ctx, const ImportWizard& wizard, std::size_t rows)
    {
        return el("p", { { "class", "muted small" }, { "id", "import-file-line" } },
            { text(ctx.t("import.file_label") + colon(ctx.state().lang)),
                el("span", { { "class", "mono" } }, { text(wizard.fileName) }),
                text(" · " + std::to_string(rows) + " " + ctx.t("import.rows_detected")
                    + (wizard.invoices.is_array() && !wizard.invoices.empty()
                            ? " · " + std::to_string(wizard.invoices.size()) + " " + ctx.t("import.invoices_detected")
                            : "")
                    + (wizard.services.is_array() && !wizard.services.empty()
                            ? " · " + std::to_string(wizard.services.size()) + " " + ctx.t("import.services_detected")
                            : "")) });
    }

    // A .fattz's configuration and catalogue are taken only when the user leaves these ticked.
    Markup fattzChoices(const ViewContext& ctx, const ImportWizard& wizard)
    {
        // Starts empty. When there is no configuration object and no catalogue entries, nothing is
        // added to the preview card.
        Markup out;
        // config defaults to null, so this choice appears only after the file filled it with an
        // object.
        if (wizard.config.is_object()) {
            ui::Checkbox box;
            box.id = "import-apply-config";
            // The box mirrors the wizard's flag. Changing it fires import.applyConfig, and the
            // redrawn view then shows the new value.
            box.checked = wizard.applyConfig;
            box.label = ctx.t("import.apply_config_title");
            box.report = { .change = "import.applyConfig" };
            out += el("div", { { "class", "import-choice import-choice-warn" } },
                { ui::checkbox(box),
                    el("p", { { "class", "muted small" } }, { text(ctx.t("import.apply_config_help")) }) });
        }
        // This is the same test fileLine uses, so the checkbox appears exactly when a catalogue
        // count was announced.
        if (wizard.services.is_array() && !wizard.services.empty()) {
            ui::Checkbox box;
            box.id = "import-apply-services";
            box.checked = wizard.applyServices;
            // The label carries the number of catalogue entries. Example: with three entries it
            // ends in " (3)".
            box.label = ctx.t("import.apply_services_title") + " (" + std::to_string(wizard.services.size()) + ")";
            box.report = { .change = "import.applyServices" };
            out += el("div", { { "class", "import-choice import-choice-ok" } },
                { ui::checkbox(box),
                    el("p", { { "class", "muted small" } }, { text(ctx.t("import.apply_services_help")) }) });
        }
        return out;
    }

    // The hint counts the rows beyond the first PREVIEW_ROWS shown. Example: with 12 rows, 5 are
    // drawn and the hint says 7 more.
    Markup moreLine(const ViewContext& ctx, std::size_t total)
    {
        // With five rows or fewer, everything is already visible and the hint is omitted.
        if (total <= PREVIEW_ROWS)
            return {};
        return el("p", { { "class", "muted small" } },
            { text(ctx.t("import.preview_more", { { "n", std::to_string(total - PREVIEW_ROWS) } })) });
    }

    // ---- import stages ----

    Markup uploadStage(const ViewContext& ctx)
    {
        // A single picker serves every client format. The accept list gives both extensions and
        // MIME types, and the chosen file goes to import.file.
        auto card = el("section", { { "class", "card import-stage" }, { "id", "import-upload" } });
        card.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("import.upload_label")) }));
        card.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("import.upload_title")) }));
        card.add(el("p", { { "class", "muted" } }, { text(ctx.t("import.upload_help")) }));
        card.add(filePicker(IMPORT_FILE_ID, ctx.t("import.choose_file"), "import.file",
            ".csv,.tsv,.txt,.vcf,.fattz,text/csv,text/vcard", ui::Variant::Primary));
        card.add(el("p", { { "class", "muted small" } }, { text(ctx.t("import.format_help")) }));
        card.add(note(ctx.t("import.formats_supported_title"), ctx.t("import.formats_supported_body")));
        card.add(note(ctx.t("import.formats_warning_title"), ctx.t("import.formats_warning_body"), "note note-warn"));
        return card;
    }

    // Each column gets its own select with id import-map-<column>. The change report carries the
    // column index, so the action knows which mapping entry to replace.
    Markup fieldSelect(const ViewContext& ctx, std::size_t column, const std::string& chosen)
    {
        ui::Select choice;
        choice.id = "import-map-" + std::to_string(column);
        choice.report = { .change = "import.mapping", .args = { { "column", std::to_string(column) } } };
        // Ignore is always the first option, followed by every client import field in
        // CLIENT_IMPORT_FIELDS order.
        choice.options.push_back({ std::string(ex::IGNORE_COLUMN), ctx.t("import.field_ignore") });
        for (auto field : ex::CLIENT_IMPORT_FIELDS)
            choice.options.push_back({ std::string(field), ctx.t("import.field_" + std::string(field)) });
        // An empty mapping entry is shown as Ignore, so the select never lacks a selection.
        choice.selected = chosen.empty() ? std::string(ex::IGNORE_COLUMN) : chosen;
        return ui::select(choice);
    }

    Markup mappingStage(const ViewContext& ctx, const ImportWizard& wizard)
    {
        auto card = el("section", { { "class", "card import-stage" }, { "id", "import-mapping" } });
        // The eyebrow uses the generic CSV label whatever wizard.format holds, unlike the preview
        // stage.
        card.add(el("div", { { "class", "eyebrow" } }, { text(ctx.t("import.format_csv_generic")) }));
        card.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("import.mapping_title")) }));
        card.add(el("p", { { "class", "muted" } }, { text(ctx.t("import.mapping_intro")) }));
        card.add(fileLine(ctx, wizard, wizard.rows.size()));
        // When no column is mapped to name, an error note is shown. The continue button below
        // stays enabled regardless.
        bool hasName = std::find(wizard.mapping.begin(), wizard.mapping.end(), "name") != wizard.mapping.end();
        if (!hasName)
            card.add(note(ctx.t("import.warn_no_name_title"), ctx.t("import.warn_no_name_text"), "note note-err"));

        // The column count comes from the mapping, so indexing wizard.mapping[c] stays in range.
        // Headers or rows shorter than the mapping are padded with fallback titles and empty
        // cells.
        std::size_t columns = wizard.mapping.size();
        auto head = el("tr");
        for (std::size_t c = 0; c < columns; ++c) {
            std::string title = c < wizard.headers.size() ? wizard.headers[c] : std::string();
            // A missing or empty header becomes a 1-based fallback title. Example: the third
            // column becomes "Col 3".
            if (title.empty())
                title = ctx.t("import.col") + " " + std::to_string(c + 1);
            head.add(el("th", {},
                { el("div", { { "class", "import-col-title" } }, { text(title) }),
                    fieldSelect(ctx, c, wizard.mapping[c]) }));
        }
        auto body = el("tbody");
        // At most PREVIEW_ROWS sample rows are drawn. moreLine reports the remainder.
        for (std::size_t r = 0; r < std::min(PREVIEW_ROWS, wizard.rows.size()); ++r) {
            auto tr = el("tr");
            for (std::size_t c = 0; c < columns; ++c) {
                // Cells in ignored columns are greyed, so the user sees which data will be
                // dropped.
                bool ignored = wizard.mapping[c] == ex::IGNORE_COLUMN;
                std::string cell = c < wizard.rows[r].size() ? wizard.rows[r][c] : std::string();
                tr.add(el("td", { { "class", ignored ? "muted" : "" } }, { text(cell) }));
            }
            body.add(tr);
        }
        card.add(el("div", { { "class", "table-scroll" } },
            { el("table", { { "class", "table import-map-table" } }, { el("thead", {}, { head }), body }) }));
        card.add(moreLine(ctx, wizard.rows.size()));
        // Cancel resets the wizard. Continue hands the mapping to import.confirmMapping.
        card.add(ui::formActions({ ui::button({ .label = ctx.t("common.cancel"), .action = "import.reset" }),
            ui::button({ .label = ctx.t("import.continue"),
                .action = "import.confirmMapping",
                .variant = ui::Variant::Primary,
                .id = "import-continue" }) }));
        return card;
    }

    Markup duplicateChoice(const ViewContext& ctx, DuplicateAction chosen)
    {
        // The three radios share the name import-dup, so the browser keeps only one checked.
        auto box = el("fieldset", { { "class", "import-dup" }, { "id", "import-dup" } });
        box.add(el("legend", {}, { text(ctx.t("import.dup_action_title")) }));
        // The order is fixed: Skip, Overwrite, KeepBoth. duplicateActionName supplies each radio's
        // value, id suffix and translation keys.
        for (auto action : { DuplicateAction::Skip, DuplicateAction::Overwrite, DuplicateAction::KeepBoth }) {
            std::string name(duplicateActionName(action));
            ui::Radio radio;
            radio.id = "import-dup-" + name;
            radio.name = "import-dup";
            radio.value = name;
            radio.checked = action == chosen;
            radio.label = ctx.t("import.dup_" + name);
            radio.detail = ctx.t("import.dup_" + name + "_help");
            // The change report sends the mode name as text. The action turns it back into a
            // DuplicateAction.
            radio.report = { .change = "import.duplicates", .args = { { "mode", name } } };
            box.add(ui::radio(radio));
        }
        return box;
    }

    Markup previewStage(const ViewContext& ctx, const ImportWizard& wizard)
    {
        const auto& preview = wizard.preview;
        auto card = el("section", { { "class", "card import-stage" }, { "id", "import-preview" } });
        card.add(el("div", { { "class", "eyebrow" } }, { text(formatLabel(ctx, wizard.format)) }));
        card.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("import.preview_title")) }));
        card.add(el("p", { { "class", "muted" } }, { text(ctx.t("import.preview_intro")) }));
        // The row count here is the preview's rows, which may differ from the raw rows counted on
        // the mapping stage.
        card.add(fileLine(ctx, wizard, preview.rows.size()));
        // New rows are always green and duplicates amber. The error box turns red only when at
        // least one row failed.
        card.add(figures({ figure(ctx.t("import.stat_new"), preview.newCount, "import-stat-new", ui::Tone::Ok),
            figure(ctx.t("import.stat_dup"), preview.duplicateCount, "import-stat-dup", ui::Tone::Warn),
            figure(ctx.t("import.stat_err"), preview.errorCount, "import-stat-err",
                preview.errorCount > 0 ? ui::Tone::Err : ui::Tone::Neutral) }));
        std::vector<Markup> rows;
        for (std::size_t i = 0; i < std::min(PREVIEW_ROWS, preview.rows.size()); ++i) {
            const auto& row = preview.rows[i];
            // Error rows and duplicate rows get a row class. New rows get an empty class.
            auto tr = el("tr",
                { { "class",
                    row.kind == ex::ClientPreviewRow::Kind::Error           ? "row-err"
                        : row.kind == ex::ClientPreviewRow::Kind::Duplicate ? "row-warn"
                                                                            : "" } });
            // The same five client fields fill every row, with an em dash where a value is empty.
            for (const char* field : { "name", "email", "phone", "city", "country" })
                tr.add(el("td", {}, { text(dash(util::text(row.client, field))) }));
            rows.push_back(tr);
        }
        card.add(ui::table(
            { { ctx.t("import.field_name") }, { ctx.t("import.field_email") }, { ctx.t("import.field_phone") },
                { ctx.t("import.field_city") }, { ctx.t("import.field_country") } },
            rows, {}, "import-preview-table"));
        card.add(moreLine(ctx, preview.rows.size()));
        // The duplicate policy is asked only when the preview found duplicates. Otherwise the
        // wizard's current choice stays as it is.
        if (preview.duplicateCount > 0)
            card.add(duplicateChoice(ctx, wizard.duplicateAction));
        // For files that bring no configuration or catalogue, this adds nothing.
        card.add(fattzChoices(ctx, wizard));
        card.add(el("p", { { "class", "muted small" } }, { text(ctx.t("import.backup_notice")) }));
        // Execute is disabled only when nothing would change: no new or duplicate clients, no
        // invoices, and neither the configuration nor the catalogue ticked. Example: a file whose
        // rows are all errors, with no extras, leaves it disabled. Duplicates keep it enabled even
        // under Skip.
        card.add(ui::formActions({ ui::button({ .label = ctx.t("common.cancel"), .action = "import.reset" }),
            ui::button({ .label = ctx.t("import.execute"),
                .action = "import.execute",
                .variant = ui::Variant::Primary,
                .id = "import-execute",
                .disabled = preview.newCount + preview.duplicateCount == 0
                    && !(wizard.invoices.is_array() && !wizard.invoices.empty()) && !wizard.applyConfig
                    && !wizard.applyServices }) }));
        return card;
    }

    // The translated issue labels are joined with ", ". An empty list gives an empty string.
    std::string issuesText(const ViewContext& ctx, const std::vector<ex::ClientIssue>& issues)
    {
        std::string joined;
        for (auto issue : issues) {
            if (!joined.empty())
                joined += ", ";
            joined += ctx.t(ex::clientIssueKey(issue));
        }
        return joined;
    }

    Markup doneStage(const ViewContext& ctx, const ImportWizard& wizard)
    {
        const auto& results = wizard.results;
        auto card = el("section", { { "class", "card import-stage" }, { "id", "import-done" } });
        card.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("import.done_title")) }));
        card.add(el("p", { { "class", "muted" } }, { text(ctx.t("import.done_intro")) }));
        // The error count is the size of the failed-row list, so it always matches the folded list
        // below.
        card.add(figures({ figure(ctx.t("import.done_imported"), results.imported, "import-done-new", ui::Tone::Ok),
            figure(ctx.t("import.done_updated"), results.updated, "import-done-upd", ui::Tone::Neutral),
            figure(ctx.t("import.done_skipped"), results.skipped, "import-done-skip", ui::Tone::Warn),
            figure(ctx.t("import.done_errors"), results.errors.size(), "import-done-err",
                results.errors.empty() ? ui::Tone::Neutral : ui::Tone::Err) }));
        // The invoice section appears only when the import touched invoices, imported or skipped.
        // The explanation for skips appears only when there were some.
        if (results.invoicesImported + results.invoicesSkipped > 0) {
            auto section = el("section", { { "class", "import-invoices" }, { "id", "import-done-invoices" } });
            section.add(el("h3", { { "class", "section-title" } }, { text(ctx.t("import.invoices_section")) }));
            section.add(figures(
                { figure(ctx.t("import.done_imported"), results.invoicesImported, "import-done-inv-new", ui::Tone::Ok),
                    figure(ctx.t("import.done_skipped"), results.invoicesSkipped, "import-done-inv-skip",
                        ui::Tone::Warn) }));
            if (results.invoicesSkipped > 0)
                section.add(el("p", { { "class", "muted small" } }, { text(ctx.t("import.invoices_skipped_help")) }));
            card.add(section);
        }
        if (!results.errors.empty()) {
            auto list = el("ul", { { "class", "import-errors" } });
            // Each failed row is listed as "Row N · name · issues", using the row number the
            // results hold.
            for (const auto& failed : results.errors)
                list.add(el("li", {},
                    { text(ctx.t("import.row") + " " + std::to_string(failed.row) + " · " + failed.name + " · "
                        + issuesText(ctx, failed.issues)) }));
            // The list sits inside a details element, folded by default. Its summary shows the
            // number of failures.
            card.add(el("details", { { "class", "import-errors-fold" }, { "id", "import-errors" } },
                { el("summary", {},
                      { text(ctx.t("import.errors_show") + " (" + std::to_string(results.errors.size()) + ")") }),
                    list }));
        }
        // This notice is shown on every completed import, whatever the counts.
        card.add(el("p", { { "class", "muted small" } }, { text(ctx.t("import.undo_available")) }));
        card.add(ui::formActions({ ui::button({ .label = ctx.t("import.import_another"), .action = "import.reset" }),
            ui::button({ .label = ctx.t("import.go_to_clients"),
                .action = "goto",
                .variant = ui::Variant::Primary,
                .args = { { "view", "clients" } },
                .id = "import-go-clients" }) }));
        return card;
    }

    // Picks the _one key only when n is 1, and _other for every other count, including 0. The
    // number goes in as the n placeholder.
    std::string plural(const ViewContext& ctx, std::string_view base, std::size_t n)
    {
        return ctx.t(std::string(base) + (n == 1 ? "_one" : "_other"), { { "n", std::to_string(n) } });
    }

    // ---- catalogue import ----

    std::string serviceFieldLabel(const ViewContext& ctx, std::string_view field)
    {
        // unitPrice is the one field whose translation key differs from its field name. Every
        // other field uses svc.f_<field>.
        if (field == "unitPrice")
            return ctx.t("svc.f_unit_price");
        return ctx.t("svc.f_" + std::string(field));
    }

    // Reads one cell with bounds checks. A missing row or a short row yields an empty string, so
    // ragged sheets draw blanks and never index out of range.
    std::string columnText(const ex::Sheet& rows, std::size_t row, std::size_t column)
    {
        if (row >= rows.size() || column >= rows[row].size())
            return {};
        return rows[row][column].text;
    }

    Markup mappingLines(const ViewContext& ctx, const ServiceImportDialog& dialog)
    {
        std::size_t columns = dialog.mapping.size();
        auto list = el("div", { { "class", "svcx-map" } });
        // With a header row, row 0 holds the titles, so the sample value comes from row 1.
        std::size_t sampleRow = dialog.hasHeader ? 1 : 0;
        for (std::size_t c = 0; c < columns; ++c) {
            // Without a header, or with an empty header cell, columns are titled by 1-based
            // position, as in "#2".
            std::string title = dialog.hasHeader ? columnText(dialog.rows, 0, c) : std::string();
            if (title.empty())
                title = "#" + std::to_string(c + 1);
            std::string sample = columnText(dialog.rows, sampleRow, c);
            // The length is measured in UTF-16 units. Example: a 30-unit sample is cut to 24 units
            // and gets an ellipsis.
            if (util::utf16Length(sample) > SAMPLE_CHARS)
                sample = util::cutUtf16(sample, SAMPLE_CHARS) + "…";
            ui::Select choice;
            choice.id = "svcx-map-" + std::to_string(c);
            choice.report = { .change = "svcx.mapping", .args = { { "column", std::to_string(c) } } };
            choice.extra = { { "aria-label", title } };
            // The ignore option's value is the empty string, so an unmapped column appears as an
            // empty entry in dialog.mapping.
            choice.options.push_back({ "", "— " + ctx.t("svc.import_ignore") + " —" });
            for (auto field : ex::SERVICE_IMPORT_FIELDS)
                choice.options.push_back({ std::string(field), serviceFieldLabel(ctx, field) });
            // The select shows the mapping entry as stored. The actions keep one entry per column,
            // and that entry is indexed here by c.
            choice.selected = dialog.mapping[c];
            list.add(el("div", { { "class", "svcx-map-row" } },
                { el("div", { { "class", "svcx-map-title" } }, { text(title) }),
                    el("div", { { "class", "svcx-map-sample muted mono" } }, { text(sample) }), ui::select(choice) }));
        }
        return list;
    }

    // name and unitPrice must each be mapped to at least one column. The labels of any that are
    // not come back in that order.
    std::vector<std::string> missingColumns(const ViewContext& ctx, const ServiceImportDialog& dialog)
    {
        std::vector<std::string> missing;
        for (const char* field : { "name", "unitPrice" })
            if (std::find(dialog.mapping.begin(), dialog.mapping.end(), field) == dialog.mapping.end())
                missing.push_back(serviceFieldLabel(ctx, field));
        return missing;
    }

    Markup rejectedList(const ViewContext& ctx, const std::vector<ex::RejectedRow>& rejected)
    {
        auto list = el("ul", { { "class", "svcx-rejected" }, { "id", "svcx-rejected" } });
        // At most REJECTED_SHOWN rejected rows are listed. If there are more, a lone "…" item
        // follows.
        for (std::size_t i = 0; i < std::min(REJECTED_SHOWN, rejected.size()); ++i) {
            const auto& row = rejected[i];
            list.add(el("li", {},
                { text(ctx.t("svc.import_line") + " " + std::to_string(row.line) + " · " + dash(row.name) + " — "
                    + ctx.t("svc.import_r_" + row.reason)) }));
        }
        if (rejected.size() > REJECTED_SHOWN)
            list.add(el("li", {}, { text("…") }));
        return list;
    }

    Markup importSummary(const ViewContext& ctx, const ServiceImportDialog& dialog)
    {
        // Requires dialog.result to be set. renderServiceImportOverlay calls this only after
        // checking it.
        const auto& result = *dialog.result;
        Markup body;
        body += figures({ figure(ctx.t("svc.import_new"), result.created, "svcx-done-new", ui::Tone::Ok),
            figure(ctx.t("svc.import_upd"), result.updated, "svcx-done-upd", ui::Tone::Neutral),
            figure(ctx.t("svc.import_skipped"), result.skipped, "svcx-done-skip", ui::Tone::Neutral) });
        // Each extra remark gets a line only when its count is positive, so a clean import shows
        // only the three figures.
        auto line = [&](const char* key, std::size_t n) {
            if (n > 0)
                body += el("p", { { "class", "small" } }, { text(ctx.t(key, { { "n", std::to_string(n) } })) });
        };
        line("svc.import_dup_in_file", result.repeats);
        line("svc.import_vat_replaced", result.vatReplaced);
        line("svc.import_price_ambiguous", result.priceAmbiguous);
        // Rejected rows are counted in red and listed, capped by rejectedList.
        if (!result.rejected.empty()) {
            body += el("p", { { "class", "small tone-err" } },
                { text(ctx.t("svc.import_bad") + " (" + std::to_string(result.rejected.size()) + ")") });
            body += rejectedList(ctx, result.rejected);
        }
        // The summary reuses the dialog's id and title id, replacing the mapping form in place.
        // Undo fires svcx.undo. Close, the backdrop and Escape all fire svcx.close.
        return ui::dialog({ .title = ctx.t("svc.import_done"),
            .body = body,
            .actions = { ui::button({ .label = ctx.t("svc.import_undo"), .action = "svcx.undo", .id = "svcx-undo" }),
                ui::button({ .label = ctx.t("common.close"),
                    .action = "svcx.close",
                    .variant = ui::Variant::Primary,
                    .id = "svcx-close" }) },
            .id = SVC_DIALOG_ID,
            .eyebrow = dialog.fileName,
            .titleId = "svcx-title",
            .backdropAction = "svcx.close",
            .escapeAction = "svcx.close" });
    }

}

// Each stage is drawn under the same page header. Only the card changes as the stage moves from
// upload to mapping, preview and done.
html::Markup renderImportView(const ViewContext& ctx)
{
    const auto& wizard = screenOf(ctx).wizard;
    Markup page = pageHead(ctx, ctx.t("import.section_label"), ctx.t("import.title"), ctx.t("import.intro"));
    switch (wizard.stage) {
    case Stage::Upload:
        page += uploadStage(ctx);
        break;
    case Stage::Mapping:
        page += mappingStage(ctx, wizard);
        break;
    case Stage::Preview:
        page += previewStage(ctx, wizard);
        break;
    case Stage::Done:
        page += doneStage(ctx, wizard);
        break;
    }
    // The wrapper id matches the view name clients-import.
    return el("div", { { "class", "page exchange-page" }, { "id", "clients-import" } }, { page });
}

html::Markup renderExportView(const ViewContext& ctx)
{
    const auto& state = ctx.state();
    const auto& page = screenOf(ctx).exportPage;
    const Json& clientList = state.clients;
    // When the client list is not an array, it is treated as empty, and the page shows the "no
    // clients yet" text.
    std::size_t total = clientList.is_array() ? clientList.size() : 0;
    // The selected count is the number of stored ids, not the visible matches. A search narrows
    // the list but not the count or the download.
    std::size_t selected = page.selectedIds.size();

    Markup out = pageHead(ctx, ctx.t("export.section_label"), ctx.t("export.title"), ctx.t("export.intro"));

    auto content = el("section", { { "class", "card" }, { "id", "export-content" } });
    content.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("export.section_content")) }));
    content.add(el("p", { { "id", "export-count" } },
        { text(ctx.t("export.clients_label") + " " + std::to_string(selected) + " / " + std::to_string(total) + " "
            + ctx.t("export.selected_label")) }));
    if (total == 0) {
        content.add(el("p", { { "class", "muted" } }, { text(ctx.t("export.no_clients_yet")) }));
    } else {
        // The search box and the select-all and select-none buttons appear only when there are
        // more than five clients. Each keystroke fires export.search.
        if (total > 5) {
            ui::TextInput search;
            search.id = EXPORT_SEARCH_ID;
            search.type = "search";
            search.value = page.search;
            search.placeholder = ctx.t("export.search_ph");
            search.report = { .input = "export.search" };
            search.extra = { { "aria-label", ctx.t("export.search_ph") } };
            content.add(ui::toolbar({ ui::textInput(search),
                ui::button({ .label = ctx.t("export.select_all"), .action = "export.all", .size = ui::Size::Small }),
                ui::button(
                    { .label = ctx.t("export.select_none"), .action = "export.none", .size = ui::Size::Small }) }));
        }
        // Matches are positions in state.clients. Each one is used below both to index the client
        // and to build a checkbox id.
        auto matches = exportMatches(clientList, page.search);
        auto list = el("div",
            { { "class", total > 8 ? "export-list scroll" : "export-list" }, { "id", EXPORT_LIST_ID },
                { "role", "group" } });
        // When the search matches nothing, the no-results text takes the list's place.
        if (matches.empty())
            list.add(el("p", { { "class", "muted" } }, { text(ctx.t("export.no_results")) }));
        for (std::size_t index : matches) {
            const Json& client = clientList[index];
            std::string id = util::text(client, "id");
            std::string label = dash(util::text(client, "name"));
            for (const char* field : { "email", "city" })
                if (std::string value = util::text(client, field); !value.empty())
                    label += " · " + value;
            ui::Checkbox box;
            // The checkbox id uses the client's position, while the toggle action receives the
            // client's id.
            box.id = "export-c-" + std::to_string(index);
            // A box is checked when its client's id is among the selected ids, found by a linear
            // search of the selection.
            box.checked = std::find(page.selectedIds.begin(), page.selectedIds.end(), id) != page.selectedIds.end();
            box.label = label;
            box.report = { .change = "export.toggle", .args = { { "id", id } } };
            list.add(ui::checkbox(box));
        }
        content.add(list);
    }
    out += content;

    auto format = el("section", { { "class", "card" }, { "id", "export-format" } });
    format.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("export.section_format")) }));
    // The format radios share the name export-format. Each key fills the radio's id, value,
    // translation keys and the format argument of export.format.
    for (auto [value, key] : { std::pair { ExportFormat::Csv, "csv" }, std::pair { ExportFormat::VCard, "vcard" } }) {
        ui::Radio radio;
        radio.id = std::string("export-fmt-") + key;
        radio.name = "export-format";
        radio.value = key;
        radio.checked = page.format == value;
        radio.label = ctx.t(std::string("export.fmt_") + key + "_title");
        radio.detail = ctx.t(std::string("export.fmt_") + key + "_help");
        radio.report = { .change = "export.format", .args = { { "format", key } } };
        format.add(ui::radio(radio));
    }
    out += format;

    auto preview = el("section", { { "class", "card" }, { "id", "export-preview" } });
    preview.add(el("h2", { { "class", "section-title" } }, { text(ctx.t("export.preview_label")) }));
    // The count line uses the plural keys, so one client and several clients read differently.
    preview.add(el("p", {}, { text(plural(ctx, "plural.client", selected)) }));
    // The size estimate is built from the selected count alone, with the other estimate inputs
    // zero or false.
    preview.add(el("p", { { "class", "muted mono" } },
        { text("~ " + ex::formatBytes(ex::estimateExportBytes(selected, 0, false, 0))) }));
    // Cancel returns to the clients view. Download stays disabled until at least one client is
    // selected.
    preview.add(ui::formActions(
        { ui::button({ .label = ctx.t("common.cancel"), .action = "goto", .args = { { "view", "clients" } } }),
            ui::button({ .label = ctx.t("export.download"),
                .action = "export.run",
                .variant = ui::Variant::Primary,
                .id = "export-download",
                .disabled = selected == 0 }) }));
    out += preview;
    return el("div", { { "class", "page exchange-page" }, { "id", "clients-export" } }, { out });
}

// The import picker is always shown on the catalogue page. The export button appears only when the
// catalogue is a non-empty array.
html::Markup renderServiceActions(const ViewContext& ctx)
{
    Markup out = filePicker(SVC_IMPORT_FILE_ID, ctx.t("svc.import_btn"), "svcx.file",
        ".xlsx,.csv,.tsv,.txt,text/csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        ui::Variant::Default, ctx.t("svc.import_formats"));
    const Json& services = ctx.state().services;
    if (services.is_array() && !services.empty())
        out += ui::button({ .label = ctx.t("svc.export_btn"), .action = "svcx.export", .id = "svcx-export" });
    return out;
}

html::Markup renderServiceImportOverlay(const ViewContext& ctx)
{
    const auto& dialog = screenOf(ctx).svcImport;
    // Nothing is drawn unless the dialog is open and the current view is services. Leaving the
    // page keeps the dialog's state but hides the dialog.
    if (!dialog.open || ctx.ui().view != "services")
        return {};
    // Once an import has run, its summary and undo replace the mapping form until the dialog is
    // closed.
    if (dialog.result)
        return importSummary(ctx, dialog);

    Markup body;
    body += el("p", { { "class", "muted" } }, { text(ctx.t("svc.import_intro")) });
    ui::Checkbox header;
    header.id = "svcx-has-header";
    header.checked = dialog.hasHeader;
    header.label = ctx.t("svc.import_has_header");
    // Toggling the header row fires svcx.header. This changes both the column titles and which row
    // the samples come from.
    header.report = { .change = "svcx.header" };
    body += ui::checkbox(header);
    body += mappingLines(ctx, dialog);

    auto missing = missingColumns(ctx, dialog);
    bool canImport = false;
    // The missing labels are joined with " + ", as in "Name + Unit price". The preview is not
    // drawn until both required columns are mapped.
    if (!missing.empty()) {
        std::string cols;
        for (const auto& label : missing)
            cols += (cols.empty() ? "" : " + ") + label;
        body += el("div", { { "class", "note note-err" }, { "id", "svcx-missing" } },
            { text(ctx.t("svc.import_need_cols", { { "cols", cols } })) });
    } else if (dialog.preview) {
        const auto& preview = *dialog.preview;
        // Import is possible when there is at least one new entry, or updates with overwrite
        // chosen. Example: 0 new and 4 updates under skip leaves confirm disabled.
        canImport = !preview.creations.empty() || (!preview.updates.empty() && dialog.overwrite);
        body += figures({ figure(ctx.t("svc.import_new"), preview.creations.size(), "svcx-new", ui::Tone::Ok),
            figure(ctx.t("svc.import_upd"), preview.updates.size(), "svcx-upd", ui::Tone::Neutral),
            figure(ctx.t("svc.import_bad"), preview.rejected.size(), "svcx-bad",
                preview.rejected.empty() ? ui::Tone::Neutral : ui::Tone::Err) });
        if (preview.repeats > 0) {
            std::string names;
            // At most the first three repeated names are listed, separated by " · ".
            for (std::size_t i = 0; i < std::min<std::size_t>(3, preview.repeatedNames.size()); ++i)
                names += (i ? " · " : "") + preview.repeatedNames[i];
            // The ellipsis depends on the repeat count, not on how many names were listed.
            if (preview.repeats > 3)
                names += " …";
            auto warn = el("div", { { "class", "note note-warn" }, { "id", "svcx-repeats" } });
            warn.add(el("p", {}, { text(ctx.t("svc.import_dup_warn", { { "n", std::to_string(preview.repeats) } })) }));
            warn.add(el("p", { { "class", "small" } }, { text(names) }));
            // When no column is mapped to code, a hint is added to the repeat warning.
            if (std::find(dialog.mapping.begin(), dialog.mapping.end(), "code") == dialog.mapping.end())
                warn.add(el("p", { { "class", "small muted" } }, { text(ctx.t("svc.import_dup_hint")) }));
            body += warn;
        }
        // The skip or overwrite choice is offered only when some rows would update existing
        // entries. Its boolean is stored in dialog.overwrite.
        if (!preview.updates.empty()) {
            auto box = el("fieldset", { { "class", "svcx-dup" } });
            box.add(el("legend", {}, { text(ctx.t("svc.import_dup")) }));
            for (auto [value, key] : { std::pair { false, "skip" }, std::pair { true, "overwrite" } }) {
                ui::Radio radio;
                radio.id = std::string("svcx-dup-") + key;
                radio.name = "svcx-dup";
                radio.value = key;
                radio.checked = dialog.overwrite == value;
                radio.label = ctx.t(std::string("svc.import_dup_") + key);
                radio.report = { .change = "svcx.duplicates", .args = { { "mode", key } } };
                box.add(ui::radio(radio));
            }
            body += box;
        }
    }
    // Confirm stays disabled while columns are missing, while no preview exists, or when the
    // preview leaves nothing to do.
    return ui::dialog({ .title = ctx.t("svc.import_title"),
        .body = body,
        .actions = { ui::button({ .label = ctx.t("common.cancel"), .action = "svcx.close" }),
            ui::button({ .label = ctx.t("svc.import_confirm"),
                .action = "svcx.confirm",
                .variant = ui::Variant::Primary,
                .id = "svcx-confirm",
                .disabled = !canImport }) },
        .id = SVC_DIALOG_ID,
        .eyebrow = dialog.fileName,
        .titleId = "svcx-title",
        .backdropAction = "svcx.close",
        .escapeAction = "svcx.close" });
}

}
