// The spline behaviour's path and its evaluation by time, parameter or fraction with the loop modes.
#include "behaviours/CFBehaviourSpline.h"

#include "behaviours/ItemClassRecords.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/TokenStream.h"
#include "kernel/qmMatrix.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

#include <cmath>
#include <new>
#include <vector>

namespace
{
// The four cubic Bernstein weights at t = j / 200, built once.
struct SplineWeightTable
{
    // Row k holds weight k; each row has 201 entries, so both t = 0 (j = 0) and t = 1 (j = 200)
    // are included.
    float w[4][kSplineWeightSteps + 1];
    SplineWeightTable()
    {
        // These are the binomial coefficients of a cubic, so weight k is C(3, k) t^k (1 - t)^(3 -
        // k).
        const double factor[4] = {1, 3, 3, 1};
        for (int32_t j = 0; j <= kSplineWeightSteps; ++j)
        {
            const double t = double(j) / kSplineWeightSteps;
            for (int k = 0; k < 4; ++k)
            {
                // With pow(0, 0) = 1, t = 0 gives weights 1, 0, 0, 0 and t = 1 gives 0, 0, 0, 1.
                // At j = 100 (t = 0.5) the weights are 0.125, 0.375, 0.375, 0.125.
                const double v = factor[k] * std::pow(t, k) * std::pow(1.0 - t, 3 - k);
                // Magnitudes below 1e-15 are stored as exact zeros.
                w[k][j] = std::fabs(v) < 1e-15 ? 0.0f : float(v);
            }
        }
    }
};

const SplineWeightTable& Weights()
{
    // A function-local static, so the table is built once, on the first call.
    static const SplineWeightTable table;
    return table;
}

// A step in segment fraction, not in distance. Evaluate uses it for its finite-difference tangent.
constexpr float kTangentStep = 0.003f;
// This is π / 180. RollOn multiplies the stored degrees by it, which is why Evaluate reports roll
// in radians.
constexpr float kDegrees = 0.017453292f;

// A cubic Bezier over four scalars, used for the roll of curved segments. At o = 0.5 it gives (a +
// 3b + 3c + d) / 8.
float Bernstein(float o, float a, float b, float c, float d)
{
    const float r = 1.0f - o;
    return r * r * r * a + 3.0f * o * r * r * b + 3.0f * o * o * r * c + o * o * o * d;
}

// When flat is set, the y difference is dropped, so only x and z count.
float DistSq(const Vec4& a, const Vec4& b, bool flat)
{
    const float dx = a.x - b.x, dy = flat ? 0.0f : a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The fraction along a -> b nearest to p, clamped to [0, 1].
float ProjectOnto(const Vec4& a, const Vec4& b, const Vec4& p, bool flat)
{
    // When flat is set, the edge loses its y component too, so the projection happens in the x-z
    // plane.
    const float ex = b.x - a.x, ey = flat ? 0.0f : b.y - a.y, ez = b.z - a.z;
    const float len = ex * ex + ey * ey + ez * ez;
    // A zero-length edge, or a NaN length that fails the comparison, answers fraction 0 instead of
    // dividing by zero.
    if (!(len > 0.0f))
        return 0.0f;
    // Example: a = (0,0,0), b = (10,0,0), p = (4,5,0) gives t = 40 / 100 = 0.4. A p with x = -3
    // would give -0.3, which the next line clamps to 0.
    const float t = ((p.x - a.x) * ex + (flat ? 0.0f : (p.y - a.y) * ey) + (p.z - a.z) * ez) / len;
    return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}
} // namespace

float SplineWeight(int32_t w, int32_t step)
{
    // Out-of-range arguments answer 0 rather than reading outside the table.
    if (w < 0 || w > 3 || step < 0 || step > kSplineWeightSteps)
        return 0.0f;
    return Weights().w[w][step];
}

CFBehaviourSpline::CFBehaviourSpline(CFWorldNode* owner) : CFBehaviour(owner, 39)
{
    // Calling Weights() here builds the shared table at construction rather than on the first
    // evaluation.
    Weights();
    worldMatrix = qmIdentityMatrix;
    worldInverse = qmIdentityMatrix;
}

CFBehaviourSpline::~CFBehaviourSpline()
{
    // The path is freed first, then the item-class references are released.
    Clear();
    FreeItemClasses();
}

void CFBehaviourSpline::FreeItemClasses()
{
    // Each non-null class has its reference released. Resetting the pointers and the count
    // afterwards makes a second call harmless.
    for (int32_t i = 0; i < itemClassCount; ++i)
        if (itemClasses[i])
            itemClasses[i]->Release();
    delete[] itemClasses;
    delete[] itemNames;
    itemClasses = nullptr;
    itemNames = nullptr;
    itemClassCount = 0;
}

void CFBehaviourSpline::LoadStop(TokenStream* s, const char* reason)
{
    // Without node data the log shows 0 as the name hash. Setting load state 2 is what SpBroken
    // detects.
    qkLog("CFBehaviourSpline::Load: ERROR - node %08x: %s\n", node && node->data ? node->NameHash() : 0u, reason);
    s->loadState = 2;
}

namespace
{
// A knot is at least three values, a segment at least eleven.
constexpr size_t kSpKnotTokens = 3;
// The count checks in Load divide BytesLeft by these minimum sizes. A count that claims more items
// than the remaining data could hold is refused before any loop runs.
constexpr size_t kSpSegmentTokens = 11;

bool SpBroken(TokenStream* s)
{
    // True once the stream has failed or this load has already been stopped.
    return s->Failed() || s->loadState == 2;
}
} // namespace

void CFBehaviourSpline::Load(TokenStream* s)
{
    // Any previous path and classes are discarded first, so a failed load leaves an empty spline.
    Clear();
    FreeItemClasses();
    headerValue = s->ReadFloat();
    CFMode_World* world = static_cast<CFMode_World*>(s->Owner());
    ItemClassTemplate knotTemplate, segmentTemplate;
    // The knot template is read before the segment template. If either read fails, both are
    // dropped and Load returns without calling LoadStop.
    if (!ReadItemTemplate(s, world, &knotTemplate) || !ReadItemTemplate(s, world, &segmentTemplate))
    {
        DropItemTemplate(&knotTemplate);
        DropItemTemplate(&segmentTemplate);
        return;
    }
    std::vector<SplineKnot> knotList;
    std::vector<SplineSegmentDesc> segmentList;
    std::vector<CFEntityClass*> classes;
    std::vector<uint32_t> names;
    // Releases every class collected so far, including those from failed reads, then drops both
    // templates and stops the load with the reason.
    auto fail = [&](const char* reason)
    {
        for (CFEntityClass* c : classes)
            if (c)
                c->Release();
        DropItemTemplate(&knotTemplate);
        DropItemTemplate(&segmentTemplate);
        LoadStop(s, reason);
    };
    // The class and name are pushed even when the read fails, so fail can release them. The two
    // vectors stay index-aligned: knot i's entry is at i, and segment j's entry is at knotCount +
    // j.
    auto item = [&](const ItemClassTemplate& t)
    {
        CFEntityClass* cls = nullptr;
        uint32_t name = 0;
        const bool ok = ReadItemClass(s, t, &cls, &name);
        classes.push_back(cls);
        names.push_back(name);
        return ok;
    };
    const int32_t knotCount = s->ReadInt();
    // Negative counts are refused. So are counts above BytesLeft / 3: with 30 bytes left, at most
    // 10 knots are accepted.
    if (SpBroken(s) || knotCount < 0 || size_t(knotCount) > s->BytesLeft() / kSpKnotTokens)
        return fail("knot count beyond the data");
    for (int32_t i = 0; i < knotCount; ++i)
    {
        SplineKnot k;
        k.x = s->ReadFloat();
        k.y = s->ReadFloat();
        k.z = s->ReadFloat();
        knotList.push_back(k);
        // Each knot's item class follows its three coordinates in the stream.
        if (!item(knotTemplate) || SpBroken(s))
            return fail("knot damaged");
    }
    const int32_t segmentCountRead = s->ReadInt();
    if (SpBroken(s) || segmentCountRead < 0 || size_t(segmentCountRead) > s->BytesLeft() / kSpSegmentTokens)
        return fail("segment count beyond the data");
    for (int32_t i = 0; i < segmentCountRead; ++i)
    {
        SplineSegmentDesc d = {};
        // Any nonzero kind marks a curved segment. Only a curved segment reads the three extra
        // floats for b.
        const uint8_t kind = uint8_t(s->ReadInt());
        d.curved = kind != 0;
        d.start = s->ReadInt();
        d.end = s->ReadInt();
        d.a = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 0.0f};
        if (d.curved)
            d.b = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 0.0f};
        d.length = s->ReadFloat();
        d.roll = s->ReadFloat();
        d.speed = s->ReadFloat();
        if (SpBroken(s))
            return fail("segment damaged");
        // Both ends must index into the knot array just read, because PointOn later reads
        // knots[start] and knots[end] unchecked.
        if (d.start < 0 || d.start >= knotCount || d.end < 0 || d.end >= knotCount)
            return fail("segment names a knot outside the array");
        // The duration length / speed must be positive and finite. A zero speed gives infinity,
        // 0/0 gives NaN (which fails the > test), and a negative ratio fails too.
        if (!(d.length / d.speed > 0.0f) || !std::isfinite(d.length / d.speed))
            return fail("segment without a positive duration");
        segmentList.push_back(d);
        if (!item(segmentTemplate))
            return fail("segment class damaged");
    }
    DropItemTemplate(&knotTemplate);
    DropItemTemplate(&segmentTemplate);
    itemClassCount = int32_t(classes.size());
    // Allocation is nothrow, so a failure shows up as null pointers, which the next check handles.
    // With no entries, both arrays stay null.
    itemClasses = itemClassCount ? new (std::nothrow) CFEntityClass*[classes.size()] : nullptr;
    itemNames = itemClassCount ? new (std::nothrow) uint32_t[names.size()] : nullptr;
    if (itemClassCount && (!itemClasses || !itemNames))
    {
        delete[] itemClasses;
        delete[] itemNames;
        itemClasses = nullptr;
        itemNames = nullptr;
        itemClassCount = 0;
        // On allocation failure the collected references are released here, because no array now
        // owns them.
        for (CFEntityClass* c : classes)
            if (c)
                c->Release();
        return LoadStop(s, "no memory for the item classes");
    }
    for (int32_t i = 0; i < itemClassCount; ++i)
    {
        itemClasses[i] = classes[size_t(i)];
        itemNames[i] = names[size_t(i)];
    }
    // SetPath repeats the validation and copies the vectors into owned arrays. Only an allocation
    // failure can make it return false here.
    if (!SetPath(knotList.data(), knotCount, segmentList.data(), int32_t(segmentList.size())))
        return LoadStop(s, "no memory for the path");
    // The matrices are refreshed from the node's current transform once the path exists.
    RefreshMatrices();
}

