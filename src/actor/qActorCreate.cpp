// Actor instances: creation in one block or beside a caller's record, destruction, the table of live
// instances, the motion delta, group selection and animation look-ups.
#include "actor/qActorAnimate.h"
#include "actor/qActorEvents.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorMorph.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "actor/qRandom.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace
{
// Allocation descriptor passed to every allocation made in this file: the separate skinning and
// rest blocks, and the single block.
const AllocDesc kInstanceDesc{nullptr, "Actor Instance", QK_ALLOC_LOCK, 0, 0, nullptr};

constexpr uint32_t kSlotBytes = 44; // a slot's stored size, kept for the block's size
constexpr uint32_t kTreeNodeBytes = 112;

// Guards the table returned by Live(); every lookup, insertion and removal in this file takes it
// first.
std::mutex g_liveLock;
// Function-local static, so the table is built on first use rather than at static initialisation.
std::unordered_map<uint32_t, ActorInstance*>& Live()
{
    static std::unordered_map<uint32_t, ActorInstance*> live;
    return live;
}
// Serials start at 1; qActorCreate skips 0 when the counter wraps, so 0 never names a live
// instance.
std::atomic<uint32_t> g_nextSerial{1};

// Rounds v up to a multiple of `to`, which must be nonzero: Round(100, 64) = (163 / 64) * 64 =
// 128, and Round(128, 64) stays 128.
uint32_t Round(uint32_t v, uint32_t to)
{
    return (v + to - 1) / to * to;
}

// Carves aligned pieces out of a block; with a null base it only adds the sizes up.
struct Carver
{
    uint8_t* base = nullptr;
    size_t used = 0;
    // Aligns the offset to 16 bytes before each piece, so with used = 20 the piece starts at 32.
    // With a null base it returns null but still advances `used`. A sizing pass and a carving pass
    // over the same arguments therefore produce the same offsets.
    template <typename T> T* Take(size_t count)
    {
        used = (used + 15) & ~size_t(15);
        T* p = base ? reinterpret_cast<T*>(base + used) : nullptr;
        used += sizeof(T) * count;
        return p;
    }
};

// True when any animation has both a nonzero float-set count and a float-set link; qActorCreate
// uses this to decide whether a tree instance gets per-pool-node float storage.
bool HasFloatSets(const ActorModel* model)
{
    for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
        if (const uint8_t* anim = qActorAnim(model, a))
            if (qaU32(anim, QA_ANIM_FLOAT_SET_COUNT) && qaU32(anim, QA_ANIM_FLOAT_SETS))
                return true;
    return false;
}

// Counts every node under `first` that has an aux link, recursing into children. The sibling walk
// stops on a null link or on returning to `first`, so both null-ended and circular sibling lists
// terminate. The total sizes nodeFloats at 8 floats per node, which GiveFloatBlocks then hands
// out.
uint32_t AuxNodeCount(const ActorImage& image, const uint8_t* first)
{
    uint32_t n = 0;
    const uint8_t* node = first;
    while (node)
    {
        if (image.Link(node, QA_NODE_AUX))
            ++n;
        if (const uint8_t* child = image.Link(node, QA_NODE_CHILD))
            n += AuxNodeCount(image, child);
        node = image.Link(node, QA_NODE_NEXT);
        if (node == first)
            break;
    }
    return n;
}

// Pointers into the instance's rest block, filled by Carve. After the sizing pass they are all
// null, and only the second pass gives them real addresses.
struct Layout
{
    NodeInstance* nodes = nullptr;
    AnimSlot* slots = nullptr;
    AnimTreeNode* pool = nullptr;
    float* samples = nullptr;
    uint8_t* inUse = nullptr;
    AnimTreeNode** active = nullptr;
    AnimTreeNode** previous = nullptr;
    AnimTreeNode** leaves = nullptr;
    uint8_t* masks = nullptr;
    float* treeFloats = nullptr;
    float* nodeFloats = nullptr;
    Mat34* extra = nullptr;
    ActorEventEntry* events = nullptr;
};

// The rest of the instance after the skinning matrices.
size_t Carve(Carver& c, Layout& l, uint32_t nodeCount, uint32_t count, bool tree, bool noNodes,
             uint32_t leafCapacity, uint32_t listCapacity, uint32_t sampleFloats, uint32_t maskStride,
             bool treeFloats, uint32_t auxNodes, uint32_t extraCount, bool events)
{
    // Carve must be called with identical arguments for sizing and carving. Any branch added here
    // must depend only on those arguments, or the pieces will overrun restBytes.
    static_assert(sizeof(AnimSlot) <= 64 && kSlotBytes <= 64 && kTreeNodeBytes <= 256);
    // The caller passes noNodes only for non-tree instances, so the node array is skipped only for
    // a non-tree instance created with QA_IF_NO_NODES.
    if (tree || !noNodes)
        l.nodes = c.Take<NodeInstance>(nodeCount);
    if (tree)
    {
        l.pool = c.Take<AnimTreeNode>(count);
        // One sample block per leaf, each holding nodeCount * sampleFloats floats; for example, 4
        // leaves, 30 nodes and 12 floats give 1440 floats.
        l.samples = c.Take<float>(size_t(leafCapacity) * nodeCount * sampleFloats);
        l.inUse = c.Take<uint8_t>(leafCapacity);
        l.active = c.Take<AnimTreeNode*>(listCapacity);
        l.previous = c.Take<AnimTreeNode*>(listCapacity);
        l.leaves = c.Take<AnimTreeNode*>(listCapacity);
        // One row of maskStride bytes for each pool node.
        l.masks = c.Take<uint8_t>(size_t(count) * maskStride);
        if (treeFloats)
            l.treeFloats = c.Take<float>(size_t(count) * nodeCount * 8);
    }
    else
        l.slots = c.Take<AnimSlot>(count);
    // Taken even when auxNodes is 0. The piece is then empty, but the pointer still lands inside
    // the block.
    l.nodeFloats = c.Take<float>(size_t(auxNodes) * 8);
    l.extra = c.Take<Mat34>(extraCount);
    if (events)
        l.events = c.Take<ActorEventEntry>(QA_EVENT_QUEUE_CAPACITY);
    // The total is rounded to 64 bytes; for example, 200 bytes used gives 256. This keeps the
    // single-block layout's pieces on 64-byte boundaries.
    return (c.used + 63) & ~size_t(63);
}

// The node named "motion" anywhere in the array (top-level siblings included).
NodeInstance* FindMotionNode(ActorInstance* instance)
{
    // Tries the CRC32 of the name across all nodes before trying the name hash. The first node in
    // array order that matches the earlier hash wins, including top-level siblings.
    const uint32_t hashes[2] = {qkStrCrc32("motion"), qkNameHash("motion")};
    for (uint32_t h : hashes)
        for (uint32_t i = 0; i < instance->nodeCount; ++i)
            if (instance->nodes[i].nameHash == h)
                return &instance->nodes[i];
    return nullptr;
}

// Each node whose model node has an aux link gets the next 8-float block, zeroed (32 bytes). It
// walks the same nodes AuxNodeCount counted, so `blocks` must hold auxNodes * 8 floats. It runs
// after qActorBuildNodes because it reads modelNode.
void GiveFloatBlocks(ActorInstance* instance, float* blocks)
{
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* n = &instance->nodes[i];
        if (n->modelNode && instance->model->image.Link(n->modelNode, QA_NODE_AUX))
        {
            n->floatValues = blocks;
            std::memset(blocks, 0, 32);
            blocks += 8;
        }
    }
}
} // namespace

