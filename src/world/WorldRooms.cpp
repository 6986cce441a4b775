// The world's current room and environment sector: the camera's walk through portals, the rooms' exit
// and enter lists, the environment fades, the sectors a room wants and the hooks behind them.
#include "world/WorldRooms.h"

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/support/Ease.h"
#include "kernel/services/qkLog.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
// The one hook table every room function below reads; its entries start null, so each path that
// needs a hook skips its work until InstallWorldRoomHooks supplies one.
WorldRoomHooks sRoomHooks = {};

// A null value leaves the slot as it was, so a later partial install keeps the hooks an earlier
// one set; only ResetWorldRoomHooks clears them.
template <class F> void TakeHook(F& slot, F value)
{
    if (value)
        slot = value;
}

// A walk that keeps crossing is a broken portal pair, not a camera: no world has this many in one frame.
constexpr int32_t kMostCrossingsPerFrame = 64;

Sector* RoomSector(CFBehaviour* room)
{
    // Null when the room, its node or the node's data is missing, and callers then skip the sector
    // step.
    return room && room->node && room->node->data ? room->node->NodeSector() : nullptr;
}

void SectorEnvironment(Sector* s, WorldEnvironment* out)
{
    *out = WorldEnvironment();
    if (!s)
        return;
    out->own = (s->flags & SECTOR_OWN_ENVIRONMENT) != 0;
    out->fog = (s->flags & SECTOR_ENVIRONMENT_DISPLAY) != 0;
    out->fogColour[0] = s->colourD;
    out->fogColour[1] = s->colourE;
    out->fogColour[2] = s->colourF;
    out->clearColour[0] = s->colourG;
    out->clearColour[1] = s->colourH;
    out->clearColour[2] = s->colourI;
    out->clearColour[3] = uint8_t(s->colourJ);
    out->fogStart = s->environment[0];
    out->fogEnd = s->environment[1];
    // Seconds; callers turn them into frames at 60 per second, so 0.5 seconds eases over 30
    // frames.
    out->transitionSeconds = s->environment[2];
}

void EaseTo(CFDisplayContext* dc, const WorldEnvironment& e, float frames)
{
    // The fog flag switches at once; only the colours and range are eased.
    dc->flags = e.fog ? (dc->flags | DISPLAY_CONTEXT_FOG) : (dc->flags & ~DISPLAY_CONTEXT_FOG);
    dc->SetFogColour(e.fogColour[0], e.fogColour[1], e.fogColour[2], EASE_LINEAR, frames);
    dc->SetFogRange(e.fogStart, e.fogEnd, EASE_LINEAR, frames);
    dc->SetClearColour(e.clearColour[0], e.clearColour[1], e.clearColour[2], e.clearColour[3], EASE_LINEAR, frames);
}
} // namespace

void InstallWorldRoomHooks(const WorldRoomHooks& h)
{
    TakeHook(sRoomHooks.portalCount, h.portalCount);
    TakeHook(sRoomHooks.portalAt, h.portalAt);
    TakeHook(sRoomHooks.portalFlags, h.portalFlags);
    TakeHook(sRoomHooks.portalPassableFrom, h.portalPassableFrom);
    TakeHook(sRoomHooks.crossToRoom, h.crossToRoom);
    TakeHook(sRoomHooks.roomHasPortalTo, h.roomHasPortalTo);
    TakeHook(sRoomHooks.runRoomList, h.runRoomList);
    TakeHook(sRoomHooks.roomEnvironment, h.roomEnvironment);
    TakeHook(sRoomHooks.roomAmbient, h.roomAmbient);
    TakeHook(sRoomHooks.requiredSectors, h.requiredSectors);
    TakeHook(sRoomHooks.importNames, h.importNames);
    TakeHook(sRoomHooks.roomLightMatrix, h.roomLightMatrix);
    TakeHook(sRoomHooks.sampleLightMatrix, h.sampleLightMatrix);
    // lightsWithinSphere is a plain bool, which TakeHook cannot tell apart from unset, so it is
    // taken only with a new lightView and keeps the pairing with the view it describes.
    if (h.lightView)
        sRoomHooks.lightsWithinSphere = h.lightsWithinSphere;
    TakeHook(sRoomHooks.lightView, h.lightView);
    TakeHook(sRoomHooks.lightInRange, h.lightInRange);
    TakeHook(sRoomHooks.lightApply, h.lightApply);
    TakeHook(sRoomHooks.lightCastsShadow, h.lightCastsShadow);
    TakeHook(sRoomHooks.collectVisibleRooms, h.collectVisibleRooms);
    TakeHook(sRoomHooks.clearRoomVisit, h.clearRoomVisit);
    TakeHook(sRoomHooks.boxInWindows, h.boxInWindows);
}

void ResetWorldRoomHooks()
{
    sRoomHooks = WorldRoomHooks{};
}

const WorldRoomHooks& GetWorldRoomHooks()
{
    return sRoomHooks;
}

int32_t CFMode_World::SetEnvironmentSector(Sector* sector)
{
    // Returns 0 when nothing changes and 1 otherwise; a null sector is recorded but leaves the
    // display as it is.
    if (sector == environmentSector)
        return 0;
    if (displayContext && sector)
    {
        WorldEnvironment e;
        SectorEnvironment(sector, &e);
        // The ease time is always the new sector's, taken before the fallback below; the first
        // environment sector of a world (none before) is applied over 0 frames.
        const float frames = environmentSector ? e.transitionSeconds * 60.0f : 0.0f;
        if (!e.own)
            SectorEnvironment(mainSector, &e);
        EaseTo(displayContext, e, frames);
    }
    environmentSector = sector;
    return 1;
}

