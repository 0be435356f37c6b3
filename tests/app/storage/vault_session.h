#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/settings/settings.h"
#include "app/storage/vault_storage.h"
#include "host/fake/fake_host.h"

namespace fenira::test {

// The app on a real data folder, with the fake host standing in for the window.
struct VaultSession {
    const std::filesystem::path& dir;
    host::FakeHost host { dir };
    app::VaultStorage storage { dir, [this](std::function<void()> task) { host.postToUiThread(std::move(task)); } };
    app::App app { host, storage };

    explicit VaultSession(const std::filesystem::path& directory)
        : dir(directory)
    {
        // The security section is drawn inside the settings view.
        app::settings::registerSettings(app);
        storage.attach(app);
        app.start();
    }
    // Lets the save worker finish and runs what it handed back to the UI thread, until nothing is left.
    void settle()
    {
        for (int round = 0; round < 6; ++round) {
            storage.pipeline().drain();
            host.runPosted();
        }
    }
    void event(const std::string& action, Json args = Json::object(), Json value = nullptr)
    {
        app.handleEvent(Json { { "type", "click" }, { "action", action }, { "args", args }, { "value", value },
            { "form", Json::object() } });
        settle();
    }
    void submit(const std::string& action, Json form)
    {
        app.handleEvent(Json { { "type", "submit" }, { "action", action }, { "args", Json::object() },
            { "value", nullptr }, { "form", form } });
        settle();
    }
    std::string html()
    {
        app.render();
        app.flush();
        return host.lastHtml();
    }
    bool toasted(const std::string& text)
    {
        for (const auto& toast : host.toasts())
            if (toast.dump().find(text) != std::string::npos)
                return true;
        return false;
    }
};

}
