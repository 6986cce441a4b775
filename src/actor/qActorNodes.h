// Node instances of an actor: the depth-first node array built from a model, look-up by name, local, world
// and skinning matrices, the per-frame node-matrix pass and the look-at constraint.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorImage;
struct ActorInstance;
struct ActorModel;
struct VertexBuffer;

// Node-instance flags.
enum : uint32_t
{
    QA_NI_POS_KEYS = 0x1,
    QA_NI_ORIENT_KEYS = 0x2,
    QA_NI_SCALE_KEYS = 0x4,
    QA_NI_FLOAT_KEYS = 0x8,
    QA_NI_VERTS_MORPHED = 0x10,
    QA_NI_NO_UPDATE = 0x20,
    QA_NI_POS_DIRTY = 0x40,
    QA_NI_ORIENT_DIRTY = 0x80,
    QA_NI_SCALE_DIRTY = 0x100,
    QA_NI_MORPH_KEYS = 0x200,
    QA_NI_MORPH_DIRTY = 0x400,
    QA_NI_MORPH_NORMALS = 0x800,
    QA_NI_HIDE_SOLID = 0x1000,
    QA_NI_HIDE_CKEY = 0x2000,
    QA_NI_HIDE_ALPHA = 0x4000,
    QA_NI_ATTACHMENTS = 0x8000,
    QA_NI_NO_PREP = 0x10000,
    QA_NI_ACTOR_PHYSICS = 0x20000,
    QA_NI_MOTION = 0x40000,
    QA_NI_MORPH_TOGGLE = 0x100000,
    QA_NI_LOD = 0x200000,
};

struct NodeInstance
{
    uint16_t ownIndex;
    uint16_t parentIndex; // 0 for the root
    uint32_t nodeIndex;   // the model node's index (+132)
    uint32_t flags;
    Vec4 position;
    Quaternion orientation;
    Vec4 scale;
    float morphWeights[6];
    uint8_t morphTargets[6];
    uint32_t subtreeSize; // nodes in the subtree, the node included
    uint32_t nameHash;
    float* floatValues; // 8 values filled from float tracks, or null
    uint8_t* physics;   // the node's physics block, or null
    Matrix44 world;
    Matrix44 base; // applied before the orientation; identity unless set
    NodeInstance* parent;
    NodeInstance* previousSibling;
    NodeInstance* nextSibling;
    NodeInstance* firstChild;
    NodeInstance* arraySuccessor;
    uint8_t* modelNode; // the ActorModelNode in the model's image, or null
    uint32_t words[2];
    VertexBuffer* morphBuffer;
    uint8_t morphRewrites; // base rewrites since the morph weights fell to 0
    // Slot playback: the pose before a blend or a stop, and the weight of the last blend.
    Vec4 savedPosition;
    Quaternion savedOrientation;
    Vec4 savedScale;
    float blendWeight;
};

// Nodes in a model node's sibling list and all their subtrees.
uint32_t qActorCountSubtree(const ActorImage& image, const uint8_t* first);
// Builds the entries of a sibling list (and their subtrees) from dest on; answers the next free entry.
// Never writes past the instance's nodeCount entries.
NodeInstance* qActorBuildNodes(const ActorModel* model, uint8_t* first, NodeInstance* dest,
                               NodeInstance* parent, ActorInstance* instance);
void qActorBindNodes(const ActorModel* model, uint8_t* first, NodeInstance* nodes);
void qActorAttachModel(ActorModel* model, ActorInstance* instance);
NodeInstance* qActorFindNodeByHash(NodeInstance* nodes, uint32_t hash);
// By the case-kept CRC-32 of the text, then by its name hash (case folded).
NodeInstance* qActorFindNodeByName(NodeInstance* nodes, const char* text);

// parentScaled: the node has a parent that is not the motion node; its translation takes the parent's scale.
void qActorNodeLocalMatrix(const NodeInstance* node, Matrix44& out, bool parentScaled);
void qActorNodeLocalMatrixNoBase(const NodeInstance* node, Matrix44& out, bool parentScaled);
// world = local, then the parent's world (local alone for the root and the motion node's children);
// a bone's skinning matrix follows.
void qActorSetNodeWorld(ActorInstance* instance, NodeInstance* node, const Matrix44& local);
void qActorUpdateNodeSubtree(ActorInstance* instance, NodeInstance* node, bool recurse, bool fromParent,
                             bool withSiblings);
void qActorUpdateNodePath(ActorInstance* instance, NodeInstance* node, NodeInstance* stop);
void qActorSetNodeTransform(ActorInstance* instance, NodeInstance* node, const Vec4* position,
                            const Quaternion* orientation, bool recurse, bool localOnly);
// Turns a node toward a world point within yaw and pitch limits (flags: 1 recompute, 2 with children,
// 4 quarter turn first).
void qActorNodeLookAt(ActorInstance* instance, const Matrix44& root, NodeInstance* node, const Vec4& target,
                      float yawMin, float yawMax, float yawOffset, float pitchMin, float pitchMax,
                      float pitchOffset, float blend, uint32_t flags);
void qActorUpdateNodeMatrices(ActorInstance* instance);
// Root matrix, visibility (box-in-view hook) and, with flags bit 0, the node-matrix pass.
void qActorUpdateTransform(ActorInstance* instance, uint32_t flags);
void qActorComputeRootMatrix(ActorInstance* instance);
// An "actor physics" node takes its transform from its physics block (+32 position, +48 orientation,
// +80 flags).
void qActorNodeFromBlock(ActorInstance* instance, NodeInstance* node);

// The display's box-in-view test of the instance's box under its root matrix; visible when unset.
void qActorSetBoxInViewHook(int (*boxInView)(const Matrix44& world, const Vec4& boxMin, const Vec4& boxMax));