// Sizes the instance with a dry Carve, then allocates. With a null record it makes one 64-aligned
// block laid out as header, skinning, then rest. With a record it constructs the instance in the
// caller's storage and allocates skinning and rest separately. It then carves again, fills the
// instance and registers it under a fresh serial. It returns null for a null model or a failed
// allocation.
ActorInstance* qActorCreate(ActorInstance* record, ActorModel* model, uint32_t count, uint32_t extraMatrices,
                            uint32_t flags, int32_t leafCapacity)
{
    if (!model)
        return nullptr;
    const ActorImage& image = model->image;
    uint8_t* root = qActorRootNode(model);
    // A model without a root node gets no nodes, no aux blocks and a mask stride of 4.
    const uint32_t nodeCount = root ? qActorCountSubtree(image, root) : 0;
    const bool tree = (flags & QA_IF_ANIM_TREE) != 0;
    const bool noNodes = !tree && (flags & QA_IF_NO_NODES);
    if (tree && count > QA_TREE_MAX_NODES)
        count = QA_TREE_MAX_NODES;
    // A non-tree count is limited to 255 because slotCount is stored as a uint8_t.
    if (!tree && count > 255)
        count = 255;
    const bool callerSkinning = (flags & QA_IF_CALLER_SKINNING) != 0;
    const uint32_t skinningCount = qaU8(image.base, QA_MODEL_BONE_SLOTS);
    // Zero when the caller supplies skinning. Otherwise the size is rounded to 64 so the rest
    // block that follows in the single-block layout stays 64-aligned.
    const size_t skinningBytes = callerSkinning ? 0 : Round(skinningCount * uint32_t(sizeof(Mat34)), 64);
    // A non-positive leafCapacity means one leaf block per pool node; non-tree instances get none.
    const uint32_t leaves = tree ? (leafCapacity > 0 ? uint32_t(leafCapacity) : count) : 0;
    // Every active node holds a block and enters a list: the lists have room for the whole pool.
    const uint32_t listCapacity = leaves > count ? leaves : count;
    // Each node sample holds 8 floats when scale is dropped, otherwise 12.
    const uint32_t sampleFloats = (flags & QA_IF_NO_SCALE) ? 8 : 12;
    // Rounded to 4 bytes and at least 4 even with no nodes: 0 nodes gives Round(1, 4) = 4, and 5
    // nodes give 8.
    const uint32_t maskStride = Round(nodeCount ? nodeCount : 1, 4);
    const bool treeFloats = tree && HasFloatSets(model);
    const uint32_t auxNodes = root ? AuxNodeCount(image, root) : 0;
    // An instance counts as animated when it has slots or its model raises events. This gates both
    // the event queue and the extra matrices.
    const bool animated = count || (qActorFlags(model) & QA_MF_EVENTS);
    // Extra matrices are kept only when the model has more than 2 nodes and is animated; otherwise
    // extraCount is 0 and extraMatrices stays null.
    const uint32_t extraCount = (nodeCount > 2 && animated) ? extraMatrices : 0;

    Layout layout;
    Carver sizer;
    // Sizing pass: the Carver has a null base, so only restBytes matters here and the layout stays
    // all null.
    const size_t restBytes = Carve(sizer, layout, nodeCount, count, tree, noNodes, leaves, listCapacity,
                                   sampleFloats, maskStride, treeFloats, auxNodes, extraCount, animated);

    ActorInstance* instance;
    Mat34* skinning = nullptr;
    void* rest;
    // Caller-owned record: skinning and rest are separate allocations, and `block` remembers the
    // rest so qActorDestroy can free it.
    if (record)
    {
        if (skinningBytes)
        {
            skinning = static_cast<Mat34*>(qkAllocate(skinningBytes, &kInstanceDesc, QK_KIND_RAW, 64));
            if (!skinning)
                return nullptr;
        }
        rest = qkAllocate(restBytes, &kInstanceDesc, QK_KIND_RAW, 64);
        if (!rest)
        {
            qkFree(skinning);
            return nullptr;
        }
        instance = new (record) ActorInstance();
        instance->block = rest;
    }
    else
    {
        // The header is rounded to 64 so that skinning and rest, which follow it in the 64-aligned
        // block, keep that alignment.
        const size_t head = Round(uint32_t(sizeof(ActorInstance)), 64);
        auto* block = static_cast<uint8_t*>(
            qkAllocate(head + skinningBytes + restBytes, &kInstanceDesc, QK_KIND_RAW, 64));
        if (!block)
            return nullptr;
        instance = new (block) ActorInstance();
        // Tells qActorDestroy to free everything with a single free of the instance pointer.
        instance->flags |= QA_IF_ONE_BLOCK;
        if (skinningBytes)
            skinning = reinterpret_cast<Mat34*>(block + head);
        rest = block + head + skinningBytes;
    }
    // Zeroing before carving means every piece starts at zero, including the in-use bytes and the
    // three node lists.
    std::memset(rest, 0, restBytes);
    // Second pass over the real block, with the same arguments as the sizing pass, so each piece
    // falls inside restBytes.
    Carver carver{static_cast<uint8_t*>(rest)};
    Carve(carver, layout, nodeCount, count, tree, noNodes, leaves, listCapacity, sampleFloats, maskStride,
          treeFloats, auxNodes, extraCount, animated);

    // Only these two caller bits are copied now; the anim-tree, no-scale and identity bits are
    // added further down.
    instance->flags |= uint16_t(flags & (QA_IF_CALLER_SKINNING | QA_IF_NO_NODES));
    if (!callerSkinning)
    {
        instance->skinning = skinning;
        instance->skinningCount = skinningCount;
        // Skinning matrices start zeroed. With caller skinning, the instance's skinning fields are
        // left as constructed.
        for (uint32_t i = 0; i < skinningCount; ++i)
            std::memset(&skinning[i], 0, sizeof(Mat34));
    }
    instance->root = instance->unscaledRoot = instance->rootInverse = instance->rotation = qmIdentityMatrix;
    instance->model = model;
    const uint8_t* m = image.base;
    // The model stores its box as min/max pairs per axis (x at +0/+4, y at +8/+12, z at +16/+20),
    // so the minimum corner takes the even offsets.
    instance->boxMin = {qaF32(m, QA_MODEL_BOX), qaF32(m, QA_MODEL_BOX + 8), qaF32(m, QA_MODEL_BOX + 16),
                        1.0f};
    instance->boxMax = {qaF32(m, QA_MODEL_BOX + 4), qaF32(m, QA_MODEL_BOX + 12), qaF32(m, QA_MODEL_BOX + 20),
                        1.0f};
    instance->savedBoxMin = instance->boxMin;
    instance->savedBoxMax = instance->boxMax;
    instance->slotCount = uint8_t(count);
    instance->extraMatrices = extraCount ? layout.extra : nullptr;
    instance->extraCount = extraCount;
    instance->events = layout.events;
    instance->eventCapacity = layout.events ? QA_EVENT_QUEUE_CAPACITY : 0;

    // Nodes are attached only when they were carved and the model has a root; otherwise nodes and
    // nodeCount keep their constructed values.
    if (layout.nodes && root)
    {
        instance->nodes = layout.nodes;
        instance->nodeCount = nodeCount;
        qActorBuildNodes(model, root, layout.nodes, nullptr, instance);
        GiveFloatBlocks(instance, layout.nodeFloats);
    }
    if (tree)
    {
        instance->flags |= QA_IF_ANIM_TREE;
        qAnimTreeInitPool(instance, layout.pool, count, layout.masks, maskStride, layout.treeFloats);
        instance->sampleBase = layout.samples;
        // The block size is in bytes: nodeCount * sampleFloats * 4, so 30 nodes at 12 floats give
        // 1440 bytes per leaf.
        instance->sampleBlockSize = nodeCount * sampleFloats * 4;
        instance->sampleBlockCount = leaves;
        instance->sampleInUse = layout.inUse;
        instance->active = layout.active;
        instance->previousActive = layout.previous;
        instance->leaves = layout.leaves;
        instance->listCapacity = listCapacity;
    }
    else
        instance->slots = layout.slots;

    // Searches the nodeCount nodes attached above. When a motion node is found, it is marked on
    // both the node and the instance.
    if (NodeInstance* motion = FindMotionNode(instance))
    {
        instance->motionNode = motion;
        motion->flags |= QA_NI_MOTION;
        instance->flags |= QA_IF_MOTION_BONE;
    }
    instance->flags |= uint16_t((flags & QA_IF_NO_SCALE) | QA_IF_NODE_REF_IDENTITY);

    uint32_t serial;
    // Skips 0 after wraparound so that 0 can stand for "no instance" in qActorFromSerial.
    do
        serial = g_nextSerial.fetch_add(1);
    while (serial == 0);
    instance->serial = serial;
    std::lock_guard<std::mutex> lock(g_liveLock);
    // The lock is held only for this insertion. operator[] overwrites any entry already stored
    // under the same serial.
    Live()[serial] = instance;
    return instance;
}

