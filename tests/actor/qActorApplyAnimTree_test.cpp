// Anim-tree resources applied to an instance: blend times, fades, keys of the fading copies, leaves from the
// source model or the instance's look-up, phase nodes, masks, running out of nodes.
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorApplyAnimTree.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using B = ActorImageBuilder;

// Two nodes, knee under hip, and two animations, walk and run, over frames 0 to 10 with position
// keys at 0 and 10.
std::vector<uint8_t> Model()
{
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    b.AddNode(1, "knee", 1, hip);
    for (const char* name : {"walk", "run"})
    {
        const uint32_t a = b.AddAnim(name, 0, 10, 0, 2);
        b.SetKeys(b.SetTracks(a, 0), B::Position, {0, 10}, {1, 0, 0, 1, 0, 0});
    }
    return b.Build();
}

// An "AnimTree" image: the four lists after an 88-byte header.
struct TreeImage
{
    // Build writes each list's count at 72 + 4 × list and, for a list that is not empty, its
    // offset from the image start at 56 + 4 × list.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(88, 0);
    uint32_t counts[4] = {};
    std::vector<std::vector<uint8_t>> lists[4];
    void Add(uint32_t list, std::vector<uint8_t> record) { lists[list].push_back(std::move(record)); }
    static void Put(std::vector<uint8_t>& r, uint32_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); }
    static void PutF(std::vector<uint8_t>& r, uint32_t at, float v) { std::memcpy(r.data() + at, &v, 4); }
    // A blend record is 80 bytes: key at 64, parent key at 68, weight at 72, flags at 76, and
    // zeros before.
    void Blend(uint32_t key, uint32_t parent, float weight, uint32_t flags = 0)
    {
        std::vector<uint8_t> r(80, 0);
        Put(r, 64, key), Put(r, 68, parent), PutF(r, 72, weight), Put(r, 76, flags);
        Add(0, r);
    }
    // A leaf record is 92 bytes, keyed by the animation's name hash, with its rate at 76 and all
    // ones at 88.
    void Leaf(const char* anim, uint32_t parent, float weight, float rate = 1.0f)
    {
        std::vector<uint8_t> r(92, 0);
        Put(r, 64, qkNameHash(anim)), Put(r, 68, parent), PutF(r, 72, weight), PutF(r, 76, rate);
        Put(r, 88, uint32_t(-1));
        Add(1, r);
    }
    void Phase(uint32_t key, uint32_t parent, float weight)
    {
        std::vector<uint8_t> r(80, 0);
        Put(r, 64, key), Put(r, 68, parent), PutF(r, 72, weight);
        Add(2, r);
    }
    // A mask record is 52 bytes: node hash at 32, target key at 36, list index at 40, weight at
    // 44, flags at 48. In these tests, list 0 names blends and list 1 leaves.
    void Mask(const char* node, uint32_t key, int32_t list, float weight, uint32_t flags = 0)
    {
        std::vector<uint8_t> r(52, 0);
        Put(r, 32, qkNameHash(node)), Put(r, 36, key), Put(r, 40, uint32_t(list)), PutF(r, 44, weight);
        Put(r, 48, flags);
        Add(3, r);
    }
    // Lists are appended in order 0 to 3. Example: one blend and one leaf place the blend list at
    // 88 and the leaf list at 168. res points into bytes, so the TreeImage must outlive it.
    AnimTreeResource Build()
    {
        const uint32_t sizes[4] = {80, 92, 80, 52};
        for (uint32_t l = 0; l < 4; ++l)
        {
            Put(bytes, 72 + 4 * l, uint32_t(lists[l].size()));
            if (lists[l].empty())
                continue;
            Put(bytes, 56 + 4 * l, uint32_t(bytes.size()));
            for (auto& r : lists[l])
                bytes.insert(bytes.end(), r.begin(), r.begin() + sizes[l]);
        }
        AnimTreeResource res;
        res.image = bytes.data();
        res.imageSize = uint32_t(bytes.size());
        return res;
    }
};

