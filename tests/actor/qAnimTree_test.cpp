// Anim trees: the pool after each tree operation, weights and lengths, the child limit, evaluation (blends,
// masks, layered and additive children, fade-out, callbacks), action events of leaves and type 21.
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorEvents.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using B = ActorImageBuilder;
// Every animation in TreeModel is put in this group, so finding a node by the group hash finds any
// leaf.
const uint32_t kPosesGroup = qkNameHash("poses");

// "hip" (0) with a child "knee" (1), both with position keys. Animations (x of both nodes constant):
// "two" x = 2, "four" x = 4, "eight" x = 8, "lift" x = 1 (additive), all [0, 10]; "long" [0, 120];
// "tick" [0, 10] with events on the knee; "many" [0, 50] with 40 kind-1 events.
std::vector<uint8_t> TreeModel(std::vector<B::Event> tickEvents = {})
{
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    b.SetNodeFlags(hip, 0x1);
    const uint32_t knee = b.AddNode(1, "knee", 1, hip);
    b.SetNodeFlags(knee, 0x1);
    // Both nodes get the same x at the first and last frame, so any sample of an animation gives
    // that x whatever the time.
    auto anim = [&](const char* name, int32_t last, uint16_t flags, uint16_t x)
    {
        const uint32_t a = b.AddAnim(name, 0, last, flags, 2, kPosesGroup, 0, 1);
        for (uint32_t node : {0u, 1u})
            b.SetKeys(b.SetTracks(a, node), B::Position, {0, uint16_t(last)}, {x, 0, 0, x, 0, 0});
    };
    anim("two", 10, 0, 2);
    anim("four", 10, 0, 4);
    anim("eight", 10, 0, 8);
    anim("lift", 10, QA_AF_ADDITIVE, 1);
    anim("long", 120, 0, 2);
    anim("tick", 10, 0, 2);
    anim("many", 50, 0, 2);
    // With no events passed in, the knee gets 40 "step" events of kind 1 on frames 11 to 50, all
    // within "many".
    std::vector<B::Event> events = tickEvents;
    if (events.empty())
        for (int f = 1; f <= 40; ++f)
            events.push_back({f + 10, 1, "step"});
    b.SetEvents(knee, events);
    return b.Build();
}

struct Tree : CreatedActorTest
{
    Tree() : CreatedActorTest(TreeModel(), 40, QA_IF_ANIM_TREE, 8) {}
    const uint8_t* Anim(const char* name) { return qActorFindAnimByHash(model, qkNameHash(name)); }
    // A null parent puts the node under the root. The anim gets length 1 and start 0, and the
    // weight is set at once (0 seconds) with no start weight.
    AnimTreeNode* Leaf(const char* name, AnimTreeNode* parent = nullptr, float weight = 1.0f,
                       uint32_t flags = 0, int8_t loops = -1)
    {
        AnimTreeNode* n = qAnimTreeCreateNode(actor, parent);
        EXPECT_NE(n, nullptr);
        qAnimTreeSetAnim(actor, n, Anim(name), 1.0f, 0.0f, flags, loops);
        qAnimTreeSetWeight(n, weight, 0.0f, -1.0f, 0);
        return n;
    }
    // One full evaluation: advance, sample the leaves, blend, in the order the tree needs.
    void Frame(float frames = 1.0f)
    {
        qAnimTreeAdvance(actor, frames);
        qAnimTreeSampleLeaves(actor);
        qAnimTreeBlend(actor, frames);
    }
    // Walks the circular sibling ring from firstChild until it is back at the start. It checks
    // each parent pointer and back link and returns the pool indices in ring order.
    std::vector<int> Children(AnimTreeNode* parent)
    {
        std::vector<int> out;
        if (AnimTreeNode* first = parent->firstChild)
            for (AnimTreeNode* c = first;;)
            {
                out.push_back(c->poolIndex);
                EXPECT_EQ(c->parent, parent);
                EXPECT_EQ(c->next->previous, c);
                c = c->next;
                if (c == first)
                    break;
            }
        return out;
    }
};

// Each Listen call appends (event, pool index), and tests clear it before use.
std::vector<std::pair<int, int>> g_events; // (event, pool index)
// While this is above zero Listen returns 1 and counts it down. In
// CallbackBitsRepeatTheAdvanceWithNoFrames a return of 1 makes the advance run again.
uint32_t g_repeat = 0;
uint32_t Listen(int event, ActorInstance*, AnimTreeNode* node, uint32_t)
{
    g_events.push_back({event, node->poolIndex});
    if (g_repeat)
    {
        --g_repeat;
        return 1;
    }
    return 0;
}

