// Node instances: building the depth-first array, look-ups, local, world and skinning matrices, look-at.
#include "actor/qActorNodes.h"

#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qAnimTracks.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmInterpolation.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// Builds and maintains an actor instance's node array. qActorBuildNodes lays out the model's node
// tree depth-first, so each subtree follows its node and parents precede children, and it links
// each sibling group in a ring. Initial poses come from the earliest animation's first sample.
// Local matrices are built from position and orientation, plus a base matrix unless the instance
// flags node references as identity. World matrices chain through parents except at the motion
// node, and bone nodes also refresh their skinning matrix. qActorUpdateTransform recomputes the
// root matrix and visibility, and can recompute every node in array order, which relies on that
// parent-first layout.
std::atomic<int (*)(const Matrix44&, const Vec4&, const Vec4&)> g_boxInView{nullptr};

bool MorphedNode(const ActorImage& image, const uint8_t* modelNode)
{
    const uint8_t* morph = modelNode ? image.Link(modelNode, QA_NODE_MORPH) : nullptr;
    return morph && (qaU8(morph, QA_MORPH_FLAGS) & QA_MORPHF_MORPHED);
}

// The animation with the smallest start time (the first of equals), or null.
const uint8_t* EarliestAnim(const ActorModel* model)
{
    const uint8_t* best = nullptr;
    for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
    {
        const uint8_t* anim = qActorAnim(model, a);
        // The strict comparison means that, among equal start times, the animation with the lower
        // index is kept.
        if (anim && (!best || qaI32(anim, QA_ANIM_START) < qaI32(best, QA_ANIM_START)))
            best = anim;
    }
    return best;
}

bool ParentScaled(const ActorInstance* instance, const NodeInstance* node)
{
    // A node's translation is scaled by its parent's scale, except for root nodes and children of
    // the motion node.
    return node->parent && node->parent != instance->motionNode;
}

void SkinningMatrix(ActorInstance* instance, NodeInstance* node)
{
    const uint8_t* m = node->modelNode;
    // Non-bone nodes, instances without a skinning array and slots past skinningCount leave the
    // skinning matrices untouched.
    if (!m || qaU8(m, QA_NODE_KIND) != QA_KIND_BONE || !instance->skinning)
        return;
    const uint32_t slot = qaU32(m, QA_NODE_BONE_SLOT);
    if (slot >= instance->skinningCount)
        return;
    Matrix44 inverseBind;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverseBind.m[r][c] = qaF32(m, QA_NODE_INVERSE_BIND + uint32_t(r * 16 + c * 4));
    Matrix44 scaled;
    qmMatScaleRows(scaled, node->world, node->scale.x, node->scale.y, node->scale.z);
    qmMatMultiplyToMat34(instance->skinning[slot], scaled, inverseBind);
}

void RotationWithTranslation(Matrix44& out, const Quaternion& q, float x, float y, float z)
{
    qmQuatToMatrix(out, q);
    // The translation goes in row 3, the same row that qActorNodeLocalMatrix fills.
    out.m[3][0] = x, out.m[3][1] = y, out.m[3][2] = z, out.m[3][3] = 1.0f;
}

void LocalOf(const ActorInstance* instance, const NodeInstance* node, Matrix44& local)
{
    if (instance->flags & QA_IF_NODE_REF_IDENTITY)
        qActorNodeLocalMatrixNoBase(node, local, ParentScaled(instance, node));
    else
        qActorNodeLocalMatrix(node, local, ParentScaled(instance, node));
}

// Recomputes one node from its parent's world matrix.
void UpdateNode(ActorInstance* instance, NodeInstance* node)
{
    if (node == instance->motionNode)
    {
        // The motion node's world is identity. qActorSetNodeWorld gives its children their local
        // matrix as their world.
        node->world = qmIdentityMatrix;
        return;
    }
    if ((node->flags & QA_NI_ACTOR_PHYSICS) && node->physics)
    {
        // Physics-driven nodes take their pose from the physics block instead of from local
        // matrices.
        qActorNodeFromBlock(instance, node);
        return;
    }
    Matrix44 local;
    LocalOf(instance, node, local);
    qActorSetNodeWorld(instance, node, local);
}

