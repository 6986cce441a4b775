// Anim-tree node pool and tree operations: allocation, insertion by priority, move, replace, removal,
// animation, blend and phase set-up, weights and masks, look-ups; the type-21 handlers.
#include "actor/qAnimTree.h"

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qAnimTreeLocal.h"
#include "kernel/services/qkLog.h"

#include <cstring>
#include <new>

namespace
{
// The mask holds one byte per actor node.
uint32_t MaskBytes(const ActorInstance* instance)
{
    return instance->nodeCount;
}

// Every byte set to 255; a node without a mask is left as is.
void FillMask(const ActorInstance* instance, AnimTreeNode* node)
{
    if (node->mask)
        std::memset(node->mask, 255, MaskBytes(instance));
}

// Frees a pool entry that has left the tree.
void FreeEntry(AnimTreeNode* node)
{
    // Only kind, callback, flags and links are reset; weight, mask and the rest wait for
    // qAnimTreeAllocNode. The node must already be out of its parent's ring.
    node->kind = QA_TN_FREE;
    node->callback = nullptr;
    node->flags = 0;
    node->parent = nullptr;
    node->firstChild = nullptr;
    node->previous = node->next = node;
}

// Takes a node out of its parent's ring.
void Unlink(AnimTreeNode* node)
{
    // A node alone in its ring leaves firstChild null; its own children stay attached to it.
    AnimTreeNode* parent = node->parent;
    if (parent && parent->firstChild == node)
        parent->firstChild = node->next != node ? node->next : nullptr;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->previous = node->next = node;
    node->parent = nullptr;
}

// Re-sorts a parent's ring by descending priority (stable).
void SortChildren(AnimTreeNode* parent)
{
    // Copies at most QA_TREE_MAX_CHILDREN children, insertion-sorts them, swapping only on
    // strictly lower priority so equals keep their order, then relinks the ring. Priorities 1, 3a,
    // 3b come out 3a, 3b, 1.
    AnimTreeNode* list[QA_TREE_MAX_CHILDREN];
    uint32_t n = 0;
    AnimTreeNode* first = parent->firstChild;
    if (!first)
        return;
    AnimTreeNode* c = first;
    do
    {
        list[n++] = c;
        c = c->next;
    } while (c != first && n < QA_TREE_MAX_CHILDREN);
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && list[j - 1]->priority < list[j]->priority; --j)
            std::swap(list[j - 1], list[j]);
    for (uint32_t i = 0; i < n; ++i)
    {
        list[i]->next = list[(i + 1) % n];
        list[(i + 1) % n]->previous = list[i];
    }
    parent->firstChild = list[0];
}

// Rates are per tick at 60 ticks a second: weight 0 to 1 over 0.5 s gives 1/30 a tick. A nonzero
// rate below 0.005 is raised to it, so 0.1 over 2 s ends in 20 ticks. A negative startWeight keeps
// the current weight; seconds of 0 or less jumps at once.
void SetWeightOne(AnimTreeNode* node, float target, float seconds, float startWeight)
{
    if (seconds > 0.0f)
    {
        node->target = target;
        if (startWeight >= 0.0f)
            node->weight = startWeight;
        float rate = (target - node->weight) / (seconds * 60.0f);
        if (rate != 0.0f && rate > -0.005f && rate < 0.005f)
            rate = rate < 0.0f ? -0.005f : 0.005f;
        node->rate = rate;
    }
    else
    {
        node->weight = node->target = target;
        node->rate = 0.0f;
    }
}

