// korvo runs a world whose crate posts its collision event when it lands on the floor; a response to the
// event deletes the crate's bodies, the floor's bodies, either node, or closes the world. The simulation
// step the contact came from must not go on with what the response freed (run under AddressSanitizer), and
// the world keeps running (or closes) without an error.
#include <gtest/gtest.h>

#include <vector>

#include "KorvoInProcess.h"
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
constexpr uint32_t kKcrGeneratorLayout = 0x3c0e7a15u;
constexpr uint32_t kKcrEventLayout = 0x2c71b721u;

std::vector<uint8_t> KcrGeneratorReferenceData()
{
    RecordImage image({{"m_event", PK_ENTITY_CLASS, 1, 255, 0, false}}, 4, "ec_stock_collision_event_generator");
    image.Put32(kReflectionFlagsAt, kRefDataOwns);
    return image.bytes;
}

void KcrGeneratorClass(TokenWriter& w)
{
    w.EntityClassRecord("ec_stock_collision_event_generator", 1, uint32_t(0), kKcrGeneratorLayout, 3);
    w.Hex(qkNameHash("event_stock_Collision")).Int(1);
    w.EntityClassRecord("event_stock_Collision", 1, uint32_t(0), kKcrEventLayout, 0);
}

// The simulation, a static floor and the crate, with its collision event, falling onto it.
std::vector<uint8_t> KcrWorld()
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
    crate.entityClass = KcrGeneratorClass;
    crate.position[0] = 0, crate.position[1] = 1.0f, crate.position[2] = 0;
    crate.drawable = 1;
    crate.simulation = 1;
    crate.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
    world.TypedNode("user", "crate", crate, 0);
    world.End();
    return world.Binary();
}

enum class KcrResponse
{
    CrateBodies,
    FloorBodies,
    CrateNode,
    FloorNode,
    CloseWorld,
};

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
        CloseWorldByName(GetApplicationModeStack(), seen->world, "response");
        break;
    }
}

bool KcrFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* seen = static_cast<KcrSeen*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "response") : nullptr;
    if (seen->responded)
    {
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
    return ++seen->frames >= 600;
}

void KcrBeforeQuit(KorvoInProcessRun* run)
{
    auto* seen = static_cast<KcrSeen*>(run->user);
    if (seen->listening)
        if (ScriptEventChannel* channel = GetScriptEventChannel())
            channel->RemoveListener(&seen->listener);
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
        SCOPED_TRACE(c.what);
        KorvoWorldRun world("korvo-response");
        ASSERT_TRUE(world.Made());
        ASSERT_TRUE(
            world.AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
                .AddReference(RefDataHash("ec_stock_collision_event_generator", kKcrGeneratorLayout), "REFD",
                              KcrGeneratorReferenceData())
                .Write("response", KcrWorld()));
        KcrSeen seen;
        seen.response = c.response;
        KorvoInProcessRun run;
        run.frame = KcrFrame;
        run.beforeQuit = KcrBeforeQuit;
        run.user = &seen;
        ASSERT_TRUE(RunKorvoInProcess(&run, {"world=response"}, {world.Dir()})) << "no window";
        EXPECT_EQ(run.failure, "");
        EXPECT_TRUE(seen.responded) << "no collision event in " << seen.frames << " frames";
    }
}
