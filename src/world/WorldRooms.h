// What the world's room tracking, light selection and ambient colour ask of the room, portal and light
// behaviours above the world layer. The behaviour layer installs the hooks; a null hook answers "none".
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/NodeReferences.h"

class CFBehaviour;
class CFMode_World;
class CFWorldNode;
class Sector;
struct ContextLight;

// The environment of a sector or a room: fog, clear colour and the time to ease to them.
struct WorldEnvironment
{
    bool own = false; // the entry has its own environment
    bool fog = false;
    uint8_t fogColour[3] = {};
    uint8_t clearColour[4] = {};
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    float transitionSeconds = 0.0f;
};

// How far a light reaches, as its view tells light selection.
enum : uint8_t
{
    LIGHT_REACH_ASK = 0,             // lightInRange answers
    LIGHT_REACH_SPHERE = 1,          // a target node is reached when the node's bounding spheres touch
    LIGHT_REACH_SPHERE_THEN_ASK = 2, // nothing outside the spheres; inside them lightInRange answers
};

// What light selection reads of a light (kind 17).
struct WorldLightView
{
    CFWorldNode* node = nullptr;
    uint32_t flags = 0; // 0x1 own sector only, 0x2 own room only, 0x8 priority, 0x10 leaves when disabled
    uint32_t mask = 0;
    uint32_t type = 0;
    float falloff = 0.0f;
    float brightness = 1.0f; // the light's reciprocal brightness
    int32_t roomCount = 0;   // allowed rooms
    CFBehaviour* const* rooms = nullptr;
    uint8_t* scratch = nullptr; // two bytes: kept index, rank
    uint8_t reach = LIGHT_REACH_ASK;
};

struct WorldRoomHooks
{
    // The room's portals, in order.
    int32_t (*portalCount)(CFBehaviour* room);
    CFBehaviour* (*portalAt)(CFBehaviour* room, int32_t index);
    // The portal's flag word, and whether it is passable leaving the room (0x200 from its far room, else 0x2).
    uint32_t (*portalFlags)(CFBehaviour* portal);
    bool (*portalPassableFrom)(CFBehaviour* portal, CFBehaviour* room);
    // The room beyond when the segment crosses the portal's passage leaving the start room, and the point.
    CFBehaviour* (*crossToRoom)(CFBehaviour* portal, const Vec4& from, const Vec4& to, CFBehaviour* start,
                                Vec4* point);
    // Whether one of the room's portals has the other room as its near or far room.
    bool (*roomHasPortalTo)(CFBehaviour* room, CFBehaviour* other);
    // Runs the room's exit (enter false) or enter list at once for the world.
    void (*runRoomList)(CFBehaviour* room, CFMode_World* world, bool enter);
    bool (*roomEnvironment)(CFBehaviour* room, WorldEnvironment* out);
    // The room's own ambient colour (room flag 0x2); false when it has none.
    bool (*roomAmbient)(CFBehaviour* room, uint8_t rgb[3]);
    // The sectors the room wants (at most max written) and the worlds it imports.
    int32_t (*requiredSectors)(CFBehaviour* room, Sector** out, int32_t max);
    int32_t (*importNames)(CFBehaviour* room, const char** out, int32_t max);
    // The light matrix of a room (kind 18) or null, and a sample of one: 1 with the colour when the point
    // lies inside its box.
    CFBehaviour* (*roomLightMatrix)(CFBehaviour* room);
    int32_t (*sampleLightMatrix)(CFBehaviour* matrix, const Vec4& point, uint8_t rgb[3]);

    // Lights (kind 17): what selection reads, the in-range test, the hand-over to the context light at
    // that weight (null when the light gives nothing), and whether its node has an enabled projector.
    bool (*lightView)(CFBehaviour* light, WorldLightView* out);
    // Set with lightView (and replaced with it): every view names the behaviour's own node and reaches no
    // target node beyond the touching of their bounding spheres, so selection may test the spheres
    // before it asks for the view.
    bool lightsWithinSphere;
    bool (*lightInRange)(CFBehaviour* light, const Vec4& point, CFWorldNode* node, float range);
    ContextLight* (*lightApply)(CFBehaviour* light, const Vec4& position, float rangeLimit, int32_t weight);
    bool (*lightCastsShadow)(CFBehaviour* light);

    // The visibility walk: the room takes the view record (filled by the caller with the portal and the
    // region it is seen through) and walks on through its portals; the room's mark of the walk is dropped.
    void (*collectVisibleRooms)(CFBehaviour* room, CFMode_World* world, int32_t record);
    void (*clearRoomVisit)(CFBehaviour* room);
    // Whether the box (node space, placed by matrix) lies wholly behind one of the room's windows seen
    // from the eye; false for a room without windows.
    bool (*boxInWindows)(CFBehaviour* room, const Vec4& boxMin, const Vec4& boxMax, const Matrix44& matrix,
                         const Vec4& eye);
};

void InstallWorldRoomHooks(const WorldRoomHooks& hooks); // non-null entries replace
void ResetWorldRoomHooks();
const WorldRoomHooks& GetWorldRoomHooks();

// A light list: a header and capacity entries, made by CFMode_World::CreateLightList (freed with qkFree).
struct LightListEntry
{
    CFBehaviour* light;
    int32_t weight; // 0..256
    float key;
};

struct LightList
{
    Vec4 position;
    bool hasPosition;
    uint8_t capacity;
    uint8_t count;
    uint8_t reset;
    uint8_t fadeStep;
    float radius;
    LightListEntry* shadowEntry;
    LightListEntry entries[1]; // capacity of them
};

// A world import, in the world's open list or its free list: the listener loads the imported world.
struct WorldImport
{
    WorldImport* next;
    CFMode_World* owner;
    SectorListener listener;
};

// A world name from data stays inside the data roots: not empty, not absolute, no "..", no drive.
bool WorldImportNameAllowed(const char* name);