// Depth first, parent before children, the node itself excluded; the next sibling is read before
// the callback runs. With activeOnly, a silent leaf, at zero weight and target without fading or
// keep flags, is skipped with its children.
void VisitChildren(AnimTreeNode* node, void (*callback)(AnimTreeNode*, void*), void* user, bool activeOnly)
{
    AnimTreeNode* first = node->firstChild;
    if (!first)
        return;
    AnimTreeNode* c = first;
    do
    {
        AnimTreeNode* next = c->next;
        const bool silent = c->kind == QA_TN_LEAF && c->weight <= 0.0f && c->target <= 0.0f &&
                            !(c->flags & (QA_TF_FADING | QA_TF_KEEP_AT_ZERO));
        if (!activeOnly || !silent)
        {
            callback(c, user);
            VisitChildren(c, callback, user, activeOnly);
        }
        c = next;
    } while (c != first);
}

// Preorder, first match wins: a leaf matches its animation's name or group hash, a blend or phase
// node its record value.
AnimTreeNode* Find(AnimTreeNode* node, uint32_t key)
{
    if (node->kind == QA_TN_LEAF && node->anim &&
        (qaU32(node->anim, QA_ANIM_NAME_HASH) == key || qaU32(node->anim, QA_ANIM_GROUP_HASH) == key))
        return node;
    if ((node->kind == QA_TN_BLEND || node->kind == QA_TN_PHASE) && node->record == key)
        return node;
    AnimTreeNode* first = node->firstChild;
    if (!first)
        return nullptr;
    AnimTreeNode* c = first;
    do
    {
        if (AnimTreeNode* found = Find(c, key))
            return found;
        c = c->next;
    } while (c != first);
    return nullptr;
}
} // namespace

void qAnimTreeMarkDirty(AnimTreeNode* node)
{
    for (; node; node = node->parent)
        node->flags |= QA_TF_DIRTY;
}

uint32_t qAnimTreeChildCount(const AnimTreeNode* node)
{
    const AnimTreeNode* first = node->firstChild;
    if (!first)
        return 0;
    uint32_t n = 0;
    const AnimTreeNode* c = first;
    do
    {
        ++n;
        c = c->next;
    } while (c != first);
    return n;
}

// Each entry gets its own maskStride-byte slice of masks set to 255 and, when floatBlocks is
// given, 8 zeroed floats per actor node. Entry 0 becomes the locked blend root with target 1; the
// rest keep their zeroed kind.
void qAnimTreeInitPool(ActorInstance* instance, AnimTreeNode* pool, uint32_t count, uint8_t* masks,
                       uint32_t maskStride, float* floatBlocks)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        AnimTreeNode* n = &pool[i];
        std::memset(static_cast<void*>(n), 0, sizeof(AnimTreeNode));
        n->poolIndex = uint8_t(i);
        n->queued = -1;
        n->mask = masks + size_t(i) * maskStride;
        std::memset(n->mask, 255, maskStride);
        n->previous = n->next = n;
        n->weight = 1.0f;
        qAnimTreeResetMotion(n);
        n->time = -1;
        if (floatBlocks)
        {
            n->floatSample = floatBlocks + size_t(i) * instance->nodeCount * 8;
            std::memset(n->floatSample, 0, size_t(instance->nodeCount) * 32);
        }
    }
    if (count)
    {
        pool[0].kind = QA_TN_BLEND;
        pool[0].flags = QA_TF_LOCKED;
        pool[0].target = 1.0f;
    }
    instance->treeRoot = count ? pool : nullptr;
    instance->treePool = count ? pool : nullptr;
}

// First-fit scan over slotCount entries, null when none is free; the entry's fields are reset, its
// mask filled and the default-mask flag set.
AnimTreeNode* qAnimTreeAllocNode(ActorInstance* instance)
{
    if (!instance || !instance->treePool)
        return nullptr;
    for (uint32_t i = 0; i < instance->slotCount; ++i)
    {
        AnimTreeNode* n = &instance->treePool[i];
        if (n->kind != QA_TN_FREE)
            continue;
        n->kind = QA_TN_FRESH;
        n->target = n->weight = 1.0f;
        n->rate = 0.0f;
        n->parent = n->firstChild = nullptr;
        n->previous = n->next = n;
        n->flags = QA_TF_DEFAULT_MASK;
        n->queued = -1;
        n->priority = 0;
        n->fadeOut = 0.0f;
        n->poolIndex = uint8_t(i);
        n->anim = nullptr;
        n->record = 0;
        n->callback = nullptr;
        n->eventMask = 0;
        n->time = -1;
        qAnimTreeResetMotion(n);
        FillMask(instance, n);
        return n;
    }
    return nullptr;
}

