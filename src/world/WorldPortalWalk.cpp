// The walk from the camera's room through the portals in view: its working store, its start from the
// camera and the reset between views. The rooms and portals do the walking (through the room hooks).
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "app/contexts/CFCamera.h"
#include "kernel/qmScalar.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/PortalViews.h"
#include "world/Sector.h"
#include "world/WorldRooms.h"

int32_t PortalWalk::TakeRecord()
{
    if (recordCount >= kPortalViewRecords)
        return -1;
    records[recordCount] = PortalViewRecord{};
    return recordCount++;
}

bool PortalWalk::HasSector(const Sector* sector) const
{
    for (int32_t i = 0; i < sectorCount; ++i)
        if (sectors[i] == sector)
            return true;
    return false;
}

bool PortalWalk::AddSector(Sector* sector)
{
    if (!sector || HasSector(sector))
        return false;
    if (sectorCount < kPortalVisibleSectors)
        sectors[sectorCount++] = sector;
    return true;
}

int32_t PortalWalk::RecordOfRoom(const CFBehaviour* room) const
{
    for (int32_t i = 0; room && i < recordCount; ++i)
        if (records[i].room == room)
            return i;
    return -1;
}

void PortalWalk::MergeRegion(VolumeRange* chain, VolumeRange other)
{
    // The other region's groups are copied, not linked: its own chain goes on serving the record that
    // owns it, and later merges must not grow it.
    if (!chain || other.planes == 0)
        return;
    int32_t at = other.first;
    for (int32_t guard = 0; at >= 0 && at < volume.used && guard < volume.used; ++guard)
    {
        const uint32_t entry = volume.entries[at];
        int32_t count = int32_t(entry & VOLUME_ENTRY_COUNT_MASK);
        if (count > volume.used - at)
            count = volume.used - at;
        VolumeRange added;
        volume.AddPlanes(&added, &volume.planes[at], count, (entry & VOLUME_ENTRY_OCCLUDER) != 0, chain, 0.0f);
        if (!added.planes)
            return; // the pool is full: the room keeps the region it has
        const uint32_t skip = entry >> VOLUME_ENTRY_SKIP_SHIFT;
        if (!skip)
            return;
        at += int32_t(skip);
    }
}

namespace
{
bool PwSectorShown(const Sector* s)
{
    return s && (s->flags & (SECTOR_SHOWN | SECTOR_CREATED)) == (SECTOR_SHOWN | SECTOR_CREATED);
}

// The eye, view direction (the view volume's near normal) and the sine limit of the widest angle the
// portal test allows.
PortalWalkView PwViewOf(CFCamera* camera, const Frustum& frustum)
{
    PortalWalkView v;
    v.eye = camera ? camera->position : frustum.eye;
    v.eye.w = 1.0f;
    const Vec4& n = frustum.planes[FRUSTUM_NEAR];
    v.direction = {n.x, n.y, n.z, 0.0f};
    float widest = 1.5707964f; // the fixed volume without a camera is a right angle
    if (camera)
    {
        const float h = camera->fovH * 0.017453292f, vert = camera->GetFovRadians();
        widest = h > vert ? h : vert;
    }
    float angle = widest * 0.70710677f;
    if (angle > 1.5707964f)
        angle = 1.5707964f;
    v.limit = qmFastSin(angle);
    return v;
}
} // namespace

namespace
{
// One walk store per world that has walked; worlds are few.
std::vector<std::pair<CFMode_World*, PortalWalk*>> sWalks;
} // namespace

PortalWalk* WorldPortalWalk(CFMode_World* world, bool create)
{
    for (auto& entry : sWalks)
        if (entry.first == world)
            return entry.second;
    if (!world || !create)
        return nullptr;
    auto* walk = new (std::nothrow) PortalWalk();
    if (walk)
        sWalks.emplace_back(world, walk);
    return walk;
}