void UpdateChildren(ActorInstance* instance, NodeInstance* node)
{
    NodeInstance* child = node->firstChild;
    if (!child)
        return;
    NodeInstance* c = child;
    do
    {
        UpdateNode(instance, c);
        UpdateChildren(instance, c);
        c = c->nextSibling;
    } while (c && c != child);
}

// The limit nearer to an angle outside [min, max], by shortest angular distance.
float LimitAngle(float angle, float min, float max)
{
    if (angle >= min && angle <= max)
        return angle;
    // The <= comparison sends ties to min.
    return qmFindShortestAngle(angle, min, QM_TWO_PI) <= qmFindShortestAngle(angle, max, QM_TWO_PI) ? min
                                                                                                    : max;
}
} // namespace

uint32_t qActorCountSubtree(const ActorImage& image, const uint8_t* first)
{
    uint32_t count = 0;
    const uint8_t* node = first;
    // Counts the sibling ring starting at first, stopping at a null link or on returning to first,
    // plus every descendant. For example, a node whose two children have one grandchild between
    // them has a subtree size of 1 + 3 = 4.
    while (node)
    {
        ++count;
        if (const uint8_t* child = image.Link(node, QA_NODE_CHILD))
            count += qActorCountSubtree(image, child);
        node = image.Link(node, QA_NODE_NEXT);
        if (node == first)
            break;
    }
    return count;
}

NodeInstance* qActorBuildNodes(const ActorModel* model, uint8_t* first, NodeInstance* dest,
                               NodeInstance* parent, ActorInstance* instance)
{
    const ActorImage& image = model->image;
    NodeInstance* const end = instance->nodes + instance->nodeCount;
    const uint8_t* anim = EarliestAnim(model);
    NodeInstance* firstEntry = nullptr;
    NodeInstance* previous = nullptr;
    // Writing stops when the instance's array is full, and any remaining model nodes get no entry.
    for (uint8_t* m = first; m && dest < end;)
    {
        NodeInstance* node = dest++;
        std::memset(static_cast<void*>(node), 0, sizeof(NodeInstance));
        node->ownIndex = uint16_t(node - instance->nodes);
        // Root nodes store parentIndex 0, which is the same value as the first entry's own index,
        // so parent is the field that tells them apart.
        node->parentIndex = parent ? parent->ownIndex : 0;
        node->parent = parent;
        node->nodeIndex = qaU32(m, QA_NODE_INDEX);
        node->nameHash = qaU32(m, QA_NODE_NAME_HASH);
        node->modelNode = m;
        node->flags = qaU32(m, QA_NODE_FLAGS);
        if (MorphedNode(image, m))
            node->flags |= QA_NI_MORPH_KEYS | QA_NI_MORPH_NORMALS;
        const uint8_t* child = image.Link(m, QA_NODE_CHILD);
        node->subtreeSize = 1 + (child ? qActorCountSubtree(image, child) : 0);

        float v[3];
        node->position = {0, 0, 0, 1};
        node->scale = {1, 1, 1, 1};
        node->orientation = {0, 0, 0, 1};
        // The pose defaults to the origin, unit scale and identity orientation. When the earliest
        // animation has tracks for this node, they are sampled at that animation's start time.
        if (anim && qAnimTrackSet(image, anim, m))
        {
            const int32_t start = qaI32(anim, QA_ANIM_START);
            if (qAnimSamplePosition(v, image, anim, m, start))
                node->position = {v[0], v[1], v[2], 1};
            if (qAnimSampleScale(v, image, anim, m, start))
                node->scale = {v[0], v[1], v[2], 1};
            qAnimSampleOrientation(node->orientation, image, anim, m, start);
        }
        node->base = qmIdentityMatrix;
        node->world = qmIdentityMatrix;

        if (previous)
        {
            previous->nextSibling = node;
            node->previousSibling = previous;
        }
        else
            firstEntry = node;
        if (parent && !parent->firstChild)
            parent->firstChild = node;
        previous = node;

        // Children are built immediately after their parent, giving the depth-first order that
        // subtreeSize and the parent-first updates depend on.
        if (child)
            dest = qActorBuildNodes(model, const_cast<uint8_t*>(child), dest, node, instance);
        m = image.Link(m, QA_NODE_NEXT);
        if (m == first)
            break;
    }
    if (firstEntry)
    {
        // Closes this group's sibling ring. A lone node becomes its own next and previous sibling.
        previous->nextSibling = firstEntry; // the list is circular
        firstEntry->previousSibling = previous;
    }
    // Links consecutive array entries from this group's first entry up to the last one written,
    // descendants included. Nested calls set the same links over their own ranges.
    for (NodeInstance* n = firstEntry; n && n + 1 < dest; ++n)
        n->arraySuccessor = n + 1;
    return dest;
}

