// Spline-path transforms: a transform record placed by time along a spline behaviour's path.
#include "behaviours/SplinePathTransform.h"

#include <cmath>
#include <new>

#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourSpline.h"
#include "kernel/qmInterpolation.h"
#include "kernel/services/qkLog.h"
#include "registry/stock/StockWorld.h"
#include "world/CFWorldNode.h"

Transform* SplinePathTransform::Clone(Transform* target, const AllocDesc* desc)
{
    // copy is set only when the record is made here. A caller-given target receives only the base
    // Transform parts, not the path values.
    SplinePathTransform* copy = nullptr;
    if (!target)
    {
        void* memory = Transform::operator new(sizeof(SplinePathTransform), desc);
        target = copy = memory ? new (memory) SplinePathTransform() : nullptr;
    }
    if (!target)
        return nullptr;
    Transform::Clone(target, desc);
    if (copy)
    {
        copy->spline = spline;
        copy->splineNodeHash = splineNodeHash;
        copy->loopMode = loopMode;
        copy->evaluationMode = evaluationMode;
        copy->time = time;
        copy->previous = previous;
        copy->speed = speed;
        copy->roll = roll;
        copy->reserved = reserved;
        copy->smoothRotation = smoothRotation;
        copy->tangentOption = tangentOption;
    }
    return target;
}

void SplinePathTransform::SetTime(float t)
{
    // The caller's time is scaled by speed here, so ResolveWorldSplinePath passes time / speed to
    // land back on the stored time. previous takes the old time even when there is no spline yet.
    t *= speed;
    previous = time;
    time = t;
    if (!spline)
        return;
    const int32_t loop = int32_t(loopMode);
    const bool rotated = (flags & TRANSFORM_ROTATED) != 0;
    Vec4 at = position;
    Vec4 tangent = {};
    float pathRoll = 0.0f;
    // A tangent is asked for only when the transform is rotated, because only the facing step
    // below uses it.
    Vec4* wantTangent = rotated ? &tangent : nullptr;
    const bool tangentAhead = tangentOption != 0;
    // Modes other than 0 place the transform directly at time t. A negative result from Evaluate
    // leaves the position, roll and changed flag untouched.
    if (evaluationMode != 0)
    {
        if (spline->Evaluate(&at, &pathRoll, t, int32_t(evaluationMode), loop, true, nullptr, wantTangent,
                             tangentAhead, false) < 0)
            return;
    }
    else
    {
        // About d units along the path whatever the segments' speeds: three corrections of the time.
        const float d = t - previous;
        // r starts at t. Each pass measures the straight distance from the point at previous to
        // the point at r, then moves r back by how far that distance overshoots d. Example: d = 2
        // and a measured distance of 3 move r back by 1. With d <= 0, or a failed first
        // evaluation, r stays t.
        float r = previous + d;
        Vec4 from = {};
        if (d > 0.0f && spline->Evaluate(&from, previous, 0, loop) >= 0)
            for (int i = 0; i < 3; ++i)
            {
                Vec4 to = {};
                spline->Evaluate(&to, r, 0, loop);
                const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
                r -= std::sqrt(dx * dx + dy * dy + dz * dz) - d;
            }
        if (spline->Evaluate(&at, &pathRoll, r, 0, loop, true, nullptr, wantTangent, tangentAhead, false) < 0)
            return;
        // The corrected time is kept, so the next call's previous is where the transform actually
        // is.
        time = r;
    }
    position.x = at.x, position.y = at.y, position.z = at.z;
    roll = pathRoll;
    if (rotated)
    {
        const Quaternion last = rotation;
        // The target point is one tangent step ahead of the new position. The roll is passed
        // negated.
        SetFacing({at.x + tangent.x, at.y + tangent.y, at.z + tangent.z, 1.0f}, -pathRoll);
        if (smoothRotation)
        {
            Quaternion eased;
            // The new facing is blended with the rotation from before this call, using the weight
            // 1 - FrameDeltaTime.
            qmQuatSlerpPoly(eased, rotation, last, 1.0f - FrameDeltaTime);
            rotation = eased;
        }
    }
    flags |= TRANSFORM_CHANGED;
}

bool SplinePathTransform::IsFinished() const
{
    if (!spline)
        return true;
    switch (evaluationMode)
    {
    case 0:
        // Mode 0 ends once time passes the spline's headerValue. Mode 1 ends past 1000 per
        // segment, so 4 segments end after 4000. Mode 2 ends past 1000. Any other mode counts as
        // finished.
        return spline->headerValue < time;
    case 1:
        return float(spline->SegmentCount()) * 1000.0f < time;
    case 2:
        return time > 1000.0f;
    default:
        return true;
    }
}

Transform* MakeWorldSplinePathTransform(uint32_t splineNodeHash, float startTime)
{
    void* memory =
        Transform::operator new(sizeof(SplinePathTransform), static_cast<const AllocDesc*>(nullptr));
    if (!memory)
        return nullptr;
    auto* t = new (memory) SplinePathTransform();
    t->splineNodeHash = splineNodeHash;
    t->loopMode = 2;
    t->evaluationMode = 0;
    t->time = startTime;
    t->speed = 1.0f;
    t->tangentOption = 0;
    // With no spline yet, this only sets previous and time to startTime. ResolveWorldSplinePath
    // later places the transform.
    t->SetTime(startTime);
    return t;
}

namespace
{
// The node's path: its world (pending) transform when that is one, else its committed transform. A
// moving transform made from a path keeps the path's flag but is no path.
SplinePathTransform* NodeSplinePath(CFWorldNode* node)
{
    // The pending transform is checked before the committed one. The flag alone is not enough, so
    // dynamic_cast confirms the type.
    for (Transform* t : {node->PendingTransform(), node->CommittedTransform()})
        if (t && (t->flags & kTransformSplinePath))
            if (auto* path = dynamic_cast<SplinePathTransform*>(t))
                return path;
    return nullptr;
}
} // namespace

void ResolveWorldSplinePath(CFWorldNode* node, CFMode_World* world)
{
    SplinePathTransform* path = node && node->data ? NodeSplinePath(node) : nullptr;
    if (!path)
        return;
    StockWorldServices* services = GetStockWorld().world;
    // The spline's node is looked up by hash in the world, with the path's own node passed to
    // FindNode. Without world services or a world, this counts as not found.
    CFWorldNode* holder = services && world ? services->FindNode(world, path->splineNodeHash, node) : nullptr;
    CFBehaviour* found = holder ? holder->FirstBehaviourOfKind(39) : nullptr;
    if (!found || !found->IsA(CFBehaviourSpline::ClassNameHash()))
    {
        qkLog("Spline path of node %08x: no spline on node %08x\n", node->NameHash(), path->splineNodeHash);
        return;
    }
    path->spline = static_cast<CFBehaviourSpline*>(found);
    // With speed 0 the time passes unchanged, and SetTime then scales it to 0. In mode 0, previous
    // then equals the time, so d is 0 and no correction runs.
    path->SetTime(path->speed != 0.0f ? path->time / path->speed : path->time); // the start time again
}