// Removes the instance from the live table, releases morph buffers and the draw override, then
// frees memory according to the creation layout. A single-block instance is freed outright. A
// record-backed instance keeps its record, with its pointers nulled.
void qActorDestroy(ActorInstance* instance)
{
    if (!instance)
        return;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        auto& live = Live();
        // Erasing a serial that is not in the table does nothing.
        live.erase(instance->serial);
        // The table's storage came from the heap that was current at its first use; with no instance
        // left it goes back, so that the heap can be destroyed empty.
        if (live.empty())
            std::unordered_map<uint32_t, ActorInstance*>().swap(live);
    }
    qActorReleaseMorphBuffers(instance);
    qkFree(instance->drawOverride);
    instance->drawOverride = nullptr;
    instance->eventCount = 0;
    if (instance->flags & QA_IF_ONE_BLOCK)
    {
        // The instance itself is the allocation, so nothing may touch it after this call.
        qkFree(instance);
        return;
    }
    qkFree(instance->block);
    // Skinning supplied by the caller stays the caller's to free.
    if (!(instance->flags & QA_IF_CALLER_SKINNING))
        qkFree(instance->skinning);
    instance->block = nullptr;
    instance->skinning = nullptr;
    instance->nodes = nullptr;
    instance->slots = nullptr;
    instance->treeRoot = instance->treePool = nullptr;
}

