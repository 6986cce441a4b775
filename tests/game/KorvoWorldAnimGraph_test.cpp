// korvo runs worlds whose anim-graph character (a prop whose actor is graph-driven, actor variant 2) names
// a packaged graph in its "AnimGraphCharacterBehaviour" class. In this process: with a one-clip graph the
// character's bone follows the clip, where an anim-tree actor (variant 3) holds its pose; with a sequencer
// over two clips, the character's "faAnimGraphEvent" cross-fades it to the second; a movement-test character
// turns its head towards the ball through its graph's "HeadLookAt" node, which a plain character leaves
// alone. As its own process the world runs to its timeout and exits with status 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphImageBuilder.h"
#include "behaviours/CFBehaviourAnimGraph.h"
#include "registry/ActionRegistry.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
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
constexpr uint32_t kCharacterLayout = 0x33fbfecfu; // "AnimGraphCharacterBehaviour"
constexpr const char* kGraphName = "movergraph";
constexpr size_t kMaxFrames = 5000;

// The character class's values: the graph by name hash in package 4, no graph option, no foot IK.
void WriteCharacterClass(TokenWriter& w)
{
    w.EntityClassRecord("AnimGraphCharacterBehaviour", 1, uint32_t(0), kCharacterLayout, 4);
    w.Hex(qkNameHash(kGraphName)).Int(4).Int(0).Int(0);
}

std::vector<uint8_t> CharacterClassData()
{
    RecordImage image({{"AnimGraph", PK_RESOURCE, 1, 255, 0, false},
                       {"GraphOption", PK_BYTE, 1, 255, 0, false},
                       {"UseFootIK", PK_BYTE, 1, 255, 0, false}},
                      4, "AnimGraphCharacterBehaviour");
    return image.bytes;
}

// A root over one clip node playing "walk" in a loop.
std::vector<uint8_t> MoverGraph()
{
    GraphImageBuilder g;
    const int root = g.AddNode(1, "");
    GraphImageBuilder::Anim a;
    a.clip = "walk";
    g.Link(root, g.AddAnim(2, a));
    return g.Build();
}

// A root over a sequencer that cross-fades, over 1 s, from "rest" to "reach" when "Next" is raised.
std::vector<uint8_t> FadeGraph()
{
    GraphImageBuilder g;
    const int root = g.AddNode(1, "");
    const int sequencer = g.AddNode(2, "CFDesignerGraphNodeSwitcherSequencer");
    g.PutF(g.Object(sequencer) + 92, 1.0f);
    g.PutText(g.Object(sequencer) + 108, "Next");
    g.Link(root, sequencer);
    GraphImageBuilder::Anim rest, reach;
    rest.clip = "rest";
    reach.clip = "reach";
    g.Link(sequencer, g.AddAnim(3, rest));
    g.Link(sequencer, g.AddAnim(4, reach));
    return g.Build();
}

