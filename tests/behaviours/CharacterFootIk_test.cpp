// Foot IK of the characters: which naming scheme a model's bones select, the chains' bone hashes in
// (end, middle, root) order and the root kind; models that fit no scheme get none. The foot targets found on
// the ground under the feet.
#include "RecordingSimulation.h"
#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimPlayers.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CharacterFootIk.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "world/CFWorldNode.h"
#include "world/SectorTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{
bool FootIkTestHasBone(const void* user, const char* name)
{
    for (const char* bone : *static_cast<const std::vector<const char*>*>(user))
        if (std::strcmp(bone, name) == 0)
            return true;
    return false;
}
} // namespace

TEST(CharacterFootIk, TheModelsBonesChooseTheScheme)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> bones;
        uint32_t count;
        const char* firstEnd;   // of the first chain
        const char* lastMiddle; // of the last chain
        uint32_t root;
    };
    const Case cases[] = {
        {"paws: four chains, the fixed root kind",
         {"pelvis", "lrearpaw", "lankle", "lknee", "lhip", "lf_foot", "lf_knee", "lf_thigh"},
         4,
         "lrearpaw",
         "relbow",
         kFootIkRootKind},
        {"ankles: two chains, the fixed root kind",
         {"lankle", "lknee", "lhip", "lf_foot"},
         2,
         "lankle",
         "rknee",
         kFootIkRootKind},
        {"feet: two chains, rooted at the pelvis",
         {"lf_foot", "lf_knee", "lf_thigh"},
         2,
         "lf_foot",
         "rt_knee",
         qkNameHash("pelvis")},
        {"a paw or ankle without its knee, a foot without its thigh",
         {"lrearpaw", "lankle", "lhip", "lf_foot", "lf_knee"},
         0,
         nullptr,
         nullptr,
         0},
        {"no scheme", {"lankle", "lknee", "lf_foot", "lf_knee"}, 0, nullptr, nullptr, 0},
        {"no bones", {}, 0, nullptr, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SimFootIkSetup setup;
        setup.count = 9; // whatever was there goes
        EXPECT_EQ(ChooseFootIkChains(&FootIkTestHasBone, &c.bones, &setup), c.count != 0) << c.what;
        EXPECT_EQ(setup.count, c.count) << c.what;
        EXPECT_EQ(setup.root, c.root) << c.what;
        if (!c.count)
            continue;
        EXPECT_EQ(setup.chains[0][0], qkNameHash(c.firstEnd)) << c.what;
        EXPECT_EQ(setup.chains[c.count - 1][1], qkNameHash(c.lastMiddle)) << c.what;
    }
}

TEST(CharacterFootIk, TheChainsRunFromEndToRoot)
{
    const std::vector<const char*> bones = {"lankle", "lknee", "lhip"};
    SimFootIkSetup setup;
    ASSERT_TRUE(ChooseFootIkChains(&FootIkTestHasBone, &bones, &setup));
    const char* expected[2][3] = {{"lankle", "lknee", "lhip"}, {"rankle", "rknee", "rhip"}};
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(setup.chains[c][b], qkNameHash(expected[c][b])) << c << " " << b;
    EXPECT_EQ(setup.chains[2][0], 0u);
    EXPECT_FALSE(SetUpCharacterFootIk(nullptr, nullptr)); // no node, no model
}

namespace
{
// A standing biped: "pelvis" 1.0 up, the hips 0.1 to either side, knees and ankles 0.45 below each other (the
// ankles 0.1 above the model root), placed in the world at (5, 0, 2); its reference pose is where it stands.
struct FootIkBiped
{
    NodeInstance nodes[7] = {};
    ActorInstance actor;

