// korvo runs a world whose nodes carry a navigation-mesh builder and a path finder made from their
// entity classes (planning in pool 4), and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldNavigation, BuilderAndPathFinderNodesLoadRunAndEnd)
{
    struct Kind
    {
        const char* node;
        const char* type;
        const char* behaviour;
        uint32_t layout;
    };
    static const Kind kinds[] = {
        {"navbuilder", "RecastBuilder", "tarsktech::gameai::BehaviourRecastBuilder", 0x2296DA65u},
        {"pathfinder", "RecastPathFinder", "tarsktech::gameai::BehaviourRecastPathFinder", 0x821E0143u},
    };
    KorvoTempFolder temp("korvo-navigation");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2).Int(2);
    for (const Kind& k : kinds)
    {
        WorldNodeDataDesc node;
        node.entityClass = [&k](TokenWriter& w) { w.EntityClassRecord(k.type, 1, k.behaviour, k.layout, 0); };
        world.TypedNode("user", k.node, node, 0);
    }
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "navigation", world.Binary()));

    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=navigation", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world navigation enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