std::vector<std::pair<std::string, int32_t>> g_dispatched;
// Records the node's ownIndex followed by "i" or "x" for the inclusive flag, together with the
// event's frame.
void RecordDispatch(ActorInstance*, NodeInstance* node, const uint8_t* event, const uint8_t*, AnimTreeNode*,
                    int32_t, int32_t, int inclusive)
{
    g_dispatched.push_back(
        {std::to_string(node->ownIndex) + (inclusive ? "i" : "x"), qaI32(event, QA_EVENT_FRAME)});
}
} // namespace

// The rates are per frame at 60 frames a second. Going from 0 to 1 over 10 s would be 1/600 per
// frame, which is raised to 0.005. Over 0.5 s it is 1/30, already above that. With a start weight
// of 0.6 the weight jumps to 0.6 and then falls 0.6/60 = 0.01 per frame.
TEST_F(Tree, WeightSchedules)
{
    struct Case
    {
        float current, target, seconds, startWeight;
        uint32_t mode;
        float weight, goal, rate;
    } cases[] = {
        {0.0f, 1.0f, 10.0f, -1.0f, 0, 0.0f, 1.0f, 0.005f},      // 1/600 raised to 0.005
        {1.0f, 0.0f, 10.0f, -1.0f, 0, 1.0f, 0.0f, -0.005f},     // with its sign
        {0.2f, 0.5f, 0.0f, -1.0f, 0, 0.5f, 0.5f, 0.0f},         // at once
        {0.0f, 1.0f, 0.5f, -1.0f, 0, 0.0f, 1.0f, 1.0f / 30.0f}, // fast enough as it is
        {0.9f, 0.0f, 1.0f, 0.6f, 0, 0.6f, 0.0f, -0.01f},        // the start weight first
        {1.0f, 1.0f, 2.0f, -1.0f, 0, 1.0f, 1.0f, 0.0f},         // nothing to move
    };
    for (const Case& c : cases)
    {
        AnimTreeNode* n = qAnimTreeCreateNode(actor, nullptr);
        n->weight = c.current;
        qAnimTreeSetWeight(n, c.target, c.seconds, c.startWeight, c.mode);
        EXPECT_FLOAT_EQ(n->weight, c.weight) << c.seconds;
        EXPECT_FLOAT_EQ(n->target, c.goal) << c.seconds;
        EXPECT_FLOAT_EQ(n->rate, c.rate) << c.seconds;
    }
    // Mode 0x2000 sets the descendants, not the node.
    AnimTreeNode* parent = qAnimTreeCreateNode(actor, nullptr);
    AnimTreeNode* child = qAnimTreeCreateNode(actor, parent);
    AnimTreeNode* grandchild = qAnimTreeCreateNode(actor, child);
    // With QA_TF_SUBTREE the parent keeps its weight of 1 and every node below it, at any depth,
    // takes 0.25.
    qAnimTreeSetWeight(parent, 0.25f, 0.0f, -1.0f, QA_TF_SUBTREE);
    EXPECT_EQ(parent->weight, 1.0f);
    EXPECT_EQ(child->weight, 0.25f);
    EXPECT_EQ(grandchild->weight, 0.25f);
}

