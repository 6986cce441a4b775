// Spline-path transforms: a transform record placed by time along a spline behaviour's path.
#include "behaviours/SplinePathTransform.h"

#include <cmath>
#include <new>

#include "behaviours/CFBehaviourSpline.h"

Transform* SplinePathTransform::Clone(Transform* target, const AllocDesc* desc)
{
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
    t *= speed;
    previous = time;
    time = t;
    if (!spline)
        return;
    const int32_t loop = int32_t(loopMode);
    Vec4 at = position;
    if (evaluationMode != 0)
    {
        if (spline->Evaluate(&at, t, int32_t(evaluationMode), loop) < 0)
            return;
    }
    else
    {
        // About d units along the path whatever the segments' speeds: three corrections of the time.
        const float d = t - previous;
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
        if (spline->Evaluate(&at, r, 0, loop) < 0)
            return;
        time = r;
    }
    position.x = at.x, position.y = at.y, position.z = at.z;
    flags |= TRANSFORM_CHANGED;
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
    t->SetTime(startTime);
    return t;
}
