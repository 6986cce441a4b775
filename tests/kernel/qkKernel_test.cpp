// Kernel start-up order, undo on a failing layer, shut-down order, instance lock and the kernel clock.
#include "kernel/qkKernel.h"
#include "kernel/qkModule.h"
#include "kernel/qkUserFolders.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkThread.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Every hook and service below appends one line here, and the tests compare the whole sequence, so
// the order of entries is what gets checked; SetUp clears it.
std::vector<std::string> g_trace;
// Name of the one step whose init reports failure; while it is empty no step matches, since every
// traced name below is non-empty.
std::string g_failAt;

// Records the init and returns 0 only for the step named in g_failAt, 1 otherwise, so any single
// layer or the module can be made to fail by name.
int TraceInit(const char* name)
{
    g_trace.push_back(std::string("init ") + name);
    return g_failAt == name ? 0 : 1;
}

// One instantiation per layer index stands in for that layer's init and stop hooks; the name table
// has eight entries, so Layer must stay within 0 to 7.
template <int Layer> struct LayerProbe
{
    static const char* Name()
    {
        static const char* const names[] = {"memory",  "collision", "log",       "files",
                                            "display", "input",     "animation", "sound"};
        return names[Layer];
    }
    static int Init(const KernelStartArgs* args) { return TraceInit(Name()); }
    static void Stop() { g_trace.push_back(std::string("stop ") + Name()); }
};

// The fold expression calls qkSetLayerHooks once per index, lowest first, pairing each layer with
// its own probe's Init and Stop.
template <int... Layers> void InstallLayers(std::integer_sequence<int, Layers...>)
{
    (qkSetLayerHooks(static_cast<KernelLayer>(Layers), {LayerProbe<Layers>::Init, LayerProbe<Layers>::Stop}),
     ...);
}

// Traced under the name "module", so the failing-layer test can pick the module as the failing
// step too.
int ModuleInit(void*)
{
    return TraceInit("module");
}

int ModuleStop(void*)
{
    g_trace.push_back("stop module");
    return 0;
}

// Tick counter returned by the ticksNow service; the clock test sets it before each update to
// script what the kernel reads.
uint64_t g_ticks = 0;

// Each service except the two clock ones records its call in g_trace; ticksToMilliseconds returns
// the ticks unchanged, so one tick is one millisecond and clock readings equal tick differences.
KernelServiceHooks TracingServices()
{
    KernelServiceHooks services{};
    services.writeGraphicsInfo = [] { g_trace.push_back("graphics info"); };
    services.setConsoleWindow = [](int on) { g_trace.push_back("console " + std::to_string(on)); };
    services.drainDeferredCalls = [] { g_trace.push_back("drain"); };
    services.stopFileThreads = [] { g_trace.push_back("file threads"); };
    services.ticksNow = [] { return g_ticks; };
    services.ticksToMilliseconds = [](uint64_t ticks) { return static_cast<double>(ticks); };
    return services;
}

// The first two fields form the save path (root/data/Test Studio/Test Title/), and the tests lock
// the single instance with the last two.
const KernelIdentity IDENTITY = {"Test Studio", "Test Title", "Sub/Title"};