// Walks an existing node array and a model's node tree in step, rebinding each entry to its model
// node and rebuilding its flags. The stored QA_NI_NO_UPDATE bit replaces the instance's own, and a
// stored QA_NF_NO_UPDATE adds QA_NI_NO_PREP.
void qActorBindNodes(const ActorModel* model, uint8_t* first, NodeInstance* nodes)
{
    const ActorImage& image = model->image;
    NodeInstance* node = nodes;
    uint8_t* m = first;
    do
    {
        node->modelNode = m;
        uint32_t flags = (node->flags & ~0xA00u) | 0x5C0u;
        // When the model has fewer nodes than the array, the extra entries get a null model node
        // and are marked as not updated.
        if (!m)
            flags |= QA_NI_NO_UPDATE;
        else
        {
            const uint32_t stored = qaU32(m, QA_NODE_FLAGS);
            if (MorphedNode(image, m))
                flags |= 0xFC0u;
            flags = (flags & ~(QA_NI_NO_UPDATE | QA_NI_NO_PREP)) | (stored & QA_NI_NO_UPDATE);
            if (stored & QA_NF_NO_UPDATE)
                flags |= QA_NI_NO_PREP;
        }
        node->flags = flags;
        if (node->firstChild)
            qActorBindNodes(model, m ? image.Link(m, QA_NODE_CHILD) : nullptr, node->firstChild);
        node = node->nextSibling;
        m = m ? image.Link(m, QA_NODE_NEXT) : nullptr;
        // Reaching the start of the model's sibling ring again counts as running out of model
        // nodes.
        if (m == first)
            m = nullptr;
    } while (node && node != nodes);
}

void qActorAttachModel(ActorModel* model, ActorInstance* instance)
{
    instance->model = model;
    if (instance->nodes && qActorRootNode(model))
        qActorBindNodes(model, qActorRootNode(model), instance->nodes);
    const uint8_t* m = qActorHeader(model);
    // The model box is stored in (min, max) pairs per axis: minima at offsets 0, 8 and 16, maxima
    // at 4, 12 and 20.
    instance->boxMin = {qaF32(m, QA_MODEL_BOX), qaF32(m, QA_MODEL_BOX + 8), qaF32(m, QA_MODEL_BOX + 16),
                        1.0f};
    instance->boxMax = {qaF32(m, QA_MODEL_BOX + 4), qaF32(m, QA_MODEL_BOX + 12), qaF32(m, QA_MODEL_BOX + 20),
                        1.0f};
}

NodeInstance* qActorFindNodeByHash(NodeInstance* nodes, uint32_t hash)
{
    if (!nodes)
        return nullptr;
    // Only the first root's subtree is searched, because subtreeSize of entry 0 sets the range.
    // The first match wins.
    const uint32_t count = nodes[0].subtreeSize;
    for (uint32_t i = 0; i < count; ++i)
        if (nodes[i].nameHash == hash)
            return &nodes[i];
    return nullptr;
}

