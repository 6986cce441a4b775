// The world's portal tracking reads the rooms' portals through a hook installed here.
#pragma once

// Installs the hook that shows a room's portals to a node standing at a point.
void InstallRoomPortalTracking();