// Siblings stay in descending priority: the node goes before the first sibling at or below its
// priority, so it leads its equals; 5, 3, 1 with a new 3 gives 5, new 3, 3, 1. A full parent
// returns null with the node untouched. The node must be out of any ring.
AnimTreeNode* qAnimTreeInsert(AnimTreeNode* node, AnimTreeNode* parent)
{
    AnimTreeNode* first = parent->firstChild;
    if (!first)
    {
        parent->firstChild = node;
        node->previous = node->next = node;
    }
    else
    {
        if (qAnimTreeChildCount(parent) >= QA_TREE_MAX_CHILDREN)
        {
            qkLog("qAnimTreeInsert: a node has %u children already\n", QA_TREE_MAX_CHILDREN);
            return nullptr;
        }
        AnimTreeNode* at = first;
        bool placed = false;
        do
        {
            if (at->priority <= node->priority)
            {
                placed = true;
                break;
            }
            at = at->next;
        } while (at != first);
        // Before at; every sibling higher puts the node last, which is before the first as well.
        node->next = at;
        node->previous = at->previous;
        at->previous->next = node;
        at->previous = node;
        // When no sibling is lower, at is first again but the node sits at the tail, so placed
        // keeps the head unchanged.
        if (placed && at == first)
            parent->firstChild = node;
    }
    node->parent = parent;
    qAnimTreeMarkDirty(node);
    return node;
}

AnimTreeNode* qAnimTreeCreateNode(ActorInstance* instance, AnimTreeNode* parent)
{
    AnimTreeNode* node = qAnimTreeAllocNode(instance);
    if (!node)
        return nullptr;
    // A full parent sends the entry straight back to the pool.
    if (!qAnimTreeInsert(node, parent ? parent : instance->treeRoot))
    {
        FreeEntry(node);
        return nullptr;
    }
    return node;
}

void qAnimTreeMoveNode(ActorInstance* instance, AnimTreeNode* node, AnimTreeNode* parent)
{
    if (!parent)
        parent = instance->treeRoot;
    AnimTreeNode* old = node->parent;
    // Moving within the same parent is allowed even when full, and re-sorts the node by its
    // priority.
    if (parent != old && qAnimTreeChildCount(parent) >= QA_TREE_MAX_CHILDREN)
    {
        qkLog("qAnimTreeMoveNode: a node has %u children already\n", QA_TREE_MAX_CHILDREN);
        return;
    }
    // Marked before Unlink clears node->parent, so the old ancestors see the change.
    qAnimTreeMarkDirty(old);
    Unlink(node);
    qAnimTreeInsert(node, parent);
}

