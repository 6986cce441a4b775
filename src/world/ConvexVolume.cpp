// Convex volumes: the plane pool, its chains of frustum and occluder groups, and the bound tests.
#include "world/ConvexVolume.h"

#include <cmath>
#include <cstring>

#include "kernel/qkMemory.h"

namespace
{
float CvSide(const Vec4& plane, const Vec4& p)
{
    // Signed distance of p from the plane when the normal is unit length: positive on the side the
    // normal faces. The w of p is ignored, so points need not carry w = 1.
    return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w;
}

// One plane of a group against a bound of radius r at c: 0 outside, 1 inside, 2 crossing.
int32_t CvPlaneResult(const Vec4& plane, const Vec4& c, float r)
{
    // Example with r = 2: d = 3 is inside, d = 1 is crossing and d = -5 is outside. A bound
    // exactly touching from outside (d = -r) counts as crossing.
    const float d = CvSide(plane, c);
    if (d < -r)
        return VOLUME_OUTSIDE;
    if (d < r)
        return VOLUME_CROSSING;
    return VOLUME_INSIDE;
}

float CvBoxRadius(const Vec4& n, const Vec4& e)
{
    // Projected half-size of an axis-aligned box on the normal. Example: n = (0.6, 0.8, 0) and e =
    // (1, 2, 3) give 0.6 + 1.6 + 0 = 2.2.
    return std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
}

float CvOrientedRadius(const Vec4& n, const Vec4& e, const Matrix44& r)
{
    float sum = 0.0f;
    const float ext[3] = {e.x, e.y, e.z};
    // Same projection for a rotated box: each row of r is taken as a box axis, and the normal's
    // component along it is scaled by that axis's extent.
    for (int a = 0; a < 3; ++a)
        sum += std::fabs(n.x * r.m[a][0] + n.y * r.m[a][1] + n.z * r.m[a][2]) * ext[a];
    return sum;
}

// Walks a chain: calls group(first plane, plane count, occluder, group number) until it answers false.
template <class F> void CvWalkChain(const ConvexVolume& v, VolumeRange range, F&& group)
{
    // An empty range runs no group, so callers see no callback at all.
    if (range.planes == 0)
        return;
    int32_t at = range.first;
    // The walk ends when the callback declines, when a group has zero skip, or when the index
    // leaves [0, used). Only a group's first entry holds its plane count; k numbers groups in
    // chain order and feeds the masks.
    for (int32_t k = 0; at >= 0 && at < v.used; ++k)
    {
        const uint32_t entry = v.entries[at];
        int32_t count = int32_t(entry & VOLUME_ENTRY_COUNT_MASK);
        // The count is clamped so a damaged entry cannot read past the used planes.
        if (count > v.used - at)
            count = v.used - at;
        if (!group(at, count, (entry & VOLUME_ENTRY_OCCLUDER) != 0, k))
            return;
        const uint32_t skip = entry >> VOLUME_ENTRY_SKIP_SHIFT;
        if (!skip)
            return;
        at += int32_t(skip);
    }
}

// A group's result for a bound whose radius against each plane comes from radiusOf.
template <class R> int32_t CvGroupResult(const ConvexVolume& v, int32_t first, int32_t count, const Vec4& c, R&& radiusOf)
{
    bool crossing = false;
    // Any one plane reporting outside settles the group at once. Inside needs every plane inside.
    for (int32_t i = first; i < first + count; ++i)
    {
        const int32_t r = CvPlaneResult(v.planes[i], c, radiusOf(v.planes[i]));
        if (r == VOLUME_OUTSIDE)
            return VOLUME_OUTSIDE;
        crossing |= r == VOLUME_CROSSING;
    }
    return crossing ? VOLUME_CROSSING : VOLUME_INSIDE;
}

int32_t CvPolygonGroupResult(const ConvexVolume& v, int32_t first, int32_t count, const Vec4* points, int32_t n)
{
    bool crossing = false;
    for (int32_t i = first; i < first + count; ++i)
    {
        // Counts vertices on the non-negative side. None means the polygon lies wholly outside
        // this plane; all of them on every plane means inside.
        int32_t in = 0;
        for (int32_t p = 0; p < n; ++p)
            in += CvSide(v.planes[i], points[p]) >= 0.0f ? 1 : 0;
        if (in == 0)
            return VOLUME_OUTSIDE;
        crossing |= in != n;
    }
    return crossing ? VOLUME_CROSSING : VOLUME_INSIDE;
}

// The full walk: occluders that hold the bound hide it, frustum groups decide through the first one
// that does not report outside; an inside answer partly hidden by an occluder becomes crossing.
template <class G> int32_t CvFullWalk(const ConvexVolume& v, VolumeRange range, G&& groupResult)
{
    // With no planes at all, everything counts as visible.
    if (range.planes == 0)
        return VOLUME_INSIDE;
    int32_t answer = VOLUME_OUTSIDE;
    bool answered = false, partlyHidden = false, hidden = false;
    CvWalkChain(v, range,
              [&](int32_t first, int32_t count, bool occluder, int32_t)
              {
                  if (occluder)
                  {
                      // Occluder groups are tested wherever they sit in the chain, even after a
                      // frustum group has already answered.
                      const int32_t r = groupResult(first, count);
                      if (r == VOLUME_INSIDE)
                      {
                          hidden = true;
                          return false;
                      }
                      partlyHidden |= r == VOLUME_CROSSING;
                  }
                  else if (!answered)
                  {
                      answer = groupResult(first, count);
                      // Only the first frustum group that is not outside decides the answer. If
                      // every frustum group is outside, the answer stays outside.
                      answered = answer != VOLUME_OUTSIDE;
                  }
                  return true;
              });
    if (hidden)
        return VOLUME_OUTSIDE;
    if (answer == VOLUME_INSIDE && partlyHidden)
        return VOLUME_CROSSING;
    return answer;
}

// Keeps the part of the polygon with n . p - w >= 0.
int32_t CvClipByPlane(const Vec4& plane, const Vec4* in, int32_t n, Vec4* out, int32_t capacity)
{
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const Vec4& a = in[i];
        const Vec4& b = in[(i + 1) % n];
        const float da = CvSide(plane, a), db = CvSide(plane, b);
        // Walks each edge a→b: a is kept when on the kept side, and a crossing point is added when
        // the edge changes side. Output is silently cut at capacity.
        if (da >= 0.0f && m < capacity)
            out[m++] = a;
        if ((da >= 0.0f) != (db >= 0.0f) && m < capacity)
        {
            // Example: da = 2 and db = -2 give t = 0.5, the edge midpoint. da - db is non-zero
            // here because the two sides differ.
            const float t = da / (da - db);
            out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
        }
    }
    return m;
}

