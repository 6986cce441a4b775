// korvo loads a world whose crate (a "SimBodyBox" with a collision event behaviour, its node of the
// collision event generator class holding an "event_stock_Collision" event) falls onto a floor that
// carries a collision node: the contact reaches the crate's handler through the dynamics services and
// the event is posted as a script event, the crate first and the floor second.
#include <gtest/gtest.h>

#include <vector>

#include "KorvoInProcess.h"
#include "KorvoCrateWorld.h"
#include "KorvoSimulationRecords.h"
#include "KorvoWorldRun.h"
#include "app/ModeStack.h"
#include "kernel/qkNameHash.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionDataHandlers.h"
#include "scripting/lua/ScriptEvents.h"
#include "support/DisplaySkip.h"
#include "support/RecordImage.h"
#include "support/WorldFileBuilder.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldActions.h"

namespace
{
// The listener's address is handed to the channel, so KcpBeforeQuit must remove it before this
// struct, which lives on the test's stack, goes away.
struct KcpSeen
{
    ScriptEventListener listener;
    bool listening = false;
    int frames = 0;
    int collisions = 0;
    bool crateFirst = false;
    bool floorSecond = false;
    bool eventPayload = false;
    CFWorldNode* crate = nullptr;
    CFWorldNode* floor = nullptr;
};

void KcpHeard(const ScriptEvent* event, void* owner)
{
    // The listener is subscribed to every ScriptEvent, so other event types are dropped here.
    auto* seen = static_cast<KcpSeen*>(owner);
    if (event->eventType != qkNameHash("event_stock_Collision"))
        return;
    // The post-increment makes only the first collision event (count 0) record the order and
    // payload; later ones are only counted.
    if (seen->collisions++ == 0)
    {
        seen->crateFirst = event->source == seen->crate;
        seen->floorSecond = event->target == seen->floor;
        // The event class rides along when the payload exists and its class hash equals the
        // event's own type.
        seen->eventPayload = event->payload && event->payload->classHash == event->eventType;
    }
}

// The frame waits for the running world, then on its first running frame looks up both nodes and
// subscribes once.
bool KcpFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* seen = static_cast<KcpSeen*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "posted") : nullptr;
    if (!world || world->loadState != 4)
        return false;
    if (!seen->listening)
    {
        seen->crate = world->FindNodeByName("crate", 0);
        seen->floor = world->FindNodeByName("floor", 0);
        ScriptEventChannel* channel = GetScriptEventChannel();
        if (!seen->crate || !seen->floor || !channel)
        {
            run->Fail("the crate, the floor or the script event channel is missing");
            return true;
        }
        seen->listener.Subscribe(ScriptEvent::TypeId(), KcpHeard, seen);
        // listening mirrors AddListener's result, and KcpBeforeQuit removes the listener only when
        // it is true.
        seen->listening = channel->AddListener(&seen->listener, 0);
    }
    // ++frames is evaluated only while no collision has been heard, so frames counts running
    // frames without one. At 600 the run ends and the test reports "no collision event in 600
    // frames".
    return seen->collisions > 0 || ++seen->frames >= 600;
}

// The channel is fetched again and checked for null, since the run may be quitting.
void KcpBeforeQuit(KorvoInProcessRun* run)
{
    auto* seen = static_cast<KcpSeen*>(run->user);
    if (seen->listening)
        if (ScriptEventChannel* channel = GetScriptEventChannel())
            channel->RemoveListener(&seen->listener);
    seen->listening = false;
}
} // namespace

TEST(KorvoWorldCollisionPosted, TheFallingCratePostsItsCollisionEvent)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun world("korvo-posted");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(WriteCrateWorld(world, "posted", {2.0f, true, 2, -1}));
    KcpSeen seen;
    KorvoInProcessRun run;
    run.frame = KcpFrame;
    run.beforeQuit = KcpBeforeQuit;
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=posted"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    // This line tells a world that never loaded apart from one that loaded but produced no
    // collision.
    ASSERT_TRUE(seen.listening || seen.collisions > 0) << "the world never loaded";
    ASSERT_GT(seen.collisions, 0) << "no collision event in " << seen.frames << " frames";
    EXPECT_TRUE(seen.crateFirst) << "the crate's own node comes first";
    EXPECT_TRUE(seen.floorSecond) << "the floor it fell on comes second";
    EXPECT_TRUE(seen.eventPayload) << "the event class rides along";
}
