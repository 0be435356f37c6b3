#include "app/app_fixture.h"

namespace fenira::app::testing {

// Dispatch, frame, navigation and shortcuts are tested on App alone: no screen group is linked, so every
// view draws the frame's "not part of this build" state.
void registerScreensUnderTest(App&) { }

}
