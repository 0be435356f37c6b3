#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/state.h"
#include "core/util/json.h"

namespace fenira::model {

// The live client record with that id, or nullptr.
const Json* findClient(const State& state, std::string_view id);
Json* findClient(State& state, std::string_view id);

// The client for an invoice's documents: the snapshot frozen at save, else the live record, else null.
Json invoiceClient(const State& state, const Json& invoice);

// Invoice records (invoices, credit notes, templates share the collection). These are the one place of each rule;
// invoicing, the QR-bill, the client views and the documents all ask here.
// A credit note has kind "credit_note"; a record without kind is an invoice.
bool isCreditNote(const Json& invoice);
// A template (isTemplate truthy) is a pattern for new invoices: never numbered, never counted as a document.
bool isTemplate(const Json& invoice);
// The reference number: the number frozen at issue (_issuedNumber), else the number, else "". A field counts only
// when it is truthy, so the screen, the clash check and the printed QR reference always agree.
std::string invoiceRefNumber(const Json& invoice);
// The number a person reads: the current number (a renumbering changes it), else the reference number. The list,
// the detail, the client's history and the PDF show this one; the QR reference keeps invoiceRefNumber.
std::string invoiceShownNumber(const Json& invoice);
// The currency of a document: its own, else the profile's, else CHF.
std::string invoiceCurrency(const State& state, const Json& invoice);
// Issued: a frozen number, a number the user typed (_numberProvisional false), or an import origin.
bool isIssued(const Json& invoice);

// A hybrid logical clock "millis.counter".
struct Clock {
    std::int64_t millis = 0;
    std::int64_t counter = 0;
    auto operator<=>(const Clock&) const = default;
};
std::optional<Clock> parseClock(std::string_view text);
std::string formatClock(const Clock& clock);

// Records an explicit user deletion for synchronisation; does nothing unless config.sync.enabled.
// `coll` is the collection name ("invoices", "clients", ...). Never fails.
void recordTombstone(
    State& state, std::string_view id, std::string_view coll, std::string_view deviceId, std::int64_t nowMs);

}
