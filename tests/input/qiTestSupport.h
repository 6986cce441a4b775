// Shared fixture for input layer tests: null device backend, fake millisecond clock, recorded events.
#pragma once

#include "input/qiDevices.h"
#include "input/qiHost.h"
#include "input/qiInput.h"
#include "input/qiSystem.h"
#include "platform/input/plInput.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qitest
{
inline uint64_t g_now = 1000;
inline uint64_t FakeTicks()
{
    return g_now;
}

inline std::vector<std::string> g_events;     // "+name", "-name", "!name"
inline std::vector<std::string> g_registered; // currently registered

inline int RecordRegister(const char* name)
{
    g_events.push_back(std::string("+") + name);
    g_registered.push_back(name);
    return 1;
}
inline void RecordUnregister(const char* name)
{
    g_events.push_back(std::string("-") + name);
    for (size_t i = 0; i < g_registered.size(); ++i)
    {
        if (g_registered[i] == name)
        {
            g_registered.erase(g_registered.begin() + long(i));
            break;
        }
    }
}
inline void RecordGenerate(const char* name, const char*)
{
    g_events.push_back(std::string("!") + name);
}

// The layer started on the null backend with a clock of 1000 ticks per second.
class InputTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_now = 1000;
        g_events.clear();
        g_registered.clear();
        qiSetTickSource(FakeTicks, 1000);
        static const QiEventHooks hooks = {RecordRegister, RecordUnregister, RecordGenerate};
        qiSetEventHooks(&hooks);
        qiSetDeviceBackend(PL_INPUT_NULL);
        ASSERT_EQ(qiInit(0), 1);
    }

    void TearDown() override
    {
        qiShutdown();
        qiSetEventHooks(nullptr);
        qiSetTickSource(nullptr, 0);
        qiSetDeviceBackend(PL_INPUT_SDL);
    }

    // One frame of `ms` milliseconds: the clock moves, then the layer updates.
    static void Frame(uint64_t ms = 16)
    {
        g_now += ms;
        qiUpdate(float(ms) / 1000.0f);
    }

    static void Key(int virtualKey, bool down) { plInputInjectKey(virtualKey, down); }
};
} // namespace qitest