Vec4 CvSub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 CvCross(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float CvDot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 CvNormalised(Vec4 v)
{
    const float l = std::sqrt(CvDot(v, v));
    // A zero vector is returned unchanged rather than divided by zero.
    if (l > 0.0f)
    {
        v.x /= l;
        v.y /= l;
        v.z /= l;
    }
    return v;
}
} // namespace

int32_t SetPlanesFromPolygon(Vec4* out, const Vec4& eye, const Vec4* polygon, int32_t count)
{
    // out must have room for count + 1 planes: one per edge plus the polygon's own plane.
    if (!out || !polygon || count < 3)
        return 0;
    Vec4 centre = {0, 0, 0, 1};
    for (int32_t i = 0; i < count; ++i)
    {
        centre.x += polygon[i].x / float(count);
        centre.y += polygon[i].y / float(count);
        centre.z += polygon[i].z / float(count);
    }
    // A point beyond the polygon's centre, as seen from the eye, is inside every plane.
    const Vec4 beyond = {2 * centre.x - eye.x, 2 * centre.y - eye.y, 2 * centre.z - eye.z, 1};
    auto face = [&](Vec4 n, const Vec4& through)
    {
        n = CvNormalised(n);
        // The plane passes through the given point, so w is n · through.
        n.w = CvDot(n, through);
        // Each plane is flipped so the far point has a non-negative side value. Example: eye at
        // the origin and centre (0,0,5) give beyond = (0,0,10).
        if (CvSide(n, beyond) < 0.0f)
            n = {-n.x, -n.y, -n.z, -n.w};
        return n;
    };
    for (int32_t i = 0; i < count; ++i)
        out[i] = face(CvCross(CvSub(polygon[i], eye), CvSub(polygon[(i + 1) % count], eye)), eye);
    // The cap plane is built from the first three vertices, so the polygon is assumed planar and
    // non-degenerate there.
    out[count] = face(CvCross(CvSub(polygon[1], polygon[0]), CvSub(polygon[2], polygon[0])), polygon[0]);
    return count + 1;
}

ConvexVolume::ConvexVolume(int32_t capacityIn)
{
    if (capacityIn > 0)
        Reserve(capacityIn);
}

