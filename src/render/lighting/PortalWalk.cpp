// The portal walk through the world's portal graph.
#include "render/lighting/PortalWalk.h"

#include "render/lighting/PortalVisibility.h"
#include "world/PortalGraph.h"

namespace tarsktech::lighting
{
namespace
{
// Deeper than any real portal chain; guards against a graph that loops with an unmarked portal.
constexpr uint32_t kPortalWalkMaxDepth = 64;
} // namespace

void PortalWalk::VisitRoom(int32_t room, const PlaneList& volume)
{
    if (!graph || !planes)
        return;
    if (visit)
        visit(user, room, volume);
    if (depth >= kPortalWalkMaxDepth)
        return;
    const int32_t portals = graph->PortalCount();
    for (int32_t i = 0; i < portals; ++i)
    {
        const PortalGraphPortal* p = graph->Portal(i);
        if (!p || !p->used || (p->room[0] != room && p->room[1] != room))
            continue;
        const uint32_t bit = uint32_t(i);
        const bool markable = path && bit < path->bitCount;
        if (markable && path->Test(bit))
            continue;
        // The quad as seen from this room: stored order from room[0], reversed from room[1].
        const bool fromFirst = p->room[0] == room;
        Vec4 quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = p->corner[fromFirst ? k : 3 - k];
        const Vec3 o = {quad[0].x, quad[0].y, quad[0].z};
        const Vec3 u = {quad[1].x - o.x, quad[1].y - o.y, quad[1].z - o.z};
        const Vec3 v = {quad[3].x - o.x, quad[3].y - o.y, quad[3].z - o.z};
        Vec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const float length = __builtin_sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!(length > 0.0f))
            continue; // not a valid quad
        const float inv = 1.0f / (length + 1e-37f);
        n = {n.x * inv, n.y * inv, n.z * inv};
        const float side = n.x * (eye.x - o.x) + n.y * (eye.y - o.y) + n.z * (eye.z - o.z);
        if (side >= 0.0f)
            continue; // on or in front of the portal's plane
        // The volume takes the polygon counter-clockwise as the eye sees it: the quad reversed.
        Vec4 facing[4];
        for (int k = 0; k < 4; ++k)
        {
            facing[k] = quad[3 - k];
            facing[k].w = 1.0f;
        }
        PlaneList through = {0, 0};
        planes->AddPolygonVolume(through, eye, facing, 4, false, nullptr, &volume);
        if (through.total == 0)
            continue;
        const int32_t behind = fromFirst ? p->room[1] : p->room[0];
        if (markable)
            path->Set(bit);
        ++depth;
        VisitRoom(behind, through);
        --depth;
        if (markable)
            path->Reset(bit);
    }
}
} // namespace tarsktech::lighting
