// What a room does for visibility: its windows and the walk from room to room through the portals in view.
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Frustum.h"
#include "world/PortalViews.h"
#include "world/Sector.h"

namespace
{
// Uses only x, y and z. With a plane stored as a normal plus distance in w, RvDot(plane, p) -
// plane.w is p's signed distance from it.
float RvDot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The corners in the order that faces the eye: reversed when the eye is on the normal side.
void RvFacing(const Vec4 in[4], bool reverse, Vec4 out[4])
{
    // Reversing maps corners 0,1,2,3 to 3,2,1,0, which flips the quad's winding.
    for (int i = 0; i < 4; ++i)
        out[i] = reverse ? in[3 - i] : in[i];
}

// A point exactly on a plane counts as inside. With count 0, every point is inside.
bool RvInsidePlanes(const Vec4* planes, int32_t count, const Vec4& p)
{
    for (int32_t i = 0; i < count; ++i)
        if (RvDot(planes[i], p) - planes[i].w < 0.0f)
            return false;
    return true;
}

// A null sector is never shown, and both flags must be set. Callers may dereference the sector
// only after this passes.
bool RvSectorShown(const Sector* s)
{
    return s && (s->flags & (SECTOR_SHOWN | SECTOR_CREATED)) == (SECTOR_SHOWN | SECTOR_CREATED);
}
} // namespace

// The corner order is (u0,v0), (u0,v1), (u1,v1), (u1,v0), placed in a local plane chosen by axis.
// Axis 1 uses XY with normal ±Z, axis 2 uses ZY with normal +X, and any other value uses XZ with
// normal +Y.
void BuildRoomWindow(RoomWindow* out, int32_t axis, float u0, float u1, float v0, float v1, bool flip,
                     const Matrix44& matrix, uint32_t nameHash)
{
    const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
    Vec4 local[4];
    Vec4 normal;
    for (int i = 0; i < 4; ++i)
    {
        const float u = uv[i][0], v = uv[i][1];
        switch (axis)
        {
        case 1:
            local[i] = {u, v, 0.0f, 1.0f};
            break;
        case 2:
            local[i] = {0.0f, v, u, 1.0f};
            break;
        default:
            local[i] = {u, 0.0f, v, 1.0f};
            break;
        }
    }
    // Only axis 1 reads flip. Without flip, swapping corners 1 and 3 gives (u0,v0), (u1,v0),
    // (u1,v1), (u0,v1), the reverse winding.
    if (axis == 1)
    {
        normal = {0.0f, 0.0f, flip ? -1.0f : 1.0f, 0.0f};
        if (!flip)
            std::swap(local[1], local[3]);
    }
    else if (axis == 2)
        normal = {1.0f, 0.0f, 0.0f, 0.0f};
    else
        normal = {0.0f, 1.0f, 0.0f, 0.0f};
    *out = RoomWindow{};
    for (int i = 0; i < 4; ++i)
        qmMatTransformPoint(out->corners[i], matrix, local[i]);
    // The normal is rotated by the matrix without translation. w is cleared before normalising so
    // it does not affect the length. For example, with axis 0 and an identity matrix, the normal
    // is (0,1,0) and distance is corner 0's y, which is 0.
    Vec4 turned;
    qmMatRotateVector(turned, matrix, normal);
    turned.w = 0.0f;
    qmVectorNormalise(out->normal, turned);
    out->normal.w = 0.0f;
    out->distance = RvDot(out->normal, out->corners[0]);
    out->nameHash = nameHash;
}

// Capacity grows 0→4→8→16 by doubling. If allocation fails, the answer is false and the existing
// windows stay as they were.
bool CFBehaviourRoom::AddWindow(const RoomWindow& window)
{
    if (windowCount == windowCapacity)
    {
        const int32_t grown = windowCapacity ? windowCapacity * 2 : 4;
        auto* more = new (std::nothrow) RoomWindow[size_t(grown)];
        if (!more)
            return false;
        for (int32_t i = 0; i < windowCount; ++i)
            more[i] = windows[i];
        delete[] windows;
        windows = more;
        windowCapacity = grown;
    }
    windows[windowCount++] = window;
    // The new window's planes are built at the next look.
    cachedEye = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    return true;
}

