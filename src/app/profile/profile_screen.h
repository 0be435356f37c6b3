#pragma once

#include "app/app.h"

// The company profile form on screen: fields with their live aids, the branding panel with the header
// editor, the save bar, save and discard.
namespace fenira::app::profile {

// Registers the form's actions and returns the renderer of the settings' profile tab. The form's unsaved
// values live with the returned renderer (one per App).
ViewRenderer registerProfileForm(App& app);

}