// Returns null for any serial not currently live, including 0, which is never issued.
ActorInstance* qActorFromSerial(uint32_t serial)
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    auto it = Live().find(serial);
    return it != Live().end() ? it->second : nullptr;
}

// Marks a physics step in progress. A zero step clears the motion delta to the origin and the
// identity quaternion and returns 0. Otherwise it rebuilds the rotation matrix from the
// orientation, which qActorComputeMotion later uses, and returns 1.
int qActorBeginStep(ActorInstance* instance, float frames)
{
    instance->flags |= QA_IF_PHYSICS_STEP;
    if (frames == 0.0f)
    {
        instance->lastStep = 0.0f;
        instance->motionPosition = {0, 0, 0, 1};
        instance->motionOrientation = {0, 0, 0, 1};
        return 0;
    }
    qmQuatToMatrix(instance->rotation, instance->orientation);
    return 1;
}

void qActorGetMotion(const ActorInstance* instance, Vec4* position, Quaternion* orientation)
{
    if (position)
        *position = instance->motionPosition;
    if (orientation)
        *orientation = instance->motionOrientation;
}

// The position change is first taken out of the motion node's frame, then turned by the
// orientation change and by the instance rotation, and finally scaled per axis. For example, a
// rotated result of (1, 0, 0) with scale (2, 1, 1) stores (2, 0, 0, 1).
void qActorComputeMotion(ActorInstance* instance, const Vec4& positionChange,
                         const Quaternion& orientationChange)
{
    const NodeInstance* motion = instance->motionNode;
    Vec4 v = positionChange;
    if (motion)
        qmQuatInverseRotate(v, motion->orientation, v);
    qmQuatRotateVector(v, orientationChange, v);
    Vec4 r;
    qmMatRotateVector(r, instance->rotation, v);
    instance->motionPosition = {r.x * instance->scale.x, r.y * instance->scale.y, r.z * instance->scale.z,
                                1.0f};
    qmQuatNormalise(instance->motionOrientation, orientationChange);
}