// The standard model's bone and mesh, with two still clips: "rest" holds the bone at x 0, "reach" at 2.
std::vector<uint8_t> FadeActor()
{
    using B = ActorImageBuilder;
    B b(4);
    const uint32_t bone = b.AddNode(1, "bone", 0);
    b.Put32(bone + 208, 1);
    b.SetNodeFlags(bone, 0x1);
    b.SetRange(bone, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const uint32_t mesh = b.AddNode(2, "mesh", 1, bone);
    B::Geometry g;
    B::Batch batch;
    batch.material = qkNameHash("crate_material");
    batch.textures = {qkNameHash("crate_texture")};
    g.batches = {batch};
    g.groups[0] = 1;
    b.AddMesh(mesh, g);
    b.AddNode(3, "motion", 2);
    const uint32_t rest = b.AddAnim("rest", 0, 20, 0, 3);
    b.SetKeys(b.SetTracks(rest, 0), B::Position, {0, 20}, {0, 0, 0, 0, 0, 0});
    const uint32_t reach = b.AddAnim("reach", 0, 20, 0, 3);
    b.SetKeys(b.SetTracks(reach, 0), B::Position, {0, 20}, {4, 0, 0, 4, 0, 0});
    return b.Build();
}

// The standard model with its clips "walk" and "walk_b": with more than one animation the actor gets an
// instance of its own to animate.
std::vector<uint8_t> WalkActor()
{
    ActorImageBuilder b = ActorImageBuilder::Standard();
    return b.Build();
}

// A root over a "HeadLookAt" modifier (mode 1) over the clip "rest".
std::vector<uint8_t> LookGraph()
{
    GraphImageBuilder g;
    const int root = g.AddNode(1, "");
    const int look = g.AddNode(2, "CFDesignerGraphNodeHeadLookAt");
    g.PutText(g.Object(look) + 56, "HeadLookAt");
    g.Put32(g.Object(look) + 92, 1);
    g.Link(root, look);
    GraphImageBuilder::Anim rest;
    rest.clip = "rest";
    g.Link(look, g.AddAnim(3, rest));
    return g.Build();
}

// "neck" over "head" over the mesh, and "motion"; two still clips that hold the neck unscaled and the head
// one unit out, unturned.
std::vector<uint8_t> LookActor()
{
    using B = ActorImageBuilder;
    B b(4);
    const uint32_t neck = b.AddNode(1, "neck", 0);
    b.Put32(neck + 208, 1);
    b.SetNodeFlags(neck, 0x1 | 0x4); // position and scale keys
    b.SetRange(neck, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.SetRange(neck, B::Scale, {1, 1, 1}, {0, 0, 0}); // every key: unscaled
    const uint32_t head = b.AddNode(1, "head", 1, neck);
    b.Put32(head + 208, 2);
    b.SetNodeFlags(head, 0x1 | 0x2); // position and orientation keys
    b.SetRange(head, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.SetRange(head, B::Orientation, {0, 0, 0, 1}, {0, 0, 0, 0}); // every key: unturned
    const uint32_t mesh = b.AddNode(2, "mesh", 2, head);
    B::Geometry g;
    B::Batch batch;
    batch.material = qkNameHash("crate_material");
    batch.textures = {qkNameHash("crate_texture")};
    g.batches = {batch};
    g.groups[0] = 1;
    b.AddMesh(mesh, g);
    b.AddNode(3, "motion", 3);
    for (const char* name : {"rest", "still"})
    {
        const uint32_t anim = b.AddAnim(name, 0, 20, 0, 4);
        const uint32_t neckSet = b.SetTracks(anim, 0);
        b.SetKeys(neckSet, B::Position, {0, 20}, {0, 0, 0, 0, 0, 0});
        b.SetKeys(neckSet, B::Scale, {0, 20}, {0, 0, 0, 0, 0, 0});
        const uint32_t headSet = b.SetTracks(anim, 1);
        b.SetKeys(headSet, B::Position, {0, 20}, {2, 0, 0, 2, 0, 0});
        b.SetKeys(headSet, B::Orientation, {0, 20}, {0, 0, 0, 0, 0, 0, 0, 0});
    }
    return b.Build();
}

struct CharacterWorld
{
    const char* nodeClass = "CFBehaviourAnimGraphCharacter";
    bool ball = false; // an "o_stock_TarskTechBall" node above and beside the character
    int32_t variant = 2;
    std::vector<uint8_t> actor = WalkActor();
    std::vector<uint8_t> graph = MoverGraph();
    const char* event = nullptr; // raised by the character's own action list 60 frames in
};

void WriteCharacterWorld(const std::string& dir, const std::string& name, const CharacterWorld& c)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(c.ball ? 2 : 1).Int(c.ball ? 2 : 1);
    WorldNodeDataDesc mover;
    mover.drawable = 1;
    mover.position[0] = mover.position[1] = 0.0f;
    mover.position[2] = 10.0f;
    mover.nodeClass = c.nodeClass;
    mover.entityClass = WriteCharacterClass;
    const int32_t variant = c.variant;
    mover.behaviourData = [variant](TokenWriter& w) { WriteAnimatedPropRecord(w, "mover", variant); };
    if (c.event)
    {
        const std::string event = c.event;
        mover.actions = 1;
        mover.extraFlags = 0x100000; // runs its action list
        mover.actionList = [event](TokenWriter& w)
        {
            // The event's text and the node: none, so the acting node itself.
            w.Int(0).ActionRecord(qkNameHash("faAnimGraphEvent"), kStockActionGroup, -1, 1, 60, 0, 0, 1, 0, 4,
                                  0x8DFE9386);
            w.String(event.c_str(), 32).Hex(0).Int(0);
        };
    }
    world.TypedNode("prop", "mover", mover, 0);
    if (c.ball)
    {
        WorldNodeDataDesc ball;
        ball.position[0] = 20.0f;
        ball.position[1] = 20.0f;
        ball.position[2] = 10.0f;
        world.TypedNode("plainnode", "o_stock_TarskTechBall", ball, 0);
    }
    world.End();

    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc",
        PackageBuilder(16).Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary()).Build()));
    // The sector's own package, named after the world, holds what its nodes use: the graph comes first, so
    // that it is there when the model's load binds it.
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + ".pc", PackageBuilder(16)
                                                                .Add(qkNameHash(kGraphName), "ANMG", c.graph)
                                                                .Add(qkNameHash("mover"), "ACTR", c.actor)
                                                                .Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_refm.pc",
        PackageBuilder(16)
            .Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4})
            .Add(RefDataHash("AnimGraphCharacterBehaviour", kCharacterLayout), "REFD", CharacterClassData())
            .Build()));
}