void qAnimTreeReplaceNode(ActorInstance* instance, AnimTreeNode* old, AnimTreeNode* replacement)
{
    // Closes the replacement's own ring first so it can take old's place.
    if (replacement->parent || replacement->next != replacement)
        Unlink(replacement);
    AnimTreeNode* parent = old->parent;
    replacement->parent = parent;
    if (parent && parent->firstChild == old)
        parent->firstChild = replacement;
    if (instance->treeRoot == old)
        instance->treeRoot = replacement;
    // The old node's children pass over too.
    if (AnimTreeNode* first = old->firstChild)
    {
        AnimTreeNode* c = first;
        do
        {
            c->parent = replacement;
            c = c->next;
        } while (c != first);
        if (!replacement->firstChild)
            replacement->firstChild = first;
        else
        {
            // Splice the two rings.
            AnimTreeNode* a = replacement->firstChild;
            // Joins the rings as the replacement's children followed by old's, each in its own
            // order.
            AnimTreeNode* aLast = a->previous;
            AnimTreeNode* bLast = first->previous;
            aLast->next = first;
            first->previous = aLast;
            bLast->next = a;
            a->previous = bLast;
        }
    }
    // The replacement takes old's place among its siblings, or stands alone when old had none.
    if (old->next != old)
    {
        replacement->next = old->next;
        replacement->previous = old->previous;
        old->previous->next = replacement;
        old->next->previous = replacement;
    }
    else
        replacement->next = replacement->previous = replacement;
    old->next = old->previous = old;
    old->firstChild = nullptr;
    FreeEntry(old);
    qAnimTreeMarkDirty(replacement);
    // The replacement may carry a different priority, so the parent's order is rebuilt.
    if (parent)
        SortChildren(parent);
}

AnimTreeNode* qAnimTreeEndNode(ActorInstance* instance, AnimTreeNode* node)
{
    // A negative queued index (-1 after allocation) or one outside the pool means nothing follows:
    // the node and its subtree are removed and null returned. Otherwise the queued entry takes the
    // node's place and children.
    if (node->queued < 0 || uint32_t(node->queued) >= instance->slotCount)
    {
        qAnimTreeRemoveNode(instance, node);
        return nullptr;
    }
    AnimTreeNode* queued = &instance->treePool[node->queued];
    qAnimTreeReplaceNode(instance, node, queued);
    return queued;
}

int qAnimTreeRemoveNode(ActorInstance* instance, AnimTreeNode* node)
{
    if (!node)
        node = instance->treeRoot;
    if (!node)
        return 0;
    qAnimTreeMarkDirty(node);
    int result = 1;
    // Children are copied first, since removing each one rewrites the ring; they go last to first.
    AnimTreeNode* children[QA_TREE_MAX_CHILDREN];
    uint32_t n = 0;
    if (AnimTreeNode* first = node->firstChild)
    {
        AnimTreeNode* c = first;
        do
        {
            children[n++] = c;
            c = c->next;
        } while (c != first && n < QA_TREE_MAX_CHILDREN);
    }
    while (n)
        if (!qAnimTreeRemoveNode(instance, children[--n]))
            result = 0;
    // A locked node survives with its children already gone and answers 0; so does any call whose
    // subtree held a locked node.
    if (node->flags & QA_TF_LOCKED)
        return 0;
    // Event bit 0x2 asks for a removed notice, sent while the node is still linked.
    if (node->eventMask & 0x2)
        qAnimTreeNotify(instance, node, QA_TE_REMOVED);
    Unlink(node);
    FreeEntry(node);
    return result;
}

// Length multiplies the animation's own length unless QA_TF_LENGTH_SECONDS; start is a fraction
// unless QA_TF_START_SECONDS. Key rate 16384 gives 64 x 60 = 3840 units a second, so a span of
// 7680 lasts 2 s; length 1 makes step 1/120 a tick and start 0.5 s becomes phase 0.25. Length 0
// gives step 0.
uint32_t qAnimTreeSetAnim(ActorInstance* instance, AnimTreeNode* node, const uint8_t* anim, float length,
                          float start, uint32_t flags, int8_t loops)
{
    node->kind = QA_TN_LEAF;
    const int32_t span = qaI32(anim, QA_ANIM_END) - qaI32(anim, QA_ANIM_START);
    const uint32_t keyRate = qaU32(anim, QA_ANIM_KEY_RATE);
    const uint32_t perSecond = (keyRate ? 1048576u / keyRate : 0u) * 60u;
    const float own = perSecond ? float(span) / float(perSecond) : 0.0f;
    if (!(flags & QA_TF_LENGTH_SECONDS))
        length *= own;
    node->step = length != 0.0f ? 1.0f / (length * 60.0f) : 0.0f;
    if (flags & QA_TF_START_SECONDS)
        start = own != 0.0f ? start / own : 0.0f;
    node->phase = start;
    FillMask(instance, node);
    node->loops = loops;
    node->anim = anim;
    node->flags = flags | QA_TF_DEFAULT_MASK;
    qAnimTreeMarkDirty(node);
    // The animation's additive flag overrides the caller's QA_TF_ADDITIVE_ANIM bit; QA_TF_ADDITIVE
    // is only added here, never cleared.
    if (qaU16(anim, QA_ANIM_FLAGS) & QA_AF_ADDITIVE)
        node->flags |= QA_TF_ADDITIVE_ANIM;
    else
        node->flags &= ~QA_TF_ADDITIVE_ANIM;
    if (node->flags & QA_TF_ADDITIVE_ANIM)
        node->flags |= QA_TF_ADDITIVE;
    qAnimTreeResetMotion(node);
    return node->flags;
}