void CFBehaviourSpline::Clear()
{
    // Only the path is freed here; the item classes are left to FreeItemClasses.
    delete[] knots;
    delete[] segments;
    knots = nullptr;
    segments = nullptr;
    knotCount = segmentCount = 0;
    totalTime = 0.0f;
    totalLength = 0.0f;
}

bool CFBehaviourSpline::SetPath(const SplineKnot* k, int32_t kCount, const SplineSegmentDesc* s,
                                int32_t sCount)
{
    // Clearing first means every false return leaves the path empty, with zero counts and totals.
    Clear();
    if (kCount < 0 || sCount < 0 || (kCount && !k) || (sCount && !s))
        return false;
    // The same checks as in Load are repeated because SetPath is public and may be called
    // directly.
    for (int32_t i = 0; i < sCount; ++i)
        if (s[i].start < 0 || s[i].start >= kCount || s[i].end < 0 || s[i].end >= kCount ||
            !(s[i].length / s[i].speed > 0.0f) || !std::isfinite(s[i].length / s[i].speed))
        {
            qkLog("Spline segment %d is refused (knots %d, %d of %d)\n", i, s[i].start, s[i].end, kCount);
            return false;
        }
    // At least one element is allocated even for a zero count, so after success both arrays are
    // non-null.
    knots = new (std::nothrow) SplineKnot[size_t(kCount ? kCount : 1)];
    segments = new (std::nothrow) Segment[size_t(sCount ? sCount : 1)];
    if (!knots || !segments)
    {
        Clear();
        return false;
    }
    for (int32_t i = 0; i < kCount; ++i)
        knots[i] = k[i];
    for (int32_t i = 0; i < sCount; ++i)
    {
        const float r = s[i].roll;
        // The roll is copied into all five roll fields; ComputeRolls later replaces every field
        // except rollMiddle. The last field is the duration, length / speed.
        segments[i] = {s[i].curved, s[i].start, s[i].end, s[i].a,    s[i].b,      s[i].length,
                       r,           r,          r,        r,         r,           s[i].speed,
                       s[i].length / s[i].speed};
        totalTime += segments[i].duration;
        totalLength += s[i].length;
    }
    knotCount = kCount;
    segmentCount = sCount;
    return true;
}

