// Transforms that follow others: one blended between a source and a target, and a holder that faces
// from its source toward its target.
#pragma once

#include "world/Transform.h"

// Holds a use and a reference of each followed transform.
class InterpolatedTransform : public Transform
{
  public:
    InterpolatedTransform(Transform* source, Transform* target, uint16_t flags);
    ~InterpolatedTransform() override;
    // Copies flags, position, rotation and scale, then takes over the followed transforms and blend.
    Transform* Clone(Transform* target, const AllocDesc* desc) override;

    Transform* source = nullptr;
    Transform* target = nullptr;
    float blend = 0.0f;
};

class TransformHolder : public Transform
{
  public:
    TransformHolder() = default;
    ~TransformHolder() override;
    void SetSource(Transform* transform);
    void SetTarget(Transform* transform);
    // Same source and target: the target's values; with a source: placed at it facing the target;
    // without: facing the target from where it is.
    void Update();

    Transform* source = nullptr;
    Transform* target = nullptr;
    float roll = 0.0f;
};
