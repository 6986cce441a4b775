// korvo runs a world whose crate posts its collision event when it lands on the floor; a response to the
// event deletes the crate's bodies, the floor's bodies, either node, or closes the world. The simulation
// step the contact came from must not go on with what the response freed (run under AddressSanitizer), and
// the world keeps running (or closes) without an error.
#include <gtest/gtest.h>

#include <vector>

#include "KorvoInProcess.h"
#include "KorvoCrateWorld.h"
#include "KorvoSimulationRecords.h"
#include "KorvoWorldRun.h"
#include "app/ModeStack.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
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
// The enum has one value per response; each pass of the test's loop sets one on KcrSeen before the
// run.
enum class KcrResponse
{
    CrateBodies,
    FloorBodies,
    CrateNode,
    FloorNode,
    CloseWorld,
};

// world, crate and floor are captured when the listener subscribes, so KcrRespond can act without
// looking them up. responded guards the response so it happens at most once.
struct KcrSeen
{
    KcrResponse response = KcrResponse::CrateBodies;
    ScriptEventListener listener;
    bool listening = false;
    int frames = 0;
    int framesAfter = 0;
    bool responded = false;
    CFMode_World* world = nullptr;
    CFWorldNode* crate = nullptr;
    CFWorldNode* floor = nullptr;
};

void KcrDropBodies(CFWorldNode* node)
{
    // An invalid node, or a null node or entry, does nothing. Only an object of the
    // SimulationObjectBase class loses its bodies, and the node itself stays.
    CFBehaviour* b = node && node->IsValid() ? node->data->simulationObject[node->slot] : nullptr;
    if (b && b->IsA(SimulationObjectBase::ClassNameHash()))
        static_cast<SimulationObjectBase*>(b)->DestroyBodies();
}

// The response: what a script answering the event may do, at the time the event is posted.
void KcrRespond(const ScriptEvent* event, void* owner)
{
    auto* seen = static_cast<KcrSeen*>(owner);
    if (event->eventType != qkNameHash("event_stock_Collision") || seen->responded)
        return;
    // responded is set before acting, so any further collision event, including one posted while
    // the response runs, is ignored.
    seen->responded = true;
    switch (seen->response)
    {
    case KcrResponse::CrateBodies:
        KcrDropBodies(seen->crate);
        break;
    case KcrResponse::FloorBodies:
        KcrDropBodies(seen->floor);
        break;
    case KcrResponse::CrateNode:
        seen->crate->Delete();
        break;
    case KcrResponse::FloorNode:
        seen->floor->Delete();
        break;
    case KcrResponse::CloseWorld:
        // Closing goes through the application mode stack by the world's name "response". KcrFrame
        // then finds no world and ends the run.
        CloseWorldByName(GetApplicationModeStack(), seen->world, "response");
        break;
    }
}

bool KcrFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* seen = static_cast<KcrSeen*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "response") : nullptr;
    // This branch comes before the load-state check because after a CloseWorld response the world
    // can no longer be found.
    if (seen->responded)
    {
        // Only the CloseWorld response may make the world disappear; after any other response the
        // world must keep stepping for 30 more frames.
        if (!world && seen->response != KcrResponse::CloseWorld)
            run->Fail("the world went");
        return !world || ++seen->framesAfter >= 30;
    }
    if (!world || world->loadState != 4)
        return ++seen->frames >= 2000;
    if (!seen->listening)
    {
        seen->world = world;
        seen->crate = world->FindNodeByName("crate", 0);
        seen->floor = world->FindNodeByName("floor", 0);
        ScriptEventChannel* channel = GetScriptEventChannel();
        if (!seen->crate || !seen->floor || !channel)
        {
            run->Fail("the crate, the floor or the script event channel is missing");
            return true;
        }
        seen->listener.Subscribe(ScriptEvent::TypeId(), KcrRespond, seen);
        seen->listening = channel->AddListener(&seen->listener, 0);
    }
    // The same counter carries on from loading. If loading took 100 frames, the run ends at 600,
    // that is after 500 running frames with no collision.
    return ++seen->frames >= 600;
}

void KcrBeforeQuit(KorvoInProcessRun* run)
{
    auto* seen = static_cast<KcrSeen*>(run->user);
    if (seen->listening)
        if (ScriptEventChannel* channel = GetScriptEventChannel())
            channel->RemoveListener(&seen->listener);
    // listening is cleared so no other path removes the listener a second time.
    seen->listening = false;
}
} // namespace

TEST(KorvoWorldCollisionResponse, AResponseMayDeleteBodiesNodesOrTheWorld)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    const struct
    {
        const char* what;
        KcrResponse response;
    } cases[] = {
        {"the crate's bodies", KcrResponse::CrateBodies}, {"the floor's bodies", KcrResponse::FloorBodies},
        {"the crate", KcrResponse::CrateNode},            {"the floor", KcrResponse::FloorNode},
        {"the world", KcrResponse::CloseWorld},
    };
    for (const auto& c : cases)
    {
        // Each case's failures are labelled with what its response deletes.
        SCOPED_TRACE(c.what);
        // Each case gets its own folder and freshly written world, so one response's deletions do
        // not carry into the next.
        KorvoWorldRun world("korvo-response");
        ASSERT_TRUE(world.Made());
        ASSERT_TRUE(WriteCrateWorld(world, "response", {1.0f, true, -1, -1}));
        KcrSeen seen;
        seen.response = c.response;
        KorvoInProcessRun run;
        run.frame = KcrFrame;
        run.beforeQuit = KcrBeforeQuit;
        run.user = &seen;
        ASSERT_TRUE(RunKorvoInProcess(&run, {"world=response"}, {world.Dir()})) << "no window";
        // EXPECT rather than ASSERT keeps the remaining responses running after one fails.
        EXPECT_EQ(run.failure, "");
        EXPECT_TRUE(seen.responded) << "no collision event in " << seen.frames << " frames";
    }
}