ConvexVolume::~ConvexVolume()
{
    // When bit 0 of flags is set, the arrays are left alone here and in Reserve.
    if (!(flags & 1))
    {
        qkFree(planes);
        qkFree(entries);
    }
}

bool ConvexVolume::Reserve(int32_t capacityIn)
{
    if (!(flags & 1))
    {
        qkFree(planes);
        qkFree(entries);
    }
    planes = nullptr;
    entries = nullptr;
    flags &= ~1u;
    capacity = used = 0;
    // Every reset or addition bumps generation.
    ++generation;
    // Capacity is limited to 0xFFFF because VolumeRange stores first and planes in 16 bits. On any
    // failure the volume stays empty with capacity 0.
    if (capacityIn <= 0 || capacityIn > 0xFFFF)
        return false;
    planes = static_cast<Vec4*>(qkAllocate(sizeof(Vec4) * size_t(capacityIn)));
    entries = static_cast<uint32_t*>(qkAllocate(sizeof(uint32_t) * size_t(capacityIn)));
    // Both arrays are released if either allocation fails, so capacity never describes a
    // half-allocated pool.
    if (!planes || !entries)
    {
        qkFree(planes);
        qkFree(entries);
        planes = nullptr;
        entries = nullptr;
        return false;
    }
    capacity = capacityIn;
    return true;
}

int32_t ConvexVolume::FindLastGroup(VolumeRange range) const
{
    // Returns the index of the last group's first plane, or 0 for an empty chain.
    int32_t last = 0;
    CvWalkChain(*this, range,
              [&](int32_t first, int32_t, bool, int32_t)
              {
                  last = first;
                  return true;
              });
    return last;
}

VolumeRange ConvexVolume::AddPlanes(VolumeRange* out, const Vec4* source, int32_t count, bool occluder,
                                    VolumeRange* chain, float offset)
{
    const VolumeRange none = {0, 0};
    // Requests that would overflow the pool or the per-entry count field add nothing and report an
    // empty range.
    if (!source || count <= 0 || count > int32_t(VOLUME_ENTRY_COUNT_MASK) || used + count > capacity)
    {
        if (out)
            *out = none;
        return none;
    }
    if (occluder)
        offset = -offset;
    ++generation;
    const int32_t first = used;
    const uint32_t occ = occluder ? uint32_t(VOLUME_ENTRY_OCCLUDER) : 0u;
    for (int32_t i = 0; i < count; ++i)
    {
        planes[first + i] = source[i];
        planes[first + i].w -= offset;
        // Every entry carries the occluder bit; the count is then written into the group's first
        // entry only.
        entries[first + i] = occ;
    }
    entries[first] = uint32_t(count) | occ;
    const VolumeRange range = {uint16_t(first), uint16_t(count)};
    if (chain)
    {
        if (chain->planes > 0)
        {
            const int32_t last = FindLastGroup(*chain);
            // Links the chain's last group to the new one through the skip bits, keeping its low
            // 16 bits. Example: last group at 0 and new group at 10 store skip 10. The chain's
            // plane total grows by count, though its first index is unchanged.
            entries[last] = (entries[last] & 0xFFFF) | uint32_t(first - last) << VOLUME_ENTRY_SKIP_SHIFT;
            chain->planes = uint16_t(chain->planes + count);
        }
        else
            *chain = range;
    }
    used += count;
    if (out)
        *out = range;
    return range;
}

VolumeRange ConvexVolume::AddPortal(VolumeRange* out, const Vec4& eye, const Vec4* polygon, int32_t count,
                                    bool occluder, VolumeRange* chain, const VolumeRange* restricting)
{
    VolumeRange result = {0, 0};
    // Capping count keeps the edge planes plus the cap within built[].
    if (count > kPortalMaxEdges)
        count = kPortalMaxEdges;
    if (polygon && count >= 3 && restricting && restricting->planes > 0)
    {
        if (occluder)
        {
            // An occluder is added whole, only if some of it can be seen through the restricting
            // range.
            if (TestPolygon(polygon, count, *restricting) != VOLUME_OUTSIDE)
                AddPortal(&result, eye, polygon, count, true, chain, nullptr);
        }
        else
        {
            Vec4 points[kPortalClipPoints];
            uint8_t starts[kPortalClipPoints] = {};
            // A frustum portal is first clipped by each frustum group of the restricting range.
            // Each surviving piece becomes its own portal; starts marks where each piece begins.
            const int32_t n = ClipPolygon(polygon, count, points, kPortalClipPoints, starts, *restricting);
            for (int32_t s = 0; s < n;)
            {
                int32_t e = s + 1;
                while (e < n && !starts[e])
                    ++e;
                VolumeRange piece;
                // Pieces are appended one after another, so the first piece's range with the
                // summed counts spans all of them.
                AddPortal(&piece, eye, &points[s], e - s, false, chain, nullptr);
                if (piece.planes)
                {
                    if (!result.planes)
                        result = piece;
                    else
                        result.planes = uint16_t(result.planes + piece.planes);
                }
                s = e;
            }
        }
    }
    else if (polygon && count >= 3)
    {
        Vec4 built[kPortalMaxEdges + 1];
        const int32_t n = SetPlanesFromPolygon(built, eye, polygon, count);
        // The 1.0 offset widens frustum portal planes and narrows occluder planes.
        AddPlanes(&result, built, n, occluder, chain, 1.0f);
    }
    if (out)
        *out = result;
    return result;
}