NodeInstance* qActorFindNodeByName(NodeInstance* nodes, const char* text)
{
    // Tries a CRC-32 of the text first, then the kernel name hash.
    if (NodeInstance* n = qActorFindNodeByHash(nodes, qkStrCrc32(text)))
        return n;
    return qActorFindNodeByHash(nodes, qkNameHash(text));
}

void qActorNodeLocalMatrix(const NodeInstance* node, Matrix44& out, bool parentScaled)
{
    Matrix44 r;
    qmQuatToMatrix(r, node->orientation);
    qmMatMultiply(out, r, node->base); // the base matrix first, then the orientation
    // The translation is the base matrix's translation plus the node's position, scaled by the
    // parent's scale when parentScaled is set. For example, base translation (0, 2, 0), position
    // (1, 0, 0) and parent scale 2 give (2, 4, 0).
    float t[3] = {node->base.m[3][0] + node->position.x, node->base.m[3][1] + node->position.y,
                  node->base.m[3][2] + node->position.z};
    if (parentScaled)
        t[0] *= node->parent->scale.x, t[1] *= node->parent->scale.y, t[2] *= node->parent->scale.z;
    out.m[3][0] = t[0], out.m[3][1] = t[1], out.m[3][2] = t[2], out.m[3][3] = 1.0f;
}

void qActorNodeLocalMatrixNoBase(const NodeInstance* node, Matrix44& out, bool parentScaled)
{
    float t[3] = {node->position.x, node->position.y, node->position.z};
    if (parentScaled)
        t[0] *= node->parent->scale.x, t[1] *= node->parent->scale.y, t[2] *= node->parent->scale.z;
    RotationWithTranslation(out, node->orientation, t[0], t[1], t[2]);
}

void qActorSetNodeWorld(ActorInstance* instance, NodeInstance* node, const Matrix44& local)
{
    // Root nodes and children of the motion node take their local matrix as their world matrix.
    if (!node->parent || node->parent == instance->motionNode)
        node->world = local;
    else
        qmMatMultiply(node->world, node->parent->world, local);
    SkinningMatrix(instance, node);
}

void qActorUpdateNodeSubtree(ActorInstance* instance, NodeInstance* node, bool recurse, bool fromParent,
                             bool withSiblings)
{
    NodeInstance* n = node;
    do
    {
        // With fromParent false, the node's own world is kept and only its descendants are
        // recomputed. With withSiblings, the sibling ring is walked once.
        if (fromParent)
            UpdateNode(instance, n);
        if (recurse)
            UpdateChildren(instance, n);
        n = n->nextSibling;
    } while (withSiblings && n && n != node);
}

void qActorUpdateNodePath(ActorInstance* instance, NodeInstance* node, NodeInstance* stop)
{
    // Parents come before their children in the array: walk up, then recompute downwards.
    NodeInstance* chain[256];
    uint32_t depth = 0;
    // Collects the node and its ancestors up to and including stop, or up to the root, at most 256
    // of them. Updating from the top down lets each node use its parent's fresh world matrix.
    for (NodeInstance* n = node; n && depth < 256; n = n->parent)
    {
        chain[depth++] = n;
        if (n == stop)
            break;
    }
    while (depth)
        UpdateNode(instance, chain[--depth]);
}

