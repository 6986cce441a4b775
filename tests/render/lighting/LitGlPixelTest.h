// The lit mode on the OpenGL test display: the stores, pools and prop class it needs at the display's size,
// and one frame of its passes as its world draw runs them.
#pragma once

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "display/qdGlTestDisplay.h"
#include "registry/WorldSystem.h"
#include "render/RenderLayer.h"
#include "render/lighting/LightingPass.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "world/WorldNodePools.h"

class LitGlPixelTest : public GlPixelTest
{
  protected:
    void SetUp() override
    {
        GlPixelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ConfigStore::Create();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(16);
        tarsktech::lighting::RegisterPropBehaviourClass(false);
        tarsktech::lighting::LitWorldMode::SetDisplaySizeOverride(size, size);
        m_litReady = true;
    }
    void TearDown() override
    {
        if (m_litReady)
        {
            tarsktech::lighting::LitWorldMode::SetDisplaySizeOverride(0, 0);
            CreateBehaviourFactoryTable(0);
            WorldNodePoolsShutdown();
            ConfigStore::Destroy();
        }
        GlPixelTest::TearDown();
    }

    static void DrawFrame(tarsktech::lighting::LitWorldMode& mode)
    {
        CFCamera camera;
        mode.camera = &camera;
        for (uint32_t i = 0; i < mode.viewport.LayerCount(); ++i)
            mode.viewport.Layer(i)->Reset(qdDisplay.device);
        mode.ExecutePasses();
        for (tarsktech::lighting::LightingPass* p : mode.passes)
            p->PreDraw();
        mode.viewport.Draw();
        for (tarsktech::lighting::LightingPass* p : mode.passes)
            p->AfterDraw();
        mode.EndPasses();
        mode.camera = nullptr;
    }

  private:
    bool m_litReady = false;
};