void CFBehaviourSpline::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Only stage 0 does the spline's own set-up.
    if (stage != 0)
        return;
    int32_t ends = 0;
    // Counts how many segment ends touch knot 0. A ring 0→1, 1→2, 2→0 gives 2 and is closed; a
    // chain 0→1, 1→2 gives 1 and is open.
    for (int32_t i = 0; i < segmentCount; ++i)
        ends += (segments[i].start == 0) + (segments[i].end == 0);
    closed = knotCount > 0 && ends >= 2;
    RefreshMatrices();
    // Rolls are smoothed only after the path exists. A spline loaded after stage 0 keeps the flat
    // per-segment rolls written by SetPath.
    ComputeRolls();
}

void CFBehaviourSpline::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // The copy proceeds only into a distinct target that reports this class's name hash through
    // IsA.
    if (!target || target == this || !target->IsA(ClassNameHash()))
        return;
    auto* copy = static_cast<CFBehaviourSpline*>(target);
    copy->Clear();
    copy->FreeItemClasses();
    copy->knots = new (std::nothrow) SplineKnot[size_t(knotCount ? knotCount : 1)];
    copy->segments = new (std::nothrow) Segment[size_t(segmentCount ? segmentCount : 1)];
    // When allocation fails, the copy is left empty and its counts are never set.
    if (!copy->knots || !copy->segments)
        return copy->Clear();
    for (int32_t i = 0; i < knotCount; ++i)
        copy->knots[i] = knots[i];
    for (int32_t i = 0; i < segmentCount; ++i)
        copy->segments[i] = segments[i]; // knots go by index, so they follow the copy's array
    copy->knotCount = knotCount;
    copy->segmentCount = segmentCount;
    copy->totalTime = totalTime;
    copy->totalLength = totalLength;
    copy->closed = closed;
    copy->headerValue = headerValue;
    if (itemClassCount > 0)
    {
        // The () value-initialises the entries to null. Each class is then instantiated for the
        // target node rather than shared, and if either array fails to allocate, FreeItemClasses
        // leaves the copy with no classes.
        copy->itemClasses = new (std::nothrow) CFEntityClass*[size_t(itemClassCount)]();
        copy->itemNames = new (std::nothrow) uint32_t[size_t(itemClassCount)];
        if (copy->itemClasses && copy->itemNames)
        {
            copy->itemClassCount = itemClassCount;
            for (int32_t i = 0; i < itemClassCount; ++i)
            {
                copy->itemClasses[i] =
                    itemClasses[i] ? CFEntityClass::Instantiate(itemClasses[i], nullptr, targetNode, context) : nullptr;
                copy->itemNames[i] = itemNames[i];
            }
        }
        else
            copy->FreeItemClasses();
    }
    copy->RefreshMatrices();
}

