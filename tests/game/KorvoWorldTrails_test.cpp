// korvo runs a world with a single trail, sparks, a bolt between a pole and a prop (its class values read
// from the world file), a water plane and a camera plane facing a prop, and exits cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorvoWorldRun.h"
#include "kernel/qkNameHash.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"
#include "writers/RefDataImage.h"

namespace
{
WorldNodeDataDesc EffectNode(const char* type, const char* behaviour, uint32_t layout, float x)
{
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.position[0] = x;
    node.position[2] = 200.0f;
    node.entityClass = [=](TokenWriter& w) { w.EntityClassRecord(type, 1, behaviour, layout, 0); };
    return node;
}

const char* const kBolt = "DefaultSingleElectricityEffect";
const char* const kPlane = "CameraPlane";

uint32_t RefDataKey(const char* className, uint32_t layout)
{
    return qkNameHash(RefDataName(className, layout).c_str());
}

// The classes' stored parameters in their stored order, so that the world's values are read into them.
std::vector<RefDataParam> BoltParams()
{
    return {{0x30EDDDA8u, PK_COLOUR, 1}, {0x77C7D9F4u, PK_INT32, 1}, {0xAE276118u, PK_RESOURCE, 1},
            {0x40B32EA6u, PK_INT32, 1},  {0x98C00735u, PK_FLOAT, 1}, {0x2E77F82Bu, PK_FLOAT, 1},
            {0x4578C17Eu, PK_FLOAT, 1},  {0x035047E6u, PK_FLOAT, 1}, {0x3EF9F41Cu, PK_FLOAT, 1},
            {0x69D0B29Bu, PK_FLOAT, 1},  {0x578EB341u, PK_FLOAT, 1}, {0xDE582554u, PK_BYTE, 1},
            {0x2538B9E2u, PK_BYTE, 1},   {0x220A5DF1u, PK_NODE, 1},  {0x46684487u, PK_NODE, 1}};
}

std::vector<RefDataParam> PlaneParams()
{
    return {{0x0A9E569Cu, PK_INT32, 1},    {0x646EB265u, PK_NODE, 1},   {0x85899DCDu, PK_RESOURCE, 1},
            {0x5FBF1999u, PK_RESOURCE, 1}, {0x68830339u, PK_INT32, 1},  {0xD97420FFu, PK_BYTE, 1},
            {0xFB013CCEu, PK_BYTE, 1},     {0x49CCEABDu, PK_BYTE, 1},   {0xFC242717u, PK_FLOAT, 1},
            {0x30EDDDA8u, PK_COLOUR, 1},   {0xAC82E4BAu, PK_COLOUR, 1}, {0x4A956024u, PK_BYTE, 1}};
}

// Writes the world into the run's folder (the bolt with the given point count) and runs korvo on it.
bool RunTrailsWorld(KorvoWorldRun& run, int32_t boltPoints, int* status, std::string* output)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(8).Int(8);
    world.TypedNode(
        "effect", "trail",
        EffectNode("DefaultSingleTrailEffect", "CFBehaviourSingleTrailEffect", 0x5ee7364cu, -200.0f), 0);
    world.TypedNode("effect", "sparks",
                    EffectNode("DefaultSparkEffect", "CFBehaviourSparkEffect", 0x42ee99f2u, -100.0f), 0);
    // The bolt's fifteen class values (21 tokens) in their stored forms, its ends on the pole and the prop.
    WorldNodeDataDesc bolt =
        EffectNode("DefaultSingleElectricityEffect", "CFBehaviourElectricityEffect", 0xce5d7365u, 0.0f);
    bolt.entityClass = [boltPoints](TokenWriter& w)
    {
        w.EntityClassRecord("DefaultSingleElectricityEffect", 1, "CFBehaviourElectricityEffect", 0xce5d7365u,
                            21);
        w.Int(127).Int(127).Int(255).Int(127); // colour
        w.Int(boltPoints);                     // points
        w.Hex(0).Int(0);                       // no texture
        w.Int(0);                              // blend mode
        w.Float(20.0f).Float(20.0f).Float(20.0f).Float(2.0f).Float(50.0f).Float(3.0f).Float(5.0f);
        w.Int(0).Int(1);                  // unused, taper
        w.Hex(qkNameHash("pole")).Int(0); // first end
        w.Hex(qkNameHash("quad")).Int(0); // second end
    };
    world.TypedNode("effect", "bolt", bolt, 0);
    WorldNodeDataDesc pole;
    pole.position[0] = 100.0f;
    world.TypedNode("user", "pole", pole, 0);
    WorldNodeDataDesc water;
    water.drawable = 1;
    water.nodeClass = "CFBehaviourWaterPlane";
    water.position[1] = -300.0f;
    world.TypedNode("effect", "water", water, 0);
    WorldNodeDataDesc eye;
    eye.drawable = 1;
    eye.position[2] = -100.0f;
    eye.behaviourData = [](TokenWriter& w) { w.Float(1.2f).Float(10.0f).Float(5000.0f).Int(0); };
    world.TypedNode("camera", "eye", eye, 0);
    WorldNodeDataDesc screen = EffectNode("CameraPlane", "CFBehaviourCameraPlane", 0xacf9fc54u, 0.0f);
    // The plane watches through the eye.
    screen.entityClass = [](TokenWriter& w)
    {
        w.EntityClassRecord("CameraPlane", 1, "CFBehaviourCameraPlane", 0xacf9fc54u, 21);
        w.Int(1);                                  // request mode
        w.Hex(qkNameHash("eye")).Int(0);           // camera
        w.Hex(0).Int(4);                           // no render target of its own
        w.Hex(0).Int(4);                           // no mesh
        w.Int(0).Int(1).Int(1).Int(0).Float(0.5f); // blend, depth test, class colour, bias, offset
        w.Int(127).Int(127).Int(127).Int(127);     // colour
        w.Int(0).Int(0).Int(0).Int(127);           // clear colour
        w.Int(0);                                  // draw behind
    };
    screen.rotation[0] = -0.70710677f; // its normal (local y) turned towards the default camera
    screen.rotation[3] = 0.70710677f;
    screen.behaviourData = [](TokenWriter& w) { w.Float(200.0f).Float(150.0f).Int(0); };
    world.TypedNode("trigger_plane", "screen", screen, 0);
    WorldNodeDataDesc prop;
    prop.drawable = 1;
    prop.position[2] = 100.0f;
    prop.behaviourData = [](TokenWriter& w) { WritePropRecord(w, "redquad", 1); };
    world.TypedNode("prop", "quad", prop, 0);
    world.End();

