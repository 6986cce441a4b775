// korvo loads a world whose crate (a "SimBodyBox" with a collision event behaviour, its node of the
// collision event generator class holding an "event_stock_Collision" event) falls onto a floor that
// carries a collision node: the contact reaches the crate's handler through the dynamics services and
// the event is posted as a script event, the crate first and the floor second.
#include <gtest/gtest.h>

#include <vector>

#include "KorvoInProcess.h"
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
constexpr uint32_t kKcpGeneratorLayout = 0x3c0e7a15u;
constexpr uint32_t kKcpEventLayout = 0x2c71b721u;

// The generator class: one entity-class reference, the event it posts, which the class owns.
std::vector<uint8_t> KcpGeneratorReferenceData()
{
    RecordImage image({{"m_event", PK_ENTITY_CLASS, 1, 255, 0, false}}, 4, "ec_stock_collision_event_generator");
    image.Put32(kReflectionFlagsAt, kRefDataOwns);
    return image.bytes;
}

void KcpGeneratorClass(TokenWriter& w)
{
    w.EntityClassRecord("ec_stock_collision_event_generator", 1, uint32_t(0), kKcpGeneratorLayout, 3);
    w.Hex(qkNameHash("event_stock_Collision")).Int(1);
    w.EntityClassRecord("event_stock_Collision", 1, uint32_t(0), kKcpEventLayout, 0);
}

// The simulation, a static floor with a collision node, and the crate two metres above it.
std::vector<uint8_t> KcpWorld()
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
    floor.behaviours = {
        {"collision_node", [](TokenWriter& w) { w.Int(1).Int(0).Int(0).Int(0).Int(0).Int(0).Int(2); }}};
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    WorldNodeDataDesc crate;
    crate.nodeClass = "tarsktech::engine::BehaviourCollisionEvent";
    crate.entityClass = KcpGeneratorClass;
    crate.position[0] = 0, crate.position[1] = 2.0f, crate.position[2] = 0;
    crate.drawable = 1;
    crate.simulation = 1;
    crate.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
    world.TypedNode("user", "crate", crate, 0);
    world.End();
    return world.Binary();
}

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
    auto* seen = static_cast<KcpSeen*>(owner);
    if (event->eventType != qkNameHash("event_stock_Collision"))
        return;
    if (seen->collisions++ == 0)
    {
        seen->crateFirst = event->source == seen->crate;
        seen->floorSecond = event->target == seen->floor;
        seen->eventPayload = event->payload && event->payload->classHash == event->eventType;
    }
}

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
        seen->listening = channel->AddListener(&seen->listener, 0);
    }
    return seen->collisions > 0 || ++seen->frames >= 600;
}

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
    ASSERT_TRUE(world.AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
                    .AddReference(RefDataHash("ec_stock_collision_event_generator", kKcpGeneratorLayout), "REFD",
                                  KcpGeneratorReferenceData())
                    .Write("posted", KcpWorld()));
    KcpSeen seen;
    KorvoInProcessRun run;
    run.frame = KcpFrame;
    run.beforeQuit = KcpBeforeQuit;
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=posted"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    ASSERT_TRUE(seen.listening || seen.collisions > 0) << "the world never loaded";
    ASSERT_GT(seen.collisions, 0) << "no collision event in " << seen.frames << " frames";
    EXPECT_TRUE(seen.crateFirst) << "the crate's own node comes first";
    EXPECT_TRUE(seen.floorSecond) << "the floor it fell on comes second";
    EXPECT_TRUE(seen.eventPayload) << "the event class rides along";
}