class KernelStartTest : public ::testing::Test
{
  protected:
    // Points XDG_DATA_HOME and XDG_RUNTIME_DIR into a fresh temporary root, so the save folder and
    // the instance lock stay inside it; all hooks are installed before any Start.
    void SetUp() override
    {
        m_root = (std::filesystem::temp_directory_path() / "kernel_test_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place in m_root's buffer, so m_root names the made
        // directory afterwards.
        ASSERT_NE(mkdtemp(m_root.data()), nullptr);
        m_dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (m_root + "/data").c_str());
        m_runtime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_root.c_str());
        g_trace.clear();
        g_failAt.clear();
        InstallLayers(std::make_integer_sequence<int, QK_LAYER_COUNT>());
        qkSetServiceHooks(TracingServices());
        RegisterModule();
    }
    // Calls qkShutdown even after tests that already shut down, so a second shut-down must be
    // harmless; the environment is restored before the root is removed.
    void TearDown() override
    {
        qkShutdown();
        qkShutdownModules();
        qkClearKernelHooks();
        m_runtime.reset();
        m_dataHome.reset();
        std::filesystem::remove_all(m_root);
    }
    // Only the init and shutdown callbacks are set, the rest stay zero; shut-down empties the
    // module list, so a later start needs this again.
    static void RegisterModule()
    {
        KernelModuleDesc desc{};
        desc.callbacks[QK_MODULE_INIT] = ModuleInit;
        desc.callbacks[QK_MODULE_SHUTDOWN] = ModuleStop;
        qkAddModule(&desc);
    }
    // The default flag starts without taking the instance lock; tests pass 0 where the lock itself
    // is under test.
    int Start(uint32_t flags = QK_INIT_ALLOW_MULTIPLE)
    {
        return qkInit(&IDENTITY, nullptr, nullptr, 1 << 20, 0, flags, 0);
    }
    std::string m_root;
    std::unique_ptr<ScopedEnv> m_dataHome, m_runtime;
};

// Expected init order: the module starts between the files layer and display.
const std::vector<std::string> START_ORDER = {"memory",  "collision", "log",       "files", "module",
                                              "display", "input",     "animation", "sound"};

TEST_F(KernelStartTest, StartsInOrderAndShutsDownInItsOwnOrder)
{
    ASSERT_EQ(Start(0), 1);
    std::vector<std::string> expected;
    for (const std::string& name : START_ORDER)
        expected.push_back("init " + name);
    EXPECT_EQ(g_trace, expected);
    EXPECT_EQ(qkGetKernelFlags(), 0x10u);
    EXPECT_EQ(qkThreadsInitialised(), 1);
    EXPECT_EQ(qkEventExists("_DiskError"), 1);
    EXPECT_EQ(std::string(qkGetSavePath()), m_root + "/data/Test Studio/Test Title/");
    struct stat info;
    EXPECT_EQ(stat(qkGetSavePath(), &info), 0);
    // -2 reports the lock as already held, here by the kernel started with flags 0.
    EXPECT_EQ(qkLockSingleInstance("Test Title", "Sub/Title"), -2) << "the running kernel holds the lock";

    // Clearing first leaves only the shut-down lines to compare.
    g_trace.clear();
    qkShutdown();
    // Shut-down is not the reverse of start: collision stops before the file threads, and the
    // module stops after log, just before memory.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"console 0", "drain", "stop collision", "file threads",
                                                 "stop sound", "stop animation", "stop input", "stop display",
                                                 "stop files", "stop log", "stop module", "stop memory"}));
    EXPECT_EQ(qkThreadsInitialised(), 0);
    EXPECT_EQ(qkCountModules(), 0u);
    int lock = qkLockSingleInstance("Test Title", "Sub/Title");
    EXPECT_GE(lock, 0) << "shut-down releases the instance lock";
    qkUnlockSingleInstance(lock);
}

TEST_F(KernelStartTest, FailingLayerUndoesEverythingBeforeItNewestFirst)
{
    for (size_t failing = 0; failing < START_ORDER.size(); ++failing)
    {
        g_trace.clear();
        g_failAt = START_ORDER[failing];
        // Re-registers only when the previous round's undo or shut-down left no module.
        if (qkCountModules() == 0)
            RegisterModule();
        int result = Start(0);
        std::vector<std::string> expected;
        for (size_t i = 0; i <= failing; ++i)
            expected.push_back("init " + START_ORDER[i]);
        // From the sixth step (display) on, the graphics info is written after the failing init
        // and before the undo; failing at "input" gives init memory to input, graphics info, then
        // stop display, module, files, log, collision, memory.
        if (failing >= 5)
            expected.push_back("graphics info");
        // i-- > 0 walks from failing - 1 down to 0, so the failing step is never stopped and undo
        // is the exact reverse of start.
        for (size_t i = failing; i-- > 0;)
            expected.push_back("stop " + START_ORDER[i]);
        if (g_failAt == "module")
        {
            // A module's init result is not a failure: the start goes on.
            EXPECT_EQ(result, 1);
            // The start succeeded, so it must be shut down before the next round.
            qkShutdown();
            continue;
        }
        EXPECT_EQ(result, 0) << g_failAt;
        EXPECT_EQ(qkGetExitCode(), QK_EXIT_START_FAILED);
        EXPECT_EQ(g_trace, expected) << "failing at " << g_failAt;
        EXPECT_EQ(qkIsKernelStarted(), 0);
        EXPECT_EQ(qkThreadsInitialised(), 0) << g_failAt;
        EXPECT_EQ(qkEventExists("_DiskError"), 0) << g_failAt;
        int lock = qkLockSingleInstance("Test Title", "Sub/Title");
        EXPECT_GE(lock, 0) << "undo releases the instance lock, failing at " << g_failAt;
        qkUnlockSingleInstance(lock);
    }
}

