/*
 * Registers test-only actions and an overlay panel that let end-to-end tests drive the real
 * rendering, dialogs, toasts, timers, restart and update prompt. Two shared values, the typed text
 * and the ping count, are captured both by the overlay's render function and by the actions that
 * change them. Each such action changes its value and then calls render, so the overlay shows the
 * new state. Deferred actions schedule their work on the host's timer, so the change arrives
 * without a page event. startDevBench only issues the bench command; its result comes back later
 * through the dev.benchResult action.
 */
#include "app/dev/dev.h"

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/util/util.h"

namespace fenira::app {

using html::el;
using html::text;

void registerDevHooks(App& app)
{
    // Both values are held by shared_ptr, so the overlay lambda and the actions share one copy
    // that outlives this function. The overlay reads them on every render; dev.type writes the
    // text and dev.ping the count.
    auto typed = std::make_shared<std::string>();
    auto pings = std::make_shared<int>(0);
    registerDevOverlay(app, [typed, pings](App&) -> html::Markup {
        return el("div", { { "class", "dev-panel" }, { "id", "dev-panel" } },
            { el("input",
                  { { "class", "field" }, { "id", "dev-field" }, { "data-input", "dev.type" }, { "value", *typed },
                      { "autocomplete", "off" } }),
                el("span", { { "class", "mono" }, { "id", "dev-echo" } }, { text(*typed) }),
                el("span", { { "class", "mono" }, { "id", "dev-pings" } }, { text(std::to_string(*pings)) }) });
    });
    // Round-trip measurement: every ping changes the page, so each reply is a real render and morph.
    app.registerAction("dev.ping", { {}, ActionGuard::Always, [pings](App& a, const Event&) {
                                        ++*pings;
                                        a.render();
                                    } });
    app.registerAction("dev.benchResult",
        { { { "p50", ArgType::Number }, { "p99", ArgType::Number }, { "count", ArgType::Number } }, ActionGuard::Always,
            [](App& a, const Event& e) {
                // The line is limited to 160 bytes; snprintf cuts off longer output rather than
                // writing past the buffer.
                char line[160];
                std::snprintf(line, sizeof line, "[bench] round trip over %.0f events: p50 %.3f ms, p99 %.3f ms",
                    util::num(e.args, "count"), util::num(e.args, "p50"), util::num(e.args, "p99"));
                a.host().log(line);
                // The benchDone hook is optional and is only called when set, after the result has
                // been logged.
                if (a.hooks().benchDone)
                    a.hooks().benchDone(a);
            } });
    app.registerAction("dev.type", { {}, ActionGuard::Always, [typed](App& a, const Event& e) {
                                        *typed = e.value.is_string() ? e.value.get<std::string>() : std::string();
                                        a.render();
                                    } });
    app.registerAction("dev.confirm", { {}, ActionGuard::Always, [](App& a, const Event& e) {
                                           ConfirmOptions options;
                                           options.title = "E2E";
                                           options.message = util::str(e.args, "message");
                                           // Flags arrive as strings, and only the exact text
                                           // "true" turns them on: "1" or "TRUE" leave them off.
                                           options.danger = util::str(e.args, "danger") == "true";
                                           if (util::str(e.args, "input") == "true")
                                               options.input = ConfirmInput { "text", "value", {} };
                                           // With the input enabled, the confirmed value is
                                           // appended to the toast, so typing "abc" shows
                                           // "confirmed:abc".
                                           options.onConfirm = [](App& inner, const std::string& value) {
                                               inner.toast("confirmed:" + value);
                                           };
                                           a.askConfirm(std::move(options));
                                       } });
    app.registerAction("dev.simpleConfirm", { {}, ActionGuard::Always, [](App& a, const Event& e) {
                                                 a.confirmDialog(util::str(e.args, "message"),
                                                     [](App& inner) { inner.toast("simple-confirmed"); });
                                             } });
    app.registerAction("dev.dirty", { {}, ActionGuard::Always, [](App& a, const Event&) {
                                         a.ui().configDirty = true;
                                         a.render();
                                     } });
    app.registerAction("dev.toast", { {}, ActionGuard::Always, [](App& a, const Event& e) {
                                         std::string kind = util::str(e.args, "kind");
                                         // A missing or empty kind falls back to the info toast.
                                         a.toast(util::str(e.args, "message"), kind.empty() ? page::TOAST_INFO : kind);
                                     } });
    // A change that no page event caused: reaches a browser only through server-sent events.
    app.registerAction("dev.later", { {}, ActionGuard::Always, [](App& a, const Event& e) {
                                         // The message is copied into the timer lambda because the
                                         // event does not outlive the handler. The App is captured
                                         // by reference, so it must still exist when the timer
                                         // fires 300 ms later.
                                         auto message = util::str(e.args, "message");
                                         a.host().setTimeout(300, [&a, message] {
                                             a.toast(message);
                                             a.render();
                                             // There is no event reply to carry this render, so
                                             // flush sends the new page itself.
                                             a.flush();
                                         });
                                     } });
    // The restart after an update, without an update: the process test checks that the program comes back.
    app.registerAction("dev.relaunch", { {}, ActionGuard::Always, [](App& a, const Event&) {
                                            // The relaunch is deferred through the timer, so it
                                            // runs only after this handler has returned.
                                            a.host().setTimeout(50, [&a] { a.host().relaunch(); });
                                        } });
    app.registerAction("dev.saveFailed", { {}, ActionGuard::Always, [](App& a, const Event&) {
                                              a.state().saveFailed = true;
                                              a.render();
                                          } });
    // A large book for the list's paging: `count` invoices (every fourth paid, the others open and due far
    // ahead), numbered F-2025-0001 upwards, a day apart, for two clients. Replaces the invoices and clients.
    app.registerAction("dev.seedInvoices",
        { { { "count", ArgType::String } }, ActionGuard::Profile, [](App& a, const Event& e) {
             // atoi gives 0 for non-numeric text, so a bad count seeds an empty book. Counts
             // outside 0..50000 leave the state untouched.
             int count = std::atoi(util::str(e.args, "count").c_str());
             if (count < 0 || count > 50000)
                 return;
             auto& state = a.state();
             Json clients = Json::array();
             clients.push_back(
                 Json { { "id", "seed-c1" }, { "name", "Müller AG" }, { "city", "Zürich" }, { "country", "CH" } });
             clients.push_back(
                 Json { { "id", "seed-c2" }, { "name", "Rossi SA" }, { "city", "Lugano" }, { "country", "CH" } });
             Json invoices = Json::array();
             for (int i = 0; i < count; ++i) {
                 char number[32];
                 // %04d pads to four digits, so i=0 gives F-2025-0001. Past 9999 the number simply
                 // grows, for example F-2025-10000.
                 std::snprintf(number, sizeof number, "F-2025-%04d", i + 1);
                 // Day i counts from 2020-01-01, so i=31 gives 2020-02-01.
                 std::string date = util::addDays("2020-01-01", i, util::localToday());
                 // Even indices go to seed-c1 and odd ones to seed-c2. In the invoice below,
                 // i%4==3 marks 0004, 0008 and so on as paid, and the price cycles from 100 to
                 // 149.
                 const Json& client = clients[static_cast<std::size_t>(i % 2)];
                 invoices.push_back(Json { { "id", "seed-i" + std::to_string(i + 1) }, { "kind", "invoice" },
                     { "number", number }, { "date", date }, { "dueDate", "2099-12-31" }, { "clientId", client["id"] },
                     { "clientSnapshot", client }, { "status", i % 4 == 3 ? "paid" : "open" },
                     { "items",
                         Json::array({ Json { { "description", "Beratung " + std::to_string(i + 1) }, { "qty", 1 },
                             { "price", 100 + i % 50 }, { "vatRate", 8.1 } } }) } });
             }
             state.clients = std::move(clients);
             state.invoices = std::move(invoices);
             // The selected ids pointed at invoices that have just been replaced, so the selection
             // is cleared.
             a.ui().selectedIds.clear();
             a.saveState();
             a.goTo("invoices");
         } });
    app.registerAction("dev.update", { {}, ActionGuard::Always, [](App& a, const Event&) {
                                          a.setPendingUpdate(Json { { "version", "1.0.49" }, { "body", "" } }, true);
                                      } });
}

}

namespace fenira::app {

void startDevBench(App& app, int events)
{
    app.command(Json { { "bench", events } });
    // The command is flushed at once instead of waiting to ride along with some later reply.
    app.flush();
}

}
