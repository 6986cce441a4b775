// korvo runs a world with a third-person walker (a prop with a packaged mesh) and a follow camera, and
// exits cleanly at the timeout.
#include <gtest/gtest.h>

#include <string>

#include "KorvoWorldRun.h"
#include "kernel/qkNameHash.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldWalker, AWalkerAndAFollowCameraRunUntilTheTimeout)
{
    KorvoWorldRun run("korvo-walk");
    ASSERT_TRUE(run.Made());

    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    // Both counts match the two nodes written below, as the other worlds' pairs match their node
    // counts (one for one, eight for eight).
    world.Int(2).Int(2);
    WorldNodeDataDesc walker;
    walker.drawable = 1;
    walker.transformKind = 1;
    walker.position[2] = 10.0f;
    walker.nodeClass = "CFBehaviourPlayer3rdPerson";
    walker.behaviourData = [](TokenWriter& w) { WritePropRecord(w, "redquad", 1); };
    world.TypedNode("prop", "walker", walker, 0);
    WorldNodeDataDesc camera;
    camera.drawable = 1;
    camera.nodeClass = "CFBehaviourFollowCamera";
    camera.behaviourData = [](TokenWriter& w) { w.Float(1.2f).Float(1.0f).Float(5000.0f).Int(0); };
    world.TypedNode("camera", "follower", camera, 0);
    world.End();

    ASSERT_TRUE(run.Add(qkNameHash("redquad"), "ACTR", KorvoQuadActor()).Write("walk", world.Binary()));

    std::string output;
    // The walker has no input, so the run ends only through "timeout=3", and a status of 0 shows
    // that timed exit was clean.
    const int status = run.Run("walk", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("walk")), std::string::npos) << output;
    // These phrases would show in korvo's output if a node failed to build, the world read as
    // damaged, or allocations outlived the world.
    EXPECT_EQ(output.find("could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
