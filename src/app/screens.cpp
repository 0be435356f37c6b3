#include "app/screens.h"

#include "app/app.h"

namespace fenira::app {

// One line per screen group; each group's register function lives in its own folder.
void registerScreens(App&)
{
}

}
