// korvo ends by itself once its "timeout" has passed: headless and with the off-screen display. The
// "mode" option alone keeps the world viewer, which runs without a world; the framework would end the
// run at once without its boot content.
#include "KorvoProcess.h"

#include <gtest/gtest.h>

TEST(KorvoTimeout, RunEndsWithExitCodeZero)
{
    const std::vector<std::string> cases[] = {{"timeout=1", "dispflags=192", "mode"}, {"timeout=1", "mode"}};
    KorvoTempFolder folder("korvo-timeout");
    ASSERT_TRUE(folder.Made());
    for (const std::vector<std::string>& args : cases)
    {
        pid_t pid = StartKorvo(args, "", folder.Path());
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(WaitForKorvoExit(pid, &status)) << args.size() << " arguments: korvo did not end on its time-out";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << args.size();
    }
}