int32_t CFBehaviourSpline::GetBounds(void* boxOut, void* radiusOut)
{
    // Without knots, or without a box to write, it answers 0 and writes nothing.
    if (knotCount <= 0 || !boxOut)
        return 0;
    NodeBox box = {{knots[0].x, knots[0].y, knots[0].z, 1.0f}, {knots[0].x, knots[0].y, knots[0].z, 1.0f}};
    auto grow = [&box](float x, float y, float z)
    {
        box.min = {std::fmin(box.min.x, x), std::fmin(box.min.y, y), std::fmin(box.min.z, z), 1.0f};
        box.max = {std::fmax(box.max.x, x), std::fmax(box.max.y, y), std::fmax(box.max.z, z), 1.0f};
    };
    for (int32_t i = 1; i < knotCount; ++i)
        grow(knots[i].x, knots[i].y, knots[i].z);
    // Straight segments add nothing: their end is start + a, which the knot loop may not cover,
    // and a is a vector rather than a point. Curved segments add both control points, which bound
    // the curve.
    for (int32_t i = 0; i < segmentCount; ++i)
        if (segments[i].curved)
        {
            grow(segments[i].a.x, segments[i].a.y, segments[i].a.z);
            grow(segments[i].b.x, segments[i].b.y, segments[i].b.z);
        }
    *static_cast<NodeBox*>(boxOut) = box;
    if (radiusOut)
        *static_cast<float*>(radiusOut) = 0.0f;
    return 1;
}

