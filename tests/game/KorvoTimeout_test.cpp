// korvo ends by itself once its "timeout" has passed: headless and with the off-screen display.
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
pid_t StartKorvoWith(const std::vector<std::string>& args)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string binary = KORVO_BINARY;
        std::vector<std::string> copies = args;
        std::vector<char*> argv{binary.data()};
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}
} // namespace

TEST(KorvoTimeout, RunEndsWithExitCodeZero)
{
    const std::vector<std::string> cases[] = {{"timeout=1", "dispflags=192"}, {"timeout=1"}};
    for (const std::vector<std::string>& args : cases)
    {
        pid_t pid = StartKorvoWith(args);
        ASSERT_GT(pid, 0);
        int status = 0;
        pid_t done = 0;
        // The bound only keeps a broken run from hanging the suite.
        for (int i = 0; i < 12000 && done == 0; ++i)
        {
            done = waitpid(pid, &status, WNOHANG);
            if (done == 0)
                usleep(10000);
        }
        if (done == 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_EQ(done, pid) << args.size() << " arguments: korvo did not end on its time-out";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << args.size();
    }
}
