/*
 * Manages the business signing key that seals documents and the Verify tab that checks sealed
 * text. The private key is stored in the profile encrypted under an installation key, which is
 * derived from a random secret file in the data directory. readKey makes a missing key, moves a
 * plaintext key into the encrypted form, and falls back to the shared sync key; when none of these
 * opens the key, askNewComputer asks before replaceKey makes a new pair. The App reaches the key
 * through the hooks set in registerSealScreens. Pasted text goes through verifyText to a Verdict,
 * which is kept in SealScreen::verify and drawn by verdictBox; an epoch bump resets that state.
 */
#include "app/seal/seal_screens.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

#include "app/ui/ui.h"
#include "core/invoicing/invoicing.h"
#include "core/storage/storage.h"
#include "core/util/util.h"

namespace fenira::app::sealscreens {

using html::el;
using html::Markup;
using html::text;

namespace {

    // Per-App screen state. It holds the verify form and askedAbout, the stored key already asked
    // about; an epoch bump resets both.
    SealScreen& screen(App& app) { return app.screen<SealScreen>(); }

    // "Label: value" in the interface language (French sets a narrow no-break space before the colon).
    std::string colon(std::string_view lang) { return lang == "fr" ? "\u202f: " : ": "; }

    // A new random 12-byte value for each encrypt or read call in this file, so no call reuses one
    // produced for another.
    seal::Bytes freshIv()
    {
        seal::Bytes iv(12);
        util::randomBytes(iv.data(), iv.size());
        return iv;
    }

    // installationSecret creates the secret file on the first call, so the first key read on a new
    // data directory also writes that file. Its errors pass through unchanged.
    Result<seal::Bytes> machineKey(App& app)
    {
        auto secret = installationSecret(app.host().dataDirectory());
        if (!secret)
            return tl::make_unexpected(secret.error());
        return seal::installationKey(*secret);
    }

    // A self-hosted verifier may be set in the profile; only an https address without a path is taken.
    std::string verifierBase(const Json& config)
    {
        // Trailing slashes are stripped before matching, so a base typed with one or more final
        // '/' still passes the check.
        std::string base = util::trim(util::text(config, "verifierBase"));
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        // Only host characters (letters, digits, dots, hyphens) and an optional port of one to
        // five digits may follow the scheme. A path, a query or plain http falls back to the
        // default verifier.
        static const std::regex https(R"(^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?$)");
        return std::regex_match(base, https) ? base : std::string(seal::kDefaultVerifierBase);
    }

    void logError(App& app, const Error& error) { app.host().log("[seal] " + describe(error)); }

    // A new pair replaces a stored key that does not open here; the shared sync key, when there is one, is
    // adopted instead by ensureKey.
    Result<Json> replaceKey(App& app)
    {
        // Works on a copy of the config, so a failure in ensureKey or readBizKey leaves the stored
        // profile as it was. Erasing all three key fields makes ensureKey generate a fresh pair.
        auto key = machineKey(app);
        if (!key)
            return tl::make_unexpected(key.error());
        Json config = app.state().config;
        config.erase("bizKeyEnc");
        config.erase("bizKey");
        config.erase("bizPubKey");
        auto ensured = seal::ensureKey(config, *key, freshIv());
        if (!ensured)
            return tl::make_unexpected(ensured.error());
        // The new key is read back through this installation's key before anything is committed.
        // Only then is the config swapped in and saved, and the readable private key returned.
        auto priv = seal::readBizKey(config, *key, freshIv());
        if (!priv)
            return priv;
        app.state().config = std::move(config);
        app.saveState();
        return priv;
    }

    // A stored key that does not open with this installation's key but is the shared sync key: stored again
    // for this installation, without asking.
    std::optional<Json> reopenFromSharedKey(App& app, const seal::Bytes& key)
    {
        // This adopts the `_syncSeal` pair only when its public key serialises to the same text as
        // the stored bizPubKey. A different identity is therefore never switched in without the
        // question.
        Json& config = app.state().config;
        const Json& shared = util::field(config, "_syncSeal");
        if (!util::isObject(shared, "priv") || !util::isObject(shared, "pub")
            || util::jsonStringify(shared["pub"]) != util::jsonStringify(util::field(config, "bizPubKey")))
            return std::nullopt;
        // importKeyPair checks that the two halves belong together. After that, the private half
        // is re-encrypted under this installation's key, any plaintext copy is dropped, and the
        // profile is saved.
        auto pair = seal::importKeyPair(shared["priv"], shared["pub"]);
        if (!pair)
            return std::nullopt;
        config["bizKeyEnc"] = seal::encryptKey(pair->priv, key, freshIv());
        config.erase("bizKey");
        app.saveState();
        return pair->priv;
    }

