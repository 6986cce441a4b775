// The game's body services for the stock prop and physics actions, over a real simulation world: a system
// object answers its system and its bodies, controllers are found by name and take power in the field of
// their kind (waking the body only on a change), velocities reach bodies and systems, joints switch, and
// the material table and node motion take what the actions write.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../SavedStockWorld.h"
#include "behaviours/CFBehaviourJoint.h"
#include "behaviours/CFSimulationObject.h"
#include "game/engine/GameStockBodies.h"
#include "game/engine/SimulationLinks.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "physics/SimulationServices.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyController.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "registry/stock/StockWorld.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{
class GameStockBodiesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The stock world's body services are read only after installation, and the assertion
        // requires them to be set.
        InstallGameStockBodies();
        bodies = GetStockWorld().bodies;
        ASSERT_NE(bodies, nullptr);
        // The pools, hooks and simulation services korvo starts with.
        ASSERT_EQ(qCollisionPoolsInit(100, 128, 0, 1, nullptr), 1);
        // The hooks and the services slot are saved before the layer and links replace them, and
        // TearDown puts both back.
        savedHooks = SimWorldHooks;
        savedServices = SimulationServicesSlot();
        qSimulationWorldLayerInstall();
        InstallSimulationLinks();
        world = Sim().CreateWorld({16, 0x0C, 256, 8, 0, 0});
        ASSERT_NE(world, nullptr);
        // Friction writes go into the global material table, so its rows are copied here and
        // restored in TearDown.
        for (int i = 0; i < SimMaterialCount; ++i)
            materials[i] = SimMaterialTable[i];
    }
    void TearDown() override
    {
        // Systems go first. Their body pointers are cleared so only the BodyDestroy loop below
        // ends the bodies, each once.
        for (SimulationSystem* s : systems)
        {
            // The bodies are the services'; the system only lends them.
            for (int32_t i = 0; i < s->bodyCount; ++i)
                s->bodies[i] = nullptr;
            s->rootBody = s->firstBody = nullptr;
            qSimSystemDestroy(s);
        }
        for (SimulationBody* b : made)
            Sim().BodyDestroy(b);
        // The world goes after its bodies. Pool shutdown comes last, after everything drawn from
        // the pools is gone.
        Sim().DestroyWorld(world);
        for (int i = 0; i < SimMaterialCount; ++i)
            SimMaterialTable[i] = materials[i];
        InstallSimulationServices(savedServices);
        SimWorldHooks = savedHooks;
        qCollisionPoolsShutdown();
    }

    SimulationBody* Box(const Vec4& p, const Quaternion& rotation = {0, 0, 0, 1})
    {
        SimBodySetup s{};
        s.shape = ShapeOrientedBox;
        s.shapeData[0] = s.shapeData[1] = s.shapeData[2] = 0.5f;
        s.shapeOffset = {0, 0, 0, 1};
        s.shapeRotation = {0, 0, 0, 1};
        s.dynamic = true;
        s.density = 1.0f;
        s.position = p;
        s.rotation = rotation;
        // Each box is added to the world and recorded in made, which TearDown destroys.
        SimulationBody* b = Sim().BodyCreate(s);
        Sim().AddBody(world, b);
        made.push_back(b);
        return b;
    }

    // A system of the given bodies (the first its reference body), a root body and controller slots.
    SimulationSystem* System(const std::vector<SimulationBody*>& members, SimulationBody* root,
                             int32_t controllers)
    {
        // The member count sizes the body slots and controllers sizes the generator slots; the
        // caller fills both.
        SimulationSystem* s = qSimSystemInit(nullptr, 2, 0, int32_t(members.size()), 0, controllers,
                                             SimSystemFreeBodies, nullptr);
        EXPECT_NE(s, nullptr);
        for (size_t i = 0; i < members.size(); ++i)
            s->bodies[i] = members[i];
        // The first member becomes the reference body; an empty list leaves it null.
        s->firstBody = members.empty() ? nullptr : members[0];
        s->rootBody = root;
        systems.push_back(s);
        return s;
    }

    SimulationForceGenerator* Controller(SimulationSystem* s, int32_t slot, int32_t kind, uint32_t name,
                                         SimulationBody* body)
    {
        SimulationForceGenerator* k = qBodyControllerCreate(nullptr, kind, nullptr, 0, 0);
        EXPECT_NE(k, nullptr);
        // FindController matches on generatorId, so the name hash is stored there.
        k->generatorId = int32_t(name);
        qBodyControllerAttach(k, body, nullptr, nullptr);
        // The slot must be below the controller count given to System.
        s->generators[slot] = k;
        return k;
    }

    SavedStockWorld savedStock;
    StockBodyServices* bodies = nullptr;
    SimWorldOps savedHooks{};
    SimulationServices* savedServices = nullptr;
    SimulationWorld* world = nullptr;
    std::vector<SimulationSystem*> systems;
    std::vector<SimulationBody*> made; // the services'
    SimMaterial materials[SimMaterialCount];
};
} // namespace

