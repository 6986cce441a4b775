// The installed world seam and the look-ups, counter and timer operations the stock handlers share.
#include "registry/stock/StockWorld.h"

#include "registry/HookSlot.h"
#include "registry/stock/StockEntry.h"

namespace
{
// Starts with every interface null and is handed out by reference from GetStockWorld, so each
// helper below sees whatever is installed at the moment it is called.
StockWorld sStockWorld = {};

// Resource descriptors: type, second type, factory hash.
const uint32_t kAnimTreeResource[3] = {21, 0, 0xD4004675};
const uint32_t kAnimDataResource[3] = {39, 0, 0x9D9C419D};
const uint32_t kMeshResource[3] = {1, 0, 0};
const uint32_t kAnimGraphResource[3] = {22, 0, 0};
const uint32_t kPostProcPipeResource[3] = {19, 0, 0};
} // namespace

// Entries 1 to 7 carry the single bits 0x1 to 0x40 in their first word; the rest share 0xFFFFFFFF
// and differ only in their second word, flags or resource descriptor.
const ReflectedParamDescriptor kStockDescriptors[kDescCount] = {
    {0xFFFFFFFF, 1, 0, nullptr},  {0x1, 1, 0, nullptr},
    {0x2, 1, 0, nullptr},         {0x4, 1, 0, nullptr},
    {0x8, 1, 0, nullptr},         {0x10, 1, 0, nullptr},
    {0x20, 1, 0, nullptr},        {0x40, 1, 0, nullptr},
    {0xFFFFFFFF, 64, 0, nullptr}, {0xFFFFFFFF, 1, kParamFlagSectorRef, nullptr},
    {0xFFFFFFFF, 32, 0, nullptr}, {0xFFFFFFFF, 128, 0, nullptr},
    {0xFFFFFFFF, 256, 0, nullptr}, {0xFFFFFFFF, 1, 0, kAnimTreeResource},
    {0xFFFFFFFF, 1, 0, kAnimDataResource}, {0xFFFFFFFF, 1, 0, kMeshResource},
    {0xFFFFFFFF, 1, 0, kAnimGraphResource}, {0xFFFFFFFF, 1, 0, kPostProcPipeResource},
    {0xFFFFFFFF, 1, kParamFlagResourceNamed, nullptr},
};

void InstallStockWorld(const StockWorld& w)
{
    // Each member goes through TakeHook on its own, so a layer can pass a StockWorld with only its
    // own interfaces filled in.
    TakeHook(sStockWorld.world, w.world);
    TakeHook(sStockWorld.nodes, w.nodes);
    TakeHook(sStockWorld.controllers, w.controllers);
    TakeHook(sStockWorld.conditions, w.conditions);
    TakeHook(sStockWorld.groups, w.groups);
    TakeHook(sStockWorld.stateMachines, w.stateMachines);
    TakeHook(sStockWorld.triggers, w.triggers);
    TakeHook(sStockWorld.overlays, w.overlays);
    TakeHook(sStockWorld.lights, w.lights);
    TakeHook(sStockWorld.splines, w.splines);
    TakeHook(sStockWorld.props, w.props);
    TakeHook(sStockWorld.pools, w.pools);
    TakeHook(sStockWorld.simulations, w.simulations);
    TakeHook(sStockWorld.alters, w.alters);
    TakeHook(sStockWorld.portals, w.portals);
    TakeHook(sStockWorld.actors, w.actors);
    TakeHook(sStockWorld.bodies, w.bodies);
    TakeHook(sStockWorld.effects, w.effects);
    TakeHook(sStockWorld.cameras, w.cameras);
    TakeHook(sStockWorld.render, w.render);
    TakeHook(sStockWorld.sound, w.sound);
}

void ResetStockWorld()
{
    // Value-initialisation nulls every pointer, so afterwards the helpers below resolve nothing
    // and the counters and timers read 0.
    sStockWorld = {};
}

const StockWorld& GetStockWorld()
{
    return sStockWorld;
}

uint32_t AssignNode(NodeReference* reference, CFWorldNode* node)
{
    const StockWorld& s = GetStockWorld();
    // Cleared on both paths, so a reference that was searching by another mode always ends up in
    // mode 0.
    reference->searchMode = 0;
    if (!node || !s.nodes || !s.world)
    {
        // None: no handle is cached, so a later resolve cannot land on whatever node handle 0 names.
        reference->nameHash = 0;
        // The stored handle is kNoNodeHandle, but the function returns 0, so callers test the
        // return value, not the handle.
        reference->handle = kNoNodeHandle;
        return 0;
    }
    // The hash is stored before resolving because ResolveInWorld takes it; the handle it answers
    // is returned even when it is the not-found value.
    reference->nameHash = s.nodes->NameHash(node);
    reference->handle = s.world->ResolveInWorld(node, reference->nameHash);
    return reference->handle;
}

