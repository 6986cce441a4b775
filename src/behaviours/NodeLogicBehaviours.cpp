// The node's action-list runner and timer-counter behaviours, and the behaviour layer's hooks into node
// destruction and node-data reading.
#include "behaviours/NodeLogicBehaviours.h"

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/NodePoolLinks.h"
#include "behaviours/SplinePathTransform.h"
#include "kernel/services/qkLog.h"
#include "registry/CFActionListEntry.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/WorldFile.h"
#include "world/WorldStockSeam.h"

namespace
{

constexpr uint32_t kNlUpdatePhaseNodeBit = NODE_UPDATE; // the node-flag bit of the Update phase
constexpr uint32_t kNlNodeActionsEnabled = 0x100000;    // the node runs its action list while set

// Only the first behaviour of the kind is examined. If that one is not a T, the result is null
// even when a later behaviour of the same kind is a T.
template <class T> T* NlFirstOf(CFWorldNode* node, uint8_t kind)
{
    if (!node || !node->IsValid())
        return nullptr;
    CFBehaviour* b = node->FirstBehaviourOfKind(kind);
    return b && b->IsA(T::ClassNameHash()) ? static_cast<T*>(b) : nullptr;
}

template <class T> T* NlMake(CFWorldNode* node)
{
    // The behaviour is made through the class table by T's name hash. The result is null when
    // nothing is registered under that hash.
    CFBehaviour* made = CreateBehaviour(T::ClassNameHash(), node, "Unknown", nullptr, nullptr);
    if (!made)
        return nullptr;
    if (!made->IsA(T::ClassNameHash()))
    {
        delete made; // a class registered under the name that is not ours cannot hold the values
        return nullptr;
    }
    // The behaviour joins the node's chain only after the class check, so a rejected object never
    // enters the chain.
    node->AddBehaviour(made);
    return static_cast<T*>(made);
}

// A node's activation reaches every action of its list, and so does its deactivation.
void NlActivateNodeActions(CFWorldNode* node, CFMode_World* world, void* main, void* sector)
{
    if (CFAction* list = NodeActionList(node))
        ActivateActionList(list, world, main, sector);
}

void NlDeactivateNodeActions(CFWorldNode* node)
{
    if (CFAction* list = NodeActionList(node))
        DeactivateActionList(list);
}

// The node-data reader's action list: read with the stream, owned by the node's kind-2 behaviour.
bool NlReadNodeActions(CFMode_World* world, TokenStream* stream, CFWorldNode* node, int32_t count)
{
    if (count == 0)
        return AttachNodeActionList(node, nullptr, false); // a list from the node's class is cleared
    CFAction* list = ReadActionList(stream, count, nullptr);
    // A read that leaves the stream broken destroys the partial list and returns false.
    if (stream->Failed() || stream->loadState == 2)
    {
        DestroyActionList(list);
        return false;
    }
    // The attach fails only when the node has no kind-2 behaviour and none can be made. Nothing
    // owns the list in that case, so it is destroyed here.
    if (list && !AttachNodeActionList(node, list, true))
    {
        DestroyActionList(list);
        qkLog("CFMode_World: world %s: node %08x: no action-list behaviour for its actions\n",
              world ? world->worldName : "?", node->NameHash());
        return false;
    }
    return true;
}

// The stock handlers' node services with the timer-counter and action-list answers of this layer.
class NlStockNodes : public WorldStockNodes
{
  public:
    StockTimerCounter* TimerCounter(CFWorldNode* node, bool create) override
    {
        return NodeTimerCounter(node, create);
    }
    void StartTimerUpdates(CFWorldNode* node) override { StartNodeTimerUpdates(node); }
    CFAction* GetActionList(CFWorldNode* node) override { return NodeActionList(node); }
    CFWorldNode* PoolLinkNode(CFWorldNode* node) override { return PoolLinkedNode(node); }
    CFWorldNode* ReferredNode(CFBehaviour* behaviour) override
    {
        if (!behaviour || !behaviour->IsA(CFBehaviourNodeRef::ClassNameHash()))
            return nullptr;
        return static_cast<CFBehaviourNodeRef*>(behaviour)->GetReferencedNode();
    }
    void AttachActionList(CFWorldNode* node, CFAction* list) override
    {
        // The list is attached as owned, so the node's behaviour destroys it when the list is
        // replaced or the behaviour is deleted.
        AttachNodeActionList(node, list, true);
    }
};

} // namespace

BehaviourActionList::~BehaviourActionList()
{
    // Passing null destroys an owned list, because the current list differs from null.
    SetList(nullptr, false);
}

void BehaviourActionList::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Binding happens only at stage 0 and only for a list that is already attached.
    if (stage == 0 && actionList)
        BindActionList(actionList, world, node);
}

void BehaviourActionList::SetList(CFAction* list, bool owned)
{
    // The actionList != list guard stops a re-set of the same list from destroying it. For
    // example, SetList(L, true) then SetList(L, false) keeps L alive, and ownsList becomes false.
    if (actionList && ownsList && actionList != list)
        DestroyActionList(actionList);
    actionList = list;
    ownsList = list && owned;
}

void BehaviourActionList::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                 const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // The target takes CloneActionList's result as an owned list, so the target's behaviour
    // destroys it.
    if (target && target->IsA(ClassNameHash()))
        static_cast<BehaviourActionList*>(target)->SetList(
            CloneActionList(actionList, context, targetNode, desc), true);
}

