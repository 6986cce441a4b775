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
        RunKorvoUntil({"addsearchpath=" + content}, temp.Path() + "/out.txt", kFrontEnd, &output, root),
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
            RunKorvoUntil({"addsearchpath=" + c.searchPath}, outputPath, kFrontEnd, &output, c.folder), 0)
            << c.folder << ": addsearchpath=" << c.searchPath << "\n"
            << output;
        EXPECT_NE(output.find(kFrontEnd), std::string::npos) << c.folder << "\n" << output;
    }
}
