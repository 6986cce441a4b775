// korvo on the built boot content: every framework mode starts from its own world, the start-up
// sequence completes and BootLoad goes; with "SkipFrontEnd" start-up changes to the game instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorvoProcess.h"

namespace
{
// Each line in turn, each after the one before; answers the first that is missing or out of order.
std::string FirstMissingInOrder(const std::string& output, const std::vector<std::string>& lines)
{
    size_t from = 0;
    for (const std::string& line : lines)
    {
        const size_t at = output.find(line, from);
        if (at == std::string::npos)
            return line;
        from = at + line.size();
    }
    return std::string();
}

void ExpectNoFaultLines(const std::string& output)
{
    // A warning counts too: a transition the boot world asks for that no transition node answers, or a
    // world without its main sector, leaves start-up short of its menu.
    for (const char* fault : {"ERROR", "WARNING", "did not load", "unknown action", "refused", "allocations live",
                              "damaged"})
        EXPECT_EQ(output.find(fault), std::string::npos) << fault << "\n" << output;
}

const char* const kComplete = "StartupSequencer: the start-up sequence is complete";
const std::string kSearchPath = std::string("addsearchpath=") + KORVO_CONTENT_DIR;
} // namespace

TEST(KorvoBootContent, EveryModeStartsFromItsWorldAndTheSequenceCompletes)
{
    KorvoTempFolder temp("korvo-bootcontent");
    ASSERT_TRUE(temp.Made());
    std::string output;
    EXPECT_EQ(RunKorvo({kSearchPath, "timeout=8"}, temp.Path() + "/out.txt", &output), 0) << output;
    EXPECT_EQ(FirstMissingInOrder(output, {"Framework: mode BootLoad started (world w_bootload)",
                                           "world w_bootload enters load state 4 (running)",
                                           "Framework: mode Global started (world w_global)",
                                           "world w_global enters load state 4 (running)"}),
              "")
        << output;
    const size_t complete = output.find(kComplete);
    ASSERT_NE(complete, std::string::npos) << output;
    // Menu, Transition and FrontEnd load side by side: each has started and runs before the sequence ends.
    for (const char* world : {"w_menu", "w_transition", "w_frontend"})
        EXPECT_LT(output.find(std::string("world ") + world + " enters load state 4 (running)"), complete)
            << world << "\n"
            << output;
    for (const char* mode : {"Menu started (world w_menu)", "Transition started (world w_transition)",
                             "FrontEnd started (world w_frontend)"})
        EXPECT_LT(output.find(std::string("Framework: mode ") + mode), complete) << mode << "\n" << output;
    // Transition 3 covers the screen and BootLoad goes under it.
    EXPECT_EQ(FirstMissingInOrder(output, {kComplete, "Transition 3: the screen is covered",
                                           "Framework: mode BootLoad removed (world w_bootload)"}),
              "")
        << output;
    // The front end shows the first page of the main menus once the sequence is complete.
    EXPECT_GT(output.find("MenuSystem Main Menus: page 2 entered"), complete) << output;
    EXPECT_NE(output.find("MenuSystem Main Menus: page 2 entered"), std::string::npos) << output;
    // BootLoad goes once the sequence is complete; the others run on to the time-out.
    EXPECT_GT(output.find("world w_bootload enters load state 2 (stopped)"), complete) << output;
    EXPECT_EQ(output.find("mode Game started"), std::string::npos) << output;
    // Global's main sector brings its package: the framework's and korvo's strings, the fonts, the textures.
    EXPECT_LT(output.find("Package packages/w_global: event 1"), complete) << output;
    EXPECT_EQ(output.find("Package packages/w_global: event 6"), std::string::npos) << output;
    ExpectNoFaultLines(output);
}

TEST(KorvoBootContent, SkipFrontEndChangesToTheGameWithTransitionNine)
{
    KorvoTempFolder temp("korvo-bootcontent");
    ASSERT_TRUE(temp.Made());
    std::string output;
    const char* game = "Framework: mode Game started (world w_gamecommon)";
    EXPECT_EQ(RunKorvoUntil({kSearchPath, "SkipFrontEnd"}, temp.Path() + "/out.txt", game, &output), 0)
        << output;
    EXPECT_EQ(FirstMissingInOrder(output, {"Framework: mode BootLoad started (world w_bootload)",
                                           "Framework: mode Global started (world w_global)", kComplete, game}),
              "")
        << output;
    // The change goes under transition 9, which a node of w_Transition now answers: no change without one.
    EXPECT_EQ(output.find("transition 9 was not taken"), std::string::npos) << output;
    EXPECT_EQ(output.find("mode FrontEnd started"), std::string::npos) << output;
    EXPECT_EQ(output.find("mode GameLevel"), std::string::npos) << output;
    ExpectNoFaultLines(output);
}
