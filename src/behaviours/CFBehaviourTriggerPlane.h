// The trigger plane (kind 47): a plane fixed to a node along one of its local axes; a point on it or
// behind it is inside. The reflection and camera planes derive from it and read its two sizes. Main
// thread only.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourTrigger.h"

class CFBehaviourTriggerPlane : public CFBehaviourTrigger
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourTrigger, "CFBehaviourTriggerPlane")

  public:
    explicit CFBehaviourTriggerPlane(CFWorldNode* node);
    ~CFBehaviourTriggerPlane() override;
    // Stored form: width, height (floats), then the axis (0 local Y, 1 local Z, 2 local X).
    void Load(TokenStream* stream) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    bool Contains(const Vec4& point) override;

    // The local coordinate of p along the axis: from the cached planes when the node is driven from
    // outside, else from inverse (the node's inverse world transform when null).
    float SignedDistance(const Vec4& p, const Matrix44* inverse);
    // normal = the node's rotation applied to the axis; w = normal . node position. Answers 1.
    int32_t GetWorldPlane(Vec4* out);
    // Rebuilds the cached planes when the node's state flags hold 0x400, drops them otherwise.
    void BuildCachedPlanes();

    float width = 0.0f;
    float height = 0.0f;
    int32_t axis = 0;
    Vec4* cachedPlanes = nullptr; // three plane equations, owned; only for driven nodes
};