// "long" runs 120 frames, 2 s. Length 0.5 is half of that, 1 s, so the step is 1/60. Length 4 with
// seconds set gives 1/240. A start of 1 s out of 2 s gives phase 0.5, and length 0 gives no step.
TEST_F(Tree, LeafLengthsAndStarts)
{
    struct Case
    {
        float length, start;
        uint32_t flags;
        float step, phase;
    } cases[] = {
        {0.5f, 0.0f, 0, 1.0f / 60.0f, 0.0f},                     // L = 2 s, half of it
        {1.0f, 0.25f, 0, 1.0f / 120.0f, 0.25f},                  // its own length, a phase start
        {4.0f, 0.0f, QA_TF_LENGTH_SECONDS, 1.0f / 240.0f, 0.0f}, // seconds
        {1.0f, 1.0f, QA_TF_START_SECONDS, 1.0f / 120.0f, 0.5f},  // a start in seconds
        {0.0f, 0.0f, 0, 0.0f, 0.0f},                             // no length, no step
    };
    for (const Case& c : cases)
    {
        AnimTreeNode* n = qAnimTreeCreateNode(actor, nullptr);
        const uint32_t flags = qAnimTreeSetAnim(actor, n, Anim("long"), c.length, c.start, c.flags, 2);
        EXPECT_EQ(n->kind, QA_TN_LEAF);
        // The returned flags are the ones passed in plus the default mask and the dirty bit.
        EXPECT_EQ(flags, c.flags | QA_TF_DEFAULT_MASK | QA_TF_DIRTY);
        EXPECT_FLOAT_EQ(n->step, c.step) << c.length;
        EXPECT_FLOAT_EQ(n->phase, c.phase) << c.length;
        EXPECT_EQ(n->loops, 2);
    }
    AnimTreeNode* additive = qAnimTreeCreateNode(actor, nullptr);
    // An anim marked QA_AF_ADDITIVE sets both additive flags on the leaf.
    EXPECT_EQ(qAnimTreeSetAnim(actor, additive, Anim("lift"), 1.0f, 0.0f, 0, -1) &
                  (QA_TF_ADDITIVE | QA_TF_ADDITIVE_ANIM),
              QA_TF_ADDITIVE | QA_TF_ADDITIVE_ANIM);
}

TEST_F(Tree, InsertionByPriorityMoveReplaceAndFind)
{
    AnimTreeNode* root = actor->treeRoot;
    auto make = [&](int8_t priority, AnimTreeNode* parent)
    {
        AnimTreeNode* n = qAnimTreeAllocNode(actor);
        n->priority = priority;
        return qAnimTreeInsert(n, parent);
    };
    // Pool entries are handed out from 1 upward, 0 being the root. A node goes before any sibling
    // of lower priority and ahead of siblings of equal priority. So the second 5 lands before the
    // first, 9 goes to the front, 1 to the back, and the last 5 lands after the 9 but ahead of the
    // older 5s.
    struct Step
    {
        int8_t priority;
        std::vector<int> order;
    } steps[] = {
        {5, {1}},          {5, {2, 1}},          {5, {3, 2, 1}},
        {9, {4, 3, 2, 1}}, {1, {4, 3, 2, 1, 5}}, {5, {4, 6, 3, 2, 1, 5}},
    };
    for (const Step& s : steps)
    {
        make(s.priority, root);
        EXPECT_EQ(Children(root), s.order) << int(s.priority);
    }
    EXPECT_TRUE(root->flags & QA_TF_DIRTY);

    AnimTreeNode* pool = actor->treePool;
    // Moves entry 3 out of the root's ring and makes it the only child of entry 4. The order of
    // the other siblings stays as it was.
    qAnimTreeMoveNode(actor, &pool[3], &pool[4]);
    EXPECT_EQ(Children(root), (std::vector<int>{4, 6, 2, 1, 5}));
    EXPECT_EQ(Children(&pool[4]), (std::vector<int>{3}));

    // 7 takes 4's place, children and ring position; 4's entry is free again.
    AnimTreeNode* fresh = qAnimTreeAllocNode(actor);
    fresh->priority = 9;
    qAnimTreeReplaceNode(actor, &pool[4], fresh);
    EXPECT_EQ(Children(root), (std::vector<int>{7, 6, 2, 1, 5}));
    EXPECT_EQ(Children(fresh), (std::vector<int>{3}));
    EXPECT_EQ(pool[4].kind, QA_TN_FREE);
    // The freed entry 4 is the first one handed out again.
    EXPECT_EQ(qAnimTreeAllocNode(actor), &pool[4]);

    qAnimTreeSetAnim(actor, &pool[3], Anim("four"), 1.0f, 0.0f, 0, -1);
    qAnimTreeSetBlend(actor, &pool[6], 0xB1E4D, 0);
    EXPECT_EQ(qAnimTreeFindNode(actor, qkNameHash("four"), nullptr), &pool[3]);
    // A leaf is found by its anim's group hash as well as by its name hash, and a blend node by
    // the id given to qAnimTreeSetBlend.
    EXPECT_EQ(qAnimTreeFindNode(actor, kPosesGroup, nullptr), &pool[3]);
    EXPECT_EQ(qAnimTreeFindNode(actor, 0xB1E4D, nullptr), &pool[6]);
    EXPECT_EQ(qAnimTreeFindNode(actor, qkNameHash("two"), nullptr), nullptr);
    // With a start node the search stays within that node's subtree, and pool[6] has no "four"
    // below it.
    EXPECT_EQ(qAnimTreeFindNode(actor, qkNameHash("four"), &pool[6]), nullptr);
}

