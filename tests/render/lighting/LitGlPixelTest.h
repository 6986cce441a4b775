// The lit mode on the OpenGL test display: the stores, pools and prop class it needs at the display's size,
// and one frame of its passes as its world draw runs them.
#pragma once

#include <cstring>
#include <vector>

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "display/qdGlTestDisplay.h"
#include "display/qdRenderTarget.h"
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

    // One 32-bit value per pixel of a colour surface of the target, top row first; empty when it is not a
    // 32-bit surface of side x side pixels or cannot be read.
    static std::vector<uint32_t> ReadSurface(RenderTarget* t, uint32_t surface, uint16_t side)
    {
        std::vector<uint32_t> out;
        uint16_t w = 0, h = 0;
        uint32_t pitch = 0;
        uint8_t bits = 0;
        const auto* rows =
            static_cast<const uint8_t*>(qdLockRenderTarget(t, &w, &h, &pitch, &bits, nullptr, 0, surface, 0));
        if (rows && bits == 32 && w == side && h == side)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    uint32_t p = 0;
                    std::memcpy(&p, rows + size_t(y) * pitch + size_t(x) * 4u, 4);
                    out.push_back(p);
                }
        qdUnlockRenderTarget(t, 0, 0, surface);
        return out;
    }

  private:
    bool m_litReady = false;
};