    FootIkBiped()
    {
        const char* names[7] = {"pelvis", "lhip", "lknee", "lankle", "rhip", "rknee", "rankle"};
        const int parents[7] = {-1, 0, 1, 2, 0, 4, 5};
        const Vec4 local[7] = {{0, 1.0f, 0, 1},      {-0.1f, 0, 0, 1}, {0, -0.45f, 0, 1}, {0, -0.45f, 0, 1},
                               {0.1f, 0, 0, 1},      {0, -0.45f, 0, 1}, {0, -0.45f, 0, 1}};
        for (int i = 0; i < 7; ++i)
        {
            NodeInstance& n = nodes[i];
            n.nameHash = qkNameHash(names[i]);
            n.parent = parents[i] < 0 ? nullptr : &nodes[parents[i]];
            n.position = local[i];
            n.orientation = {0, 0, 0, 1};
            Vec4 at = local[i];
            for (const NodeInstance* p = n.parent; p; p = p->parent)
                at = {at.x + p->position.x, at.y + p->position.y, at.z + p->position.z, 1};
            qmMatTranslation(n.world, at.x, at.y, at.z);
        }
        nodes[0].subtreeSize = 7;
        actor.nodes = nodes;
        qmMatTranslation(actor.root, 5.0f, 0.0f, 2.0f);
    }
};

// The ground under the biped: a box 0.3 high under x < 5, the floor at 0 elsewhere (or nothing at all).
struct FootIkGround
{
    float stepTop = 0.3f;
    bool none = false;
    std::vector<std::pair<Vec4, Vec4>> rays;
};

bool FootIkTestRay(void* user, const Vec4& from, const Vec4& to, Vec4* hit)
{
    auto* g = static_cast<FootIkGround*>(user);
    g->rays.push_back({from, to});
    const float height = from.x < 5.0f ? g->stepTop : 0.0f;
    if (g->none || height > from.y || height < to.y)
        return false;
    *hit = {from.x, height, from.z, 1};
    return true;
}
} // namespace

