// What the node layer asks of the concrete behaviour classes above it; the behaviour layer installs it.
#pragma once

#include <cstdint>

class CFBehaviour;
class CFWorldNode;
class TokenStream;
struct WorldSpriteBatch;

// Every field may be null: the node layer then goes on without that class (a stored state machine stops
// the read with a log line, a sector's sprite batches cannot be made, an attached machine keeps its mark).
struct BehaviourLayerSeam
{
    // A node's stored state machine of stateCount states, or null (the stream's load state says why).
    CFBehaviour* (*readStateMachine)(TokenStream* stream, int32_t stateCount, CFWorldNode* node);
    // A behaviour of the state-machine kind joined a node: a state machine stops running detached.
    void (*stateMachineAttached)(CFBehaviour* behaviour);
    // True for a sprite-batch behaviour.
    bool (*isSpriteBatches)(CFBehaviour* behaviour);
    // The sector's pointer to the sprite-batch behaviour, cleared when the behaviour goes with its node.
    void (*setSpriteBatchesOwner)(CFBehaviour* behaviour, CFBehaviour** ownerSlot);
    // Points the sprite-batch behaviour at the batches read so far (the world's record block).
    void (*setSpriteBatches)(CFBehaviour* behaviour, WorldSpriteBatch* batches, int32_t count);
};

// Non-null fields replace the installed ones (start-up, main thread).
void InstallBehaviourLayerSeam(const BehaviourLayerSeam& seam);
const BehaviourLayerSeam& GetBehaviourLayerSeam();
