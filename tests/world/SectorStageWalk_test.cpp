// The sector's stage walk from one stage to the next: each stage follows the rings as they stand when it
// starts, and every behaviour of a node is told, however many it has.
#include <gtest/gtest.h>

#include "world/CFEntityClass.h"
#include "world/NodeLinks.h"
#include "world/Transform.h"
#include "world/SectorTestWorld.h"

namespace
{

using StageWalk = SectorWorld;

TEST_F(StageWalk, EachStageFollowsTheRingsAsTheyStandWhenItStarts)
{
    enum class Change
    {
        None,
        AddedBetween,   // a new node joins the sector between the stages
        AddedDuringOne, // a's behaviour makes a new node in the sector during stage 1
        Refiled,        // a goes to the end of its ring
        Released,       // b is destroyed
        Moved,          // b moves to another sector
        SlotTakenAgain, // b is destroyed and a new node takes its slot
        ReleasedDuring, // a's behaviour destroys b during stage 2, before b's turn
    };
    struct Case
    {
        Change change;
        std::vector<std::string> stageTwo;
    };
    const std::vector<std::string> caughtUp = {"c.stage0", "c.stage1", "c.stage2"};
    const Case cases[] = {
        {Change::None, {"a.stage2", "b.stage2"}},
        {Change::AddedBetween, {"a.stage2", "b.stage2", "c.stage0", "c.stage1", "c.stage2"}},
        {Change::AddedDuringOne, {"a.stage2", "b.stage2", "c.stage0", "c.stage1", "c.stage2"}},
        {Change::Refiled, {"b.stage2", "a.stage2"}},
        {Change::Released, {"a.stage2"}},
        {Change::Moved, {"a.stage2"}},
        {Change::SlotTakenAgain, {"a.stage2", "c.stage0", "c.stage1", "c.stage2"}},
        {Change::ReleasedDuring, {"a.stage2", "b.leave"}}, // b hears it leave, never stage 2
    };
    Sector* s = SectorAt(1);
    for (const Case& c : cases)
    {
        const int index = int(&c - cases);
        CFWorldNode* a = MakeNode("a");
        CFWorldNode* b = MakeNode("b");
        CFWorldNode* made = nullptr;
        ProbeBehaviour* aProbe = Attach(a, "a");
        Attach(b, "b");
        a->LinkAsSibling(s, nullptr);
        b->LinkAsSibling(s, nullptr);
        auto makeC = [&]
        {
            made = MakeNode("c");
            Attach(made, "c");
            made->LinkAsSibling(s, nullptr);
        };
        if (c.change == Change::AddedDuringOne)
            aProbe->onStage = [&](int32_t stage)
            {
                if (stage == 1 && !made)
                    makeC();
            };
        if (c.change == Change::ReleasedDuring)
            aProbe->onStage = [&](int32_t stage)
            {
                if (stage == 2 && b)
                {
                    b->Release();
                    b = nullptr;
                }
            };
        s->InitialiseStage(1);
        TakeLog();
        const uint8_t bPage = b->page, bSlot = b->slot;
        switch (c.change)
        {
        case Change::None:
        case Change::AddedDuringOne:
        case Change::ReleasedDuring:
            break;
        case Change::AddedBetween:
            makeC();
            break;
        case Change::Refiled:
            s->RemoveFromCategory(a);
            s->AddToCategory(a, 0);
            break;
        case Change::Released:
            b->Release();
            b = nullptr;
            break;
        case Change::Moved:
            b->LinkAsSibling(SectorAt(2), nullptr);
            break;
        case Change::SlotTakenAgain:
            b->Release();
            b = nullptr;
            makeC();
            EXPECT_EQ(made->page, bPage) << index;
            EXPECT_EQ(made->slot, bSlot) << index;
            break;
        }
        TakeLog(); // what the change itself told
        s->InitialiseStage(2);
        EXPECT_EQ(TakeLog(), c.stageTwo) << index;
        aProbe->onStage = nullptr;
        for (CFWorldNode* n : {a, b, made})
            if (n)
                n->Release();
        TakeLog();
    }
}

TEST_F(StageWalk, EveryBehaviourOfANodeIsToldBeyondTheFirstFew)
{
    // A node that is neither enabled nor dormant turns dormant at stage 4, telling each behaviour first.
    for (const int count : {1, 8, 9, 13})
    {
        CFWorldNode* n = MakeNode("n", 0, false, 0);
        std::vector<std::string> dormant, staged;
        for (int i = 0; i < count; ++i)
        {
            const std::string name = "b" + std::to_string(i);
            Attach(n, name.c_str());
            dormant.push_back(name + ".dormant1");
            staged.push_back(name + ".stage4");
        }
        n->InitialiseStage(world, 4);
        std::vector<std::string> expect = dormant;
        expect.insert(expect.end(), staged.begin(), staged.end());
        EXPECT_EQ(TakeLog(), expect) << count;
        // Without the behaviour layer nothing frees the further blocks; the probes are the fixture's.
        n->Behaviours().FreeChain();
        n->Release();
    }
}

// An entity class that notes the stages its references are resolved in.
class StageNotingClass : public CFEntityClass
{
  public:
    int ResolveReferences(void*, void*, int32_t flag) override
    {
        stages.push_back(flag);
        return 0;
    }
    std::vector<int32_t> stages;
};

TEST_F(StageWalk, NodesWithoutBehavioursStillGetTheirOwnStageWork)
{
    // The load's walk, one stage at a time, over a node that has no behaviours (or only a class), in
    // a ring with a probed node before and after it: what the node's own stages do still happens.
    enum class Bare
    {
        Enabled,
        Asleep,        // neither enabled nor dormant: dormant from stage 4
        LargeBox,      // drawable with fixed bounds reaching past 200: its size and the large flag at stage 6
        WithClass,     // an entity class: its references resolved in every stage
        DrawnBox,      // drawable, bounds not fixed, reaching past 200: the same at stage 6
        PathPending,   // its pending transform follows a spline path: the path resolved at stage 1
        PathCommitted, // its committed transform alone does
    };
    static int splineCalls = 0;
    WorldNodeHooks hooks{};
    hooks.resolveSplinePath = [](CFWorldNode*, CFMode_World*) { ++splineCalls; };
    InstallWorldNodeHooks(hooks);
    std::vector<std::string> probed;
    for (int stage = 0; stage <= 9; ++stage)
    {
        for (const char* name : {"a", "c"})
        {
            if (stage == 8)
                probed.push_back(std::string(name) + ".activate");
            probed.push_back(name + (".stage" + std::to_string(stage)));
        }
    }
    Sector* s = SectorAt(1);
    for (const Bare kind : {Bare::Enabled, Bare::Asleep, Bare::LargeBox, Bare::WithClass, Bare::DrawnBox,
                            Bare::PathPending, Bare::PathCommitted})
    {
        const int index = int(kind);
        const bool drawn = kind == Bare::LargeBox || kind == Bare::DrawnBox;
        splineCalls = 0;
        CFWorldNode* a = MakeNode("a");
        uint32_t state = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
        if (kind == Bare::Asleep)
            state = NODE_STATE_VISIBLE;
        if (kind == Bare::LargeBox)
            state |= NODE_STATE_FIXED_BOUNDS;
        CFWorldNode* b = MakeNode("b", 0, drawn, state);
        CFWorldNode* c = MakeNode("c");
        Attach(a, "a");
        Attach(c, "c");
        StageNotingClass cls;
        if (kind == Bare::WithClass)
            b->EntityClass() = &cls;
        if (drawn)
        {
            b->data->box[b->slot].min = Vec4{-1.0f, -1.0f, -1.0f, 1.0f};
            b->data->box[b->slot].max = Vec4{300.0f, 1.0f, 1.0f, 1.0f};
        }
        Transform* path = nullptr;
        if (kind == Bare::PathPending || kind == Bare::PathCommitted)
        {
            path = new Transform();
            path->flags |= kSplinePathTransform;
            (kind == Bare::PathPending ? b->PendingTransform() : b->CommittedTransform()) = path;
        }
        for (CFWorldNode* n : {a, b, c})
            n->LinkAsSibling(s, nullptr);
        TakeLog();
        for (int stage = 0; stage <= 9; ++stage)
            s->InitialiseStage(stage);
        EXPECT_EQ(TakeLog(), probed) << index;
        EXPECT_EQ(b->data->stage[b->slot], 10) << index;
        EXPECT_TRUE(b->LifeFlags() & NODE_LIFE_ACTIVE) << index;
        EXPECT_EQ((b->StateFlags() & NODE_STATE_DORMANT) != 0, kind == Bare::Asleep) << index;
        EXPECT_EQ((b->StateFlags() & NODE_STATE_LARGE) != 0, drawn) << index;
        EXPECT_EQ(splineCalls, path ? 1 : 0) << index;
        if (path)
        {
            b->PendingTransform() = b->CommittedTransform() = nullptr;
            path->Release(0);
        }
        if (drawn)
        {
            EXPECT_FLOAT_EQ(b->GetDrawRecord(false)->size, b->GetLargestExtent() * 0.5f);
        }
        EXPECT_EQ(cls.stages, kind == Bare::WithClass ? (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
                                                      : std::vector<int32_t>{})
            << index;
        b->EntityClass() = nullptr; // the class is this test's
        for (CFWorldNode* n : {a, b, c})
            n->Release();
        TakeLog();
    }
}

TEST_F(StageWalk, ANodeDestroyedByItsActivationLeavesItsSlotToTheNextNode)
{
    // b's behaviour destroys b when activated; a bare node made at once takes b's slot and joins the
    // sector. It starts from stage 0 at the next walk, not where b stopped.
    Sector* s = SectorAt(1);
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* b = MakeNode("b");
    Attach(a, "a");
    ProbeBehaviour* bProbe = Attach(b, "b");
    a->LinkAsSibling(s, nullptr);
    b->LinkAsSibling(s, nullptr);
    for (int stage = 0; stage <= 7; ++stage)
        s->InitialiseStage(stage);
    const uint8_t bPage = b->page, bSlot = b->slot;
    CFWorldNode* c = nullptr;
    bool fired = false; // once; the function must not clear itself while it runs
    bProbe->onActivate = [&]
    {
        if (fired)
            return;
        fired = true;
        b->Behaviours().RemoveBehaviour(bProbe);
        b->Release();
        c = MakeNode("c");
        c->LinkAsSibling(s, nullptr);
    };
    TakeLog();
    s->InitialiseStage(8);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a.activate", "a.stage8", "b.activate"}));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->page, bPage);
    ASSERT_EQ(c->slot, bSlot);
    EXPECT_EQ(c->data->stage[c->slot], 0);
    s->InitialiseStage(9);
    EXPECT_EQ(c->data->stage[c->slot], 10) << "caught up through every stage";
    EXPECT_TRUE(c->LifeFlags() & NODE_LIFE_ACTIVE);
    a->Release();
    c->Release();
    TakeLog();
}

} // namespace