TEST_F(GameStockBodiesTest, OnlyASystemObjectAnswersItsSystemAndItsBodies)
{
    SimulationBody* a = Box({0, 0, 0, 1});
    SimulationBody* b = Box({2, 0, 0, 1});
    SimulationBody* root = Box({4, 0, 0, 1});
    SimulationSystem* s = System({a, b}, root, 0);

    CFSimulationObject object(nullptr);
    object.system = s;
    // Only mode 2 answers; the same object with mode 1 and a system still set answers null.
    object.mode = 2;
    EXPECT_EQ(bodies->System(&object), s);
    object.mode = 1; // a single-body object holding a stale system answers none
    EXPECT_EQ(bodies->System(&object), nullptr);
    object.system = nullptr;
    // A plain behaviour with the simulation-object kind is still refused, so the answer depends on
    // the actual object, not on the kind value alone.
    CFBehaviour notAnObject(nullptr, BK_SIMULATION_OBJECT);
    EXPECT_EQ(bodies->System(&notAnObject), nullptr);
    EXPECT_EQ(bodies->System(nullptr), nullptr);

    EXPECT_EQ(bodies->SystemBodyCount(s), 2);
    EXPECT_EQ(bodies->SystemBody(s, 0), a);
    EXPECT_EQ(bodies->SystemBody(s, 1), b);
    // Indexes -1 and 2 lie just outside the two bodies.
    for (int32_t outside : {-1, 2})
        EXPECT_EQ(bodies->SystemBody(s, outside), nullptr) << outside;
    EXPECT_EQ(bodies->SystemExtraBody(s), root);
    s->rootBody = nullptr;
    EXPECT_EQ(bodies->SystemExtraBody(s), nullptr);
    // The root is put back so TearDown clears it with the rest.
    s->rootBody = root;
}

TEST_F(GameStockBodiesTest, ControllersAreFoundByNameAndTakePowerInTheFieldOfTheirKind)
{
    SimulationBody* body = Box({0, 0, 0, 1});
    SimulationSystem* s = System({body}, nullptr, 3);
    const uint32_t gearbox = qkStrCrc32("gearbox");
    // Kinds 4, 1 and 9 are the engine, thrust and callback kinds, as the parameter casts below
    // show.
    SimulationForceGenerator* engine = Controller(s, 0, 4, gearbox, body);
    SimulationForceGenerator* thruster = Controller(s, 1, 1, 0x1234, body);
    SimulationForceGenerator* callback = Controller(s, 2, 9, 0x5678, body);

    EXPECT_EQ(bodies->FindController(s, gearbox), engine);
    EXPECT_EQ(bodies->FindController(s, 0x1234), thruster);
    EXPECT_EQ(bodies->FindController(s, 0x9999), nullptr);
    EXPECT_EQ(bodies->FindController(nullptr, gearbox), nullptr);
    EXPECT_EQ(bodies->ControllerType(engine), 4);
    EXPECT_EQ(bodies->ControllerType(thruster), 1);

    // Engine power lands in the throttle and thrust power in the power field.
    bodies->SetControllerPower(engine, 0.75f);
    bodies->SetControllerPower(thruster, 12.0f);
    bodies->SetControllerPower(callback, 3.0f); // keeps no power: its parameters stay as made
    EXPECT_EQ(reinterpret_cast<const ControllerEngineParams*>(engine->parameters)->throttle, 0.75f);
    EXPECT_EQ(reinterpret_cast<const ControllerThrustParams*>(thruster->parameters)->power, 12.0f);
    EXPECT_EQ(reinterpret_cast<const ControllerCallbackParams*>(callback->parameters)->user, 0u);

    // The body wakes only when the power changes.
    struct Case
    {
        float power;
        bool wakes;
    };
    // Power 12 equals the value already set, so the sleeping body stays asleep; -4 is a change and
    // wakes it. The body is put to sleep before each case.
    for (const Case& c : {Case{12.0f, false}, Case{-4.0f, true}})
    {
        Sim().BodySleep(body);
        ASSERT_TRUE(Sim().BodyIsAsleep(body));
        bodies->SetControllerPower(thruster, c.power);
        EXPECT_EQ(Sim().BodyIsAsleep(body), !c.wakes) << c.power;
    }
}

