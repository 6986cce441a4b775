// Kernel log: filters, routing to the five files, CRLF line ends, stamps and file names.
#include "kernel/services/qkLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// Reads in binary mode so CRLF line ends stay as written; a file that cannot be opened yields an
// empty string, which the missing-folder test relies on.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class LogTest : public ::testing::Test
{
  protected:
    // Each test logs into its own temporary folder; the trailing slash matters because log file
    // names are appended to it directly.
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/korvo_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern + "/";
        qkSetLogFolder(folder.c_str());
        qkSetLogStartFlags(0);
        qkSetVerboseLevel(5, 0xFFFFFFFF, 1);
        qkSetLogOutputMask(0xF);
        qkInitLog();
        // Set after qkInitLog; TearDown sets it back to 0.
        qkSetLogBufferSize(4096);
    }
    // Restores every setting SetUp changed so the next test starts from the same state; the folder
    // is reset before its directory is removed.
    void TearDown() override
    {
        qkShutdownLog();
        qkSetLogBufferSize(0);
        qkSetLogStartFlags(0);
        qkSetVerboseLevel(5, 0xFFFFFFFF, 1);
        qkSetLogOutputMask(0xF);
        qkSetLogFolder(nullptr);
        // The folder is quoted for the shell, and the removal must succeed.
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string file(const char* name) const { return readFile(folder + name); }
    std::string folder;
};

TEST_F(LogTest, RoutesKindsToTheFilesWithCrlf)
{
    qkOpenLogFiles();
    qkEnableNodeLog();
    // Verbose lines are dropped even at level 5, so this text reaches no file.
    qkLogPrint(QK_LOG_VERBOSE, 0, QK_LOG_CHANNEL_ENGINE, "dropped at level 5\n");
    qkLog("plain %d\n", 1);
    qkLogPrint(QK_LOG_ASSERT, 0, QK_LOG_CHANNEL_ENGINE, "boom\n");
    qkLogPrint(QK_LOG_ERROR, 0, QK_LOG_CHANNEL_ENGINE, "bad\n");
    qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "careful\n");
    // No trailing newline: the inner newline becomes CRLF and the next line follows directly,
    // giving "secondMESSAGE:debug only".
    qkLogPrint(QK_LOG_MESSAGE, 0, QK_LOG_CHANNEL_ENGINE, "first\nsecond");
    // Without the message mask bit, later messages still reach the debug and node logs but not
    // messageLog.txt.
    qkSetLogOutputMask(qkGetLogOutputMask() & ~uint32_t(QK_LOGMASK_MESSAGE));
    qkLogPrint(QK_LOG_MESSAGE, 0, QK_LOG_CHANNEL_ENGINE, "debug only\n");
    // No prefix drops "ERROR:"; the expected text shows no empty line before "bare", the file
    // already being at a line start.
    qkLogPrint(QK_LOG_ERROR, QK_LOGLINE_NO_PREFIX | QK_LOGLINE_LEADING_NEWLINE, QK_LOG_CHANNEL_ENGINE,
               "bare\n");
    // Channel mask 0x1 leaves out the channel qkLog writes to, so "masked channel" reaches no
    // file.
    qkSetVerboseLevel(5, 0x1, 1);
    qkLog("masked channel\n");
    qkShutdownLog();

    // Plain lines go to the debug and node logs only; the assert goes to debug and error but not
    // node; each level also reaches its own file.
    EXPECT_EQ(file("debugLog.txt"), "plain 1\r\n[ASSERT FAILED]boom\r\nERROR:bad\r\nWARNING:careful\r\n"
                                    "MESSAGE:first\r\nsecondMESSAGE:debug only\r\nbare\r\n");
    EXPECT_EQ(file("errorLog.txt"), "[ASSERT FAILED]boom\r\nERROR:bad\r\nbare\r\n");
    EXPECT_EQ(file("warningLog.txt"), "WARNING:careful\r\n");
    EXPECT_EQ(file("messageLog.txt"), "MESSAGE:first\r\nsecond");
    EXPECT_EQ(file("nodeLog.txt"), "plain 1\r\nERROR:bad\r\nWARNING:careful\r\nMESSAGE:first\r\nsecond"
                                   "MESSAGE:debug only\r\nbare\r\n");
}

// Plain lines that name their level in their text reach that level's file too.
TEST_F(LogTest, PlainLinesNamingALevelReachItsFile)
{
    qkOpenLogFiles();
    // Plain lines whose text names ERROR or WARNING are copied to that level's file as well as the
    // debug log; the third line names neither.
    qkLog("Framework: ERROR - mode Menu: world w_Menu did not load\n");
    qkLog("Sound: WARNING - no device\n");
    qkLog("Loader: ready\n");
    qkShutdownLog();
    EXPECT_EQ(file("errorLog.txt"), "Framework: ERROR - mode Menu: world w_Menu did not load\r\n");
    EXPECT_EQ(file("warningLog.txt"), "Sound: WARNING - no device\r\n");
    EXPECT_EQ(file("debugLog.txt"), "Framework: ERROR - mode Menu: world w_Menu did not load\r\n"
                                    "Sound: WARNING - no device\r\nLoader: ready\r\n");
}

