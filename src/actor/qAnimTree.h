// Anim trees: the node pool of an instance, tree operations, weights and masks, the per-frame passes
// (advance, sample, blend) and the type-21 ("AnimTree") handlers. One instance is evaluated by one thread at
// a time; different instances may be evaluated on different threads.
#pragma once

#include "kernel/qmTypes.h"
#include "kernel/services/qkResourceTable.h"

#include <cstdint>

struct ActorInstance;
struct ActorModel;
struct AnimTreeNode;
struct QkPackage;

constexpr uint32_t QA_TREE_MAX_CHILDREN = 32;
constexpr uint32_t QA_TREE_MAX_NODES = 255;
constexpr int QA_RES_ANIM_TREE = 21;

// Node kinds.
enum : uint8_t
{
    QA_TN_FREE = 0,
    QA_TN_FRESH = 1,
    QA_TN_LEAF = 2,
    QA_TN_BLEND = 3,
    QA_TN_PHASE = 4,
};

// Node flags.
enum : uint32_t
{
    QA_TF_LENGTH_SECONDS = 0x1,
    QA_TF_START_SECONDS = 0x2,
    QA_TF_FADING = 0x4,
    QA_TF_LOCKED = 0x8,
    QA_TF_RANDOM = 0x10,
    QA_TF_RANDOM_NEW = 0x20,
    QA_TF_MASKED = 0x40,
    QA_TF_ADDITIVE = 0x80,
    QA_TF_DIRTY = 0x100,
    QA_TF_DEFAULT_MASK = 0x200,
    QA_TF_ADDITIVE_ANIM = 0x400,
    QA_TF_SUBTRACT = 0x800,
    QA_TF_SUBTREE = 0x2000,
    QA_TF_KEEP_AT_ZERO = 0x4000,
    QA_TF_SUM_CHILDREN = 0x8000,
    QA_TF_ENDED = 0x10000,
    QA_TF_HOLD = 0x20000,
    QA_TF_REMOVE_AT_ZERO = 0x40000,
};

// Callback events (the node's event mask has bit 1 << event).
enum : int
{
    QA_TE_ENDED = 0,
    QA_TE_REMOVED = 1,
    QA_TE_CROSS_FADE = 2,
    QA_TE_LOOPED = 3,
    QA_TE_BEFORE = 4,
    QA_TE_AFTER = 5,
    QA_TE_REACHED = 6,
    QA_TE_FADE_OUT = 7,
    QA_TE_BLOCK = 8,
};

// Answers bits that ask for another evaluation pass.
using QaTreeCallback = uint32_t (*)(int event, ActorInstance* instance, AnimTreeNode* node, uint32_t user);

struct AnimTreeNode
{
    uint8_t kind;
    uint8_t poolIndex;
    int8_t queued; // pool index of the node that takes this one's place, -1 none
    int8_t priority;
    float* sample;          // block in the instance's sample pool, or null
    uint8_t* mask;          // one byte per actor node: 0..254 scale, 255 unset
    AnimTreeNode* previous; // siblings, circular
    AnimTreeNode* next;
    AnimTreeNode* parent;
    AnimTreeNode* firstChild;
    float target;
    float weight;
    float rate; // weight change per frame
    float phase;
    float step;          // phase step per frame (leaves); frequency (phase nodes)
    const uint8_t* anim; // leaves: the ActorAnim in the model's image
    uintptr_t record;    // blend and phase nodes: the caller's key
    int8_t loops;
    uint16_t eventMask;
    uint32_t flags;
    QaTreeCallback callback;
    Vec4 motionPosition;
    Quaternion motionOrientation;
    uint32_t user;
    float fadeOut;      // seconds
    float* floatSample; // 8 floats per actor node, or null
    int32_t time;       // -1 when not sampled this frame
};

// Pool. qAnimTreeInitPool makes entry 0 the locked root; masks holds count x maskStride bytes and
// floatBlocks (may be null) count x nodeCount x 8 floats.
void qAnimTreeInitPool(ActorInstance* instance, AnimTreeNode* pool, uint32_t count, uint8_t* masks,
                       uint32_t maskStride, float* floatBlocks);
