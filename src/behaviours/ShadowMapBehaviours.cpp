// The shadow-map projector's camera set-up, the receiver's projector node and the copies of all three.
#include "behaviours/ShadowMapBehaviours.h"

#include "app/support/Ease.h"
#include "behaviours/CFBehaviourLight.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kUnboundedView = 1000.0f;
} // namespace

CFBehaviourShadowMapProjector::CFBehaviourShadowMapProjector(CFWorldNode* n)
    : CFBehaviour(n, BK_SHADOW_MAP_PROJECTOR)
{
    camera.SetNearFar(10.0f, 10000.0f);
}

void CFBehaviourShadowMapProjector::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage != 2 || !node || !node->data)
        return;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_LIGHT);
    auto* light = b && b->IsA(CFBehaviourLight::ClassNameHash()) ? static_cast<CFBehaviourLight*>(b) : nullptr;
    if (!light)
        return;
    if (light->lightType == 1)
    {
        camera.flags |= CAMERA_ORTHOGRAPHIC;
        float width = kUnboundedView, height = kUnboundedView;
        if ((node->StateFlags() & LIGHT_NODE_FIXED_BOUNDS) && node->data->box)
        {
            const NodeBox& box = node->data->box[node->slot];
            width = 2.0f * (box.max.x > -box.min.x ? box.max.x : -box.min.x);
            height = 2.0f * (box.max.y > -box.min.y ? box.max.y : -box.min.y);
        }
        camera.SetFieldOfView(width, height, EASE_AT_ONCE, 0.0f);
    }
    else if (light->lightType == 3)
    {
        const float degrees = light->extent[1] * kDegreesPerRadian;
        camera.SetFieldOfView(degrees, degrees, EASE_AT_ONCE, 0.0f);
    }
}

void CFBehaviourShadowMapProjector::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                           const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* p = static_cast<CFBehaviourShadowMapProjector*>(target);
    p->bias = bias;
    p->farDistance = farDistance;
}

bool CFBehaviourShadowMapProjector::MayRender() const
{
    return node && node->data && (node->StateFlags() & NODE_STATE_ENABLED) && (projectorFlags & PROJECTOR_ON) &&
           CurrentCamera;
}

void CFBehaviourShadowMapReceiver::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage == 0 && projectorHash && world)
        projectorNode = world->FindNode(projectorHash, nullptr, node, 0);
}

void CFBehaviourShadowMapReceiver::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                          const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
    {
        auto* r = static_cast<CFBehaviourShadowMapReceiver*>(target);
        r->enabledFlags = (r->enabledFlags & ~1u) | (enabledFlags & 1u);
    }
}

void CFBehaviourShadowMapCaster::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                        const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
    {
        auto* c = static_cast<CFBehaviourShadowMapCaster*>(target);
        c->enabledFlags = (c->enabledFlags & ~1u) | (enabledFlags & 1u);
    }
}

void ShadowReceiverTakeProjector(CFBehaviour* receiver, uint32_t nameHash)
{
    if (receiver && receiver->IsA(CFBehaviourShadowMapReceiver::ClassNameHash()))
        static_cast<CFBehaviourShadowMapReceiver*>(receiver)->projectorHash = nameHash;
}

bool RegisterShadowMapBehaviourClasses()
{
    bool ok = RegisterBehaviourClass("CFBehaviourShadowMapProjector", uint32_t(sizeof(CFBehaviourShadowMapProjector)),
                                     uint32_t(alignof(CFBehaviourShadowMapProjector)), 1,
                                     CreateBehaviourOf<CFBehaviourShadowMapProjector>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourShadowMapReceiver", uint32_t(sizeof(CFBehaviourShadowMapReceiver)),
                                 uint32_t(alignof(CFBehaviourShadowMapReceiver)), 1,
                                 CreateBehaviourOf<CFBehaviourShadowMapReceiver>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourShadowMapCaster", uint32_t(sizeof(CFBehaviourShadowMapCaster)),
                                 uint32_t(alignof(CFBehaviourShadowMapCaster)), 1,
                                 CreateBehaviourOf<CFBehaviourShadowMapCaster>) != nullptr;
    return ok;
}
