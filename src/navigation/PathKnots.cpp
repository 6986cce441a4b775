// Knot polyline: arc length, evaluation, next knot, copy and the collinear merge test.
#include "navigation/PathKnots.h"

#include <cmath>
#include <cstring>

namespace tarsktech::gameai
{

namespace
{

// Normalised with |v| + 1e-37, so that a zero vector stays zero.
void PkNormalise(float* out, const float* v)
{
    // For v = (3, 4, 0), len is 5 plus a negligible epsilon, and the result is (0.6, 0.8, 0).
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-37f;
    out[0] = v[0] / len;
    out[1] = v[1] / len;
    out[2] = v[2] / len;
}

void PkSub(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

bool PkZero(const float* v)
{
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

// cos(0.1 degree) in single precision, taken once.
const float kMergeTolerance = 0.001745329f;
const float kMergeCos = std::cos(kMergeTolerance);

} // namespace

int32_t PathKnots::ClassTypeId()
{
    static int32_t id = -1;
    return PathTakeTypeId(&id);
}

void PathKnots::EndKnot(PathKnot* out)
{
    // While the request is not complete, the override is ignored and the polyline end is returned.
    if (endOverrideSet && Status() == PATH_COMPLETE)
    {
        *out = endOverride;
        return;
    }
    Evaluate(out, 1.0f);
}

void PathKnots::SetEndOverride(const PathKnot& knot)
{
    endOverride = knot;
    endOverrideSet = 1;
}

void PathKnots::GetKnot(PathKnot* out, uint32_t index) const
{
    PathKnotClear(out);
    if (index < knotCount && knots)
        std::memcpy(out->position, knots + 3 * index, sizeof(float) * 3);
}

float PathKnots::Length()
{
    // Recomputed only when marked dirty, because AddKnot does not touch the lengths. Knots
    // (0,0,0), (3,4,0) and (3,4,12) give cumulative 0, 5, 17 and length 17.
    if (lengthDirty)
    {
        if (knotCount > 0 && cumulative)
        {
            cumulative[0] = 0.0f;
            for (uint32_t i = 0; i + 1 < knotCount; ++i)
            {
                float d[3];
                PkSub(d, knots + 3 * (i + 1), knots + 3 * i);
                cumulative[i + 1] = cumulative[i] + std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            }
            length = cumulative[knotCount - 1];
        }
        else
            length = 0.0f;
        lengthDirty = 0;
    }
    return length;
}

uint32_t PathKnots::SegmentOf(float d) const
{
    // First j >= 1 with cumulative[j] >= d; the segment is j - 1.
    uint32_t lo = 1, hi = knotCount;
    // With cumulative {0, 5, 17}: d = 8 gives segment 1, d = 5 gives segment 0, and d = 20 gives
    // 2, one past the last segment. The search reads cumulative, so Length must have refreshed it
    // first.
    while (lo < hi)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (cumulative[mid] >= d)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo - 1;
}

void PathKnots::Evaluate(PathKnot* out, float t)
{
    PathKnotClear(out);
    const float len = Length();
    if (knotCount == 0)
        return;
    if (len <= 0.0f)
    {
        GetKnot(out, 0);
        return;
    }
    float dir[3];
    if (t <= 0.0f)
    {
        GetKnot(out, 0);
        if (knotCount > 1)
        {
            PkSub(dir, knots + 3, knots);
            PkNormalise(out->direction, dir);
        }
        return;
    }
    const float d = t * len;
    const uint32_t last = knotCount - 1;
    const uint32_t i = t >= 1.0f ? last : SegmentOf(d);
    if (i >= last)
    {
        GetKnot(out, last);
        PkSub(dir, knots + 3 * last, knots + 3 * (last - 1));
        PkNormalise(out->direction, dir);
        return;
    }
    // Only the cleared non-position fields of this copy survive, because the position is
    // overwritten below.
    GetKnot(out, i + 1);
    PkSub(dir, knots + 3 * (i + 1), knots + 3 * i);
    PkNormalise(out->direction, dir);
    // With cumulative {0, 5, 17} and t = 0.5: d = 8.5, i = 1 and along = 3.5, so the point is (3,
    // 4, 3.5) with direction (0, 0, 1).
    const float along = d - cumulative[i];
    for (int k = 0; k < 3; ++k)
        out->position[k] = knots[3 * i + k] + out->direction[k] * along;
}

float PathKnots::RemainingLength(float t)
{
    const float len = Length();
    if (len <= 0.0f || knotCount < 2)
        return 0.0f;
    // Past the last segment nothing remains; otherwise the remainder is len * (1 - t), which is
    // 8.5 for length 17 at t = 0.5.
    if (SegmentOf(t * len) >= knotCount - 1)
        return 0.0f;
    return len - t * len;
}

float PathKnots::NextKnotParameter(float t)
{
    const float len = Length();
    if (t >= 1.0f || len <= 0.0f || knotCount < 2)
        return t;
    const float d = t * len;
    uint32_t i = SegmentOf(d);
    // When d sits exactly on a knot, SegmentOf returns the segment ending there, and stepping on
    // returns the knot after it. With {0, 5, 17} and d = 5 the answer is 17 / 17 = 1.
    if (i + 1 < knotCount && d >= cumulative[i + 1])
        ++i;
    if (i + 1 < knotCount)
        return cumulative[i + 1] / len;
    return 1.0f;
}

void PathKnots::ClearKnots()
{
    length = 0.0f;
    knotCount = 0;
    lengthDirty = 0;
    PathKnotClear(&endOverride);
    endOverrideSet = 0;
}

int32_t PathKnots::CopyFrom(Path* other)
{
    if (!other || !other->IsA(PathKnots::ClassTypeId()))
        return 4;
    auto* from = static_cast<PathKnots*>(other);
    if (from == this)
        return 0;
    // Replaces what this path held: appending to old knots would join two unrelated polylines.
    ClearKnots();
    // Set after the clear so that Length rebuilds cumulative from the copied knots; the copied
    // length alone would leave cumulative stale.
    lengthDirty = 1;
    length = from->length;
    endOverride = from->endOverride;
    endOverrideSet = from->endOverrideSet;
    for (uint32_t i = 0; i < from->knotCount; ++i)
    {
        PathKnot k;
        from->GetKnot(&k, i);
        // Knots go through AddKnot, so repeated positions and straight runs are merged and the
        // copy may hold fewer knots. On a full store it stops with the knots added so far.
        if (AddKnot(k) == PATH_KNOT_FULL)
            return 5;
    }
    return 0;
}

bool PathKnots::Collinear(const PathKnot& knot) const
{
    // Needs three stored knots, so that there are two existing segments to compare.
    if (!(kMergeTolerance > 0.0f) || knotCount <= 2)
        return false;
    PathKnot last;
    GetKnot(&last, knotCount - 1);
    // Stored knots keep only positions, so last carries the cleared fields. Only a knot with the
    // same cleared area, user id and flags can merge.
    if (knot.areaId != last.areaId || knot.userId != last.userId || knot.polyFlags != last.polyFlags)
        return false;
    const float* k3 = knots + 3 * (knotCount - 3);
    const float* k2 = knots + 3 * (knotCount - 2);
    const float* k1 = knots + 3 * (knotCount - 1);
    float a[3], b[3], c[3];
    PkSub(a, k3, k2);
    PkSub(b, k2, k1);
    PkSub(c, k1, knot.position);
    if (PkZero(a) || PkZero(b) || PkZero(c))
        return false;
    float na[3], nb[3], nc[3];
    PkNormalise(na, a);
    PkNormalise(nb, b);
    PkNormalise(nc, c);
    const float ab = na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2];
    const float bc = nb[0] * nc[0] + nb[1] * nc[1] + nb[2] * nc[2];
    // Knots (0,0,0), (1,0,0) and (2,0,0) plus a new (3,0,0) give dot products of 1, so the new
    // knot replaces the last one.
    return ab > kMergeCos && bc > kMergeCos;
}

} // namespace tarsktech::gameai
