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
    };

}

// Bank files: the import button on the invoice list (section "invoices.actions") and the review dialog (bank.*). An
// apply leaves the last-import undo record (App::hooks().keepImportUndo), which the backup group keeps and offers.
void registerBankScreens(App& app);

}
