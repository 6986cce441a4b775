// Anim-tree resource application.
#include "actor/qActorApplyAnimTree.h"

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"

#include <cmath>

namespace
{
// Applies an anim-tree resource to an instance's tree in a fixed order. First the root's current
// children are either removed outright (blendTime 0) or faded to zero and flagged for removal.
// Then the resource's blend, leaf and phase lists each add nodes under parents found by key, and
// finally the mask list writes mask bytes into nodes that already exist. Records are read at fixed
// strides per list (blend 80, leaf 92, phase 80, mask 52 bytes); in the first three lists, offset
// 68 holds the parent key. kWeightMode picks the weight-mode bits out of a record's flags for
// qAnimTreeSetWeight.
constexpr uint32_t kBlendSize = 80, kLeafSize = 92, kPhaseSize = 80, kMaskSize = 52;
constexpr uint32_t kWeightMode = 0x3000;

// When the instance has a look-up callback, its answer is final, null included, and source is
// never searched. Otherwise the source's animations are scanned in order and the first whose name
// hash matches wins.
const uint8_t* FindAnim(ActorInstance* instance, const ActorModel* source, uint32_t hash)
{
    if (instance->animLookup)
        return instance->animLookup(instance->animLookupContext, hash);
    if (!source)
        return nullptr;
    for (uint32_t i = 0; i < qActorAnimCount(source); ++i)
    {
        const uint8_t* anim = qActorAnim(source, i);
        if (anim && qaU32(anim, QA_ANIM_NAME_HASH) == hash)
            return anim;
    }
    return nullptr;
}

// A key not present in the tree falls back to the root, so a record whose parent is absent, or not
// created yet because it comes later in the lists, attaches at the top level.
AnimTreeNode* ParentOf(ActorInstance* instance, uint32_t key)
{
    AnimTreeNode* found = qAnimTreeFindNode(instance, key, nullptr);
    return found ? found : instance->treeRoot;
}

// The key of record i of a list: node key of blend and phase records, animation name hash of leaves.
bool ListHasKey(const AnimTreeResource* resource, int32_t list, uint32_t key)
{
    // A mask record's list index outside 0..2 matches nothing, so the mask list itself, or any
    // other index, can never be named as a target.
    if (list < 0 || list > 2)
        return false;
    uint32_t count = 0;
    const uint8_t* records = qAnimTreeResourceList(resource, uint32_t(list), &count);
    // Each list has its own stride, so record i starts at i × size; for example, leaf record 3
    // starts at byte 276.
    const uint32_t size = list == 0 ? kBlendSize : list == 1 ? kLeafSize : kPhaseSize;
    for (uint32_t i = 0; records && i < count; ++i)
        if (qaU32(records + i * size, 64) == key)
            return true;
    return false;
}

NodeInstance* FindActorNode(ActorInstance* instance, uint32_t hash)
{
    if (!instance->nodes)
        return nullptr;
    // The scan is capped at the smaller of the first node's subtreeSize and nodeCount; for
    // example, a subtree size of 12 with 10 nodes scans 10, so the count cannot run past the
    // array.
    const uint32_t n = instance->nodes[0].subtreeSize < instance->nodeCount ? instance->nodes[0].subtreeSize
                                                                            : instance->nodeCount;
    for (uint32_t i = 0; i < n; ++i)
        if (instance->nodes[i].nameHash == hash)
            return &instance->nodes[i];
    return nullptr;
}
} // namespace

uint8_t qActorMaskByte(float weight)
{
    if (weight < 0.0f)
        return 255;
    // A NaN weight fails both tests (NaN < 0 and NaN <= 1 are false) and maps to 254, like weights
    // above 1; for example, 0.5 gives lround(127.0) = 127.
    if (!(weight <= 1.0f))
        return 254;
    return uint8_t(std::lround(weight * 254.0f));
}

