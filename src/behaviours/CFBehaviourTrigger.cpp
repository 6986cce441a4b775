// Trigger zones: the stored and parameter forms, the local-space tests and the stock services of kind 47.
#include "behaviours/CFBehaviourTrigger.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "behaviours/CFBehaviourTriggerPlane.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "registry/ReflectedParam.h"
#include "registry/stock/StockWorld.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

Vec4 TriggerInverseCache::ToLocal(const Transform& t, const Vec4& p)
{
    // Without scale or rotation, the local point is just the offset from the position and no
    // matrix is built.
    if (!(t.flags & (TRANSFORM_SCALED | TRANSFORM_ROTATED)))
        return {p.x - t.position.x, p.y - t.position.y, p.z - t.position.z, 1.0f};
    // Position, rotation and scale, 16 bytes each, say whether the cached inverse still holds.
    static_assert(sizeof t.position == 16 && sizeof t.rotation == 16 && sizeof t.scale == 16 && sizeof parts == 48);
    const uint16_t shapeFlags = t.flags & (TRANSFORM_SCALED | TRANSFORM_ROTATED);
    // The inverse is rebuilt only when the shape flags, or any byte of position, rotation or
    // scale, differ from the cached copy. Otherwise the last inverse is reused.
    if (shapeFlags != flags || std::memcmp(parts, &t.position, 16) != 0 || std::memcmp(parts + 16, &t.rotation, 16) != 0 ||
        std::memcmp(parts + 32, &t.scale, 16) != 0)
    {
        t.GetInverseMatrix(inverse);
        flags = shapeFlags;
        std::memcpy(parts, &t.position, 16);
        std::memcpy(parts + 16, &t.rotation, 16);
        std::memcpy(parts + 32, &t.scale, 16);
    }
    const Matrix44& m = inverse;
    // A row-vector product with the translation in row 3. The w component is set to 1 because only
    // points are transformed.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

bool CFBehaviourTrigger::LocalPoint(const Vec4& p, Vec4* out)
{
    // A behaviour's node outlives it: only an unattached behaviour has none.
    if (!node || !node->data)
        return false;
    // Without a committed transform the point cannot be brought into local space, so every
    // Contains answers false.
    const Transform* t = node->CommittedTransform();
    if (!t)
        return false;
    *out = inverse.ToLocal(*t, p);
    return true;
}

void CFBehaviourTrigger::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // The base copy runs first, and the shape word is copied only when the target is a trigger.
    if (target && target->IsA(CFBehaviourTrigger::ClassNameHash()))
        static_cast<CFBehaviourTrigger*>(target)->shape = shape;
}

uint32_t TriggerParamWords(CFEntityClass* ec, uint32_t* words, uint32_t count)
{
    // Flattens the class's parameters, in index order, into at most count 32-bit words, and
    // returns how many were written.
    uint32_t n = 0;
    if (!ec)
        return 0;
    ReflectedParam p;
    for (uint32_t index = 0; n < count && ec->GetParamByIndex(index, &p); ++index)
    {
        const uint32_t size = p.Size();
        const uint8_t* at = static_cast<const uint8_t*>(p.Element());
        // A parameter with no element is skipped. One narrower than a word is copied into the
        // first bytes of a zeroed word.
        if (!at || size < 4)
        {
            if (at && size > 0 && size < 4)
            {
                uint32_t w = 0;
                std::memcpy(&w, at, size);
                words[n++] = w;
            }
            continue;
        }
        // A count of 0 means a single element.
        const uint32_t elements = p.count ? p.count : 1;
        // A value wider than a word (a vector) gives each of its words in turn.
        const uint32_t perElement = size / 4;
        // Stops as soon as count words are written, even partway through a vector.
        for (uint32_t e = 0; e < elements && n < count; ++e)
            for (uint32_t w = 0; w < perElement && n < count; ++w)
                std::memcpy(&words[n++], at + e * size + w * 4, 4);
    }
    return n;
}

