// The condition and group behaviours, and the seams through which the world and the stock handlers
// reach them.
#include "behaviours/CFBehaviourCondition.h"

#include <cstring>
#include <new>

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"
#include "registry/CFActionListEntry.h"
#include "registry/stock/StockWorld.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/TokenStream.h"
#include "world/WorldFrame.h"

namespace
{

// Bounds how deeply GroupContainsAt descends; depths 0 through 16 are searched.
constexpr int32_t kCondGroupNestingLimit = 16; // groups nest; a loop in the data must end

// Every stored value takes at least two bytes (a type byte and one byte, or a character and a space).
bool CondCountFits(TokenStream* stream, int32_t count, int32_t valuesEach, const char* what)
{
    // A negative count fails and 0 passes. For example, 10 values of 2 each need 40 bytes left.
    // The product is worked out in size_t.
    if (count >= 0 && (count == 0 || size_t(count) * size_t(valuesEach) * 2u <= stream->BytesLeft()))
        return true;
    qkLog("condition data: %s count %d beyond the data left\n", what, count);
    stream->loadState = 2;
    return false;
}

CFWorldNode* CondNodeOfHandle(uint32_t handle)
{
    uint32_t h = handle;
    if (!CFWorldNode::IsValid(h))
        return nullptr;
    // Only the low two bytes of the handle form the link; the bytes above them are not used.
    return CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)});
}

CFBehaviourCondition* CondOf(CFBehaviour* b)
{
    return b && b->kind == BK_CONDITION && b->IsA(CFBehaviourCondition::ClassNameHash())
               ? static_cast<CFBehaviourCondition*>(b)
               : nullptr;
}

CFBehaviourGroup* GroupOf(CFBehaviour* b)
{
    return b && b->kind == BK_GROUP && b->IsA(CFBehaviourGroup::ClassNameHash()) ? static_cast<CFBehaviourGroup*>(b)
                                                                                 : nullptr;
}

bool GroupContainsAt(CFBehaviourGroup* group, const Vec4& point, int32_t depth)
{
    // Past the nesting limit, a group is treated as containing nothing.
    if (!group || depth > kCondGroupNestingLimit)
        return false;
    StockTriggerServices* triggers = GetStockWorld().triggers;
    // lastIndex is inclusive, and null members (stale handles) are skipped.
    for (int32_t i = 0; i <= group->lastIndex; ++i)
    {
        CFWorldNode* member = group->Member(i);
        if (!member)
            continue;
        // A member that carries a trigger is tested only through that trigger; its group is
        // consulted only when it has no trigger.
        if (CFBehaviour* trigger = member->FirstBehaviourOfKind(BK_TRIGGER))
        {
            // Without trigger services, no trigger can contain the point.
            if (triggers && triggers->Contains(trigger, point))
                return true;
        }
        else if (CFBehaviourGroup* nested = GroupOf(member->FirstBehaviourOfKind(BK_GROUP)))
        {
            if (GroupContainsAt(nested, point, depth + 1))
                return true;
        }
    }
    return false;
}

void CondRunStep(CFBehaviour* condition, uint32_t)
{
    // The second argument is ignored; anything that is not a condition is skipped.
    if (CFBehaviourCondition* c = CondOf(condition))
        c->Step();
}

class CondStockConditions final : public StockConditionServices
{
  public:
    int32_t State(CFBehaviour* condition) override
    {
        CFBehaviourCondition* c = CondOf(condition);
        // Returns 0 for anything that is not a condition.
        return c ? c->runState : 0;
    }
    CFAction* List(CFBehaviour* condition, int which) override
    {
        CFBehaviourCondition* c = CondOf(condition);
        // which 0 selects the true list, and any other value the false list.
        return c ? (which == 0 ? c->trueList : c->falseList) : nullptr;
    }
};