// record becomes the key qAnimTreeFindNode matches for this node.
void qAnimTreeSetBlend(ActorInstance* instance, AnimTreeNode* node, uintptr_t record, uint32_t flags)
{
    node->record = record;
    node->anim = nullptr;
    node->flags = flags | QA_TF_DEFAULT_MASK;
    node->kind = QA_TN_BLEND;
    qAnimTreeMarkDirty(node);
    FillMask(instance, node);
    if (node->flags & QA_TF_ADDITIVE_ANIM)
        node->flags |= QA_TF_ADDITIVE;
    qAnimTreeResetMotion(node);
}

// A phase node is a blend node with phase starting at 0, step 1 and an event callback.
void qAnimTreeSetPhaseNode(ActorInstance* instance, AnimTreeNode* node, uintptr_t record, uint32_t flags,
                           QaTreeCallback callback, uint32_t user, uint16_t eventMask)
{
    qAnimTreeSetBlend(instance, node, record, flags);
    node->kind = QA_TN_PHASE;
    node->phase = 0.0f;
    node->step = 1.0f;
    node->callback = callback;
    node->user = user;
    node->eventMask = eventMask;
}

namespace
{
// Carries the weight arguments through the visitor's void pointer, since the callback cannot
// capture them.
struct WeightArgs
{
    float target, seconds, start;
};
} // namespace

void qAnimTreeSetWeight(AnimTreeNode* node, float target, float seconds, float startWeight, uint32_t mode)
{
    // Any mode but QA_TF_SUBTREE sets only this node. In subtree mode qAnimTreeVisit reaches the
    // descendants only, so the node's own weight is left as it was.
    if (mode != QA_TF_SUBTREE)
    {
        SetWeightOne(node, target, seconds, startWeight);
        return;
    }
    WeightArgs args{target, seconds, startWeight};
    qAnimTreeVisit(
        node,
        [](AnimTreeNode* n, void* user)
        {
            const WeightArgs* a = static_cast<WeightArgs*>(user);
            SetWeightOne(n, a->target, a->seconds, a->start);
        },
        &args);
}

// An actor-node index past the mask is ignored. Clearing the default-mask flag marks the mask as
// edited; subtree mode gives the node and every descendant the same byte.
void qAnimTreeSetMask(ActorInstance* instance, AnimTreeNode* node, uint32_t actorNode, uint8_t value,
                      uint32_t mode)
{
    if (actorNode >= instance->nodeCount)
        return;
    node->flags &= ~QA_TF_DEFAULT_MASK;
    node->mask[actorNode] = value;
    if (!(mode & QA_TF_SUBTREE))
        return;
    struct Args
    {
        uint32_t index;
        uint8_t value;
    } args{actorNode, value};
    qAnimTreeVisit(
        node,
        [](AnimTreeNode* n, void* user)
        {
            const Args* a = static_cast<Args*>(user);
            n->flags &= ~QA_TF_DEFAULT_MASK;
            n->mask[a->index] = a->value;
        },
        &args);
}

