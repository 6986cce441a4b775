// The working store of the room-and-portal visibility walk: the view records the walk fills, the clip
// volume their regions live in and the sectors the walk found visible. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/ConvexVolume.h"
#include "world/Frustum.h"

class CFBehaviour;
class CFCamera;
class CFMode_World;
class CFWorldNode;
class Sector;

constexpr int32_t kPortalViewRecords = 32;
constexpr int32_t kPortalVisibleSectors = 64;
constexpr int32_t kPortalVolumePlanes = 300;

// Record flags.
enum : uint32_t
{
    PORTAL_VIEW_CROSS_SECTOR = 0x2, // the portal joins rooms of two sectors
    PORTAL_VIEW_STOP = 0x4,         // came through a portal that marks what lies behind: walk no further
};

// One step of the walk: the room it reached (the first record of a room is the room's own), the portal
// it came through (null for the camera's room) and the region seen through it.
struct PortalViewRecord
{
    CFBehaviour* room;
    CFBehaviour* portal;
    VolumeRange region;
    uint32_t visits;
    uint32_t flags;
    uint32_t clip;
    uint32_t currentClip;
};

// What the walk looks from: the eye, the view direction and the sine of the widest view angle the
// portal test allows (the larger field of view x 0.70710677, at most a right angle).
struct PortalWalkView
{
    Vec4 eye;
    Vec4 direction;
    float limit;
};

struct PortalWalk
{
    ConvexVolume volume;
    PortalViewRecord records[kPortalViewRecords];
    int32_t recordCount = 0;
    Sector* sectors[kPortalVisibleSectors];
    int32_t sectorCount = 0;
    PortalWalkView view = {};
    bool ran = false; // the last visibility step walked from the camera's room
    PortalViewRecord* drawing = nullptr; // the record the draw-list walker draws the current item through

    // The next free record, cleared, or -1 when all are taken.
    int32_t TakeRecord();
    // Appends the sector once (while there is room); false when it was listed already.
    bool AddSector(Sector* sector);
    bool HasSector(const Sector* sector) const;
    // The record of the room (its first), or -1 when the walk did not reach it.
    int32_t RecordOfRoom(const CFBehaviour* room) const;
    // Joins the groups of other to the end of the chain.
    void MergeRegion(VolumeRange* chain, VolumeRange other);
};

// Whether the world's last walk hides the node: its room lies in a sector the walk reached but the walk
// did not reach the room, or the sphere lies outside every region the room was seen through.
bool PortalWalkHidesNode(CFMode_World* world, CFWorldNode* node, const Vec4& centre, float radius);

// The world's walk store: made on first use (null without memory, or with create false when there is
// none) and freed with the world. Main thread only.
PortalWalk* WorldPortalWalk(CFMode_World* world, bool create);
void ReleaseWorldPortalWalk(CFMode_World* world);
// The walk from the world's current room through the portals in view of the frustum: the rooms it reaches
// keep view records and their sectors are listed; false when there is no room to walk from (the sector
// walk serves then).
bool WalkWorldPortals(CFMode_World* world, CFCamera* camera, const Frustum& frustum);
// The view records a node in view is drawn through: its own room's when the last walk reached it, else
// its draw record's far room's; with its own room, the far room's as the second. -1 for none.
void PortalWalkClipIndices(CFMode_World* world, CFWorldNode* node, int32_t* first, int32_t* second);
// The view record the draw-list walker draws the current item through, null for an item without one:
// the render operations clip to it. Valid only while the walker runs the item.
PortalViewRecord* DrawingClipRecord(CFMode_World* world);
// The record at a draw item's clip index, null when the index is negative or names no record in use.
PortalViewRecord* PortalViewRecordAt(CFMode_World* world, int32_t index);
// Forgets the last walk: the rooms' marks are cleared and the records and sectors emptied.
void ResetWorldPortalWalk(CFMode_World* world);
// A room that goes drops out of every walk's records, so no reset reaches for it.
void ForgetRoomInPortalWalks(const CFBehaviour* room);