void qActorSetNodeTransform(ActorInstance* instance, NodeInstance* node, const Vec4* position,
                            const Quaternion* orientation, bool recurse, bool localOnly)
{
    // Local-only mode stores the pose and marks it dirty. With recurse, it then recomputes the
    // node and its descendants from the stored pose.
    if (localOnly)
    {
        if (orientation)
        {
            node->orientation = *orientation;
            node->flags |= QA_NI_ORIENT_DIRTY;
        }
        if (position)
        {
            node->position = *position;
            node->flags |= QA_NI_POS_DIRTY;
        }
        if (recurse)
            qActorUpdateNodeSubtree(instance, node, true, true, false);
        return;
    }
    // Otherwise the world matrix is built straight from the given pose, with no base matrix, and
    // the node's stored position and orientation stay unchanged.
    const Vec4 p = position ? *position : node->position;
    const Quaternion q = orientation ? *orientation : node->orientation;
    float t[3] = {p.x, p.y, p.z};
    if (ParentScaled(instance, node))
        t[0] *= node->parent->scale.x, t[1] *= node->parent->scale.y, t[2] *= node->parent->scale.z;
    Matrix44 local;
    RotationWithTranslation(local, q, t[0], t[1], t[2]);
    qActorSetNodeWorld(instance, node, local);
    if (recurse)
        UpdateChildren(instance, node);
}

void qActorNodeLookAt(ActorInstance* instance, const Matrix44& root, NodeInstance* node, const Vec4& target,
                      float yawMin, float yawMax, float yawOffset, float pitchMin, float pitchMax,
                      float pitchOffset, float blend, uint32_t flags)
{
    Matrix44 frame;
    // The look-at frame is the node's position carried through its parent's scaled world matrix,
    // and then through root.
    qmMatTranslation(frame, node->position.x, node->position.y, node->position.z);
    if (NodeInstance* parent = node->parent)
    {
        Matrix44 scaled, moved;
        qmMatScaleRows(scaled, parent->world, parent->scale.x, parent->scale.y, parent->scale.z);
        qmMatMultiply(moved, scaled, frame); // the translation first
        frame = moved;
    }
    Matrix44 m;
    qmMatMultiply(m, root, frame);
    const Vec4 d{target.x - m.m[3][0], target.y - m.m[3][1], target.z - m.m[3][2], 0.0f};
    Vec4 local;
    // The direction to the target is rotated into that frame. A zero or NaN length leaves the node
    // unchanged.
    qmMatInverseRotateVector(local, m, d);
    const float length = std::sqrt(local.x * local.x + local.y * local.y + local.z * local.z);
    if (!(length > 0.0f))
        return;

    // Yaw is the offset minus the angle between the direction and the local y axis; a target
    // straight along +y gives yaw = yawOffset. Values above π are wrapped down before clamping to
    // the limits.
    float yaw = yawOffset - std::acos(qmBoundF(local.y / length, -1.0f, 1.0f));
    while (yaw > QM_PI)
        yaw -= QM_TWO_PI;
    yaw = LimitAngle(yaw, yawMin, yawMax);
    // Pitch is the angle from the local x axis plus the offset, mirrored to π − pitch when the
    // target lies on the +z side.
    float pitch = std::acos(qmBoundF(local.x / length, -1.0f, 1.0f)) + pitchOffset;
    if (local.z > 0.0f)
        pitch = QM_PI - pitch;
    while (pitch > QM_PI)
        pitch -= QM_TWO_PI;
    pitch = LimitAngle(pitch, pitchMin, pitchMax);

    Quaternion yawQ, pitchQ, q;
    // Yaw turns about the x axis and pitch about the y axis.
    qmQuatFromAxisAngle(yawQ, Vec4{1, 0, 0, 0}, yaw);
    qmQuatFromAxisAngle(pitchQ, Vec4{0, 1, 0, 0}, pitch);
    qmQuatMultiply(q, yawQ, pitchQ);
    if (flags & 4)
        qmQuatMultiply(q, Quaternion{0.0f, QM_SQRT_HALF, 0.0f, QM_SQRT_HALF}, q);
    // A blend of 0 keeps the current orientation and a blend of 1 takes the look-at orientation
    // fully.
    qmQuatSlerpPoly(node->orientation, node->orientation, q, blend);
    node->flags |= QA_NI_ORIENT_DIRTY;
    if (flags & 1)
    {
        UpdateNode(instance, node);
        if (flags & 2)
            UpdateChildren(instance, node);
    }
}