TEST_F(Tree, RemovalCallsBackOnceAndFreesTheEntry)
{
    g_events.clear();
    AnimTreeNode* a = qAnimTreeCreateNode(actor, nullptr);
    AnimTreeNode* b = qAnimTreeCreateNode(actor, nullptr);
    AnimTreeNode* c = qAnimTreeCreateNode(actor, a);
    for (AnimTreeNode* n : {a, b, c})
    {
        n->callback = Listen;
        n->eventMask = 0x2;
    }
    b->eventMask = 0; // no removal bit: no call
    // Removing a removes its child c first, so event 1 (mask bit 0x2) is reported for entry 3 and
    // then for entry 1. b stays as the root's only child.
    EXPECT_EQ(qAnimTreeRemoveNode(actor, a), 1);
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{1, 3}, {1, 1}})); // children first
    EXPECT_EQ(a->kind, QA_TN_FREE);
    EXPECT_EQ(c->kind, QA_TN_FREE);
    EXPECT_EQ(Children(actor->treeRoot), (std::vector<int>{2}));
    // The freed entry is the first one handed out again.
    EXPECT_EQ(qAnimTreeAllocNode(actor), a);

    // The root is locked: its children go, it stays.
    qAnimTreeInsert(a, actor->treeRoot);
    // A null node means the root: all its children are removed, 0 is returned, and the root stays
    // a blend node. No new callbacks are recorded.
    EXPECT_EQ(qAnimTreeRemoveNode(actor, nullptr), 0);
    EXPECT_EQ(actor->treeRoot->firstChild, nullptr);
    EXPECT_EQ(actor->treeRoot->kind, QA_TN_BLEND);
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(Tree, ThirtyThirdChildIsRefused)
{
    // The root takes 32 children. The 33rd is refused with a log line, and the entry allocated for
    // it, 33, is free again.
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(qAnimTreeCreateNode(actor, nullptr), nullptr) << i;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qAnimTreeCreateNode(actor, nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("qAnimTreeInsert: a node has 32 children already"), std::string::npos) << log;
    EXPECT_EQ(actor->treePool[33].kind, QA_TN_FREE);
    EXPECT_EQ(Children(actor->treeRoot).size(), 32u);
    // The limit is per node, so entry 33 can still go under entry 1.
    AnimTreeNode* deeper = qAnimTreeCreateNode(actor, &actor->treePool[1]);
    EXPECT_EQ(deeper, &actor->treePool[33]);
}

TEST_F(Tree, PoolRunsOut)
{
    // With a pool size of 3, two nodes fit under the root and a third is refused.
    ActorInstance* small = qActorCreate(nullptr, model, 3, 0, QA_IF_ANIM_TREE, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(qAnimTreeCreateNode(small, nullptr), nullptr);
    EXPECT_NE(qAnimTreeCreateNode(small, nullptr), nullptr);
    EXPECT_EQ(qAnimTreeCreateNode(small, nullptr), nullptr);
    qActorDestroy(small);
}

// Normal children form a weighted average, for example (2 * 1 + 4 * 3) / 4 = 3.5. A layered child
// blends toward its pose by its weight: 3 + 0.5 * (8 - 3) = 5.5. Additive "lift" adds 0.5 * 1. In
// the last case, starting from the reset sample, "four" at 0.5 and then "eight" at 0.5 give 5, so
// the reset x works out to 0: 0 goes to 2, then to 5.
TEST_F(Tree, BlendsNormalLayeredAndAdditiveChildren)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> normal;
        std::vector<std::pair<const char*, float>> layered; // "lift" is additive
        float expect;
    } cases[] = {
        {{{"two", 1}, {"four", 1}}, {}, 3.0f},
        {{{"two", 1}, {"four", 3}}, {}, 3.5f},
        {{{"two", 1}, {"four", 1}}, {{"eight", 0.5f}}, 5.5f},
        {{{"two", 1}, {"four", 1}}, {{"lift", 0.5f}}, 3.5f},
        {{{"two", 1}}, {}, 2.0f},
        {{}, {{"eight", 0.5f}}, 8.0f}, // one child is copied
        {{},
         {{"eight", 0.5f}, {"four", 0.5f}},
         5.0f}, // from the reset sample: "four" (newest first), "eight"
    };
    for (const Case& c : cases)
    {
        // Clears every child of the root, so each case starts from an empty tree.
        qAnimTreeRemoveNode(actor, nullptr);
        for (auto [name, w] : c.normal)
            Leaf(name, nullptr, w);
        for (auto [name, w] : c.layered)
            Leaf(name, nullptr, w, QA_TF_ADDITIVE);
        Frame();
        EXPECT_FLOAT_EQ(actor->nodes[0].position.x, c.expect) << c.expect;
        EXPECT_FLOAT_EQ(actor->nodes[1].position.x, c.expect) << c.expect;
        EXPECT_NEAR(actor->nodes[0].orientation.w, 1.0f, 1e-5f); // the halving interpolation's rounding
    }
}

