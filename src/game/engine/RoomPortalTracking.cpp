// The world's portal tracking reads the rooms' portals: each portal's rooms, flags, the point's signed
// distance to the portal's plane and whether the point dropped onto the plane lies in its corner rectangle.
#include "game/engine/RoomPortalTracking.h"

#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace
{

bool RptPortalAt(CFBehaviour* room, int32_t index, const Vec4* point, RoomPortalView* out)
{
    if (!room || room->kind != BK_ROOM || !point || !out)
        return false;
    auto* r = static_cast<CFBehaviourRoom*>(room);
    if (index < 0 || index >= r->portalCount || !r->portals)
        return false;
    *out = RoomPortalView{};
    CFBehaviourPortal* p = r->portals[index];
    if (!p)
        return true; // an empty slot shows nothing
    if (!(p->portalFlags & PORTAL_PLANE_COMPUTED))
        p->ComputePlane();
    const Vec4& n = p->planeNormal;
    const float d = n.x * point->x + n.y * point->y + n.z * point->z - p->planeDistance;
    const Vec4 onPlane = {point->x - n.x * d, point->y - n.y * d, point->z - n.z * d, 1.0f};
    out->farRoom = p->FarRoom();
    out->nearRoom = p->NearRoom();
    out->flags = p->portalFlags;
    out->signedDistance = d;
    out->projectionInside = p->ContainsPoint(onPlane, PORTAL_CORNER_RECT);
    return true;
}

} // namespace

void InstallRoomPortalTracking()
{
    WorldNodeHooks hooks{};
    hooks.roomPortalAt = RptPortalAt;
    InstallWorldNodeHooks(hooks);
}
