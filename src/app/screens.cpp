#include "app/screens.h"

#include "app/app.h"
#include "app/clients/clients_screens.h"

namespace fenira::app {

// One line per screen group; each group's register function lives in its own folder.
void registerScreens(App& app)
{
    registerClientScreens(app);
}

}
