// The behaviour base: phases, entity-class ownership, creation by class hash, cloning, and the node's
// attach operation.
#include "world/CFBehaviour.h"

#include "app/ClassFactory.h"
#include "world/BehaviourLayerSeam.h"
#include "world/BehaviourTypeTable.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "registry/WorldSystem.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{

// Node-flag bit -> phase bit.
struct PhaseMap
{
    uint32_t nodeBit;
    uint16_t phaseBit;
};
// Read both ways. PhaseOfNodeFlags keeps only the node bits listed here, so any other node bit
// maps to no phase. Example: node flags 0x101 give PHASE_UPDATE | PHASE_SCENE.
constexpr PhaseMap kPhaseMap[] = {
    {0x1, PHASE_UPDATE},
    {0x2, PHASE_POST_UPDATE},
    {0x4, PHASE_RENDER0},
    {0x8, PHASE_RENDER1},
    {0x10, PHASE_RENDER2},
    {0x20, PHASE_RENDER3},
    {0x100, PHASE_SCENE},
    {0x800, PHASE_PREPARE_RENDER},
    {0x8000, PHASE_TRANSFORM_CHANGED},
    {0x10000, PHASE_TEST_VISIBILITY},
};

// The two world contexts that activation hands on: the package words of the world's main sector and
// of the node's own sector.
void* SectorContextOf(Sector* sector)
{
    // The sector's package hash is widened into a pointer-sized word; no sector gives a null word.
    return reinterpret_cast<void*>(uintptr_t(sector ? sector->packageHash : 0));
}

void* MainContextOf(CFMode_World* world)
{
    return SectorContextOf(world ? world->mainSector : nullptr);
}

} // namespace

// Only these seven kinds set a node flag of their own; every other kind gives 0.
uint32_t NodeFlagsOfKind(uint8_t kind)
{
    switch (kind)
    {
    case BK_POOL_INFO:
        return NODE_HAS_POOL_INFO;
    case BK_PROP:
        return NODE_HAS_PROP;
    case BK_SHADOW_MAP_PROJECTOR:
        return NODE_HAS_SHADOW_PROJECTOR;
    case BK_SHADOW_MAP_RECEIVER:
        return NODE_HAS_SHADOW_RECEIVER;
    case BK_SHADOW_MAP_CASTER:
        return NODE_HAS_SHADOW_CASTER;
    case BK_SKY_BOX:
        return NODE_HAS_SKY_BOX;
    case BK_CAMERA:
        return NODE_HAS_CAMERA;
    default:
        return 0;
    }
}

uint16_t PhaseOfNodeFlags(uint32_t nodeFlags)
{
    uint16_t phase = 0;
    for (const PhaseMap& m : kPhaseMap)
        if (nodeFlags & m.nodeBit)
            phase |= m.phaseBit;
    return phase;
}

uint32_t NodeFlagsOfPhase(uint16_t phase)
{
    uint32_t flags = 0;
    for (const PhaseMap& m : kPhaseMap)
        if (phase & m.phaseBit)
            flags |= m.nodeBit;
    return flags;
}

// --- The base -----------------------------------------------------------------------------------------

CFBehaviour::CFBehaviour(CFWorldNode* nodeIn, uint8_t kindIn) : kind(kindIn), node(nodeIn) {}

// Declared noexcept, so when this returns null the new-expression yields null rather than running
// the constructor. Every behaviour gets 16-byte alignment and the default behaviour descriptor.
void* CFBehaviour::operator new(size_t size) noexcept
{
    return AllocateBehaviour(uint32_t(size), 16, nullptr);
}

void CFBehaviour::operator delete(void* memory)
{
    FactoryFree(memory);
}

void* AllocateBehaviour(uint32_t size, uint32_t alignment, const AllocDesc* desc)
{
    return FactoryAllocate(size, alignment, desc ? desc : qkAllocDesc(QK_AD_BEHAVIOUR));
}

CFBehaviour::~CFBehaviour()
{
    DropEntityClass();
}

// The member is cleared before Deactivate and Release run, so a later call finds nothing to drop.
// An example is the destructor's call after SetEntityClass(null).
void CFBehaviour::DropEntityClass()
{
    if (!entityClass)
        return;
    CFEntityClass* owned = entityClass;
    entityClass = nullptr;
    if (owned->flags & kEntityClassActive)
        owned->Deactivate();
    owned->Release();
}

