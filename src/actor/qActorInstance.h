// Actor instances: the instance record shared by the node hierarchy, the slot playback and the anim tree.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorModel;
struct NodeInstance;
struct AnimSlot;
struct AnimTreeNode;
struct ActorEventEntry;
struct ActorInstance;
struct IkChain;

// Per-instance dispatch of queued action events, replacing the module-wide one.
using QaEvaluationCallback = void (*)(ActorInstance* instance);

// Instance flags (the 16-bit flag word).
enum : uint16_t
{
    QA_IF_ONE_BLOCK = 0x1, // the record lies in the block the creation allocated
    QA_IF_ROOT_INVERSE = 0x2,
    QA_IF_CALLER_SKINNING = 0x8,
    QA_IF_MOTION_BONE = 0x10,  // "Motion bone"
    QA_IF_PHYSICS_STEP = 0x20, // a step is pending (each advance begins one): physics nodes, look-at, foot IK
    QA_IF_ANIM_TREE = 0x40,    // "Anim-tree"
    QA_IF_NODE_REF_IDENTITY = 0x80, // "Node-ref matrix identity": no base matrix
    QA_IF_NO_SCALE = 0x100,         // "No scale"
    QA_IF_FAST_OFFSCREEN = 0x200,   // "Fast off-screen update"
    QA_IF_CLAMP_FRAMES = 0x400,     // "clamp to whole frames"
    QA_IF_MORPH_SAMPLED = 0x800,    // morph weights already taken in this update
    QA_IF_PREP_ALL = 0x1000,        // update "no prep" nodes too
    QA_IF_SKIP_LOD = 0x2000,        // "Skip LOD nodes"
    QA_IF_NO_NODES = 0x4000,        // "No nodes"
    QA_IF_UPDATE_MORPH = 0x8000,    // "Update morph"
};

struct ActorInstance
{
    ActorModel* model = nullptr;
    uint16_t flags = 0;
    NodeInstance* nodes = nullptr; // model +137 entries, depth first
    uint32_t nodeCount = 0;
    NodeInstance* motionNode = nullptr;
    Mat34* skinning = nullptr; // one per bone slot (model +112)
    uint32_t skinningCount = 0;
    Vec4 position{0, 0, 0, 1};
    Quaternion orientation{0, 0, 0, 1};
    Vec4 scale{1, 1, 1, 1};
    Matrix44 root{};
    Matrix44 rootInverse{};
    Vec4 boxMin{0, 0, 0, 1}, boxMax{0, 0, 0, 1};
    uint16_t visible = 1; // the evaluation marker: non-zero means visible (props may store a signed cull byte)
    float physicsStepTime = 0.0f;

    // Playback (qActorCreate fills these).
    uint32_t serial = 0; // key in the table of live instances
    Matrix44 unscaledRoot{};
    Matrix44 rotation{};
    uint8_t lastNotifiedSlot = 255;
    uint8_t currentSlot = 0;
    uint8_t slotCount = 0; // animation slots, or anim-tree nodes
    int32_t currentTime = 0;
    float lastStep = 0.0f;
    Vec4 motionPosition{0, 0, 0, 1}; // the motion delta of the last step
    Quaternion motionOrientation{0, 0, 0, 1};
    uint32_t groupSelection[3] = {1, 0, 0};
    uint32_t groupParameters[3] = {0, 0, 0};
    uint32_t reevaluate = 0;
    AnimSlot* slots = nullptr;
    AnimTreeNode* treeRoot = nullptr;
    AnimTreeNode* treePool = nullptr;
    Mat34* extraMatrices = nullptr;
    uint32_t extraCount = 0;
    ActorEventEntry* events = nullptr;
    uint16_t eventCount = 0;
    uint16_t eventCapacity = 0;
    QaEvaluationCallback evaluationCallback = nullptr;
    // Animations by name hash for anim-tree resources (the ActorAnim, or null); null: the source model's
    // list.
    const uint8_t* (*animLookup)(void* context, uint32_t nameHash) = nullptr;
    void* animLookupContext = nullptr;
    IkChain* ikChains = nullptr; // the instance's own two-bone chains (caller-owned)
    uint32_t ikChainCount = 0;
    // Sample pool: blockCount blocks of blockSize bytes, one in-use byte each.
    float* sampleBase = nullptr;
    uint32_t sampleBlockSize = 0;
    uint32_t sampleBlockCount = 0;
    uint8_t* sampleInUse = nullptr;
    AnimTreeNode** active = nullptr;
    AnimTreeNode** previousActive = nullptr;
    AnimTreeNode** leaves = nullptr;
    uint32_t listCapacity = 0;
    uint32_t activeCount = 0, previousActiveCount = 0, leafCount = 0;
    void* drawOverride = nullptr; // freed with the instance
    Vec4 savedBoxMin{0, 0, 0, 1}, savedBoxMax{0, 0, 0, 1};
    void* block = nullptr;     // what creation allocated beside the record
    float lookAtFactor = 0.0f; // 0: no look-at; above 1.5 the full update
};