TEST_F(GameStockBodiesTest, AnEnginesDirectionPicksReverseOrAForwardGear)
{
    SimulationBody* body = Box({0, 0, 0, 1});
    SimulationSystem* s = System({body}, nullptr, 2);
    SimulationForceGenerator* engine = Controller(s, 0, 4, qkStrCrc32("gearbox"), body);
    SimulationForceGenerator* thruster = Controller(s, 1, 1, 0x1234, body);
    auto* params = reinterpret_cast<ControllerEngineParams*>(engine->parameters);

    // What the power-from-input action sends for an input value: its direction, then its size.
    struct Case
    {
        float input;
        int32_t gearBefore;
        int32_t gear;
        float throttle;
    };
    const Case cases[] = {
        {-0.5f, 3, 0, 0.5f}, // reverse
        {0.5f, 0, 1, 0.5f},  // forward out of reverse takes first
        {0.5f, 3, 3, 0.5f},  // forward keeps a forward gear
    };
    for (const Case& c : cases)
    {
        params->gear = c.gearBefore;
        // Direction 0 is sent for positive input and 1 otherwise, with the magnitude as power.
        // Reverse selects gear 0, forward out of gear 0 selects 1, and forward from another gear
        // keeps it.
        bodies->SetControllerDirection(engine, c.input > 0.0f ? 0 : 1);
        bodies->SetControllerPower(engine, std::fabs(c.input));
        EXPECT_EQ(params->gear, c.gear) << c.input << " from " << c.gearBefore;
        EXPECT_EQ(params->throttle, c.throttle) << c.input << " from " << c.gearBefore;
    }
    // Another kind has no direction: its parameters stay as made.
    const auto* thrust = reinterpret_cast<const ControllerThrustParams*>(thruster->parameters);
    // The thruster was never powered here, so both fields stay zero.
    bodies->SetControllerDirection(thruster, 1);
    EXPECT_EQ(thrust->direction[0], 0.0f);
    EXPECT_EQ(thrust->power, 0.0f);
}

TEST_F(GameStockBodiesTest, TorqueScalesOnlyThatEnginesCurve)
{
    SimulationBody* body = Box({0, 0, 0, 1});
    SimulationSystem* s = System({body}, nullptr, 2);
    SimulationForceGenerator* a = Controller(s, 0, 4, 0x1, body);
    SimulationForceGenerator* b = Controller(s, 1, 4, 0x2, body);
    // Both from the same description: one points table, a curve each.
    ResponseCurve* curves[2] = {qResponseCurveCreate(nullptr, 13, SimDriveCurvePoints, 100.0f),
                                qResponseCurveCreate(nullptr, 13, SimDriveCurvePoints, 100.0f)};
    reinterpret_cast<ControllerEngineParams*>(a->parameters)->torqueCurve = curves[0];
    reinterpret_cast<ControllerEngineParams*>(b->parameters)->torqueCurve = curves[1];
    // The curve is evaluated at a table point where its value is nonzero, so doubling is
    // measurable.
    const float x = SimDriveCurvePoints[6].x;
    const float before = qResponseCurveEvaluate(curves[1], x, 0);
    ASSERT_NE(before, 0.0f);

    // Torque 200 over the base scale of 100 doubles both the evaluated value and the maximum of
    // this engine's curve only.
    bodies->SetControllerTorque(a, 200.0f);
    EXPECT_EQ(curves[0]->scale, 200.0f);
    EXPECT_FLOAT_EQ(qResponseCurveEvaluate(curves[0], x, 0), before * 2.0f);
    EXPECT_FLOAT_EQ(curves[0]->maximum, curves[1]->maximum * 2.0f);
    EXPECT_EQ(curves[1]->scale, 100.0f);
    EXPECT_EQ(qResponseCurveEvaluate(curves[1], x, 0), before);

    // A null controller is ignored. The curves are then freed, and the engines' pointers cleared
    // so nothing refers to them.
    bodies->SetControllerTorque(nullptr, 5.0f);
    for (ResponseCurve* c : curves)
        qkFree(c);
    reinterpret_cast<ControllerEngineParams*>(a->parameters)->torqueCurve = nullptr;
    reinterpret_cast<ControllerEngineParams*>(b->parameters)->torqueCurve = nullptr;
}