void CFBehaviour::InitialiseStage(CFMode_World* world, int32_t stage)
{
    // Resolves references only for a class the behaviour holds apart from its node's own. With no
    // node or no node data, any held class is resolved.
    if (entityClass && (!node || !node->data || entityClass != node->EntityClass()))
        entityClass->ResolveReferences(world, node, stage);
}

void CFBehaviour::Activate(CFMode_World* world, void* a, void* b)
{
    if (entityClass)
        entityClass->Activate(world, a, b);
}

void CFBehaviour::Deactivate()
{
    if (entityClass)
        entityClass->Deactivate();
}

// Value and mask are in node-flag bits and are turned into phase bits first. Example: phase
// PHASE_UPDATE, mask 0x3, value 0x2 gives PHASE_POST_UPDATE, a change, so the node's block entry
// is refreshed. Node flags are applied whenever asked, even with no phase change; the return
// reports only the phase change.
bool CFBehaviour::SetPhaseFlags(uint32_t value, uint32_t mask, bool applyToNode, bool recursive, bool notify)
{
    const uint16_t phaseMask = PhaseOfNodeFlags(mask);
    const uint16_t updated = uint16_t((phaseFlags & ~phaseMask) | (PhaseOfNodeFlags(value) & phaseMask));
    const bool changed = updated != phaseFlags;
    phaseFlags = updated;
    if (changed && node && node->data)
        node->Behaviours().RefreshFlags(this);
    if (applyToNode && node && node->data)
        node->SetFlags(value, mask, recursive, notify);
    return changed;
}

// Its own class comes first; the node's class is used only when fallback is non-zero and the node
// has data.
CFEntityClass* CFBehaviour::GetEntityClass(int32_t fallback)
{
    if (entityClass)
        return entityClass;
    if (!fallback || !node || !node->data)
        return nullptr;
    return node->EntityClass();
}

void CFBehaviour::SetNodeEnabledAndVisible(int32_t enabled, int32_t visible, int32_t recursive,
                                           int32_t includeSimulation)
{
    if (node && node->data)
        node->SetEnabledAndVisible(enabled != 0, visible != 0, recursive != 0, includeSimulation != 0);
}

// The old class is dropped before the new one is stored. The new one is activated at once only
// when the node has data, is in a sector and is marked active.
void CFBehaviour::SetEntityClass(CFEntityClass* c)
{
    DropEntityClass();
    entityClass = c;
    if (!c)
        return;
    c->AddRef();
    if (node && node->data && node->NodeSector() && (node->LifeFlags() & NODE_LIFE_ACTIVE))
    {
        CFMode_World* world = node->World();
        c->Activate(world, MainContextOf(world), SectorContextOf(node->NodeSector()));
    }
}

// Made by the behaviour's own class hash or, failing that, by the class of the first table row of
// its kind. Example: a kind-47 behaviour with class hash 0 is rebuilt as the trigger_box row's
// class. The first argument is unused.
CFBehaviour* CFBehaviour::Clone(void*, CFWorldNode* targetNode, int32_t attach, const AllocDesc* desc)
{
    CFBehaviour* made =
        classHash ? CreateBehaviour(classHash, targetNode, "Unknown", nullptr, desc) : nullptr;
    if (!made)
    {
        const BehaviourTypeRow* row = FindBehaviourTypeByKind(kind);
        if (!row || !row->classHash)
            return nullptr;
        made = CreateBehaviour(row->classHash, targetNode, "Unknown", nullptr, desc);
        if (!made)
            return nullptr;
    }
    CopyTo(made, nullptr, targetNode, desc);
    if (attach && targetNode)
        targetNode->AddBehaviour(made);
    return made;
}

// Copies the class hash and phase word. An entity class is instantiated for the target only when
// the source holds one apart from its node's own, so a node-owned class is not duplicated.
void CFBehaviour::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    if (!target)
        return;
    target->classHash = classHash;
    target->phaseFlags = phaseFlags;
    const bool nodesOwn = node && node->data && entityClass == node->EntityClass();
    if (!entityClass || nodesOwn)
        return;
    // A non-null context is passed in the slot the descriptor otherwise fills.
    CFEntityClass* instance =
        CFEntityClass::Instantiate(entityClass, targetNode ? targetNode->World() : nullptr, targetNode,
                                   context ? context : const_cast<AllocDesc*>(desc));
    if (!instance)
        return;
    target->SetEntityClass(instance);
    instance->Release();
}

// --- Classes by hash ----------------------------------------------------------------------------------