    // NotHere means the stored key failed authentication under this installation's key and no
    // matching shared key exists. Failed covers every other error, each already logged.
    enum class KeyRead { Ok, NotHere, Failed };

    // The private key: made when missing, an older plaintext key moved into the machine-bound form.
    KeyRead readKey(App& app, Json& priv)
    {
        // Steps: derive the installation key, let ensureKey create a pair if none exists, then
        // read and decrypt it. A save happens when ensureKey reports a change or readBizKey
        // migrated a plaintext key, even if the read itself then fails.
        Json& config = app.state().config;
        if (!config.is_object())
            return KeyRead::Failed;
        auto key = machineKey(app);
        if (!key) {
            logError(app, key.error());
            return KeyRead::Failed;
        }
        auto ensured = seal::ensureKey(config, *key, freshIv());
        if (!ensured) {
            logError(app, ensured.error());
            return KeyRead::Failed;
        }
        bool migrated = false;
        auto read = seal::readBizKey(config, *key, freshIv(), &migrated);
        if (*ensured || migrated)
            app.saveState();
        if (read) {
            priv = std::move(*read);
            return KeyRead::Ok;
        }
        // Only an authentication failure, meaning the key was encrypted under another
        // installation's key, leads on to the shared-key attempt and NotHere. Every other error
        // ends as Failed.
        if (read.error().code != ErrorCode::AuthFailed) {
            logError(app, read.error());
            return KeyRead::Failed;
        }
        if (auto reopened = reopenFromSharedKey(app, *key)) {
            priv = std::move(*reopened);
            return KeyRead::Ok;
        }
        return KeyRead::NotHere;
    }

    // The stored key was made on another computer (or this one's secret is new): ask before making a new pair.
    void askNewComputer(App& app, std::function<void(App&, const Json& priv)> then, std::function<void(App&)> refused)
    {
        // The encrypted key text being asked about is recorded. sealingKey then does not ask again
        // for the same stored key, but a different bizKeyEnc, for example after an import, can
        // raise the question anew.
        screen(app).askedAbout = util::text(app.state().config, "bizKeyEnc");
        ConfirmOptions options;
        options.title = app.t("docseal.machine_change_title");
        options.message = app.t("docseal.machine_change_body");
        options.confirmLabel = app.t("common.continue");
        options.danger = true;
        // On confirm a new pair replaces the old one. A failure only logs and shows a toast,
        // without calling `then`. On success the screen redraws before `then` receives the new
        // private key.
        options.onConfirm = [then](App& a, const std::string&) {
            auto priv = replaceKey(a);
            if (!priv) {
                logError(a, priv.error());
                a.toastError(priv.error(), "seal");
                return;
            }
            a.render();
            if (then)
                then(a, *priv);
        };
        // Cancelling keeps the stored key untouched and hands control to the optional `refused`
        // callback.
        options.onCancel = [refused](App& a) {
            a.host().log("[seal] User cancelled machine key recovery");
            if (refused)
                refused(a);
        };
        app.askConfirm(std::move(options));
    }

    // For an explicit action (the key export): the key, asking about a new computer when needed.
    void withKey(App& app, std::function<void(App&, const Json& priv)> then, std::function<void(App&)> refused)
    {
        // Ok runs `then` at once. NotHere defers it to the confirm dialog. Failed goes straight to
        // `refused`, since readKey has already logged the cause.
        Json priv;
        switch (readKey(app, priv)) {
        case KeyRead::Ok:
            then(app, priv);
            return;
        case KeyRead::NotHere:
            askNewComputer(app, std::move(then), std::move(refused));
            return;
        case KeyRead::Failed:
            if (refused)
                refused(app);
            return;
        }
    }

    // For drawing a document: the key now, or nothing (the document prints without seal); the question about
    // a new computer is asked once per stored key, and its answer draws the document again.
    std::optional<seal::SealInput> sealingKey(App& app)
    {
        // sealingKey never waits for an answer. On NotHere the document is drawn without a seal,
        // and a later confirm redraws it through replaceKey's render.
        Json priv;
        KeyRead read = readKey(app, priv);
        if (read == KeyRead::NotHere) {
            // The question is skipped when it was already asked for this bizKeyEnc or when another
            // confirm dialog is open. Without this check, every redraw of a document would open
            // the dialog again.
            if (screen(app).askedAbout != util::text(app.state().config, "bizKeyEnc") && !app.confirmOpen())
                askNewComputer(app, {}, {});
            return std::nullopt;
        }
        if (read != KeyRead::Ok)
            return std::nullopt;
        // The signing input bundles the private key, the stored public key, the checked verifier
        // base and the current time in milliseconds.
        seal::SealInput input;
        input.privJwk = std::move(priv);
        input.pubJwk = util::field(app.state().config, "bizPubKey");
        input.verifierBase = verifierBase(app.state().config);
        input.nowMillis = app.host().now().unixMillis;
        return input;
    }

