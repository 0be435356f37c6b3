#pragma once

#include <optional>

#include "app/banking/bank_review.h"

namespace fenira::app {

class App;

namespace bankscreens {

    // The dialog's id and the file field's, for the page and the tests.
    inline constexpr const char* REVIEW_ID = "bank-review";
    inline constexpr const char* FILE_ID = "bank-file";

    struct ScreenState {
        std::optional<Review> review;
        // The last apply, until undone or the session locks.
        std::optional<banking::UndoRecord> undo;
    };

}

// Bank files: the import button on the invoice list (section "invoices.actions"), the review dialog (bank.*) and the
// undo of the last bank import.
void registerBankScreens(App& app);

}