void CFBehaviourSpline::RefreshMatrices()
{
    // Both matrices are reset to identity first, so a node without a committed transform gets
    // identity.
    worldMatrix = qmIdentityMatrix;
    worldInverse = qmIdentityMatrix;
    if (Transform* t = node && node->data ? node->CommittedTransform() : nullptr)
    {
        t->GetMatrixAndInverse(worldMatrix, worldInverse);
        // Clearing TRANSFORM_CHANGED marks the transform as consumed by this refresh.
        t->flags &= uint16_t(~TRANSFORM_CHANGED);
    }
}

Vec4 CFBehaviourSpline::ToWorld(const Vec4& p) const
{
    // The matrix is fetched from the committed transform on every call, not taken from
    // worldMatrix. The w component is forced to 1 on both input and output.
    if (node && node->data)
        if (const Transform* placed = node->CommittedTransform())
        {
            Matrix44 m;
            placed->GetMatrix(m);
            Vec4 moved;
            qmMatTransformPoint(moved, m, {p.x, p.y, p.z, 1.0f});
            return {moved.x, moved.y, moved.z, 1.0f};
        }
    return {p.x, p.y, p.z, 1.0f};
}

Vec4 CFBehaviourSpline::PointOn(const Segment& s, float o, bool exact) const
{
    const SplineKnot& p = knots[s.start];
    // A straight segment is linear from the start knot along vector a, and o = 1 reaches start +
    // a.
    if (!s.curved)
        return {p.x + o * s.a.x, p.y + o * s.a.y, p.z + o * s.a.z, 1.0f};
    const SplineKnot& q = knots[s.end];
    float w[4];
    if (exact)
    {
        const float r = 1.0f - o;
        w[0] = r * r * r, w[1] = 3.0f * o * r * r, w[2] = 3.0f * o * o * r, w[3] = o * o * o;
    }
    else
    {
        // The table path snaps o down to a multiple of 0.005. Example: o = 0.4987 gives j = 99,
        // the weights at t = 0.495. NaN or negative o uses j = 0, and o ≥ 1 uses j = 200.
        const float f = std::floor(o * float(kSplineWeightSteps));
        const int32_t j = !(f > 0.0f) ? 0 : f >= float(kSplineWeightSteps) ? kSplineWeightSteps : int32_t(f);
        for (int k = 0; k < 4; ++k)
            w[k] = Weights().w[k][j];
    }
    return {w[0] * p.x + w[1] * s.a.x + w[2] * s.b.x + w[3] * q.x,
            w[0] * p.y + w[1] * s.a.y + w[2] * s.b.y + w[3] * q.y,
            w[0] * p.z + w[1] * s.a.z + w[2] * s.b.z + w[3] * q.z, 1.0f};
}

float CFBehaviourSpline::RollOn(const Segment& s, float o) const
{
    float degrees;
    // Curved segments blend the four roll values with Bernstein.
    if (s.curved)
        degrees = Bernstein(o, s.rollStart, s.rollFirst, s.rollSecond, s.rollEnd);
    else if (o < 0.5f)
        degrees = s.rollStart + (s.rollMiddle - s.rollStart) * (2.0f * o);
    else
        degrees = s.rollMiddle + (s.rollEnd - s.rollMiddle) * (2.0f * (o - 0.5f));
    return degrees * kDegrees;
}