    // Creates a key when none exists, without saving; errors are only logged, so the caller's save
    // goes ahead either way.
    void ensureSealKey(App& app)
    {
        Json& config = app.state().config;
        if (!config.is_object())
            return;
        auto key = machineKey(app);
        if (!key) {
            logError(app, key.error());
            return;
        }
        // The caller saves the profile right after.
        if (auto ensured = seal::ensureKey(config, *key, freshIv()); !ensured)
            logError(app, ensured.error());
    }

    // ---- key file ----

    void exportBizKey(App& app)
    {
        // A config that is not an object has no key to export.
        if (!app.state().config.is_object())
            return;
        // The same message serves both a refused machine-change question and a key that could not
        // be read.
        auto failed = [](App& a) {
            a.toast(a.t("seal.bizkey_export_failed") + colon(a.state().lang) + a.t("seal.machine_cancelled"), "err");
        };
        withKey(
            app,
            [](App& a, const Json& priv) {
                std::string content = keyFileText(a.state().config, priv, a.host().now().unixMillis);
                std::string name = "fenira-bizkey-" + a.host().now().today + ".json";
                // Without native dialogs the key file goes out as a browser download; otherwise a
                // save dialog asks for the path.
                if (!a.host().hasNativeDialogs()) {
                    a.host().download(name, "application/json", content);
                    a.toast(a.t("seal.bizkey_exported"));
                    return;
                }
                // The epoch is captured before the dialog opens. A path that arrives after an
                // epoch bump is ignored, so nothing is written for a state that was reset
                // meanwhile.
                auto epoch = a.epoch();
                a.host().saveDialog(a.t("common.save_as"), name, { { "JSON", { "json" } } },
                    [&a, epoch, content = std::move(content)](std::optional<std::filesystem::path> path) mutable {
                        if (!path || a.epoch() != epoch)
                            return;
                        storage::PosixFileAccess files;
                        auto written = storage::replaceFile(files, *path, content);
                        // The buffer holding the private key text is overwritten with zeros as
                        // soon as the write returns, whether it succeeded or not.
                        std::fill(content.begin(), content.end(), '\0');
                        if (!written) {
                            logError(a, written.error());
                            a.toast(a.t("seal.bizkey_export_failed") + colon(a.state().lang)
                                    + a.t(errorKey(written.error().code)),
                                "err");
                        } else
                            a.toast(a.t("seal.bizkey_exported"));
                        // flush makes the toast appear, since the callback runs outside the usual
                        // action cycle.
                        a.flush();
                    });
            },
            failed);
    }

    // The event value is a file object carrying its size and its content as a data URL. Anything
    // that is not an object is ignored without a message.
    void importKeyFile(App& app, const Event& event)
    {
        const Json& file = event.value;
        if (!file.is_object())
            return;
        auto invalid = [&app]() { app.toast(app.t("seal.bizkey_invalid"), "err"); };
        // A key file is well under a kilobyte; anything large is another kind of file.
        if (util::numOr(file, "size", 0) > 64 * 1024 || !util::has(file, "data")) {
            invalid();
            return;
        }
        // Only the part after the first comma of the data URL is decoded. A missing comma or
        // invalid base64 gives the same invalid-file toast.
        std::string dataUrl = util::str(file, "data");
        auto comma = dataUrl.find(',');
        auto bytes = comma == std::string::npos ? std::nullopt : seal::base64Decode(dataUrl.substr(comma + 1));
        if (!bytes) {
            invalid();
            return;
        }
        // readKeyFile's refusal carries a translation key, either invalid or mismatch, which is
        // shown directly.
        auto pair = readKeyFile(std::string(bytes->begin(), bytes->end()));
        if (!pair) {
            app.toast(app.t(pair.error().key), "err");
            return;
        }
        ConfirmOptions options;
        options.title = app.t("seal.bizkey_import_title");
        options.message = app.t("seal.bizkey_import_warn");
        options.confirmLabel = app.t("seal.bizkey_import_confirm");
        options.danger = true;
        // The checked pair is copied into the callback, and the installation key is derived only
        // when the user confirms. The imported private key is stored only in encrypted form, the
        // public key replaces the old one, and any plaintext copy is erased.
        options.onConfirm = [pair = *pair](App& a, const std::string&) {
            auto key = machineKey(a);
            if (!key) {
                logError(a, key.error());
                a.toast(a.t("seal.bizkey_invalid") + colon(a.state().lang) + a.t(errorKey(key.error().code)), "err");
                return;
            }
            Json& config = a.state().config;
            if (!config.is_object())
                return;
            config["bizKeyEnc"] = seal::encryptKey(pair.priv, *key, freshIv());
            config["bizPubKey"] = pair.pub;
            config.erase("bizKey");
            a.saveState();
            a.toast(a.t("seal.bizkey_imported"));
            a.render();
        };
        app.askConfirm(std::move(options));
    }

