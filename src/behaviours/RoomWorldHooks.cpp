// The world's room hooks answered by the room, portal and light behaviours.
#include "behaviours/RoomWorldHooks.h"

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/CFBehaviourLightMatrix.h"
#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "registry/stock/StockWorld.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldRooms.h"

namespace
{
// Null for null or non-room behaviours. Each hook below starts with one of these casts and gives
// its own fallback answer for the wrong kind.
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

// An out-of-range index gives null, and a slot inside the range may itself be null.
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

// A room argument that is not a room reaches PassableFrom as null.
bool RhPassableFrom(CFBehaviour* portal, CFBehaviour* room)
{
    CFBehaviourPortal* p = AsPortal(portal);
    return p && p->PassableFrom(AsRoom(room));
}

// The start argument is cast to a room and becomes null if it is not one. point is handed on as
// given.
CFBehaviour* RhCrossToRoom(CFBehaviour* portal, const Vec4& from, const Vec4& to, CFBehaviour* start, Vec4* point)
{
    CFBehaviourPortal* p = AsPortal(portal);
    return p ? p->CrossToRoom(from, to, AsRoom(start), point) : nullptr;
}

// True when any non-null portal of the room has other as its near or far room.
bool RhHasPortalTo(CFBehaviour* room, CFBehaviour* other)
{
    CFBehaviourRoom* r = AsRoom(room);
    for (int32_t i = 0; r && i < r->portalCount; ++i)
        if (CFBehaviourPortal* p = r->portals[i])
            if (p->NearRoom() == other || p->FarRoom() == other)
                return true;
    return false;
}

// Runs the entry list when enter is true and the exit list otherwise, at once, with a context
// carrying the room's node, the room and the world. Nothing runs for a non-room or a missing list.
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

// Ambient is given only when ROOM_FLAG_2 is set, copying the first three bytes of bytesA.
bool RhAmbient(CFBehaviour* room, uint8_t rgb[3])
{
    CFBehaviourRoom* r = AsRoom(room);
    if (!r || !(r->roomFlags & ROOM_FLAG_2))
        return false;
    for (int i = 0; i < 3; ++i)
        rgb[i] = r->bytesA[i];
    return true;
}

// Null slots are skipped without using an output place, so at most max sectors are written. The
// answer is the number written.
int32_t RhRequiredSectors(CFBehaviour* room, Sector** out, int32_t max)
{
    CFBehaviourRoom* r = AsRoom(room);
    int32_t n = 0;
    for (int32_t i = 0; r && i < r->requiredCount && n < max; ++i)
        if (r->requiredSectors[i])
            out[n++] = r->requiredSectors[i];
    return n;
}

// strings holds stringCount NUL-terminated strings back to back. For example, "a\0bc\0" with count
// 2 gives "a" then "bc". out receives pointers into the room's own buffer.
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

CFBehaviourLight* AsLight(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourLight::ClassNameHash()) ? static_cast<CFBehaviourLight*>(b) : nullptr;
}

// False without a light, a node or node data. Falloff is 0 for light type 1 and extent[0]
// otherwise. A light not reached by its sphere alone asks lightInRange.
bool RhLightView(CFBehaviour* light, WorldLightView* out)
{
    CFBehaviourLight* l = AsLight(light);
    if (!l || !l->node || !l->node->data)
        return false;
    out->node = l->node;
    out->flags = l->lightFlags;
    out->mask = l->selectionMask;
    out->type = l->lightType;
    out->falloff = l->lightType == 1 ? 0.0f : l->extent[0];
    out->brightness = l->inverseIntensity;
    out->roomCount = l->roomCount;
    out->rooms = l->reachedRooms;
    out->scratch = l->scratch;
    out->reach = l->AffectsBySphereAlone() ? LIGHT_REACH_SPHERE : LIGHT_REACH_SPHERE_THEN_ASK;
    return true;
}

// The last argument is ignored; the answer is Affects on the point and node.
bool RhLightInRange(CFBehaviour* light, const Vec4& point, CFWorldNode* node, float)
{
    CFBehaviourLight* l = AsLight(light);
    return l && l->Affects(point, node);
}

// The point is ignored and weight becomes a float. The answer is null when there is no context
// light or ApplyToContextLight fails.
ContextLight* RhLightApply(CFBehaviour* light, const Vec4&, float rangeLimit, int32_t weight)
{
    CFBehaviourLight* l = AsLight(light);
    ContextLight* cl = l ? l->EnsureContextLight() : nullptr;
    return cl && l->ApplyToContextLight(cl, rangeLimit, float(weight)) ? cl : nullptr;
}

