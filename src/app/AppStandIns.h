// Stand-ins for calls into subsystems that are not here yet; each is replaced by the real call.
#pragma once

#include <cstdint>

// Video layer settings.
void StandIn_SetMaxVideoInstances(int32_t count);
void StandIn_CloseAllVideo();
bool StandIn_VideosActive();
void StandIn_DisplayCreateRenderPools(int32_t verts2d, int32_t verts3d, int32_t quads);