bool CFBehaviourSpline::Locate(float x, int32_t xMode, int32_t loopMode, int32_t* uOut, float* oOut,
                               bool* backwards) const
{
    *backwards = false;
    int32_t u = 0;
    float o = 0.0f;
    if (xMode == SPLINE_X_PARAMETER)
    {
        // Parameter mode divides x by 1000. An infinite value maps to segmentCount or 0; NaN fails
        // s > 0 and maps to 0.
        float s = x / 1000.0f;
        if (!std::isfinite(s))
            s = s > 0.0f ? float(segmentCount) : 0.0f;
        // Splits the value into a segment number and a fraction. Example: x = 2500 gives w = 2 and
        // o = 0.5.
        const float whole = std::floor(s);
        o = s - whole;
        const double n = segmentCount;
        double w = whole;
        if (loopMode == SPLINE_LOOP_CLAMP)
        {
            // Clamp mode: past the end it uses the last segment at fraction 1; below 0 it uses the
            // first segment at fraction 0.
            if (w >= n)
                w = n - 1, o = 1.0f;
            else if (w < 0)
                w = 0, o = 0.0f;
        }
        else if (loopMode == SPLINE_LOOP_WRAP)
            w -= std::floor(w / n) * n;
        else if (loopMode == SPLINE_LOOP_PINGPONG)
        {
            // Ping-pong has period 2n, and the second half is mirrored. With n = 3 and s = 3.25, w
            // = 3 becomes 2 and o becomes 0.75, marked backwards.
            w -= std::floor(w / (2 * n)) * (2 * n);
            if (w >= n)
                w = 2 * n - w - 1, o = 1.0f - o, *backwards = true;
        }
        if (!(w >= 0 && w < n)) // unbounded (or not finite) parameters still name a segment that exists
            w = w >= n ? n - 1 : 0;
        u = int32_t(w);
    }
    else if (xMode == SPLINE_X_TIME || xMode == SPLINE_X_PER_MILLE)
    {
        // Example: per-mille x = 500 means half the total time.
        float t = xMode == SPLINE_X_PER_MILLE ? x / 1000.0f * totalTime : x;
        if (loopMode == SPLINE_LOOP_PINGPONG)
        {
            // fmod can be negative, hence the shift by 2 × totalTime. Example: with a total of 10,
            // t = 13 becomes 7, marked backwards.
            t = std::fmod(t, 2.0f * totalTime);
            if (t < 0.0f)
                t += 2.0f * totalTime;
            if (t > totalTime)
                t = 2.0f * totalTime - t, *backwards = true;
        }
        else if (loopMode == SPLINE_LOOP_CLAMP)
            t = t < 0.0f ? 0.0f : t > totalTime ? totalTime : t;
        else if (loopMode == SPLINE_LOOP_WRAP)
        {
            // Wrap mode maps negative times to the end of the cycle. Example: with a total of 10,
            // t = -2 becomes 8.
            t = std::fmod(t, totalTime);
            if (t < 0.0f)
                t += totalTime;
        }
        // fmod of an infinite t gives NaN, which restarts at the beginning of the path.
        if (std::isnan(t))
            t = 0.0f;
        // Walks the segments, subtracting their durations. Example: with durations 2 and 3, t = 4
        // lands on segment 1 at 2/3; t = 5 runs past the end and becomes the last segment at
        // fraction 1.
        while (u < segmentCount && t >= segments[u].duration)
            t -= segments[u++].duration;
        if (u >= segmentCount)
            u = segmentCount - 1, o = 1.0f;
        else
            o = t / segments[u].duration;
    }
    else
        return false;
    *uOut = u;
    *oOut = o;
    return true;
}

int32_t CFBehaviourSpline::Evaluate(Vec4* outPos, float* outRoll, float x, int32_t xMode, int32_t loopMode,
                                    bool exact, float* outParam, Vec4* outTangent, bool tangentOption,
                                    bool local) const
{
    int32_t u = 0;
    float o = 0.0f;
    bool backwards = false;
    // On failure none of the out pointers are written.
    if (segmentCount <= 0 || !Locate(x, xMode, loopMode, &u, &o, &backwards))
        return -1;
    const Segment& s = segments[u];
    Vec4 p = PointOn(s, o, exact);
    if (!local)
        p = ToWorld(p);
    if (outPos)
        *outPos = p;
    if (outRoll)
        *outRoll = RollOn(s, o);
    if (outParam)
        *outParam = o;
    if (outTangent)
    {
        // The second point stays on segment s even when o + step passes 1. The exact formula then
        // extrapolates, while the table clamps at index 200. The difference is not normalised.
        const float step = backwards && !tangentOption ? -kTangentStep : kTangentStep;
        Vec4 q = PointOn(s, o + step, exact);
        if (!local)
            q = ToWorld(q);
        *outTangent = {q.x - p.x, q.y - p.y, q.z - p.z, 0.0f};
    }
    return u;
}

// Here p is a plain segment index plus fraction, not divided by 1000 as in Locate. table selects
// the weight table, so it is passed inverted as exact, and the result is always in world space.
void CFBehaviourSpline::EvaluateAtParameter(float p, Vec4* out, bool table) const
{
    if (!out || segmentCount <= 0)
        return;
    const float n = float(segmentCount);
    // NaN or negative p becomes 0. p = n lands on the last segment at fraction 1 through the next
    // check.
    p = !(p > 0.0f) ? 0.0f : p > n ? n : p;
    int32_t u = int32_t(std::floor(p));
    float o = p - float(u);
    if (u >= segmentCount)
        u = segmentCount - 1, o = 1.0f;
    *out = ToWorld(PointOn(segments[u], o, !table));
}

