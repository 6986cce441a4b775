// Cursor region sets: the selection and awareness regions of a menu item, component or handle, built
// from its own overlay and the region nodes below it, and the hit test of a cursor against them.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"
#include "framework/utils/ScreenRect.h"

class CCursor;
struct CursorEntry;

// What the regions need of an overlay (stand-in for the overlay behaviour, kind 23, until it lands).
class RegionOverlay
{
  public:
    virtual ~RegionOverlay() = default;
    // Its rectangle on its screen: width, height and centre (virtual units).
    virtual ScreenRect GetScreenRect() = 0;
    // Width and height of the screen it is drawn on; 0 means the virtual screen.
    virtual void GetScreenSize(float* width, float* height) = 0;
    virtual bool IsPlacedIn3D() = 0;
    // 3-D only: refreshes its transform, answers its world matrix (row vectors, 16 floats) and the
    // camera ray through a normalised screen point (near plane to depth 200000).
    virtual const float* GetWorldMatrix() = 0;
    virtual bool GetCursorRay(float x, float y, float* origin, float* direction) = 0;
};

// What the build needs of the world's nodes (stand-in for the world binding).
class RegionNodeSource
{
  public:
    virtual ~RegionNodeSource() = default;
    // Nodes below node (not the node), depth first; false when out of room.
    virtual uint32_t CollectBelow(const void* node, int32_t kind, const void** out, uint32_t capacity) = 0;
    // 0 selection region, 1 awareness region, -1 neither.
    virtual int32_t RegionKind(const void* node) = 0;
    virtual int32_t RegionValue(const void* node) = 0;
    virtual RegionOverlay* Overlay(const void* node) = 0;
    virtual bool IsBelow(const void* node, const void* ancestor) = 0;
};

// The region's ScreenRect held as plain values, so the lists can keep it.
struct RegionRect
{
    float width, height, centreX, centreY;
    ScreenRect ToScreenRect() const { return ScreenRect(centreX, centreY, width, height); }
};

struct CursorRegion
{
    int32_t value;
    RegionOverlay* overlay;
    RegionRect rectangle;
};

struct RegionHit
{
    RegionOverlay* overlay = nullptr;
    ScreenRect rectangle;
};

constexpr uint32_t kRegionNodeLimit = 1000;

class CursorRegionSet
{
  public:
    explicit CursorRegionSet(int32_t pool);

    // ownerKind 0: the owner's overlay is a selection region; 1 awareness; 2 left out.
    void Build(RegionNodeSource* source, const void* owner, int32_t ownerKind, const void* const* excluded,
               uint32_t excludedCount);
    void Clear();
    void Refresh();
    // kind 0 selection, 1 awareness, 3 selection then awareness; previous 1 tests the previous position.
    bool HitTest(int32_t kind, CCursor* cursor, int32_t previous, RegionHit* out);
    bool IsHit(int32_t kind, CCursor* cursor, int32_t previous);
    bool FindByValue(int32_t value, RegionHit* out);
    RegionHit GetFirstRegion(int32_t kind);

    PoolVector<CursorRegion> selectionRegions;
    PoolVector<CursorRegion> awarenessRegions;
};

// The region test of one cursor: hidden cursors never hit; flat overlays by the rectangle (edges
// inside); 3-D ones by the ray against the rectangle's two triangles.
bool CursorHitsRegion(CCursor* cursor, const CursorRegion& region, int32_t previous);
// The first cursor of the entry that hits the region.
bool TestRegionCursors(const RegionHit& region, const CursorEntry* entry, int32_t previous, CCursor** hit);
// Two-sided ray-triangle test.
bool RayHitsTriangle(const float* origin, const float* direction, const float* a, const float* b,
                     const float* c);
