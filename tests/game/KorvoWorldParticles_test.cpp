// korvo runs a world whose node carries a particle system made from its entity class, and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldParticles, AParticleSystemNodeLoadsRunsAndEnds)
{
    KorvoTempFolder temp("korvo-particles");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.entityClass = [](TokenWriter& w)
    { w.EntityClassRecord("DefaultParticleSystem", 1, "CFBehaviourParticleSystem", 0x16175228u, 0); };
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(1).Int(1).TypedNode("effect", "sparks", node, 0).End();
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
