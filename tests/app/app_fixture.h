#pragma once

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/util/util.h"
#include "host/fake/fake_host.h"

namespace fenira::app::testing {

// The screen groups this test executable links, registered as registerScreens does for the program. Each
// test folder defines it (screens_under_test.cpp) and its CMakeLists.txt links those groups, so a test
// sees exactly the screens it builds against.
void registerScreensUnderTest(App& app);

// A storage peer that can be told to fail, to see the save-health flags move.
class ScriptedStorage final : public Storage {
public:
    void loadState(model::State& state) override
    {
        if (throwOnLoad)
            throw std::runtime_error("vault exploded");
        if (initialConfig)
            state.config = model::DEFAULT_CONFIG();
    }
    Result<void> saveState(const model::State&) override
    {
        ++saves;
        if (failSaves)
            return fail(ErrorCode::SaveWriteFailed, "disk full");
        return {};
    }
    // Like the vault: saveState only queues, the test reports the write with App::saveWritten.
    bool writesLater() const override { return queued; }
    bool erase() override
    {
        ++erasures;
        return !eraseFails;
    }
    bool initialConfig = true;
    bool eraseFails = false;
    int erasures = 0;
    bool failSaves = false;
    bool queued = false;
    bool throwOnLoad = false;
    int saves = 0;
};

class AppTest : public ::testing::Test {
protected:
    AppTest() { registerScreensUnderTest(app); }
    void SetUp() override { }
    void start()
    {
        app.start();
        host.sent.clear();
    }
    void event(const std::string& action, Json args = Json::object(), Json value = nullptr, Json form = Json::object())
    {
        app.handleEvent(
            Json { { "type", "click" }, { "action", action }, { "args", args }, { "value", value }, { "form", form } });
    }
    std::string html()
    {
        app.render();
        app.flush();
        return host.lastHtml();
    }
    // English interface and a complete Zurich profile with a valid IBAN: enough to issue and print.
    void useSampleProfile()
    {
        app.state().lang = "en";
        app.state().config["name"] = "Muster GmbH";
        app.state().config["iban"] = "CH9300762011623852957";
        app.state().config["street"] = "Bahnhofstrasse";
        app.state().config["number"] = "1";
        app.state().config["zip"] = "8001";
        app.state().config["city"] = "Zürich";
    }

    host::FakeHost host;
    ScriptedStorage storage;
    App app { host, storage };
};

}