namespace
{
float TrAsFloat(uint32_t w)
{
    // A bit copy, not a numeric conversion: the word 0x3F800000 gives 1.0f.
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
} // namespace

// ---- beam ----

void CFBehaviourTriggerBeam::Load(TokenStream* s)
{
    end.x = s->ReadFloat();
    end.y = s->ReadFloat();
    end.z = s->ReadFloat();
    // The stored form holds only x, y and z; w is set to 1.
    end.w = 1.0f;
    radius = s->ReadFloat();
}

void CFBehaviourTriggerBeam::ApplyParameters(CFEntityClass* ec, void*)
{
    uint32_t w[6];
    // Six words are needed: the shape, the four end components and the radius. Fewer words leave
    // every field as it was.
    if (TriggerParamWords(ec, w, 6) < 6)
        return;
    shape = int32_t(w[0]);
    end = {TrAsFloat(w[1]), TrAsFloat(w[2]), TrAsFloat(w[3]), TrAsFloat(w[4])};
    radius = TrAsFloat(w[5]);
}

void CFBehaviourTriggerBeam::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                    const AllocDesc* desc)
{
    CFBehaviourTrigger::CopyTo(target, context, targetNode, desc);
    // The end and radius are copied only into a beam.
    if (target && target->IsA(ClassNameHash()))
    {
        auto* t = static_cast<CFBehaviourTriggerBeam*>(target);
        t->end = end;
        t->radius = radius;
    }
}

bool CFBehaviourTriggerBeam::Contains(const Vec4& p)
{
    Vec4 l;
    if (!LocalPoint(p, &l))
        return false;
    // The point's distance from the segment from the origin to end, worked as qmPointSegmentDistance
    // works it (the same operations in the same order), with the direction kept between calls.
    if (std::memcmp(&axisEnd, &end, 12) != 0)
    {
        // Only x, y and z of end are compared (12 bytes), so a change in w alone keeps the cached
        // axis.
        axisEnd = end;
        axisLength = std::sqrt(end.x * end.x + end.y * end.y + end.z * end.z);
        // An axis shorter than QM_SMALL leaves the unit vector unused. The closest point then
        // stays the origin, and the beam tests a sphere of the radius around it.
        if (axisLength >= QM_SMALL)
            axisUnit = {end.x / axisLength, end.y / axisLength, end.z / axisLength, 0.0f};
    }
    float cx = 0.0f, cy = 0.0f, cz = 0.0f;
    if (axisLength >= QM_SMALL)
    {
        const float proj = l.x * axisUnit.x + l.y * axisUnit.y + l.z * axisUnit.z;
        // Past the end, the end point is closest; along the segment, the projected point; behind
        // the origin, the origin itself. With end (0, 0, 10), local (0.5, 0, 4) projects to 4 and
        // lies 0.5 away, while (0, 0, 11) clamps to the end and lies 1 away.
        if (proj >= axisLength)
            cx = end.x, cy = end.y, cz = end.z;
        else if (proj > 0.0f)
            cx = axisUnit.x * proj, cy = axisUnit.y * proj, cz = axisUnit.z * proj;
    }
    const float dx = l.x - cx, dy = l.y - cy, dz = l.z - cz;
    // The test is strict, so with radius 1 a point at distance exactly 1 is outside.
    return std::sqrt(dx * dx + dy * dy + dz * dz) < radius;
}

// ---- box ----

void CFBehaviourTriggerBox::Load(TokenStream* s)
{
    boxMin.x = s->ReadFloat();
    boxMin.y = s->ReadFloat();
    boxMin.z = s->ReadFloat();
    boxMax.x = s->ReadFloat();
    boxMax.y = s->ReadFloat();
    boxMax.z = s->ReadFloat();
}

void CFBehaviourTriggerBox::ApplyParameters(CFEntityClass* ec, void*)
{
    uint32_t w[9];
    // Nine words are needed: the shape, then four components each for min and max.
    if (TriggerParamWords(ec, w, 9) < 9)
        return;
    shape = int32_t(w[0]);
    boxMin = {TrAsFloat(w[1]), TrAsFloat(w[2]), TrAsFloat(w[3]), TrAsFloat(w[4])};
    boxMax = {TrAsFloat(w[5]), TrAsFloat(w[6]), TrAsFloat(w[7]), TrAsFloat(w[8])};
}

void CFBehaviourTriggerBox::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                   const AllocDesc* desc)
{
    CFBehaviourTrigger::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
    {
        auto* t = static_cast<CFBehaviourTriggerBox*>(target);
        t->boxMin = boxMin;
        t->boxMax = boxMax;
    }
}

bool CFBehaviourTriggerBox::Contains(const Vec4& p)
{
    Vec4 l;
    if (!LocalPoint(p, &l))
        return false;
    // Strict on every face: a point on a face is outside. A box whose min is at or above its max
    // on any axis contains nothing.
    return boxMin.x < l.x && l.x < boxMax.x && boxMin.y < l.y && l.y < boxMax.y && boxMin.z < l.z &&
           l.z < boxMax.z;
}