    // ---- views ----

    Markup keySection(const ViewContext& ctx)
    {
        // Key card of the security settings. It shows the public key's fingerprint when one can be
        // computed, followed by the export and import actions.
        const Json& config = ctx.state().config;
        auto section = el("section", { { "class", "card settings-card" }, { "id", "seal-key" } });
        section.add(el("p", { { "class", "eyebrow" } }, { text(ctx.t("seal.title_short")) }));
        section.add(el("h3", { { "class", "card-title" } }, { text(ctx.t("seal.bizkey_title")) }));
        section.add(el("p", { { "class", "muted" } }, { text(ctx.t("seal.bizkey_hint")) }));
        std::string fingerprint = seal::keyFingerprint(util::field(config, "bizPubKey"));
        if (!fingerprint.empty())
            section.add(el("p", { { "class", "small" }, { "id", "seal-key-fp" } },
                { text(ctx.t("seal.key_label") + colon(ctx.state().lang)),
                    el("span", { { "class", "mono" } }, { text(fingerprint) }) }));
        // The import button is a label for the hidden file input. Choosing a file fires that
        // input's change event, which dispatches seal.importKeyFile.
        auto pick = el("label",
            { { "class", ui::buttonClass(ui::Variant::Default) }, { "for", "seal-key-file" },
                { "id", "seal-key-import" } },
            { text("↑ " + ctx.t("seal.bizkey_import")) });
        auto fileInput = el("input",
            { { "type", "file" }, { "id", "seal-key-file" }, { "class", "visually-hidden" },
                { "accept", ".json,application/json" }, { "data-change", "seal.importKeyFile" } });
        section.add(el("div", { { "class", "row-actions" } },
            { ui::button(
                  { .label = "↓ " + ctx.t("seal.bizkey_export"), .action = "seal.exportKey", .id = "seal-key-export" }),
                pick, fileInput }));
        section.add(el("p", { { "class", "notice notice-warn small" } }, { text(ctx.t("seal.bizkey_warning")) }));
        return section;
    }

    // Keeps the first ten characters, the date part of an ISO timestamp, before formatting, so a
    // full timestamp and a bare date show alike.
    std::string fmtDay(const std::string& iso) { return util::fmtDateNumeric(iso.substr(0, 10)); }

    Markup row(const std::string& label, Markup value)
    {
        return el("div", { { "class", "summary-row" } },
            { el("span", { { "class", "muted" } }, { text(label) }), el("span", {}, { std::move(value) }) });
    }

    // A space goes before every fourth character except the first. For example, "ABCDEFGHIJ"
    // becomes "ABCD EFGH IJ".
    std::string groupsOfFour(const std::string& account)
    {
        std::string out;
        for (std::size_t i = 0; i < account.size(); ++i) {
            if (i && i % 4 == 0)
                out += ' ';
            out += account[i];
        }
        return out;
    }

    std::string keyWords(const ViewContext& ctx, const Verdict& v)
    {
        return v.ownKey ? ctx.t("seal.key_own") : ctx.t("seal.key_foreign");
    }