// Knot positions are compared in world space. Ties keep the lower index, and without knots it
// answers 0 and writes nothing.
int32_t CFBehaviourSpline::FindNearestKnot(Vec4* outPoint, const Vec4& point, bool flat, float* outDistSq) const
{
    if (knotCount <= 0)
        return 0;
    int32_t best = 0;
    Vec4 bestPoint = {};
    GetKnotPosition(0, &bestPoint);
    float bestDist = DistSq(bestPoint, point, flat);
    for (int32_t i = 1; i < knotCount; ++i)
    {
        Vec4 k;
        GetKnotPosition(i, &k);
        const float d = DistSq(k, point, flat);
        if (d < bestDist)
            best = i, bestDist = d, bestPoint = k;
    }
    if (knotCount < 2)
        best = 0;
    if (outPoint)
        *outPoint = bestPoint;
    if (outDistSq)
        *outDistSq = bestDist;
    return best;
}

bool CFBehaviourSpline::IsNearBounds(const Vec4& point, float margin) const
{
    NodeBox box = {};
    // The node's stored box is preferred when the node is valid; otherwise the spline's own local
    // bounds are used. The const_cast is needed because GetBounds is not const.
    if (node && node->data && node->IsValid())
        box = node->data->box[node->slot];
    else if (!const_cast<CFBehaviourSpline*>(this)->GetBounds(&box, nullptr))
        return false;
    Matrix44 inverse = qmIdentityMatrix;
    if (node && node->data)
        if (const Transform* placed = node->CommittedTransform())
            placed->GetInverseMatrix(inverse);
    Vec4 local;
    // The world point is brought into the node's space with the inverse transform, so it can be
    // compared with the local box.
    qmMatTransformPoint(local, inverse, {point.x, point.y, point.z, 1.0f});
    return local.x >= box.min.x - margin && local.x <= box.max.x + margin && local.y >= box.min.y - margin &&
           local.y <= box.max.y + margin && local.z >= box.min.z - margin && local.z <= box.max.z + margin;
}

float CFBehaviourSpline::FindNearestParameter(Vec4* outPoint, const Vec4& point, bool flat, float* inOutMaxDistSq,
                                              int32_t precision, float startParam) const
{
    if (segmentCount <= 0)
        return -1.0f;
    const float maxDistSq = inOutMaxDistSq ? *inOutMaxDistSq : 0.0f;
    // Points outside the bounds grown by the maximum distance are refused before any search.
    if (maxDistSq > 0.0f && !IsNearBounds(point, std::sqrt(maxDistSq)))
        return -1.0f;
    const float n = float(segmentCount);
    float t = startParam;
    float best = 0.0f;
    Vec4 bestPoint = {};
    // A negative or NaN startParam starts a coarse search. Each segment is treated as the straight
    // chord between its world ends, and t becomes i plus the projected fraction.
    if (!(t >= 0.0f))
    {
        best = -1.0f;
        for (int32_t i = 0; i < segmentCount; ++i)
        {
            Vec4 ends[2];
            GetSegmentEnds(i, ends);
            const float f = ProjectOnto(ends[0], ends[1], point, flat);
            const Vec4 on = {ends[0].x + f * (ends[1].x - ends[0].x), ends[0].y + f * (ends[1].y - ends[0].y),
                             ends[0].z + f * (ends[1].z - ends[0].z), 1.0f};
            const float d = DistSq(on, point, flat);
            if (best < 0.0f || d < best)
                best = d, bestPoint = on, t = float(i) + f;
        }
    }
    else
    {
        // Otherwise the search starts from the given parameter, evaluated with the weight table.
        EvaluateAtParameter(t, &bestPoint, false);
        best = DistSq(bestPoint, point, flat);
    }
    // Refinement runs only when the starting segment is curved. For a straight segment the chord
    // projection is already exact.
    const int32_t startSegment = int32_t(std::floor(t < n ? t : n - 1.0f));
    if (segments[startSegment].curved)
    {
        // Precision 0 uses 5 passes of 6 samples, 2 uses 8 passes of 10 exact samples, and any
        // other value uses 8 passes of 7. The half-width shrinks each pass: for precision 0 it
        // goes 1, 0.4, 0.16, 0.064, 0.0256, ending with samples about 0.01 apart.
        const int32_t passes = precision == 0 ? 5 : 8;
        const int32_t divisions = precision == 0 ? 5 : precision == 2 ? 9 : 6;
        const bool table = precision != 2;
        float w = 1.0f;
        for (int32_t pass = 0; pass < passes; ++pass)
        {
            const float step = 2.0f * w / float(divisions);
            float bestT = t;
            best = -1.0f;
            for (int32_t k = 0; k <= divisions; ++k)
            {
                float q = t - w + step * float(k);
                // On a closed path samples wrap modulo the knot count; on an open path they are
                // clamped to [0, n].
                if (closed && knotCount > 0)
                {
                    const float span = float(knotCount);
                    q -= std::floor(q / span) * span;
                }
                else
                    q = q < 0.0f ? 0.0f : q > n ? n : q;
                Vec4 at{};
                EvaluateAtParameter(q, &at, table);
                const float d = DistSq(at, point, flat);
                if (best < 0.0f || d < best)
                    best = d, bestT = q, bestPoint = at;
            }
            t = bestT;
            w = step;
        }
    }
    // A best distance beyond the maximum answers -1 and writes nothing.
    if (maxDistSq > 0.0f && best > maxDistSq)
        return -1.0f;
    // The end of a closed path is reported as 0; an open path keeps n.
    if (t >= n)
        t = closed ? 0.0f : n;
    if (outPoint)
        *outPoint = bestPoint;
    // The squared distance found is written back.
    if (inOutMaxDistSq)
        *inOutMaxDistSq = best;
    return t;
}