TEST(CharacterFootIk, FootTargetsAreTheGroundUnderEachFootPlusTheAnkleHeight)
{
    FootIkBiped biped;
    SimFootIkSetup setup;
    const std::vector<const char*> bones = {"lankle", "lknee", "lhip", "rankle", "rknee", "rhip"};
    ASSERT_TRUE(ChooseFootIkChains(&FootIkTestHasBone, &bones, &setup));
    struct Case
    {
        const char* what;
        float stepTop;
        bool none;
        uint32_t count;
        float leftY, rightY; // model-space target heights
    };
    const Case cases[] = {
        {"a step under the left foot", 0.3f, false, 2, 0.4f, 0.1f},
        {"flat ground", 0.0f, false, 2, 0.1f, 0.1f},
        {"nothing below within reach", 0.0f, true, 0, 0.0f, 0.0f},
        {"the step too high to reach", 0.6f, false, 1, 0.0f, 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FootIkGround ground;
        ground.stepTop = c.stepTop;
        ground.none = c.none;
        IkChain out[2] = {};
        const uint32_t n = ComputeFootIkTargets(setup, &biped.actor, {0, 1, 0, 0}, &FootIkTestRay, &ground, out);
        ASSERT_EQ(n, c.count);
        // Each ray runs from the ankle half the leg's length (0.9 / 2) above to as far below.
        ASSERT_EQ(ground.rays.size(), 2u);
        EXPECT_NEAR(ground.rays[0].first.x, 4.9f, 1e-5f);
        EXPECT_NEAR(ground.rays[0].first.y, 0.55f, 1e-5f);
        EXPECT_NEAR(ground.rays[0].second.y, -0.35f, 1e-5f);
        EXPECT_NEAR(ground.rays[1].first.x, 5.1f, 1e-5f);
        for (uint32_t i = 0; i < n; ++i)
        {
            const bool left = out[i].end == &biped.nodes[3];
            EXPECT_EQ(out[i].end, &biped.nodes[left ? 3 : 6]);
            EXPECT_EQ(out[i].middle, &biped.nodes[left ? 2 : 5]);
            EXPECT_EQ(out[i].root, &biped.nodes[left ? 1 : 4]);
            EXPECT_FLOAT_EQ(out[i].weight, 1.0f);
            EXPECT_EQ(out[i].worldSpace, 0u);
            // In model space: the foot's own x and z, the hit height plus the ankle's 0.1.
            EXPECT_NEAR(out[i].target.x, left ? -0.1f : 0.1f, 1e-5f);
            EXPECT_NEAR(out[i].target.y, left ? c.leftY : c.rightY, 1e-5f);
            EXPECT_NEAR(out[i].target.z, 0.0f, 1e-5f);
        }
    }
    // A knee the last update bent does not change the reference: the ankle stays 0.1 above the root.
    biped.nodes[2].orientation = {0.3826834f, 0, 0, 0.9238795f};
    {
        FootIkGround flat;
        flat.stepTop = 0.0f;
        IkChain bent[2] = {};
        ASSERT_EQ(ComputeFootIkTargets(setup, &biped.actor, {0, 1, 0, 0}, &FootIkTestRay, &flat, bent), 2u);
        EXPECT_NEAR(bent[0].target.y, 0.1f, 1e-5f);
    }
    // A four-chain set-up uses its first two chains only.
    setup.count = 4;
    FootIkGround ground;
    IkChain out[2] = {};
    EXPECT_EQ(ComputeFootIkTargets(setup, &biped.actor, {0, 1, 0, 0}, &FootIkTestRay, &ground, out), 2u);
    EXPECT_EQ(ground.rays.size(), 2u);
}

namespace
{
// A driver that keeps what foot placement hands it.
struct FootIkDriver : AnimGraphDriver
{
    bool SetFootIkRequests(int32_t binding, const IkChain* chains, uint32_t count) override
    {
        calls.push_back({binding, count, count ? chains[0].target : Vec4{}});
        return true;
    }
    struct Call
    {
        int32_t binding;
        uint32_t count;
        Vec4 firstTarget;
    };
    std::vector<Call> calls;
};

class FootIkWorld : public SectorWorld
{
  protected:
    void TearDown() override
    {
        if (object)
            object->node->data->simulationObject[object->node->slot] = nullptr;
        object.reset();
        SectorWorld::TearDown();
    }
    // The character's node, its simulation object (one body) with the biped's two leg chains.
    CFWorldNode* Character()
    {
        CFWorldNode* n = MakeNode("walker");
        n->LinkAsSibling(SectorAt(1), nullptr);
        object = std::make_unique<CFSimulationObject>(n);
        n->data->simulationObject[n->slot] = object.get();
        body = sim.NewBody();
        body->user = static_cast<CFBehaviour*>(object.get());
        object->mode = 1;
        object->body = RecordingSimulation::B(body);
        const std::vector<const char*> bones = {"lankle", "lknee", "lhip"};
        EXPECT_TRUE(ChooseFootIkChains(&FootIkTestHasBone, &bones, &object->footIk));
        return n;
    }
    RecordingSimulation sim;
    std::unique_ptr<CFSimulationObject> object;
    FakeBody* body = nullptr;
};
} // namespace

// Before the graph's update: on the ground (or at rest) the foot node gets the targets, airborne it is handed
// none (and so switched off); a character without foot IK hands nothing.
TEST_F(FootIkWorld, OnTheGroundTheFootNodeGetsTargetsAndAirborneNone)
{
    FootIkBiped biped;
    CFWorldNode* n = Character();
    FootIkDriver driver;
    sim.rayHits = true;
    sim.rayHit.point = {4.9f, 0.3f, 2.0f, 1.0f};
    struct Case
    {
        const char* what;
        bool ground;
        bool asleep;
        uint32_t count;
    };
    for (const Case& c : {Case{"on the ground", true, false, 2}, Case{"airborne", false, false, 0},
                          Case{"at rest, its contacts dropped", false, true, 2}})
    {
        SCOPED_TRACE(c.what);
        body->ground = c.ground;
        body->asleep = c.asleep;
        driver.calls.clear();
        EXPECT_TRUE(UpdateCharacterFootIk(n, &biped.actor, &driver, 17));
        ASSERT_EQ(driver.calls.size(), 1u);
        EXPECT_EQ(driver.calls[0].binding, 17);
        EXPECT_EQ(driver.calls[0].count, c.count);
        if (c.count)
            EXPECT_NEAR(driver.calls[0].firstTarget.y, 0.4f, 1e-5f); // the hit plus the ankle's 0.1
    }
    object->footIk = SimFootIkSetup{};
    driver.calls.clear();
    EXPECT_FALSE(UpdateCharacterFootIk(n, &biped.actor, &driver, 17));
    EXPECT_TRUE(driver.calls.empty());
}
