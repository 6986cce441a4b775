// The room-and-portal store's operations: portals and their passages, occluders, and their bookkeeping.
#include "world/RoomPortalStore.h"

#include <cstring>
#include <new>
#include <utility>

#include "kernel/services/qkLog.h"

namespace
{
int32_t RpsSize(int32_t n)
{
    // Clamps a requested count to 0..0xFFFF: -3 gives 0 and 70000 gives 0xFFFF.
    return n < 0 ? 0 : (n > 0xFFFF ? 0xFFFF : n);
}

StoreRoom RpsEmptyRoom()
{
    // Zeroing clears word and every occluder's inUse. The passages are then marked free with
    // kStoreNone, because a zero portal index would name a real portal.
    StoreRoom r = {};
    for (StorePassage& p : r.passages)
        p = {kStoreNone, kStoreNone};
    return r;
}
} // namespace

bool RoomPortalStore::Init(int32_t roomCount, int32_t portalCount, int32_t occluderCount)
{
    // Any failing assign throws bad_alloc. Every array is then emptied, so each accessor returns
    // null rather than reading a store that is only partly sized.
    try
    {
        rooms.assign(size_t(RpsSize(roomCount)), RpsEmptyRoom());
        counts.assign(size_t(RpsSize(roomCount)), StoreRoomCounts{0, 0});
        portals.assign(size_t(RpsSize(portalCount)), StorePortal{{}, 0, kStoreNone});
        links.assign(size_t(RpsSize(portalCount)), StoreLink{kStoreNone, kStoreNone, -1, -1, 0});
        occluderRefs.assign(size_t(RpsSize(occluderCount)), StoreOccluderRef{kStoreNone, -1, 0});
    }
    catch (const std::bad_alloc&)
    {
        rooms.clear();
        counts.clear();
        portals.clear();
        links.clear();
        occluderRefs.clear();
        return false;
    }
    // A fresh Init allows a full list to be logged again.
    fullLogged = false;
    return true;
}

void RoomPortalStore::LogFull(const char* what)
{
    // Once per store: a world that overflows does so every time a room or portal comes in.
    if (fullLogged)
        return;
    fullLogged = true;
    qkLog("RoomPortalStore: ERROR - %s is full; further additions are refused\n", what);
}

int16_t RoomPortalStore::FreePassage(uint16_t room) const
{
    for (int16_t i = 0; i < kStorePassagesPerRoom; ++i)
        if (rooms[room].passages[i].portal == kStoreNone)
            return i;
    return -1;
}

void RoomPortalStore::ClearPassage(uint16_t room, int16_t* entry)
{
    // The entry is set to -1 even when nothing was written, so the link no longer claims a
    // passage.
    if (*entry >= 0 && room < rooms.size())
        rooms[room].passages[*entry] = {kStoreNone, kStoreNone};
    *entry = -1;
}

bool RoomPortalStore::SetPortalDirections(uint16_t index, uint32_t flags)
{
    if (index >= links.size() || links[index].roomA == kStoreNone)
        return false;
    StoreLink& l = links[index];
    // Both free entries are found before anything is written, so a full list changes nothing.
    const bool wantA = (flags & STORE_A_TO_B) && l.passageA < 0;
    const bool wantB = (flags & STORE_B_TO_A) && l.passageB < 0;
    const int16_t freeA = wantA ? FreePassage(l.roomA) : -1;
    int16_t freeB = wantB ? FreePassage(l.roomB) : -1;
    // With the same room on both sides, FreePassage would give both directions the same entry. For
    // example, if entries 0 to 2 are used, A takes 3 and B searches from 4.
    if (wantB && l.roomB == l.roomA && freeB >= 0 && freeB == freeA)
    {
        freeB = -1; // one room on both sides: the second entry after the first
        for (int16_t i = int16_t(freeA + 1); i < kStorePassagesPerRoom && freeB < 0; ++i)
            if (rooms[l.roomB].passages[i].portal == kStoreNone)
                freeB = i;
    }
    if ((wantA && freeA < 0) || (wantB && freeB < 0))
    {
        LogFull("a room's passage list");
        return false;
    }
    if (wantA)
    {
        rooms[l.roomA].passages[freeA] = {index, l.roomB};
        l.passageA = freeA;
    }
    else if (!(flags & STORE_A_TO_B))
        ClearPassage(l.roomA, &l.passageA);
    if (wantB)
    {
        rooms[l.roomB].passages[freeB] = {index, l.roomA};
        l.passageB = freeB;
    }
    else if (!(flags & STORE_B_TO_A))
        ClearPassage(l.roomB, &l.passageB);
    return true;
}