class CondStockGroups final : public StockGroupServices
{
  public:
    int32_t LastIndex(CFBehaviour* group) override
    {
        CFBehaviourGroup* g = GroupOf(group);
        // Returns -1 for anything that is not a group, so a caller's loop up to LastIndex runs
        // zero times.
        return g ? g->lastIndex : -1;
    }
    CFWorldNode* Member(CFBehaviour* group, int32_t index) override
    {
        CFBehaviourGroup* g = GroupOf(group);
        return g ? g->Member(index) : nullptr;
    }
};

} // namespace

// ---- CFBehaviourCondition ----

CFBehaviourCondition::~CFBehaviourCondition()
{
    // The event is dropped first, so the callback cannot reach a behaviour that is being torn
    // down.
    DropEvent();
    FreeConditionExpression(&expression);
    DestroyActionList(trueList);
    DestroyActionList(falseList);
    delete[] requirements;
}

void CFBehaviourCondition::DropEvent()
{
    // The client is always removed, but the event is unregistered only when this behaviour
    // registered it.
    if (eventClient)
        qkRemoveEventClient(&eventClient);
    if (eventRegistered)
        qkUnregisterEvent(eventName);
    eventRegistered = false;
}

void CFBehaviourCondition::SetList(bool whichTrue, CFAction* list)
{
    // The old list is destroyed unless the same list is set again; the new list is then owned by
    // the slot.
    CFAction*& slot = whichTrue ? trueList : falseList;
    if (slot != list)
        DestroyActionList(slot);
    slot = list;
}

void CFBehaviourCondition::Load(TokenStream* stream)
{
    // The record's fields are read in this order: two words, the check mode and its argument, the
    // repeat settings, the expression, the two lists, the requirements and the edge option.
    words[0] = stream->ReadInt();
    words[1] = stream->ReadInt();
    checkMode = stream->ReadInt();
    // Mode 1 takes an update count, mode 2 takes milliseconds (1500 becomes 1.5 s), and mode 3
    // takes an event name of up to 32 characters.
    if (checkMode == 1)
        interval.updates = stream->ReadInt();
    else if (checkMode == 2)
        interval.seconds = float(stream->ReadInt()) * 0.001f;
    else if (checkMode == 3)
        stream->ReadString(eventName, 32);
    // Terminates the name at index 32 whatever was read, so eventName must hold at least 33
    // characters.
    eventName[32] = '\0';
    repeatMode = stream->ReadInt();
    // The repeat fields appear only for repeat mode 2. A hold mode of 1 counts updates; any other
    // value is read as milliseconds.
    if (repeatMode == 2)
    {
        repeatCount = stream->ReadInt();
        holdMode = stream->ReadInt();
        if (holdMode == 1)
            hold.updates = stream->ReadInt();
        else
            hold.seconds = float(stream->ReadInt()) * 0.001f;
        rearmAfterRepeats = stream->ReadInt();
    }
    // When the expression fails to read, both lists and the requirements are left as they were.
    if (stream->Failed() || !ReadConditionExpression(stream, &expression))
        return;
    trueCount = stream->ReadInt();
    if (!CondCountFits(stream, trueCount, 1, "true list"))
        return;
    if (trueCount > 0)
        SetList(true, ReadActionList(stream, trueCount, nullptr));
    // A list read that stopped the world ends the load here.
    if (stream->loadState == 2)
        return;
    falseCount = stream->ReadInt();
    if (!CondCountFits(stream, falseCount, 1, "false list"))
        return;
    if (falseCount > 0)
        SetList(false, ReadActionList(stream, falseCount, nullptr));
    if (stream->loadState == 2)
        return;
    const int32_t count = stream->ReadInt();
    if (!CondCountFits(stream, count, 2, "requirement"))
        return;
    delete[] requirements;
    // If allocation fails, every pair is still read so the stream keeps its place, but none of
    // them is stored.
    requirements = count > 0 ? new (std::nothrow) ConditionRequirement[size_t(count)] : nullptr;
    requirementCount = requirements ? count : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t name = stream->ReadHex();
        const int32_t state = stream->ReadInt();
        if (i < requirementCount)
            requirements[i] = {name, kNullNodeHandle, state};
    }
    edgeOption = stream->ReadInt();
}