    // Invalid and NotFound get the error style; every other kind gets the success style. Each
    // branch returns its own box, and Full is the one left when the other four kinds do not match.
    Markup verdictBox(const ViewContext& ctx, const Verdict& v)
    {
        using K = Verdict::Kind;
        auto box = el("div",
            { { "class",
                  std::string("notice seal-verdict ")
                      + (v.kind == K::Invalid || v.kind == K::NotFound ? "notice-err" : "notice-ok") },
                { "id", "seal-verdict" }, { "role", "status" } });
        // The short code is shown as a neutral badge after the heading, and only when it is not
        // empty.
        auto title = [&](const std::string& words, const std::string& code) {
            Markup t = el("strong", {}, { text(words) });
            if (!code.empty())
                t += text(" "), t += ui::badge(ui::Tone::Neutral, code);
            return el("p", { { "class", "seal-verdict-title" } }, { t });
        };
        if (v.kind == K::Invalid) {
            // The many reason strings from the verifiers collapse to four messages. Any reason not
            // listed, including an empty one, shows the generic unknown text.
            std::string key = "seal.invalid_unknown";
            if (v.reason == "bad_format" || v.reason == "incomplete_bundle" || v.reason == "bad_pubkey"
                || v.reason == "bad_key" || v.reason == "invalid_jwk")
                key = "seal.invalid_format";
            else if (v.reason == "hash_mismatch")
                key = "seal.invalid_hash";
            else if (v.reason == "invalid_signature" || v.reason == "bad_signature"
                || v.reason == "invalid_signature_length")
                key = "seal.invalid_sig";
            else if (v.reason == "parse_error")
                key = "seal.invalid_parse";
            box.add(title("✗ " + ctx.t("seal.invalid_title"), {}));
            box.add(el("p", {}, { text(ctx.t(key)) }));
            return box;
        }
        if (v.kind == K::NotFound) {
            box.add(title("✗ " + ctx.t("seal.lookup_not_found"), v.shortCode));
            box.add(el("p", {}, { text(ctx.t("seal.lookup_help")) }));
            return box;
        }
        if (v.kind == K::Found) {
            // A local invoice whose recomputed short code matched. Its details come from the
            // current invoice data rather than from a signed bundle.
            const Json& inv = v.data;
            bool credit = util::str(inv, "kind") == "credit_note";
            box.add(title("✓ " + ctx.t("seal.lookup_found"), v.shortCode));
            box.add(row(ctx.t("seal.doc_type"),
                text(ctx.t(credit ? "cn.section" : "invoice.singular") + " " + model::invoiceShownNumber(inv))));
            std::string date = fmtDay(util::str(inv, "date"));
            if (!util::str(inv, "dueDate").empty())
                date += " → " + fmtDay(util::str(inv, "dueDate"));
            box.add(row(ctx.t("invoice.date"), text(date)));
            Json client = model::invoiceClient(ctx.state(), inv);
            if (client.is_object() && !util::text(client, "name").empty()) {
                std::string who = util::text(client, "name");
                if (!util::text(client, "city").empty())
                    who += " · " + util::text(client, "city");
                box.add(row(ctx.t("invoice.bill_to"), text(who)));
            }
            // The total is recomputed with the current profile. A credit note shows a minus sign
            // before the absolute amount, and the currency falls back from the invoice to the
            // profile, then to CHF.
            auto totals = invoicing::calcInvoice(inv, ctx.state().config);
            std::string cur = util::text(inv, "currency");
            if (cur.empty())
                cur = util::text(ctx.state().config, "currency");
            box.add(row(ctx.t("invoice.total_due"),
                text((credit ? "−" : "") + util::fmtMoney(std::abs(totals.total), cur.empty() ? "CHF" : cur))));
            box.add(el("p", { { "class", "small" } }, { text(ctx.t("seal.lookup_compare_help")) }));
            box.add(ui::button({ .label = ctx.t("seal.open_invoice"),
                .action = "invoice.open",
                .size = ui::Size::Small,
                .args = { { "id", util::str(inv, "id") } },
                .id = "seal-open-invoice" }));
            return box;
        }
        if (v.kind == K::Compact) {
            // The compact form's data uses its own field names; each optional row appears only
            // when its field has text.
            const Json& d = v.data;
            box.add(title("✓ " + ctx.t("seal.valid_title"), v.shortCode));
            box.add(el("p", { { "class", "seal-proven" } },
                { text(ctx.t("seal.compact_proven", { { "fp", v.keyFingerprint } }) + " " + keyWords(ctx, v)) }));
            if (!util::text(d, "emisor").empty())
                box.add(row(ctx.t("seal.issuer"), text(util::text(d, "emisor"))));
            if (!util::text(d, "cliente").empty())
                box.add(row(ctx.t("invoice.bill_to"), text(util::text(d, "cliente"))));
            box.add(row(ctx.t("seal.doc_type"), text(ctx.t("invoice.singular") + " " + util::text(d, "numero"))));
            std::string at = util::str(d, "emitidaEn");
            // The time is added only when the timestamp has at least 16 characters. Characters 11
            // to 15 give hours and minutes, labelled UTC.
            box.add(row(ctx.t("invoice.date"),
                text(fmtDay(at) + (at.size() >= 16 ? " " + at.substr(11, 5) + " UTC" : std::string()))));
            std::string due = util::str(d, "vencimiento");
            if (!due.empty() && due != "2020-01-01")
                box.add(row(ctx.t("invoice.due_date"), text(fmtDay(due))));
            box.add(row(
                ctx.t("invoice.total_due"), text(util::fmtMoney(util::numOr(d, "total", 0), util::text(d, "moneda")))));
            if (!util::text(d, "iban").empty())
                box.add(row(ctx.t("seal.account"),
                    el("span", { { "class", "mono" } }, { text(groupsOfFour(util::text(d, "iban"))) })));
            box.add(el("p", { { "class", "small" } }, { text(ctx.t("seal.compact_note")) }));
            return box;
        }
        // The full bundle.
        const Json& d = v.data;
        const Json& iss = util::field(d, "iss");
        const Json& doc = util::field(d, "doc");
        const Json& tot = util::field(d, "tot");
        // A bundle counts as a credit note when its total sign `sg` is negative. A missing sign
        // defaults to 1, meaning an invoice.
        bool credit = util::numOr(tot, "sg", 1) < 0;
        box.add(title("✓ " + ctx.t("seal.valid_title"), v.shortCode));
        box.add(el("p", { { "class", "seal-proven" } },
            { text(ctx.t("seal.proven", { { "fp", v.keyFingerprint } }) + " " + keyWords(ctx, v)) }));
        // The VAT number joins the issuer name, but the row appears only when the name itself is
        // present.
        std::string issuer = util::text(iss, "n");
        if (!util::text(iss, "vat").empty())
            issuer += " · " + util::text(iss, "vat");
        if (!util::text(iss, "n").empty())
            box.add(row(ctx.t("seal.issuer"), text(issuer)));
        box.add(row(ctx.t("seal.doc_type"),
            text(ctx.t(credit ? "cn.section" : "invoice.singular") + " " + util::text(doc, "n"))));
        std::string date = fmtDay(util::text(doc, "d"));
        if (!util::text(doc, "du").empty())
            date += " → " + fmtDay(util::text(doc, "du"));
        box.add(row(ctx.t("invoice.date"), text(date)));
        const Json& cus = util::field(d, "cus");
        if (cus.is_object()) {
            std::string who = util::text(cus, "n");
            if (!util::text(cus, "ci").empty())
                who += " · " + util::text(cus, "ci");
            box.add(row(ctx.t("invoice.bill_to"), text(who)));
        }
        box.add(row(ctx.t("invoice.total_due"),
            text((credit ? "−" : "") + util::fmtMoney(std::abs(util::numOr(tot, "tot", 0)), util::text(doc, "cur")))));
        return box;
    }

