// A 100-unit straight spline along +x on a node: one segment from knot 0 to knot 1, speed 10.
#pragma once

#include "behaviours/CFBehaviourSpline.h"

inline CFBehaviourSpline* MakeStraightRail(CFWorldNode* node)
{
    auto* spline = new CFBehaviourSpline(node);
    const SplineKnot knots[2] = {{0, 0, 0}, {100, 0, 0}};
    SplineSegmentDesc segment = {};
    segment.start = 0;
    segment.end = 1;
    segment.a = {100, 0, 0, 0};
    segment.length = 100.0f;
    segment.speed = 10.0f;
    if (!spline->SetPath(knots, 2, &segment, 1))
    {
        delete spline;
        return nullptr;
    }
    return spline;
}