CFMode_World* CFBehaviourCondition::NodeWorld()
{
    return node && node->IsValid() && node->NodeSector() ? node->NodeSector()->world : nullptr;
}

void CFBehaviourCondition::InitialiseStage(CFMode_World* world, int32_t stage)
{
    if (stage == 0)
    {
        // Stage 0 binds the expression and both lists to the world and node before any evaluation
        // can run.
        BindConditionExpression(&expression, world, node);
        BindActionList(trueList, world, node);
        BindActionList(falseList, world, node);
        if (checkMode == 3 && eventName[0] && !eventClient)
        {
            // The event is registered only if it does not exist yet, and eventRegistered records
            // that so DropEvent can unregister only what this behaviour added.
            if (!qkEventExists(eventName))
                eventRegistered = qkRegisterEvent(eventName) != 0;
            eventClient = qkAddEventClientCallback(
                eventName,
                [](const char*, const char*, const void*, void* self)
                {
                    auto* c = static_cast<CFBehaviourCondition*>(self);
                    // Events that arrive while the behaviour is disabled are dropped rather than
                    // queued.
                    if (c->enabled)
                        c->eventFired = true;
                },
                this, 1);
        }
        // Clears any event that fired before initialisation.
        eventFired = false;
        for (int32_t i = 0; i < requirementCount; ++i)
        {
            CFWorldNode* found = world ? world->FindNode(requirements[i].nameHash, nullptr, nullptr, 0) : nullptr;
            // A name that is not found gets the null handle, which makes RequirementsMet fail
            // until the behaviour is reinitialised.
            requirements[i].handle = found ? found->Handle() : kNullNodeHandle;
        }
    }
    else if (stage == 2)
    {
        // Edge options 1 and 2 seed the expression's state without evaluating it, option 0
        // evaluates it now, and any other value leaves the state untouched.
        if (edgeOption == 1)
            expression.state = 0x2; // not evaluated, previous value true
        else if (edgeOption == 2)
            expression.state = 0x0; // not evaluated, previous value false
        else if (edgeOption == 0)
        {
            ActionContext context;
            context.node = node;
            context.behaviour = this;
            context.world = NodeWorld();
            EvaluateConditionExpression(&expression, &context);
        }
    }
    // The base class's stage work runs after the condition's own work.
    CFBehaviour::InitialiseStage(world, stage);
}

void CFBehaviourCondition::Activate(CFMode_World* world, void* a, void* b)
{
    // The base activates first; Deactivate below likewise runs the base first.
    CFBehaviour::Activate(world, a, b);
    ActivateConditionExpression(&expression, world, a, b);
    ActivateActionList(trueList, world, a, b);
    ActivateActionList(falseList, world, a, b);
}

void CFBehaviourCondition::Deactivate()
{
    CFBehaviour::Deactivate();
    DeactivateConditionExpression(&expression);
    DeactivateActionList(trueList);
    DeactivateActionList(falseList);
}

void CFBehaviourCondition::ShutdownStage(int32_t)
{
    // The event is dropped at every shutdown stage.
    DropEvent();
}

