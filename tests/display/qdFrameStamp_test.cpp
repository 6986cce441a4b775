// Frame stamps: one line a present in the debug log's file, never on stderr, only while they are on.
#include "display/qdFrame.h"
#include "kernel/services/qkLog.h"

#include "qdTestDisplay.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

using FrameStampTest = NullDisplayTest;

TEST_F(FrameStampTest, EachPresentStampsTheDebugLogFileOnly)
{
    LogOutput* debug = qkGetLogOutput(QK_LOGFILE_DEBUG);
    ASSERT_NE(debug, nullptr);
    // Taking over a debug log the run already has open would redirect that log, so the test skips
    // instead.
    if (debug->file)
        GTEST_SKIP() << "the run's debug log is open already";
    const char* tmp = getenv("TMPDIR");
    // mkstemp replaces the X's with a unique name under TMPDIR, or under /tmp when TMPDIR is unset
    // or empty.
    std::string path = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/korvo_stamps_XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    // Only the name is needed; the log output opens the file itself with QK_LOGOUT_CREATE.
    close(fd);
    ASSERT_EQ(qkOpenLogOutput(debug, path.c_str(), QK_LOGOUT_CREATE, 0), debug);

    // The counter's next value is the frame of the unstamped present below. The three stamped
    // presents are therefore first + 1 to first + 3.
    const uint32_t first = qdGetFrameCounter() + 1;
    testing::internal::CaptureStderr();
    qdPresentFrame(0, 0, 0, 0, 0); // stamps off: no line
    qdSetFrameStamps(1);
    for (int i = 0; i < 3; ++i)
        qdPresentFrame(0, 0, 0, 0, 0);
    qdSetFrameStamps(0);
    qdPresentFrame(0, 0, 0, 0, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    // Closed before the file is read back and removed.
    qkCloseLogOutput(debug);

    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    EXPECT_EQ(said.find("Frame stamp"), std::string::npos) << said;
    // Every stamp is a whole CRLF-ended line carrying the frame number, the time and the CPU
    // value.
    const std::regex line("Frame stamp: frame (\\d+) at ([0-9.]+) cpu ([0-9.]+)\r\n");
    std::string rest = text.str();
    std::smatch m;
    std::vector<uint32_t> frames;
    double lastTime = 0.0, lastCpu = 0.0;
    while (std::regex_search(rest, m, line))
    {
        // A match at position 0 each time means nothing but stamps lies between or before them.
        EXPECT_EQ(m.position(0), 0) << "only stamps were logged: " << rest;
        frames.push_back(uint32_t(std::stoul(m[1])));
        EXPECT_GE(std::stod(m[2]), lastTime);
        EXPECT_GE(std::stod(m[3]), lastCpu);
        lastTime = std::stod(m[2]);
        lastCpu = std::stod(m[3]);
        rest = m.suffix();
    }
    // Nothing follows the last stamp, so the present after stamps were turned off wrote no line.
    EXPECT_EQ(rest, "");
    EXPECT_EQ(frames, (std::vector<uint32_t>{first + 1, first + 2, first + 3}));
}
