// The portal graph's tables: first free entry on insertion, the room count trimmed on removal.
#include "world/PortalGraph.h"

#include <cstdio>
#include <cstring>

// Replaces every table with default entries, dropping any earlier rooms, zones and portals, so
// usedRooms restarts at 0 to match.
void PortalGraph::Init(int32_t roomCount, int32_t zoneCount, int32_t portalCount)
{
    rooms.assign(size_t(roomCount > 0 ? roomCount : 0), PortalGraphRoom{});
    zones.assign(size_t(zoneCount > 0 ? zoneCount : 0), PortalGraphZone{});
    portals.assign(size_t(portalCount > 0 ? portalCount : 0), PortalGraphPortal{});
    usedRooms = 0;
}

int32_t PortalGraph::AddRoom(const char* name, int32_t portalCapacity, void* culling, int32_t zoneCount)
{
    // First-fit scan: a slot freed earlier is reused before any later one.
    for (size_t i = 0; i < rooms.size(); ++i)
    {
        PortalGraphRoom& r = rooms[i];
        if (r.used)
            continue;
        // The slot is reset first so no field of a removed room carries over, its useCount
        // included.
        r = PortalGraphRoom{};
        r.used = true;
        std::snprintf(r.name, sizeof r.name, "%s", name ? name : "NULL");
        r.portalCapacity = portalCapacity;
        r.culling = culling;
        r.zoneCount = zoneCount;
        // usedRooms is one past the highest used index: filling slot 4 with usedRooms 2 makes it
        // 5, while filling slot 1 leaves it.
        if (int32_t(i) >= usedRooms)
            usedRooms = int32_t(i) + 1;
        return int32_t(i);
    }
    return -1;
}

void PortalGraph::RemoveRoom(int32_t room)
{
    if (room < 0 || size_t(room) >= rooms.size())
        return;
    // Only the room entry is reset; zone and portal entries that name this index keep it.
    rooms[size_t(room)] = PortalGraphRoom{};
    // Trims trailing free slots: with rooms 0 and 2 used and usedRooms 3, removing 2 drops it to
    // 1, but removing 0 leaves it at 3.
    while (usedRooms > 0 && !rooms[size_t(usedRooms) - 1].used)
        --usedRooms;
}

int32_t PortalGraph::AddZone(int32_t room, const Vec4& position, const Vec4& edgeA, const Vec4& edgeB,
                             float width, float height)
{
    // A zone attaches only to a room in use; otherwise -1, the same answer as a full zone table.
    if (room < 0 || size_t(room) >= rooms.size() || !rooms[size_t(room)].used)
        return -1;
    for (size_t i = 0; i < zones.size(); ++i)
        if (!zones[i].used)
        {
            zones[i] = PortalGraphZone{true, room, position, {edgeA, edgeB}, {width, height}};
            // The room's useCount counts its live zones; RemoveZone lowers it again.
            ++rooms[size_t(room)].useCount;
            return int32_t(i);
        }
    return -1;
}

void PortalGraph::RemoveZone(int32_t zone)
{
    if (zone < 0 || size_t(zone) >= zones.size() || !zones[size_t(zone)].used)
        return;
    const int32_t room = zones[size_t(zone)].room;
    // The count is lowered only while above 0, so it never goes negative.
    if (room >= 0 && size_t(room) < rooms.size() && rooms[size_t(room)].useCount > 0)
        --rooms[size_t(room)].useCount;
    zones[size_t(zone)] = PortalGraphZone{};
}

int32_t PortalGraph::AddPortal(int32_t roomA, int32_t roomB, uint32_t flags, const Vec4 corners[4])
{
    // Both ends must be rooms in use; the two may be the same room.
    for (int32_t r : {roomA, roomB})
        if (r < 0 || size_t(r) >= rooms.size() || !rooms[size_t(r)].used)
            return -1;
    for (size_t i = 0; i < portals.size(); ++i)
        if (!portals[i].used)
        {
            PortalGraphPortal& p = portals[i];
            p.used = true;
            p.room[0] = roomA;
            p.room[1] = roomB;
            p.flags = flags;
            for (int c = 0; c < 4; ++c)
                p.corner[c] = corners[c];
            return int32_t(i);
        }
    return -1;
}

void PortalGraph::RemovePortal(int32_t portal)
{
    // An entry that is already free is simply reset again; only the range is checked.
    if (portal >= 0 && size_t(portal) < portals.size())
        portals[size_t(portal)] = PortalGraphPortal{};
}

const PortalGraphRoom* PortalGraph::Room(int32_t index) const
{
    // Null for a negative, out-of-range or freed index, so callers may probe any index.
    return index >= 0 && size_t(index) < rooms.size() && rooms[size_t(index)].used ? &rooms[size_t(index)] : nullptr;
}

const PortalGraphZone* PortalGraph::Zone(int32_t index) const
{
    return index >= 0 && size_t(index) < zones.size() && zones[size_t(index)].used ? &zones[size_t(index)] : nullptr;
}

const PortalGraphPortal* PortalGraph::Portal(int32_t index) const
{
    return index >= 0 && size_t(index) < portals.size() && portals[size_t(index)].used ? &portals[size_t(index)]
                                                                                       : nullptr;
}

int32_t PortalGraph::PortalCount() const
{
    int32_t n = 0;
    // No running count is kept, so this scans the whole table, and the cost follows the table size
    // rather than the portals in use.
    for (const PortalGraphPortal& p : portals)
        n += p.used ? 1 : 0;
    return n;
}
