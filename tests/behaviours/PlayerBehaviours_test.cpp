// Player walkers and animation-graph characters over the recording simulation double and scripted input:
// look re-reads, jump windows, jump speed, turn factors, idle draws, graph state logic and throws.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "RecordingSimulation.h"
#include "actor/qAnimPlayers.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourAnimGraph.h"
#include "behaviours/CFBehaviourPlayer1stPerson.h"
#include "behaviours/CFBehaviourPlayer3rdPersonGraph.h"
#include "actor/qAnimTree.h"
#include "behaviours/CFBehaviourRollerBall.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Graph driver double that records every call it receives and reports success for each. It answers
// Variable only for PLAYER_GRAPH_LAND, with land, and CurrentState only for machine slot 13, with
// jumpState.
class EventLog : public AnimGraphDriver
{
  public:
    void QueueEvent(const char* name) override { events.push_back(name); }
    void BindNames(uint32_t count, const char* const* list) override { names.assign(list, list + count); }
    bool SetVariable(int32_t k, float value) override
    {
        variables.emplace_back(k, value);
        return true;
    }
    float Variable(int32_t k) const override { return k == PLAYER_GRAPH_LAND ? land : 0.0f; }
    // Only slot 13 answers because the jump sequence is bound there, so a query for the top-level
    // machine reads 0.
    uint32_t CurrentState(int32_t k) const override { return k == 13 ? jumpState : 0u; }
    bool RequestState(int32_t k, uint32_t hash) override
    {
        requests.emplace_back(k, hash);
        return true;
    }
    // The count pairs are copied out because the caller's array need not outlive the call;
    // rangesAt records which variable they were bound to.
    bool SetBlendRanges(int32_t k, uint32_t count, const float (*r)[2]) override
    {
        rangesAt = k;
        ranges.clear();
        for (uint32_t i = 0; i < count; ++i)
            ranges.push_back({r[i][0], r[i][1]});
        return true;
    }
    bool EnableModifier(int32_t k, bool on) override
    {
        modifiers.emplace_back(k, on);
        return true;
    }
    std::vector<std::string> events, names;
    std::vector<std::pair<int32_t, float>> variables;
    std::vector<std::pair<int32_t, uint32_t>> requests;
    std::vector<std::pair<int32_t, bool>> modifiers;
    int32_t rangesAt = -1;
    std::vector<std::array<float, 2>> ranges;
    uint32_t jumpState = 0;
    float land = 0.0f; // the graph's "Land" variable
};

class PlayerWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        savedFrame = FrameDeltaTime;
        // A fixed 1/60 s frame makes per-frame rates and distances exact, as in 6 units per second
        // becoming 0.1 per frame. The old value is restored in TearDown.
        FrameDeltaTime = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        FrameDeltaTime = savedFrame;
        for (CFWorldNode* n : placed)
        {
            // The node's simulation object slot is nulled before objects is cleared, so no node
            // still points at a destroyed simulation object.
            n->data->simulationObject[n->slot] = nullptr;
            for (Transform** t : {&n->CommittedTransform(), &n->PendingTransform()})
                if (*t)
                {
                    (*t)->Release(0);
                    *t = nullptr;
                }
        }
        objects.clear();
        SectorWorld::TearDown();
    }
    // A node with a committed transform and a moving pending one.
    CFWorldNode* Placed(const char* name)
    {
        CFWorldNode* n = MakeNode(name);
        n->CommittedTransform() = new Transform();
        // The pending transform is a MovingTransform so that tests can cast to it and read the
        // velocity a behaviour wrote.
        n->PendingTransform() = new MovingTransform();
        n->LinkAsSibling(SectorAt(1), nullptr);
        placed.push_back(n);
        return n;
    }
    // A simulation object on the node with one fake body.
    FakeBody* WithBody(CFWorldNode* n)
    {
        objects.push_back(std::make_unique<CFSimulationObject>(n));
        CFSimulationObject* o = objects.back().get();
        FakeBody* b = sim.NewBody();
        o->body = RecordingSimulation::B(b);
        // Storing the object in the node's slot is how behaviours of that node find the fake body.
        n->data->simulationObject[n->slot] = o;
        return b;
    }
    static PlayerInput Input()
    {
        // Every test starts from this input and sets only the channels it needs on top of it.
        PlayerInput in;
        in.channelCount = 9;
        return in;
    }
    RecordingSimulation sim;
    std::vector<CFWorldNode*> placed;
    std::vector<std::unique_ptr<CFSimulationObject>> objects;
    float savedFrame = 0.0f;
};
} // namespace