int32_t ConvexVolume::ClipPolygon(const Vec4* polygon, int32_t count, Vec4* out, int32_t outCapacity,
                                  uint8_t* starts, VolumeRange range) const
{
    if (!polygon || !out || !starts || outCapacity <= 0 || count <= 0)
        return 0;
    // Longer polygons are truncated to kClipPolygonMax vertices, matching the scratch arrays
    // below.
    if (count > kClipPolygonMax)
        count = kClipPolygonMax;
    if (range.planes == 0)
    {
        const int32_t n = count < outCapacity ? count : outCapacity;
        memcpy(out, polygon, sizeof(Vec4) * size_t(n));
        // starts is cleared over the whole output capacity, so it must hold outCapacity bytes.
        memset(starts, 0, size_t(outCapacity));
        starts[0] = 1;
        return n;
    }
    int32_t written = 0;
    CvWalkChain(*this, range,
              [&](int32_t first, int32_t planeCount, bool occluder, int32_t)
              {
                  if (occluder)
                      return true;
                  // Each frustum group clips a fresh copy of the input. The output therefore holds
                  // one piece per group, not an intersection of all groups.
                  Vec4 a[kClipPolygonMax], b[kClipPolygonMax];
                  memcpy(a, polygon, sizeof(Vec4) * size_t(count));
                  int32_t n = count;
                  for (int32_t i = first; i < first + planeCount && n > 0; ++i)
                  {
                      n = CvClipByPlane(planes[i], a, n, b, kClipPolygonMax);
                      memcpy(a, b, sizeof(Vec4) * size_t(n));
                  }
                  // A piece of fewer than three vertices has no area and is dropped.
                  if (n < 3)
                      return true;
                  // Once a piece no longer fits, the walk stops and later groups produce nothing.
                  if (written + n > outCapacity)
                      return false;
                  // An occluder that holds the whole piece hides it.
                  bool hiddenPiece = false;
                  CvWalkChain(*this, range,
                            [&](int32_t f, int32_t c, bool occ, int32_t)
                            {
                                if (occ && CvPolygonGroupResult(*this, f, c, a, n) == VOLUME_INSIDE)
                                    hiddenPiece = true;
                                return !hiddenPiece;
                            });
                  if (hiddenPiece)
                      return true;
                  for (int32_t i = 0; i < n; ++i)
                  {
                      out[written + i] = a[i];
                      starts[written + i] = i == 0 ? 1 : 0;
                  }
                  written += n;
                  return true;
              });
    return written;
}

int32_t ConvexVolume::TestSphereChain(const Vec4& c, float r, VolumeRange range) const
{
    // The sphere has the same radius against every plane.
    return CvFullWalk(*this, range,
                    [&](int32_t first, int32_t count)
                    { return CvGroupResult(*this, first, count, c, [r](const Vec4&) { return r; }); });
}

int32_t ConvexVolume::TestOrientedBox(const Vec4& c, const Vec4& e, const Matrix44& rot, VolumeRange range) const
{
    return CvFullWalk(*this, range,
                    [&](int32_t first, int32_t count) {
                        return CvGroupResult(*this, first, count, c,
                                           [&](const Vec4& n) { return CvOrientedRadius(n, e, rot); });
                    });
}

int32_t ConvexVolume::TestPolygon(const Vec4* points, int32_t count, VolumeRange range) const
{
    // A missing or empty polygon counts as not visible.
    if (!points || count <= 0)
        return VOLUME_OUTSIDE;
    return CvFullWalk(*this, range,
                    [&](int32_t first, int32_t n) { return CvPolygonGroupResult(*this, first, n, points, count); });
}