struct CharacterRun
{
    std::string failure;
    std::string world;
    float worldTime = 90.0f; // sixtieths of a second of the world's clock to watch the bone for
    const char* boneName = "bone";
    std::vector<float> bone;      // the x of the actor's bone, frame by frame
    std::vector<Quaternion> turn; // the bone's rotation, frame by frame
    bool graphBound = false;
    const char* waiting = "the application"; // what the run waited for when it timed out
    float firstClock = -1.0f;
};

CFBehaviourAnimGraphCharacter* Character(CFMode_World* world)
{
    CFWorldNode* n = world->FindNodeByName("mover", 0);
    if (!n || !n->IsValid())
        return nullptr;
    CFBehaviour* b = BehaviourBlock::GetByKind(n, BK_PROP);
    return b && b->IsA(CFBehaviourAnimGraphCharacter::ClassNameHash())
               ? static_cast<CFBehaviourAnimGraphCharacter*>(b)
               : nullptr;
}

// Records the bone's x each frame once the character's instance exists; true once the world's clock has
// run for the run's time over at least 30 frames, or on a failure.
bool WatchCharacter(CFMode_World* world, void* user)
{
    auto* run = static_cast<CharacterRun*>(user);
    CFBehaviourAnimGraphCharacter* c = Character(world);
    run->waiting = c ? (c->actor ? (c->actor->Loaded() ? "the actor's model" : "the actor's load")
                                 : "the character's actor")
                     : "the character";
    ActorInstance* instance = c && c->actor ? c->actor->Instance() : nullptr;
    if (!instance)
        return false; // the model is still loading
    run->waiting = "the world's clock";
    NodeInstance* bone = qActorFindNodeByName(instance->nodes, run->boneName);
    if (!bone)
    {
        run->failure = "the actor has no bone";
        return true;
    }
    run->graphBound = run->graphBound || c->graphBound;
    run->bone.push_back(bone->position.x);
    run->turn.push_back(bone->orientation);
    if (run->firstClock < 0.0f)
        run->firstClock = world->clock;
    return (world->clock - run->firstClock >= run->worldTime && run->bone.size() >= 30) ||
           run->bone.size() >= kMaxFrames;
}

bool RunCharacterWorld(CharacterRun* run, const std::string& dir)
{
    // The records outlive the kernel's heaps: their room is taken before the heaps exist.
    run->bone.reserve(kMaxFrames);
    run->turn.reserve(kMaxFrames);
    run->failure.reserve(128);
    run->waiting = "the world";
    KorvoWorldWatch watch;
    watch.world = run->world.c_str();
    watch.watch = WatchCharacter;
    watch.user = run;
    watch.maxFrames = 1 << 30; // the runner's time limit ends a run that never gets there
    const bool ran = WatchKorvoWorldInProcess(&watch, dir);
    if (ran && !watch.done && run->failure.empty())
        run->failure = "timed out: " + std::string(run->waiting);
    return ran;
}
} // namespace

TEST(KorvoWorldAnimGraph, TheGraphDrivenCharacterMovesAndTheAnimTreeOneHolds)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    struct Case
    {
        int32_t variant;
        bool moves;
    };
    for (const Case& c : {Case{2, true}, Case{3, false}})
    {
        SCOPED_TRACE("actor variant " + std::to_string(c.variant));
        KorvoTempFolder temp("korvo-graph");
        ASSERT_TRUE(temp.Made());
        CharacterWorld world;
        world.variant = c.variant;
        CharacterRun run;
        run.world = "mover" + std::to_string(c.variant);
        ASSERT_NO_FATAL_FAILURE(WriteCharacterWorld(temp.Path(), run.world, world));
        ASSERT_TRUE(RunCharacterWorld(&run, temp.Path())) << "no window";
        ASSERT_EQ(run.failure, "");
        ASSERT_GE(run.bone.size(), 30u);
        EXPECT_EQ(run.graphBound, c.moves);
        float lowest = run.bone[0], highest = run.bone[0];
        for (float x : run.bone)
            lowest = std::fmin(lowest, x), highest = std::fmax(highest, x);
        // "walk" carries the bone's x from 0 to 2 over its 20 frames, again and again; the rest pose keeps
        // it.
        if (c.moves)
            EXPECT_GT(highest - lowest, 0.5f);
        else
            EXPECT_EQ(highest, lowest);
    }
}