    Markup verifyTab(const ViewContext& ctx)
    {
        // findScreen can return null when no seal action has run yet. A static default state then
        // stands in, so drawing never creates screen state.
        const auto* s = ctx.app().findScreen<SealScreen>();
        static const SealScreen empty;
        const VerifyState& v = (s ? *s : empty).verify;
        Markup out;
        out += el("h3", { { "class", "section-title" } }, { text(ctx.t("seal.section_title")) });
        auto howto = el("div", { { "class", "card form-section seal-howto" }, { "id", "seal-howto" } });
        howto.add(el("p", { { "class", "eyebrow" } }, { text(ctx.t("seal.howto_title")) }));
        howto.add(el("ol", {},
            { el("li", {}, { text(ctx.t("seal.howto_1")) }), el("li", {}, { text(ctx.t("seal.howto_2")) }),
                el("li", {}, { text(ctx.t("seal.howto_3")) }) }));
        out += howto;

        Markup control = ui::textArea({ { .id = "seal-verify-input",
                                            .report = { .input = "seal.verifyInput" },
                                            .describedBy = "seal-verify-hint",
                                            .extraClass = "mono" },
            v.input, 3, "B0EE-5AB5" });
        out += ui::field({ .label = ctx.t("seal.input_label"),
            .forId = "seal-verify-input",
            .control = control,
            .hint = ctx.t("seal.input_hint") });
        out += el("div", { { "class", "row-actions" } },
            { ui::button({ .label = ctx.t("seal.verify_btn"),
                  .action = "seal.verify",
                  .variant = ui::Variant::Primary,
                  .id = "seal-verify-btn" }),
                ui::button({ .label = ctx.t("common.clear"), .action = "seal.clear", .id = "seal-verify-clear" }) });
        // The result region is polite live, so the verdict is announced after seal.verify moves
        // focus to it.
        auto result = el("div", { { "id", "seal-verify-result" }, { "aria-live", "polite" } });
        if (v.pending)
            result.add(el("p", { { "class", "muted" } }, { text(ctx.t("seal.verifying") + "...") }));
        else if (v.verdict)
            result.add(verdictBox(ctx, *v.verdict));
        out += result;

        // Technical details appear only when a public key object is stored; they show its
        // fingerprint and its JSON text read-only.
        const Json& pub = util::field(ctx.state().config, "bizPubKey");
        if (pub.is_object()) {
            auto details = el("details", { { "class", "explain" }, { "id", "seal-tech" } });
            details.add(el("summary", {}, { text(ctx.t("seal.tech_details")) }));
            details.add(el("p", { { "class", "muted small" } }, { text(ctx.t("seal.pubkey_help")) }));
            details.add(el("p", { { "class", "small" } },
                { text(ctx.t("seal.key_label") + colon(ctx.state().lang)),
                    el("span", { { "class", "mono" } }, { text(seal::keyFingerprint(pub)) }) }));
            details.add(el("textarea",
                { { "class", "mono" }, { "readonly", "" }, { "rows", "4" }, { "id", "seal-pubkey" },
                    { "aria-label", ctx.t("seal.tech_details") } },
                { text(util::jsonStringify(pub)) }));
            out += details;
        }
        return el("section", { { "class", "settings-section" }, { "id", "seal-verify" } }, { out });
    }

