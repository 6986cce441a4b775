// The main menus, the transition module and the dialogs as the front-end and game modules and the pause
// menu controller see them: the hooks those modes' modules ask through.
#pragma once

// Installs the module hooks and the pause menu hooks; InstallMenuHosts calls it.
void InstallModuleHosts();
