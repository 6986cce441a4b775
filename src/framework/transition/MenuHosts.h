// What the three menu hosts share: the four local users their menu systems read, the online session
// test that the main menus' pause asks, and the sector span of a manager's sector list.
#pragma once

#include <cstdint>

class CUser;

// The user list's four local users (null entries when missing); null without a user manager.
CUser* const* GetMenuHostLocalUsers();
// True while an online session is in progress (a published session record that is not idle).
bool IsOnlineSessionActive();

// Installs the three hosts in the running game: the main menus on the Menu mode, the transition module
// on the Transition mode and the dialog manager in the Global mode's managers; and the answers the
// front-end and game modules and the pause menu controller get from them.
void InstallMenuHosts();
