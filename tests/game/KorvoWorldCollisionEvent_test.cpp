// korvo loads a world whose dropped crate carries a collision event behaviour
// ("tarsktech::engine::BehaviourCollisionEvent") and a collision node ("collision_node") beside its
// "SimBodyBox" body: both are made, the event behaviour hands the crate's simulation object its contact
// handler, and the world runs headless to its timeout without an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorvoInProcess.h"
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
// The simulation, a static floor and the crate with its event behaviour and collision node (group 5).
std::vector<uint8_t> KceWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(3).Int(3);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.position[0] = physics.position[1] = physics.position[2] = 0;
    physics.behaviourData = WriteSimulationBehaviourRecord;
    world.TypedNode("user", "physics", physics, 0);

    WorldNodeDataDesc floor;
    floor.position[0] = 0, floor.position[1] = -0.5f, floor.position[2] = 0;
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    WorldNodeDataDesc crate;
    crate.nodeClass = "tarsktech::engine::BehaviourCollisionEvent";
    crate.position[0] = 0, crate.position[1] = 2.0f, crate.position[2] = 0;
    crate.drawable = 1;
    crate.behaviours = {
        {"collision_node", [](TokenWriter& w) { w.Int(1).Int(0).Int(0).Int(0).Int(0).Int(0).Int(5); }}};
    crate.simulation = 1;
    crate.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
    world.TypedNode("user", "crate", crate, 0);
    world.End();
    return world.Binary();
}

bool KceWrite(KorvoWorldRun& run)
{
    return run.AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
        .Write("events", KceWorld());
}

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
    if (!world || world->loadState != 4)
        return false;
    CFWorldNode* crate = world->FindNodeByName("crate", 0);
    if (!crate || !crate->IsValid())
    {
        run->Fail("the crate is missing");
        return true;
    }
    ForEachNodeBehaviour(crate,
                         [&](CFBehaviour* b)
                         {
                             seen->eventBehaviour |= b->IsA(BehaviourCollisionEvent::ClassNameHash());
                             if (CollisionNodeGroupOf(b) >= 0)
                                 seen->collisionGroup = CollisionNodeGroupOf(b);
                         });
    CFBehaviour* object = crate->data->simulationObject[crate->slot];
    if (object && object->IsA(CFSimulationObject::ClassNameHash()))
        seen->handlerInstalled =
            static_cast<CFSimulationObject*>(object)->contactHandler == &BehaviourCollisionEvent::OnContact;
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
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=events"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    EXPECT_TRUE(seen.eventBehaviour);
    EXPECT_TRUE(seen.handlerInstalled) << "the event behaviour is told the crate's body was made";
    EXPECT_EQ(seen.collisionGroup, 5);
}

TEST(KorvoWorldCollisionEvent, TheWorldRunsHeadlessToItsTimeout)
{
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
