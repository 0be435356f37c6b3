#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"

namespace fenira::model {

// The stored data and the session facts core needs. Owned by the app on the UI thread; core functions take it by
// reference. The persistent part is what the vault payload holds; the rest lives for the session only. What the
// screens show (view, selection, drafts, dirty flags) is the app's own state and never lives here.
struct State {
    // Persistent (the vault payload). A null collection counts as absent and is written as its empty value.
    Json config = nullptr;
    Json clients = Json::array();
    Json invoices = Json::array();
    Json services = Json::array();
    Json accounts = Json::array();
    Json journal = Json::array();
    Json openings = nullptr;
    Json budget = Json::object();
    Json journalMeta = Json { { "seq", 0 }, { "reg", Json::object() } };
    Json tombstones = Json::array();
    Json rev = Json::object();

    // This installation's device identifier (from `.device`); prefixes new record ids. Empty until loaded.
    std::string deviceId;

    // Protection, never written into the payload. The keys themselves live with the vault session.
    bool isEncrypted = false;
    bool locked = false;
    bool forcePasswordReset = false;

    // Persistence health.
    bool corruptDataDetected = false;
    bool autoRecovered = false;
    bool saveFailed = false;
    bool externalChange = false;

    // The interface language: texts core writes into records (a credit note's note) follow it.
    std::string lang = "it";
};

}
