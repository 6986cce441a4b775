// The body controller's maths on a stepped clock: velocity blending, decays, the ground probe, launches
// and the construction values.
#include <gtest/gtest.h>

#include <cmath>

#include "RecordingSimulation.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/SimulationBodyController.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Fixture holding one node in sector 1 with a fresh transform, a simulation object on that node, a
// recorded body in its own world, and a controller built on the object. SetUp builds them in
// dependency order (node, transform, object, body, then controller), and TearDown undoes them in
// reverse.
class ControllerTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        world = sim.NewWorld();
        node = MakeNode("Walker");
        // The node owns this transform through CommittedTransform. TearDown releases it and nulls
        // the slot before the sector world is torn down.
        auto* t = new Transform();
        node->CommittedTransform() = t;
        node->LinkAsSibling(SectorAt(1), nullptr);
        object = std::make_unique<CFSimulationObject>(node);
        body = sim.NewBody(world);
        // The object already holds its body when the controller is constructed on it.
        object->body = RecordingSimulation::B(body);
        controller = std::make_unique<SimulationBodyController>(object.get());
    }
    void TearDown() override
    {
        // The controller goes first and the object's body pointer is cleared next, so the object
        // is destroyed holding no body.
        controller.reset();
        object->body = nullptr;
        object.reset();
        node->CommittedTransform()->Release(0);
        node->CommittedTransform() = nullptr;
        SectorWorld::TearDown();
    }
    RecordingSimulation sim;
    FakeWorld* world = nullptr;
    FakeBody* body = nullptr;
    CFWorldNode* node = nullptr;
    std::unique_ptr<CFSimulationObject> object;
    std::unique_ptr<SimulationBodyController> controller;
};
} // namespace