TEST(PlayerRules, RandomDrawsBlendWeightsAndTurns)
{
    uint32_t state = 1;
    // state 1 -> 2745024, bits 16-30 give 41; then 1210316419 -> 18467.
    EXPECT_FLOAT_EQ(PlayerRandom(&state), 41.0f * 0.00003051851f);
    EXPECT_EQ(state, 2745024u);
    EXPECT_FLOAT_EQ(PlayerRandom(&state), 18467.0f * 0.00003051851f);
    // The weight stays pinned at 0 and 1 whatever the second argument is. At an input of 0.5, a
    // second argument of 2 lifts the weight to 0.75.
    EXPECT_FLOAT_EQ(PlayerBlendWeight(1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(PlayerBlendWeight(0.0f, 1.0f), 0.0f);
    EXPECT_NEAR(PlayerBlendWeight(0.5f, 2.0f), 0.75f, 1e-6f);
    // From 3 to -3 the direct way is 6 rad but the wrapped way is only 2π−6 ≈ 0.283 rad. The whole
    // short step is taken, giving 3.283, past π rather than wrapped back.
    EXPECT_NEAR(PlayerTurnTowards(3.0f, -3.0f, 1.0f), 3.0f + (6.2831855f - 6.0f), 1e-5f) << "the shorter way";
    for (float a : {0.0f, 1.0f, -2.5f})
        EXPECT_NEAR(PlayerYawOf(PlayerYawRotation(a)), a, 1e-5f);
}

TEST_F(PlayerWorld, FirstPersonLookingStraightUpKeepsItsStoredAngles)
{
    CFWorldNode* n = Placed("walker");
    n->CommittedTransform()->SetRotationEulerYXZ(0.3f, 1.0f, 0.0f);
    CFBehaviourPlayer1stPerson p(n);
    PlayerInput in = Input();
    // A pitch of π/2 looks straight up, where yaw cannot be read back from the rotation.
    p.pitch = 1.5707964f;
    p.yaw = 2.0f;
    ASSERT_TRUE(p.Step(&in));
    EXPECT_FLOAT_EQ(p.pitch, 1.5707964f) << "near the pole the stored angles rule";
    EXPECT_FLOAT_EQ(p.yaw, 2.0f);

    // Away from the pole, Step reads back the first two Euler arguments as pitch 0.3 and yaw 1.0.
    n->CommittedTransform()->SetRotationEulerYXZ(0.3f, 1.0f, 0.0f);
    p.pitch = 0.0f;
    ASSERT_TRUE(p.Step(&in));
    EXPECT_NEAR(p.pitch, 0.3f, 1e-5f) << "otherwise the transform's angles are read back";
    EXPECT_NEAR(p.yaw, 1.0f, 1e-5f);
    EXPECT_FALSE(p.Step(nullptr)) << "without a controller nothing moves";
}

TEST_F(PlayerWorld, FirstPersonJumpsWithinEightFramesOfTheGround)
{
    for (int32_t airFrames : {1, 7, 8, 9, 12})
    {
        // Every pass builds a fresh node, named uniquely, with its own body and player.
        CFWorldNode* n = Placed(("walker" + std::to_string(airFrames)).c_str());
        FakeBody* body = WithBody(n);
        CFBehaviourPlayer1stPerson p(n);
        p.params.jumpSpeed = 6.0f;
        PlayerInput in = Input();
        // The first grounded step starts a landing. Clearing the flag afterwards makes each later
        // step a frame in the air.
        body->flags = 0x80; // grounded
        p.Step(&in);
        EXPECT_EQ(p.landsStarted, 1);
        body->flags = 0;
        // The loop makes airFrames−1 airborne steps, so the jump step falls on frame airFrames off
        // the ground. Frames 1, 7 and 8 still jump; frames 9 and 12 do not.
        for (int32_t i = 1; i < airFrames; ++i)
            p.Step(&in);
        // A value of 2 is a press, while 1 only holds the button (see the graph jump cases), and
        // only a press starts a jump.
        in.state[kPlayerJumpChannel] = 2;
        p.Step(&in);
        const bool jumped = airFrames <= 8;
        EXPECT_EQ(p.jumpsStarted, jumped ? 1 : 0) << airFrames << " frames in the air";
        EXPECT_EQ(body->velocity.y, jumped ? 6.0f : 0.0f) << airFrames;
        EXPECT_EQ(p.jumping, jumped ? 1 : 0);
    }
}

TEST_F(PlayerWorld, ThirdPersonJumpSpeedAndTurnFactors)
{
    CFWorldNode* n = Placed("runner");
    FakeBody* body = WithBody(n);
    body->hasGravity = true;
    body->gravity = {0, -9.8f, 0, 0};
    CFBehaviourPlayer3rdPerson p(n);
    p.params.jumpHeight = 2.0f;
    p.ComputeJumpSpeed();
    // The jump speed follows sqrt(2·g·h): with g 9.8 and a height of 2 that is sqrt(39.2) ≈ 6.26.
    EXPECT_FLOAT_EQ(p.jumpSpeed, std::sqrt(39.2f));

    const struct
    {
        float turnFactor;
        float heading;
    } cases[] = {
        {1.0f, -1.5707964f}, // snaps onto the direction (+x)
        {0.0f, 0.0f},        // never turns
    };
    for (const auto& c : cases)
    {
        CFWorldNode* m = Placed(c.turnFactor > 0 ? "snapper" : "statue");
        CFBehaviourPlayer3rdPerson walker(m);
        walker.params.turnFactor = c.turnFactor;
        walker.params.fixedDirection = true;
        walker.params.direction = {9, 0, 0, 0}; // capped at the maximum speed
        walker.params.maxSpeed = 6.0f;
        // Update caps the speed at 6, which gives 0.1 per 1/60 s frame. A turn factor of 1 swings
        // the heading onto +x at yaw −π/2. A factor of 0 keeps facing −z, so the 0.1 goes along −z
        // and not along the requested +x.
        walker.Update();
        const auto* moving = static_cast<MovingTransform*>(m->PendingTransform());
        EXPECT_NEAR(PlayerYawOf(moving->rotation), c.heading, 1e-5f) << c.turnFactor;
        // Without a body the moving transform takes the velocity per frame.
        const float along = c.turnFactor > 0 ? 0.1f : 0.0f;
        EXPECT_NEAR(moving->velocity.x, along, 1e-5f) << c.turnFactor;
        EXPECT_NEAR(moving->velocity.z, c.turnFactor > 0 ? 0.0f : -0.1f, 1e-5f) << c.turnFactor;
    }
}

TEST_F(PlayerWorld, GraphPlayerIdleDrawsAndTimerRestarts)
{
    // No node is needed here, since only the idle timer, random draws and graph events are
    // exercised.
    CFBehaviourPlayer3rdPersonGraph p(nullptr);
    EventLog log;
    p.graph = &log;
    p.randomState = 1;
    p.idleTimer = 0.01f;
    // A timer of 0.01 less a step of 0.02 expires. The timer restarts at kPlayerIdleRestart, and a
    // draw from state 1 picks the variant.
    p.UpdateIdle(0.02f);
    EXPECT_FLOAT_EQ(p.idleTimer, kPlayerIdleRestart);
    EXPECT_EQ(p.idleVariant, 0) << "41 x 0.00003051851 is below the first threshold";
    p.idleTimer = 0.0f;
    p.UpdateIdle(0.0f); // 18467 -> 0.5636: the second
    EXPECT_EQ(p.idleVariant, 1);
    // With both thresholds at 0, even the smallest draw passes them and selects variant 2.
    p.idleThresholds[0] = p.idleThresholds[1] = 0.0f;
    p.idleTimer = 0.0f;
    p.UpdateIdle(0.0f);
    EXPECT_EQ(p.idleVariant, 2);

    p.idleTimer = 1.0f;
    p.idleVariant = 3;
    p.input = Input();
    p.input.state[kPlayerThrowChannel] = 1;
    // Starting a throw resets idle as well, putting the timer back to the restart value and the
    // variant back to 0.
    EXPECT_TRUE(p.TryThrowStart());
    EXPECT_FLOAT_EQ(p.idleTimer, kPlayerIdleRestart);
    EXPECT_EQ(p.idleVariant, 0);
    p.idleTimer = 1.0f;
    EXPECT_TRUE(p.TestEndOfLand(true)) << "grounded while the graph's Land is 0";
    EXPECT_FLOAT_EQ(p.idleTimer, kPlayerIdleRestart);
    // The idle draws queued no events; only the throw and the end of landing reach the log, in
    // that order.
    const std::vector<std::string> expected = {"Throw", "EndLand"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(PlayerWorld, GraphPlayerStateLogicAndUnknownStates)
{
    CFWorldNode* n = Placed("graph runner");
    FakeBody* body = WithBody(n);
    CFBehaviourPlayer3rdPersonGraph p(n);
    EventLog log;
    p.graph = &log;
    // The helper hashes a name into each of the four machine slots, and a null name leaves 0 in
    // its slot.
    const auto set = [&](const char* top, const char* jump, const char* activity, const char* object)
    {
        const char* names[4] = {top, jump, activity, object};
        for (int i = 0; i < 4; ++i)
            p.currentStates[i] = names[i] ? qkNameHash(names[i]) : 0;
    };
    const struct
    {
        const char* top;
        const char* jump;
        const char* activity;
        const char* object;
        bool grounded;
        int32_t jumpState;
        const char* event; // null: none
    } cases[] = {
        {"Movement", nullptr, "MoveAndLook", nullptr, true, 2, "Jump"},
        {"Movement", nullptr, "MoveAndLook", nullptr, false, 0, nullptr},
        {"JumpSequence", "InAir", nullptr, nullptr, true, 0, "Land"},
        {"JumpSequence", "InAir", nullptr, nullptr, false, 0, nullptr},
        {"JumpSequence", "Jump", nullptr, nullptr, true, 0, "Land"},
        {"Bogus", "InAir", "MoveAndLook", nullptr, true, 2, nullptr}, // unknown top state: nothing runs
        {nullptr, nullptr, nullptr, nullptr, true, 2, nullptr},
    };
    for (const auto& c : cases)
    {
        log.events.clear();
        set(c.top, c.jump, c.activity, c.object);
        // Each case resets the ground flag, the velocity and the input, so nothing carries over
        // from the previous case.
        body->flags = c.grounded ? 0x80 : 0;
        body->velocity = {0, 0, 0, 0};
        p.input = Input();
        p.input.state[kPlayerJumpChannel] = c.jumpState;
        // Of all these cases, only Movement with a press on the ground queues Jump, and only a
        // grounded JumpSequence queues Land.
        p.RunStateLogic();
        if (c.event)
        {
            ASSERT_EQ(log.events.size(), 1u) << (c.top ? c.top : "none");
            EXPECT_EQ(log.events[0], c.event);
        }
        else
            EXPECT_TRUE(log.events.empty()) << (c.top ? c.top : "none");
    }
    // The last case left the top-level hash at 0, which StateIndex does not know, so the result is
    // −1.
    EXPECT_EQ(p.StateIndex(PLAYER_MACHINE_TOP), -1);
}

TEST_F(PlayerWorld, GraphPlayerLandingEndsWhenTheGroundDiffersFromLand)
{
    CFWorldNode* n = Placed("lander");
    FakeBody* body = WithBody(n);
    CFBehaviourPlayer3rdPersonGraph p(n);
    EventLog log;
    const struct
    {
        bool withGraph;
        bool grounded;
        float land;
        bool ends;
    } cases[] = {
        {true, true, 1.0f, false},  // still landing on the ground
        {true, false, 0.0f, false}, // in the air, Land clear
        {true, true, 0.0f, true},   // the graph has left Land
        {true, false, 1.0f, true},  // left the ground while Land holds
        {false, true, 0.0f, false}, // no graph bound
    };
    for (const auto& c : cases)
    {
        p.graph = c.withGraph ? &log : nullptr;
        log.events.clear();
        log.variables.clear();
        // Landing ends only when the ground flag differs from the graph's Land variable, and only
        // with a graph bound.
        log.land = c.land;
        body->flags = c.grounded ? 0x80 : 0;
        p.currentStates[PLAYER_MACHINE_TOP] = qkNameHash("JumpSequence");
        p.currentStates[PLAYER_MACHINE_JUMP] = qkNameHash("Land");
        p.input = Input(); // no jump edge: the end-of-land test runs
        p.idleTimer = 1.0f;
        p.idleVariant = 2;
        p.RunStateLogic();
        using Events = std::vector<std::string>;
        using Variables = std::vector<std::pair<int32_t, float>>;
        const Events events = c.ends ? Events{"EndLand"} : Events{};
        // When landing ends, the idle variable is written as 0 alongside EndLand, and the timer
        // and variant are reset.
        const Variables idle = c.ends ? Variables{{PLAYER_GRAPH_IDLE, 0.0f}} : Variables{};
        EXPECT_EQ(log.events, events) << c.grounded << " " << c.land << " " << c.withGraph;
        EXPECT_EQ(log.variables, idle) << c.grounded << " " << c.land;
        EXPECT_FLOAT_EQ(p.idleTimer, c.ends ? kPlayerIdleRestart : 1.0f) << c.grounded << " " << c.land;
        EXPECT_EQ(p.idleVariant, c.ends ? 0 : 2);
    }
    // log is declared after p and so is destroyed first; clearing the pointer keeps p from holding
    // a dangling graph.
    p.graph = nullptr;
}

TEST_F(PlayerWorld, ThrownObjectLeavesWithTheTurnedThrow)
{
    CFWorldNode* n = Placed("thrower");
    // The thrower's rotation is a quarter turn about y, so the throw direction is turned by it.
    n->CommittedTransform()->SetRotation(PlayerYawRotation(1.5707964f));
    CFWorldNode* ball = Placed("ball");
    FakeBody* body = WithBody(ball);
    CFBehaviourPlayer3rdPersonGraph p(n);
    p.heldObject = ball;
    p.holding = true;
    // While the ball carries NODE_HAS_ATTACHMENT, ReleaseThrow keeps holding it. Clearing the flag
    // lets the second call let go.
    ball->FeatureFlags() |= NODE_HAS_ATTACHMENT;
    p.ReleaseThrow();
    EXPECT_TRUE(p.holding) << "still attached: held";
    ball->FeatureFlags() &= ~uint32_t(NODE_HAS_ATTACHMENT);
    p.ReleaseThrow();
    EXPECT_FALSE(p.holding);
    Vec4 expected;
    // The throw vector (0, 750, −600) is turned by the thrower's yaw. The upward 750 stays as it
    // is, and the −600 along z swings onto x.
    qmQuatRotateVector(expected, PlayerYawRotation(1.5707964f), {0, 750, -600, 0});
    EXPECT_NEAR(body->velocity.x, expected.x, 1e-3f);
    EXPECT_NEAR(body->velocity.y, 750.0f, 1e-3f);
    EXPECT_NEAR(body->velocity.z, expected.z, 1e-3f);
    EXPECT_NEAR(std::fabs(body->velocity.x), 600.0f, 1e-2f) << "turned a quarter about y";
}

TEST_F(PlayerWorld, AnimGraphCharactersAndTheGraphBinding)
{
    CFBehaviourAnimGraphCharacterSimple simple(nullptr);
    CFBehaviourAnimGraphCharacter plain(nullptr);
    // The simple character is also a full character and a prop, but the plain character is not the
    // simple one.
    EXPECT_TRUE(simple.IsA(qkNameHash("CFBehaviourAnimGraphCharacter")));
    EXPECT_TRUE(simple.IsA(qkNameHash("CFBehaviourProp")));
    EXPECT_FALSE(plain.IsA(qkNameHash("CFBehaviourAnimGraphCharacterSimple")));
    CFBehaviourAnimGraphMovementTest movement(nullptr);
    EXPECT_TRUE(movement.IsA(qkNameHash("CFBehaviourAnimGraphCharacter")));
    EXPECT_STREQ(kDefaultAnimGraphCharacterType, "DefaultAnimGraphCharacter");
    EXPECT_EQ(CFBehaviourAnimGraphMovementTest::StateIndexOf(qkNameHash("Breathe")), 0);
    EXPECT_EQ(CFBehaviourAnimGraphMovementTest::StateIndexOf(qkNameHash("SprintToMove")), 8);
    // Unknown state names give −1, and so does a hash of 0.
    EXPECT_EQ(CFBehaviourAnimGraphMovementTest::StateIndexOf(qkNameHash("Walk")), -1) << "unknown states give -1";
    EXPECT_EQ(CFBehaviourAnimGraphMovementTest::StateIndexOf(0), -1);

    CFWorldNode* n = Placed("no prop");
    CFBehaviourAnimGraph graph(n);
    // The node carries no prop, so stage 2 binds neither an actor nor a tree.
    graph.InitialiseStage(world, 2);
    EXPECT_EQ(graph.actor, nullptr);
    EXPECT_EQ(graph.tree, nullptr);
}

TEST_F(PlayerWorld, RollerBallPushesOnlyAboveTheLeastStrength)
{
    CFWorldNode* n = Placed("ball");
    WithBody(n);
    CFBehaviourRollerBall ball(n);
    ball.power = 1.0f;
    ball.force = 10.0f;
    // Take drains the rows recorded so far, so the next Take holds only what Push adds.
    sim.Take();
    EXPECT_FALSE(ball.Push(0.0f, 0.05f, 0.0f)) << "strength 0.05 applies no force";
    EXPECT_TRUE(sim.Take().empty());
    EXPECT_TRUE(ball.Push(0.0f, 0.5f, 0.0f));
    const std::vector<std::string> rows = sim.Take();
    ASSERT_EQ(rows.size(), 1u);
    // Strength 0.5 × force 10 × power 1 gives the −5 in the single recorded row. At strength 0.05
    // nothing was recorded at all.
    EXPECT_EQ(rows[0], "force 1 0 0 -5");
    EXPECT_EQ(qkNameHash(kRollerBallType), qkNameHash("GlentRollerBall"));
}

TEST(PlayerRules, BlendWalkSharesTheWeightBetweenNeighbouringGaits)
{
    const struct
    {
        float speed, idle, walk, run;
    } cases[] = {
        {0.0f, 1, 0, 0},   {0.25f, 0.5f, 0.5f, 0}, {0.005f, 1, 0, 0}, // b 0.01 snaps to 0
        {0.495f, 0, 1, 0}, {0.5f, 0, 1, 0},        {0.75f, 0, 0.5f, 0.5f}, {0.995f, 0, 0, 1}, {1.0f, 0, 0, 1},
    };
    for (const auto& c : cases)
    {
        float w[3];
        PlayerWalkWeights(c.speed, w);
        EXPECT_NEAR(w[0], c.idle, 1e-6f) << c.speed;
        EXPECT_NEAR(w[1], c.walk, 1e-6f) << c.speed;
        EXPECT_NEAR(w[2], c.run, 1e-6f) << c.speed;
    }
    // On the players: idle fades over 0.1 s, walk and run over 0.2 s (rates per frame from the weight held).
    CFBehaviourPlayer3rdPerson p(nullptr);
    AnimTreeNode players[3] = {};
    players[0].weight = players[0].target = 1.0f;
    for (int i = 0; i < 3; ++i)
        p.walkPlayers[i] = &players[i];
    // Rate is (target − weight) per frame over the fade. Idle fades over 6 frames: (0.5 − 1) / 6.
    // Walk fades over 12: (0.5 − 0) / 12. Run already sits at its target of 0, so its rate is 0.
    p.BlendWalk(0.25f);
    EXPECT_FLOAT_EQ(players[0].target, 0.5f);
    EXPECT_FLOAT_EQ(players[0].rate, -0.5f / 6.0f);
    EXPECT_FLOAT_EQ(players[1].target, 0.5f);
    EXPECT_FLOAT_EQ(players[1].rate, 0.5f / 12.0f);
    EXPECT_FLOAT_EQ(players[2].target, 0.0f);
    EXPECT_FLOAT_EQ(players[2].rate, 0.0f);
    // With the run player gone, BlendWalk still sets walk's target, here 0 at speed 0.995.
    p.walkPlayers[2] = nullptr; // a missing player is passed over
    p.BlendWalk(0.995f);
    EXPECT_FLOAT_EQ(players[1].target, 0.0f);
}

TEST_F(PlayerWorld, GraphPlayerBindsItsNamesRangesAndCarrySetUp)
{
    CFWorldNode* n = Placed("graph player");
    // BindGraph finds this node by its name and takes it as the ball, copying its rotation.
    CFWorldNode* ball = Placed("o_stock_TarskTechBall");
    ball->CommittedTransform()->SetRotation(PlayerYawRotation(0.5f));
    CFBehaviourPlayer3rdPersonGraph p(n);
    EventLog log;
    p.graph = &log;
    p.idleTimer = 1.0f;
    p.BindGraph();
    // BindGraph passes 19 names and puts the three gait ranges on the move-speed variable. It
    // switches modifier 17 off, sets the carry and throw constants, restarts idle at 5, and marks
    // the graph ready.
    ASSERT_EQ(log.names.size(), 19u);
    EXPECT_EQ(log.names.front(), "TopLevel");
    EXPECT_EQ(log.names[13], "JumpSequence");
    EXPECT_EQ(log.names.back(), "ObjectRef");
    EXPECT_EQ(log.rangesAt, PLAYER_GRAPH_MOVE_SPEED);
    const std::vector<std::array<float, 2>> ranges = {{0.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}};
    EXPECT_EQ(log.ranges, ranges);
    const std::vector<std::pair<int32_t, bool>> footIkOff = {{17, false}};
    EXPECT_EQ(log.modifiers, footIkOff);
    EXPECT_EQ(p.ball, ball);
    EXPECT_NEAR(PlayerYawOf(p.ballRotation), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(p.carryOffset.x, -7.41f);
    EXPECT_FLOAT_EQ(p.carryOffset.y, -6.722f);
    EXPECT_FLOAT_EQ(p.carryOffset.z, 1.329f);
    EXPECT_EQ(p.heldBoneHash, qkNameHash("RWrist"));
    EXPECT_FLOAT_EQ(p.throwBlend, 0.6f);
    EXPECT_FLOAT_EQ(p.throwSpeed, 0.8f);
    EXPECT_FLOAT_EQ(p.throwScale, 1.0f);
    EXPECT_FLOAT_EQ(p.idleTimer, 5.0f);
    EXPECT_TRUE(p.graphReady);

    // The machines' states come from the graph: the jump sequence is bound at 13.
    log.jumpState = qkNameHash("Land");
    // PlayerGraphStateHash asks the driver for the machine's current state. Only slot 13 answers,
    // and a null driver gives 0.
    EXPECT_EQ(PlayerGraphStateHash(&log, PLAYER_MACHINE_JUMP), qkNameHash("Land"));
    EXPECT_EQ(PlayerGraphStateHash(&log, PLAYER_MACHINE_TOP), 0u);
    EXPECT_EQ(PlayerGraphStateHash(nullptr, PLAYER_MACHINE_JUMP), 0u);
}

TEST_F(PlayerWorld, GraphPlayerJumpAndFallRequestTheirStates)
{
    CFWorldNode* n = Placed("jumper");
    FakeBody* body = WithBody(n);
    CFBehaviourPlayer3rdPersonGraph p(n);
    EventLog log;
    p.graph = &log;
    // A jump that starts must set the body's upward velocity to this 10.
    p.jumpSpeed = 10.0f;
    const struct
    {
        uint32_t bodyFlags;
        float fallSpeed;
        int32_t jumpEdge;
        float speedFraction;
        const char* requested; // null: nothing
        float jumpVariable;    // -1: not set
    } cases[] = {
        {0x80, 0, 2, 0.8f, "Jump", 1.0f},       // a running jump
        {0x80, 0, 2, 0.2f, "Jump", 0.0f},       // a standing one
        {0x80 | 0x20, 0, 2, 0.8f, nullptr, -1}, // kinematic: no jump
        {0x80, 0, 1, 0.8f, nullptr, -1},        // held, not pressed
        {0, 0, 2, 0.8f, nullptr, -1},           // airborne
        {0, -150.0f, 0, 0, "InAir", -1},        // falling fast
        {0, -50.0f, 0, 0, nullptr, -1},         // falling slowly
    };
    for (const auto& c : cases)
    {
        log.requests.clear();
        log.variables.clear();
        body->flags = c.bodyFlags;
        body->velocity = {0, c.fallSpeed, 0, 0};
        p.speedFraction = c.speedFraction;
        p.input = Input();
        p.input.state[kPlayerJumpChannel] = c.jumpEdge;
        // The fall test runs only when no jump started, just as it would in the state logic.
        if (!p.TryJumpStart())
            p.TryFallStart();
        if (!c.requested)
        {
            EXPECT_TRUE(log.requests.empty()) << c.bodyFlags << " " << c.fallSpeed;
            continue;
        }
        ASSERT_EQ(log.requests.size(), 1u);
        // Both Jump and InAir are requested on machine slot 13, the jump sequence.
        EXPECT_EQ(log.requests[0].first, 13);
        EXPECT_EQ(log.requests[0].second, qkNameHash(c.requested));
        if (c.jumpVariable >= 0)
        {
            ASSERT_EQ(log.variables.size(), 1u);
            EXPECT_EQ(log.variables[0].first, PLAYER_GRAPH_JUMP);
            EXPECT_EQ(log.variables[0].second, c.jumpVariable);
            EXPECT_FLOAT_EQ(body->velocity.y, 10.0f);
        }
    }
}

// The graph player's update installs its integration on its body's world; the integration leaves out the
// world's axis factors for the ball alone, and integrates only dynamic bodies that take forces.
TEST_F(PlayerWorld, GraphPlayerIntegratesTheBallWithoutTheAxisFactors)
{
    FakeWorld* world = sim.NewWorld();
    CFWorldNode* n = Placed("walker");
    FakeBody* body = WithBody(n);
    body->world = world;
    CFBehaviourPlayer3rdPersonGraph p(n);
    // Update installs PlayerBodyIntegrate as the integrator of the world the body lives in.
    p.Update();
    EXPECT_EQ(world->integrator, &PlayerBodyIntegrate);

    CFWorldNode* ballNode = Placed("o_stock_TarskTechBall");
    FakeBody* ball = WithBody(ballNode);
    // Each body's user is set to a behaviour on its node, which is how the integrator tells the
    // ball from other bodies.
    CFBehaviourPlayer3rdPerson ballOwner(ballNode); // any behaviour of the ball's node owns its body
    ball->user = static_cast<CFBehaviour*>(&ballOwner);
    CFBehaviourPlayer3rdPerson walkerOwner(n);
    body->user = static_cast<CFBehaviour*>(&walkerOwner);
    // This body belongs to no behaviour at all, yet it is still integrated with the factors.
    FakeBody* ownerless = sim.NewBody(world);
    const struct
    {
        FakeBody* body;
        uint32_t flags;
        int32_t factors; // -1: not integrated
    } cases[] = {
        {body, 0x1, 1},       {ball, 0x1, 0},      {ownerless, 0x1, 1},     {body, 0x401, -1},
        {ball, 0x401, -1},    {body, 0x0, -1},     {body, 0x1 | 0x100, 1}, {ball, 0x1 | 0x80, 0},
    };
    for (const auto& c : cases)
    {
        sim.integrations.clear();
        c.body->flags = c.flags;
        PlayerBodyIntegrate(RecordingSimulation::W(world), RecordingSimulation::B(c.body), 1.0f / 60.0f);
        if (c.factors < 0)
        {
            EXPECT_TRUE(sim.integrations.empty()) << c.body->id << " " << c.flags;
            continue;
        }
        ASSERT_EQ(sim.integrations.size(), 1u) << c.body->id << " " << c.flags;
        EXPECT_EQ(sim.integrations[0].first, c.body->id);
        // The second field records whether the world's axis factors were applied.
        EXPECT_EQ(sim.integrations[0].second, c.factors == 1) << c.body->id << " " << c.flags;
    }
}

TEST_F(PlayerWorld, SimpleCharacterRegistersItsNamesAndWritesMove)
{
    CFBehaviourAnimGraphCharacterSimple simple(nullptr);
    EventLog log;
    // Writing with no graph bound does nothing.
    simple.WriteVariables();
    simple.graph = &log;
    simple.moveValue = 1;
    simple.WriteVariables();
    EXPECT_TRUE(log.variables.empty()) << "no names registered yet";
    // The two names are bound to slots 0 and 1, so Move becomes variable 1.
    simple.RegisterNames();
    const std::vector<std::string> names = {"GameTopLevel", "Move"};
    EXPECT_EQ(log.names, names);
    simple.moveValue = 0;
    simple.WriteVariables();
    // After registering, each write sends the current moveValue to variable 1; the earlier write
    // before registering sent nothing.
    const std::vector<std::pair<int32_t, float>> written = {{1, 1.0f}, {1, 0.0f}};
    EXPECT_EQ(log.variables, written);
    simple.UnbindGraph(); // not bound: the handle stays
    simple.graphBound = true;
    simple.UnbindGraph();
    // Unbinding a bound graph drops the variable slot to −1 and clears the graph.
    EXPECT_EQ(simple.moveVariable, -1);
    EXPECT_EQ(simple.graph, nullptr);
}

TEST_F(PlayerWorld, MovementTestRegistersItsNamesAndClearsItsVariables)
{
    CFBehaviourAnimGraphMovementTest m(nullptr);
    EventLog log;
    m.graph = &log;
    m.RegisterNames();
    // Of the 17 registered names, 14 variables are cleared to 0: slots 11 and 12 are skipped. The
    // head look-at and foot-IK modifiers are switched off.
    ASSERT_EQ(log.names.size(), 17u);
    EXPECT_EQ(log.names[kMovementTestHeadLookAt], "HeadLookAt");
    ASSERT_EQ(log.variables.size(), 14u) << "variables 1-10 and 13-16";
    for (const auto& [k, value] : log.variables)
    {
        EXPECT_TRUE((k >= 1 && k <= 10) || (k >= 13 && k <= 16)) << k;
        EXPECT_EQ(value, 0.0f) << k;
    }
    const std::vector<std::pair<int32_t, bool>> off = {{kMovementTestHeadLookAt, false}, {kMovementTestFootIK, false}};
    EXPECT_EQ(log.modifiers, off);
    // log is destroyed before m, so the graph pointer is cleared first to keep m from holding a
    // dangling driver.
    m.graph = nullptr;
}
