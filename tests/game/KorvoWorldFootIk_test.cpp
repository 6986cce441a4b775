// korvo runs a world whose movement-test character stands with its left foot over a step 0.3 high: its body
// rests on the floor, its graph's "FootIK" node is fed the ground under each foot, and the raised foot's
// ankle ends at the step's top plus the ankle's height.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoSimulationRecords.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphImageBuilder.h"
#include "behaviours/CFBehaviourAnimGraph.h"
#include "kernel/qmMatrix.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"
#include "support/DisplaySkip.h"
#include "support/PackageBuilder.h"
#include "support/PropRecordWriter.h"
#include "support/RecordImage.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
constexpr uint32_t kFikCharacterLayout = 0x33fbfecfu; // "AnimGraphCharacterBehaviour"
constexpr const char* kFikGraphName = "footgraph";
constexpr float kFikStepTop = 0.3f;
constexpr float kFikAnkleHeight = 0.1f;

// The character class's values: the graph by name hash in package 4, no graph option, foot IK on.
void FikCharacterClass(TokenWriter& w)
{
    w.EntityClassRecord("AnimGraphCharacterBehaviour", 1, uint32_t(0), kFikCharacterLayout, 4);
    w.Hex(qkNameHash(kFikGraphName)).Int(4).Int(0).Int(1);
}

std::vector<uint8_t> FikCharacterClassData()
{
    RecordImage image({{"AnimGraph", PK_RESOURCE, 1, 255, 0, false},
                       {"GraphOption", PK_BYTE, 1, 255, 0, false},
                       {"UseFootIK", PK_BYTE, 1, 255, 0, false}},
                      4, "AnimGraphCharacterBehaviour");
    return image.bytes;
}

// A root over the "FootIK" modifier (mode 1) over the clip "rest".
std::vector<uint8_t> FikGraph()
{
    GraphImageBuilder g;
    const int root = g.AddNode(1, "");
    const int foot = g.AddNode(2, "CFDesignerGraphNodeFootIK");
    g.PutText(g.Object(foot) + 56, "FootIK");
    g.Put32(g.Object(foot) + 92, 1);
    g.Link(root, foot);
    GraphImageBuilder::Anim rest;
    rest.clip = "rest";
    g.Link(foot, g.AddAnim(3, rest));
    return g.Build();
}

// A biped standing straight: "pelvis" 1.0 up, the hips 0.1 to either side, knees and ankles 0.45 below each
// other (the ankles 0.1 above the model's root); a mesh under the pelvis and "motion". Its clips "rest" and
// "still" hold that stance.
std::vector<uint8_t> FikBiped()
{
    using B = ActorImageBuilder;
    B b(4);
    struct Bone
    {
        const char* name;
        int parent;
        float x, y;
    };
    const Bone bones[7] = {{"pelvis", -1, 0, 1.0f},     {"lhip", 0, -0.1f, 0}, {"lknee", 1, 0, -0.45f},
                           {"lankle", 2, 0, -0.45f},   {"rhip", 0, 0.1f, 0},  {"rknee", 4, 0, -0.45f},
                           {"rankle", 5, 0, -0.45f}};
    uint32_t nodes[7];
    for (uint32_t i = 0; i < 7; ++i)
    {
        nodes[i] = bones[i].parent < 0 ? b.AddNode(1, bones[i].name, i)
                                       : b.AddNode(1, bones[i].name, i, nodes[bones[i].parent]);
        b.SetNodeFlags(nodes[i], 0x1); // position keys
        // Keys count 0.05 from -1: every coordinate here is a whole key.
        b.SetRange(nodes[i], B::Position, {-1, -1, -1}, {0.05f, 0.05f, 0.05f});
    }
    const uint32_t mesh = b.AddNode(2, "mesh", 7, nodes[0]);
    B::Geometry g;
    B::Batch batch;
    batch.material = qkNameHash("crate_material");
    batch.textures = {qkNameHash("crate_texture")};
    g.batches = {batch};
    g.groups[0] = 1;
    b.AddMesh(mesh, g);
    b.AddNode(3, "motion", 8);
    // Two clips: with more than one the actor gets an instance of its own to animate.
    for (const char* name : {"rest", "still"})
    {
        const uint32_t anim = b.AddAnim(name, 0, 20, 0, 9);
        for (uint32_t i = 0; i < 7; ++i)
        {
            const auto x = static_cast<uint16_t>(std::lround((bones[i].x + 1.0f) / 0.05f));
            const auto y = static_cast<uint16_t>(std::lround((bones[i].y + 1.0f) / 0.05f));
            const uint16_t z = 20;
            b.SetKeys(b.SetTracks(anim, i), B::Position, {0, 20}, {x, y, z, x, y, z});
        }
    }
    return b.Build();
}