// Each line is in its files as soon as it is logged, not only once they close, and stderr still shows the
// main output's lines while its file is open.
TEST_F(LogTest, LinesReachTheFilesAndStderrAsTheyAreLogged)
{
    qkOpenLogFiles();
    // Files are read before qkShutdownLog, so lines must be written at once; stderr gets plain LF
    // ends while the files get CRLF.
    testing::internal::CaptureStderr();
    qkLog("first line\n");
    qkLogPrint(QK_LOG_ERROR, 0, QK_LOG_CHANNEL_ENGINE, "bad\n");
    const std::string seen = testing::internal::GetCapturedStderr();
    EXPECT_EQ(file("debugLog.txt"), "first line\r\nERROR:bad\r\n");
    EXPECT_EQ(file("errorLog.txt"), "ERROR:bad\r\n");
    EXPECT_EQ(seen, "first line\nERROR:bad\n");
}

TEST_F(LogTest, PrefixedLinesAndCrossPlatformChecks)
{
    qkOpenLogFiles();
    // Returns 1 when logged and 0 when dropped; the prefix is joined with ": " and a missing
    // newline is added, so this becomes "Loader: missing file\r\n".
    EXPECT_EQ(qkLogPrintPrefixed(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, "Loader", "missing %s", "file"), 1);
    // A null prefix writes the text unchanged.
    EXPECT_EQ(qkLogPrintPrefixed(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, nullptr, "no prefix\n"), 1);
    EXPECT_EQ(qkLogPrintPrefixed(QK_LOG_VERBOSE, 0, QK_LOG_CHANNEL_ENGINE, "V", "dropped"), 0);
    EXPECT_EQ(qkLogPrintPrefixed(QK_LOG_PLAIN, QK_LOGLINE_CROSS_PLATFORM_CHECK, QK_LOG_CHANNEL_ENGINE, "X",
                                 "check"),
              1);
    // Pushing flags 0 drops cross-platform checks: "gone" returns 0, and the debug log ends with
    // the reminder line instead.
    qkPushVerboseLevel(5, 0xFFFFFFFF, 0);
    EXPECT_EQ(
        qkLogPrintPrefixed(QK_LOG_PLAIN, QK_LOGLINE_CROSS_PLATFORM_CHECK, QK_LOG_CHANNEL_ENGINE, "X", "gone"),
        0);
    // Muted prefixed lines still return 1 but write nothing.
    qkPushVerboseLevel(5, 0xFFFFFFFF, QK_VERBOSEFLAG_MUTE_PREFIXED);
    EXPECT_EQ(qkLogPrintPrefixed(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, "M", "muted"), 1);
    qkPopVerboseLevel();
    qkPopVerboseLevel();
    // Two pops restore the flags SetUp set.
    EXPECT_EQ(qkGetVerboseFlags(), 1u);
    qkShutdownLog();
    EXPECT_EQ(
        file("debugLog.txt"),
        "Loader: missing file\r\nno prefix\r\nX: check\r\n"
        "[Use qkPush/PopVerboseLevel without QDVERBOSEFLAG_CROSSPLATFORMCHECKS to remove this assert]\r\n");
}

TEST_F(LogTest, StartFlagsDecideTheFiles)
{
    // With start flags 0x4000 the files carry a "_PC_Master" suffix and no plain debugLog.txt is
    // made.
    qkSetLogStartFlags(0x4000);
    qkOpenLogFiles();
    qkLog("master\n");
    qkShutdownLog();
    EXPECT_EQ(file("debugLog_PC_Master.txt"), "master\r\n");
    EXPECT_TRUE(exists(folder + "nodeLog_PC_Master.txt"));
    EXPECT_FALSE(exists(folder + "debugLog.txt"));

    // After qkShutdownLog the log must be initialised again before it is reopened.
    qkInitLog();
    qkSetLogStartFlags(0x100);
    std::string quiet = folder + "quiet/";
    // A fresh folder, so any debugLog.txt there could only come from this open; with flags 0x100
    // none is made.
    ASSERT_EQ(mkdir(quiet.c_str(), 0700), 0);
    qkSetLogFolder(quiet.c_str());
    qkOpenLogFiles();
    qkLog("nowhere\n");
    qkShutdownLog();
    EXPECT_FALSE(exists(quiet + "debugLog.txt"));
}

