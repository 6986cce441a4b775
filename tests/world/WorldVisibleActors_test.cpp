// The world's visible-actor lists: queueing once under a reference, the two lists of the buffer index,
// the actors' visibility notice, and the sorted draw of drawable props far to near.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/resourcesystem/CFActorResource.h"
#include "world/SectorTestWorld.h"
#include "world/WorldVisibleActors.h"

namespace
{
// A prop stand-in: notes its alpha-pass draws by the name of its node's actor.
class WvaPropProbe : public CFBehaviour
{
  public:
    // Built with a null first argument and the prop kind. Actor sets its node afterwards.
    WvaPropProbe(std::vector<std::string>* logIn, std::string nameIn)
        : CFBehaviour(nullptr, BK_PROP), log(logIn), name(std::move(nameIn))
    {
    }
    // Logs ".ctx" when drawn with a context and ".draw" without one, so the tests see which draws
    // received a context.
    void Render2(CFDisplayContext* context) override { log->push_back(name + (context ? ".ctx" : ".draw")); }
    std::vector<std::string>* log;
    std::string name;
};

class WorldVisibleActors : public SectorWorld
{
  protected:
    // Both lists are emptied before the actors are released, and nodes are unlinked before their
    // release. Buffer 1 is restored because one test switches to buffer 0.
    void TearDown() override
    {
        world->ReleaseVisibleActorList(0);
        world->ReleaseVisibleActorList(1);
        for (CFActorResource* a : actors)
            a->Release();
        for (CFWorldNode* n : nodes)
        {
            n->Unlink();
            n->Release();
        }
        WorldSetVisibleActorBuffer(1);
        SectorWorld::TearDown();
    }

    // An actor owned by a node of sector 1 (drawable with a prop when asked) at the draw depth given.
    CFActorResource* Actor(const std::string& name, bool drawable = true, bool prop = true, float depth = 0.0f)
    {
        // The node carries NODE_HAS_PROP only when a prop is attached, and the drawable state only
        // when asked. Either choice keeps an actor out of the sorted draw.
        CFWorldNode* n = MakeNode(name.c_str(), prop ? NODE_HAS_PROP : 0u, true,
                                  NODE_STATE_ENABLED | NODE_STATE_VISIBLE | (drawable ? NODE_STATE_DRAWABLE : 0u));
        n->LinkAsSibling(SectorAt(1), nullptr);
        // The sorted draw orders by this depth, larger first: depth 9 draws before depth 1.
        SetDrawRecordDepth(n->GetDrawRecord(true), depth);
        nodes.push_back(n);
        if (prop)
        {
            props.push_back(std::make_unique<WvaPropProbe>(&log, name));
            props.back()->node = n;
            EXPECT_TRUE(n->Behaviours().AddBehaviour(props.back().get()));
        }
        // The actor is released in TearDown. Its owner node is how the sorted draw reaches the
        // node's props and depth.
        auto* actor = new CFActorResource(0, 0u, 0, 0, 0);
        actor->m_ownerNode = n;
        actors.push_back(actor);
        return actor;
    }

    std::vector<CFActorResource*> actors;
    std::vector<CFWorldNode*> nodes;
    std::vector<std::unique_ptr<WvaPropProbe>> props;
};
} // namespace

TEST_F(WorldVisibleActors, QueuedOnceUnderAReferenceAndLetGoVisibilityAndAll)
{
    CFActorResource* a = Actor("a");
    a->SetVisible(1);
    // A second queue of the same actor adds nothing, and neither does a null actor.
    world->QueueVisibleActor(a);
    world->QueueVisibleActor(a);
    world->QueueVisibleActor(nullptr);
    ASSERT_EQ(world->VisibleActors().size(), 1u);
    a->AddRef();
    // The list holds exactly one reference, even though a was queued twice.
    EXPECT_EQ(a->Release(), 2u); // the test's and the list's
    world->ReleaseVisibleActors();
    EXPECT_TRUE(world->VisibleActors().empty());
    // Letting the list go also clears the actor's visibility and drops the list's reference, so
    // the same check now answers 1.
    EXPECT_EQ(a->IsVisible(), 0);
    a->AddRef();
    EXPECT_EQ(a->Release(), 1u);
}

