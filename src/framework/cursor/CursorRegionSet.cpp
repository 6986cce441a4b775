// Cursor region sets.
#include "framework/cursor/CursorRegionSet.h"

#include <cmath>
#include <initializer_list>

#include "framework/actions/FrameworkPools.h"
#include "framework/cursor/CCursor.h"
#include "framework/user/CursorEntry.h"
#include "framework/utils/FrameworkUtilities.h"
#include "kernel/qkMemory.h"

namespace
{
// Takes the point as (x, y, 0, 1), so the matrix's third row never contributes and the fourth adds
// the translation; the fourth column is not read, so only x, y and z come out.
void crTransform(const float* m, float x, float y, float* out)
{
    // Row vector (x, y, 0, 1) times the matrix.
    for (int j = 0; j < 3; ++j)
        out[j] = x * m[0 * 4 + j] + y * m[1 * 4 + j] + m[3 * 4 + j];
}

void crCross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float crDot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool crAppend(PoolVector<CursorRegion>& list, int32_t value, RegionOverlay* overlay)
{
    return list.PushBack(CursorRegion{value, overlay, RegionRect{}});
}

// Stops at the first region in list order that the cursor hits; out, when given, gets that
// region's overlay and stored rectangle, which is only as current as the last Refresh.
bool crHitList(PoolVector<CursorRegion>& list, CCursor* cursor, int32_t previous, RegionHit* out)
{
    for (const CursorRegion& region : list)
    {
        if (CursorHitsRegion(cursor, region, previous))
        {
            if (out)
            {
                out->overlay = region.overlay;
                out->rectangle = region.rectangle.ToScreenRect();
            }
            return true;
        }
    }
    return false;
}
} // namespace