int qActorApplyAnimTree(ActorInstance* instance, const ActorModel* source, const AnimTreeResource* resource,
                        float blendTime)
{
    if (!instance || !instance->treeRoot || !resource)
        return 0;
    AnimTreeNode* root = instance->treeRoot;
    // Only an exact zero takes the removal path; any other value, negative included, fades the
    // existing children instead.
    if (blendTime == 0.0f)
        qAnimTreeRemoveNode(instance, nullptr);
    else if (AnimTreeNode* first = root->firstChild)
    {
        AnimTreeNode* c = first;
        // The root's children form a circular sibling list, so the loop stops when it comes back
        // to the first child.
        do
        {
            qAnimTreeSetWeight(c, 0.0f, blendTime, -1.0f, 0x1000);
            if (c->kind == QA_TN_BLEND)
                c->record += 1; // searches for the old key find the new nodes only
            c->flags |= QA_TF_REMOVE_AT_ZERO;
            c = c->next;
        } while (c != first);
    }

    uint32_t count = 0;
    const uint8_t* blends = qAnimTreeResourceList(resource, 0, &count);
    for (uint32_t i = 0; blends && i < count; ++i)
    {
        const uint8_t* r = blends + i * kBlendSize;
        const uint32_t parentKey = qaU32(r, 68);
        // A blend record with a zero parent key creates no node at all.
        if (!parentKey)
            continue;
        AnimTreeNode* child = qAnimTreeCreateNode(instance, ParentOf(instance, parentKey));
        // A failed creation stops the whole apply, so the later lists and all masks are skipped.
        if (!child)
            return 0;
        const uint32_t flags = qaU32(r, 76);
        qAnimTreeSetBlend(instance, child, qaU32(r, 64), flags);
        // Only blend nodes fade in over blendTime when it is positive; leaf and phase nodes below
        // get their weight at once.
        if (blendTime > 0.0f)
            qAnimTreeSetWeight(child, qaF32(r, 72), blendTime, 0.0f, flags & kWeightMode);
        else
            qAnimTreeSetWeight(child, qaF32(r, 72), 0.0f, -1.0f, flags & kWeightMode);
    }

    const uint8_t* leaves = qAnimTreeResourceList(resource, 1, &count);
    for (uint32_t i = 0; leaves && i < count; ++i)
    {
        const uint8_t* r = leaves + i * kLeafSize;
        const uint8_t* anim = FindAnim(instance, source, qaU32(r, 64));
        // A leaf whose animation cannot be resolved is skipped silently and does not count as a
        // failure.
        if (!anim)
            continue;
        AnimTreeNode* child = qAnimTreeCreateNode(instance, ParentOf(instance, qaU32(r, 68)));
        if (!child)
            return 0;
        const uint32_t flags = qaU32(r, 84);
        const float rate = qaF32(r, 76);
        // The record's rate is passed inverted; for example, a rate of 2 gives 0.5.
        qAnimTreeSetAnim(instance, child, anim, 1.0f / rate, qaF32(r, 80), flags, int8_t(qaI32(r, 88)));
        qAnimTreeSetWeight(child, qaF32(r, 72), 0.0f, -1.0f, flags & kWeightMode);
    }

    const uint8_t* phases = qAnimTreeResourceList(resource, 2, &count);
    for (uint32_t i = 0; phases && i < count; ++i)
    {
        const uint8_t* r = phases + i * kPhaseSize;
        AnimTreeNode* child = qAnimTreeCreateNode(instance, ParentOf(instance, qaU32(r, 68)));
        if (!child)
            return 0;
        const uint32_t flags = qaU32(r, 76);
        // Phase records pass the key at 64 with their flags; the null list, zero count and 0x20
        // are the same for every phase node.
        qAnimTreeSetPhaseNode(instance, child, qaU32(r, 64), flags, nullptr, 0, 0x20);
        qAnimTreeSetWeight(child, qaF32(r, 72), 0.0f, -1.0f, flags & kWeightMode);
    }

    const uint8_t* masks = qAnimTreeResourceList(resource, 3, &count);
    for (uint32_t i = 0; masks && i < count; ++i)
    {
        const uint8_t* r = masks + i * kMaskSize;
        // Mask record fields: actor node name hash at 32, tree node key at 36, list index at 40,
        // weight at 44, flags at 48.
        NodeInstance* actorNode = FindActorNode(instance, qaU32(r, 32));
        if (!actorNode)
            continue;
        const uint32_t key = qaU32(r, 36);
        // The key must appear in the list the record names, so a mask only targets a node that
        // this resource declares.
        if (!ListHasKey(resource, qaI32(r, 40), key))
            continue;
        AnimTreeNode* node = qAnimTreeFindNode(instance, key, nullptr);
        // Nodes without a mask array cannot take a mask and are passed over.
        if (!node || !node->mask)
            continue;
        const uint8_t value = qActorMaskByte(qaF32(r, 44));
        const uint32_t flags = qaU32(r, 48);
        // The node's own byte is written directly after the default-mask flag is cleared;
        // qAnimTreeSetMask is used only for its direct children.
        node->flags &= ~QA_TF_DEFAULT_MASK;
        node->mask[actorNode->ownIndex] = value;
        // With QA_TF_SUBTREE set, each child in the node's circular child list gets the same byte
        // for this actor node's index.
        if ((flags & QA_TF_SUBTREE) && node->firstChild)
        {
            AnimTreeNode* c = node->firstChild;
            do
            {
                qAnimTreeSetMask(instance, c, actorNode->ownIndex, value, flags);
                c = c->next;
            } while (c != node->firstChild);
        }
    }
    return 1;
}