TEST_F(WorldVisibleActors, AssigningRenderTargetsGivesBackListZeroOnly)
{
    CFActorResource* during = Actor("during");
    CFActorResource* after = Actor("after");
    WorldSetVisibleActorBuffer(0);
    world->QueueVisibleActor(during);
    WorldSetVisibleActorBuffer(1);
    world->QueueVisibleActor(after);
    // AssignRenderTargets empties list 0 only and leaves the buffer index at 1. VisibleActors then
    // answers list 1, the current buffer's list.
    world->AssignRenderTargets();
    EXPECT_EQ(WorldVisibleActorBuffer(), 1);
    EXPECT_TRUE(world->visibleActorLists[0].empty());
    EXPECT_EQ(world->VisibleActors(), std::vector<CFActorResource*>{after});
}

TEST_F(WorldVisibleActors, AnActorShownAgainJoinsItsWorldsList)
{
    CFActorResource* a = Actor("a");
    // While the notice is installed, SetVisible(1) on an actor not yet shown queues it in its
    // node's world.
    WorldInstallVisibleActorNotify();
    a->SetVisible(1);
    a->SetVisible(1); // already shown: no second notice
    WorldRemoveVisibleActorNotify();
    EXPECT_EQ(world->VisibleActors(), std::vector<CFActorResource*>{a});
}

TEST_F(WorldVisibleActors, SortedDrawGoesFarToNearThroughTheProps)
{
    struct Entry
    {
        const char* name;
        bool drawable, prop;
        float depth;
    } const entries[] = {
        {"near", true, true, 1.0f},    {"far", true, true, 9.0f},  {"middle", true, true, 5.0f},
        {"hidden", false, true, 20.0f}, {"noprop", true, false, 30.0f},
    };
    // Worked order: depths 9, 5 and 1 draw far, middle, near. hidden is not drawable and noprop
    // has no prop, so neither draws despite having the largest depths.
    for (const Entry& e : entries)
        world->QueueVisibleActor(Actor(e.name, e.drawable, e.prop, e.depth));
    struct Seen
    {
        std::vector<std::string>* log;
    } seen{&log};
    // The callback runs just before each prop's draw, and that draw gets no context (".draw").
    world->RenderSortedActors(
        [](CFActorResource* actor, void* user)
        {
            auto* s = static_cast<Seen*>(user);
            // Logs the owner node's name hash, the hash of the name passed to MakeNode.
            s->log->push_back(std::to_string(static_cast<CFWorldNode*>(actor->m_ownerNode)->NameHash()));
        },
        &seen);
    const auto hash = [](const char* n) { return std::to_string(qkNameHash(n)); };
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{hash("far"), "far.draw", hash("middle"), "middle.draw",
                                                    hash("near"), "near.draw"}));
    // Without a callback only the props draw.
    world->RenderSortedActors(nullptr, nullptr);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"far.draw", "middle.draw", "near.draw"}));
}

TEST_F(WorldVisibleActors, ActorsPastTheSortedOnesDrawFirstInListOrder)
{
    // 258 actors at depths 0 to 257, queued in that order.
    for (int i = 0; i < 258; ++i)
        world->QueueVisibleActor(Actor("a" + std::to_string(i), true, true, float(i)));
    world->RenderSortedActors(nullptr, nullptr);
    const std::vector<std::string> drawn = TakeLog();
    ASSERT_EQ(drawn.size(), 258u);
    // Only the first 256 queued are sorted: a256 and a257 draw first in queue order, then the rest
    // from a255 down to a0.
    EXPECT_EQ(drawn[0], "a256.draw");
    EXPECT_EQ(drawn[1], "a257.draw");
    EXPECT_EQ(drawn[2], "a255.draw"); // then the sorted ones, the farthest first
    EXPECT_EQ(drawn[257], "a0.draw");
}
