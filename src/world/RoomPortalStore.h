// The world's room-and-portal store: per room its passages (portal and the room beyond) and occluders,
// the portals' rectangles, the links that tie a portal to its two rooms and the occluder references.
// Indices are 16-bit, kStoreNone for none. A full list or array makes an operation fail without writing.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CFMode_World;

constexpr uint16_t kStoreNone = 0xFFFF;
constexpr int32_t kStorePassagesPerRoom = 16;
constexpr int32_t kStoreOccludersPerRoom = 8;

// Link directions: 0x1 room A sees through to room B, 0x2 room B to room A.
enum : uint32_t
{
    STORE_A_TO_B = 0x1,
    STORE_B_TO_A = 0x2,
};

struct StorePassage
{
    uint16_t portal; // kStoreNone: free
    uint16_t beyond;
};

struct StoreOccluder
{
    float values[9];
    uint32_t inUse;
};

struct StoreRoom
{
    uint32_t word;
    StorePassage passages[kStorePassagesPerRoom];
    StoreOccluder occluders[kStoreOccludersPerRoom];
};

// The portal's rectangle: origin, edge A, edge B.
struct StorePortal
{
    float rect[9];
    uint32_t value;
    uint16_t beyond;
};

struct StoreRoomCounts
{
    uint16_t portals;
    uint16_t occluders;
};

struct StoreLink
{
    uint16_t roomA; // kStoreNone: the link is free
    uint16_t roomB;
    int16_t passageA; // the entry in room A's passages, -1 none
    int16_t passageB;
    uint32_t user;
};

struct StoreOccluderRef
{
    uint16_t room; // kStoreNone: free
    int16_t occluder;
    uint32_t user;
};

struct StorePortalDesc
{
    uint32_t user;
    uint16_t roomA;
    uint16_t roomB;
    uint32_t directions;
    float rect[9];
};

struct StoreOccluderDesc
{
    uint32_t user;
    uint16_t room;
    float values[9];
};

class RoomPortalStore
{
  public:
    // Arrays of those sizes (at most 0xFFFF each; negative counts as 0). False without memory.
    bool Init(int32_t rooms, int32_t portals, int32_t occluders);

    // The link and portal record index, or kStoreNone (an unknown room, no free link, a full passage list).
    uint16_t AddPortal(const StorePortalDesc& desc, uint32_t value);
    // Gives each direction whose flag is set a passage in the room it leaves and takes it from the others.
    // False (nothing changed) for a free or unknown link or a full passage list.
    bool SetPortalDirections(uint16_t index, uint32_t flags);
    void RemovePortal(uint16_t index);
    // The occluder reference index, or kStoreNone (an unknown room, a full occluder list, no free reference).
    uint16_t AddOccluder(const StoreOccluderDesc& desc);

    const StoreRoom* Room(uint16_t index) const;
    const StoreRoomCounts* Counts(uint16_t index) const;
    const StorePortal* Portal(uint16_t index) const;
    const StoreLink* Link(uint16_t index) const;
    const StoreOccluderRef* OccluderRef(uint16_t index) const;

  private:
    // The first free passage of the room, or -1.
    int16_t FreePassage(uint16_t room) const;
    void ClearPassage(uint16_t room, int16_t* entry);
    void LogFull(const char* what);

    std::vector<StoreRoom> rooms;
    std::vector<StorePortal> portals;
    std::vector<StoreRoomCounts> counts;
    std::vector<StoreLink> links;
    std::vector<StoreOccluderRef> occluderRefs;
    bool fullLogged = false;
};

// The world's store, made when the world is constructed from its room limits (rooms, portals, occluders)
// and freed when it is destroyed; null without memory or before it is made.
void CreateWorldRoomPortalStore(CFMode_World* world, int32_t rooms, int32_t portals, int32_t occluders);
void DestroyWorldRoomPortalStore(CFMode_World* world);
RoomPortalStore* WorldRoomPortalStore(const CFMode_World* world);