// "faAnimGraphEvent" raises the sequencer's trigger: the bone fades from "rest" (x 0) to "reach" (x 2) over
// the blend time, never jumping there, and stays.
TEST(KorvoWorldAnimGraph, AnEventCrossFadesTheCharacterToItsNextClip)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-graph");
    ASSERT_TRUE(temp.Made());
    CharacterWorld world;
    world.actor = FadeActor();
    world.graph = FadeGraph();
    world.event = "Next";
    CharacterRun run;
    run.world = "fader";
    run.worldTime = 300.0f;
    ASSERT_NO_FATAL_FAILURE(WriteCharacterWorld(temp.Path(), run.world, world));
    ASSERT_TRUE(RunCharacterWorld(&run, temp.Path())) << "no window";
    ASSERT_EQ(run.failure, "");
    ASSERT_GE(run.bone.size(), 30u);
    EXPECT_TRUE(run.graphBound);
    EXPECT_NEAR(run.bone.front(), 0.0f, 1e-4f);
    EXPECT_NEAR(run.bone.back(), 2.0f, 1e-4f);
    int between = 0;
    for (size_t i = 1; i < run.bone.size(); ++i)
    {
        EXPECT_GE(run.bone[i], run.bone[i - 1] - 1e-4f) << "frame " << i;
        between += run.bone[i] > 0.01f && run.bone[i] < 1.99f;
    }
    EXPECT_GE(between, 3) << "a fade, not a cut";
}

// The largest difference between two rotations' components.
static float KwagRotationGap(const Quaternion& a, const Quaternion& b)
{
    return std::fmax(std::fmax(std::fabs(a.x - b.x), std::fabs(a.y - b.y)),
                     std::fmax(std::fabs(a.z - b.z), std::fabs(a.w - b.w)));
}

// The movement test binds "HeadLookAt", aims it at the ball and switches it on after its first update; the
// graph's look-at node then turns the head while each advance of the actor leaves a step pending. The plain
// character names no look-at bones and never switches the node on: its head stays as the clip leaves it.
TEST(KorvoWorldAnimGraph, TheMovementTestCharacterTurnsItsHeadTowardsTheBall)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    struct Case
    {
        const char* nodeClass;
        bool turns;
    };
    Quaternion heldByTheClip{0, 0, 0, 0};
    for (const Case& c :
         {Case{"CFBehaviourAnimGraphCharacter", false}, Case{"CFBehaviourAnimGraphMovementTest", true}})
    {
        SCOPED_TRACE(c.nodeClass);
        KorvoTempFolder temp("korvo-graph");
        ASSERT_TRUE(temp.Made());
        CharacterWorld world;
        world.nodeClass = c.nodeClass;
        world.ball = true;
        world.actor = LookActor();
        world.graph = LookGraph();
        CharacterRun run;
        run.world = c.turns ? "looker" : "starer";
        run.boneName = "head";
        ASSERT_NO_FATAL_FAILURE(WriteCharacterWorld(temp.Path(), run.world, world));
        ASSERT_TRUE(RunCharacterWorld(&run, temp.Path())) << "no window";
        ASSERT_EQ(run.failure, "");
        ASSERT_GE(run.turn.size(), 30u);
        EXPECT_TRUE(run.graphBound);
        if (!c.turns)
        {
            heldByTheClip = run.turn.back();
            for (const Quaternion& q : run.turn)
                EXPECT_EQ(KwagRotationGap(q, heldByTheClip), 0.0f);
        }
        else
            EXPECT_GT(KwagRotationGap(run.turn.back(), heldByTheClip), 0.01f);
    }
}

TEST(KorvoWorldAnimGraph, TheCharacterWorldRunsToItsTimeoutAndExits)
{
    KorvoTempFolder temp("korvo-graph");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    CharacterWorld world;
    world.actor = FadeActor();
    world.graph = FadeGraph();
    world.event = "Next";
    ASSERT_NO_FATAL_FAILURE(WriteCharacterWorld(dir, "fader", world));
    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=fader", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world fader enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("refused"), std::string::npos) << output;
    EXPECT_EQ(output.find("no anim graph"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}
