// korvo loads a world whose dropped crate carries a collision event behaviour
// ("tarsktech::engine::BehaviourCollisionEvent") and a collision node ("collision_node") beside its
// "SimBodyBox" body: both are made, the event behaviour hands the crate's simulation object its contact
// handler, and the world runs headless to its timeout without an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoCrateWorld.h"
#include "KorvoSimulationRecords.h"
#include "KorvoWorldRun.h"
#include "app/ModeStack.h"
#include "behaviours/BehaviourCollisionEvent.h"
#include "behaviours/CFBehaviourCollisionNode.h"
#include "behaviours/CFSimulationObject.h"
#include "registry/ParamKinds.h"
#include "support/DisplaySkip.h"
#include "support/RecordImage.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/WorldActions.h"

namespace
{
// Both tests write the same "events" crate world; the last value, 5, matches the collision group
// the first test expects to read back from the crate.
bool KceWrite(KorvoWorldRun& run)
{
    return WriteCrateWorld(run, "events", {2.0f, false, -1, 5});
}

// KceFrame fills this in on the one frame it inspects. collisionGroup starts at -1, so a crate
// with no collision node fails the check for 5.
struct KceSeen
{
    bool eventBehaviour = false;
    bool handlerInstalled = false;
    int32_t collisionGroup = -1;
};

bool KceFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* seen = static_cast<KceSeen*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "events") : nullptr;
    // Load state 4 is the running state. Returning false until then keeps the run stepping frames;
    // returning true ends it.
    if (!world || world->loadState != 4)
        return false;
    CFWorldNode* crate = world->FindNodeByName("crate", 0);
    if (!crate || !crate->IsValid())
    {
        // A recorded failure ends the run, and the test checks it before the individual
        // expectations.
        run->Fail("the crate is missing");
        return true;
    }
    ForEachNodeBehaviour(crate,
                         [&](CFBehaviour* b)
                         {
                             // With |=, one matching behaviour among all of the crate's is enough.
                             // Only a behaviour whose group is not negative sets collisionGroup,
                             // and if several do, the last one visited wins.
                             seen->eventBehaviour |= b->IsA(BehaviourCollisionEvent::ClassNameHash());
                             if (CollisionNodeGroupOf(b) >= 0)
                                 seen->collisionGroup = CollisionNodeGroupOf(b);
                         });
    // The node's data block holds a simulation object per slot. The entry may be null or of
    // another class; then handlerInstalled stays false, and it becomes true only for exactly
    // BehaviourCollisionEvent::OnContact.
    CFBehaviour* object = crate->data->simulationObject[crate->slot];
    if (object && object->IsA(CFSimulationObject::ClassNameHash()))
        seen->handlerInstalled =
            static_cast<CFSimulationObject*>(object)->contactHandler == &BehaviourCollisionEvent::OnContact;
    // One look at the running world is all this test needs, so the run ends here.
    return true;
}
} // namespace

TEST(KorvoWorldCollisionEvent, TheCratesEventBehaviourAndCollisionNodeAreMade)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun world("korvo-events");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(KceWrite(world));
    KceSeen seen;
    KorvoInProcessRun run;
    run.frame = KceFrame;
    run.user = &seen;
    // A false return is reported as "no window", the case the display skip above does not catch.
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=events"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    EXPECT_TRUE(seen.eventBehaviour);
    EXPECT_TRUE(seen.handlerInstalled) << "the event behaviour is told the crate's body was made";
    EXPECT_EQ(seen.collisionGroup, 5);
}

TEST(KorvoWorldCollisionEvent, TheWorldRunsHeadlessToItsTimeout)
{
    // The second test needs no display: korvo runs as its own process with timeout=3.
    KorvoWorldRun world("korvo-events");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(KceWrite(world));
    std::string output;
    const int status = world.Run("events", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("events")), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}
