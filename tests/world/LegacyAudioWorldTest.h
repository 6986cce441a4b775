// Fresh config and node pools with the legacy sound path on, for tests whose worlds ask for sound
// packages. Subclasses set up after this and tear down before it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "app/ConfigStore.h"
#include "app/StartupOptions.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

class LegacyAudioWorldTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        savedLegacy = GetKernelStartupSettings()->legacyAudio;
        GetKernelStartupSettings()->legacyAudio = 1;
    }
    void TearDown() override
    {
        GetKernelStartupSettings()->legacyAudio = savedLegacy;
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }

  private:
    int32_t savedLegacy = 1;
};
