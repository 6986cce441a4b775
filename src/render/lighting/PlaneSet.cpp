// Plane groups and lists: building volumes from polygons and frustums, and testing boxes and polygons.
#include "render/lighting/PlaneSet.h"

#include <cstring>

#include "physics/collision/qClipPolygon.h"
#include "render/lighting/PolygonPlanes.h"

namespace tarsktech::lighting
{
namespace
{
// A polygon above this many vertices would need more than 15 planes in one group.
constexpr int kMaxGroupVertices = 14;
// AddPolygonVolume cuts longer polygons down to this many vertices.
constexpr int kMaxPolygonVertices = 31;
// Pieces of a clipped portal are gathered in this many vertices.
constexpr int kPieceVertices = 64;

void CopyVertices(Vec4* dst, const Vec4* src, int n)
{
    // n is cast to size_t, so callers pass counts of 0 or more.
    std::memcpy(static_cast<void*>(dst), src, sizeof(Vec4) * static_cast<size_t>(n));
}
} // namespace

PlaneSet::~PlaneSet()
{
    Release();
}

void PlaneSet::Release()
{
    // With bit 0 of storageFlags set, the arrays are not freed here, only dropped.
    if (!(storageFlags & 1))
    {
        qkFree(planes);
        qkFree(flags);
    }
    planes = nullptr;
    flags = nullptr;
    capacity = 0;
    count = 0;
}

bool PlaneSet::Init(uint32_t wanted, const AllocDesc* desc)
{
    Release();
    // Cleared so that Release later frees the arrays allocated below.
    storageFlags = 0;
    if (wanted > MaxCapacity)
        wanted = MaxCapacity;
    // Asking for zero planes succeeds with no storage; capacity stays 0, so every later AddGroup
    // is refused.
    if (wanted == 0)
        return true;
    planes = static_cast<Plane*>(qkAllocate(sizeof(Plane) * wanted, desc, QK_KIND_RAW, 16, "PlaneSet", 0));
    flags =
        static_cast<uint16_t*>(qkAllocate(sizeof(uint16_t) * wanted, desc, QK_KIND_RAW, 4, "PlaneSet", 0));
    if (!planes || !flags)
    {
        // If either allocation fails, the other is freed too, leaving an empty set instead of half
        // of one.
        Release();
        return false;
    }
    // Zeroed flags mean no group counts and no links until groups are added.
    std::memset(flags, 0, sizeof(uint16_t) * wanted);
    capacity = wanted;
    return true;
}

void PlaneSet::Clear()
{
    // Storage and capacity are kept; list handles made before this point at planes that later adds
    // overwrite.
    count = 0;
}

uint32_t PlaneSet::LastGroup(const PlaneList& list) const
{
    uint32_t i = list.first;
    while (i < count)
    {
        // A link of 0 marks the list's last group; other links are forward offsets.
        const uint32_t link = flags[i] >> PLANE_LINK_SHIFT;
        if (link == 0)
            break;
        i += link;
    }
    return i;
}

bool PlaneSet::Link(uint32_t from, uint32_t to)
{
    // Links only go forward and stay within the set; what is stored above PLANE_LINK_SHIFT is the
    // offset, not the index.
    if (from >= count || to >= count || to <= from || to - from >= MaxCapacity)
        return false;
    // Bits 0x1F of the source flags are kept, and any earlier link is replaced.
    flags[from] = static_cast<uint16_t>((flags[from] & 0x1F) | ((to - from) << PLANE_LINK_SHIFT));
    return true;
}

void PlaneSet::AddGroup(PlaneList& out, const Plane* src, int n, bool exclusion, PlaneList* list,
                        float margin)
{
    out = {0, 0};
    // A rejected group leaves out as {0, 0} and the set unchanged.
    if (n <= 0 || n > PLANE_GROUP_COUNT_MASK || count + static_cast<uint32_t>(n) > capacity)
        return;
    // The list's 16-bit total must not overflow: a list of 65530 planes can take at most 5 more.
    if (list && list->total && static_cast<uint32_t>(list->total) + static_cast<uint32_t>(n) > 0xFFFF)
        return;
    // Inclusion and exclusion groups shift d in opposite directions: a margin of 1 subtracts 1
    // from each inclusion plane's d and adds 1 to each exclusion plane's d.
    const float m = exclusion ? -margin : margin;
    const uint16_t excl = exclusion ? PLANE_EXCLUSION : 0;
    const uint32_t first = count;
    for (int i = 0; i < n; ++i)
    {
        planes[first + i] = src[i];
        planes[first + i].d -= m;
        flags[first + i] = excl;
    }
    // Only the first entry holds the plane count; every entry of the group carries the exclusion
    // bit.
    flags[first] = static_cast<uint16_t>(excl | n);
    count += static_cast<uint32_t>(n);
    out = {static_cast<uint16_t>(first), static_cast<uint16_t>(n)};
    if (!list)
        return;
    // An empty list simply becomes this group; otherwise the list's last group links forward to
    // it.
    if (list->total == 0)
    {
        *list = out;
        return;
    }
    Link(LastGroup(*list), first);
    list->total = static_cast<uint16_t>(list->total + n);
}

void PlaneSet::AddFrustum(PlaneList& out, const LightFrustum& f, bool exclusion, PlaneList* list,
                          float margin)
{
    Plane p[6];
    for (int i = 0; i < 6; ++i)
        p[i] = {f.planes[i][0], f.planes[i][1], f.planes[i][2], -f.planes[i][3]};
    AddGroup(out, p, 6, exclusion, list, margin);
}

void PlaneSet::AddVolume(PlaneList& out, const Vec3& eye, const Vec4* polygon, int n, bool exclusion,
                         PlaneList* target)
{
    out = {0, 0};
    if (n < 3)
        return;
    Plane built[kMaxGroupVertices + 1];
    if (n <= kMaxGroupVertices)
    {
        // Up to 14 vertices fit in one group; the built array holds 15 planes.
        const int np = PolygonPlanesFromEye(eye, polygon, n, built, true, !exclusion);
        AddGroup(out, built, np, exclusion, target, 1.0f);
        return;
    }
    // Fan pieces of at most 14 vertices sharing vertex 0, chained in one list: the same volume.
    PlaneList local = {0, 0};
    PlaneList* into = target ? target : &local;
    uint32_t sum = 0;
    uint16_t lowest = 0;
    for (int start = 1; start < n - 1;)
    {
        // Fan pieces over vertex 0: with n = 20 the first piece is vertex 0 plus 1..13 (14
        // vertices), the next is 0 plus 13..19 (8), and the loop stops at start 19; neighbouring
        // pieces share the edge from 0 to their common vertex.
        const int end = start + kMaxGroupVertices - 2 < n - 1 ? start + kMaxGroupVertices - 2 : n - 1;
        Vec4 piece[kMaxGroupVertices];
        piece[0] = polygon[0];
        const int m = end - start + 2;
        CopyVertices(piece + 1, polygon + start, m - 1);
        const int np = PolygonPlanesFromEye(eye, piece, m, built, true, !exclusion);
        PlaneList h;
        AddGroup(h, built, np, exclusion, into, 1.0f);
        if (h.total == 0)
            break; // full: the pieces added so far
        // Pieces are appended in order, so the first one added has the lowest index, and its links
        // lead through the rest.
        if (sum == 0)
            lowest = h.first;
        sum += h.total;
        start = end;
    }
    // out spans every piece from its first group; if nothing was added, out stays {0, 0}.
    if (sum)
        out = {lowest, static_cast<uint16_t>(sum)};
}

void PlaneSet::AddPolygonVolume(PlaneList& out, const Vec3& eye, const Vec4* polygon, int n, bool exclusion,
                                PlaneList* target, const PlaneList* clip)
{
    out = {0, 0};
    if (n > kMaxPolygonVertices)
        n = kMaxPolygonVertices;
    if (n < 3)
        return;
    if (clip && clip->total)
    {
        // An exclusion volume is never clipped: it is added whole if the polygon passes
        // TestPolygon against the clip list, and dropped otherwise.
        if (exclusion)
        {
            if (TestPolygon(polygon, n, *clip))
                AddVolume(out, eye, polygon, n, exclusion, target);
            return;
        }
        Vec4 pieces[kPieceVertices];
        uint8_t starts[kPieceVertices];
        // starts marks the first vertex of each clipped piece, so the pieces are the runs between
        // set flags.
        const int m = ClipPolygon(polygon, n, pieces, kPieceVertices, starts, *clip);
        // Without a target the pieces are chained in a list of their own, so the handle walks them all.
        PlaneList local = {0, 0};
        PlaneList* into = target ? target : &local;
        uint32_t sum = 0;
        uint16_t lowest = 0;
        for (int i = 0; i < m;)
        {
            int j = i + 1;
            while (j < m && !starts[j])
                ++j;
            PlaneList h;
            AddVolume(h, eye, pieces + i, j - i, false, into);
            // A piece under 3 vertices also adds nothing, so only an empty answer for a real piece
            // means the set is full.
            if (h.total == 0 && j - i >= 3)
                break; // full: the pieces added so far
            if (h.total)
            {
                // The lowest first index among the added pieces is where a walk of the handle
                // begins.
                if (sum == 0 || h.first < lowest)
                    lowest = h.first;
                sum += h.total;
            }
            i = j;
        }
        if (sum)
            out = {lowest, static_cast<uint16_t>(sum)};
        return;
    }
    AddVolume(out, eye, polygon, n, exclusion, target);
}

void PlaneSet::AddRectangleVolume(PlaneList& out, const Vec3& eye, const Quad& r, bool exclusion,
                                  PlaneList* target, const PlaneList* clip)
{
    Vec3 c[4];
    QuadCorners(r, c);
    // (p1 - p0) x (p1 - p2) against the eye decides the winding, so the quad faces it.
    const float ax = c[1].x - c[0].x, ay = c[1].y - c[0].y, az = c[1].z - c[0].z;
    const float bx = c[1].x - c[2].x, by = c[1].y - c[2].y, bz = c[1].z - c[2].z;
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    // When the eye-to-corner vector and the normal point opposite ways, the corners are taken in
    // reverse order 3, 2, 1, 0.
    const float facing = (c[1].x - eye.x) * nx + (c[1].y - eye.y) * ny + (c[1].z - eye.z) * nz;
    Vec4 polygon[4];
    for (int i = 0; i < 4; ++i)
    {
        const Vec3& p = facing >= 0.0f ? c[i] : c[3 - i];
        polygon[i] = {p.x, p.y, p.z, 1.0f};
    }
    AddPolygonVolume(out, eye, polygon, 4, exclusion, target, clip);
}

int PlaneSet::TestBox(const Vec3& c, const Vec3& e, const PlaneList& list) const
{
    // An empty list limits nothing, so every box passes with 1.
    if (list.total == 0)
        return 1;
    int result = 0;
    uint32_t i = list.first;
    while (i < count)
    {
        const uint32_t f = flags[i];
        const int n = static_cast<int>(f & PLANE_GROUP_COUNT_MASK);
        if (f & PLANE_EXCLUSION)
        {
            // An exclusion group answering 1 rejects the box at once, whatever the inclusion
            // groups have said.
            if (Planes::ClassifyBox(c, e, planes + i, n) == 1)
                return 0;
        }
        else if (result == 0)
            result = Planes::BoxTouches(c, e, planes + i, n);
        const uint32_t link = f >> PLANE_LINK_SHIFT;
        if (link == 0)
            break;
        i += link;
    }
    // If no inclusion group touched the box, or the list holds only exclusion groups, the result
    // is 0.
    return result;
}

int PlaneSet::TestAabb(const float box[6], const PlaneList& list) const
{
    // box is min x, y, z followed by max x, y, z; e.g. {0, 0, 0, 2, 4, 6} gives centre (1, 2, 3)
    // and half-extents (1, 2, 3).
    const Vec3 c = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
    const Vec3 e = {(box[3] - box[0]) * 0.5f, (box[4] - box[1]) * 0.5f, (box[5] - box[2]) * 0.5f};
    return TestBox(c, e, list);
}

int PlaneSet::GroupPlanes(uint32_t first, Vec4* out) const
{
    // The count is read from the group's first entry, so first must index a group start and out
    // must hold up to PLANE_GROUP_COUNT_MASK planes.
    const int n = static_cast<int>(flags[first] & PLANE_GROUP_COUNT_MASK);
    for (int k = 0; k < n; ++k)
    {
        const Plane& p = planes[first + k];
        out[k] = {p.nx, p.ny, p.nz, p.d};
    }
    return n;
}

int PlaneSet::TestPolygon(const Vec4* polygon, int n, const PlaneList& list) const
{
    if (list.total == 0)
        return 1;
    // Longer polygons are cut to ClipVertices vertices before testing.
    if (n > ClipVertices)
        n = ClipVertices;
    int result = 0;
    uint32_t i = list.first;
    while (i < count)
    {
        const uint32_t f = flags[i];
        Vec4 gp[PLANE_GROUP_COUNT_MASK];
        Vec4 a[ClipVertices], b[ClipVertices];
        if (f & PLANE_EXCLUSION)
        {
            const int np = GroupPlanes(i, gp);
            // The state starts as ClipRemoved and is read back from the clip; an exclusion group
            // that leaves ClipWhole rejects the polygon with 0.
            int state = ClipRemoved;
            qClipPolygonByPlanes(polygon, a, b, n, ClipVertices, gp, np, &state, 0);
            if (state == ClipWhole)
                return 0;
        }
        else if (result == 0)
        {
            const int np = GroupPlanes(i, gp);
            int state = ClipRemoved;
            qClipPolygonByPlanes(polygon, a, b, n, ClipVertices, gp, np, &state, 0);
            // Inclusion groups are tried until one leaves a nonzero state, which then becomes the
            // answer.
            result = state;
        }
        const uint32_t link = f >> PLANE_LINK_SHIFT;
        if (link == 0)
            break;
        i += link;
    }
    return result;
}

int PlaneSet::ClipPolygon(const Vec4* polygon, int n, Vec4* out, int outCapacity, uint8_t* startFlags,
                          const PlaneList& list) const
{
    if (n > ClipVertices)
        n = ClipVertices;
    if (n <= 0)
        return 0;
    // With no list the whole polygon is one piece, copied only if it fits outCapacity; otherwise
    // the result is 0.
    if (list.total == 0)
    {
        if (n > outCapacity)
            return 0;
        CopyVertices(out, polygon, n);
        std::memset(startFlags, 0, static_cast<size_t>(n));
        startFlags[0] = 1;
        return n;
    }
    int written = 0;
    for (uint32_t g = list.first; g < count;)
    {
        const uint32_t f = flags[g];
        if (!(f & PLANE_EXCLUSION))
        {
            Vec4 gp[PLANE_GROUP_COUNT_MASK];
            Vec4 piece[ClipVertices], scratch[ClipVertices];
            const int np = GroupPlanes(g, gp);
            int m = qClipPolygonByPlanes(polygon, piece, scratch, n, ClipVertices, gp, np, nullptr, 0);
            // A piece that would overflow out ends the clipping with the pieces already written;
            // the check is repeated after the occluders have changed m.
            if (m > 0 && written + m > outCapacity)
                return written;
            // Occluders of the list take their part away from the piece.
            for (uint32_t x = list.first; m > 0 && x < count;)
            {
                const uint32_t xf = flags[x];
                if (xf & PLANE_EXCLUSION)
                {
                    Vec4 xp[PLANE_GROUP_COUNT_MASK];
                    Vec4 rest[ClipVertices];
                    const int nx = GroupPlanes(x, xp);
                    m = qClipPolygonOutside(piece, rest, scratch, m, ClipVertices, xp, nx, nullptr);
                    // The remainder goes back into piece, so the next exclusion group clips only
                    // what is left.
                    CopyVertices(piece, rest, m);
                }
                const uint32_t link = xf >> PLANE_LINK_SHIFT;
                if (link == 0)
                    break;
                x += link;
            }
            if (m > 0)
            {
                if (written + m > outCapacity)
                    return written;
                CopyVertices(out + written, piece, m);
                std::memset(startFlags + written, 0, static_cast<size_t>(m));
                // Each written piece is flagged at its first vertex, which is how AddPolygonVolume
                // splits the output back into pieces.
                startFlags[written] = 1;
                written += m;
            }
        }
        const uint32_t link = f >> PLANE_LINK_SHIFT;
        if (link == 0)
            break;
        g += link;
    }
    return written;
}
} // namespace tarsktech::lighting
