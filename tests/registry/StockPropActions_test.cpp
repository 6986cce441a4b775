// Prop, animation and physics actions on the recording doubles: actor requests, velocities, system
// animation types, gravity, friction, torque and controller power.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

// Actor flag bits as the tests use them: an actor without kPropBound is ignored, and kPropTree
// selects the anim-tree path.
constexpr uint32_t kPropBound = 0x4, kPropTree = 0x8;

class StockPropActionsTest : public StockActionFixture
{
  protected:
    // Actor flags are keyed by H(propBehaviour), so tests that set flags must use this behaviour.
    FakeNode* prop = nullptr;
    FakeBehaviour* propBehaviour = nullptr;

    void SetUp() override
    {
        StockActionFixture::SetUp();
        prop = w.Node("prop");
        propBehaviour = prop->Add(kKindProp);
    }
    // Builds the named action with its node reference set to the prop.
    CFActionListEntry* PropAction(const char* name)
    {
        CFActionListEntry* e = Make(name);
        Ref(e, "F2B386B3", prop);
        return e;
    }
    // A simulation object of a type on a new node.
    FakeBehaviour* Object(const char* node, int32_t type)
    {
        FakeBehaviour* b = w.Node(node)->Add(kKindSimulationObject);
        b->objectType = type;
        return b;
    }
};

TEST_F(StockPropActionsTest, PlayAnimAsksTheActorByKind)
{
    struct Case
    {
        const char* what;
        bool hasActor;
        uint32_t flags;
        uint8_t loop, type;
        const char* expected; // empty: nothing asked
    };
    // Walking the rows: the tree path logs the 0x9D value and the name hash 2d, with loop 1 giving
    // 255 and loop 0 giving 1, and type 0 plays while type 1 blends. The plain path with type 0
    // plays, while type 1 requests with loop 1 as 2 and loop 0 as 0.
    const Case cases[] = {
        {"no actor", false, 0, 1, 0, ""},
        {"unbound actor", true, kPropTree, 1, 0, ""},
        {"tree, looping", true, kPropBound | kPropTree, 1, 0, "Tree play 9d 2d 1 255 0.5"},
        {"tree, once, blend", true, kPropBound | kPropTree, 0, 1, "Tree blend 9d 2d 1 1 0.5"},
        {"plain, looping", true, kPropBound, 1, 0, "Play 2d 1 1 0.5"},
        {"plain request, looping", true, kPropBound, 1, 1, "Request 2d 2 1 0.5"},
        {"plain request, once", true, kPropBound, 0, 1, "Request 2d 0 1 0.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        w.log.clear();
        // Clearing the flags before each case ensures that the "no actor" row really has no entry.
        s.actorFlags.clear();
        if (c.hasActor)
            s.actorFlags[H(propBehaviour)] = c.flags;
        CFActionListEntry* e = PropAction("faPlayAnim");
        // Only the second field, 0x2D, shows in the log.
        P<StockHashedName>(e, "2D7E02CA") = {0x11, 0x2D};
        P<uint8_t>(e, "EDDE02F0") = c.loop;
        P<uint8_t>(e, "12695061") = 1;
        P<uint32_t>(e, "9D998B73") = 0x9D;
        P<uint8_t>(e, "0C7B821B") = c.type;
        P<float>(e, "407D22EC") = 0.5f;
        Run(e);
        if (c.expected[0])
            EXPECT_EQ(w.log, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(w.log.empty());
    }
}

// Trace with bound-only flags: the default logs once, the tree action logs "PropFlags 3", and the
// mesh action logs a swap of all three hashes. With tree-only flags, the tree action logs
// "AnimTree none 0" and the mesh action logs "PropFlags 3" and then "Mesh aa".
TEST_F(StockPropActionsTest, DefaultTreeAndMeshFollowTheActorFlags)
{
    s.actorFlags[H(propBehaviour)] = kPropBound;
    CFActionListEntry* d = PropAction("faSetDefaultAnim");
    P<StockHashedName>(d, "2D7E02CA").hash = 0x77;
    Run(d);
    // Only an anim-tree actor takes a tree.
    CFActionListEntry* t = PropAction("faSetAnimTreeOnProp");
    Run(t);
    CFActionListEntry* m = PropAction("faSetPropMesh");
    P<ResourceRef>(m, "89E36A51").nameHash = 0xAA;
    P<ResourceRef>(m, "C68C7FCF").nameHash = 0xBB;
    P<StockHashedName>(m, "3C784215").hash = 0xCC;
    Run(m);
    // Assigning kPropTree alone drops the bound bit.
    s.actorFlags[H(propBehaviour)] = kPropTree;
    Run(t);
    Run(m);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Default 77 1", "PropFlags 3", "Swap aa bb cc", "AnimTree none 0",
                                               "PropFlags 3", "Mesh aa"}));
}