void CFBehaviourCondition::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                  const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    CFBehaviourCondition* copy = CondOf(target);
    // Copying onto itself is skipped, since freeing the copy's expression and lists would destroy
    // the source's own.
    if (!copy || copy == this)
        return;
    copy->enabled = enabled;
    copy->words[0] = words[0];
    copy->words[1] = words[1];
    copy->runState = runState;
    copy->checkMode = checkMode;
    copy->interval = interval;
    copy->elapsed = elapsed;
    // The old expression is freed and zeroed before the clone writes into it.
    FreeConditionExpression(&copy->expression);
    copy->expression = {};
    CloneConditionExpression(&expression, &copy->expression, context, targetNode, desc);
    copy->trueCount = trueCount;
    // SetList destroys the copy's previous lists as the clones take their place.
    copy->SetList(true, CloneActionList(trueList, context, targetNode, desc));
    copy->falseCount = falseCount;
    copy->SetList(false, CloneActionList(falseList, context, targetNode, desc));
    delete[] copy->requirements;
    copy->requirements = nullptr;
    copy->requirementCount = 0;
    if (requirementCount > 0)
    {
        copy->requirements = new (std::nothrow) ConditionRequirement[size_t(requirementCount)];
        if (copy->requirements)
        {
            // Requirement handles are copied along with the names, so the copy refers to the same
            // nodes without resolving them again.
            std::memcpy(copy->requirements, requirements, sizeof(ConditionRequirement) * size_t(requirementCount));
            copy->requirementCount = requirementCount;
        }
    }
    copy->repeatMode = repeatMode;
    copy->holdMode = holdMode;
    copy->repeatCount = repeatCount;
    copy->remainingRepeats = remainingRepeats;
    copy->hold = hold;
    copy->rearmAfterRepeats = rearmAfterRepeats;
    copy->lastResult = lastResult;
    copy->edgeOption = edgeOption;
    // Copies the whole buffer, including the terminator.
    std::memcpy(copy->eventName, eventName, sizeof eventName);
}

void CFBehaviourCondition::Reset()
{
    // remainingRepeats and lastResult are left as they are; only the run state, the timer and the
    // lists are reset.
    runState = RUN_WAITING;
    elapsed = {};
    ResetActionList(trueList);
    ResetActionList(falseList);
}

void CFBehaviourCondition::OnEnabledChanged(int32_t isEnabled)
{
    // Enabling evaluates the expression once; the result is not stored in lastResult.
    if (isEnabled)
        Evaluate();
}

bool CFBehaviourCondition::Evaluate()
{
    ActionContext context;
    context.node = node;
    context.behaviour = this;
    context.world = NodeWorld();
    return EvaluateConditionExpression(&expression, &context);
}

bool CFBehaviourCondition::RequirementsMet()
{
    // With no requirements, the answer is true.
    for (int32_t i = 0; i < requirementCount; ++i)
    {
        CFWorldNode* n = CondNodeOfHandle(requirements[i].handle);
        // A node that is gone cannot have the state asked for.
        if (!n)
            return false;
        // A nonzero requiredState asks for an enabled node, and 0 asks for a disabled one.
        const bool isEnabled = (n->StateFlags() & NODE_STATE_ENABLED) != 0;
        if (isEnabled != (requirements[i].requiredState != 0))
            return false;
    }
    return true;
}

bool CFBehaviourCondition::RunList(CFAction* list)
{
    // A missing list counts as finished at once.
    if (!list)
        return true;
    ActionContext context;
    context.node = node;
    context.behaviour = this;
    // The running flag stays set across frames until UpdateActionList reports the list as done,
    // that is, returns nonzero.
    list->m_flags |= ACTION_LIST_RUNNING;
    if (UpdateActionList(list, &context) != 0)
    {
        list->m_flags &= ~uint32_t(ACTION_LIST_RUNNING);
        return true;
    }
    return false;
}

void CFBehaviourCondition::DisableNode()
{
    if (node && node->IsValid())
        node->SetEnabled(false, false);
}