void qActorNodeFromBlock(ActorInstance*, NodeInstance* node)
{
    const uint8_t* block = node->physics;
    if (!block)
        return;
    const uint32_t blockFlags = qaU32(block, 80);
    const Vec4 p{qaF32(block, 32), qaF32(block, 36), qaF32(block, 40), 1.0f};
    NodeInstance* parent = node->parent;
    // When the node is its parent's only child, the block's orientation overwrites the 3×3 part of
    // the parent's world matrix.
    if (parent && parent->firstChild == node && node->nextSibling == node)
    {
        const Quaternion q{qaF32(block, 48), qaF32(block, 52), qaF32(block, 56), qaF32(block, 60)};
        qmQuatToMatrix3x3(parent->world, q);
        if (blockFlags & 1)
            parent->orientation = q;
    }
    // Only the translation row of the node's world matrix is written. Bit 1 of the block's flag
    // word also stores the pose back into position and orientation.
    node->world.m[3][0] = p.x, node->world.m[3][1] = p.y, node->world.m[3][2] = p.z;
    if (blockFlags & 1)
        node->position = p;
}

void qActorUpdateNodeMatrices(ActorInstance* instance)
{
    // The root inverse is cached until qActorComputeRootMatrix clears QA_IF_ROOT_INVERSE.
    if (!(instance->flags & QA_IF_ROOT_INVERSE))
    {
        qmMatInverse(instance->rootInverse, instance->root);
        instance->flags |= QA_IF_ROOT_INVERSE;
    }
    // The fast path applies when there is no scale, node references are identity and the model has
    // no base poses. It chains each world matrix straight from the parent's and skips the
    // motion-node, physics and no-prep handling.
    const bool fast = (instance->flags & QA_IF_NO_SCALE) && (instance->flags & QA_IF_NODE_REF_IDENTITY) &&
                      instance->model && !qaU32(qActorHeader(instance->model), QA_MODEL_BASE_POSES);
    // Array order is parent-first, so each parent's world matrix is already up to date when its
    // children use it.
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* node = &instance->nodes[i];
        if (fast)
        {
            Matrix44 local;
            RotationWithTranslation(local, node->orientation, node->position.x, node->position.y,
                                    node->position.z);
            if (node->parent)
                qmMatMultiply(node->world, node->parent->world, local);
            else
                node->world = local;
            SkinningMatrix(instance, node);
            continue;
        }
        // Nodes marked QA_NI_NO_PREP keep their matrices unless the instance asks for every node
        // to be prepared.
        if ((node->flags & QA_NI_NO_PREP) && !(instance->flags & QA_IF_PREP_ALL))
            continue;
        UpdateNode(instance, node);
    }
    instance->flags &= uint16_t(~QA_IF_PHYSICS_STEP);
}

void qActorComputeRootMatrix(ActorInstance* instance)
{
    Matrix44 r;
    RotationWithTranslation(r, instance->orientation, instance->position.x, instance->position.y,
                            instance->position.z);
    // The root matrix is the instance's rotation and translation, scaled unless QA_IF_NO_SCALE is
    // set. Changing it invalidates the cached inverse.
    if (instance->flags & QA_IF_NO_SCALE)
        instance->root = r;
    else
        qmMatScaleRows(instance->root, r, instance->scale.x, instance->scale.y, instance->scale.z);
    instance->flags &= uint16_t(~QA_IF_ROOT_INVERSE);
}

void qActorUpdateTransform(ActorInstance* instance, uint32_t flags)
{
    qActorComputeRootMatrix(instance);
    auto boxInView = g_boxInView.load();
    // With no hook installed, the instance is visible. Otherwise a nonzero result from the hook
    // for the root matrix and box makes it visible.
    instance->visible = !boxInView || boxInView(instance->root, instance->boxMin, instance->boxMax) ? 1 : 0;
    if (flags & 1)
        qActorUpdateNodeMatrices(instance);
}

void qActorSetBoxInViewHook(int (*boxInView)(const Matrix44& world, const Vec4& boxMin, const Vec4& boxMax))
{
    g_boxInView = boxInView;
}