TEST_F(GameStockBodiesTest, VelocitiesReachABodyInItsSpaceAndEveryBodyOfASystem)
{
    // A quarter turn about y: local x is world -z or +z, never x.
    const float h = std::sqrt(0.5f);
    // {0, h, 0, h} is a quarter turn about y.
    SimulationBody* turned = Box({0, 0, 0, 1}, {0, h, 0, h});
    // The final argument selects the frame: with 1 the vector is kept as given (x stays 60); with
    // 0 it is turned by the body's rotation, so the 60 ends up on z.
    bodies->SetBodyVelocity(turned, {60, 0, 0, 0}, false, 1);
    EXPECT_FLOAT_EQ(Sim().BodyLinearVelocity(turned).x, 60.0f);
    bodies->SetBodyVelocity(turned, {60, 0, 0, 0}, false, 0);
    const Vec4 local = Sim().BodyLinearVelocity(turned);
    EXPECT_NEAR(local.x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(local.z), 60.0f, 1e-3f);
    bodies->SetBodyVelocity(turned, {0, 2, 0, 0}, true, 1);
    EXPECT_FLOAT_EQ(Sim().BodyAngularVelocity(turned).y, 2.0f);

    SimulationBody* a = Box({0, 3, 0, 1});
    SimulationBody* b = Box({2, 3, 0, 1});
    SimulationBody* root = Box({4, 3, 0, 1});
    SimulationSystem* s = System({a, b}, root, 0);
    // b spins about z before the call, and the system call clears that spin on every member and on
    // the root.
    Sim().BodySetAngularVelocity(b, {0, 0, 5, 0});
    bodies->SetSystemVelocity(s, {3, 0, 0, 0}, false);
    for (SimulationBody* body : {a, b, root})
    {
        EXPECT_FLOAT_EQ(Sim().BodyLinearVelocity(body).x, 3.0f);
        EXPECT_EQ(Sim().BodyAngularVelocity(body).z, 0.0f); // the turn is cleared
    }
    // Angular velocity also reaches the root, not only the listed members.
    bodies->SetSystemVelocity(s, {0, 1, 0, 0}, true);
    EXPECT_FLOAT_EQ(Sim().BodyAngularVelocity(root).y, 1.0f);
    EXPECT_FLOAT_EQ(Sim().BodyAngularVelocity(b).y, 1.0f);
    // Not finite: nothing changes.
    bodies->SetSystemVelocity(s, {NAN, 0, 0, 0}, false);
    EXPECT_FLOAT_EQ(Sim().BodyAngularVelocity(b).y, 1.0f);
}

TEST_F(GameStockBodiesTest, BodyFlagsGravityAndSystemType)
{
    SimulationBody* body = Box({0, 0, 0, 1});
    // The mask selects the bits and the value gives their new state: value 0 clears bit 0 and 0x1
    // sets it. A null body reads as 0.
    bodies->SetBodyFlags(body, 0x1, 0);
    EXPECT_EQ(bodies->BodyFlags(body) & 0x1, 0u);
    bodies->SetBodyFlags(body, 0x1, 0x1);
    EXPECT_EQ(bodies->BodyFlags(body) & 0x1, 0x1u);
    EXPECT_EQ(bodies->BodyFlags(nullptr), 0u);

    bodies->SetGravityMultiplier(body, 0.5f);
    EXPECT_EQ(body->gravityScale, 0.5f);
    // A NaN multiplier is ignored and the earlier 0.5 stays.
    bodies->SetGravityMultiplier(body, NAN);
    EXPECT_EQ(body->gravityScale, 0.5f);

    // A system of the services with a root body and no others is driven by its root.
    SimulationSystem* plain = Sim().SystemCreate(
        SimSystemSetup{3, 0, {}, 0, 0, 0, 0, 0, nullptr, {}, 0, {0, 0, 0, 1}, {0, 0, 0, 1}});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags & 0x300, 0x200u);
    plain->rootBody = Box({0, 2, 0, 1});
    // Only the bits under mask 0x300 are replaced by the value.
    bodies->SetSystemFlags(plain, 0x300, 0x100);
    EXPECT_EQ(plain->flags & 0x300, 0x100u);
    // The root is one of made's boxes, so it is detached before the system is destroyed.
    plain->rootBody = nullptr; // the body is the services' own
    Sim().SystemDestroy(plain);

    SimulationSystem* s = System({Box({2, 0, 0, 1})}, nullptr, 0);
    // Each type is read back right after it is set, in no particular order.
    for (int32_t type : {6, 1, 0, 9})
    {
        bodies->SetSystemType(s, type, 1);
        EXPECT_EQ(s->type, type);
    }
}

