// korvo loads a world named on its command line from a search path: a good builder world reaches the
// running state, a damaged one stops with its reason, and korvo runs on and exits 0 either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorld, BuilderWorldsLoadOrStopAndKorvoExitsZero)
{
    KorvoTempFolder temp("korvo-world");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldFileBuilder good;
    good.Header().Settings({}).SectorHead({}).Int(1).Int(1).DummyNode("n", 0).End();
    WriteKorvoWorld(dir, "goodtext", good.Text());
    WriteKorvoWorld(dir, "goodbin", good.Binary());
    const std::vector<uint8_t> bytes = good.Binary();
    WriteKorvoWorld(dir, "damaged", WorldFileBuilder::Truncated(bytes, bytes.size() - 12));

    struct Case
    {
        const char* world;
        const char* expect;
    };
    const Case cases[] = {
        {"goodtext", "enters load state 4 (running)"},
        {"goodbin", "enters load state 4 (running)"},
        {"damaged", "enters load state 2 (stopped)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.world);
        std::string output;
        const int status = RunKorvoUntil({"addsearchpath=" + dir, std::string("world=") + c.world},
                                         dir + "/out-" + c.world + ".txt", c.expect, &output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find(c.expect), std::string::npos) << output;
        if (std::string(c.world) == "damaged")
        {
            EXPECT_NE(output.find("world damaged: sector chunk"), std::string::npos) << output;
        }
    }
}
