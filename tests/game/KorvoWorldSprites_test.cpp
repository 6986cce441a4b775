// korvo loads a world whose sector has sprite batches and whose settings name sound packages: the batch
// node is made of the registered class, the packages are asked for, and the world runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldSprites, SpritesAndSoundPackagesLoadToRunning)
{
    KorvoTempFolder temp("korvo-sprites");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldSettingsDesc settings;
    settings.records[0] = 1;
    settings.records[1] = 3;
    settings.records[2] = 2;
    settings.soundPackages = "sfxpack missingsfx";
    WorldFileBuilder world;
    world.Header().Settings(settings).SectorHead({}, 2).SpriteBatch(2).SpriteBatch(1, 0);
    world.Int(1).Int(1).DummyNode("n", 0).End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "sprites", world.Binary()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/sfxpack.pc", PackageBuilder(16).Add(qkNameHash("sfx"), "DATA", {5, 6, 7, 8}).Build()));

    const std::string outputPath = dir + "/out.txt";
    std::string output;
    const int status = RunKorvoUntil({"addsearchpath=" + dir, "world=sprites"}, outputPath,
                                     "world sprites enters load state 4 (running)", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world sprites enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("sprite-batch node could not be created"), std::string::npos) << output;
    EXPECT_NE(output.find("sfxpack"), std::string::npos) << output; // asked for by the world
    EXPECT_NE(output.find("missingsfx"), std::string::npos) << output;
}