// Accumulates onto the current delta and leaves w unchanged: from (1, 0, 0) to (3, 0, 0) adds 2 to
// x.
void qActorAddMotion(const Vec4& from, const Vec4& to, ActorInstance* instance)
{
    instance->motionPosition.x += to.x - from.x;
    instance->motionPosition.y += to.y - from.y;
    instance->motionPosition.z += to.z - from.z;
}

void qActorSetGroupSelection(ActorInstance* instance, uint32_t group, uint32_t set, uint32_t parameter)
{
    // Only groups 0 to 2 exist. The draw code treats a selection of 0 as hiding the group.
    if (group >= 3)
        return;
    instance->groupSelection[group] = set;
    instance->groupParameters[group] = parameter;
}

const uint8_t* qActorFindEarliestAnim(const ActorModel* model, int32_t* start)
{
    const uint8_t* best = nullptr;
    for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
    {
        const uint8_t* anim = qActorAnim(model, a);
        // The strict less-than keeps the lower-indexed animation when two share a start time.
        if (anim && (!best || qaI32(anim, QA_ANIM_START) < qaI32(best, QA_ANIM_START)))
            best = anim;
    }
    // `start` is written only when an animation is found.
    if (best && start)
        *start = qaI32(best, QA_ANIM_START);
    return best;
}