TEST_F(StockPropActionsTest, VelocityIsStoredPerFrameAndGivenToTheBody)
{
    FakeBehaviour* body = prop->Add(kKindSimulationObject);
    CFActionListEntry* e = PropAction("faSetVelocity");
    P<StockVector>(e, "B8A6AE43") = {60, 0, 0, 1};
    Run(e);
    // The stored motion is per frame at 60 per second: 60 / 60 = 1.
    const Vec4 m = s.motion[H(prop)];
    EXPECT_NEAR(m.x, 1.0f, 1e-6f);
    EXPECT_EQ(m.y, 0.0f);
    // The body receives the full, undivided velocity, and its flags become 1.
    EXPECT_EQ(s.velocity[body].x, 60.0f);
    EXPECT_EQ(s.bodyFlags[body], 1u);
    EXPECT_EQ(w.log, (std::vector<std::string>{"BodyFlags 1 1", "BodyLinear 60 0 0 space 1"}));

    // A zero vector on a sleeping body leaves its flags.
    s.bodyFlags[body] = 0;
    w.log.clear();
    P<StockVector>(e, "B8A6AE43") = {0, 0, 0, 1};
    Run(e);
    EXPECT_EQ(s.bodyFlags[body], 0u);
    EXPECT_EQ(w.log, std::vector<std::string>{"BodyLinear 0 0 0 space 1"});
}

TEST_F(StockPropActionsTest, LocalVelocityTurnsTheMotionAndAngularIsAlwaysWorld)
{
    prop->transform.rotation = {0, 0, 0.70710677f, 0.70710677f}; // a quarter turn about z
    prop->Add(kKindSimulationObject);
    CFActionListEntry* e = PropAction("faSetVelocity");
    P<StockVector>(e, "B8A6AE43") = {60, 0, 0, 1};
    // The local flag turns the stored motion by the prop's rotation. The body's line still shows
    // 60 0 0, but its last field changes from 1 to 0.
    P<uint8_t>(e, "781C2AA8") = 1;
    Run(e);
    EXPECT_NEAR(s.motion[H(prop)].x, 0.0f, 1e-5f);
    // fabs is used because the test checks only that a quarter turn moves all of the motion onto
    // y, not which way.
    EXPECT_NEAR(std::fabs(s.motion[H(prop)].y), 1.0f, 1e-5f);
    CFActionListEntry* a = PropAction("faSetAngularVelocity");
    P<StockVector>(a, "B8A6AE43") = {0, 2, 0, 1};
    P<uint8_t>(a, "781C2AA8") = 1;
    Run(a);
    // The angular line logs the raw 0 2 0 with a last field of 1 although the local flag is set.
    EXPECT_EQ(w.log, (std::vector<std::string>{"BodyFlags 1 1", "BodyLinear 60 0 0 space 0",
                                               "BodyAngular 0 2 0 space 1"}));
}

TEST_F(StockPropActionsTest, SystemAnimTypesByValueAndNothingOnASingleBody)
{
    struct Case
    {
        uint32_t type;
        uint8_t skeleton;
        std::vector<std::string> expected;
    };
    // Each row gives the full expected log. Type 2 is logged as type 6 with 1, and type 4 logs no
    // flags line at all. The skeleton byte changes the flags only for types 0 and 1.
    const Case cases[] = {
        {0, 1, {"SystemFlags 300 200", "SystemType 0 0"}},
        {0, 0, {"SystemFlags 300 0", "SystemType 0 0"}},
        {1, 1, {"SystemFlags 100 100", "SystemType 1 0"}},
        {1, 0, {"SystemFlags 300 100", "SystemType 1 0"}},
        {2, 0, {"SystemFlags 300 200", "SystemType 6 1"}},
        {6, 1, {"SystemFlags 300 200", "SystemType 6 1"}},
        {4, 1, {"SystemType 4 1"}},
    };
    // The system is created once and reused by every row through its name hash.
    Object("system", 2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        w.log.clear();
        CFActionListEntry* e = Make("faSetSystemAnimType");
        Ref(e, "509021EC", w.ByHash(qkNameHash("system")));
        P<uint32_t>(e, "1EAD4C1B") = c.type;
        P<uint8_t>(e, "3AA01F46") = c.skeleton;
        Run(e);
        EXPECT_EQ(w.log, c.expected);
    }
    // A type-1 object is a single body, and the action logs nothing for it.
    Object("single", 1);
    w.log.clear();
    CFActionListEntry* e = Make("faSetSystemAnimType");
    Ref(e, "509021EC", w.ByHash(qkNameHash("single")));
    Run(e);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockPropActionsTest, ControllerPowerFromInputTakesDirectionFromTheSign)
{
    FakeBehaviour* system = Object("car", 2);
    (void)system;
    FakeBehaviour* pad = w.Node("pad")->Add(kKindController);
    // Four channels, so channel index 3, the last one, is valid.
    pad->channels = 4;
    const uint32_t name = qkNameHash("engine");
    struct Case
    {
        int32_t type;
        float input;
        float power;
        int32_t direction;
    };
    // Type 4 takes the magnitude of the input, and its direction comes from the sign: negative
    // gives 1, positive gives 0, zero gives 1. Type 2 keeps the signed input and leaves direction
    // at the -1 that a fresh FakeController holds, as the check without a pad shows.
    const Case cases[] = {{4, -0.5f, 0.5f, 1}, {4, 0.25f, 0.25f, 0}, {4, 0.0f, 0.0f, 1}, {2, -0.5f, -0.5f, -1}};
    for (const Case& c : cases)
    {
        // Folds type and input into one label, for example 4 * 10 + -0.5 = 39.5.
        SCOPED_TRACE(c.type * 10 + c.input);
        s.controllers[name] = FakeController{c.type};
        pad->values[3] = c.input;
        CFActionListEntry* e = Make("faSetSystemControllerPowerFromInput");
        Ref(e, "509021EC", w.ByHash(qkNameHash("car")));
        Ref(e, "B2A70C11", w.ByHash(qkNameHash("pad")));
        P<uint32_t>(e, "681A2876") = name;
        // Reads pad->values[3].
        P<int32_t>(e, "8748D56B") = 3;
        Run(e);
        EXPECT_EQ(s.controllers[name].power, c.power);
        EXPECT_EQ(s.controllers[name].direction, c.direction);
    }
    // Without the controller node nothing is set.
    s.controllers[name] = FakeController{4};
    // No pad reference is set, so the fresh controller keeps power 0 and direction -1.
    CFActionListEntry* e = Make("faSetSystemControllerPowerFromInput");
    Ref(e, "509021EC", w.ByHash(qkNameHash("car")));
    P<uint32_t>(e, "681A2876") = name;
    Run(e);
    EXPECT_EQ(s.controllers[name].power, 0.0f);
    EXPECT_EQ(s.controllers[name].direction, -1);
}

