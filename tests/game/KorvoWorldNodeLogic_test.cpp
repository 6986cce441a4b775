// korvo loads a world whose nodes (of a type without a behaviour) carry actions, timers, counters and
// spline-path transforms beside sprite batches, runs it and exits 0: every behaviour the records made
// goes with its node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "kernel/qkNameHash.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldNodeLogic, TypedNodesWithLogicDataRunAndGo)
{
    KorvoTempFolder temp("korvo-logic");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldSettingsDesc settings;
    settings.records[0] = 1;
    settings.records[1] = 2;
    settings.records[2] = 1;
    WorldNodeDataDesc timed;
    timed.timerRunning = 1;
    timed.timer = 1.5f;
    timed.counter = 4;
    WorldNodeDataDesc acting;
    acting.actions = 1; // an action this build does not have: read and skipped
    acting.actionList = [](TokenWriter& w)
    { w.Int(0).ActionRecord(0x0BADF00D, 0, -1, 0, 0, 0, 0, 1, 0, 2, 0x1).Int(7); };
    WorldNodeDataDesc riding;
    riding.transformKind = 2;
    WorldFileBuilder world;
    world.Header().Settings(settings).SectorHead({}, 1).SpriteBatch(2);
    world.Int(3)
        .Int(3)
        .TypedNode("plainnode", "timed", timed, 1)
        .Int(1)
        .TypedNode("plainnode", "acting", acting, 0);
    world.TypedNode("plainnode", "riding", riding, 0).DummyNode("n", 0).End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "logic", world.Binary()));

    const std::string outputPath = dir + "/out.txt";
    std::string output;
    const int status = RunKorvoUntil({"addsearchpath=" + dir, "world=logic"}, outputPath,
                                     "world logic enters load state 4 (running)", &output);
    // Under the leak checker a behaviour left behind fails the exit status.
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world logic enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node data"), std::string::npos) << output;
}

TEST(KorvoWorldNodeLogic, APoolOwnerAndALinkReadBeforeItRunAndGo)
{
    KorvoTempFolder temp("korvo-pool");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2).Int(2);
    // The link comes first: it resolves at the pool stage, once the owner has been read.
    WorldNodeDataDesc asker;
    asker.drawable = 1;
    asker.draw.replicaHash = qkNameHash("template");
    asker.draw.copyRotation = 1;
    world.TypedNode("plainnode", "asker", asker, 0);
    WorldNodeDataDesc owner;
    owner.drawable = 1;
    owner.draw.poolSize = 3;
    owner.draw.poolReserve = 1;
    world.TypedNode("plainnode", "template", owner, 0);
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "pool", world.Binary()));

    std::string output;
    const int status = RunKorvoUntil({"addsearchpath=" + dir, "world=pool"}, dir + "/out.txt",
                                     "world pool enters load state 4 (running)", &output);
    // The pool's members and records go with their nodes: the leak checker sees nothing left.
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world pool enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
