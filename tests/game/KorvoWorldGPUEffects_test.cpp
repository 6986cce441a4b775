// korvo runs a world whose nodes carry GPU particle systems and halos made from their entity classes,
// and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldGPUEffects, GPUParticleAndHaloNodesLoadRunAndEnd)
{
    KorvoTempFolder temp("korvo-gpufx");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    struct Kind
    {
        const char* node;
        const char* type;
        const char* behaviour;
        uint32_t layout;
    };
    // Each entry pairs a node name with the entity class type, the behaviour class and the layout
    // word that EntityClassRecord writes. Two of the entries share a behaviour class but use
    // different types and layouts.
    static const Kind kinds[] = {
        {"sparks", "DefaultGPUParticleSystem", "CFBehaviourGPUParticleSystem", 0x20485815u},
        {"fog", "GPUParticleSystem_Fog", "CFBehaviourGPUParticleSystem", 0x3f97e569u},
        {"lamp", "DefaultHaloEffect", "CFBehaviourHaloEffect", 0xc69a8703u},
        {"smoke", "DefaultSmokeHaloEffect", "CFBehaviourSmokeHaloEffect", 0x69bc6b1eu},
    };
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    // Four nodes in total and four at the top level. Both numbers must match the size of kinds, or
    // the reader will expect nodes that are never written.
    world.Int(4).Int(4);
    for (const Kind& k : kinds)
    {
        WorldNodeDataDesc node;
        node.drawable = 1;
        // The lambda holds a reference to k. That reference points into the static kinds array,
        // whose storage lasts for the whole test.
        node.entityClass = [&k](TokenWriter& w) { w.EntityClassRecord(k.type, 1, k.behaviour, k.layout, 0); };
        // Every entry uses the same node type, "effect". Only the entity class record tells the
        // nodes apart.
        world.TypedNode("effect", k.node, node, 0);
    }
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "gpufx", world.Binary()));

    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=gpufx", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world gpufx enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    // The test checks for the "did not build" message along with the usual creation and leak
    // messages, since any of them means an effect failed quietly while the exit status stayed 0.
    EXPECT_EQ(output.find("did not build"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
