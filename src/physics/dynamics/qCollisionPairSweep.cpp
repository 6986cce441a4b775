// Candidate pairs of one node list by a sorted sweep of their bounding spheres along one axis.
#include "physics/dynamics/qCollisionPairSweep.h"

#include "physics/collision/HandlePool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
struct PsSpan
{
    float lo[3], hi[3]; // reach on each axis
    uint32_t position;
};

float PsAxis(const Vec4& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Widest spread of the end points: the axis that separates the most nodes.
int PsAxisOf(const std::vector<CollisionNodeHandle>& nodes)
{
    double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    int n = 0;
    for (const CollisionNodeHandle& h : nodes)
    {
        if (qCollisionNodeState(h) & NodeStatePlane)
            continue;
        const Vec4& p = qCollisionNodePoint(h, NodeEndPoint);
        const float c[3] = {p.x, p.y, p.z};
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            sum[k] += c[k];
            sq[k] += double(c[k]) * c[k];
        }
        ++n;
    }
    int best = 0;
    double bestSpread = -1.0;
    for (int k = 0; k < 3 && n > 0; ++k)
    {
        const double spread = sq[k] - sum[k] * sum[k] / n;
        if (spread > bestSpread)
        {
            bestSpread = spread;
            best = k;
        }
    }
    return best;
}

PsSpan PsSpanOf(const CollisionNodeHandle& h, uint32_t position, uint32_t contextFlags)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    PsSpan out = {{-inf, -inf, -inf}, {inf, inf, inf}, position};
    const uint32_t state = qCollisionNodeState(h);
    const float r = qCollisionNodeRadius(h);
    if ((state & NodeStatePlane) || !(r < 1e17f))
        return out;
    const uint32_t sweep = NodeStateMoving | NodeStateSwept;
    const bool sweeps = !(contextFlags & 0x2u) && (state & sweep) == sweep;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float end = PsAxis(qCollisionNodePoint(h, NodeEndPoint), axis);
        float lo = end - r, hi = end + r;
        if (sweeps)
        {
            // As the sweeping node its reach is around the middle of its motion; as the other, its end point.
            const Vec4& m = qCollisionNodePoint(h, NodeMotion);
            const float mid = PsAxis(qCollisionNodePoint(h, NodeStartPoint), axis) + PsAxis(m, axis) * 0.5f;
            const float reach = std::fabs(m.w) * 0.5f + r;
            lo = std::min(lo, mid - reach);
            hi = std::max(hi, mid + reach);
        }
        // The bounds test compares squared sums in single precision: leave room for its rounding.
        const float margin = 1e-4f * (std::fabs(lo) + std::fabs(hi)) + 1e-5f;
        lo -= margin;
        hi += margin;
        if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi))
            return {{-inf, -inf, -inf}, {inf, inf, inf}, position};
        out.lo[axis] = lo;
        out.hi[axis] = hi;
    }
    return out;
}

} // namespace

void qCollisionPairSweep(const std::vector<CollisionNodeHandle>& nodes, uint32_t contextFlags,
                         std::vector<uint64_t>& pairs)
{
    pairs.clear();
    const int axis = PsAxisOf(nodes);
    // Kept between calls: the sweep runs every sub-step and allocates only while its lists grow.
    thread_local std::vector<PsSpan> spans;
    thread_local std::vector<uint64_t> found;
    thread_local std::vector<uint32_t> starts;
    spans.clear();
    spans.reserve(nodes.size());
    for (uint32_t i = 0; i < nodes.size(); ++i)
        spans.push_back(PsSpanOf(nodes[i], i, contextFlags));
    std::sort(spans.begin(), spans.end(), [axis](const PsSpan& a, const PsSpan& b) {
        return a.lo[axis] < b.lo[axis] || (a.lo[axis] == b.lo[axis] && a.position < b.position);
    });
    // Each span against those starting within its reach on the axis: later ones start later still. The
    // bounds sit in flat arrays, the sweep axis first, so the scan reads them in order.
    found.clear();
    const size_t n = spans.size();
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    thread_local std::vector<float> flat;
    flat.resize(6 * n);
    float* const lo = flat.data();
    float* const hi = lo + n;
    float* const loU = hi + n;
    float* const hiU = loU + n;
    float* const loV = hiU + n;
    float* const hiV = loV + n;
    for (size_t i = 0; i < n; ++i)
    {
        const PsSpan& s = spans[i];
        lo[i] = s.lo[axis];
        hi[i] = s.hi[axis];
        loU[i] = s.lo[u];
        hiU[i] = s.hi[u];
        loV[i] = s.lo[v];
        hiV[i] = s.hi[v];
    }
    for (size_t i = 0; i < n; ++i)
    {
        const float reach = hi[i], l = lo[i], lu = loU[i], hu = hiU[i], lv = loV[i], hv = hiV[i];
        for (size_t j = i + 1; j < n && lo[j] <= reach; ++j)
        {
            if (!(l <= hi[j] && lu <= hiU[j] && loU[j] <= hu && lv <= hiV[j] && loV[j] <= hv))
                continue;
            const uint32_t a = spans[i].position, b = spans[j].position;
            const uint32_t first = std::min(a, b), second = std::max(a, b);
            found.push_back((uint64_t(first) << 32) | second);
        }
    }
    // In order of the first node, then the second: a counting pass by the first, short sorts by the second.
    starts.assign(n + 1, 0u);
    for (uint64_t f : found)
        ++starts[size_t(f >> 32) + 1];
    for (size_t k = 1; k <= n; ++k)
        starts[k] += starts[k - 1];
    pairs.resize(found.size());
    for (uint64_t f : found)
        pairs[starts[size_t(f >> 32)]++] = f;
    uint32_t from = 0;
    for (size_t k = 0; k < n; ++k)
    {
        const uint32_t to = starts[k];
        if (to - from > 1)
            std::sort(pairs.begin() + from, pairs.begin() + to);
        from = to;
    }
}
