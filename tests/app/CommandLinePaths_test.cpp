// Relative file and folder options from the command line are taken from the working directory.
#include "app/CommandLinePaths.h"

#include "app/ConfigStore.h"
#include "app/StartupOptions.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkWindow.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Answers the current directory, or an empty string if getcwd fails, for example on a path longer
// than the 4096-byte buffer.
std::string WorkingDirectory()
{
    char folder[4096];
    return getcwd(folder, sizeof(folder)) ? std::string(folder) : std::string();
}

class CommandLinePathsTest : public ::testing::Test
{
  protected:
    // Each test starts from reset kernel settings and window state and a fresh store. TearDown
    // also frees the parsed command line, so nothing reaches the next test.
    void SetUp() override
    {
        ResetKernelStartupSettings();
        qkResetWindowState();
        ConfigStore::Create();
    }
    void TearDown() override
    {
        ConfigStore::Destroy();
        qkFreeCommandLine();
        qkSetCommandLineText(nullptr);
        ResetKernelStartupSettings();
        qkResetWindowState();
    }
    // Frees any earlier parse and parses argv. The startup options and then the store read that
    // same parse.
    void ReadArgs(const std::vector<const char*>& argv)
    {
        qkFreeCommandLine();
        qkSetCommandLineArgs((int)argv.size(), argv.data());
        qkParseCommandLine();
        ParseStartupOptions();
        ConfigStore::ReadCommandLine();
    }
};
} // namespace

TEST(CommandLinePaths, RelativeAbsoluteAndEmptyValues)
{
    const std::string here = WorkingDirectory();
    ASSERT_FALSE(here.empty());
    struct Case
    {
        const char* key;
        const char* value;
        std::string expected;
    };
    // Key names match in any case, and short names count as their long ones. Relative values are
    // joined to the directory with a slash and not normalised, so "." and ".." stay in the result.
    // Absolute and empty values pass through unchanged.
    const Case cases[] = {
        {"addsearchpath", "build/dev/content", here + "/build/dev/content"},
        {"AddSearchPath", "../content", here + "/../content"},
        {"addsearchpath", ".", here + "/."},
        {"addsearchpath", "/data/content", "/data/content"},
        {"addsearchpath", "", ""},
        {"debuglogpath", "logs", here + "/logs"},
        {"dlpth", "/var/log/korvo", "/var/log/korvo"},
        {"dlpth", "", ""},
        {"envvarsfile", "vars.txt", here + "/vars.txt"},
        {"evf", "/etc/vars.txt", "/etc/vars.txt"},
        // Names inside the game's data, and options that name no path, are kept as given.
        {"frameworkworldpath", "packages", "packages"},
        {"onlinePath", "packages", "packages"},
        {"world", "w_menu", "w_menu"},
        {"package", "startup", "startup"},
    };
    for (const Case& c : cases)
    {
        char out[COMMAND_LINE_PATH_SIZE];
        // Every case succeeds, including empty values and options that are not paths.
        EXPECT_TRUE(ResolveCommandLinePath(c.key, c.value, out, sizeof(out))) << c.key << "=" << c.value;
        EXPECT_EQ(std::string(out), c.expected) << c.key << "=" << c.value;
    }
}

TEST(CommandLinePaths, AResultThatDoesNotFitIsRefused)
{
    const std::string here = WorkingDirectory();
    // here, plus "/c", plus the terminator takes exactly size + 3 bytes. So "c" fits and "cc"
    // needs one byte more.
    std::vector<char> out(here.size() + 3, 'x');
    EXPECT_TRUE(ResolveCommandLinePath("addsearchpath", "c", out.data(), out.size()));
    EXPECT_EQ(std::string(out.data()), here + "/c");
    EXPECT_FALSE(ResolveCommandLinePath("addsearchpath", "cc", out.data(), out.size()));
    // A refused result leaves the buffer as an empty string rather than a cut path.
    EXPECT_STREQ(out.data(), "");
    char small[4];
    // Values kept as given are still refused when they do not fit: six characters and a terminator
    // need seven bytes, and only four are given.
    EXPECT_FALSE(ResolveCommandLinePath("world", "w_menu", small, sizeof(small)));
}

TEST_F(CommandLinePathsTest, CommandLineValuesReachTheStoreAndSettingsResolved)
{
    const std::string here = WorkingDirectory();
    // The quotes around the evf value are stripped before the value is resolved. The two
    // addsearchpath items stay separate entries, in order.
    ReadArgs({"korvo", "addsearchpath=build/dev/content", "addsearchpath=/data/content", "dlpth=logs",
              "evf=\"vars.txt\"", "world=w_menu", "frameworkworldpath=packages"});
    const char* paths[SEARCH_PATH_COUNT];
    ASSERT_EQ(ReadSearchPaths(paths), 2);
    EXPECT_EQ(std::string(paths[0]), here + "/build/dev/content");
    EXPECT_STREQ(paths[1], "/data/content");
    EXPECT_EQ(std::string(ConfigStore::GetString("debuglogpath", "dlpth", "")), here + "/logs");
    EXPECT_EQ(std::string(ConfigStore::GetString("envvarsfile", "evf", "")), here + "/vars.txt");
    EXPECT_STREQ(ConfigStore::GetString("world", "w", nullptr), "w_menu");
    EXPECT_STREQ(ConfigStore::GetString("frameworkworldpath", nullptr, nullptr), "packages");
    // The kernel's startup settings receive the same resolved log path as the store.
    EXPECT_EQ(std::string(GetKernelStartupSettings()->debugLogPath), here + "/logs");

    // The game's own items name folders inside its data: they stay relative.
    ConfigStore::AddItem("addsearchpath=packages/extra");
    ASSERT_EQ(ReadSearchPaths(paths), 3);
    EXPECT_STREQ(paths[2], "packages/extra");
}

TEST_F(CommandLinePathsTest, ALogPathTooLongOnceResolvedIsRefused)
{
    const std::string here = WorkingDirectory();
    // Fits the log path buffer as typed, not once joined to the working directory.
    const std::string folder(DEBUG_LOG_PATH_SIZE - 2, 'l');
    const std::string item = "dlpth=" + folder;
    ReadArgs({"korvo", item.c_str()});
    // Joined to the directory, the path no longer fits, so the startup setting is left unset and
    // empty. The store still holds the joined value.
    EXPECT_FALSE(GetKernelStartupSettings()->hasDebugLogPath);
    EXPECT_STREQ(GetKernelStartupSettings()->debugLogPath, "");
    EXPECT_EQ(std::string(ConfigStore::GetString("dlpth", nullptr, "")), here + "/" + folder);
}