// A byte of 255 means no mask call is made. A byte of 0 takes "two" out of that node entirely,
// leaving "four" alone at 4, and 254 leaves it close to the full average of 3.
TEST_F(Tree, MasksScaleChildWeightsPerNode)
{
    struct Case
    {
        uint8_t hipByte, kneeByte;
        float hip, knee;
    } cases[] = {
        {255, 0, 3.0f, 4.0f},                        // the knee takes only "four"
        {255, 127, 3.0f, 2.0f + 2.0f * 2.0f / 3.0f}, // half of "two": 2 x 1/3 + 4 x 2/3
        {0, 255, 4.0f, 4.0f},                        // 255 takes the parent's
        {254, 254, 3.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        qAnimTreeRemoveNode(actor, nullptr);
        AnimTreeNode* two = Leaf("two");
        Leaf("four");
        if (c.hipByte != 255)
            qAnimTreeSetMask(actor, two, 0, c.hipByte, 0);
        if (c.kneeByte != 255)
            qAnimTreeSetMask(actor, two, 1, c.kneeByte, 0);
        Frame();
        EXPECT_NEAR(actor->nodes[0].position.x, c.hip, 1e-5f) << int(c.kneeByte);
        EXPECT_NEAR(actor->nodes[1].position.x, c.knee, 1e-5f) << int(c.kneeByte);
    }
}

TEST_F(Tree, LeafThatEndsFadesOutAndGoes)
{
    g_events.clear();
    // The leaf plays one pass of 10 frames. In these tests event n goes with mask bit 1 << n: 0x1
    // is event 0, 0x80 event 7, and 0x2 the removal, event 1.
    AnimTreeNode* leaf = Leaf("two", nullptr, 1.0f, 0, 1); // 10 frames a pass
    leaf->fadeOut = 0.5f;
    leaf->callback = Listen;
    leaf->eventMask = 0x1 | 0x80 | 0x2;
    int frames = 0;
    while (leaf->kind == QA_TN_LEAF && frames < 20)
    {
        Frame();
        ++frames;
    }
    EXPECT_EQ(leaf->kind, QA_TN_BLEND);
    EXPECT_EQ(frames, 11); // the end is reached in frame 10, the final pose shown, the fade starts after
    EXPECT_TRUE(leaf->flags & QA_TF_FADING);
    // A fadeOut of 0.5 s is 30 frames at 60 frames a second, so the weight falls by 1/30 each
    // frame.
    EXPECT_FLOAT_EQ(leaf->rate, -1.0f / 30.0f);
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{0, 1}, {7, 1}}));
    int fading = 0;
    while (leaf->kind != QA_TN_FREE && fading < 40)
    {
        Frame();
        ++fading;
    }
    // The weight goes from 1 to 0 in 30 frames, then the node is freed and the removal event comes
    // last.
    EXPECT_EQ(fading, 30);
    EXPECT_EQ(g_events.back(), (std::pair<int, int>{1, 1}));
    EXPECT_EQ(actor->treeRoot->firstChild, nullptr);
}

