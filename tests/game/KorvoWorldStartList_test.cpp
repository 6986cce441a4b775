// korvo runs a world whose node's start list loads a second world by name and, later, closes it by name;
// the run ends at its timeout with status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "support/WorldFileBuilder.h"

namespace
{

// A resource reference in its named form: hash, name, package word.
void WorldReference(TokenWriter& w, const char* name)
{
    w.Hex(qkNameHash(name)).String(name, 32).Int(0);
}

std::vector<uint8_t> StarterWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(1).Int(1);
    WorldNodeDataDesc starter;
    starter.actions = 2;
    starter.extraFlags = 0x100000; // runs its action list
    starter.actionList = [](TokenWriter& w)
    {
        w.Int(0).ActionRecord(qkNameHash("faLoadWorld"), kStockActionGroup, -1, 0, 0, 0, 0, 1, 0, 4, 0xE5686661);
        WorldReference(w, "second");
        // A second and a half later, once the second world runs.
        w.ActionRecord(qkNameHash("faCloseWorld"), kStockActionGroup, 0, 0, 1500, 0, 0, 1, 0, 4, 0xE5686661);
        WorldReference(w, "second");
    };
    world.TypedNode("user", "starter", starter, 0);
    world.End();
    return world.Binary();
}

std::vector<uint8_t> SecondWorld()
{
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(1).Int(1).DummyNode("n", 0).End();
    return world.Binary();
}

} // namespace

TEST(KorvoWorldStartList, LoadsASecondWorldAndClosesItByName)
{
    KorvoTempFolder temp("korvo-startlist");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "starter", StarterWorld()));
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "second", SecondWorld()));

    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=starter", "timeout=4"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world starter enters load state 4 (running)"), std::string::npos) << output;
    const size_t running = output.find("world second enters load state 4 (running)");
    ASSERT_NE(running, std::string::npos) << output;
    const size_t closed = output.find("world second closed", running);
    EXPECT_NE(closed, std::string::npos) << output;
    // The first world runs on after the second has gone.
    EXPECT_EQ(output.find("world starter closed"), output.rfind("world starter closed"));
    EXPECT_GT(output.find("world starter closed"), closed) << output;
}