void CFBehaviourSpline::ComputeRolls()
{
    for (int32_t i = 0; i < segmentCount; ++i)
    {
        Segment& s = segments[i];
        // Only neighbours' rollMiddle values are read, and the loop never changes them, so the
        // order of segments does not matter. Indices wrap, so the first segment averages with the
        // last even on an open path.
        const float before = segments[(i + segmentCount - 1) % segmentCount].rollMiddle;
        const float after = segments[(i + 1) % segmentCount].rollMiddle;
        s.rollStart = (before + s.rollMiddle) * 0.5f;
        s.rollEnd = (s.rollMiddle + after) * 0.5f;
        // Example: middles 0, 30, 60 give segment 1 a start of 15, an end of 45, and controls of
        // 25 and 35. Its Bernstein roll at o = 0.5 is (15 + 75 + 105 + 45) / 8 = 30, the middle
        // value.
        s.rollFirst = (2.0f * s.rollMiddle + s.rollStart) / 3.0f;
        s.rollSecond = (2.0f * s.rollMiddle + s.rollEnd) / 3.0f;
    }
}

void CFBehaviourSpline::GetKnotPosition(int32_t index, Vec4* out) const
{
    // An out-of-range index leaves out unchanged.
    if (out && index >= 0 && index < knotCount)
        *out = ToWorld({knots[index].x, knots[index].y, knots[index].z, 1.0f});
}

void CFBehaviourSpline::GetSegmentStart(int32_t index, Vec4* out) const
{
    if (const Segment* s = SegmentAt(index))
        GetKnotPosition(s->start, out);
}

void CFBehaviourSpline::GetSegmentEnd(int32_t index, Vec4* out) const
{
    const Segment* s = SegmentAt(index);
    if (!s || !out)
        return;
    // A curved segment ends at its end knot. A straight one ends at start + a, whatever its end
    // index says.
    if (s->curved)
        return GetKnotPosition(s->end, out);
    const SplineKnot& k = knots[s->start];
    *out = ToWorld({k.x + s->a.x, k.y + s->a.y, k.z + s->a.z, 1.0f});
}

void CFBehaviourSpline::GetSegmentEnds(int32_t index, Vec4 out[2]) const
{
    // For an invalid index both entries are left unchanged.
    GetSegmentStart(index, &out[0]);
    GetSegmentEnd(index, &out[1]);
}

void CFBehaviourSpline::GetControlPoint(int32_t index, int32_t which, Vec4* out) const
{
    const Segment* s = SegmentAt(index);
    // Only curved segments have control points: which 0 gives a and 1 gives b, in world space.
    if (s && out && s->curved && (which == 0 || which == 1))
        *out = ToWorld(which == 0 ? s->a : s->b);
}

void CFBehaviourSpline::GetControlPoints(int32_t index, Vec4 out[2]) const
{
    GetControlPoint(index, 0, &out[0]);
    GetControlPoint(index, 1, &out[1]);
}
