// Stand-ins: each body does the least the application needs until the real call lands.
#include "app/AppStandIns.h"

// VertexPool::Init for 2D and 3D (the display manager keeps the quad index buffer).
void StandIn_DisplayCreateRenderPools(int32_t, int32_t, int32_t) {}
