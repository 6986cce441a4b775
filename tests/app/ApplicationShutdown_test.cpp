// The order of application shut-down, seen through recording game and engine hooks and a mode.
#include "app/Application.h"
#include "app/CFMode.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/StartupOptions.h"
#include "display/qdFrameSync.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkWindow.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Each hook appends its name here, so the test compares the whole call sequence at once.
std::vector<std::string> g_order;

void Stop()
{
    g_order.push_back("stop");
}
void Shutdown()
{
    g_order.push_back("shutdown");
}
void WorldSystem()
{
    g_order.push_back("world system");
}
// Records whether the mode stack still exists when packages unload, which is what the expected
// order checks.
void Unload()
{
    g_order.push_back(GetApplicationModeStack() ? "unload with modes" : "unload without modes");
}
void Resources()
{
    g_order.push_back(GetApplicationModeStack() ? "resources with modes" : "resources without modes");
}

struct RecordingMode : CFMode
{
    // flags is cleared so the mode requests nothing beyond being pushed and popped.
    RecordingMode() : CFMode("RecordingMode") { flags = 0; }
    void Exit(int32_t) override { g_order.push_back("mode popped"); }
};
} // namespace

TEST(ApplicationShutdown, RunsItsStepsInOrder)
{
    EXPECT_EQ(qdFramesPending(), 0);
    // mkdtemp replaces the trailing XXXXXX in place; the kernel's data files then go to this
    // folder through XDG_DATA_HOME.
    std::string dir = (std::filesystem::temp_directory_path() / "korvo-shutdown-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    ScopedEnv dataHome("XDG_DATA_HOME", dir.c_str());
    qkResetWindowState();
    ResetKernelStartupSettings();
    // The hooks are positional: only the last two, stop and shutdown, are recorded.
    const GameHooks game = {nullptr, nullptr, nullptr, nullptr, Stop, Shutdown};
    SetGameHooks(&game);
    EngineLayerHooks engine{};
    engine.shutdownWorldSystem = WorldSystem;
    engine.shutdownResources = Resources;
    engine.unloadPackages = Unload;
    SetEngineLayerHooks(&engine);
    const std::string line = "korvo dispflags=192"; // headless: no device opens
    qkSetCommandLineText(line.c_str());
    qkParseCommandLine();

    void* globals = nullptr;
    ASSERT_EQ(ApplicationCreate(&globals), 1);
    ModeStack* stack = GetApplicationModeStack();
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(stack->Push(nullptr, new RecordingMode(), 1, 0));
    // Creation-time hook calls are discarded so only shut-down steps are compared.
    g_order.clear();
    ApplicationShutdown(&globals);
    // Packages unload while the mode stack stands; the handler and managers go after it.
    const std::vector<std::string> want = {"stop",         "mode popped",       "shutdown",
                                           "world system", "unload with modes", "resources without modes"};
    EXPECT_EQ(g_order, want);
    EXPECT_EQ(GetApplicationModeStack(), nullptr);

    // Hooks and command-line state are global, so they are cleared for the tests that run after
    // this one.
    SetEngineLayerHooks(nullptr);
    SetGameHooks(nullptr);
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);
    qkResetWindowState();
    std::filesystem::remove_all(dir);
}
