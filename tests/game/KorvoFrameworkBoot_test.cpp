// korvo with the five framework worlds on a search path runs the whole start-up: each mode starts, the
// sequence completes, BootLoad goes (no transition takes the finishing request yet), and a quit ends
// the run through the shut-down mode with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoFrameworkBoot, FrameworkWorldsStartEveryModeAndTheRunEndsOnQuit)
{
    KorvoTempFolder temp("korvo-boot");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    std::filesystem::create_directories(dir + "/packages");
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({}).Int(1).Int(1).DummyNode("n", 0).End();
    for (const char* name : {"w_bootload", "w_global", "w_menu", "w_transition", "w_frontend"})
        WriteKorvoWorld(dir + "/packages", name, world.Binary());

    std::string output;
    const char* complete = "StartupSequencer: the start-up sequence is complete";
    const int status = RunKorvoUntil({"addsearchpath=" + dir}, dir + "/out.txt", complete, &output);
    EXPECT_EQ(status, 0) << output;
    const size_t at = output.find(complete);
    ASSERT_NE(at, std::string::npos) << output;
    // Every mode has started before the sequence completes.
    for (const char* mode : {"BootLoad", "Global", "Menu", "Transition", "FrontEnd"})
        EXPECT_LT(output.find(std::string("Framework: mode ") + mode + " started"), at) << mode << "\n"
                                                                                        << output;
    EXPECT_EQ(output.find("did not load"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