void ReleaseWorldPortalWalk(CFMode_World* world)
{
    for (size_t i = 0; i < sWalks.size(); ++i)
        if (sWalks[i].first == world)
        {
            delete sWalks[i].second;
            sWalks.erase(sWalks.begin() + std::ptrdiff_t(i));
            // The table's own memory goes with the last world, so none outlives the heaps.
            if (sWalks.empty())
                std::vector<std::pair<CFMode_World*, PortalWalk*>>().swap(sWalks);
            return;
        }
}

void ForgetRoomInPortalWalks(const CFBehaviour* room)
{
    for (auto& entry : sWalks)
        for (int32_t i = 0; i < entry.second->recordCount; ++i)
            if (entry.second->records[i].room == room)
                entry.second->records[i].room = nullptr;
}

void ResetWorldPortalWalk(CFMode_World* world)
{
    PortalWalk* w = WorldPortalWalk(world, false);
    if (!w)
        return;
    const WorldRoomHooks& h = GetWorldRoomHooks();
    for (int32_t i = 0; i < w->recordCount; ++i)
        if (w->records[i].room && h.clearRoomVisit)
            h.clearRoomVisit(w->records[i].room);
    w->recordCount = 0;
    w->sectorCount = 0;
    w->drawing = nullptr;
    w->volume.Clear();
    w->ran = false;
    world->portalViewCount = 0;
}

void PortalWalkClipIndices(CFMode_World* world, CFWorldNode* node, int32_t* first, int32_t* second)
{
    *first = -1;
    *second = -1;
    const PortalWalk* w = WorldPortalWalk(world, false);
    if (!w || !w->ran || !node || !node->data)
        return;
    const DrawRecord* d = node->GetDrawRecord(false);
    const int32_t own = w->RecordOfRoom(node->Region());
    const int32_t far = d ? w->RecordOfRoom(d->farRoom) : -1;
    if (own >= 0)
    {
        *first = own;
        *second = far;
    }
    else
        *first = far;
}

PortalViewRecord* DrawingClipRecord(CFMode_World* world)
{
    const PortalWalk* w = WorldPortalWalk(world, false);
    return w ? w->drawing : nullptr;
}

PortalViewRecord* PortalViewRecordAt(CFMode_World* world, int32_t index)
{
    PortalWalk* w = WorldPortalWalk(world, false);
    if (!w || index < 0 || index >= w->recordCount)
        return nullptr;
    return &w->records[index];
}

bool WalkWorldPortals(CFMode_World* world, CFCamera* camera, const Frustum& frustum)
{
    ResetWorldPortalWalk(world);
    const WorldRoomHooks& h = GetWorldRoomHooks();
    CFBehaviour* room = world ? world->currentRoom : nullptr;
    if (!room || !h.collectVisibleRooms || !room->node || !room->node->data)
        return false;
    if (!PwSectorShown(room->node->NodeSector()))
        return false;
    PortalWalk* w = WorldPortalWalk(world, true);
    if (!w || (w->volume.capacity == 0 && !w->volume.Reserve(kPortalVolumePlanes)))
        return false;
    w->view = PwViewOf(camera, frustum);
    const int32_t first = w->TakeRecord();
    // The camera's room is seen through the whole view.
    w->volume.AddPlanes(&w->records[first].region, frustum.planes, 6, false, nullptr, 0.0f);
    h.collectVisibleRooms(room, world, first);
    w->ran = true;
    world->portalViewCount = uint32_t(w->recordCount);
    return true;
}

bool PortalWalkHidesNode(CFMode_World* world, CFWorldNode* node, const Vec4& centre, float radius)
{
    if (!world || !node || !node->data)
        return false;
    const PortalWalk* walk = WorldPortalWalk(world, false);
    if (!walk)
        return false;
    const PortalWalk& w = *walk;
    CFBehaviour* room = node->Region();
    if (!w.ran || !room || !w.HasSector(node->NodeSector()))
        return false;
    const int32_t record = w.RecordOfRoom(room);
    if (record < 0)
        return true;
    return w.volume.TestSphereFull(centre, radius, w.records[record].region) == VOLUME_OUTSIDE;
}