    // The classes' reference data lives in the world's reference package, which stays for the world.
    run.Add(qkNameHash("redquad"), "ACTR", KorvoQuadActor())
        .AddReference(RefDataKey(kBolt, 0xce5d7365u), "REFD", RefDataImage(kBolt, BoltParams()))
        .AddReference(RefDataKey(kPlane, 0xacf9fc54u), "REFD", RefDataImage(kPlane, PlaneParams()));
    if (!run.Write("trails", world.Binary()))
        return false;
    *status = run.Run("trails", {"timeout=3"}, output);
    return true;
}
} // namespace

TEST(KorvoWorldTrails, TrailSparksBoltWaterAndCameraPlaneRunAndEnd)
{
    KorvoWorldRun run("korvo-trails");
    ASSERT_TRUE(run.Made());
    std::string output;
    int status = -1;
    ASSERT_TRUE(RunTrailsWorld(run, 6, &status, &output));
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("trails")), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
    EXPECT_EQ(output.find("no bolt"), std::string::npos) << output;
    EXPECT_EQ(output.find("CFBehaviourSparkEffect:"), std::string::npos) << output;
    EXPECT_EQ(output.find("CFBehaviourSingleTrailEffect:"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    EXPECT_EQ(output.find("ReadEntityClass"), std::string::npos) << output;
}

TEST(KorvoWorldTrails, TheBoltsClassValuesReachTheEffect)
{
    // One point cannot make a bolt: the effect says so, which it can only do from the world's values.
    KorvoWorldRun run("korvo-trails-one");
    ASSERT_TRUE(run.Made());
    std::string output;
    int status = -1;
    ASSERT_TRUE(RunTrailsWorld(run, 1, &status, &output));
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("point count 1 outside"), std::string::npos) << output;
    EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
}
