// Collision nodes: the flags and group a node's collision takes.
#include "behaviours/CFBehaviourCollisionNode.h"

#include "behaviours/CameraParameters.h"
#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

namespace
{
constexpr uint32_t CnPairedPhase = 0x100;
} // namespace

uint32_t CFBehaviourCollisionNode::FlagsOf(const int32_t switches[6])
{
    static const uint32_t bits[6] = {0x1, 0x40, 0x4, 0x80, 0x100, 0x200};
    uint32_t out = 0x40 | 0x400;
    for (int i = 0; i < 6; ++i)
        if (switches[i])
            out |= bits[i];
    return out;
}

void CFBehaviourCollisionNode::Load(TokenStream* s)
{
    int32_t switches[6];
    for (int32_t& v : switches)
        v = s->ReadInt();
    const int32_t g = s->ReadInt();
    if (s->Failed() || s->loadState == 2)
    {
        qkLog("CFBehaviourCollisionNode::Load: ERROR - node %08x: collision record is cut short\n",
              node && node->IsValid() ? node->NameHash() : 0u);
        s->loadState = 2;
        return;
    }
    collisionFlags = FlagsOf(switches);
    group = g;
    SetPhaseFlags(CnPairedPhase, CnPairedPhase, true);
}

void CFBehaviourCollisionNode::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviour::ApplyParameters(entityClass, context);
    CFEntityClass* ec = CameraParameterSource(this);
    if (!ec)
        return;
    collisionFlags = CameraParamUInt(ec, "CollisionFlags", collisionFlags) | 0x400;
    group = int32_t(CameraParamUInt(ec, "Group", uint32_t(group)));
    SetPhaseFlags(CnPairedPhase, CnPairedPhase, true);
}

void CFBehaviourCollisionNode::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                      const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* t = static_cast<CFBehaviourCollisionNode*>(target);
    t->collisionFlags = collisionFlags;
    t->group = group;
}

int32_t CollisionNodeGroupOf(CFBehaviour* b)
{
    return b && b->kind == BK_COLLISION_NODE && b->IsA(CFBehaviourCollisionNode::ClassNameHash())
               ? static_cast<CFBehaviourCollisionNode*>(b)->group
               : -1;
}

bool RegisterCollisionNodeBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourCollisionNode", uint32_t(sizeof(CFBehaviourCollisionNode)),
                                  uint32_t(alignof(CFBehaviourCollisionNode)), 0,
                                  CreateBehaviourOf<CFBehaviourCollisionNode>) != nullptr;
}