const uint8_t* qActorFindAnimByHash(const ActorModel* model, uint32_t hash)
{
    for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
        if (const uint8_t* anim = qActorAnim(model, a); anim && qaU32(anim, QA_ANIM_NAME_HASH) == hash)
            return anim;
    return nullptr;
}

// Animations of a group are stored consecutively, and the head records how many variants follow,
// so the loop jumps whole groups. For example, a head at 0 with 3 variants puts the next head at
// 3. A matching head at 4 with 3 variants returns animation 5 for index 1 and null for index 3. A
// negative index picks a variant at random. A null animation ends the search.
const uint8_t* qActorFindAnimVariant(const ActorModel* model, uint32_t group, int32_t index)
{
    const uint32_t count = qActorAnimCount(model);
    for (uint32_t a = 0; a < count;)
    {
        const uint8_t* anim = qActorAnim(model, a);
        if (!anim)
            return nullptr;
        const uint32_t variants = qaU8(anim, QA_ANIM_VARIANTS);
        if (qaU32(anim, QA_ANIM_GROUP_HASH) == group)
        {
            if (!variants)
                return nullptr;
            if (index < 0)
                index = qRandom() % int32_t(variants);
            return uint32_t(index) < variants ? qActorAnim(model, a + uint32_t(index)) : nullptr;
        }
        a += variants ? variants : 1;
    }
    return nullptr;
}

int32_t qAnimTimeAt(const uint8_t* anim, float fraction)
{
    const int32_t start = qaI32(anim, QA_ANIM_START), end = qaI32(anim, QA_ANIM_END);
    // The fraction is not clamped, and the product is truncated toward zero: start 10, end 30 and
    // fraction 0.5 give 20.
    return start + int32_t(float(end - start) * fraction);
}

float qAnimFractionOf(const uint8_t* anim, int32_t time)
{
    const int32_t start = qaI32(anim, QA_ANIM_START), end = qaI32(anim, QA_ANIM_END);
    // A zero-length animation gives 0. With start 10 and end 30, time 20 gives 0.5.
    return end != start ? float(time - start) / float(end - start) : 0.0f;
}

const uint8_t* qActorAnimAtTime(const ActorModel* model, int32_t time)
{
    for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
    {
        const uint8_t* anim = qActorAnim(model, a);
        // Both ends are inclusive, so at a shared boundary the lower-indexed animation wins.
        if (anim && qaI32(anim, QA_ANIM_START) <= time && time <= qaI32(anim, QA_ANIM_END))
            return anim;
    }
    return nullptr;
}

int32_t qActorAnimIndex(const ActorModel* model, const uint8_t* anim)
{
    // Fast path: the index stored in the record. If the model does not hold the record there, a
    // linear search follows, and the result is -1 when the record is not in the model at all.
    const uint32_t stored = qaU32(anim, QA_ANIM_INDEX);
    if (qActorAnim(model, stored) == anim)
        return int32_t(stored);
    for (uint32_t a = 0; a < qActorAnimCount(model); ++a)
        if (qActorAnim(model, a) == anim)
            return int32_t(a);
    return -1;
}
