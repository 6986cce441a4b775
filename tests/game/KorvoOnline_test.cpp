// korvo starts the PC online mode over a fixture online world named by "olw": the menu node is found,
// its layer runs, and a timed run ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoOnline, ThePcOnlineModeLoadsItsWorldAndRuns)
{
    KorvoTempFolder temp("korvo-online");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    std::filesystem::create_directories(dir + "/packages");

    WorldNodeDataDesc menu;
    menu.entityClass = [](TokenWriter& w) { w.EntityClassRecord("OnlineMenuSectorBase", 1, "", 0x15828CBAu, 0); };
    WorldNodeDataDesc element;
    element.nodeClass = "CFWorldNodeOnlineMenu";
    element.drawable = 1; // the online node classes draw (flags 1)
    WorldNodeDataDesc back;
    back.nodeClass = "CFWorldNodeOnlineButton";
    back.drawable = 1;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(1).Int(3);
    world.TypedNode("plainnode", "OnlineMenu", menu, 0);
    world.TypedNode("plainnode", "Element1", element, 0);
    world.TypedNode("plainnode", "TOBack", back, 0);
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir + "/packages", "w_fixture", world.Binary()));

    std::string output;
    const int status = RunKorvo({"addsearchpath=" + dir, "mode", "olw=w_fixture", "timeout=3"}, dir + "/out.txt",
                                &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("online menu: 0 elements bound, back node found"), std::string::npos) << output;
    EXPECT_NE(output.find("w_fixture enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
