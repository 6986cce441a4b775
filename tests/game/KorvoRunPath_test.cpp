// korvo started as a user starts it: from a folder of their choice, its content folder named relative
// to that folder. The front end comes up whichever folder the command was typed in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KorvoProcess.h"

namespace
{
const char* const kFrontEnd = "MenuSystem Main Menus: page 2 entered";

// The project's root folder: the one that holds the content sources.
std::string ProjectRoot()
{
    return std::filesystem::path(KORVO_CONTENT_SOURCE_DIR).parent_path().string();
}

// StartKorvo with the child's working directory set to `workingFolder` before it starts.
pid_t StartKorvoFrom(const std::string& workingFolder, const std::vector<std::string>& args,
                     const std::string& outputPath)
{
    const std::string child = MakeKorvoChildFolders(std::filesystem::path(outputPath).parent_path().string());
    if (child.empty())
        return -1;
    const std::string data = child + "/data", runtime = child + "/runtime", temp = child + "/tmp";
    std::string binary = KORVO_BINARY;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
        int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || chdir(workingFolder.c_str()) != 0)
            _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Runs korvo from the folder until its output holds `line`, then asks it to quit with SIGINT; answers
// the exit status, or -1 when the line never came or the run did not end by itself.
int RunKorvoFromUntil(const std::string& workingFolder, const std::vector<std::string>& args,
                      const std::string& outputPath, const std::string& line, std::string* output)
{
    pid_t pid = StartKorvoFrom(workingFolder, args, outputPath);
    if (pid <= 0)
        return -1;
    int status = 0;
    bool ended = false;
    const bool seen = WaitUntil(
        [&]
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            return ended || (ReadKorvoOutput(outputPath).find(line) != std::string::npos &&
                             KorvoCatchesSignal(pid, SIGINT));
        },
        120);
    bool exited = ended;
    if (!ended && seen)
    {
        kill(pid, SIGINT);
        exited = WaitForKorvoExit(pid, &status);
    }
    else if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    *output = ReadKorvoOutput(outputPath);
    if (!exited)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// scripts/run's own command: from the project root, the content folder as the build puts it
// ("build/dev/content" for the dev build).
TEST(KorvoRunPath, FromTheProjectRootWithTheRunScriptsArguments)
{
    KorvoTempFolder temp("korvo-runpath");
    ASSERT_TRUE(temp.Made());
    const std::string root = ProjectRoot();
    const std::string content = std::filesystem::relative(KORVO_CONTENT_DIR, root).string();
    ASSERT_FALSE(content.empty());
    ASSERT_NE(content[0], '/');
    std::string output;
    EXPECT_EQ(
        RunKorvoFromUntil(root, {"addsearchpath=" + content}, temp.Path() + "/out.txt", kFrontEnd, &output),
        0)
        << "addsearchpath=" << content << "\n"
        << output;
    EXPECT_NE(output.find(kFrontEnd), std::string::npos) << output;
    EXPECT_EQ(output.find("did not load"), std::string::npos) << output;
}

// Other folders, each with the content folder named relative to it.
TEST(KorvoRunPath, FromOtherFoldersWithTheContentNamedFromThere)
{
    KorvoTempFolder temp("korvo-runpath");
    ASSERT_TRUE(temp.Made());
    const std::string content = std::filesystem::path(KORVO_CONTENT_DIR).lexically_normal().string();
    std::filesystem::create_directories(temp.Path() + "/deeper/still");
    struct Case
    {
        std::string folder;
        std::string searchPath;
    };
    const Case cases[] = {
        {temp.Path() + "/deeper/still",
         std::filesystem::relative(content, temp.Path() + "/deeper/still").string()},
        {ProjectRoot() + "/tests", std::filesystem::relative(content, ProjectRoot() + "/tests").string()},
        {content, "."},
    };
    int run = 0;
    for (const Case& c : cases)
    {
        ASSERT_FALSE(c.searchPath.empty()) << c.folder;
        ASSERT_NE(c.searchPath[0], '/') << c.folder;
        std::string output;
        const std::string outputPath = temp.Path() + "/out" + std::to_string(++run) + ".txt";
        EXPECT_EQ(
            RunKorvoFromUntil(c.folder, {"addsearchpath=" + c.searchPath}, outputPath, kFrontEnd, &output), 0)
            << c.folder << ": addsearchpath=" << c.searchPath << "\n"
            << output;
        EXPECT_NE(output.find(kFrontEnd), std::string::npos) << c.folder << "\n" << output;
    }
}