AnimTreeNode* qAnimTreeFindNode(ActorInstance* instance, uint32_t key, AnimTreeNode* start)
{
    if (!start)
        start = instance->treeRoot;
    return start ? Find(start, key) : nullptr;
}

// Every descendant in preorder, the node itself not included; qAnimTreeVisitActive instead always
// visits the node, then only descendants that are not silent.
void qAnimTreeVisit(AnimTreeNode* node, void (*callback)(AnimTreeNode* node, void* user), void* user)
{
    VisitChildren(node, callback, user, false);
}

void qAnimTreeVisitActive(AnimTreeNode* node, void (*callback)(AnimTreeNode* node, void* user), void* user)
{
    callback(node, user);
    VisitChildren(node, callback, user, true);
}

// ---- type 21 ----

namespace
{
// Record sizes of the four lists; list i's offset sits at kListsAt + 4i and its count at kCountsAt
// + 4i, both inside the 88-byte header.
constexpr uint32_t kListRecordSize[4] = {80, 92, 80, 52};
constexpr uint32_t kListsAt = 56, kCountsAt = 72, kTreeHeaderSize = 88;
} // namespace

QkResourceRecord* qFixupAnimTree(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    // A null data pointer gives size 0 and is refused with the short images.
    const uint32_t size = data ? qkResourceEntrySize(package, data) : 0;
    uint8_t* image = static_cast<uint8_t*>(data);
    if (size < kTreeHeaderSize)
    {
        qkLog("qFixupAnimTree: anim tree 0x%08X refused: %u bytes\n", nameHash, size);
        return nullptr;
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        const uint32_t offset = qaU32(image, kListsAt + i * 4);
        const int32_t count = qaI32(image, kCountsAt + i * 4);
        // Checked in 64 bits so count x size cannot wrap: list 1 with 3 records at offset 100
        // needs 100 + 276 = 376 bytes. A nonzero count needs a nonzero offset; an empty list may
        // have offset 0.
        const uint64_t bytes = uint64_t(count < 0 ? 0 : count) * kListRecordSize[i];
        if (count < 0 || (count > 0 && !offset) || (offset && uint64_t(offset) + bytes > size))
        {
            qkLog("qFixupAnimTree: anim tree 0x%08X refused: list %u (%d records at %u) outside %u bytes\n",
                  nameHash, i, count, offset, size);
            return nullptr;
        }
    }
    // The record points into the image rather than copying it; keep is set when given.
    auto* record = new (std::nothrow) AnimTreeResource();
    if (!record)
        return nullptr;
    record->image = image;
    record->imageSize = size;
    if (keep)
        *keep = 1;
    return record;
}

int qDeleteAnimTree(QkResourceRecord* record)
{
    qkLog("In qDeleteAnimTree\n");
    // The image is the kernel's to free; only the native record beside it goes here.
    delete static_cast<AnimTreeResource*>(record);
    return 1;
}

void qAnimTreeInstallHandlers()
{
    qkSetResourceLoadHandler(QA_RES_ANIM_TREE, qFixupAnimTree);
    qkSetResourceReleaseHandler(QA_RES_ANIM_TREE, qDeleteAnimTree);
}

const uint8_t* qAnimTreeResourceList(const AnimTreeResource* resource, uint32_t list, uint32_t* count)
{
    if (!resource || list >= 4)
        return nullptr;
    const uint32_t offset = qaU32(resource->image, kListsAt + list * 4);
    const int32_t n = qaI32(resource->image, kCountsAt + list * 4);
    // Offset 0 gives count 0 and null; otherwise the count is passed on as the fixup validated it.
    if (count)
        *count = offset ? uint32_t(n) : 0;
    return offset ? resource->image + offset : nullptr;
}