ClassFactoryEntry* RegisterBehaviourClass(const char* className, uint32_t size, uint32_t alignment,
                                          uint32_t flags, BehaviourCreateFn create, bool sortNow)
{
    ClassFactoryTable* table = GetBehaviourFactoryTable();
    if (!table)
    {
        qkLog("RegisterBehaviourClass: ERROR - no behaviour class table, %s not registered\n", className);
        return nullptr;
    }
    // The table's create slot has the generic signature; CreateBehaviour converts it back (both ways
    // through void (*)(), which any function pointer survives).
    return RegisterFactory(table, className, alignment, sortNow, flags, size,
                           reinterpret_cast<FactoryCreateFn>(reinterpret_cast<void (*)()>(create)), nullptr);
}

// As RegisterBehaviourClass, but the caller gives the hash, and true is always passed where the
// other passes sortNow.
ClassFactoryEntry* RegisterBehaviourClassWithHash(uint32_t classHash, const char* className, uint32_t size,
                                                  uint32_t alignment, uint32_t flags, BehaviourCreateFn create)
{
    ClassFactoryTable* table = GetBehaviourFactoryTable();
    if (!table)
    {
        qkLog("RegisterBehaviourClass: ERROR - no behaviour class table, %s not registered\n", className);
        return nullptr;
    }
    return RegisterFactoryWithHash(table, classHash, className, alignment, true, flags, size,
                                   reinterpret_cast<FactoryCreateFn>(reinterpret_cast<void (*)()>(create)),
                                   nullptr);
}

const ClassFactoryEntry* FindBehaviourClass(uint32_t classNameHash)
{
    const ClassFactoryTable* table = GetBehaviourFactoryTable();
    // Null when the behaviour factory table does not exist.
    return table ? FindFactory(table, classNameHash) : nullptr;
}

BehaviourCreateFn BehaviourCreateOf(const ClassFactoryEntry* record)
{
    return record ? reinterpret_cast<BehaviourCreateFn>(reinterpret_cast<void (*)()>(record->create)) : nullptr;
}

// Null when the hash has no registered class or the entry has no create function. The hash is
// stamped on the result, so Clone can remake it by the same hash.
CFBehaviour* CreateBehaviour(uint32_t classHash, CFWorldNode* node, const char* name, void* extra,
                             const AllocDesc* desc)
{
    const ClassFactoryEntry* record = FindBehaviourClass(classHash);
    BehaviourCreateFn create = BehaviourCreateOf(record);
    if (!create)
        return nullptr;
    CFBehaviour* made = create(node, name, extra, desc ? desc : qkAllocDesc(QK_AD_BEHAVIOUR), record);
    if (made)
        made->classHash = classHash;
    return made;
}

// --- The node's attach --------------------------------------------------------------------------------

void CFWorldNode::AddBehaviour(CFBehaviour* b)
{
    // A node without data takes no behaviours.
    if (!b || !data)
        return;
    // A behaviour already on the node stays as it is: filed twice, its sector would run it twice.
    int32_t index = 0;
    if (Behaviours().FindBehaviour(b, &index))
        return;
    b->node = this;
    // If the block add fails, the behaviour is not filed with the sector and gets no stage
    // catch-up.
    if (!Behaviours().AddBehaviour(b))
        return;
    if (Sector* sector = NodeSector())
        sector->AddToKindList(b);
    // Catch up with the stages the node has passed; activation comes just before stage 8.
    CFMode_World* world = World();
    // Replays each stage the node has already passed. Example: passed 10 runs stages 0-7, then
    // Activate, then stages 8 and 9. A node at stage 8 or below activates nothing here.
    const int32_t passed = data->stage[slot];
    for (int32_t stage = 0; stage < passed; ++stage)
    {
        if (stage == 8)
            b->Activate(world, MainContextOf(world), SectorContextOf(NodeSector()));
        b->InitialiseStage(world, stage);
    }
    // Value and mask are equal, so bits are only set here, never cleared. Example: a camera
    // flagged for update sets 0x1 and NODE_HAS_CAMERA, not recursively, with notification.
    const uint32_t flags = NodeFlagsOfPhase(b->phaseFlags) | NodeFlagsOfKind(b->kind);
    SetFlags(flags, flags, false, true);
    // Kind 44 is the state machine's: attached, it is no longer run as a detached machine.
    if (b->kind == BK_STATE_MACHINE && GetBehaviourLayerSeam().stateMachineAttached)
        GetBehaviourLayerSeam().stateMachineAttached(b);
}
