// korvo loads a world named on its command line from a search path: a good builder world reaches the
// running state, a damaged one stops with its reason, and korvo runs on and exits 0 either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"
#include "support/WorldFileBuilder.h"

namespace
{

// Runs korvo with the arguments, its output into a file; answers the exit status and the output.
int RunKorvo(const std::vector<std::string>& args, const std::string& outputPath, std::string* output)
{
    pid_t pid = StartKorvo(args, outputPath);
    int status = 0;
    if (pid <= 0 || !WaitForKorvoExit(pid, &status))
        return -1;
    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteWorld(const std::string& dir, const std::string& name, const std::vector<uint8_t>& file)
{
    const std::string fetm = name + ".fetm";
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_fetm.pc",
                                  PackageBuilder(16).Add(qkNameHash(fetm.c_str()), "DATA", file).Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));
}

} // namespace

TEST(KorvoWorld, BuilderWorldsLoadOrStopAndKorvoExitsZero)
{
    char dirTemplate[] = "/tmp/korvo-world-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    WorldFileBuilder good;
    good.Header().Settings({}).SectorHead({}).Int(1).Int(1).DummyNode("n", 0).End();
    WriteWorld(dir, "goodtext", good.Text());
    WriteWorld(dir, "goodbin", good.Binary());
    const std::vector<uint8_t> bytes = good.Binary();
    WriteWorld(dir, "damaged", WorldFileBuilder::Truncated(bytes, bytes.size() - 12));

    struct Case
    {
        const char* world;
        const char* expect;
    };
    const Case cases[] = {
        {"goodtext", "enters load state 4 (running)"},
        {"goodbin", "enters load state 4 (running)"},
        {"damaged", "world damaged: sector chunk"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.world);
        std::string output;
        const int status = RunKorvo({"addsearchpath=" + dir, std::string("world=") + c.world, "timeout=2"},
                                    dir + "/out-" + c.world + ".txt", &output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find(c.expect), std::string::npos) << output;
        if (std::string(c.world) == "damaged")
        {
            EXPECT_NE(output.find("enters load state 2 (stopped)"), std::string::npos) << output;
        }
    }
    std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}
