// The world's room hooks answered by the room, portal and light behaviours.
#include "behaviours/RoomWorldHooks.h"

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldRooms.h"

namespace
{
CFBehaviourRoom* AsRoom(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourRoom::ClassNameHash()) ? static_cast<CFBehaviourRoom*>(b) : nullptr;
}

CFBehaviourPortal* AsPortal(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourPortal::ClassNameHash()) ? static_cast<CFBehaviourPortal*>(b) : nullptr;
}

int32_t RhPortalCount(CFBehaviour* room)
{
    CFBehaviourRoom* r = AsRoom(room);
    return r ? r->portalCount : 0;
}

CFBehaviour* RhPortalAt(CFBehaviour* room, int32_t index)
{
    CFBehaviourRoom* r = AsRoom(room);
    return r && index >= 0 && index < r->portalCount ? r->portals[index] : nullptr;
}

uint32_t RhPortalFlags(CFBehaviour* portal)
{
    CFBehaviourPortal* p = AsPortal(portal);
    return p ? p->portalFlags : 0u;
}

bool RhPassableFrom(CFBehaviour* portal, CFBehaviour* room)
{
    CFBehaviourPortal* p = AsPortal(portal);
    return p && p->PassableFrom(AsRoom(room));
}

CFBehaviour* RhCrossToRoom(CFBehaviour* portal, const Vec4& from, const Vec4& to, CFBehaviour* start, Vec4* point)
{
    CFBehaviourPortal* p = AsPortal(portal);
    return p ? p->CrossToRoom(from, to, AsRoom(start), point) : nullptr;
}

bool RhHasPortalTo(CFBehaviour* room, CFBehaviour* other)
{
    CFBehaviourRoom* r = AsRoom(room);
    for (int32_t i = 0; r && i < r->portalCount; ++i)
        if (CFBehaviourPortal* p = r->portals[i])
            if (p->NearRoom() == other || p->FarRoom() == other)
                return true;
    return false;
}

void RhRunRoomList(CFBehaviour* room, CFMode_World* world, bool enter)
{
    CFBehaviourRoom* r = AsRoom(room);
    CFAction* list = r ? (enter ? r->entryList : r->exitList) : nullptr;
    if (!list)
        return;
    ActionContext context;
    context.node = r->node;
    context.behaviour = r;
    context.world = world;
    RunActionListNow(list, &context, 0);
}

bool RhEnvironment(CFBehaviour* room, WorldEnvironment* out)
{
    CFBehaviourRoom* r = AsRoom(room);
    if (!r)
        return false;
    r->GetEnvironment(out);
    return true;
}

bool RhAmbient(CFBehaviour* room, uint8_t rgb[3])
{
    CFBehaviourRoom* r = AsRoom(room);
    if (!r || !(r->roomFlags & ROOM_FLAG_2))
        return false;
    for (int i = 0; i < 3; ++i)
        rgb[i] = r->bytesA[i];
    return true;
}

int32_t RhRequiredSectors(CFBehaviour* room, Sector** out, int32_t max)
{
    CFBehaviourRoom* r = AsRoom(room);
    int32_t n = 0;
    for (int32_t i = 0; r && i < r->requiredCount && n < max; ++i)
        if (r->requiredSectors[i])
            out[n++] = r->requiredSectors[i];
    return n;
}

int32_t RhImportNames(CFBehaviour* room, const char** out, int32_t max)
{
    CFBehaviourRoom* r = AsRoom(room);
    int32_t n = 0;
    const char* at = r ? r->strings : nullptr;
    for (int32_t i = 0; at && i < r->stringCount && n < max; ++i)
    {
        out[n++] = at;
        while (*at)
            ++at;
        ++at;
    }
    return n;
}

CFBehaviour* RhRoomLightMatrix(CFBehaviour* room)
{
    CFBehaviourRoom* r = AsRoom(room);
    return r ? r->lightMatrix : nullptr;
}

bool RhRoomMarked(CFBehaviour* room)
{
    CFBehaviourRoom* r = AsRoom(room);
    return r && (r->roomFlags & ROOM_VISITED);
}

bool RhRoomSectorsLoaded(CFBehaviour* room)
{
    CFBehaviourRoom* r = AsRoom(room);
    return !r || r->RequiredSectorsLoaded();
}

int32_t RhRoomListsSector(CFBehaviour* room, Sector* sector)
{
    CFBehaviourRoom* r = AsRoom(room);
    if (!r || r->requiredCount <= 0)
        return -1;
    for (int32_t i = 0; i < r->requiredCount; ++i)
        if (r->requiredSectors[i] == sector)
            return 1;
    return 0;
}
} // namespace

void BehavioursInstallRoomHooks()
{
    WorldRoomHooks h = {};
    h.portalCount = RhPortalCount;
    h.portalAt = RhPortalAt;
    h.portalFlags = RhPortalFlags;
    h.portalPassableFrom = RhPassableFrom;
    h.crossToRoom = RhCrossToRoom;
    h.roomHasPortalTo = RhHasPortalTo;
    h.runRoomList = RhRunRoomList;
    h.roomEnvironment = RhEnvironment;
    h.roomAmbient = RhAmbient;
    h.requiredSectors = RhRequiredSectors;
    h.importNames = RhImportNames;
    h.roomLightMatrix = RhRoomLightMatrix;
    InstallWorldRoomHooks(h);

    WorldNodeHooks n = {};
    n.roomMarked = RhRoomMarked;
    n.roomSectorsLoaded = RhRoomSectorsLoaded;
    n.roomListsSector = RhRoomListsSector;
    InstallWorldNodeHooks(n);
}