void WriteFikWorld(const std::string& dir, const std::string& name)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(4).Int(4);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.behaviourData = WriteSimulationBehaviourRecord;
    world.TypedNode("user", "physics", physics, 0);

    WorldNodeDataDesc floor;
    floor.position[0] = 0, floor.position[1] = -0.5f, floor.position[2] = 0;
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    // Under the left foot only, clear of the character's body.
    WorldNodeDataDesc step;
    step.position[0] = -0.18f, step.position[1] = kFikStepTop / 2, step.position[2] = 0;
    step.simulation = 1;
    step.simulationData = SimBodyBox(false, 0.12f, kFikStepTop / 2, 0.5f);
    world.TypedNode("plainnode", "step", step, 0);

    WorldNodeDataDesc mover;
    mover.drawable = 1;
    mover.position[0] = 0, mover.position[1] = 0.05f, mover.position[2] = 0;
    mover.nodeClass = "CFBehaviourAnimGraphMovementTest";
    mover.entityClass = FikCharacterClass;
    mover.behaviourData = [](TokenWriter& w) { WriteAnimatedPropRecord(w, "walker", 2); };
    mover.simulation = 1;
    mover.simulationData = SimBodyBox(true, 0.05f, 0.05f, 0.05f);
    world.TypedNode("prop", "walker", mover, 0);
    world.End();

    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc",
        PackageBuilder(16).Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary()).Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(dir + "/" + name + ".pc",
                                          PackageBuilder(16)
                                              .Add(qkNameHash(kFikGraphName), "ANMG", FikGraph())
                                              .Add(qkNameHash("walker"), "ACTR", FikBiped())
                                              .Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_refm.pc",
        PackageBuilder(16)
            .Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4})
            .Add(RefDataHash("AnimGraphCharacterBehaviour", kFikCharacterLayout), "REFD", FikCharacterClassData())
            .Add(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData())
            .Build()));
}

struct FikRun
{
    std::string failure;
    std::vector<float> left, right; // the ankles' world heights, frame by frame
    const char* waiting = "the world";
    float firstClock = -1.0f;
};

// The world height of a bone of the character's actor; false without it.
bool FikBoneHeight(ActorInstance* instance, const char* name, float* height)
{
    NodeInstance* bone = qActorFindNodeByName(instance->nodes, name);
    if (!bone)
        return false;
    Vec4 model, world;
    qmMatTransformPoint(model, bone->world, {0, 0, 0, 1});
    qmMatTransformPoint(world, instance->root, model);
    *height = world.y;
    return true;
}

bool FikWatch(CFMode_World* world, void* user)
{
    auto* run = static_cast<FikRun*>(user);
    CFWorldNode* n = world->FindNodeByName("walker", 0);
    CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_PROP) : nullptr;
    auto* c = b && b->IsA(CFBehaviourAnimGraphCharacter::ClassNameHash())
                  ? static_cast<CFBehaviourAnimGraphCharacter*>(b)
                  : nullptr;
    ActorInstance* instance = c && c->actor ? c->actor->Instance() : nullptr;
    run->waiting = !c ? "the character" : !instance ? "the character's model" : "the character's graph";
    if (!instance || !c->graphBound)
        return false;
    run->waiting = "the world's clock";
    float left = 0.0f, right = 0.0f;
    if (!FikBoneHeight(instance, "lankle", &left) || !FikBoneHeight(instance, "rankle", &right))
    {
        run->failure = "the actor has no ankles";
        return true;
    }
    run->left.push_back(left);
    run->right.push_back(right);
    if (run->firstClock < 0.0f)
        run->firstClock = world->clock;
    return (world->clock - run->firstClock >= 120.0f && run->left.size() >= 30) || run->left.size() >= 3000;
}
} // namespace

TEST(KorvoWorldFootIk, TheFootOverTheStepStandsOnIt)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-foot");
    ASSERT_TRUE(temp.Made());
    ASSERT_NO_FATAL_FAILURE(WriteFikWorld(temp.Path(), "footstep"));
    FikRun run;
    run.left.reserve(3000);
    run.right.reserve(3000);
    run.failure.reserve(128);
    KorvoWorldWatch watch;
    watch.world = "footstep";
    watch.watch = FikWatch;
    watch.user = &run;
    watch.maxFrames = 1 << 30;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&watch, temp.Path())) << "no window";
    ASSERT_TRUE(watch.done) << "timed out waiting for " << run.waiting;
    ASSERT_EQ(run.failure, "");
    ASSERT_FALSE(run.left.empty());
    EXPECT_NEAR(run.left.back(), kFikStepTop + kFikAnkleHeight, 0.02f);
}