TEST_F(ControllerTest, ConstructionValues)
{
    // These are the defaults every fresh controller starts with. The legs record stays null until
    // SetLegs is called.
    EXPECT_EQ(controller->flags, 0x9au);
    EXPECT_EQ(controller->velocityBlend, 0.3f);
    EXPECT_EQ(controller->decayA, 0.01f);
    EXPECT_EQ(controller->decayB, 0.01f);
    EXPECT_EQ(controller->groundCounterLimit, 10);
    EXPECT_TRUE(controller->Enabled());
    // SetEnabled reports whether the call changed the state. Setting true while enabled returns
    // false, and then setting false returns true.
    EXPECT_FALSE(controller->SetEnabled(true));
    EXPECT_TRUE(controller->SetEnabled(false));
    // With only the enable switch and null data, SetLegs allocates a legs record filled with
    // defaults.
    controller->SetLegs(true, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(controller->legs, nullptr);
    // The expected array lists the seven leg values in order, then the stiffness, then the range.
    const float expected[9] = {9, 60, -30, 10, 90, 30, 10, 1.0f, 200};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(controller->legs->values[i], expected[i]) << i;
    EXPECT_EQ(controller->legs->stiffness, expected[7]);
    EXPECT_EQ(controller->legs->range, expected[8]);
    EXPECT_EQ(controller->legs->enabled, 1);
}

TEST_F(ControllerTest, BlendClosesAShareOfTheGapPerFrameStep)
{
    const struct
    {
        float dt;
        float share;
    } cases[] = {{1.0f / 60.0f, 0.30f}, {1.0f / 30.0f, 0.51f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        // Each case starts again from rest, so the whole gap to the direction is 10 every time.
        body->velocity = {0, 0, 0, 0};
        controller->SetDirection({10, 0, 0, 0}, false);
        controller->ApplyVelocity(false, c.dt);
        EXPECT_NEAR(body->velocity.x, 10.0f * c.share, 1e-4f) << c.dt;
    }
    // Grounded movement keeps the body's own fall.
    body->velocity = {0, -4, 0, 0};
    controller->SetDirection({0, 10, 0, 0}, false);
    // With grounded set, the body's existing y of -4 survives, even though the direction asks for
    // +10 along y.
    controller->ApplyVelocity(true, 0.0f);
    EXPECT_EQ(body->velocity.y, -4.0f);
}

TEST_F(ControllerTest, TermsDecayPerSecond)
{
    // Both terms start at 100 and decay by the fraction 0.01 per second.
    controller->SetTermA({100, 0, 0, 1}, false, 0.01f);
    controller->SetTermB({0, 0, 100, 1}, false, 0.01f);
    // With NO_PROBE set no ground ray is cast, so only the decays act on this step.
    controller->flags |= CONTROLLER_NO_PROBE;
    // One whole second takes 1% off each term: 100 x 0.99 = 99.
    controller->Step(1.0f);
    EXPECT_NEAR(controller->termA.x, 99.0f, 1e-3f);
    EXPECT_NEAR(controller->termB.z, 99.0f, 1e-3f);
    // While on a platform, term A is held. Term B keeps decaying by 0.99 raised to the step in
    // seconds, so 99 x 0.99^0.5 for half a second.
    controller->flags |= CONTROLLER_ON_PLATFORM;
    controller->Step(0.5f);
    EXPECT_NEAR(controller->termA.x, 99.0f, 1e-3f) << "term A holds while on a platform";
    EXPECT_NEAR(controller->termB.z, 99.0f * std::pow(0.99f, 0.5f), 1e-3f);
    // Any Step is expected to leave the MOVING flag set.
    EXPECT_TRUE(controller->flags & CONTROLLER_MOVING);
}

TEST_F(ControllerTest, GroundProbePullsDownOnlyPastTwoUnits)
{
    const struct
    {
        float height;
        float upward;
        float expected;
    } cases[] = {
        {2.0f, 1.0f, 1.0f},                    // exactly 2 above: left alone
        {3.0f, 1.0f, 0.6f * 1.0f + 0.4f * -90.0f}, // 3 above: w = 30 x -3
        {3.0f, -100.0f, -100.0f},              // already falling faster than wanted
    };
    // Rising off the ground is removed while the ground counter is below its limit.
    body->velocity = {0, 1, 0, 0};
    // With the probe off and the ground counter at 0 (below its limit of 10), an upward velocity
    // of 1 is cut to 0.
    controller->flags |= CONTROLLER_NO_PROBE;
    controller->Step(1.0f / 60.0f);
    EXPECT_EQ(body->velocity.y, 0.0f);
    // At the limit the rise is no longer removed, so the velocity of 1 stays.
    controller->groundCounter = 10;
    body->velocity = {0, 1, 0, 0};
    controller->Step(1.0f / 60.0f);
    EXPECT_EQ(body->velocity.y, 1.0f);
    // Clearing both flags lets the probe cast its ray, and the recording reports a hit at fraction
    // 0.1 on every cast.
    controller->flags &= ~(CONTROLLER_NO_PROBE | CONTROLLER_NO_RISE);
    sim.rayHits = true;
    for (const auto& c : cases)
    {
        // Only the node's height changes between cases; the reported hit point stays at the
        // origin.
        node->CommittedTransform()->SetPosition({0, c.height, 0, 1});
        sim.rayHit = {0.1f, {0, 0, 0, 1}, nullptr};
        body->velocity = {0, c.upward, 0, 0};
        controller->Step(1.0f / 60.0f);
        // For height 3 with upward 1, the blend is 0.6 x 1 + 0.4 x -90 = -35.4. With upward -100,
        // the body already falls faster than -90 and keeps -100.
        EXPECT_NEAR(body->velocity.y, c.expected, 1e-4f) << c.height << " " << c.upward;
        // The ray always starts 5 above the node and reaches 40 down, whatever the height.
        EXPECT_EQ(sim.lastRayStart.y, c.height + 5.0f);
        EXPECT_EQ(sim.lastRay.y, -40.0f);
    }
}

TEST_F(ControllerTest, LaunchNeedsMoreThanTenAgainstGravity)
{
    // Exactly 10 upward is set on the body as given but is not a launch; the threshold is strictly
    // greater than 10.
    controller->SetVelocity({0, 10, 0, 0}, false, false);
    EXPECT_FALSE(controller->flags & CONTROLLER_LAUNCHED);
    EXPECT_EQ(body->velocity.y, 10.0f);
    // A 10.5 upward launch sets the flag, stores the vertical in term A and clears contacts on
    // body 1 once.
    controller->SetVelocity({0, 10.5f, 0, 0}, false, true);
    EXPECT_TRUE(controller->flags & CONTROLLER_LAUNCHED);
    EXPECT_EQ(controller->termA.y, 10.5f);
    EXPECT_EQ(sim.Take(), (std::vector<std::string>{"clear contacts 1"}));
    // A contact facing up lands it unless it still rises fast early on.
    const Vec4 up = {0, 1, 0, 0};
    // At 150 upward, a contact facing straight up still leaves the launch in place.
    body->velocity = {0, 150, 0, 0};
    controller->TestContact(RecordingSimulation::B(body), &up, 1);
    EXPECT_TRUE(controller->flags & CONTROLLER_LAUNCHED);
    body->velocity = {0, 5, 0, 0};
    // At 5 upward, the same contact lands the body: TestContact returns 1 and clears LAUNCHED.
    EXPECT_EQ(controller->TestContact(RecordingSimulation::B(body), &up, 1), 1);
    EXPECT_FALSE(controller->flags & CONTROLLER_LAUNCHED);
}

TEST_F(ControllerTest, LeavingBodiesClearTheGroundAndPlatform)
{
    controller->JoinWorld(RecordingSimulation::W(world), true);
    // Joining the same world a second time must not add another listener.
    controller->JoinWorld(RecordingSimulation::W(world), true);
    ASSERT_EQ(world->listeners.size(), 1u) << "linked once";
    FakeBody* ground = sim.NewBody(world);
    controller->groundContact = RecordingSimulation::B(ground);
    controller->platformBody = RecordingSimulation::B(ground);
    controller->groundCounter = 3;
    // The listener is called with the controller's own body, which is not the ground body, so the
    // ground state is kept.
    world->listeners[0](RecordingSimulation::B(body), controller.get());
    EXPECT_NE(controller->groundContact, nullptr) << "another body changes nothing";
    // When the body used as both ground and platform leaves, both are cleared and the ground
    // counter drops from 3 to 0.
    world->listeners[0](RecordingSimulation::B(ground), controller.get());
    EXPECT_EQ(controller->groundContact, nullptr);
    EXPECT_EQ(controller->platformBody, nullptr);
    EXPECT_EQ(controller->groundCounter, 0.0f);
    // Joining a null world unlinks the listener from the world it was in.
    controller->JoinWorld(nullptr, false);
    EXPECT_TRUE(world->listeners.empty());
}
