// What a sector's passes share: the node activity test and the hooks through which the node layer's
// per-node post-update, late update and simulation steps are reached.
#pragma once

#include <cstdint>

class CFBehaviour;
class CFWorldNode;
class Sector;
struct BehaviourBlock;

// The sector's side of the activity test: loaded, the environment sector, shown (0x20 with 0x80), and
// the world's current room.
struct NodeActivityContext
{
    bool loaded = false;
    bool environment = false;
    bool shown = false;
    CFBehaviour* room = nullptr;
    static NodeActivityContext Of(Sector* sector);
};

// False when any of the seven clauses makes the node inactive.
bool IsNodeActive(CFWorldNode* node, const NodeActivityContext& context);

// One batch of the update pass (at most 100 blocks).
void RunSectorUpdateBatch(BehaviourBlock* const* blocks, int32_t count);
// Replaces the batch runner (null: BehaviourBlock::RunUpdateBatch); for tools and tests.
using UpdateBatchRunner = void (*)(BehaviourBlock* const* blocks, int32_t count);
void SetUpdateBatchRunner(UpdateBatchRunner runner);

using NodePassHook = void (*)(CFWorldNode* node);
// The node's post-update (null: its behaviours' PostUpdate) and late update (null: none).
void SetNodePostUpdateHook(NodePassHook hook);
void SetNodeLateUpdateHook(NodePassHook hook);

// A simulation step: 0 an object's first per-step operation, 1 its second, 2 a simulation behaviour's
// update. Null: nothing runs.
using SimulationStepHook = void (*)(CFBehaviour* behaviour, int32_t which);
void SetSimulationStepHook(SimulationStepHook hook);
void RunSimulationStep(CFBehaviour* behaviour, int32_t which);
