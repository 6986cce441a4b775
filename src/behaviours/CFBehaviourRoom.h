// Rooms (kind 32): the cells a world is divided into for visibility. A room keeps its settings, its
// portal slots, its zones, its linked rooms, entry and exit action lists and the bounds tree of the lit
// objects standing in it, and registers itself with the world's portal graph.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class CFAction;
class CFBehaviourPortal;
class CFResource;
struct PortalViewRecord;
class Sector;
struct WorldEnvironment;
class RoomBoundsTree;
struct ClassFactoryEntry;

enum : uint32_t
{
    ROOM_FLAG_1 = 0x1,
    ROOM_FLAG_2 = 0x2,
    ROOM_FLAG_4 = 0x4,
    ROOM_VISITED = 0x8, // visited during the current visibility walk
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

// A window: a quad the room looks out through, its plane and the planes from the eye through it
// (four edges and the quad's own, inside beyond the quad).
struct RoomWindow
{
    Vec4 corners[4];
    Vec4 normal;
    float distance;
    Vec4 planes[5];
    uint32_t nameHash;
};

// The window quad on an axis (0: x-z, normal +y; 1: x-y, normal -z with flip, else +z; 2: z-y, normal +x)
// between u0..u1 and v0..v1, placed by the matrix.
void BuildRoomWindow(RoomWindow* out, int32_t axis, float u0, float u1, float v0, float v1, bool flip,
                     const Matrix44& matrix, uint32_t nameHash);

class CFBehaviourRoom : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourRoom")

  public:
    explicit CFBehaviourRoom(CFWorldNode* node);
    ~CFBehaviourRoom() override;

    // The room record; a damaged record stops the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;
    void OnRemovedFromWorld(CFMode_World* world) override;
    // The record's settings from the room's entity class: the portal slot rule, up to 8 required-sector
    // hashes; no entry or exit list. The room is then set up and registered as after its record.
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    // Portal slots, the first portalCount in use: a portal joins once, after the others; false when all
    // are taken. Removing one moves the later ones down.
    bool AddPortal(CFBehaviourPortal* portal);
    void RemovePortal(CFBehaviourPortal* portal);

    // The room behind the first portal passable in the direction of travel whose passage the path
    // crosses; null when none. A room in another sector counts with acrossSectors and the same sector
    // group (or anyGroup); with the portal's 0x40000 only in this room's sector or a loaded one.
    CFBehaviourRoom* FindRoomThroughPortals(const Vec4& from, const Vec4& to, CFBehaviourPortal** outPortal,
                                            bool acrossSectors, bool anyGroup);
    // The sectors the room wants (at most 8); when it is the world's current room the world refreshes them.
    void SetRequiredSectors(Sector* const* sectors, int32_t count);
    // Fills the empty required-sector entries from their names; a current room asks them to load.
    void ResolveRequiredSectors(CFMode_World* world);
    bool RequiredSectorsLoaded();
    // The environment settings of the record.
    void GetEnvironment(WorldEnvironment* out) const;
    Sector* OwnSector() const;

    // The sky box resource (type 42, "Skybox") named by skyBoxHash, once there is one loaded.
    void ResolveSkyBox();

    // Registers with the world's portal graph (rooms and zones); false without a graph or room.
    bool Register(CFMode_World* world);
    void Unregister(CFMode_World* world);

    // The room's own set-up after its record: the bounds tree with the room's settings.
    void SetUp();

    // Windows: appended (false without memory); their eye planes follow the eye lazily.
    bool AddWindow(const RoomWindow& window);
    void UpdateWindows(const Vec4& eye);
    // 1 when the box (local min and max, placed by the transform when given) or the quad lies inside the
    // view through one of the windows; 0 without windows.
    int32_t BoxInWindows(const Vec4& boxMin, const Vec4& boxMax, const Matrix44* transform, const Vec4& eye,
                         bool eyeCurrent);
    int32_t QuadInWindows(const Vec4 corners[4], const Vec4& eye, bool eyeCurrent);

    // The visibility walk: the room takes the world's view record and walks on through the portals in
    // view. The record holds the portal the walk came through and the region seen through it.
    void CollectVisibleRooms(CFMode_World* world, int32_t record);
    // The room's record of the world's current walk, or null when the walk did not reach it.
    PortalViewRecord* GetViewRecord(CFMode_World* world);
    void ClearVisit() { roomFlags &= ~ROOM_VISITED; }

    // The room's collision node once one is made for it (none yet): collision nodes below the room
    // hang on it.
    uint32_t collisionNode = 0xFFFFFFFFu;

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
    int32_t portalCount = 0;
    Sector* requiredSectors[kRoomLinkedMax] = {};
    int32_t requiredCount = 0;
    CFBehaviour* lightMatrix = nullptr;
    uint32_t areaA[8] = {};
    uint32_t areaB[8] = {};
    uint32_t skyBoxHash = 0;
    CFResource* skyBox = nullptr; // found, not held: the package that loaded it keeps it
    RoomWindow* windows = nullptr;
    int32_t windowCount = 0;
    int32_t windowCapacity = 0;
    Vec4 cachedEye = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    uint8_t viewIndex = 0; // the room's record in the walk, while ROOM_VISITED is set

  private:
    bool LoadStop(TokenStream* stream, const char* reason);
};

// The number of portal slots a room asking for that many gets ("maxportalsperroom", at least).
int32_t RoomPortalSlots(int32_t wanted);

ClassFactoryEntry* RegisterRoomBehaviourClass();
