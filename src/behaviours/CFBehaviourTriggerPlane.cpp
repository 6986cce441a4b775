// The trigger plane: its stored and parameter forms, the cached planes of driven nodes and its tests.
#include "behaviours/CFBehaviourTriggerPlane.h"

#include <cstring>

#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// The local coordinate each axis value measures: 0 local Y, 1 local Z, 2 local X.
const int kTpAxisCoordinate[3] = {1, 2, 0};
// The cached planes in order: the axis's own coordinate, then the other two.
const int kTpPlaneOrder[3][3] = {{1, 0, 2}, {2, 0, 1}, {0, 1, 2}};

// Reads the word's bits as a float rather than converting its value; memcpy keeps this within the
// language's aliasing rules.
float TpAsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
} // namespace

CFBehaviourTriggerPlane::CFBehaviourTriggerPlane(CFWorldNode* nodeIn) : CFBehaviourTrigger(nodeIn, TRIGGER_PLANE)
{
    SetPhaseFlags(0x1, 0x1, nodeIn && nodeIn->data);
}

CFBehaviourTriggerPlane::~CFBehaviourTriggerPlane()
{
    delete[] cachedPlanes;
}

void CFBehaviourTriggerPlane::Load(TokenStream* s)
{
    width = s->ReadFloat();
    height = s->ReadFloat();
    axis = s->ReadInt();
    // An out-of-range axis falls back to 0 because BuildCachedPlanes indexes kTpPlaneOrder by it.
    if (axis < 0 || axis > 2)
    {
        qkLog("CFBehaviourTriggerPlane: axis %d is not 0, 1 or 2, 0 is used\n", int(axis));
        axis = 0;
    }
    BuildCachedPlanes();
}

void CFBehaviourTriggerPlane::ApplyParameters(CFEntityClass* ec, void*)
{
    uint32_t w[4];
    // Fewer than four words leaves every field as it was; when four are read, word 0 replaces the
    // shape as well.
    if (TriggerParamWords(ec, w, 4) < 4)
        return;
    shape = int32_t(w[0]);
    width = TpAsFloat(w[1]);
    height = TpAsFloat(w[2]);
    axis = int32_t(w[3]);
    if (axis < 0 || axis > 2)
    {
        qkLog("CFBehaviourTriggerPlane: axis %d is not 0, 1 or 2, 0 is used\n", int(axis));
        axis = 0;
    }
    BuildCachedPlanes();
}

void CFBehaviourTriggerPlane::BuildCachedPlanes()
{
    Transform* t = node && node->IsValid() ? node->CommittedTransform() : nullptr;
    // Without a committed transform, or when the node is not driven, the cache is dropped, so
    // SignedDistance takes its per-call path instead.
    if (!t || !(node->StateFlags() & NODE_STATE_DRIVEN))
    {
        delete[] cachedPlanes;
        cachedPlanes = nullptr;
        return;
    }
    Matrix44 inv;
    t->GetInverseMatrix(inv);
    // The array is made once and reused by later rebuilds.
    if (!cachedPlanes)
        cachedPlanes = new Vec4[3];
    // Column c of the inverse is the plane whose dot with a world point (w taken as 1) gives local
    // coordinate c. For axis 0 the order {1, 0, 2} puts local Y first, which matches
    // kTpAxisCoordinate[0] and is the plane SignedDistance reads.
    for (int i = 0; i < 3; ++i)
    {
        const int c = kTpPlaneOrder[axis][i];
        cachedPlanes[i] = {inv.m[0][c], inv.m[1][c], inv.m[2][c], inv.m[3][c]};
    }
}

void CFBehaviourTriggerPlane::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                     const AllocDesc* desc)
{
    CFBehaviourTrigger::CopyTo(target, context, targetNode, desc);
    // The IsA check guards the cast below; targets of other classes keep only what the base
    // copied.
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* t = static_cast<CFBehaviourTriggerPlane*>(target);
    t->width = width;
    t->height = height;
    t->axis = axis;
    // Only the first plane is copied, the one SignedDistance reads, and only when both sides
    // already hold an array.
    if (cachedPlanes && t->cachedPlanes)
        t->cachedPlanes[0] = cachedPlanes[0];
}

float CFBehaviourTriggerPlane::SignedDistance(const Vec4& p, const Matrix44* given)
{
    // A cached plane takes precedence over a given inverse matrix.
    if (cachedPlanes)
    {
        const Vec4& e = cachedPlanes[0];
        return p.x * e.x + p.y * e.y + p.z * e.z + e.w;
    }
    // The axis is clamped so that the table lookup stays in range.
    const int c = kTpAxisCoordinate[axis < 0 || axis > 2 ? 0 : axis];
    if (given)
        return p.x * given->m[0][c] + p.y * given->m[1][c] + p.z * given->m[2][c] + given->m[3][c];
    Vec4 local;
    // With no transform the distance is 0, which Contains would read as inside, so Contains checks
    // for the transform before asking.
    if (!LocalPoint(p, &local))
        return 0.0f;
    return c == 0 ? local.x : c == 1 ? local.y : local.z;
}

bool CFBehaviourTriggerPlane::Contains(const Vec4& p)
{
    if (!cachedPlanes && (!node || !node->IsValid() || !node->CommittedTransform()))
        return false;
    // A point exactly on the plane (distance 0) counts as inside.
    return SignedDistance(p, nullptr) <= 0.0f;
}

int32_t CFBehaviourTriggerPlane::GetWorldPlane(Vec4* out)
{
    Transform* t = node && node->IsValid() ? node->CommittedTransform() : nullptr;
    if (!t || !out)
        return 1;
    Matrix44 m;
    t->GetMatrixNoScale(m);
    // Row c of the scale-free matrix is the rotated axis; w is that normal's dot with the node
    // position, so a point p lies on the plane when normal . p equals w.
    const int c = kTpAxisCoordinate[axis < 0 || axis > 2 ? 0 : axis];
    Vec4 n = {m.m[c][0], m.m[c][1], m.m[c][2], 0.0f};
    n.w = n.x * t->position.x + n.y * t->position.y + n.z * t->position.z;
    *out = n;
    // Answers 1 even when nothing was written to out.
    return 1;
}
