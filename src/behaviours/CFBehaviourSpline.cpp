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

CFBehaviourSpline::CFBehaviourSpline(CFWorldNode* owner) : CFBehaviour(owner, 39) {}

CFBehaviourSpline::~CFBehaviourSpline()
{
    Clear();
    FreeItemClasses();
}

void CFBehaviourSpline::FreeItemClasses()
{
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
    qkLog("CFBehaviourSpline::Load: ERROR - node %08x: %s\n", node && node->data ? node->NameHash() : 0u, reason);
    s->loadState = 2;
}

namespace
{
// A knot is at least three values, a segment at least eleven.
constexpr size_t kSpKnotTokens = 3;
constexpr size_t kSpSegmentTokens = 11;

bool SpBroken(TokenStream* s)
{
    return s->Failed() || s->loadState == 2;
}
} // namespace

void CFBehaviourSpline::Load(TokenStream* s)
{
    Clear();
    FreeItemClasses();
    recordValue = s->ReadFloat();
    CFMode_World* world = static_cast<CFMode_World*>(s->Owner());
    ItemClassTemplate knotTemplate, segmentTemplate;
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
    auto fail = [&](const char* reason)
    {
        for (CFEntityClass* c : classes)
            if (c)
                c->Release();
        DropItemTemplate(&knotTemplate);
        DropItemTemplate(&segmentTemplate);
        LoadStop(s, reason);
    };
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
    if (SpBroken(s) || knotCount < 0 || size_t(knotCount) > s->BytesLeft() / kSpKnotTokens)
        return fail("knot count beyond the data");
    for (int32_t i = 0; i < knotCount; ++i)
    {
        SplineKnot k;
        k.x = s->ReadFloat();
        k.y = s->ReadFloat();
        k.z = s->ReadFloat();
        knotList.push_back(k);
        if (!item(knotTemplate) || SpBroken(s))
            return fail("knot damaged");
    }
    const int32_t segmentCountRead = s->ReadInt();
    if (SpBroken(s) || segmentCountRead < 0 || size_t(segmentCountRead) > s->BytesLeft() / kSpSegmentTokens)
        return fail("segment count beyond the data");
    recordTotal = 0.0f;
    for (int32_t i = 0; i < segmentCountRead; ++i)
    {
        SplineSegmentDesc d = {};
        const uint8_t kind = uint8_t(s->ReadInt());
        d.curved = kind != 0;
        d.start = s->ReadInt();
        d.end = s->ReadInt();
        d.a = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 0.0f};
        if (d.curved)
            d.b = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 0.0f};
        d.length = s->ReadFloat();
        d.speed = s->ReadFloat();
        const float divisor = s->ReadFloat();
        if (SpBroken(s))
            return fail("segment damaged");
        if (d.start < 0 || d.start >= knotCount || d.end < 0 || d.end >= knotCount)
            return fail("segment names a knot outside the array");
        recordTotal += d.length / divisor;
        segmentList.push_back(d);
        if (!item(segmentTemplate))
            return fail("segment class damaged");
    }
    DropItemTemplate(&knotTemplate);
    DropItemTemplate(&segmentTemplate);
    itemClassCount = int32_t(classes.size());
    itemClasses = itemClassCount ? new (std::nothrow) CFEntityClass*[classes.size()] : nullptr;
    itemNames = itemClassCount ? new (std::nothrow) uint32_t[names.size()] : nullptr;
    if (itemClassCount && (!itemClasses || !itemNames))
    {
        delete[] itemClasses;
        delete[] itemNames;
        itemClasses = nullptr;
        itemNames = nullptr;
        itemClassCount = 0;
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
    // A segment without a positive duration is refused by SetPath (logged there); the record stays read.
    SetPath(knotList.data(), knotCount, segmentList.data(), int32_t(segmentList.size()));
    localMatrix = qmIdentityMatrix;
    inverseMatrix = qmIdentityMatrix;
    if (Transform* t = node && node->data ? node->CommittedTransform() : nullptr)
    {
        t->GetMatrixAndInverse(localMatrix, inverseMatrix);
        t->flags &= uint16_t(~TRANSFORM_CHANGED);
    }
}

