// A transform that moves along a spline behaviour's path: world data gives a node one (transform kind
// 2) naming the spline's node; the path is found once that node exists.
#pragma once

#include <cstdint>

#include "world/Transform.h"

class CFBehaviourSpline;
class CFMode_World;
class CFWorldNode;

constexpr uint16_t kTransformSplinePath = 0x400; // the record is a SplinePathTransform

class SplinePathTransform : public Transform
{
  public:
    SplinePathTransform() { flags |= kTransformSplinePath; }
    // A spline-path record copying this one's parts and path values (null: the heap).
    Transform* Clone(Transform* target, const AllocDesc* desc) override;
    // Made on the heap, never pooled.
    int ReturnToPool() override { return 0; }

    // time = t x speed, the previous time kept. With a spline, evaluation modes 1 and 2 place the
    // transform at that point; mode 0 moves it about (time - previous) units along the path. A rotated
    // transform then faces back along the path with the path's roll, eased from its last rotation.
    void SetTime(float t);
    // Whether the path is run through, by evaluation mode (true without a spline).
    bool IsFinished() const;

    CFBehaviourSpline* spline = nullptr; // not owned
    uint32_t splineNodeHash = 0;
    uint32_t loopMode = 2;
    uint32_t evaluationMode = 2;
    float time = 0.0f;
    float previous = 0.0f;
    float speed = 1.0f;
    float roll = 0.0f; // radians
    uint32_t reserved = 3;
    uint8_t smoothRotation = 1;
    uint8_t tangentOption = 0;
};

// The transform of a kind-2 node record: loop 2, mode 0, speed 1, the start time set. Null when no
// memory is left.
Transform* MakeWorldSplinePathTransform(uint32_t splineNodeHash, float startTime);
// Stage 1 of the node: the path (its pending transform, else its committed one) takes the first spline
// behaviour of the node its hash names in the world, then its start time again. Without one the
// transform stays where it is, with one log line.
void ResolveWorldSplinePath(CFWorldNode* node, CFMode_World* world);
