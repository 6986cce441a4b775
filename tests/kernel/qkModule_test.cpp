// Module registry: merging by key, call order and masks, removal and the tick threshold.
#include "kernel/qkKernel.h"
#include "kernel/qkModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Each Record call appends one entry here; SetUp clears it so every test compares only the calls
// it caused.
std::vector<std::string> g_calls;
// The ticksNow hook returns this value, so a test sets it before qkTickModules to choose the
// current time.
uint64_t g_moduleTicks = 0;

// Logs the tag, slot and argument pointer as a number, then returns Slot + 100; for example,
// Record<'a', 3> with argument 7 logs "a3:7" and returns 103, and the tests compare that return
// value with what qkCallModuleCallbacks gives back.
template <char Tag, int Slot> int Record(void* argument)
{
    g_calls.push_back(std::string(1, Tag) + std::to_string(Slot) + ":" +
                      std::to_string(reinterpret_cast<uintptr_t>(argument)));
    return Slot + 100;
}

class ModuleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_calls.clear();
        KernelServiceHooks services{};
        services.ticksNow = [] { return g_moduleTicks; };
        // Ten ticks make one millisecond here, so a gap of 15 ticks reads as 1.5 ms in the tick
        // test.
        services.ticksToMilliseconds = [](uint64_t ticks) { return static_cast<double>(ticks) / 10.0; };
        qkSetServiceHooks(services);
    }
    void TearDown() override
    {
        // Shutting modules down before the hooks are cleared lets any shutdown callbacks still
        // registered run while the hooks are in place.
        qkShutdownModules();
        qkClearKernelHooks();
    }
};

// The second registration under key 0x800 returns 0 and adds only its shutdown callback, because
// the post-update slot is already filled; that callback then runs with the first argument, so the
// log reads "b7:7" and not "b7:9".
TEST_F(ModuleTest, SameKeyFillsOnlyEmptyWords)
{
    KernelModuleDesc first{};
    first.callbacks[QK_MODULE_POST_UPDATE] = Record<'a', 3>;
    first.argument = reinterpret_cast<void*>(7);
    EXPECT_EQ(qkRegisterModule(0x800, &first), 1);
    KernelModuleDesc second{};
    second.callbacks[QK_MODULE_POST_UPDATE] = Record<'b', 3>;
    second.callbacks[QK_MODULE_SHUTDOWN] = Record<'b', 7>;
    second.argument = reinterpret_cast<void*>(9);
    EXPECT_EQ(qkRegisterModule(0x800, &second), 0);
    EXPECT_EQ(qkCountModules(), 1u);
    EXPECT_EQ(qkCallModuleCallbacks(QK_MODULE_ALL, QK_MODULE_POST_UPDATE), 103);
    qkShutdownModules();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a3:7", "b7:7"}));
    EXPECT_EQ(qkCountModules(), 0u);
}

TEST_F(ModuleTest, CallbacksRunNewestFirstForMatchingKeys)
{
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_PRE_UPDATE] = Record<'x', 2>;
    desc.argument = reinterpret_cast<void*>(1);
    // The same desc is reused with a new argument each time, so the three modules differ only in
    // key and argument.
    qkRegisterModule(0x20000, &desc);
    desc.argument = reinterpret_cast<void*>(2);
    qkRegisterModule(0x40000, &desc);
    desc.argument = reinterpret_cast<void*>(3);
    qkAddModule(&desc);
    struct Case
    {
        uint32_t mask;
        std::vector<std::string> calls;
    };
    // The ALL mask also reaches the module added without a key; 0x40000 picks only the second
    // module; 0x60000 picks both keyed ones, newest first; 0x1 matches none, so nothing is logged
    // and the call returns 0.
    for (const Case& c : {Case{QK_MODULE_ALL, {"x2:3", "x2:2", "x2:1"}}, Case{0x40000, {"x2:2"}},
                          Case{0x60000, {"x2:2", "x2:1"}}, Case{0x1, {}}})
    {
        g_calls.clear();
        EXPECT_EQ(qkCallModuleCallbacks(c.mask, QK_MODULE_PRE_UPDATE), c.calls.empty() ? 0 : 102);
        EXPECT_EQ(g_calls, c.calls) << std::hex << c.mask;
    }
    EXPECT_EQ(qkCallModuleCallbacks(QK_MODULE_ALL, QK_MODULE_SHUTDOWN), 0) << "no callback in that slot";
}

// The first removal runs the shutdown callback with the zero argument from desc{} and returns 1;
// the second finds nothing and returns 0; the later qkShutdownModules adds no entry.
TEST_F(ModuleTest, RemoveCallsShutdownOnce)
{
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_SHUTDOWN] = Record<'r', 7>;
    qkRegisterModule(0x20000, &desc);
    EXPECT_EQ(qkRemoveModule(0x20000, 1), 1);
    EXPECT_EQ(qkRemoveModule(0x20000, 1), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"r7:0"});
    qkShutdownModules();
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(ModuleTest, TickMeasuresFromThePreviousCall)
{
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_POST_UPDATE] = Record<'t', 3>;
    // Both registrations share one callback, but each step adds at most one log entry, so only the
    // ticked module runs.
    qkRegisterModule(QK_MODULE_TICKED, &desc);
    qkRegisterModule(0x800, &desc); // not ticked
    struct Step
    {
        uint64_t ticks; // tenths of a millisecond
        size_t calls;   // tick callbacks run so far
    };
    // Every 1.5 ms against a 2.0 ms threshold: only the first call runs; a longer gap runs;
    // a counter that goes backwards counts as no time.
    for (Step step : {Step{1000, 1}, Step{1015, 1}, Step{1030, 1}, Step{1045, 1}, Step{1070, 2},
                      Step{1060, 2}, Step{1081, 3}})
    {
        g_moduleTicks = step.ticks;
        qkTickModules(2.0);
        EXPECT_EQ(g_calls.size(), step.calls) << step.ticks;
    }
}
} // namespace
