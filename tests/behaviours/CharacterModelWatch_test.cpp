// Anim-graph characters across their model's loads and unloads, over a graph-driven actor whose driver
// records what the character asks of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/qAnimPlayers.h"
#include "behaviours/CFBehaviourAnimGraph.h"
#include "behaviours/CFBehaviourPlayer3rdPersonGraph.h"
#include "effects/EffectClassDouble.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"

namespace
{
// Shared record of what every driver made by the factory was asked to do: starts and stops are
// counted, the last started hash is kept, and bound names accumulate across loads, so a second
// bind shows up as a repeated list.
struct CmwLog
{
    int starts = 0, stops = 0;
    uint32_t startedHash = 0;
    std::vector<std::string> names;
};
// A global because CmwMakeDriver takes no argument to pass the log through; CmwFactoryGuard sets
// and clears it, so drivers may only be called while a guard is alive.
CmwLog* g_cmwLog = nullptr;

class CmwDriver : public AnimGraphDriver
{
  public:
    bool StartGraph(uint32_t hash, bool) override
    {
        ++g_cmwLog->starts;
        g_cmwLog->startedHash = hash;
        return true;
    }
    void StopGraph() override { ++g_cmwLog->stops; }
    // Appends rather than replaces, which is what lets the tests count the names bound per load
    // (19 per load for the graph player, two for the simple character).
    void BindNames(uint32_t count, const char* const* list) override
    {
        g_cmwLog->names.insert(g_cmwLog->names.end(), list, list + count);
    }
    bool SetVariable(int32_t, float) override { return true; }
};

// Installed through qSetAnimGraphDriverFactory, so each graph the character starts gets a fresh
// CmwDriver logging into g_cmwLog.
AnimGraphDriver* CmwMakeDriver()
{
    return new CmwDriver();
}

// The graph player with its deferred model load reachable without a world to update in.
struct CmwGraphPlayer : CFBehaviourPlayer3rdPersonGraph
{
    using CFBehaviourPlayer3rdPerson::TakeModelLoad;
    using CFBehaviourPlayer3rdPersonGraph::CFBehaviourPlayer3rdPersonGraph;
};

// Declared before the characters in each test so it outlives them: a stop issued while a character
// is destroyed still reaches the log. The destructor removes the factory before clearing the log.
struct CmwFactoryGuard
{
    explicit CmwFactoryGuard(CmwLog* log)
    {
        g_cmwLog = log;
        qSetAnimGraphDriverFactory(&CmwMakeDriver);
    }
    ~CmwFactoryGuard()
    {
        qSetAnimGraphDriverFactory(nullptr);
        g_cmwLog = nullptr;
    }
};
} // namespace

TEST(CharacterModelWatch, UnloadingReleasesTheGraphAndReloadingBindsItAnew)
{
    CmwLog log;
    CmwFactoryGuard factory(&log);
    EffectClassDouble graphClass;
    // Gives the class an "AnimGraph" resource whose hash is the value StartGraph must receive,
    // checked at the first start.
    graphClass.Resource(qkNameHash("AnimGraph"), 0x5151u, nullptr);
    {
        CFBehaviourAnimGraphCharacterSimple simple(nullptr);
        simple.actor = new CFActorGraphResource(RES_NO_PACKAGE, 50u, 1, ACTOR_QUEUE_REQUESTS, 0);
        // Activate registers the character's callback on the model; Deactivate later removes it
        // (m_callbacks becomes null).
        simple.Activate(nullptr, nullptr, nullptr); // watches the model
        LentClass<CFBehaviourAnimGraphCharacterSimple> lent(simple, &graphClass);
        simple.Update();
        EXPECT_EQ(log.starts, 0) << "nothing loaded yet";

        const std::vector<std::string> once = {"GameTopLevel", "Move"};
        simple.actor->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
        EXPECT_FALSE(simple.graphBound) << "the load is acted on at the next update";
        simple.Update();
        EXPECT_TRUE(simple.graphBound);
        EXPECT_EQ(log.starts, 1);
        EXPECT_EQ(log.startedHash, 0x5151u);
        EXPECT_EQ(log.names, once);
        // 1 is the position of "Move" in the bound list {"GameTopLevel", "Move"}; the unload below
        // returns it to -1.
        EXPECT_EQ(simple.moveVariable, 1);

        // Unlike a load, an unload acts at once: the graph is stopped and released without waiting
        // for an update.
        simple.actor->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
        EXPECT_FALSE(simple.graphBound);
        EXPECT_EQ(log.stops, 1);
        EXPECT_EQ(simple.graph, nullptr);
        EXPECT_EQ(simple.moveVariable, -1);
        simple.Update();
        EXPECT_EQ(log.starts, 1) << "no load: nothing bound";

        simple.actor->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
        simple.Update();
        EXPECT_EQ(log.starts, 2);
        const std::vector<std::string> twice = {"GameTopLevel", "Move", "GameTopLevel", "Move"};
        EXPECT_EQ(log.names, twice) << "the names are registered again";

        simple.Deactivate();
        EXPECT_EQ(log.stops, 2) << "deactivating lets the graph go";
        EXPECT_EQ(simple.actor->m_callbacks, nullptr);
        // After Deactivate the notification reaches no callback, so the following update starts
        // nothing.
        simple.actor->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
        simple.Update();
        EXPECT_EQ(log.starts, 2) << "an unwatched model binds nothing";
    }
    // The character went out of scope with no graph bound, so destroying it adds no stop.
    EXPECT_EQ(log.stops, 2);
}

TEST(CharacterModelWatch, TheGraphPlayerStartsItsGraphOnEachLoadAndStopsItOnUnload)
{
    CmwLog log;
    CmwFactoryGuard factory(&log);
    EffectClassDouble graphClass;
    graphClass.Resource(qkNameHash("AnimGraph"), 0x7272u, nullptr);
    {
        CmwGraphPlayer player(nullptr);
        player.actor = new CFActorGraphResource(RES_NO_PACKAGE, 51u, 1, ACTOR_QUEUE_REQUESTS, 0);
        player.Activate(nullptr, nullptr, nullptr);
        LentClass<CmwGraphPlayer> lent(player, &graphClass);
        for (int load = 1; load <= 2; ++load)
        {
            player.actor->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
            EXPECT_EQ(log.starts, load - 1) << "the load waits for the next update";
            // TakeModelLoad is the step the player's update would run; the load notification alone
            // only marks the load as waiting.
            player.TakeModelLoad();
            EXPECT_EQ(log.starts, load);
            EXPECT_EQ(log.startedHash, 0x7272u);
            EXPECT_TRUE(player.graphReady);
            EXPECT_EQ(log.names.size(), 19u * static_cast<size_t>(load))
                << "the names are bound on each load";
            player.actor->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
            EXPECT_EQ(log.stops, load);
            EXPECT_FALSE(player.graphReady);
            EXPECT_EQ(player.graph, nullptr);
        }
        // A load followed by an unload before TakeModelLoad: the unload clears the waiting load,
        // so the take starts nothing and the start count stays 2.
        player.actor->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
        player.actor->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
        player.TakeModelLoad();
        EXPECT_EQ(log.starts, 2) << "an unload drops the load still waiting";
    }
    EXPECT_EQ(log.stops, 2) << "nothing bound when it goes: nothing more to stop";
}