uint16_t RoomPortalStore::AddPortal(const StorePortalDesc& desc, uint32_t value)
{
    if (desc.roomA >= rooms.size() || desc.roomB >= rooms.size())
        return kStoreNone;
    uint16_t index = kStoreNone;
    for (size_t i = 0; i < links.size() && index == kStoreNone; ++i)
        if (links[i].roomA == kStoreNone)
            index = uint16_t(i);
    if (index == kStoreNone)
    {
        LogFull("the portal array");
        return kStoreNone;
    }
    // The link is filled in before SetPortalDirections, which rejects a link whose roomA is
    // kStoreNone and reads both rooms from it. On failure the link is freed again.
    links[index] = {desc.roomA, desc.roomB, -1, -1, desc.user};
    if (!SetPortalDirections(index, desc.directions))
    {
        links[index] = {kStoreNone, kStoreNone, -1, -1, 0};
        return kStoreNone;
    }
    StorePortal& p = portals[index];
    std::memcpy(p.rect, desc.rect, sizeof p.rect);
    p.value = value;
    p.beyond = desc.roomB;
    // A portal whose two rooms are the same is counted twice for that room, and RemovePortal
    // lowers that count twice as well.
    ++counts[desc.roomA].portals;
    ++counts[desc.roomB].portals;
    return index;
}

void RoomPortalStore::RemovePortal(uint16_t index)
{
    if (index >= links.size() || links[index].roomA == kStoreNone)
        return;
    StoreLink& l = links[index];
    ClearPassage(l.roomA, &l.passageA);
    ClearPassage(l.roomB, &l.passageB);
    for (uint16_t room : {l.roomA, l.roomB})
        if (counts[room].portals)
            --counts[room].portals;
    l = {kStoreNone, kStoreNone, -1, -1, 0};
    portals[index] = StorePortal{{}, 0, kStoreNone};
}

uint16_t RoomPortalStore::AddOccluder(const StoreOccluderDesc& desc)
{
    if (desc.room >= rooms.size())
        return kStoreNone;
    StoreRoom& room = rooms[desc.room];
    int16_t slot = -1;
    // Both the room's occluder entry and a free reference are found before anything is written, so
    // a failure leaves the store unchanged.
    for (int16_t i = 0; i < kStoreOccludersPerRoom && slot < 0; ++i)
        if (!room.occluders[i].inUse)
            slot = i;
    uint16_t ref = kStoreNone;
    for (size_t i = 0; i < occluderRefs.size() && ref == kStoreNone; ++i)
        if (occluderRefs[i].room == kStoreNone)
            ref = uint16_t(i);
    if (slot < 0 || ref == kStoreNone)
    {
        LogFull(slot < 0 ? "a room's occluder list" : "the occluder array");
        return kStoreNone;
    }
    std::memcpy(room.occluders[slot].values, desc.values, sizeof desc.values);
    room.occluders[slot].inUse = 1;
    occluderRefs[ref] = {desc.room, slot, desc.user};
    ++counts[desc.room].occluders;
    return ref;
}

const StoreRoom* RoomPortalStore::Room(uint16_t index) const
{
    return index < rooms.size() ? &rooms[index] : nullptr;
}

const StoreRoomCounts* RoomPortalStore::Counts(uint16_t index) const
{
    return index < counts.size() ? &counts[index] : nullptr;
}

const StorePortal* RoomPortalStore::Portal(uint16_t index) const
{
    // Init sizes portals and links alike, so the bounds check on portals also covers the read of
    // links. A free link hides its portal record.
    return index < portals.size() && links[index].roomA != kStoreNone ? &portals[index] : nullptr;
}

const StoreLink* RoomPortalStore::Link(uint16_t index) const
{
    return index < links.size() && links[index].roomA != kStoreNone ? &links[index] : nullptr;
}

const StoreOccluderRef* RoomPortalStore::OccluderRef(uint16_t index) const
{
    return index < occluderRefs.size() && occluderRefs[index].room != kStoreNone ? &occluderRefs[index] : nullptr;
}

namespace
{
// One store per world; worlds are few.
std::vector<std::pair<const CFMode_World*, RoomPortalStore*>> sStores;
} // namespace

void CreateWorldRoomPortalStore(CFMode_World* world, int32_t roomCount, int32_t portalCount, int32_t occluderCount)
{
    // Each world has at most one store: a null world is refused and a second create is ignored.
    if (!world || WorldRoomPortalStore(world))
        return;
    auto* store = new (std::nothrow) RoomPortalStore();
    if (!store || !store->Init(roomCount, portalCount, occluderCount))
    {
        // The log covers both a failed new and a failed Init.
        delete store;
        qkLog("RoomPortalStore: ERROR - no memory for a world's room-and-portal store\n");
        return;
    }
    sStores.emplace_back(world, store);
}

void DestroyWorldRoomPortalStore(CFMode_World* world)
{
    // Linear search; the store is deleted before its entry is erased.
    for (size_t i = 0; i < sStores.size(); ++i)
        if (sStores[i].first == world)
        {
            delete sStores[i].second;
            sStores.erase(sStores.begin() + std::ptrdiff_t(i));
            // The table's own memory goes with the last world, so none outlives the heaps.
            if (sStores.empty())
                std::vector<std::pair<const CFMode_World*, RoomPortalStore*>>().swap(sStores);
            return;
        }
}

RoomPortalStore* WorldRoomPortalStore(const CFMode_World* world)
{
    // Linear search; returns null for a world that has no store.
    for (auto& entry : sStores)
        if (entry.first == world)
            return entry.second;
    return nullptr;
}
