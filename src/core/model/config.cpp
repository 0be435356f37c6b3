/*
 * Supplies the default business profile and its nested settings blocks as JSON objects built fresh
 * on each call. Callers can therefore change what they receive without affecting later defaults.
 * DEFAULT_CONFIG embeds defaultSyncConfig under "sync", while the accounting and shortcut blocks
 * are built separately.
 */
#include "core/model/config.h"

namespace fenira::model {

Json defaultSyncConfig()
{
    // Synchronisation starts disabled, at version 0, with no last hash and no remote group, and
    // with the local group named "default".
    return Json {
        { "enabled", false },
        { "version", 0 },
        { "lastHash", nullptr },
        { "groupId", "default" },
        { "remoteGroupId", nullptr },
        { "recoveryShown", false },
        { "isPrimary", false },
    };
}

Json defaultAccountingConfig()
{
    // Accounting starts disabled, with one fixed account number for each of its four roles.
    return Json {
        { "enabled", false },
        { "accounts",
            Json { { "bank", "1020" }, { "receivables", "1100" }, { "revenue", "3400" }, { "vatDue", "2200" } } },
    };
}

Json defaultShortcuts()
{
    return Json { { "newInvoice", "mod+n" }, { "save", "mod+s" }, { "lock", "mod+l" }, { "search", "mod+f" } };
}

Json DEFAULT_CONFIG()
{
    // Text fields start empty. Numbering starts at 1 for both invoices (prefix F) and credit notes
    // (prefix NC), and the three reminder fees rise from 0 through 30 to 50.
    return Json {
        { "name", "" },
        { "street", "" },
        { "number", "" },
        { "zip", "" },
        { "city", "" },
        { "country", "CH" },
        { "iban", "" },
        { "qrIban", "" },
        { "bankBic", "" },
        { "bankName", "" },
        { "vatNumber", "" },
        { "vatRate", 8.1 },
        { "currency", "CHF" },
        { "email", "" },
        { "phone", "" },
        { "paymentDays", 30 },
        { "invoicePrefix", "F" },
        { "nextNumber", 1 },
        { "creditPrefix", "NC" },
        { "nextCreditNumber", 1 },
        { "logo", "" },
        { "brandColor", "#0e0e0c" },
        { "slogan", "" },
        { "website", "" },
        { "docLogoSize", 22 },
        { "docNameSize", 24 },
        { "docSealSize", 20 },
        { "docNameFont", "serif-italic" },
        { "notesPosition", "bottom" },
        { "legalFooter", "" },
        { "postalLayout", "c65-right" },
        { "postalOffsetX", 0 },
        { "postalOffsetY", 0 },
        { "reminderFee1", 0 },
        { "reminderFee2", 30 },
        { "reminderFee3", 50 },
        { "reminderDays1", 10 },
        { "reminderDays2", 10 },
        { "reminderDays3", 10 },
        { "reminderAfterDueDays", 5 },
        { "reminderIntervalDays", 10 },
        { "reminderText1", "" },
        { "reminderText2", "" },
        { "reminderText3", "" },
        { "reminderClosing", "" },
        { "backupReminderDays", 7 },
        { "lockMinutes", 15 },
        { "lockEnabled", false },
        { "lockPinHash", "" },
        { "vatMethod", "effective" },
        { "saldoRate", 0 },
        { "sync", defaultSyncConfig() },
    };
}

}
