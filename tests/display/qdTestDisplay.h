// Test fixture: the display opened on the null device, with recording hooks and no real waiting.
#pragma once

#include "display/qdDisplay.h"
#include "platform/gfx/plGfxNullDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The recorded event names live in a function-local static list, so they are shared by every test
// in the process. SetUp clears them before each test.
struct qdTestLog
{
    static std::vector<std::string>& Events()
    {
        static std::vector<std::string> events;
        return events;
    }
};

class NullDisplayTest : public ::testing::Test
{
  protected:
    // This is the raiseEvent hook; it appends each event name so tests can check the order of
    // events later.
    static void RaiseEvent(const char* name) { qdTestLog::Events().push_back(name); }
    // The waitStep hook returns at once, so tests never stall on real waits.
    static void NoWait() {}

    void SetUp() override
    {
        qdTestLog::Events().clear();
        qdDisplayHooks hooks = {};
        hooks.raiseEvent = RaiseEvent;
        hooks.waitStep = NoWait;
        // The hooks and the Null backend are set before qdInitDisplay, so the display picks them
        // up when it opens.
        qdSetDisplayHooks(hooks);
        qdSetDisplayBackend(plGfxBackend::Null);
        // Display parameters are reset here so that settings changed by one test do not carry over
        // into the next.
        qdDisplayParams = DisplayParams{};
        ASSERT_EQ(qdInitDisplay(), 1);
        ASSERT_EQ(qdOpenDisplay(width, height, 32, 24, QD_DISPLAY_WINDOWED), 1);
        // The cast holds only because the Null backend was chosen just above.
        device = static_cast<plGfxNullDevice*>(qdGetDevice());
        ASSERT_NE(device, nullptr);
        // Calls made while the display opened are cleared, so StateSets and DeviceCalls see only
        // the test's own calls.
        device->ClearCalls();
    }

    void TearDown() override
    {
        qdShutdownDisplay();
        // The backend goes back to OpenGL and the hooks to their defaults, so later fixtures start
        // from the normal setup.
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        qdResetDisplayHooks();
    }

    // Device render-state sets recorded since the last ClearCalls.
    std::vector<std::pair<plGfxRs, uint32_t>> StateSets() const
    {
        // The result keeps each SetRenderState call in recorded order, with its state and value
        // taken from fields a and b.
        std::vector<std::pair<plGfxRs, uint32_t>> out;
        for (const plGfxCall& c : device->calls)
            if (c.kind == plGfxCallKind::SetRenderState)
                out.push_back({static_cast<plGfxRs>(c.a), c.b});
        return out;
    }

    // Device calls of one kind recorded since the last ClearCalls.
    std::vector<plGfxCall> DeviceCalls(plGfxCallKind kind) const
    {
        std::vector<plGfxCall> out;
        for (const plGfxCall& c : device->calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

    // The size passed to qdOpenDisplay, which is 1280 x 720 unless a test changes it.
    uint16_t width = 1280, height = 720;
    plGfxNullDevice* device = nullptr;
};
