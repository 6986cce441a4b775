// Stand-ins: each body does the least the application needs until the real call lands.
#include "app/AppStandIns.h"

#include "display/qdVideo.h"

// The video player's instance limit.
void StandIn_SetMaxVideoInstances(int32_t count)
{
    qdSetMaxVideoStreams(count);
}
// Closes all video streams.
void StandIn_CloseAllVideo()
{
    qdVideoCloseAll();
}
// Whether a video is still active.
bool StandIn_VideosActive()
{
    return qdVideoActiveCount() > 0;
}
// VertexPool::Init for 2D and 3D (the display manager keeps the quad index buffer).
void StandIn_DisplayCreateRenderPools(int32_t, int32_t, int32_t) {}
