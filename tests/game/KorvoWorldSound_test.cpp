// korvo runs a world with a looping sound emitter near the camera on the legacy sound path, its sample in
// the world's own sound package: the record reads, the run ends cleanly and leaves no heap block.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"
#include "support/WorldFileBuilder.h"
#include "writers/SampleImage.h"

TEST(KorvoWorldSound, ALoopingEmitterWorldLoadsRunsAndEnds)
{
    KorvoTempFolder temp("korvo-sound");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldFileBuilder world;
    WorldSettingsDesc settings;
    settings.soundPackages = "hums"; // the world's own sound package on the legacy path
    world.Header().Settings(settings).SectorHead({});
    world.Int(1).Int(1);
    WorldNodeDataDesc node;
    node.behaviourData = [](TokenWriter& w)
    {
        w.Int(0);
        for (float f : {1.0f, 1.0f, 100.0f, 100000.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            w.Float(f);
        w.Int(-1).String("hum").Int(2).Int(1).Int(0); // unlimited, "hum", placement 2, looping, always
        w.Float(0).Float(0).Int(0).Int(0).Int(1);     // no fades; on
        w.Float(0).Float(0).Float(0).Hex(0).Float(0).Int(0).Int(0).Hex(0).Hex(0).Float(1);
    };
    world.TypedNode("sound_emitter", "hummer", node, 0);
    world.End();
    const std::vector<uint8_t> file = world.Binary();
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/sound_fetm.pc", PackageBuilder(16).Add(qkNameHash("sound.fetm"), "DATA", file).Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/sound_refm.pc", PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/hums.pc",
        PackageBuilder(16).Add(qkNameHash("hum"), "SAMP", SampleImage(22050, 22050)).Build()));

    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=sound", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world sound enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("cannot be read"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