// 0 for anything that is not a light matrix; otherwise SampleColour's answer is passed back.
int32_t RhSampleLightMatrix(CFBehaviour* matrix, const Vec4& point, uint8_t rgb[3])
{
    if (!matrix || !matrix->IsA(CFBehaviourLightMatrix::ClassNameHash()))
        return 0;
    return static_cast<CFBehaviourLightMatrix*>(matrix)->SampleColour(point, rgb);
}

void RhCollectVisibleRooms(CFBehaviour* room, CFMode_World* world, int32_t record)
{
    if (CFBehaviourRoom* r = AsRoom(room))
        r->CollectVisibleRooms(world, record);
}

void RhClearRoomVisit(CFBehaviour* room)
{
    if (CFBehaviourRoom* r = AsRoom(room))
        r->ClearVisit();
}

// The matrix goes in as the box's transform with eyeCurrent false, so the windows are rebuilt
// whenever the eye has moved.
bool RhBoxInWindows(CFBehaviour* room, const Vec4& boxMin, const Vec4& boxMax, const Matrix44& matrix,
                    const Vec4& eye)
{
    CFBehaviourRoom* r = AsRoom(room);
    return r && r->windowCount > 0 && r->BoxInWindows(boxMin, boxMax, &matrix, eye, false) != 0;
}

bool RhRoomMarked(CFBehaviour* room)
{
    CFBehaviourRoom* r = AsRoom(room);
    return r && (r->roomFlags & ROOM_VISITED);
}

// A non-room counts as having its sectors loaded.
bool RhRoomSectorsLoaded(CFBehaviour* room)
{
    CFBehaviourRoom* r = AsRoom(room);
    return !r || r->RequiredSectorsLoaded();
}

// Answers -1 for a non-room or a room with no required sectors, 1 when the sector is listed, and 0
// otherwise.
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
// The stock alter actions move a light's colour and intensity values and mark them moving.
class LightStockServices final : public StockLightServices
{
  public:
    // Only channels 0 to 2 are valid; any other channel gives null.
    AlterValue* Colour(CFBehaviour* light, int channel) override
    {
        CFBehaviourLight* l = AsLight(light);
        return l && channel >= 0 && channel < 3 ? &l->colour[channel] : nullptr;
    }
    AlterValue* Intensity(CFBehaviour* light) override
    {
        CFBehaviourLight* l = AsLight(light);
        return l ? &l->brightness : nullptr;
    }
    // Only the low four bits of flags are added to alterMask; bits already set stay set.
    void MarkChanged(CFBehaviour* light, uint32_t flags) override
    {
        if (CFBehaviourLight* l = AsLight(light))
            l->alterMask |= flags & 0xF;
    }
    // The group mask is the light's selection mask.
    void SetGroups(CFBehaviour* light, uint16_t groups) override { LightTakeSelectionMask(light, groups); }
    // A null area leaves areaNode unchanged.
    void SetAreaNode(CFBehaviour* light, CFWorldNode* area) override
    {
        if (CFBehaviourLight* l = AsLight(light); l && area)
            l->areaNode = area->Handle();
    }
};
// "faMakePortalPassable" and "faMakePortalTransparent" reach the portal through these.
class PortalStockServices final : public StockPortalServices
{
  public:
    void SetPassable(CFBehaviour* portal, bool on) override
    {
        if (CFBehaviourPortal* p = AsPortal(portal))
            p->SetPassable(on);
    }
    void SetTransparent(CFBehaviour* portal, bool on) override
    {
        if (CFBehaviourPortal* p = AsPortal(portal))
            p->SetTransparent(on);
    }
};
} // namespace

// Hooks not assigned stay zeroed from value-initialisation. The service objects are static, so the
// pointers handed to InstallStockWorld outlive this call.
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
    h.sampleLightMatrix = RhSampleLightMatrix;
    h.lightView = RhLightView;
    h.lightsWithinSphere = true;
    h.lightInRange = RhLightInRange;
    h.lightApply = RhLightApply;
    h.collectVisibleRooms = RhCollectVisibleRooms;
    h.clearRoomVisit = RhClearRoomVisit;
    h.boxInWindows = RhBoxInWindows;
    InstallWorldRoomHooks(h);

    WorldNodeHooks n = {};
    n.roomMarked = RhRoomMarked;
    n.roomSectorsLoaded = RhRoomSectorsLoaded;
    n.roomListsSector = RhRoomListsSector;
    InstallWorldNodeHooks(n);

    static LightStockServices lights;
    StockWorld stock = {};
    stock.lights = &lights;
    static PortalStockServices portalServices;
    stock.portals = &portalServices;
    InstallStockWorld(stock);
}
