// The world's portal graph: rooms, their zones and the portals between them, in fixed tables sized by
// the room limits. Rooms and portals register here; the visibility walk reads the tables. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/qmTypes.h"

struct PortalGraphRoom
{
    bool used;
    char name[32];
    int32_t portalCapacity;
    void* culling;
    int32_t zoneCount;
    int32_t useCount; // zones of other rooms' that name it
};

struct PortalGraphZone
{
    bool used;
    int32_t room;
    Vec4 position;
    Vec4 edge[2]; // corner minus position along width and height
    float size[2];
};

struct PortalGraphPortal
{
    bool used;
    int32_t room[2];
    uint32_t flags; // 0x1 and 0x2 from the portal's flags 0x100 and 0x1
    Vec4 corner[4];
};

class PortalGraph
{
  public:
    // Room, zone and portal tables of those sizes; negative sizes count as 0.
    void Init(int32_t rooms, int32_t zones, int32_t portals);

    // The room's index, or -1 when the table is full. A null name is kept as "NULL".
    int32_t AddRoom(const char* name, int32_t portalCapacity, void* culling, int32_t zoneCount);
    // Frees the room; the used count shrinks to the last used room.
    void RemoveRoom(int32_t room);
    int32_t AddZone(int32_t room, const Vec4& position, const Vec4& edgeA, const Vec4& edgeB, float width,
                    float height);
    // Frees the zone and lowers its room's use count.
    void RemoveZone(int32_t zone);
    int32_t AddPortal(int32_t roomA, int32_t roomB, uint32_t flags, const Vec4 corners[4]);
    void RemovePortal(int32_t portal);

    const PortalGraphRoom* Room(int32_t index) const;
    const PortalGraphZone* Zone(int32_t index) const;
    const PortalGraphPortal* Portal(int32_t index) const;
    int32_t UsedRooms() const { return usedRooms; }
    int32_t PortalCount() const;

  private:
    std::vector<PortalGraphRoom> rooms;
    std::vector<PortalGraphZone> zones;
    std::vector<PortalGraphPortal> portals;
    int32_t usedRooms = 0;
};