AnimTreeNode* qAnimTreeAllocNode(ActorInstance* instance);
// Null when the pool is full or the parent already has 32 children (the node is freed again).
AnimTreeNode* qAnimTreeCreateNode(ActorInstance* instance, AnimTreeNode* parent);
// Null (logged, nothing changed) when the parent already has 32 children.
AnimTreeNode* qAnimTreeInsert(AnimTreeNode* node, AnimTreeNode* parent);
void qAnimTreeMoveNode(ActorInstance* instance, AnimTreeNode* node, AnimTreeNode* parent);
void qAnimTreeReplaceNode(ActorInstance* instance, AnimTreeNode* old, AnimTreeNode* replacement);
AnimTreeNode* qAnimTreeEndNode(ActorInstance* instance, AnimTreeNode* node);
int qAnimTreeRemoveNode(ActorInstance* instance, AnimTreeNode* node);
uint32_t qAnimTreeSetAnim(ActorInstance* instance, AnimTreeNode* node, const uint8_t* anim, float length,
                          float start, uint32_t flags, int8_t loops);
void qAnimTreeSetBlend(ActorInstance* instance, AnimTreeNode* node, uintptr_t record, uint32_t flags);
void qAnimTreeSetPhaseNode(ActorInstance* instance, AnimTreeNode* node, uintptr_t record, uint32_t flags,
                           QaTreeCallback callback, uint32_t user, uint16_t eventMask);
void qAnimTreeSetWeight(AnimTreeNode* node, float target, float seconds, float startWeight, uint32_t mode);
void qAnimTreeSetMask(ActorInstance* instance, AnimTreeNode* node, uint32_t actorNode, uint8_t value,
                      uint32_t mode);
AnimTreeNode* qAnimTreeFindNode(ActorInstance* instance, uint32_t key, AnimTreeNode* start);
void qAnimTreeVisit(AnimTreeNode* node, void (*callback)(AnimTreeNode* node, void* user), void* user);
void qAnimTreeVisitActive(AnimTreeNode* node, void (*callback)(AnimTreeNode* node, void* user), void* user);
void qAnimTreeMarkDirty(AnimTreeNode* node); // the node and its ancestors
uint32_t qAnimTreeChildCount(const AnimTreeNode* node);

// Passes (run in this order each frame).
int qAnimTreeAdvance(ActorInstance* instance, float frames);
void qAnimTreeSampleLeaves(ActorInstance* instance);
int qAnimTreeBlend(ActorInstance* instance, float frames);
void qAnimTreeEvalNode(ActorInstance* instance, float frames, AnimTreeNode* node, int pass);
void qAnimTreePlayLeaf(ActorInstance* instance, float frames, AnimTreeNode* node, int pass);
void qAnimTreeEvalBlend(ActorInstance* instance, float frames, AnimTreeNode* node, int pass);

// Sample blocks: n samples of 8 (short) or 12 (long) floats; dst = blend of dst toward src by w, or src
// added with w.
void qAnimBlendSamples(float* dst, const float* src, uint32_t n, float w);
void qAnimBlendSamplesLong(float* dst, const float* src, uint32_t n, float w);
void qAnimAddSamples(float* dst, const float* src, uint32_t n, float w);
void qAnimAddSamplesLong(float* dst, const float* src, uint32_t n, float w);

// Type 21: the image keeps its four list offsets (+56..+68), checked against their counts (+72..+84).
struct AnimTreeResource : QkResourceRecord
{
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
};
QkResourceRecord* qFixupAnimTree(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                 void* data);
int qDeleteAnimTree(QkResourceRecord* record);
void qAnimTreeInstallHandlers();
// List i (0 blend, 1 leaf, 2 phase, 3 mask) of a fixed-up resource and its count; null when absent.
const uint8_t* qAnimTreeResourceList(const AnimTreeResource* resource, uint32_t list, uint32_t* count);
