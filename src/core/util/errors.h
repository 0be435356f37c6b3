#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The one list of expected failures. Each code has a stable name (snake_case, written to logs and to any
// `{ok, error}` record whose format has that shape) and a text under "error.<name>" in every dictionary, so a
// user never sees a code: the dictionary test walks this list and fails on a code without text in any language.
// A new failure gets a line here and five texts; nothing else names failures.
namespace fenira {

// X(Enumerator, "stable_name")
#define FENIRA_ERROR_CODES(X)                                                                                          \
    /* Anything unforeseen: an exception from third-party code caught at a boundary, a result never filled. */         \
    X(Unexpected, "unexpected")                                                                                        \
    /* Files and the key-value store. */                                                                               \
    X(IoError, "io_error")                                                                                             \
    X(StoreOpenFailed, "store_open_failed")                                                                            \
    X(DataDirInUse, "data_dir_in_use")                                                                                 \
    X(VaultUnparseable, "vault_unparseable")                                                                           \
    X(VaultTypeCorruption, "vault_type_corruption")                                                                    \
    /* Saving the vault. */                                                                                            \
    X(SaveRefused, "save_refused")                                                                                     \
    X(SaveEncryptFailed, "save_encrypt_failed")                                                                        \
    X(SaveWriteFailed, "save_write_failed")                                                                            \
    /* Protection: envelopes and keys. */                                                                              \
    X(AuthFailed, "auth_failed")                                                                                       \
    X(NoKeyInMemory, "no_key_in_memory")                                                                               \
    X(NotEncrypted, "not_encrypted")                                                                                   \
    X(NoDataKey, "no_data_key")                                                                                        \
    X(EnvelopeMalformed, "envelope_malformed")                                                                         \
    X(NoRecoveryWrap, "no_recovery_wrap")                                                                              \
    X(NoDeviceWrap, "no_device_wrap")                                                                                  \
    /* Documents: layout, PDF and PNG output, files handed to the user, printing. */                                   \
    X(InvoiceNotFound, "invoice_not_found")                                                                            \
    X(RenderFailed, "render_failed")                                                                                   \
    X(PdfRender, "pdf_render")                                                                                         \
    X(PdfWrite, "pdf_write")                                                                                           \
    X(PngRender, "png_render")                                                                                         \
    X(PageOutOfRange, "page_out_of_range")                                                                             \
    X(BadResolution, "bad_resolution")                                                                                 \
    X(FileWriteFailed, "file_write_failed")                                                                            \
    X(AttachFailed, "attach_failed")                                                                                   \
    X(PrintFailed, "print_failed")                                                                                     \
    /* Document seal: a signing key that is malformed or whose private and public parts do not match. */               \
    X(SealKeyInvalid, "seal_key_invalid")                                                                              \
    /* Bank files. */                                                                                                  \
    X(CamtUnreadable, "camt_unreadable")

enum class ErrorCode {
#define FENIRA_ERROR_ENUM(name, text) name,
    FENIRA_ERROR_CODES(FENIRA_ERROR_ENUM)
#undef FENIRA_ERROR_ENUM
};

inline constexpr std::array ALL_ERROR_CODES = {
#define FENIRA_ERROR_ITEM(name, text) ErrorCode::name,
    FENIRA_ERROR_CODES(FENIRA_ERROR_ITEM)
#undef FENIRA_ERROR_ITEM
};

// The stable name: "pdf_write".
constexpr std::string_view errorCodeName(ErrorCode code)
{
    switch (code) {
#define FENIRA_ERROR_NAME(name, text)                                                                                  \
    case ErrorCode::name:                                                                                              \
        return text;
        FENIRA_ERROR_CODES(FENIRA_ERROR_NAME)
#undef FENIRA_ERROR_NAME
    }
    return "unexpected";
}

// The dictionary key of the code's text: "error.pdf_write".
inline std::string errorKey(ErrorCode code) { return "error." + std::string(errorCodeName(code)); }

// An expected failure: `code` says what failed (its text is what the user reads), `detail` is free text for the
// log (an errno text, a file name, a library's message). WARNING: `detail` is logged, so it never holds a secret,
// and it is never shown to the user.
struct Error {
    ErrorCode code = ErrorCode::Unexpected;
    std::string detail;
};

// "pdf_write: No space left on device", or the bare name without detail: the form logs use.
inline std::string describe(const Error& error)
{
    std::string out(errorCodeName(error.code));
    if (!error.detail.empty())
        out += ": " + error.detail;
    return out;
}

}
