// korvo runs a large world frame after frame: ten thousand nodes and a security camera update and
// render headless until the timeout, and korvo exits 0.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldFrame, TenThousandNodesAndASecurityCameraRunUntilTheTimeout)
{
    // If the temporary folder cannot be made, ASSERT_TRUE ends the test here, before any world
    // file is written.
    KorvoTempFolder temp("korvo-frame");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    constexpr int32_t kNodes = 10000;
    WorldFileBuilder world;
    // The node count is written twice: once as the total and once as the top-level count. Giving
    // both the value kNodes puts every node at the top level.
    world.Header().Settings({}).SectorHead({}).Int(kNodes).Int(kNodes);
    WorldNodeDataDesc camera;
    camera.drawable = 1;
    camera.nodeClass = "CFBehaviourSecurityCamera";
    camera.behaviourData = [](TokenWriter& w) { w.Float(1.2f).Float(10.0f).Float(5000.0f).Int(0); };
    // The camera fills slot 0. The loop below starts at 1, so 1 camera plus 9999 dummy nodes
    // matches the 10000 declared above.
    world.TypedNode("camera", "guard", camera, 0);
    for (int32_t i = 1; i < kNodes; ++i)
        world.DummyNode(("n" + std::to_string(i)).c_str(), 0);
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "crowd", world.Binary()));

    std::string output;
    // With timeout=2, korvo stops on its own, so a status of 0 means the frames ran to the end
    // rather than crashing.
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=crowd", "timeout=2"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world crowd enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
    // Each find that must fail reports the whole output on a match, so a failure shows what korvo
    // printed.
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
