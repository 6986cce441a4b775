// korvo runs worlds whose nodes carry the particle, GPU particle and halo effects made from their entity
// classes, and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

namespace
{
// One effect node to place: its node name, plus the type, behaviour class and layout value written
// into its entity class record.
struct EffectKind
{
    const char* node;
    const char* type;
    const char* behaviour;
    // Passed unchanged as the record's fourth field; each type keeps the same value wherever it
    // recurs in the lists below.
    uint32_t layout;
};

// A running sector of one drawable effect node per kind, run for three seconds: the world reaches its
// running state, every node is made, and the effect's own complaint never shows.
void RunEffectWorld(const char* name, const EffectKind (&kinds)[4], const char* complaint)
{
    // Each world gets its own folder named after it, so separate runs don't share files.
    KorvoTempFolder temp(std::string("korvo-") + name);
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    // Counts heading the node list, both 4 because kinds always holds four entries; a different
    // array size needs them changed too.
    world.Int(4).Int(4);
    for (const EffectKind& k : kinds)
    {
        WorldNodeDataDesc node;
        node.drawable = 1;
        // k refers to the caller's array element rather than a loop copy, so the capture stays
        // valid as long as that array lives.
        node.entityClass = [&k](TokenWriter& w) { w.EntityClassRecord(k.type, 1, k.behaviour, k.layout, 0); };
        world.TypedNode("effect", k.node, node, 0);
    }
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, name, world.Binary()));

    std::string output;
    // The run's output is captured into output, which each check below prints when it fails.
    const int status =
        RunKorvo({"addsearchpath=" + dir, std::string("world=") + name, "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(std::string("world ") + name + " enters load state 4 (running)"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find(complaint), std::string::npos) << output;
    // Any line reporting live allocations fails the test.
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
} // namespace

TEST(KorvoWorldParticles, ParticleSystemNodesOfEveryVariantLoadRunAndEnd)
{
    static const EffectKind kinds[] = {
        {"sparks", "DefaultParticleSystem", "CFBehaviourParticleSystem", 0x16175228u},
        {"streaks", "DefaultTrailParticleSystem", "CFBehaviourTrailParticleSystem", 0xc5383193u},
        {"snow", "DefaultAreaParticleSystem", "CFBehaviourAreaParticleSystem", 0xf11aad1fu},
        {"debris", "DefaultActorParticleSystem", "CFBehaviourActorParticleSystem", 0x307ef6f5u},
    };
    RunEffectWorld("particles", kinds, "CFBehaviourParticleSystem: node");
}

TEST(KorvoWorldGPUEffects, GPUParticleAndHaloNodesLoadRunAndEnd)
{
    // sparks and fog share one behaviour class under different types.
    static const EffectKind kinds[] = {
        {"sparks", "DefaultGPUParticleSystem", "CFBehaviourGPUParticleSystem", 0x20485815u},
        {"fog", "GPUParticleSystem_Fog", "CFBehaviourGPUParticleSystem", 0x3f97e569u},
        {"lamp", "DefaultHaloEffect", "CFBehaviourHaloEffect", 0xc69a8703u},
        {"smoke", "DefaultSmokeHaloEffect", "CFBehaviourSmokeHaloEffect", 0x69bc6b1eu},
    };
    RunEffectWorld("gpufx", kinds, "did not build");
}

TEST(KorvoWorldLitEffects, LitHaloAndParticleNodesLoadRunAndEnd)
{
    // Same types and layouts as the plain entries, with lit behaviour classes in place of the
    // default ones.
    static const EffectKind kinds[] = {
        {"lamp", "DefaultHaloEffect", "tarsktech::lighting::LitHalo", 0xc69a8703u},
        {"sparks", "DefaultParticleSystem", "tarsktech::lighting::LitParticleSystem", 0x16175228u},
        {"streaks", "DefaultTrailParticleSystem", "tarsktech::lighting::LitTrailParticleSystem", 0xc5383193u},
        {"snow", "DefaultAreaParticleSystem", "tarsktech::lighting::LitAreaParticleSystem", 0xf11aad1fu},
    };
    // The lit particle classes are checked against the plain particle system's complaint.
    RunEffectWorld("liteffects", kinds, "CFBehaviourParticleSystem: node");
}
