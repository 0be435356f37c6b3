/*
 * Builds, in one header-only inline function, a large generated book for the list benches by
 * replacing the clients and invoices of the given state. The client records come first because
 * invoices refer to them by id and some copy them whole as a snapshot.
 */
#pragma once

#include <cstdio>
#include <string>

#include "core/model/model.h"

namespace fenira::bench {

// A large book for the list benches: 500 clients and 20,000 invoices over three years, with accents in
// names and descriptions, every second invoice with a frozen client, one in 25 a credit note, one in 40 in EUR.
inline void fillLargeBook(model::State& s)
{
    const char* names[]
        = { "Müller AG", "Rossi SA", "Schneider & Co.", "Crèmerie Dubois", "Bäckerei Zürcher", "Studio Ñandú" };
    const char* cities[] = { "Zürich", "Lugano", "Genève", "Bern", "Neuchâtel", "Chur" };
    const char* work[] = { "Beratung Frühling", "Gartenpflege", "Webseite Überarbeitung", "Réparation chauffage",
        "Consulenza fiscale" };
    s.clients = Json::array();
    s.invoices = Json::array();
    // Names and cities both cycle by c % 6, so each name always comes with the same city.
    for (int c = 0; c < 500; ++c)
        s.clients.push_back(Json { { "id", "c" + std::to_string(c) },
            { "name", std::string(names[c % 6]) + " " + std::to_string(c) }, { "city", cities[c % 6] } });
    for (int i = 0; i < 20000; ++i) {
        // Indices 0 to 7,999 fall in 2024 and 8,000 to 15,999 in 2025, leaving only 4,000 for
        // 2026; numbers restart at 0001 each year, so i = 8000 gives "F-2025-0001".
        int year = 2024 + i / 8000;
        char number[32];
        std::snprintf(number, sizeof number, "F-%d-%04d", year, i % 8000 + 1);
        char date[16];
        // Month 1 to 12 and day 1 to 28, so every date exists; the due date is set to the same
        // day.
        std::snprintf(date, sizeof date, "%d-%02d-%02d", year, i % 12 + 1, i % 28 + 1);
        Json items = Json::array();
        // Each invoice gets 1 to 4 lines, with descriptions taken in turn from the five texts.
        for (int l = 0; l < 1 + i % 4; ++l)
            items.push_back(Json { { "description", work[(i + l) % 5] }, { "qty", 1 + l }, { "price", 80.5 + i % 300 },
                { "vatRate", 8.1 }, { "code", "A-" + std::to_string(l) } });
        // Every 25th record is a credit note, every third is paid and every seventh has notes;
        // clients are assigned by i % 500, so each gets 40 invoices.
        Json record = { { "id", "inv" + std::to_string(i) }, { "kind", i % 25 == 0 ? "credit_note" : "invoice" },
            { "number", number }, { "date", date }, { "dueDate", date }, { "clientId", "c" + std::to_string(i % 500) },
            { "status", i % 3 == 0 ? "paid" : "open" }, { "notes", i % 7 == 0 ? "Danke für Ihren Auftrag" : "" },
            { "items", items } };
        // A copy of the client record as it is now, stored on even indices.
        if (i % 2 == 0)
            record["clientSnapshot"] = s.clients[static_cast<std::size_t>(i % 500)];
        // Every EUR invoice is also even, so it has a snapshot too; indices divisible by 200 are
        // EUR credit notes.
        if (i % 40 == 0)
            record["currency"] = "EUR";
        s.invoices.push_back(std::move(record));
    }
}

}