TEST_F(StockPropActionsTest, GearboxTorqueOnlyOnATypeFourGearbox)
{
    Object("truck", 2);
    const uint32_t gearbox = 0x13816564;
    // Pins the key so the controller stored here is the one the action looks up.
    ASSERT_EQ(qkStrCrc32("gearbox"), gearbox);
    for (int32_t type : {3, 4})
    {
        s.controllers[gearbox] = FakeController{type};
        CFActionListEntry* e = Make("faSetGearboxTorque");
        Ref(e, "F2B386B3", w.ByHash(qkNameHash("truck")));
        P<float>(e, "4CAF28AD") = 7.5f;
        Run(e);
        // On type 3 the torque stays at the fresh controller's 0.
        EXPECT_EQ(s.controllers[gearbox].torque, type == 4 ? 7.5f : 0.0f) << type;
    }
}

TEST_F(StockPropActionsTest, ControllerPowerGravityAndFriction)
{
    FakeBehaviour* system = Object("rig", 2);
    int a = 0, b = 0, extra = 0;
    // a, b and extra stand in as distinct body addresses.
    s.systemBodies[system] = {&a, &b};
    s.extraBody[system] = &extra;
    const uint32_t name = qkNameHash("winch");
    s.controllers[name] = FakeController{2};
    CFActionListEntry* power = Make("faSetSystemControllerPower");
    Ref(power, "509021EC", w.ByHash(qkNameHash("rig")));
    P<uint32_t>(power, "681A2876") = name;
    P<float>(power, "B5BC2B84") = 0.75f;
    Run(power);
    EXPECT_EQ(s.controllers[name].power, 0.75f);

    CFActionListEntry* g = Make("faSetGravityMultiplier");
    Ref(g, "407CAFA7", w.ByHash(qkNameHash("rig")));
    P<float>(g, "C4E91D01") = 0.25f;
    Run(g);
    // The gravity multiplier reaches exactly three bodies: both system bodies and the extra body.
    EXPECT_EQ(s.gravity.size(), 3u);
    for (void* body : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&extra)})
        EXPECT_EQ(s.gravity[body], 0.25f);
    // A single-body object takes gravity on its own behaviour.
    FakeBehaviour* single = Object("ball", 1);
    // The same action is reused with only its reference rebound.
    Ref(g, "407CAFA7", w.ByHash(qkNameHash("ball")));
    Run(g);
    EXPECT_EQ(s.gravity[single], 0.25f);

    CFActionListEntry* f = Make("faSetMaterialFriction");
    // Index 3 is the last slot of a four-entry table.
    P<uint32_t>(f, "5FBF1999") = 3;
    P<float>(f, "6D76D26C") = 0.9f;
    Run(f);
    EXPECT_EQ(s.friction[3], 0.9f);
    P<uint32_t>(f, "5FBF1999") = 4; // beyond the table: nothing written, nothing thrown
    Run(f);
    // The out-of-range write leaves the table at four entries.
    EXPECT_EQ(s.friction.size(), 4u);
}

} // namespace