// Rebuilds every window's planes only when some component of eye differs from cachedEye. AddWindow
// sets cachedEye to the largest float, so the next finite eye always rebuilds.
void CFBehaviourRoom::UpdateWindows(const Vec4& eye)
{
    if (windowCount == 0)
        return;
    if (eye.x == cachedEye.x && eye.y == cachedEye.y && eye.z == cachedEye.z && eye.w == cachedEye.w)
        return;
    for (int32_t i = 0; i < windowCount; ++i)
    {
        RoomWindow& w = windows[i];
        Vec4 quad[4];
        // Corners are reversed when the eye is on the normal side. This way, SetPlanesFromPolygon
        // always receives the quad in the same winding as seen from the eye.
        RvFacing(w.corners, RvDot(w.normal, eye) - w.distance > 0.0f, quad);
        SetPlanesFromPolygon(w.planes, eye, quad, 4);
    }
    cachedEye = eye;
}

// Answers 1 when the box, as an oriented box, lies wholly inside the five planes of any one
// window, and 0 otherwise. When eyeCurrent is true the rebuild is skipped, so the caller must
// already have updated the windows for this eye.
int32_t CFBehaviourRoom::BoxInWindows(const Vec4& boxMin, const Vec4& boxMax, const Matrix44* transform,
                                      const Vec4& eye, bool eyeCurrent)
{
    if (windowCount == 0)
        return 0;
    if (!eyeCurrent)
        UpdateWindows(eye);
    Vec4 centre = {(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f, 1.0f};
    Vec4 half = {(boxMax.x - boxMin.x) * 0.5f, (boxMax.y - boxMin.y) * 0.5f, (boxMax.z - boxMin.z) * 0.5f, 0.0f};
    Matrix44 rotation = {};
    for (int r = 0; r < 4; ++r)
        rotation.m[r][r] = 1.0f;
    if (transform)
    {
        Vec4 placed;
        qmMatTransformPoint(placed, *transform, centre);
        centre = placed;
        float* halves[3] = {&half.x, &half.y, &half.z};
        // The length of each transform row is that axis's scale. It multiplies the half extent,
        // and the normalised row becomes the rotation row. For example, row (2,0,0) gives length
        // 2, doubles half.x and gives rotation row (1,0,0). A zero row gives a zero half extent
        // and a zero rotation row.
        for (int r = 0; r < 3; ++r)
        {
            const float* row = transform->m[r];
            const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
            *halves[r] *= length;
            for (int c = 0; c < 3; ++c)
                rotation.m[r][c] = length > 0.0f ? row[c] / length : 0.0f;
        }
    }
    for (int32_t i = 0; i < windowCount; ++i)
        if (Frustum::TestOrientedBoxAgainstPlanes(centre, half, rotation, windows[i].planes, 5) == FRUSTUM_INSIDE)
            return 1;
    return 0;
}

// All four corners must pass all five planes of a single window. Corners spread across two windows
// do not count.
int32_t CFBehaviourRoom::QuadInWindows(const Vec4 corners[4], const Vec4& eye, bool eyeCurrent)
{
    if (windowCount == 0)
        return 0;
    if (!eyeCurrent)
        UpdateWindows(eye);
    for (int32_t i = 0; i < windowCount; ++i)
    {
        bool inside = true;
        for (int c = 0; c < 4 && inside; ++c)
            inside = RvInsidePlanes(windows[i].planes, 5, corners[c]);
        if (inside)
            return 1;
    }
    return 0;
}

// Null unless the room was marked visited in the current walk and its stored viewIndex is within
// recordCount.
PortalViewRecord* CFBehaviourRoom::GetViewRecord(CFMode_World* world)
{
    PortalWalk* w = WorldPortalWalk(world, false);
    if (!(roomFlags & ROOM_VISITED) || !w || viewIndex >= w->recordCount)
        return nullptr;
    return &w->records[viewIndex];
}

// A depth-first portal walk. It claims the record, cuts the windows' volumes from its region,
// notes the visit and adds the room's sector. It then, for each eligible portal, clips the portal
// against this record's region, takes a new record and recurses into the room behind.
// PORTAL_TRAVERSED is set only during the recursion, so the current path cannot loop back through
// the portal, while other paths can still use it.
void CFBehaviourRoom::CollectVisibleRooms(CFMode_World* world, int32_t index)
{
    PortalWalk* walk = WorldPortalWalk(world, false);
    if (!walk || index < 0 || index >= walk->recordCount)
        return;
    PortalWalk& w = *walk;
    PortalViewRecord* record = &w.records[index];
    const Vec4& eye = w.view.eye;
    record->room = this;

    // What lies behind the windows is hidden from what the walk sees through this room.
    UpdateWindows(eye);
    for (int32_t i = 0; i < windowCount; ++i)
    {
        Vec4 quad[4];
        // This is the opposite sense from UpdateWindows: corners are reversed when the eye is
        // behind the window. The record's region is passed as both input and output.
        RvFacing(windows[i].corners, RvDot(windows[i].normal, eye) - windows[i].distance < 0.0f, quad);
        w.volume.AddPortal(nullptr, eye, quad, 4, true, &record->region, &record->region);
    }

    // The first visit keeps this index as the room's own record. A later visit through a different
    // record adds that region to the first record's and counts the visit. A repeat through the
    // same index does neither.
    if (!(roomFlags & ROOM_VISITED))
    {
        roomFlags |= ROOM_VISITED;
        viewIndex = uint8_t(index);
        record->visits = 1;
    }
    else if (viewIndex < w.recordCount && uint8_t(index) != viewIndex)
    {
        PortalViewRecord& own = w.records[viewIndex];
        ++own.visits;
        w.MergeRegion(&own.region, record->region);
    }

    Sector* own = OwnSector();
    w.AddSector(own);

    // A stop record still gets its windows, visit and sector, but no portal beyond it is followed.
    if (record->flags & PORTAL_VIEW_STOP)
        return;
    CFBehaviour* cameFrom = record->portal;
    for (int32_t i = 0; i < portalCount; ++i)
    {
        CFBehaviourPortal* p = portals[i];
        if (!p || p == cameFrom || (p->portalFlags & (PORTAL_BEYOND | PORTAL_TRAVERSED)))
            continue;
        const bool fromFar = p->FarRoom() == this;
        if (!fromFar && p->NearRoom() != this)
            continue;
        CFBehaviourRoom* behind = fromFar ? p->NearRoom() : p->FarRoom();
        // From the far side, a portal needs PORTAL_FLAG_100 to be seen through; from the near
        // side, PORTAL_FLAG_1. After the first step it also needs the matching open flag. From the
        // starting room, where cameFrom is null, the open flag is not required.
        const uint32_t see = fromFar ? PORTAL_FLAG_100 : PORTAL_FLAG_1;
        const uint32_t onward = fromFar ? PORTAL_FLAG_FIRST_OPEN : PORTAL_FLAG_SECOND_OPEN;
        if (!(p->portalFlags & see) || (cameFrom && !(p->portalFlags & onward)) || !behind || behind == this)
            continue;
        Sector* there = behind->OwnSector();
        // A loaded-only portal leads only into this room's own sector or into a loaded one. A null
        // sector fails unless the own sector is also null.
        if ((p->portalFlags & PORTAL_LOADED_ONLY) && !(there == own || (there && there->IsLoaded())))
            continue;
        // Any nonzero answer from TestPortalVisibility, or a culled portal, skips it.
        if (p->TestPortalVisibility(*record, w.volume, w.view) != 0 || (p->portalFlags & PORTAL_CULLED))
            continue;
        // Seen from the near room the camera stands on the normal side; from the far room, behind it.
        const bool front = (p->portalFlags & PORTAL_CAMERA_FRONT) != 0;
        if (front == fromFar)
            continue;
        if (!RvSectorShown(there) || ((there->flags & SECTOR_BLOCKS_START) && !there->IsLoaded()))
            continue;
        Vec4 quad[4];
        RvFacing(p->worldCorners, front, quad);
        VolumeRange region = {0, 0};
        w.volume.AddPortal(nullptr, eye, quad, 4, false, &region, &record->region);
        // Zero planes means nothing of the portal is left after clipping against this record's
        // region, so no record is taken.
        if (region.planes == 0)
            continue;
        const int32_t next = w.TakeRecord();
        if (next < 0)
            return; // every record is taken: the walk goes no deeper
        record = &w.records[index];
        PortalViewRecord& step = w.records[next];
        step.portal = p;
        step.region = region;
        if (there != own)
            step.flags |= PORTAL_VIEW_CROSS_SECTOR;
        // Past the first step, a PORTAL_FLAG_1000 portal lets the walk into the next room but no
        // further.
        if (cameFrom && (p->portalFlags & PORTAL_FLAG_1000))
            step.flags |= PORTAL_VIEW_STOP;
        p->portalFlags |= PORTAL_TRAVERSED;
        behind->CollectVisibleRooms(world, next);
        p->portalFlags &= ~PORTAL_TRAVERSED;
    }
}
