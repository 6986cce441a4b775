// korvo runs a world whose prop names a mesh packaged beside it, and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoWorldRun.h"
#include "kernel/qkNameHash.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldProp, APropWithAPackagedMeshRuns)
{
    KorvoWorldRun run("korvo-prop");
    ASSERT_TRUE(run.Made());

    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(1).Int(1);
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.transformKind = 1;
    node.position[2] = 10.0f; // ten units before the default camera
    node.behaviourData = [](TokenWriter& w) { WritePropRecord(w, "redquad", 1); };
    world.TypedNode("prop", "quad", node, 0);
    world.End();
    ASSERT_TRUE(run.Add(qkNameHash("redquad"), "ACTR", KorvoQuadActor()).Write("propworld", world.Binary()));

    std::string output;
    const std::string running = KorvoWorldRun::Running("propworld");
    const int status = run.RunUntil("propworld", running, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(running), std::string::npos) << output;
    EXPECT_EQ(output.find("prop data"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