namespace
{
bool CvMaskHas(uint32_t low, uint32_t high, int32_t k)
{
    // Group numbers 64 and above have no mask bit, so they are always tested.
    if (k < 32)
        return (low >> k) & 1u;
    return k < 64 && ((high >> (k - 32)) & 1u);
}

void CvMaskSet(uint32_t* masks, int32_t k)
{
    if (k < 32)
        masks[0] |= 1u << k;
    else if (k < 64)
        masks[1] |= 1u << (k - 32);
}

// The masked walk shared by TestSphere (quick frustum test) and TestBox (full test).
template <class G>
int32_t CvMaskedWalk(const ConvexVolume& v, VolumeRange range, uint32_t low, uint32_t high, uint32_t* outMasks,
                   bool full, G&& groupResult)
{
    // Bits already set in low/high mark groups the bound is known to be outside of. Those groups
    // are skipped, and groups newly found outside are added to the returned masks.
    uint32_t masks[2] = {low, high};
    if (range.planes == 0)
    {
        if (outMasks)
            outMasks[0] = low, outMasks[1] = high;
        // With no planes, the incoming masks are passed through unchanged.
        return VOLUME_INSIDE;
    }
    int32_t answer = VOLUME_OUTSIDE;
    bool answered = false, hidden = false, partlyHidden = false;
    CvWalkChain(v, range,
              [&](int32_t first, int32_t count, bool occluder, int32_t k)
              {
                  if (CvMaskHas(low, high, k))
                      return true;
                  if (occluder)
                  {
                      const int32_t r = groupResult(first, count);
                      if (r == VOLUME_INSIDE)
                      {
                          hidden = true;
                          return false;
                      }
                      if (r == VOLUME_OUTSIDE)
                          CvMaskSet(masks, k);
                      partlyHidden |= r == VOLUME_CROSSING;
                  }
                  else if (!answered)
                  {
                      const int32_t r = groupResult(first, count);
                      if (r == VOLUME_OUTSIDE)
                          CvMaskSet(masks, k);
                      else
                      {
                          answered = true;
                          // In the quick mode any frustum answer other than outside is reported as
                          // inside, and the partly-hidden promotion below is skipped.
                          answer = full ? r : VOLUME_INSIDE;
                      }
                  }
                  return true;
              });
    if (outMasks)
        outMasks[0] = masks[0], outMasks[1] = masks[1];
    // The masks are written before a hidden result returns, so bits gathered so far are kept.
    if (hidden)
        return VOLUME_OUTSIDE;
    if (full && answer == VOLUME_INSIDE && partlyHidden)
        return VOLUME_CROSSING;
    return answer;
}
} // namespace

int32_t ConvexVolume::TestSphere(const Vec4& c, float r, VolumeRange range, uint32_t low, uint32_t high,
                                 uint32_t* outMasks) const
{
    // Quick mode: the result is only outside or inside, never crossing.
    return CvMaskedWalk(*this, range, low, high, outMasks, false,
                      [&](int32_t first, int32_t count)
                      { return CvGroupResult(*this, first, count, c, [r](const Vec4&) { return r; }); });
}

int32_t ConvexVolume::TestBox(const Vec4& c, const Vec4& e, VolumeRange range, uint32_t low, uint32_t high,
                              uint32_t* outMasks) const
{
    // Full mode with axis-aligned box radii, so crossing results are reported.
    return CvMaskedWalk(*this, range, low, high, outMasks, true,
                      [&](int32_t first, int32_t count) {
                          return CvGroupResult(*this, first, count, c,
                                             [&](const Vec4& n) { return CvBoxRadius(n, e); });
                      });
}

int32_t ConvexVolume::TestSphereThenBox(const Vec4& c, float r, const Vec4& e, const Matrix44& rot, VolumeRange range,
                                        const VolumeRange* second) const
{
    auto accepts = [&](VolumeRange rg)
    {
        // Only a crossing sphere result is refined by the tighter oriented-box test; clear inside
        // or outside results are taken as they are.
        int32_t s = TestSphereFull(c, r, rg);
        if (s == VOLUME_CROSSING)
            s = TestOrientedBox(c, e, rot, rg);
        return s != VOLUME_OUTSIDE;
    };
    if (accepts(range))
        return 1;
    // The second range is tried only when the first rejects, and an empty second range rejects.
    return second && second->planes > 0 && accepts(*second) ? 1 : 0;
}
