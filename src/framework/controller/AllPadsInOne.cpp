// AllPadsInOne and the controller maps the controller set reads from controller behaviours.
#include "framework/controller/AllPadsInOne.h"

#include "framework/boot/BootLoadState.h"
#include "framework/controller/ControllerSet.h"
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace
{
// "SystemController", then the four map references of the controller properties.
constexpr uint32_t kMapReferenceParams[5] = {0x42132087u, 0x03C702ECu, 0x0E842435u, 0x0A453982u, 0x14026987u};

// A map over one controller behaviour. It keeps the node's handle and answers nothing once the node is
// gone, since the controller set may outlive the world the behaviour was in.
class BehaviourControllerMap : public ControllerMap
{
  public:
    CFController* GetPadController(int32_t slot) override
    {
        uint32_t handle = nodeHandle;
        if (!behaviour || !CFWorldNode::IsValid(handle))
            return nullptr;
        return behaviour->PadController(slot == kAllPadsSlot ? 0 : slot);
    }

    CFBehaviourController* behaviour = nullptr;
    uint32_t nodeHandle = 0;
};

// One map per behaviour, in static storage: the controller set may hold a map after the heaps are gone,
// and a map whose node has gone is taken again.
constexpr int32_t kMapSlots = 16;
BehaviourControllerMap g_maps[kMapSlots];

BehaviourControllerMap* MapFor(CFBehaviourController* behaviour, uint32_t nodeHandle)
{
    BehaviourControllerMap* free = nullptr;
    for (BehaviourControllerMap& m : g_maps)
    {
        if (m.behaviour == behaviour)
            return m.nodeHandle = nodeHandle, &m;
        uint32_t handle = m.nodeHandle;
        if (!free && (!m.behaviour || !CFWorldNode::IsValid(handle)))
            free = &m;
    }
    if (!free)
    {
        qkLog("AllPadsInOne: no room for another controller map (%d in use)\n", kMapSlots);
        return nullptr;
    }
    free->behaviour = behaviour;
    free->nodeHandle = nodeHandle;
    return free;
}
} // namespace

ClassFactoryEntry* RegisterAllPadsInOneClass()
{
    BootStateHooks hooks = GetBootStateHooks();
    hooks.anyButton = ControllerAnyButton;
    SetBootStateHooks(hooks);
    return RegisterBehaviourClass("AllPadsInOne", uint32_t(sizeof(AllPadsInOne)), uint32_t(alignof(AllPadsInOne)),
                                  0, CreateBehaviourOf<AllPadsInOne>);
}

bool ControllerAnyButton(CFBehaviour* controller)
{
    if (!controller || !controller->IsA(CFBehaviourController::ClassNameHash()))
        return false;
    const auto* c = static_cast<const CFBehaviourController*>(controller);
    for (int32_t channel = 0; channel < kAnyButtonChannels; ++channel)
        if (c->GetChannelEdge(channel, -1))
            return true;
    return false;
}

ControllerMap* ResolveBehaviourControllerMap(CFWorldNode* propertiesNode, int32_t reference)
{
    if (!propertiesNode || reference < 0 || reference > 4)
        return nullptr;
    CFEntityClass* block = propertiesNode->EntityClass();
    ReflectedParam p = {};
    if (!block || !block->FindParam(kMapReferenceParams[reference], &p) || !p.value ||
        (p.Size() && p.Size() < sizeof(NodeReference)))
        return nullptr;
    StockWorldServices* world = GetStockWorld().world;
    CFBehaviour* found =
        world ? world->FindBehaviour(static_cast<NodeReference*>(p.Element()), BK_CONTROLLER, propertiesNode)
              : nullptr;
    if (!found || !found->IsA(CFBehaviourController::ClassNameHash()) || !found->node)
        return nullptr;
    return MapFor(static_cast<CFBehaviourController*>(found), found->node->Handle());
}