TEST_F(Tree, QueuedNodeTakesOverOrCrossFades)
{
    // Rate 0 makes the queued node take over as soon as the first leaf ends. Rate 0.1 makes a
    // fading blend that holds both leaves.
    for (float rate : {0.0f, 0.1f})
    {
        qAnimTreeRemoveNode(actor, nullptr);
        AnimTreeNode* first = Leaf("two", nullptr, 1.0f, 0, 1);
        AnimTreeNode* next = qAnimTreeAllocNode(actor);
        qAnimTreeSetAnim(actor, next, Anim("four"), 1.0f, 0.0f, 0, -1);
        next->rate = rate;
        first->queued = int8_t(next->poolIndex);
        for (int i = 0; i < 11; ++i)
            Frame();
        if (rate == 0.0f)
        {
            EXPECT_EQ(first->kind, QA_TN_FREE);
            EXPECT_EQ(actor->treeRoot->firstChild, next);
            EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 4.0f);
        }
        else
        {
            AnimTreeNode* fade = actor->treeRoot->firstChild;
            ASSERT_NE(fade, nullptr);
            EXPECT_EQ(fade->kind, QA_TN_BLEND);
            EXPECT_TRUE(fade->flags & QA_TF_FADING);
            EXPECT_EQ(Children(fade), (std::vector<int>{first->poolIndex, next->poolIndex}));
            EXPECT_EQ(first->kind, QA_TN_BLEND);
            EXPECT_FLOAT_EQ(first->rate, -0.1f);
            // The weights move 0.1 per frame, so 12 more frames finish the 10-frame crossfade,
            // after which only the queued node is left under the root.
            for (int i = 0; i < 12; ++i)
                Frame();
            EXPECT_EQ(actor->treeRoot->firstChild, next); // the fade collapsed into the queued node
            EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 4.0f);
        }
    }
}

TEST_F(Tree, CallbackBitsRepeatTheAdvanceWithNoFrames)
{
    g_events.clear();
    AnimTreeNode* leaf = Leaf("long");
    leaf->callback = Listen;
    // Bit 0x10 calls Listen before evaluation. With g_repeat at 1 it returns 1 once, so the
    // advance runs a second time with no frames.
    leaf->eventMask = 0x10; // before evaluation
    g_repeat = 1;
    qAnimTreeAdvance(actor, 1.0f);
    EXPECT_EQ(g_events.size(), 2u);
    // "long" at length 1 steps 1/120 per frame, and the repeated pass adds nothing to that.
    EXPECT_FLOAT_EQ(leaf->phase, 1.0f / 120.0f); // the second pass moved nothing
    EXPECT_EQ(actor->reevaluate, 0u);
}

TEST_F(Tree, EventOnTheFirstFrameFiresOncePerLoop)
{
    ActorTestModel events(TreeModel({{0, 1, "begin"}, {5, 1, "middle"}}));
    ASSERT_NE(events.model, nullptr);
    ActorInstance* a = qActorCreate(nullptr, events.model, 4, 0, QA_IF_ANIM_TREE, 0);
    ASSERT_NE(a, nullptr);
    qSetActionCallbacks(nullptr, nullptr, RecordDispatch);
    g_dispatched.clear();
    AnimTreeNode* leaf = qAnimTreeCreateNode(a, nullptr);
    qAnimTreeSetAnim(a, leaf, qActorFindAnimByHash(events.model, qkNameHash("tick")), 1.0f, 0.0f, 0, -1);
    int begins = 0, middles = 0;
    // "tick" is 10 frames long, so 35 frames cover the start and the wraps at frames 10, 20 and
    // 30. The events at frames 0 and 5 are each expected four times, all on node 1, the knee.
    for (int frame = 0; frame < 35; ++frame)
    {
        qAnimTreeAdvance(a, 1.0f);
        qActorDispatchEvents(a);
        qActorDispatchEvents(a); // nothing is dispatched twice
        for (auto& [where, f] : g_dispatched)
        {
            EXPECT_EQ(where.substr(0, 1), "1");
            (f == 0 ? begins : middles) += 1;
        }
        g_dispatched.clear();
        // The blend pass runs after dispatch, so any events it queues belong to the next frame.
        qAnimTreeBlend(a, 1.0f);
    }
    EXPECT_EQ(begins, 4); // the start and three loops
    EXPECT_EQ(middles, 4);
    qSetActionCallbacks(nullptr, nullptr, nullptr);
    qActorDestroy(a);
}

