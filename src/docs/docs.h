#pragma once

#include <cairo.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"
#include "core/reminders/reminders.h"
#include "core/seal/seal.h"
#include "core/util/util.h"
#include "docs/layout.h"

// Printed documents: the invoice and credit note with the Swiss QR-bill payment part, laid out in millimetres
// with cairo + pango and written as vector PDF, PNG pages or drawn into a print context. Everything here can
// run on a worker thread; a Document must not be drawn from two threads at once.
namespace fenira::docs {

// ---- Appearance of the document header ----

struct DocAppearance {
    double logo = 22, name = 24, seal = 20;
    double logoW = 57.2, logoCompact = 14, logoCompactW = 33.6;
    double remLogo = 18, remLogoW = 55, remLogoCompact = 10, remLogoCompactW = 48;
    double nameFitted = 24, nameCompact = 15, remName = 22, remNameCompact = 13;
    double headerBand = 28, remBand = 24;
};

// Size settings of the profile (docLogoSize, docNameSize, docSealSize) with defaults and limits; derived
// values rounded to 0.1. `nameFitted` is the business name's fitted size (fitNameSize).
DocAppearance docAppearance(const Json& config);

// The business name shrinks to one line: max(11, min(maxSize, available pt / (characters × 0.52))).
double fitNameSize(std::string_view name, double maxSize, bool hasLogo, double logoHeight);

struct NameFont {
    std::string_view key;
    std::string_view family; // an embedded face
    bool italic = false;
};
const std::vector<NameFont>& DOC_NAME_FONTS();
// The face of config.docNameFont; an unknown key gives 'serif-italic'.
const NameFont& docNameFont(const Json& config);

// "Invoice F-2026-0027", "Reminder 2 F-2026-0027": in the interface language, forbidden file-name characters
// and white-space runs become one blank; "documento" when empty. `reminder` null for the invoice itself.
std::string docFilenameBase(const Json& invoice, const Json* reminder, std::string_view interfaceLang);

// ---- A laid-out document ----

struct Document {
    std::string number; // document number (continuation labels)
    std::string fileBase; // docFilenameBase
    std::string title; // PDF metadata title
    std::string lang; // document language
    std::string qrPayload; // the QR-bill data string drawn on it, "" without payment part
    std::vector<Page> pages;
    Composition composition; // placement facts of the payment part
};

// One line per item: "page kind x y w h text" (mm, 2 decimals). The golden files and geometry checks read it.
std::string layoutDump(const Document& document);

// ---- The invoice and credit note ----

struct SealView {
    std::string shortCode;
    std::string qrText; // the seal's compact link when it has one, else its full link
    std::string payloadUrl; // the full link (the card on screen, the in-app check)
    std::string keyFingerprint; // "XXXX-XXXX" of the signing key, printed beside the short code
};

struct InstalmentView {
    std::string date; // YYYY-MM-DD
    std::string label; // "" gives "Installment {n}"
    double amount = 0;
    double interest = 0; // simple interest of this instalment (0 without a rate)
};

// Everything the document needs besides the records: computed by invoicing and qrbill (see invoiceDocInput).
struct InvoiceDocInput {
    Json invoice;
    Json client; // the frozen snapshot (invoiceClient), null without client
    Json config;
    std::string lang; // document language (resolvePrintLang)
    std::string interfaceLang; // file name language
    Json totals; // calcInvoice as a record (totalsToJson)
    std::vector<double> lineNets; // lineNet of each line, in order
    std::string qrPayload; // non-empty when the invoice gets a QR-bill
    std::string relatedNumber; // credit note: the related invoice's current number
    std::string bankName, bankBic;
    std::string iban; // billing IBAN, compact
    std::string creditorReference; // RF... or "" when none can be made
    std::string referenceNumber; // invoiceRefNumber
    std::optional<SealView> seal;
    std::vector<InstalmentView> plan; // enabled instalment plan, else empty
    double planInterestRate = 0; // annual percent, 0 without interest
    double planInterestTotal = 0; // rounded to centimes
};

Document buildInvoiceDocument(const InvoiceDocInput& input);

// The input for an invoice of the state: client snapshot, totals, QR-bill payload, references, bank.
// `uiLang` is the interface language. With `sealing` (the business key, see app/seal) a document whose seal is
// switched on is sealed; a seal that cannot be made leaves `seal` empty and the document prints without it.
// Fails with ErrorCode::InvoiceNotFound.
Result<InvoiceDocInput> invoiceDocInput(const model::State& state, std::string_view invoiceId, std::string_view uiLang,
    const seal::SealInput* sealing = nullptr);

// The seal drawn on a document: sealed anew on each call (the short code stays, the signature changes).
Result<SealView> sealView(const Json& invoice, const Json& client, const Json& config, const seal::SealInput& sealing);

// invoiceDocInput + buildInvoiceDocument: what the preview, printing and export call.
Result<Document> renderInvoiceDocument(const model::State& state, std::string_view invoiceId, std::string_view uiLang,
    const seal::SealInput* sealing = nullptr);

// The warning to confirm before printing a document whose QR-bill data string fails validation: the first two
// error messages joined by " · " (for qr.invalid_warn's {err}); "" when valid or without payment part.
std::string qrInvalidWarning(const Document& document);

// ---- The reminder letter ----

// Everything the letter needs: the texts and amounts of core reminders in the document language, and the
// QR-bill data string for the amount due with the invoice's own reference (empty: bank details instead).
struct ReminderDocInput {
    Json invoice;
    Json reminder;
    Json client; // the frozen snapshot (invoiceClient)
    Json config;
    std::string lang; // document language (resolvePrintLang): the client's, not the screen's
    std::string interfaceLang; // file name language
    reminders::ReminderLetter letter;
    std::string qrPayload;
    std::string iban, bankName, bankBic;
};

Result<ReminderDocInput> reminderDocInput(
    const model::State& state, const Json& invoice, const Json& reminder, std::string_view uiLang);
Document buildReminderDocument(const ReminderDocInput& input);
// The letter of one reminder of an invoice (the batch export's ReminderRenderer).
Result<Document> renderReminderDocument(
    const model::State& state, const Json& invoice, const Json& reminder, std::string_view uiLang);
// By ids; fails with ErrorCode::InvoiceNotFound when the invoice or its reminder is gone.
Result<Document> renderReminderById(
    const model::State& state, std::string_view invoiceId, std::string_view reminderId, std::string_view uiLang);

// ---- The QR-bill payment part ----

// The fold hint and the 210 × 105 mm payment part (receipt and payment part) drawn from the data string alone,
// so that the printed text and the scanned data always agree; texts in `lang`. Items relative to the foot's top.
Foot buildPaymentPart(std::string_view payload, std::string_view lang);

// ---- The recovery-key sheet ----

// One A4 page: the product name, the title, the key in a bordered monospaced box and the keep-safe note, in
// `lang`. The key never appears in the layout dump.
Document buildRecoveryKeySheet(std::string_view recoveryKey, std::string_view lang);

// ---- Output ----

// The whole document as PDF bytes (A4, fonts embedded, text selectable).
Result<std::string> pdfBytes(const Document& document);
// Writes the PDF through a temporary file and a rename, so a failed write never leaves half a file.
Result<void> writePdf(const Document& document, const std::string& path);
// Page `index` (0-based) as PNG bytes at `dpi` (96 on screen, 150-300 for zoom).
Result<std::string> renderPagePng(const Document& document, int index, double dpi);
// Draws page `index` on a context whose user unit is `unitsPerMm` per millimetre (a GtkPrintOperation
// draw-page callback with the unit set to GTK_UNIT_POINTS passes PT_PER_MM). The page's white background
// is painted too.
void drawPage(const Document& document, int index, cairo_t* cr, double unitsPerMm = PT_PER_MM);

// ---- Batch export ----

struct BatchSummary {
    int exported = 0; // invoices written
    int failed = 0; // invoices and reminders not written
    int reminders = 0; // reminder letters written
    bool cancelled = false;
    std::vector<std::string> failedNames;
    std::optional<Error> firstError; // shown in words (batchSummaryLines), its detail only logged
    std::vector<std::string> files; // in the order of the selection
};

// Progress: items finished so far and the total, called from the worker threads (serialised).
using BatchProgress = std::function<void(int done, int total)>;

// Lays out one reminder letter of an invoice (provided by the reminders module).
using ReminderRenderer = std::function<Result<Document>(
    const model::State& state, const Json& invoice, const Json& reminder, std::string_view uiLang)>;

struct BatchOptions {
    BatchProgress progress;
    const std::atomic<bool>* cancel = nullptr; // checked before each document
    int threads = 0; // 0: one per core
    ReminderRenderer reminder; // unset: renderReminderDocument
    std::optional<seal::SealInput> sealing; // unset: the documents print without seal
};

// Exports the selected invoices into `dir`: for each its PDF as base.pdf (base_2.pdf, base_3.pdf... when the
// name is already used in this run), then its reminders by ascending level. Documents are laid out on worker
// threads; names are assigned and files written in selection order whatever thread finishes first. One
// failure never stops the others; a missing invoice fails as "#" + id.
BatchSummary exportInvoices(const model::State& state, const std::vector<std::string>& ids, const std::string& dir,
    std::string_view uiLang, const BatchOptions& options = {});

// The summary texts (batch.done / batch.done_some, batch.done_reminders, batch.done_in, batch.failed_list, then the
// first error's text).
std::vector<std::string> batchSummaryLines(const BatchSummary& summary, const std::string& dir, std::string_view lang);

// `fenira export-pdf --data-dir DIR --out DIR [--invoice ID]...` on an already loaded vault payload:
// writes the same files as the batch export (all invoices and credit notes when no --invoice is given,
// templates excluded). Returns the process exit code: 0 all written, 1 some failed, 2 usage error.
int runExportPdf(const std::vector<std::string>& args, const Json& payload, std::string_view uiLang, std::ostream& out,
    std::ostream& err);

}