int32_t CFBehaviourCondition::Step()
{
    // A disabled or invalid node does nothing and keeps its state.
    if (!node || !node->IsValid() || !(node->StateFlags() & NODE_STATE_ENABLED))
        return STEP_NOTHING;
    if (runState == RUN_WAITING)
    {
        // Mode 1 counts calls; with an interval of 3, the expression is evaluated on the third
        // call. Mode 2 adds up frame time, mode 3 waits for the event, and any other mode
        // evaluates on every step.
        switch (checkMode)
        {
        case 1:
            if (++elapsed.updates < interval.updates)
                return STEP_NOTHING;
            elapsed.updates = 0;
            break;
        case 2:
            elapsed.seconds += ActionListFrameStep();
            if (elapsed.seconds < interval.seconds)
                return STEP_NOTHING;
            elapsed.seconds = 0.0f;
            break;
        case 3:
            if (!eventFired)
                return STEP_NOTHING;
            eventFired = false;
            break;
        default:
            break;
        }
        // Unmet requirements keep the behaviour waiting, and the interval counter has already
        // restarted.
        if (!RequirementsMet())
            return STEP_NOTHING;
        lastResult = Evaluate() ? 1 : 0;
        runState = RUN_RUNNING;
        // Each evaluation starts the repeat countdown again and resets only the list about to run.
        remainingRepeats = repeatCount;
        ResetActionList(lastResult ? trueList : falseList);
    }
    else if (runState == RUN_HOLDING)
    {
        if (holdMode == 1)
            ++elapsed.updates;
        else
            elapsed.seconds += ActionListFrameStep();
        // The hold is measured in updates or seconds according to holdMode, just as in Load.
        const bool over = holdMode == 1 ? elapsed.updates >= hold.updates : elapsed.seconds >= hold.seconds;
        if (!over)
            return STEP_NOTHING;
        elapsed = {};
        runState = RUN_RUNNING;
        // Each repeat runs the true list's actions again.
        ResetActionList(trueList);
        return STEP_HOLD_OVER;
    }
    if (runState != RUN_RUNNING)
        return STEP_NOTHING;

    // A false result runs the false list to completion and then goes back to waiting; it never
    // repeats.
    if (!lastResult)
    {
        if (!RunList(falseList))
            return STEP_BUSY;
        runState = RUN_WAITING;
        elapsed = {};
        return STEP_READY;
    }
    if (!RunList(trueList))
        return STEP_BUSY;
    // Mode 0 waits for the next check, and mode 1 disables the node after a single true run.
    switch (repeatMode)
    {
    case 0:
        runState = RUN_WAITING;
        elapsed = {};
        return STEP_READY;
    case 1:
        DisableNode();
        return STEP_DISABLED;
    case 2:
        // A repeat count of 1 means a single run, after which the node is disabled.
        if (repeatCount == 1)
        {
            DisableNode();
            return STEP_DISABLED;
        }
        runState = RUN_HOLDING;
        elapsed = {};
        // For example, with repeatCount 3, the first run goes 3→2 (FIRST_REPEAT) and the second
        // goes 2→1 (BUSY). The third finds 1 and then rearms or disables, giving three runs in
        // all.
        if (remainingRepeats == repeatCount)
        {
            --remainingRepeats;
            return STEP_FIRST_REPEAT;
        }
        // A repeat count of 0 holds and reruns without end.
        if (repeatCount == 0)
            return STEP_BUSY;
        if (remainingRepeats == 1)
        {
            if (rearmAfterRepeats)
            {
                // Rearming overrides the RUN_HOLDING set above and returns the behaviour to
                // waiting.
                runState = RUN_WAITING;
                elapsed = {};
                return STEP_READY;
            }
            DisableNode();
            return STEP_DISABLED;
        }
        --remainingRepeats;
        return STEP_BUSY;
    default:
        return STEP_BUSY;
    }
}

// ---- CFBehaviourGroup ----

CFBehaviourGroup::~CFBehaviourGroup()
{
    delete[] memberNames;
    delete[] memberHandles;
}

bool CFBehaviourGroup::Reserve(int32_t newCapacity)
{
    // Any existing members are discarded; callers fill the fresh arrays afterwards.
    delete[] memberNames;
    delete[] memberHandles;
    memberNames = nullptr;
    memberHandles = nullptr;
    capacity = memberCount = 0;
    lastIndex = -1;
    if (newCapacity <= 0)
        return true;
    // Names start at 0, and the loop below sets every handle to kNullNodeHandle.
    memberNames = new (std::nothrow) uint32_t[size_t(newCapacity)]();
    memberHandles = new (std::nothrow) uint32_t[size_t(newCapacity)];
    if (!memberNames || !memberHandles)
    {
        // If either allocation fails, both arrays are freed and the capacity stays 0.
        delete[] memberNames;
        delete[] memberHandles;
        memberNames = memberHandles = nullptr;
        return false;
    }
    for (int32_t i = 0; i < newCapacity; ++i)
        memberHandles[i] = kNullNodeHandle;
    capacity = newCapacity;
    return true;
}

