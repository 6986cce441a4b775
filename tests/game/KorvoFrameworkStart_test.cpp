// korvo without a world on its command line starts the framework's boot-load mode; without the boot
// content its world cannot load, and the run ends at once with one error line and exit code 1.
#include "KorvoProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(KorvoFrameworkStart, WithoutBootContentTheRunEndsWithExitCodeOne)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {{"timeout=60"},
         "Framework: ERROR - mode BootLoad: world w_bootload did not load (packages\\w_bootload_fetm, "
         "packages\\w_bootload_refm)"},
        {{"timeout=60", "frameworkworldpath=boot"},
         "Framework: ERROR - mode BootLoad: world w_bootload did not load (boot\\w_bootload_fetm, "
         "boot\\w_bootload_refm)"},
    };
    KorvoTempFolder folder("korvo-framework");
    ASSERT_TRUE(folder.Made());
    for (const Case& c : cases)
    {
        std::string output;
        // Ends long before its time-out, which would end it with 0.
        EXPECT_EQ(RunKorvo(c.args, folder.Path() + "/out.txt", &output), 1) << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    }
}