struct ApplyTree : CreatedActorTest
{
    // The actor is created with 8 as its count and 8 as its leaf capacity, with anim trees
    // enabled.
    ApplyTree() : CreatedActorTest(Model(), 8, QA_IF_ANIM_TREE, 8) {}
    uint32_t Children(AnimTreeNode* n) { return qAnimTreeChildCount(n); }
};
} // namespace

// A parent key of 1 hangs a record under the tree root. A blend time of 0 clears the earlier
// application, so after two runs the root has a single child.
TEST_F(ApplyTree, BlendTimeZeroEmptiesTheTreeFirst)
{
    TreeImage t;
    t.Blend(0x10, 1, 0.75f);
    t.Blend(0x20, 0x10, 1.0f);
    t.Blend(0x30, 0, 1.0f); // parent key 0: ignored
    t.Leaf("walk", 0x20, 0.5f, 2.0f);
    t.Leaf("missing", 0x20, 1.0f);
    t.Phase(0x40, 0x10, 0.25f);
    AnimTreeResource res = t.Build();
    ASSERT_EQ(qActorApplyAnimTree(actor, model, &res, 0.0f), 1);
    ASSERT_EQ(qActorApplyAnimTree(actor, model, &res, 0.0f), 1);
    AnimTreeNode* root = actor->treeRoot;
    EXPECT_EQ(Children(root), 1u); // the first application was removed
    AnimTreeNode* outer = qAnimTreeFindNode(actor, 0x10, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->parent, root);
    EXPECT_EQ(outer->kind, QA_TN_BLEND);
    EXPECT_EQ(outer->weight, 0.75f);
    AnimTreeNode* inner = qAnimTreeFindNode(actor, 0x20, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent, outer);
    EXPECT_EQ(qAnimTreeFindNode(actor, 0x30, nullptr), nullptr);
    AnimTreeNode* leaf = qAnimTreeFindNode(actor, qkNameHash("walk"), nullptr);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->parent, inner);
    EXPECT_EQ(leaf->weight, 0.5f);
    EXPECT_EQ(Children(inner), 1u); // the missing animation was skipped
    AnimTreeNode* phase = qAnimTreeFindNode(actor, 0x40, nullptr);
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(phase->kind, QA_TN_PHASE);
    EXPECT_EQ(phase->parent, outer);
    EXPECT_EQ(phase->eventMask, 0x20);
}

// With blend time 0.5 s at 1/60 s a frame, there are 30 frames. The old copy falls from 0.8 at
// −0.8/30 a frame, while the new node rises from 0 toward 0.8 at the same speed.
TEST_F(ApplyTree, BlendTimeFadesOldChildrenOutAndNewBlendNodesIn)
{
    TreeImage t;
    t.Blend(0x10, 1, 0.8f);
    t.Leaf("walk", 0x10, 1.0f);
    AnimTreeResource res = t.Build();
    ASSERT_EQ(qActorApplyAnimTree(actor, model, &res, 0.0f), 1);
    AnimTreeNode* old = qAnimTreeFindNode(actor, 0x10, nullptr);
    ASSERT_EQ(qActorApplyAnimTree(actor, model, &res, 0.5f), 1);
    // The fading copy answers key + 1; the key finds the new node.
    EXPECT_EQ(qAnimTreeFindNode(actor, 0x11, nullptr), old);
    AnimTreeNode* fresh = qAnimTreeFindNode(actor, 0x10, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(old->target, 0.0f);
    EXPECT_EQ(old->weight, 0.8f);
    EXPECT_TRUE(old->flags & QA_TF_REMOVE_AT_ZERO);
    EXPECT_FLOAT_EQ(old->rate, -0.8f / 30.0f); // over 0.5 s of 1/60 s frames
    EXPECT_EQ(fresh->weight, 0.0f);
    EXPECT_EQ(fresh->target, 0.8f);
    EXPECT_FLOAT_EQ(fresh->rate, 0.8f / 30.0f);
    AnimTreeNode* leaf = fresh->firstChild;
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->weight, 1.0f); // leaves are set at once
}