    void runVerify(App& app, const std::string& input)
    {
        // Verification is synchronous, so pending is cleared and the verdict set before a single
        // redraw.
        auto& v = screen(app).verify;
        v.input = input;
        v.pending = false;
        v.verdict = verifyText(app.state(), input);
        app.render();
    }

}

// ---- pure parts ----

Result<seal::Bytes> installationSecret(const std::filesystem::path& dataDirectory)
{
    // Never a name relative to wherever the process happens to run.
    if (dataDirectory.empty())
        return fail(ErrorCode::IoError, "no data directory for the installation secret");
    // The secret file lives directly in the data directory; a path that cannot be checked passes
    // its error up.
    storage::PosixFileAccess files;
    const auto path = dataDirectory / SECRET_FILE;
    auto exists = files.exists(path);
    if (!exists)
        return tl::make_unexpected(exists.error());
    if (*exists) {
        auto content = files.readFile(path);
        if (!content)
            return tl::make_unexpected(content.error());
        // A file of the wrong length is reported as an error and is not regenerated. Replacing it
        // would make every key encrypted under the old secret unreadable.
        if (content->size() != SECRET_BYTES)
            return fail(ErrorCode::IoError, "installation secret has " + std::to_string(content->size()) + " bytes");
        // A file left readable by others (copied in by hand) is closed again.
        ::chmod(path.c_str(), 0600);
        return seal::Bytes(content->begin(), content->end());
    }
    // The directory may not exist yet on a first run, so it is created before the new secret is
    // written.
    if (auto made = files.createDirectories(dataDirectory); !made)
        return tl::make_unexpected(made.error());
    std::string secret(SECRET_BYTES, '\0');
    util::randomBytes(secret.data(), secret.size());
    // Written under a temporary name (mode 0600) and renamed: never half a secret under the name.
    if (auto written = storage::replaceFile(files, path, secret); !written)
        return tl::make_unexpected(written.error());
    return seal::Bytes(secret.begin(), secret.end());
}

// readKeyFile later relies on the type tag and on the privateKey and pubKey objects. The issuer
// fields and the note are for a person reading the file. The private key is written as given, in
// plain form.
std::string keyFileText(const Json& config, const Json& privJwk, std::int64_t nowMillis)
{
    Json file = Json::object();
    file["version"] = 1;
    file["type"] = "fenira-bizkey";
    file["generatedAt"] = util::isoTimestamp(nowMillis);
    Json issuer = Json::object();
    issuer["name"] = util::text(config, "name");
    issuer["vatNumber"] = util::text(config, "vatNumber");
    issuer["email"] = util::text(config, "email");
    file["issuer"] = std::move(issuer);
    file["pubKey"] = util::field(config, "bizPubKey");
    file["privateKey"] = privJwk;
    file["note"] = "Anyone with this file can sign documents as the issuer. Keep it as safe as your password manager.";
    return file.dump(2);
}

tl::expected<seal::KeyPair, KeyFileRefusal> readKeyFile(std::string_view text)
{
    // Parsing without exceptions marks bad JSON as discarded, and that then gets the same refusal
    // as a wrong structure.
    Json file = Json::parse(text.begin(), text.end(), nullptr, false);
    if (file.is_discarded() || !file.is_object() || util::str(file, "type") != "fenira-bizkey"
        || !util::isObject(file, "privateKey") || !util::isObject(file, "pubKey"))
        return tl::make_unexpected(KeyFileRefusal { "seal.bizkey_invalid" });
    // A file that is well formed but whose halves do not form a valid pair gets the separate
    // mismatch message.
    auto pair = seal::importKeyPair(file["privateKey"], file["pubKey"]);
    if (!pair)
        return tl::make_unexpected(KeyFileRefusal { "seal.bizkey_mismatch" });
    return *pair;
}

std::optional<std::string> bareShortCode(std::string_view input) { return seal::bareShortCode(input); }

// Each invoice is rebuilt in canonical form with its client and the current profile, hashed, and
// turned into a short code; the first match wins. Because the current data is hashed, an invoice
// edited after sealing no longer matches and gives NotFound.
static Verdict lookup(const model::State& state, const std::string& code)
{
    Verdict v;
    v.kind = Verdict::Kind::NotFound;
    v.shortCode = code;
    if (!state.invoices.is_array())
        return v;
    for (const auto& invoice : state.invoices) {
        if (!invoice.is_object())
            continue;
        Json canonical = seal::canonical(invoice, model::invoiceClient(state, invoice), state.config);
        if (seal::shortCodeOf(seal::sha256Hex(seal::stableStringify(canonical))) == code) {
            v.kind = Verdict::Kind::Found;
            v.data = invoice;
            return v;
        }
    }
    return v;
}

std::optional<Verdict> verifyText(const model::State& state, std::string_view input)
{
    // Blank input yields no verdict at all, so the result area stays empty instead of showing an
    // error.
    if (util::trim(std::string(input)).empty())
        return std::nullopt;
    // Read as the public verifier reads it, so both give the same verdict for the same text.
    std::string text = seal::normaliseInput(input);
    // Text that is non-blank but normalises to nothing is reported with the bad_format reason,
    // which verdictBox shows as a format error.
    if (text.empty()) {
        Verdict empty;
        empty.reason = "bad_format";
        return empty;
    }
    // Order of attempts: a bare short code goes to local lookup, then the compact form, then the
    // full bundle.
    if (auto code = bareShortCode(text))
        return lookup(state, *code);
    const std::string own = seal::keyFingerprint(util::field(state.config, "bizPubKey"));
    Verdict v;
    if (seal::looksCompact(text)) {
        auto r = seal::verifyCompact(text);
        if (!r.ok) {
            v.reason = r.error;
            return v;
        }
        v.kind = Verdict::Kind::Compact;
        v.data = r.datos;
        v.shortCode = r.shortCode;
        v.keyFingerprint = r.keyFingerprint;
        // ownKey needs a non-empty fingerprint of our own; without a stored public key, every key
        // counts as foreign.
        v.ownKey = !own.empty() && own == r.keyFingerprint;
        return v;
    }
    auto r = seal::verify(text);
    if (!r.ok) {
        // A full-bundle result holding only a short code falls back to the local invoice lookup
        // instead of counting as invalid.
        if (r.reason == "short_code_only")
            return lookup(state, r.shortCode);
        v.reason = r.reason;
        return v;
    }
    v.kind = Verdict::Kind::Full;
    v.data = r.data;
    v.shortCode = r.shortCode;
    v.keyFingerprint = r.keyFingerprint;
    v.ownKey = !own.empty() && own == r.keyFingerprint;
    return v;
}

// The hooks let the App create the key, obtain sealing input when drawing documents, and protect
// an imported signing key. Key export and import need the Profile guard; the verify actions need
// only Unlocked.
void registerSealScreens(App& app)
{
    using G = ActionGuard;
    app.hooks().ensureSealKey = ensureSealKey;
    app.hooks().sealingKey = sealingKey;
    // A .fattz that carries the plain signing key: the pair is checked, then bound to this installation.
    app.hooks().protectSigningKey = [&app](const Json& privJwk) -> Result<std::string> {
        auto key = machineKey(app);
        if (!key)
            return tl::make_unexpected(key.error());
        // The public JWK is rebuilt from the private JWK's kty, crv, x and y members, so
        // importKeyPair can check it as a pair. The result is the private key encrypted under this
        // installation's key.
        Json pub = Json::object();
        for (const char* member : { "kty", "crv", "x", "y" })
            if (privJwk.is_object() && privJwk.contains(member))
                pub[member] = privJwk.at(member);
        auto pair = seal::importKeyPair(privJwk, pub);
        if (!pair)
            return tl::make_unexpected(pair.error());
        return seal::encryptKey(pair->priv, *key, freshIv());
    };
    // After an epoch bump the seal state starts empty, dropping both the verify form and the
    // record of which key was asked about.
    app.onEpochBump([](App& a) { a.screen<SealScreen>() = SealScreen {}; });

    app.registerSection("settings.security", keySection);
    app.registerSection("settings.verify", verifyTab);

    app.registerAction("seal.exportKey", { {}, G::Profile, [](App& a, const Event&) { exportBizKey(a); } });
    app.registerAction("seal.importKeyFile", { {}, G::Profile, importKeyFile });
    // Typing only stores the text without redrawing, so the textarea keeps its caret.
    app.registerAction("seal.verifyInput",
        { {}, G::Unlocked, [](App& a, const Event& e) { screen(a).verify.input = util::text(e.value); } });
    app.registerAction("seal.verify", { {}, G::Unlocked, [](App& a, const Event&) {
                                           runVerify(a, screen(a).verify.input);
                                           a.command(Json { { "focus", "seal-verify-result" } });
                                       } });
    app.registerAction("seal.clear", { {}, G::Unlocked, [](App& a, const Event&) {
                                          screen(a).verify = VerifyState {};
                                          a.render();
                                      } });
    // From the seal card of a document: the Verify tab with that document's code, verified at once.
    app.registerAction("seal.openVerify", { { { "code", ArgType::String } }, G::Unlocked, [](App& a, const Event& e) {
                                               a.ui().settingsTab = "verify";
                                               a.goTo("settings");
                                               runVerify(a, util::str(e.args, "code"));
                                           } });
}

}
