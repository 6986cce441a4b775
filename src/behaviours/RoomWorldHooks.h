// The room, portal and light behaviours behind the world's room tracking and light selection.
#pragma once

// Installs the world's room hooks and the node hooks that ask rooms (start-up, main thread).
void BehavioursInstallRoomHooks();
