// korvo runs a world whose node carries a particle system made from its entity class, and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldParticles, ParticleSystemNodesOfEveryVariantLoadRunAndEnd)
{
    KorvoTempFolder temp("korvo-particles");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    struct Kind
    {
        const char* node;
        const char* type;
        const char* behaviour;
        uint32_t layout;
    };
    static const Kind kinds[] = {
        {"sparks", "DefaultParticleSystem", "CFBehaviourParticleSystem", 0x16175228u},
        {"streaks", "DefaultTrailParticleSystem", "CFBehaviourTrailParticleSystem", 0xc5383193u},
        {"snow", "DefaultAreaParticleSystem", "CFBehaviourAreaParticleSystem", 0xf11aad1fu},
        {"debris", "DefaultActorParticleSystem", "CFBehaviourActorParticleSystem", 0x307ef6f5u},
    };
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(4).Int(4);
    for (const Kind& k : kinds)
    {
        WorldNodeDataDesc node;
        node.drawable = 1;
        node.entityClass = [&k](TokenWriter& w) { w.EntityClassRecord(k.type, 1, k.behaviour, k.layout, 0); };
        world.TypedNode("effect", k.node, node, 0);
    }
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "particles", world.Binary()));

    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=particles", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world particles enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("CFBehaviourParticleSystem: node"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
