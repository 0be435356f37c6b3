/*
 * Provides the shared fixtures for the backup tests. One is a sample bookkeeping state whose
 * config mixes ordinary fields with key and PIN fields that the backup paths must strip or keep.
 * The other is one password-derived key handle, made on the first call and shared by every later
 * caller, which the tests use to seal and open text.
 */
#pragma once

#include "core/backup/backup.h"
#include "core/model/state.h"
#include "core/protection/protection.h"
#include "core/storage/storage_test_support.h"

namespace fenira::test {

// Each of the two clients has exactly one invoice (c1 → i1, c2 → i2), so a client filter can be
// checked by which invoice survives; the journal, openings and budget fill the accounting part.
inline model::State sampleState()
{
    model::State state;
    state.deviceId = "dev";
    state.config = Json { { "name", "Muster GmbH" }, { "lockPinHash", "pin" }, { "bizKey", "LEGACY-PLAIN" },
        { "bizKeyEnc", "enc-here" }, { "bizPubKey", "pub-here" }, { "_syncSeal", "seal" }, { "recoveryKeyAt", 111 },
        { "sync", { { "enabled", false }, { "account", "here" } } }, { "backupReminderDays", 7 } };
    state.clients = Json::array({ { { "id", "c1" }, { "name", "Alpha AG" } }, { { "id", "c2" }, { "name", "Beta" } } });
    state.invoices = Json::array({ { { "id", "i1" }, { "clientId", "c1" }, { "number", "2026-001" } },
        { { "id", "i2" }, { "clientId", "c2" }, { "number", "2026-002" } } });
    state.services = Json::array({ { { "id", "s1" }, { "name", "Beratung" } } });
    state.accounts = Json::array({ { { "id", "acct-1000" }, { "number", "1000" } } });
    state.journal = Json::array({ { { "id", "je1" }, { "amount", 10 } } });
    state.openings = Json { { "1000", 5 } };
    state.budget = Json { { "2026", Json::object() } };
    return state;
}

// One password derivation for the whole test binary: each costs 600,000 rounds.
inline protection::KeyHandle passwordKeys()
{
    // The immediately invoked lambda runs once, when the function-local static is first
    // initialised; every later call returns the handle built then, so the derivation happens once
    // per test binary.
    static protection::KeyHandle keys = [] {
        return protection::makePasswordKeys(nullptr, protection::SecureText::fromText("correct horse"), 1000);
    }();
    return keys;
}

}