// ---- sphere ----

void CFBehaviourTriggerSphere::Load(TokenStream* s)
{
    radius = s->ReadFloat();
}

void CFBehaviourTriggerSphere::ApplyParameters(CFEntityClass* ec, void*)
{
    uint32_t w[2];
    if (TriggerParamWords(ec, w, 2) < 2)
        return;
    shape = int32_t(w[0]);
    radius = TrAsFloat(w[1]);
}

void CFBehaviourTriggerSphere::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                      const AllocDesc* desc)
{
    CFBehaviourTrigger::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
        static_cast<CFBehaviourTriggerSphere*>(target)->radius = radius;
}

int32_t CFBehaviourTriggerSphere::GetBounds(void* box, void* radiusOut)
{
    if (box)
    {
        Vec4* b = static_cast<Vec4*>(box);
        // The bounds are local to the node: a cube of half-side radius around the origin, plus the
        // radius itself. 1 is returned even when neither output is asked for.
        b[0] = {-radius, -radius, -radius, 1.0f};
        b[1] = {radius, radius, radius, 1.0f};
    }
    if (radiusOut)
        *static_cast<float*>(radiusOut) = radius;
    return 1;
}

bool CFBehaviourTriggerSphere::Contains(const Vec4& p)
{
    Vec4 l;
    if (!LocalPoint(p, &l))
        return false;
    return std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z) < radius;
}

// ---- stock services ----

namespace
{
CFBehaviourTrigger* TrTriggerOf(CFBehaviour* b)
{
    // Both the kind and the class are checked, so a BK_TRIGGER behaviour that is not a
    // CFBehaviourTrigger is refused.
    return b && b->kind == BK_TRIGGER && b->IsA(CFBehaviourTrigger::ClassNameHash())
               ? static_cast<CFBehaviourTrigger*>(b)
               : nullptr;
}

CFBehaviourTriggerPlane* TrPlaneOf(CFBehaviour* b)
{
    return b && b->kind == BK_TRIGGER && b->IsA(CFBehaviourTriggerPlane::ClassNameHash())
               ? static_cast<CFBehaviourTriggerPlane*>(b)
               : nullptr;
}

class TrTriggerServices final : public StockTriggerServices
{
  public:
    bool Contains(CFBehaviour* trigger, const Vec4& point) override
    {
        CFBehaviourTrigger* t = TrTriggerOf(trigger);
        return t && t->Contains(point);
    }
    uint32_t TypeWord(CFBehaviour* trigger) override
    {
        CFBehaviourTrigger* t = TrTriggerOf(trigger);
        // 0xFFFFFFFF is the answer for anything that is not a trigger.
        return t ? uint32_t(t->shape) : 0xFFFFFFFFu;
    }
    float PlaneDistance(CFBehaviour* trigger, const Vec4& point) override
    {
        CFBehaviourTriggerPlane* p = TrPlaneOf(trigger);
        // Behaviours that are not planes answer distance 0 here and a zero plane below.
        return p ? p->SignedDistance(point, nullptr) : 0.0f;
    }
    StockTriggerPlane Plane(CFBehaviour* trigger) override
    {
        CFBehaviourTriggerPlane* p = TrPlaneOf(trigger);
        return p ? StockTriggerPlane{p->width, p->height, uint32_t(p->axis)} : StockTriggerPlane{0, 0, 0};
    }
};

template <class T> bool TrRegister(const char* name)
{
    // Registers with flags 1, and reports success only when the table returned an entry.
    return RegisterBehaviourClass(name, uint32_t(sizeof(T)), uint32_t(alignof(T)), 1, CreateBehaviourOf<T>) !=
           nullptr;
}
} // namespace

bool RegisterTriggerBehaviourClasses()
{
    bool ok = TrRegister<CFBehaviourTriggerBeam>("CFBehaviourTriggerBeam");
    // &= does not short-circuit, so every class is registered even after an earlier failure. The
    // result is true only when all three succeeded.
    ok &= TrRegister<CFBehaviourTriggerBox>("CFBehaviourTriggerBox");
    ok &= TrRegister<CFBehaviourTriggerSphere>("CFBehaviourTriggerSphere");
    return ok;
}

void BehavioursInstallTriggerServices()
{
    // A function-local static, so the services are built once and outlive the call.
    static TrTriggerServices services;
    // Value-initialised: only the triggers member is filled here.
    StockWorld w{};
    w.triggers = &services;
    InstallStockWorld(w);
}
