// Rooms (kind 32): the cells a world is divided into for visibility. A room keeps its settings, its
// portal slots, its zones, its linked rooms, entry and exit action lists and the bounds tree of the lit
// objects standing in it, and registers itself with the world's portal graph.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class CFAction;
class CFBehaviourPortal;
class RoomBoundsTree;
struct ClassFactoryEntry;

enum : uint32_t
{
    ROOM_FLAG_1 = 0x1,
    ROOM_FLAG_2 = 0x2,
    ROOM_FLAG_4 = 0x4,
};

constexpr int32_t kRoomLinkedMax = 8;
constexpr int32_t kRoomStringMax = 260;

// One zone: an oriented rectangle (half extents) registered with the portal graph.
struct RoomZone
{
    uint32_t nameHash;
    Vec4 position;
    Quaternion rotation;
    float halfWidth;
    float halfHeight;
    int32_t kind;
    int32_t graphIndex; // -1 until registered
};

class CFBehaviourRoom : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourRoom")

  public:
    explicit CFBehaviourRoom(CFWorldNode* node);
    ~CFBehaviourRoom() override;

    // The room record; a damaged record stops the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;
    void OnRemovedFromWorld(CFMode_World* world) override;

    // Portal slots: a portal joins the first free slot; false when all are taken.
    bool AddPortal(CFBehaviourPortal* portal);
    void RemovePortal(CFBehaviourPortal* portal);

    // Registers with the world's portal graph (rooms and zones); false without a graph or room.
    bool Register(CFMode_World* world);
    void Unregister(CFMode_World* world);

    // The room's own set-up after its record: the bounds tree with the room's settings.
    void SetUp();

    uint8_t bytesA[3] = {};
    uint8_t bytesB[3] = {};
    uint8_t bytesC[4] = {};
    uint32_t roomFlags = 0;
    Vec4 vector = {0, 0, 0, 1};
    Vec4 extent = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 1.0f};
    float scale = 1.0f;
    int32_t portalCapacity = 0;
    CFBehaviourPortal** portals = nullptr;
    RoomZone* zones = nullptr;
    int32_t zoneCount = 0;
    uint32_t roomNameHash = 0;
    uint32_t linked[kRoomLinkedMax] = {};
    int32_t linkedCount = 0;
    char* strings = nullptr; // packed, each terminated
    int32_t stringCount = 0;
    CFAction* entryList = nullptr;
    CFAction* exitList = nullptr;
    RoomBoundsTree* boundsTree = nullptr;
    uint16_t graphIndex = 0xFFFF;
    uint32_t areaA[8] = {};
    uint32_t areaB[8] = {};

  private:
    bool LoadStop(TokenStream* stream, const char* reason);
};

// The number of portal slots a room asking for that many gets ("maxportalsperroom", at least).
int32_t RoomPortalSlots(int32_t wanted);

ClassFactoryEntry* RegisterRoomBehaviourClass();