void CFBehaviourGroup::Load(TokenStream* stream)
{
    const int32_t storedCapacity = stream->ReadInt();
    const int32_t count = stream->ReadInt();
    // The count must fit within the stored capacity, the capacity may be at most 1 << 20, and the
    // data must be long enough for the names.
    if (storedCapacity < 0 || count < 0 || count > storedCapacity || !CondCountFits(stream, count, 1, "group member") ||
        (storedCapacity > 0 && size_t(storedCapacity) > (size_t(1) << 20)))
    {
        // Logs only when no earlier check (such as CondCountFits) has already stopped the load and
        // logged.
        if (stream->loadState != 2)
        {
            qkLog("group data: member count %d against capacity %d refused\n", count, storedCapacity);
            stream->loadState = 2;
        }
        return;
    }
    if (!Reserve(storedCapacity))
    {
        qkLog("group data: no memory for %d members\n", storedCapacity);
        stream->loadState = 2;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        memberNames[i] = stream->ReadHex();
    memberCount = count;
    // lastIndex is the count minus 1, so an empty group gives -1.
    lastIndex = count - 1;
}

void CFBehaviourGroup::InitialiseStage(CFMode_World* world, int32_t stage)
{
    if (stage == 0)
    {
        // Names are resolved to handles at stage 0; a name that is not found keeps the null
        // handle.
        for (int32_t i = 0; i < memberCount; ++i)
        {
            CFWorldNode* found = world ? world->FindNode(memberNames[i], nullptr, nullptr, 0) : nullptr;
            memberHandles[i] = found ? found->Handle() : kNullNodeHandle;
        }
        SetPhaseFlags(0, NODE_UPDATE | NODE_POST_UPDATE);
    }
    CFBehaviour::InitialiseStage(world, stage);
}

void CFBehaviourGroup::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    CFBehaviourGroup* copy = GroupOf(target);
    // Reserve empties the copy first; if it fails, the copy is left with no members.
    if (!copy || copy == this || !copy->Reserve(capacity))
        return;
    // The whole capacity is copied, unused slots included.
    for (int32_t i = 0; i < capacity; ++i)
    {
        copy->memberNames[i] = memberNames[i];
        copy->memberHandles[i] = memberHandles[i];
    }
    copy->memberCount = memberCount;
    copy->lastIndex = lastIndex;
}

CFWorldNode* CFBehaviourGroup::Member(int32_t index)
{
    // Out-of-range indices and stale handles both give null.
    if (index < 0 || index >= memberCount || !memberHandles)
        return nullptr;
    return CondNodeOfHandle(memberHandles[index]);
}

bool CFBehaviourGroup::Contains(const Vec4& point)
{
    return GroupContainsAt(this, point, 0);
}

// ---- registration ----

bool RegisterConditionAndGroupClasses()
{
    // Both classes are registered even when the first registration fails.
    const bool condition =
        RegisterBehaviourClass("CFBehaviourCondition", uint32_t(sizeof(CFBehaviourCondition)),
                               uint32_t(alignof(CFBehaviourCondition)), 0,
                               CreateBehaviourOf<CFBehaviourCondition>) != nullptr;
    // A group carries flag 1, as the framework's class row says.
    const bool group = RegisterBehaviourClass("CFBehaviourGroup", uint32_t(sizeof(CFBehaviourGroup)),
                                              uint32_t(alignof(CFBehaviourGroup)), 1,
                                              CreateBehaviourOf<CFBehaviourGroup>) != nullptr;
    return condition && group;
}

void BehavioursInstallConditionServices()
{
    // The static instances outlive this call, so the pointers installed below remain valid.
    static CondStockConditions conditions;
    static CondStockGroups groups;
    SetConditionRunner(CondRunStep);
    // Value-initialised, so every service other than conditions and groups is left empty.
    StockWorld seam = {};
    seam.conditions = &conditions;
    seam.groups = &groups;
    InstallStockWorld(seam);
}