void CFMode_World::ApplyRoomEnvironment()
{
    WorldEnvironment e;
    if (!displayContext || !currentRoom || !sRoomHooks.roomEnvironment || !sRoomHooks.roomEnvironment(currentRoom, &e))
        return;
    // A room whose hook answers without its own environment leaves the sector's environment in
    // place.
    if (e.own)
        EaseTo(displayContext, e, e.transitionSeconds * 60.0f);
}

int32_t CFMode_World::SetCurrentRoom(CFBehaviour* room)
{
    if (room == currentRoom)
        return 0;
    // Order matters: the old room's exit list runs before the new room's enter list, and
    // currentRoom still names the old room while both run.
    if (currentRoom && sRoomHooks.runRoomList)
        sRoomHooks.runRoomList(currentRoom, this, false);
    if (room)
    {
        if (sRoomHooks.runRoomList)
            sRoomHooks.runRoomList(room, this, true);
        if (Sector* s = RoomSector(room))
            SetEnvironmentSector(s);
        ActivateRoomSectors(room);
        if (worldFlags & WORLD_ALWAYS)
            StreamRoomImports(room);
    }
    currentRoom = room;
    // Runs after currentRoom is set, so a room's own environment overrides the one its sector just
    // set; with a null room it returns at once.
    ApplyRoomEnvironment();
    return 1;
}

void CFMode_World::UpdateCurrentRoom()
{
    // Imports are polled on every call, even when room tracking then returns early.
    if (openImports)
        PollImports();
    CFCamera* camera = cameraContext ? cameraContext->activeCamera : nullptr;
    if (!currentRoom || !(worldFlags & WORLD_TRACK_ROOMS) || !camera)
        return;
    // The largest float marks that no camera position has been noted yet, so the first call only
    // records one.
    if (lastCameraPosition.x == 3.4028235e38f)
    {
        NoteCameraPosition();
        return;
    }
    const WorldRoomHooks& h = sRoomHooks;
    // Recomputed before the position is read, so the segment ends where the camera is this frame.
    if (camera->flags & CAMERA_DIRTY)
        camera->Recompute(cameraContext);
    const Vec4 to = camera->position;
    Vec4 from = lastCameraPosition;
    // All five portal hooks are needed for the walk; without any of them the position is still
    // noted.
    if (h.portalCount && h.portalAt && h.crossToRoom && h.portalPassableFrom && h.portalFlags)
    {
        CFBehaviour* lastCrossed = nullptr;
        int32_t crossings = 0;
        bool crossed = true;
        // Each pass scans the current room's portals and crosses at most one, then starts again
        // from the room then current with the crossing point as the new start, so one long move
        // can pass through several rooms.
        while (crossed && currentRoom && crossings < kMostCrossingsPerFrame)
        {
            crossed = false;
            CFBehaviour* room = currentRoom;
            const int32_t count = h.portalCount(room);
            for (int32_t i = 0; i < count; ++i)
            {
                CFBehaviour* portal = h.portalAt(room, i);
                // The portal just crossed is skipped, so the walk does not at once cross back
                // through it.
                if (!portal || portal == lastCrossed || !h.portalPassableFrom(portal, room))
                    continue;
                Vec4 point;
                CFBehaviour* beyond = h.crossToRoom(portal, from, to, room, &point);
                if (!beyond)
                    continue;
                // A portal with flag 0x40000 is crossed only when the room beyond has a sector
                // that is the environment sector or is loaded.
                if (h.portalFlags(portal) & 0x40000)
                {
                    Sector* s = RoomSector(beyond);
                    if (!(s && (s == environmentSector || s->IsLoaded())))
                        continue;
                }
                OnCameraChangedRoom(camera, portal, beyond);
                lastCrossed = portal;
                from = point;
                crossed = true;
                ++crossings;
                break;
            }
        }
    }
    // Noted whether or not anything was crossed, so the next call tests only the new movement.
    NoteCameraPosition();
}

void CFMode_World::ActivateRoomSectors(CFBehaviour* room)
{
    if (!room || !sRoomHooks.requiredSectors)
        return;
    // At most 8 wanted sectors are asked for; a count of 0 or less changes no sector.
    Sector* wanted[8] = {};
    const int32_t count = sRoomHooks.requiredSectors(room, wanted, 8);
    if (count <= 0)
        return;
    Sector* own = RoomSector(room);
    // Sectors keep the world they were made in (extraWorld) when an import moves them here.
    CFMode_World* ownWorld = own ? own->extraWorld : this;
    for (WorldSectorCell* c = sectorHead; c; c = c->next)
    {
        Sector* s = c->sector;
        if (!s)
            continue;
        bool listed = false;
        for (int32_t i = 0; i < count && !listed; ++i)
            listed = wanted[i] == s;
        // Forced or listed sectors are wanted; other sectors are dropped only when made in the
        // room's own world, and any other sector is left as it is.
        if ((s->flags & SECTOR_FORCED_LOADED) || listed)
            s->SetPackageWanted(1, 0);
        else if (s->extraWorld == ownWorld)
            s->SetPackageWanted(0, 0);
    }
}
