// Stand-ins for calls into subsystems that are not here yet; each is replaced by the real call.
#pragma once

#include <cstdint>

void StandIn_DisplayCreateRenderPools(int32_t verts2d, int32_t verts3d, int32_t quads);

