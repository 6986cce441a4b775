// Instances evaluated on the "Animation Task Pool" workers: trees and slots picking random variants from the
// shared generator, one instance per thread at a time (run under ThreadSanitizer).
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using B = ActorImageBuilder;
// Group hash shared by all four variants; the final check expects every instance to still play
// some anim of this group, whichever variant it picked.
const uint32_t kGaitGroup = qkNameHash("gait");
// The same id has to be used when the pool is created and when the parallel loop is run on it.
constexpr uint32_t kAnimationPool = 1;

// A chain of 8 bones with position keys; four variants of "gait", 4 frames each.
std::vector<uint8_t> Chain()
{
    B b(2);
    uint32_t parent = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Each new bone gets the one added before it as its parent, so the eight bones form one
        // chain.
        parent = b.AddNode(1, ("bone" + std::to_string(i)).c_str(), i, parent);
        b.SetNodeFlags(parent, 0x1);
    }
    for (uint8_t v = 0; v < 4; ++v)
    {
        // Variant v owns frames 10v to 10v + 4, so v = 3 spans 30 to 34 and no two variants
        // overlap.
        const uint16_t first = uint16_t(10 * v);
        const uint32_t anim =
            b.AddAnim(("gait" + std::to_string(v)).c_str(), first, first + 4, 0, 8, kGaitGroup, v, 4);
        // Every bone in variant v goes from x = v + 1 to x = v + 2, so over all four variants x
        // stays within 1 to 5, the range checked after the run.
        for (uint32_t node = 0; node < 8; ++node)
            b.SetKeys(b.SetTracks(anim, node), B::Position, {first, uint16_t(first + 4)},
                      {uint16_t(v + 1), 0, 0, uint16_t(v + 2), 0, 0});
    }
    return b.Build();
}

// Reached by every worker through the user value, while each call to Animate touches only the
// instances at its own indices.
struct Work
{
    std::vector<ActorInstance*> actors;
};

// Parallel-for body: it handles count indices from start, stride apart, so with stride 1 that is
// one run of neighbouring instances.
void Animate(uint32_t start, uint32_t count, uint32_t stride, uintptr_t user, uintptr_t)
{
    Work* work = reinterpret_cast<Work*>(user);
    for (uint32_t i = start; i < start + count * stride; i += stride)
    {
        ActorInstance* a = work->actors[i];
        // Tree instances need their three passes in this order: advance, then sample the leaves,
        // then blend. Slot instances take the single animate call.
        if (a->flags & QA_IF_ANIM_TREE)
        {
            qAnimTreeAdvance(a, 1.0f);
            qAnimTreeSampleLeaves(a);
            qAnimTreeBlend(a, 1.0f);
        }
        else
            qActorAnimate(a, 1.0f);
    }
}
} // namespace

TEST(ActorThreads, InstancesWithRandomVariantsOnTwoWorkers)
{
    ActorTestModel loaded(Chain());
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    // Threads, then the task system, then the named pool, then two wanted workers applied by the
    // resize; each step returns 1 on success.
    ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qkInitTaskSystem(256, 64, 3), 1);
    ASSERT_EQ(qkCreateTaskPool(kAnimationPool, 2, "Animation Task Pool"), 1);
    WorkerPool* pool = qkGetKernelWorkerPool();
    ASSERT_NE(pool, nullptr);
    qkSetWantedWorkers(pool, 2);
    ASSERT_EQ(qkResizeWorkerPool(pool), 1);

    Work work;
    // Every instance starts from variant 0, and the random flags let it pick other variants of the
    // group as it plays.
    const uint8_t* first = qActorFindAnimVariant(loaded.model, kGaitGroup, 0);
    for (int i = 0; i < 16; ++i)
    {
        ActorInstance* a;
        // Odd indices get a tree with one leaf and even ones a slot animation, giving 8 of each
        // kind.
        if (i % 2)
        {
            a = qActorCreate(nullptr, loaded.model, 4, 0, QA_IF_ANIM_TREE, 0);
            AnimTreeNode* leaf = qAnimTreeCreateNode(a, nullptr);
            qAnimTreeSetAnim(a, leaf, first, 0.25f, 0.0f, QA_TF_RANDOM | QA_TF_RANDOM_NEW, -1);
        }
        else
        {
            a = qActorCreate(nullptr, loaded.model, 2, 0, 0, 0);
            qActorPlayAnim(a, QA_SLOT_PLAY, first, 2048, -1, 0,
                           QA_SF_REPEAT | QA_SF_RANDOM | QA_SF_RANDOM_NEW, nullptr, nullptr, 1);
        }
        ASSERT_NE(a, nullptr);
        work.actors.push_back(a);
    }
    // Forty frames, each running Animate over all 16 instances on the animation pool, with the
    // Work passed by address as the user value.
    for (int frame = 0; frame < 40; ++frame)
        qkParallelFor(kAnimationPool, "animate actors", 0, uint32_t(work.actors.size()), 1, Animate,
                      reinterpret_cast<uintptr_t>(&work), 0, 0, 1, nullptr);

    for (ActorInstance* a : work.actors)
    {
        for (uint32_t n = 0; n < a->nodeCount; ++n)
        {
            const float x = a->nodes[n].position.x;
            EXPECT_TRUE(x >= 1.0f && x <= 5.0f) << x; // inside some variant's keys
        }
        // A tree instance plays through the first child of its root, and a slot instance through
        // slot 0.
        const uint8_t* playing =
            (a->flags & QA_IF_ANIM_TREE) ? a->treeRoot->firstChild->anim : a->slots[0].anim;
        EXPECT_EQ(qaU32(playing, QA_ANIM_GROUP_HASH), kGaitGroup);
        qActorDestroy(a);
    }
    qkShutdownThreads();
    qkShutdownTaskSystem();
}
