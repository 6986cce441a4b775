// Observers of a build: each is told only the events in its mask, in plug-in order.
#pragma once

#include <cstdint>

struct rcHeightfield;
struct rcCompactHeightfield;
struct rcContourSet;
struct rcPolyMesh;
struct rcPolyMeshDetail;

namespace tarsktech::gameai
{

class RecastBuildContext;
struct NavShapeOwner;

enum : uint16_t
{
    NAV_EVENT_RESET = 0x1,
    NAV_EVENT_TILE_STARTED = 0x2,
    NAV_EVENT_TILE_RELEASED = 0x4,
    NAV_EVENT_TILE_REQUESTED = 0x8,
    NAV_EVENT_HEIGHTFIELD = 0x10,
    NAV_EVENT_COMPACT = 0x20,
    NAV_EVENT_CONTOURS = 0x40,
    NAV_EVENT_POLY_MESH = 0x80,
    NAV_EVENT_DETAIL_MESH = 0x100,
    NAV_EVENT_TILE_COMMITTED = 0x200,
    NAV_EVENT_ERROR = 0x400,
    NAV_EVENT_UNSUPPORTED_SHAPE = 0x800,
    NAV_EVENT_INCLUDE_NODE = 0x1000,
    NAV_EVENT_POLY_FLAGS = 0x2000,
};

class NavBuildPlugin
{
  public:
    virtual ~NavBuildPlugin() = default;
    virtual void OnReset(RecastBuildContext*) {}
    virtual void OnTileStarted(RecastBuildContext*, int32_t, int32_t) {}
    virtual void OnTileReleased(RecastBuildContext*) {}
    virtual void OnTileRequested(RecastBuildContext*, int32_t, int32_t) {}
    virtual void OnHeightfield(RecastBuildContext*, int32_t, int32_t, rcHeightfield*) {}
    virtual void OnCompactHeightfield(RecastBuildContext*, int32_t, int32_t, rcCompactHeightfield*) {}
    virtual void OnContours(RecastBuildContext*, int32_t, int32_t, rcContourSet*) {}
    virtual void OnPolyMesh(RecastBuildContext*, int32_t, int32_t, rcPolyMesh*) {}
    virtual void OnDetailMesh(RecastBuildContext*, int32_t, int32_t, rcPolyMeshDetail*) {}
    virtual void OnTileCommitted(RecastBuildContext*, int32_t, int32_t, RecastBuildContext*) {}
    virtual void OnError(RecastBuildContext*, int32_t) {}
    // 1 when the shape was dealt with.
    virtual int32_t OnUnsupportedShape(RecastBuildContext*, const NavShapeOwner&) { return 0; }
    // 0 leaves the node out.
    virtual int32_t IncludeNode(RecastBuildContext*, uint32_t) { return 1; }
    // Replaces the default area rule.
    virtual void PolygonFlags(RecastBuildContext*, int32_t, uint8_t*, uint16_t*) {}

    uint16_t eventMask = 0;
};

// A tile's priority when it is picked: the highest wins, then the earliest request.
struct NavTilePriorityRecord
{
    RecastBuildContext* context;
    int32_t tileX;
    int32_t tileY;
    double requestTime;
};

class NavTilePriority
{
  public:
    virtual ~NavTilePriority() = default;
    virtual float Priority(const NavTilePriorityRecord& record, uint32_t typeId) = 0;
};

} // namespace tarsktech::gameai