// Finds the crossing as barycentric u and v along the edges a-b and a-c, and s along the ray.
// Example: a (0,0,0), b (1,0,0), c (0,1,0), origin (0.25,0.25,1) and direction (0,0,-2) give det
// 2, u 0.25, v 0.25 and s 0.5, a hit halfway along the ray.
bool RayHitsTriangle(const float* origin, const float* direction, const float* a, const float* b,
                     const float* c)
{
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float p[3];
    crCross(direction, e2, p);
    const float det = crDot(e1, p);
    // A near-zero determinant means the ray runs parallel to the triangle's plane; taking the
    // absolute value lets either winding pass.
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inv = 1.0f / det;
    const float t[3] = {origin[0] - a[0], origin[1] - a[1], origin[2] - a[2]};
    const float u = crDot(t, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    float q[3];
    crCross(t, e1, q);
    const float v = crDot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float s = crDot(e2, q) * inv;
    return s >= 0.0f && s <= 1.0f; // the direction spans the ray's whole length
}

CursorRegionSet::CursorRegionSet(int32_t pool)
{
    selectionRegions.SetDescriptor(GetFrameworkPoolDescriptor(pool));
    awarenessRegions.SetDescriptor(GetFrameworkPoolDescriptor(pool));
}

// Appends to the lists, and Clear is what empties them; nodes is a scratch array of up to
// kRegionNodeLimit entries, freed before the normal return.
void CursorRegionSet::Build(RegionNodeSource* source, const void* owner, int32_t ownerKind,
                            const void* const* excluded, uint32_t excludedCount)
{
    if (!source || !owner)
        return;
    const void** nodes = static_cast<const void**>(qkAllocate(sizeof(void*) * kRegionNodeLimit, nullptr));
    if (!nodes)
        return;
    // Selection candidates fill the front of the array and awareness ones follow in the space
    // left, so the two counts split it into two runs.
    uint32_t count = source->CollectBelow(owner, 0, nodes, kRegionNodeLimit);
    const uint32_t selectionCount = count;
    count += source->CollectBelow(owner, 1, nodes + count, kRegionNodeLimit - count);
    const uint32_t awarenessCount = count - selectionCount;
    // Reserves room for the found nodes plus the owner when its kind matches. Example: ownerKind 0
    // with 3 selection and 2 awareness nodes reserves 4 and 2; a list with nothing to hold is not
    // reserved.
    if (selectionCount + (ownerKind == 0 ? 1 : 0))
        selectionRegions.Reserve(selectionCount + (ownerKind == 0 ? 1 : 0));
    if (awarenessCount + (ownerKind == 1 ? 1 : 0))
        awarenessRegions.Reserve(awarenessCount + (ownerKind == 1 ? 1 : 0));
    uint32_t kept = 0;
    // Compacts in place, dropping every node that lies below any non-null excluded node; order is
    // kept, so selection nodes still come before awareness nodes.
    for (uint32_t i = 0; i < count; ++i)
    {
        bool drop = false;
        for (uint32_t e = 0; e < excludedCount && !drop; ++e)
            drop = excluded[e] && source->IsBelow(nodes[i], excluded[e]);
        if (!drop)
            nodes[kept++] = nodes[i];
    }
    // The owner's overlay goes first in each list it joins: into the ownerKind's list with value 0
    // unless its own region kind matches, and into its region kind's list with its value.
    if (ownerKind != 2)
        if (RegionOverlay* overlay = source->Overlay(owner))
        {
            const int32_t kind = source->RegionKind(owner);
            if (ownerKind == 0 || kind == 0)
                crAppend(selectionRegions, kind == 0 ? source->RegionValue(owner) : 0, overlay);
            if (ownerKind == 1 || kind == 1)
                crAppend(awarenessRegions, kind == 1 ? source->RegionValue(owner) : 0, overlay);
        }
    // Nodes without an overlay, or of region kind -1, add nothing.
    for (uint32_t i = 0; i < kept; ++i)
    {
        RegionOverlay* overlay = source->Overlay(nodes[i]);
        if (!overlay)
            continue;
        const int32_t kind = source->RegionKind(nodes[i]);
        if (kind == 0)
            crAppend(selectionRegions, source->RegionValue(nodes[i]), overlay);
        else if (kind == 1)
            crAppend(awarenessRegions, source->RegionValue(nodes[i]), overlay);
    }
    qkFree(nodes);
}

void CursorRegionSet::Clear()
{
    selectionRegions.Free();
    awarenessRegions.Free();
}

// Copies each overlay's current screen rectangle into the list, so hit tests and lookups use what
// Refresh last saw; entries without an overlay keep their old rectangle.
void CursorRegionSet::Refresh()
{
    for (PoolVector<CursorRegion>* list : {&selectionRegions, &awarenessRegions})
        for (CursorRegion& region : *list)
            if (region.overlay)
            {
                const ScreenRect r = region.overlay->GetScreenRect();
                region.rectangle = RegionRect{r.width, r.height, r.centreX, r.centreY};
            }
}

bool CursorRegionSet::HitTest(int32_t kind, CCursor* cursor, int32_t previous, RegionHit* out)
{
    // Kind 2 and any other value hit nothing; kind 3 reports the selection hit when both lists
    // would hit.
    switch (kind)
    {
    case 0:
        return crHitList(selectionRegions, cursor, previous, out);
    case 1:
        return crHitList(awarenessRegions, cursor, previous, out);
    case 3:
        return crHitList(selectionRegions, cursor, previous, out) ||
               crHitList(awarenessRegions, cursor, previous, out);
    default:
        return false;
    }
}

bool CursorRegionSet::IsHit(int32_t kind, CCursor* cursor, int32_t previous)
{
    return HitTest(kind, cursor, previous, nullptr);
}

// Looks only in the selection list and answers the first region with the value.
bool CursorRegionSet::FindByValue(int32_t value, RegionHit* out)
{
    for (const CursorRegion& region : selectionRegions)
        if (region.value == value)
        {
            if (out)
            {
                out->overlay = region.overlay;
                out->rectangle = region.rectangle.ToScreenRect();
            }
            return true;
        }
    return false;
}

RegionHit CursorRegionSet::GetFirstRegion(int32_t kind)
{
    RegionHit hit;
    // Kinds other than 0 and 1, or an empty list, answer a default hit with a null overlay.
    PoolVector<CursorRegion>* list = kind == 0 ? &selectionRegions : kind == 1 ? &awarenessRegions : nullptr;
    if (list && !list->Empty())
    {
        hit.overlay = (*list)[0].overlay;
        hit.rectangle = (*list)[0].rectangle.ToScreenRect();
    }
    return hit;
}

bool CursorHitsRegion(CCursor* cursor, const CursorRegion& region, int32_t previous)
{
    if (!cursor || !cursor->IsShown() || !region.overlay)
        return false;
    float position[2];
    // Any previous value other than 1 tests the current position.
    if (previous == 1)
        cursor->GetPrevious2(position);
    else
        cursor->GetPosition2(position);
    RegionOverlay* overlay = region.overlay;
    // For a flat overlay the normalised position is converted for the overlay's screen size before
    // the rectangle test.
    if (!overlay->IsPlacedIn3D())
    {
        float width = 0.0f, height = 0.0f;
        overlay->GetScreenSize(&width, &height);
        Vec2f point = {position[0], position[1]};
        NormalisedToVirtual(&point, width, height);
        return region.rectangle.ToScreenRect().ContainsOrClamp(&point, false, false);
    }
    float origin[3], direction[3];
    const float* m = overlay->GetWorldMatrix();
    // The world matrix is fetched first, which is where the overlay refreshes its transform,
    // before the ray is made.
    if (!m || !overlay->GetCursorRay(position[0], position[1], origin, direction))
        return false;
    // In 3-D only the rectangle's size is used: it is centred on the overlay's local origin and
    // split into two triangles along the diagonal from (-hw,-hh) to (hw,hh).
    const float hw = region.rectangle.width * 0.5f, hh = region.rectangle.height * 0.5f;
    float a[3], b[3], c[3], d[3], e[3], f[3];
    crTransform(m, -hw, -hh, a);
    crTransform(m, hw, hh, b);
    crTransform(m, -hw, hh, c);
    crTransform(m, -hw, -hh, d);
    crTransform(m, hw, -hh, e);
    crTransform(m, hw, hh, f);
    return RayHitsTriangle(origin, direction, a, b, c) || RayHitsTriangle(origin, direction, d, e, f);
}

bool TestRegionCursors(const RegionHit& region, const CursorEntry* entry, int32_t previous, CCursor** hit)
{
    if (!entry)
        return false;
    const ScreenRect& s = region.rectangle;
    // The rectangle is copied into a temporary region with value 0, and at most
    // kCursorEntryCapacity cursors are tried even if count is larger.
    const CursorRegion r = {0, region.overlay, RegionRect{s.width, s.height, s.centreX, s.centreY}};
    for (uint32_t i = 0; i < entry->count && i < kCursorEntryCapacity; ++i)
        if (CursorHitsRegion(entry->cursors[i], r, previous))
        {
            if (hit)
                *hit = entry->cursors[i];
            return true;
        }
    return false;
}