CFWorldNode* StockContextNode(CFActionListEntry* entry)
{
    const StockWorld& s = GetStockWorld();
    // Needs both world and node services even though only world is called; when they are
    // installed, entry must be non-null.
    return s.world && s.nodes ? s.world->GetNode(entry->m_context) : nullptr;
}

CFWorldNode* StockResolve(NodeReference& reference, CFWorldNode* context)
{
    const StockWorld& s = GetStockWorld();
    return s.world && s.nodes ? s.world->Resolve(&reference, context) : nullptr;
}

CFBehaviour* StockFindBehaviour(NodeReference& reference, uint8_t kind, CFWorldNode* context)
{
    const StockWorld& s = GetStockWorld();
    return s.world && s.nodes ? s.world->FindBehaviour(&reference, kind, context) : nullptr;
}

bool StockImmediate(CFActionListEntry* entry)
{
    // Only actions carry the flag word; every stock action derives from CFAction.
    auto* action = dynamic_cast<CFAction*>(entry);
    // The cast yields null for an entry that is not an action, which answers false.
    return action && (action->m_flags & ACTION_IMMEDIATE_MARK);
}

// --- Counter and timer ------------------------------------------------------------------------------

namespace
{
StockTimerCounter* TimerCounter(CFWorldNode* node, bool create)
{
    const StockWorld& s = GetStockWorld();
    // A null node or missing node services answers null whether or not create is set.
    return node && s.nodes ? s.nodes->TimerCounter(node, create) : nullptr;
}
} // namespace

int32_t GetCounterValue(CFWorldNode* node)
{
    StockTimerCounter* tc = TimerCounter(node, false);
    return tc ? tc->counter : 0;
}

float GetTimerValue(CFWorldNode* node)
{
    StockTimerCounter* tc = TimerCounter(node, false);
    return tc ? tc->timer : 0.0f;
}

void SetNodeCounter(CFWorldNode* node, int32_t value)
{
    // Data is created only for a non-zero value; setting 0 on a node without data leaves none,
    // which GetCounterValue also reads as 0.
    if (StockTimerCounter* tc = TimerCounter(node, value != 0))
        tc->counter = value;
}

void AddToCounter(CFWorldNode* node, int32_t n)
{
    if (StockTimerCounter* tc = TimerCounter(node, n != 0))
        tc->counter = static_cast<int32_t>(static_cast<uint32_t>(tc->counter) + static_cast<uint32_t>(n));
}

void SetNodeTimer(CFWorldNode* node, float t)
{
    if (StockTimerCounter* tc = TimerCounter(node, t != 0.0f))
    {
        // The step is the jump the set makes: a timer at 2.0 set to 5.0 records 3.0.
        tc->lastStep = t - tc->timer;
        tc->timer = t;
    }
}

void AddToTimer(CFWorldNode* node, float x)
{
    if (StockTimerCounter* tc = TimerCounter(node, x != 0.0f))
    {
        tc->lastStep = x;
        tc->timer += x;
    }
}

void SetNodeTimerRunning(CFWorldNode* node, bool run)
{
    const StockWorld& s = GetStockWorld();
    if (!node || !s.nodes)
        return;
    // Starting puts the timer into the update phase before the flag is raised; stopping only
    // clears the flag.
    if (run)
        s.nodes->StartTimerUpdates(node);
    const uint32_t flags = s.nodes->Flags(node, 0);
    // Written directly to flag word 0, so nothing is told of the change.
    s.nodes->SetFlagsDirect(node, 0, run ? (flags | kNodeTimerRunning) : (flags & ~kNodeTimerRunning));
}

void ResetStateMachine(CFBehaviour* machine)
{
    StockStateMachineServices* sm = GetStockWorld().stateMachines;
    if (!machine || !sm)
        return;
    // Flag 0x8 is raised around Reset and cleared afterwards; the flags are read again after
    // Reset, so any bits Reset changes are kept.
    sm->SetFlags(machine, sm->Flags(machine) | 0x8);
    sm->Reset(machine);
    sm->SetFlags(machine, sm->Flags(machine) & ~0x8u);
}