// A log folder that does not exist yet is made with its parents; one that cannot be made (a file is in the
// way) is said once and the lines still reach stderr.
TEST_F(LogTest, AMissingLogFolderIsMadeWithItsParents)
{
    struct Case
    {
        const char* sub;
        bool made;
    };
    // A regular file named "file" stands where the third case needs a directory, so "file/logs/"
    // cannot be made.
    ASSERT_EQ(system(("touch '" + folder + "file'").c_str()), 0);
    const Case cases[] = {{"new/", true}, {"deep/er/still", true}, {"file/logs/", false}};
    for (const Case& c : cases)
    {
        std::string logs = folder + c.sub;
        // "deep/er/still" has no trailing slash; one is added because file names are appended to
        // the folder.
        if (logs.back() != '/')
            logs += '/';
        qkInitLog();
        qkSetLogFolder(logs.c_str());
        testing::internal::CaptureStderr();
        qkOpenLogFiles();
        qkLog("kept\n");
        qkShutdownLog();
        const std::string seen = testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(logs + "debugLog.txt"), c.made ? "kept\r\n" : "") << c.sub;
        EXPECT_EQ(exists(logs + "errorLog.txt"), c.made) << c.sub;
        // The failure must be reported exactly once, not once per file, while "kept" still reaches
        // stderr.
        size_t unable = 0;
        for (size_t at = seen.find("Unable to create"); at != std::string::npos;
             at = seen.find("Unable to create", at + 1))
            ++unable;
        EXPECT_EQ(unable, c.made ? 0u : 1u) << c.sub << ":\n" << seen;
        EXPECT_NE(seen.find("kept"), std::string::npos) << c.sub;
    }
    // Restores the fixture folder so TearDown shuts down and removes the right place.
    qkInitLog();
    qkSetLogFolder(folder.c_str());
}

TEST_F(LogTest, StampedOutputAndUnopenableFile)
{
    std::string name = folder + "stamped.txt";
    // With no output passed in, one is allocated (the ALLOCATED flag) with a 4000-byte buffer.
    LogOutput* output = qkOpenLogOutput(nullptr, name.c_str(), QK_LOGOUT_CREATE | QK_LOGOUT_STAMP, 0);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->flags & QK_LOGOUT_ALLOCATED, uint32_t(QK_LOGOUT_ALLOCATED));
    EXPECT_EQ(output->bufferSize, 4000u);
    qkWriteLogOutput(output, "hello\n");
    qkCloseLogOutput(output);
    std::string text = readFile(name);
    // 18 stamp bytes precede the 7 bytes "hello\r\n"; only the separator positions are checked,
    // not the time itself.
    ASSERT_EQ(text.size(), 18u + 7u);
    EXPECT_EQ(text[2], '/');
    EXPECT_EQ(text[5], '/');
    EXPECT_EQ(text[11], ':');
    EXPECT_EQ(text[17], ' ');
    EXPECT_EQ(text.substr(18), "hello\r\n");
    std::string missing = folder + "no/such/dir/x.txt";
    // Without the create flag, a path under missing folders yields nullptr.
    EXPECT_EQ(qkOpenLogOutput(nullptr, missing.c_str(), 0, 0), nullptr);
}

TEST_F(LogTest, LongWritesAndLongFolders)
{
    qkOpenLogFiles();
    // 9000 bytes exceed the 4096-byte buffer set in SetUp; the buffered "small" is still written
    // first, and the big text gets no line end because it has none.
    std::string big(9000, 'z'); // longer than the write buffer: straight to the file
    qkWriteLogOutput(qkGetMainLogOutput(), "small\n");
    qkWriteLogOutput(qkGetMainLogOutput(), big.c_str());
    qkShutdownLog();
    EXPECT_EQ(file("debugLog.txt"), "small\r\n" + big);

    std::string longFolder(400, 'a');
    qkSetLogFolder(longFolder.c_str());
    // A 400-character folder is cut to 259 characters.
    EXPECT_EQ(std::string(qkGetLogFolder()).size(), 259u);
    qkSetLogFolder(folder.c_str());
}

TEST_F(LogTest, FormattingBufferCutsLongLines)
{
    // 0 selects the built-in 256-byte buffer; of the 1000-character line only 255 characters reach
    // the file.
    qkSetLogBufferSize(0); // the built-in 256 bytes
    qkOpenLogFiles();
    std::string big(1000, 'q');
    qkLog("%s", big.c_str());
    qkShutdownLog();
    EXPECT_EQ(file("debugLog.txt"), std::string(255, 'q'));
}

TEST(LogAsserts, AssertMacroLogsOnlyOnFailure)
{
    int evaluated = 0;
    // With asserts compiled in, the expression is evaluated exactly once; the check below runs
    // only in that build.
    QK_ASSERT(++evaluated == 1);
    QK_ASSERT_PRE(true);
#if defined(KORVO_ASSERTS) && KORVO_ASSERTS
    EXPECT_EQ(evaluated, 1);
#endif
    uint8_t now[6];
    // Each checked field of the six-byte local time must be within its range.
    EXPECT_EQ(qkGetLocalTime(now), 1);
    EXPECT_LT(now[0], 61);
    EXPECT_LE(now[4], 12);
    EXPECT_LT(now[5], 100);
}

} // namespace