TEST_F(GameStockBodiesTest, AJointBehavioursSimulationJointSwitchesOnAndOff)
{
    SimulationBody* a = Box({0, 0, 0, 1});
    SimulationBody* b = Box({0, 1, 0, 1});
    SimJointSetup setup{};
    setup.a = a;
    setup.b = b;
    setup.anchorA = {0, 0.5f, 0, 1};
    setup.anchorB = {0, -0.5f, 0, 1};
    // Both anchors meet at world y 0.5, the face between the two stacked boxes.
    setup.flags = 0x1;
    CFBehaviourJoint joint(nullptr);
    joint.joint = Sim().JointCreate(setup);
    ASSERT_NE(joint.joint, nullptr);

    // The service returns the behaviour's simulation joint; a plain behaviour with the joint kind,
    // and null, give null.
    void* simulationJoint = bodies->Joint(&joint);
    EXPECT_EQ(simulationJoint, joint.joint);
    CFBehaviour notAJoint(nullptr, BK_JOINT);
    EXPECT_EQ(bodies->Joint(&notAJoint), nullptr);
    EXPECT_EQ(bodies->Joint(nullptr), nullptr);

    // The last argument turns the masked bits off (false) or on (true).
    bodies->SetJointFlags(simulationJoint, 0x1, false);
    EXPECT_EQ(Sim().JointFlags(joint.joint) & 0x1, 0u);
    bodies->SetJointFlags(simulationJoint, 0x1, true);
    EXPECT_EQ(Sim().JointFlags(joint.joint) & 0x1, 0x1u);
}

TEST_F(GameStockBodiesTest, FrictionIsWrittenOnlyIntoARowOfTheTable)
{
    ASSERT_EQ(bodies->MaterialCount(), uint32_t(SimMaterialCount));
    const float restitution = SimMaterialTable[3].restitution;
    // Only the friction of row 3 changes; its restitution keeps the saved value.
    bodies->SetMaterialFriction(3, 0.125f);
    EXPECT_EQ(SimMaterialTable[3].friction, 0.125f);
    EXPECT_EQ(SimMaterialTable[3].restitution, restitution);
    // An index equal to the count is one past the last row, and no row takes the value.
    bodies->SetMaterialFriction(bodies->MaterialCount(), 9.0f);
    for (int i = 0; i < SimMaterialCount; ++i)
        EXPECT_NE(SimMaterialTable[i].friction, 9.0f) << i;
}

TEST_F(GameStockBodiesTest, MotionGoesIntoTheNodesMovingTransform)
{
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    CFWorldNode* moving = CFWorldNode::Create(false);
    MovingTransform* m = TakePooledMovingTransform();
    // w is set to 1 beforehand, and the check below requires SetMotion to leave it at 1.
    m->velocity = {0, 0, 0, 1};
    moving->CommittedTransform() = m;
    bodies->SetMotion(moving, {1, 2, 3, 0}); // 60 units a second is one a frame
    EXPECT_EQ(m->velocity.x, 1.0f);
    EXPECT_EQ(m->velocity.z, 3.0f);
    EXPECT_EQ(m->velocity.w, 1.0f);

    CFWorldNode* still = CFWorldNode::Create(false);
    Transform* t = TakePooledTransform();
    t->SetPosition({5, 0, 0, 1});
    still->CommittedTransform() = t;
    // A plain transform has no velocity to write, and its position stays at x 5.
    bodies->SetMotion(still, {1, 0, 0, 0}); // a plain transform keeps no motion
    EXPECT_EQ(t->position.x, 5.0f);
    bodies->SetMotion(nullptr, {1, 0, 0, 0});
    // Both nodes are released before the node pools shut down.
    moving->Release();
    still->Release();
    WorldNodePoolsShutdown();
}
