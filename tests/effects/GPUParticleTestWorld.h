// The particle test world with the display open on the null device, for the GPU particle and halo tests.
#pragma once

#include "ParticleTestWorld.h"
#include "display/qdDisplay.h"
#include "platform/gfx/plGfxNullDevice.h"

class NullDisplayWorld : public ParticleWorld
{
  protected:
    void SetUp() override
    {
        ParticleWorld::SetUp();
        qdDisplayHooks hooks = {};
        hooks.waitStep = [] {};
        qdSetDisplayHooks(hooks);
        qdSetDisplayBackend(plGfxBackend::Null);
        qdDisplayParams = DisplayParams{};
        ASSERT_EQ(qdInitDisplay(), 1);
        ASSERT_EQ(qdOpenDisplay(640, 480, 32, 24, QD_DISPLAY_WINDOWED), 1);
        device = static_cast<plGfxNullDevice*>(qdGetDevice());
        ASSERT_NE(device, nullptr);
        device->ClearCalls();
    }
    void TearDown() override
    {
        qdShutdownDisplay();
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        qdResetDisplayHooks();
        ParticleWorld::TearDown();
    }
    plGfxNullDevice* device = nullptr;
};