TEST_F(KernelStartTest, SecondInstanceStopsBeforeAnythingStarts)
{
    // Held by the test, so a start with flags 0 finds the instance already running.
    int held = qkLockSingleInstance("Test Title", "Sub/Title");
    ASSERT_GE(held, 0);
    EXPECT_EQ(Start(0), 0);
    EXPECT_EQ(qkGetExitCode(), QK_EXIT_ALREADY_RUNNING);
    // No layer init ran: the lock is checked before anything starts.
    EXPECT_TRUE(g_trace.empty());
    // With the allow-multiple flag no lock is taken.
    EXPECT_EQ(Start(QK_INIT_ALLOW_MULTIPLE), 1);
    qkShutdown();
    qkUnlockSingleInstance(held);
}

TEST_F(KernelStartTest, ClockNeverJumpsWhenTicksGoBackwards)
{
    ASSERT_EQ(Start(), 1);
    struct Step
    {
        uint64_t ticks;
        double clock;
    };
    // Worked trace: 100 sets the starting point at clock 0; 150 adds 50; 120 is behind the last
    // reading, so the clock stays at 50 and 120 becomes the reference; 130 then adds 10, giving
    // 60.
    for (Step step : {Step{100, 0.0}, Step{150, 50.0}, Step{120, 50.0}, Step{130, 60.0}})
    {
        g_ticks = step.ticks;
        qkServiceUpdate(QK_UPDATE_CLOCK);
        EXPECT_EQ(qkGetKernelClockMs(), step.clock) << step.ticks;
    }
    g_ticks = 200;
    // Ticks moved on, but this update lacks the clock flag, so the clock keeps 60.
    qkServiceUpdate(QK_UPDATE_FILES); // no clock flag: no advance
    EXPECT_EQ(qkGetKernelClockMs(), 60.0);
}

TEST(UserFoldersTest, SaveFolderNamesStayInsideTheDataHome)
{
    std::string root = (std::filesystem::temp_directory_path() / "kernel_folders_XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    // The data home does not exist yet, so the save folder must be made with its parents.
    ScopedEnv dataHome("XDG_DATA_HOME", (root + "/new/share").c_str());
    char path[260];
    struct Case
    {
        const char* studio;
        const char* title;
        std::string expected;
    };
    // The cases show the rules: '/' becomes '_', and a name that is empty or starts with '.' gets
    // a leading '_'.
    for (const Case& c : {Case{"Studio", "Game", "/new/share/Studio/Game/"},
                          Case{"..", "a/b", "/new/share/_../a_b/"}, Case{"", ".", "/new/share/_/_./"}})
    {
        ASSERT_EQ(qkMakeSaveFolder(c.studio, c.title, path, sizeof(path)), 1);
        EXPECT_EQ(std::string(path), root + c.expected);
        struct stat info;
        EXPECT_EQ(stat(path, &info), 0) << path;
    }
    // An 8-byte buffer cannot hold the path, so the call returns 0.
    EXPECT_EQ(qkMakeSaveFolder("Studio", "Game", path, 8), 0) << "too long for the buffer";
    std::filesystem::remove_all(root);
}
} // namespace
