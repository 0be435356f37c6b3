#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/errors.h"

namespace fenira::docs {
struct Document;
}

namespace fenira::app {

class App;

// Payment reminders on screen: the reminder view (`reminder-detail`) with the letter as printed, the reminder panel
// of the invoice detail (section "invoices.reminderPanel"), the batch action of the invoice list, and the payment
// terms section of the preferences ("settings.prefs.terms"). Actions: reminder.create {id}, reminders.createSelected,
// reminder.open / reminder.delete / reminder.print / reminder.pdf {invoice, reminder}, reminder.setting {field},
// reminder.resetText {field}.
void registerReminderScreens(App& app);

namespace reminderscreens {

    // The letter as it will print, rasterised for the reminder view; rebuilt when the reminder, its invoice, the
    // profile or the interface language change.
    struct LetterPreview {
        std::string key;
        std::vector<std::string> pages; // data URLs of the PNG pages
        std::optional<Error> error;
        std::string payload; // the QR-bill data string, "" without payment part
        std::string fileBase;
    };

    struct ScreenState {
        LetterPreview preview;
    };

    // The payment-terms section's container; its fields and buttons keep fixed ids ("rem-set-<field>",
    // "rem-reset-<field>") from one drawing to the next, so a change followed by a click never loses the click.
    inline constexpr const char* TERMS_SECTION_ID = "rem-terms";

}

}
