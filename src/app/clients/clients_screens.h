#pragma once

namespace fenira::app {

class App;

// The address book's screens: the client list, the client form and the client profile, with their actions
// (client.*, clients.*). Actions other screens may call: client.new, client.quickAdd (from the invoice form;
// saving returns there), client.edit {id}, client.open {id}, client.delete {id}.
void registerClientScreens(App& app);

}