// With a null model, leaves come only from animLookup, which here answers run for a walk request.
// Once the look-up is removed, no leaf is made.
TEST_F(ApplyTree, LeavesComeFromTheInstanceLookUpWhenItHasOne)
{
    TreeImage t;
    t.Leaf("walk", 1, 1.0f);
    AnimTreeResource res = t.Build();
    static const uint8_t* s_run;
    s_run = qActorFindAnimByHash(model, qkNameHash("run"));
    actor->animLookup = [](void*, uint32_t) { return s_run; };
    ASSERT_EQ(qActorApplyAnimTree(actor, nullptr, &res, 0.0f), 1);
    ASSERT_NE(actor->treeRoot->firstChild, nullptr);
    EXPECT_EQ(actor->treeRoot->firstChild->anim, s_run);
    actor->animLookup = nullptr;
    ASSERT_EQ(qActorApplyAnimTree(actor, nullptr, &res, 0.0f), 1); // no source: nothing
    EXPECT_EQ(actor->treeRoot->firstChild, nullptr);
}

TEST_F(ApplyTree, MaskBytesAndSubtrees)
{
    struct Case
    {
        float weight;
        uint8_t expected;
    } cases[] = {{0.5f, 127}, {1.0f, 254}, {-1.0f, 255}, {0.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qActorMaskByte(c.weight), c.expected) << c.weight;

    TreeImage t;
    t.Blend(0x10, 1, 1.0f);
    t.Leaf("walk", 0x10, 1.0f);
    t.Mask("knee", 0x10, 0, 0.5f, QA_TF_SUBTREE);
    t.Mask("hip", qkNameHash("walk"), 1, 1.0f);
    t.Mask("hip", 0x99, 0, 1.0f);               // no such blend record
    t.Mask("nobody", 0x10, 0, 1.0f);            // no such actor node
    t.Mask("hip", qkNameHash("walk"), 0, 0.0f); // the key is in another list
    AnimTreeResource res = t.Build();
    ASSERT_EQ(qActorApplyAnimTree(actor, model, &res, 0.0f), 1);
    AnimTreeNode* blend = qAnimTreeFindNode(actor, 0x10, nullptr);
    AnimTreeNode* leaf = blend->firstChild;
    NodeInstance* knee = qActorFindNodeByHash(actor->nodes, qkNameHash("knee"));
    NodeInstance* hip = qActorFindNodeByHash(actor->nodes, qkNameHash("hip"));
    EXPECT_EQ(blend->mask[knee->ownIndex], 127);
    EXPECT_EQ(leaf->mask[knee->ownIndex], 127); // the subtree flag reaches the children
    EXPECT_EQ(leaf->mask[hip->ownIndex], 254);
    // No valid record sets hip on the blend, and it reads 255. Writing a mask clears the
    // default-mask flag.
    EXPECT_EQ(blend->mask[hip->ownIndex], 255);
    EXPECT_FALSE(blend->flags & QA_TF_DEFAULT_MASK);
}

// Twelve blends ask for nodes; seven reach the root before the pool runs out, and those made stay
// in place.
TEST_F(ApplyTree, RunningOutOfNodesAnswersZeroAndKeepsWhatWasMade)
{
    TreeImage t;
    for (uint32_t k = 1; k <= 12; ++k)
        t.Blend(0x100 + k, 1, 1.0f);
    AnimTreeResource res = t.Build();
    EXPECT_EQ(qActorApplyAnimTree(actor, model, &res, 0.0f), 0); // a pool of 8
    EXPECT_EQ(Children(actor->treeRoot), 7u);
    EXPECT_NE(qAnimTreeFindNode(actor, 0x107, nullptr), nullptr);
}