void CFBehaviourSpline::Clear()
{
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
    Clear();
    if (kCount < 0 || sCount < 0 || (kCount && !k) || (sCount && !s))
        return false;
    for (int32_t i = 0; i < sCount; ++i)
        if (s[i].start < 0 || s[i].start >= kCount || s[i].end < 0 || s[i].end >= kCount ||
            !(s[i].length / s[i].speed > 0.0f) || !std::isfinite(s[i].length / s[i].speed))
        {
            qkLog("Spline segment %d is refused (knots %d, %d of %d)\n", i, s[i].start, s[i].end, kCount);
            return false;
        }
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
        segments[i] = {s[i].curved, s[i].start, s[i].end, s[i].a, s[i].b, s[i].length / s[i].speed};
        totalTime += segments[i].duration;
        totalLength += s[i].length;
    }
    knotCount = kCount;
    segmentCount = sCount;
    return true;
}

Vec4 CFBehaviourSpline::PointOn(const Segment& s, float o) const
{
    const SplineKnot& p = knots[s.start];
    if (!s.curved)
        return {p.x + o * s.a.x, p.y + o * s.a.y, p.z + o * s.a.z, 1.0f};
    const SplineKnot& q = knots[s.end];
    const float r = 1.0f - o;
    const float w0 = r * r * r, w1 = 3.0f * o * r * r, w2 = 3.0f * o * o * r, w3 = o * o * o;
    return {w0 * p.x + w1 * s.a.x + w2 * s.b.x + w3 * q.x, w0 * p.y + w1 * s.a.y + w2 * s.b.y + w3 * q.y,
            w0 * p.z + w1 * s.a.z + w2 * s.b.z + w3 * q.z, 1.0f};
}

int32_t CFBehaviourSpline::Evaluate(Vec4* outPos, float x, int32_t xMode, int32_t loopMode, bool local) const
{
    if (segmentCount <= 0 ||
        (xMode != SPLINE_X_TIME && xMode != SPLINE_X_PARAMETER && xMode != SPLINE_X_PER_MILLE))
        return -1;
    int32_t u = 0;
    float o = 0.0f;
    if (xMode == SPLINE_X_PARAMETER)
    {
        float s = x / 1000.0f;
        if (!std::isfinite(s))
            s = s > 0.0f ? float(segmentCount) : 0.0f;
        const float whole = std::floor(s);
        o = s - whole;
        const double n = segmentCount;
        double w = whole;
        if (loopMode == SPLINE_LOOP_CLAMP)
        {
            if (w >= n)
                w = n - 1, o = 1.0f;
            else if (w < 0)
                w = 0, o = 0.0f;
        }
        else if (loopMode == SPLINE_LOOP_WRAP)
            w -= std::floor(w / n) * n;
        else if (loopMode == SPLINE_LOOP_PINGPONG)
        {
            w -= std::floor(w / (2 * n)) * (2 * n);
            if (w >= n)
                w = 2 * n - w - 1, o = 1.0f - o;
        }
        if (!(w >= 0 && w < n)) // unbounded (or not finite) parameters still name a segment that exists
            w = w >= n ? n - 1 : 0;
        u = int32_t(w);
    }
    else
    {
        float t = xMode == SPLINE_X_PER_MILLE ? x / 1000.0f * totalTime : x;
        if (loopMode == SPLINE_LOOP_PINGPONG)
        {
            t = std::fmod(t, 2.0f * totalTime);
            if (t < 0.0f)
                t += 2.0f * totalTime;
            if (t > totalTime)
                t = 2.0f * totalTime - t;
        }
        else if (loopMode == SPLINE_LOOP_CLAMP)
            t = t < 0.0f ? 0.0f : t > totalTime ? totalTime : t;
        else if (loopMode == SPLINE_LOOP_WRAP)
        {
            t = std::fmod(t, totalTime);
            if (t < 0.0f)
                t += totalTime;
        }
        if (std::isnan(t))
            t = 0.0f;
        while (u < segmentCount && t >= segments[u].duration)
            t -= segments[u++].duration;
        if (u >= segmentCount)
            u = segmentCount - 1, o = 1.0f;
        else
            o = t / segments[u].duration;
    }
    Vec4 p = PointOn(segments[u], o);
    if (!local && node && node->data)
        if (const Transform* placed = node->CommittedTransform())
        {
            Matrix44 m;
            placed->GetMatrix(m);
            Vec4 moved;
            qmMatTransformPoint(moved, m, p);
            p = {moved.x, moved.y, moved.z, 1.0f};
        }
    if (outPos)
        *outPos = p;
    return u;
}