TEST_F(Tree, FullQueueDropsLaterEvents)
{
    AnimTreeNode* leaf = Leaf("many", nullptr, 1.0f, QA_TF_LENGTH_SECONDS, -1);
    // A length of 1 s plays the 50 frames of "many" at 50 frames a second.
    qAnimTreeSetAnim(actor, leaf, Anim("many"), 60.0f / 60.0f, 0.0f, QA_TF_LENGTH_SECONDS, -1); // 1 s
    qAnimTreeAdvance(actor, 59.0f); // frames 11 to 50 fall inside
    // The queue holds 32 events. The earliest 32 are kept, frames 11 to 42, which is why the last
    // one dispatched is frame 42.
    EXPECT_EQ(actor->eventCount, 32);
    qSetActionCallbacks(nullptr, nullptr, RecordDispatch);
    g_dispatched.clear();
    qActorDispatchEvents(actor);
    EXPECT_EQ(g_dispatched.size(), 32u);
    EXPECT_EQ(g_dispatched.back().second, 42);
    qSetActionCallbacks(nullptr, nullptr, nullptr);
}

TEST(AnimTreeResource, FixupChecksListsAndReleaseLogs)
{
    qAnimTreeInstallHandlers();
    // A zeroed image with room for a header, an 80-byte blend record and a 92-byte leaf record.
    // The words at 56 and 60 give the offsets of the two records, and the words at 72 and 76 their
    // counts.
    std::vector<uint8_t> image(88 + 80 + 92, 0);
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    put(56, 88);      // one blend record
    put(60, 88 + 80); // one leaf record
    put(72, 1);
    put(76, 1);
    auto good = std::make_unique<ActorTestModel>(image, "ANMT", QA_RES_ANIM_TREE);
    ASSERT_NE(good->record, nullptr) << good->log;
    auto* resource = static_cast<AnimTreeResource*>(good->record);
    uint32_t count = 0;
    // List 1 is expected at the leaf record's offset with a count of 1. List 2 yields null with
    // the count set to 0.
    EXPECT_EQ(qAnimTreeResourceList(resource, 1, &count), resource->image + 88 + 80);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(qAnimTreeResourceList(resource, 2, &count), nullptr);
    EXPECT_EQ(count, 0u);
    testing::internal::CaptureStderr();
    good.reset();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("In qDeleteAnimTree\n"), std::string::npos) << log;
    struct Bad
    {
        uint32_t at, value;
    } bad[] = {{76, 2}, {60, 250}, {80, 1}, {84, 0xFFFFFFFF}};
    // Each case changes one header word of a good image, and each must be refused with a
    // "qFixupAnimTree: anim tree" log line.
    for (const Bad& b : bad)
    {
        std::vector<uint8_t> broken = image;
        std::memcpy(broken.data() + b.at, &b.value, 4);
        ActorTestModel refused(broken, "ANMT", QA_RES_ANIM_TREE);
        EXPECT_EQ(refused.record, nullptr) << b.at;
        EXPECT_NE(refused.log.find("qFixupAnimTree: anim tree"), std::string::npos) << refused.log;
    }
    qkSetResourceLoadHandler(QA_RES_ANIM_TREE, nullptr);
}

TEST_F(Tree, PhaseNodeSumsItsChildrenAndTurnsInTheBlendPass)
{
    AnimTreeNode* phase = qAnimTreeCreateNode(actor, nullptr);
    // A phase node with QA_TF_SUM_CHILDREN takes as its weight the sum of its children's weights,
    // 0.25 + 0.5 = 0.75. Its phase moves only in the blend pass.
    qAnimTreeSetPhaseNode(actor, phase, 0x77, QA_TF_SUM_CHILDREN, nullptr, 0, 0);
    EXPECT_EQ(phase->kind, QA_TN_PHASE);
    Leaf("two", phase, 0.25f);
    Leaf("four", phase, 0.5f);
    EXPECT_EQ(qAnimTreeFindNode(actor, 0x77, nullptr), phase);
    qAnimTreeAdvance(actor, 1.0f);
    EXPECT_EQ(phase->phase, 0.0f); // not in the advance pass
    qAnimTreeSampleLeaves(actor);
    qAnimTreeBlend(actor, 1.0f);
    EXPECT_FLOAT_EQ(phase->phase, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(phase->weight, 0.75f);
    // The children's weights are normalised by their sum, (0.5 * 4 + 0.25 * 2) / 0.75 = 10/3.
    EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 4.0f * 2.0f / 3.0f + 2.0f / 3.0f); // "four" first, then 1/3
    // After 90 frames of 1/60 the phase has reached 1.5, and it wraps to 0.5.
    for (int i = 0; i < 89; ++i)
        Frame();
    EXPECT_NEAR(phase->phase, 0.5f, 1e-4f); // wrapped into [0, 1)
}
