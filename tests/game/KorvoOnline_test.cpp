// korvo starts the PC online mode over a fixture online world named by "olw": the menu node's
// references bind their elements to the display slots, its layer runs, and a timed run ends cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoOnlineFixture.h"

TEST(KorvoOnline, ThePcOnlineModeLoadsItsWorldAndBindsTheMenuElements)
{
    KorvoTempFolder temp("korvo-online");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();

    ASSERT_TRUE(BuildKorvoOnlineFixture(dir));

    std::string output;
    const int status = RunKorvo({"addsearchpath=" + dir, "mode", "olw=w_fixture", "timeout=3"}, dir + "/out.txt",
                                &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("online menu: 3 elements bound, back node found"), std::string::npos) << output;
    EXPECT_NE(output.find("the element of slot 4 does not resolve"), std::string::npos) << output;
    EXPECT_EQ(output.find("the element of slot 6 does not resolve"), std::string::npos)
        << "an empty reference is no fault: " << output;
    EXPECT_EQ(output.find("slot 1 has no template text node"), std::string::npos) << output;
    EXPECT_NE(output.find("slot 11 has no template text node"), std::string::npos) << output;
    EXPECT_NE(output.find("w_fixture enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