void BehaviourActionList::Update()
{
    // Nothing runs without a list, a valid node and the node's 0x100000 state bit.
    if (!actionList || !node || !node->IsValid() || !(node->StateFlags() & kNlNodeActionsEnabled))
        return;
    ActionContext context;
    context.node = node;
    // The running flag is set before every update. A non-zero result clears it along with the
    // node's enable bit, so the list stays idle until something sets that bit again.
    actionList->m_flags |= ACTION_LIST_RUNNING;
    if (UpdateActionList(actionList, &context) != 0)
    {
        actionList->m_flags &= ~uint32_t(ACTION_LIST_RUNNING);
        node->StateFlags() &= ~kNlNodeActionsEnabled;
    }
}

void BehaviourTimerCounter::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                   const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
        static_cast<BehaviourTimerCounter*>(target)->values = values;
}

void BehaviourTimerCounter::Update()
{
    // When the node is invalid or its timer bit is off, the behaviour turns off its own Update
    // phase. StartNodeTimerUpdates turns it back on.
    if (node && node->IsValid() && (node->StateFlags() & NODE_STATE_TIMER_RUNNING))
    {
        // lastStep keeps the step just added, so it can be read alongside the accumulated timer.
        values.lastStep = ActionListFrameStep();
        values.timer += values.lastStep;
    }
    else
        SetPhaseFlags(0, kNlUpdatePhaseNodeBit);
}

bool RegisterNodeLogicBehaviourClasses()
{
    const bool list =
        RegisterBehaviourClass("tarsktech::engine::BehaviourActionList",
                               uint32_t(sizeof(BehaviourActionList)), uint32_t(alignof(BehaviourActionList)),
                               0, CreateBehaviourOf<BehaviourActionList>) != nullptr;
    const bool timer = RegisterBehaviourClass("tarsktech::engine::BehaviourTimerCounter",
                                              uint32_t(sizeof(BehaviourTimerCounter)),
                                              uint32_t(alignof(BehaviourTimerCounter)), 0,
                                              CreateBehaviourOf<BehaviourTimerCounter>) != nullptr;
    // Both registrations are attempted even when the first one fails.
    return list && timer;
}

CFAction* NodeActionList(CFWorldNode* node)
{
    BehaviourActionList* b = NlFirstOf<BehaviourActionList>(node, BK_ACTION_LIST);
    return b ? b->actionList : nullptr;
}

bool AttachNodeActionList(CFWorldNode* node, CFAction* list, bool owned)
{
    BehaviourActionList* b = NlFirstOf<BehaviourActionList>(node, BK_ACTION_LIST);
    // A behaviour is made only for a non-null list. Detaching null from a node without one
    // succeeds with nothing to do.
    if (!b && list)
        b = NlMake<BehaviourActionList>(node);
    if (!b)
        return !list;
    if (!list)
        b->ownsList = false; // taken off, not destroyed: its entries may live on in another list
    b->SetList(list, owned);
    // The mask limits the change to the Update bit, which is on exactly while a list is attached.
    b->SetPhaseFlags(list ? kNlUpdatePhaseNodeBit : 0, kNlUpdatePhaseNodeBit);
    return true;
}

StockTimerCounter* NodeTimerCounter(CFWorldNode* node, bool create)
{
    BehaviourTimerCounter* b = NlFirstOf<BehaviourTimerCounter>(node, BK_TIMER_COUNTER);
    // A behaviour is created only when create is set and the node is valid. Otherwise a missing
    // behaviour gives null.
    if (!b && create && node && node->IsValid())
        b = NlMake<BehaviourTimerCounter>(node);
    // The returned pointer points into the behaviour and is valid only while that behaviour
    // exists.
    return b ? &b->values : nullptr;
}

void StartNodeTimerUpdates(CFWorldNode* node)
{
    // NodeTimerCounter with create finds or makes the behaviour, so the second lookup below finds
    // that same first behaviour of the kind.
    if (!NodeTimerCounter(node, true))
        return;
    NlFirstOf<BehaviourTimerCounter>(node, BK_TIMER_COUNTER)
        ->SetPhaseFlags(kNlUpdatePhaseNodeBit, kNlUpdatePhaseNodeBit);
}

void DestroyNodeBehaviours(CFWorldNode* node)
{
    BehaviourBlock& chain = node->Behaviours();
    // Index 0 is taken again after each removal, so the loop ends when the chain is empty. The
    // simulation-object slot is cleared before delete so that it never points at a freed
    // behaviour.
    while (CFBehaviour* b = chain.GetAt(0))
    {
        chain.RemoveBehaviour(b);
        if (node->data->simulationObject[node->slot] == b)
            node->data->simulationObject[node->slot] = nullptr;
        delete b;
    }
    // The chain's storage is released only after every behaviour has been deleted.
    chain.FreeChain();
}

void BehavioursInstallNodeHooks()
{
    WorldNodeHooks hooks{};
    hooks.destroyBehaviours = DestroyNodeBehaviours;
    hooks.activateActionList = NlActivateNodeActions;
    hooks.deactivateActionList = NlDeactivateNodeActions;
    hooks.resolveSplinePath = ResolveWorldSplinePath;
    InstallWorldNodeHooks(hooks);
    SetWorldActionListReader(NlReadNodeActions);
    SetWorldSplinePathMaker(MakeWorldSplinePathTransform);
    // The instance is static, so the pointer handed to InstallStockWorld stays valid after this
    // function returns.
    static NlStockNodes nodes;
    StockWorld seam = {};
    seam.nodes = &nodes;
    InstallStockWorld(seam);
}
