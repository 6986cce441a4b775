// The lit mode on the OpenGL device with the settings a world file gives: the forward pass clears the
// display to the settings' clear colour; without one it clears depth and stencil only, and the colour
// stays.
#include "LitGlPixelTest.h"

#include <cstring>
#include <vector>

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "registry/WorldSystem.h"
#include "render/RenderLayer.h"
#include "render/lighting/LightingPass.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "support/LightingSettingsRecord.h"
#include "world/WorldNodePools.h"

namespace lit = tarsktech::lighting;

namespace
{
class LitForwardGl : public LitGlPixelTest
{
  protected:
    void SetUp() override
    {
        size = 32;
        LitGlPixelTest::SetUp();
    }
};
} // namespace

TEST_F(LitForwardGl, TheForwardPassClearsToTheSettingsColour)
{
    const struct
    {
        uint8_t given;
        uint32_t want;
    } cases[] = {{1, 0x336699}, {0, 0x808080}};
    for (const auto& c : cases)
    {
        lit::WorldLightingSettings s;
        s.lightingOn = 1, s.forwardMain = 1, s.mainClearGiven = c.given;
        s.mainClear[0] = 0x33, s.mainClear[1] = 0x66, s.mainClear[2] = 0x99;
        lighting_record::FillSelectedPasses(s);
        lit::LightingSettingsStore store;
        std::vector<uint8_t> data(lit::kLightingSettingsSize, 0);
        // The record's bytes as the class's data holds them.
        data[0] = 1, data[1] = c.given, data[2] = 0x33, data[3] = 0x66, data[4] = 0x99, data[96] = 1;
        std::memcpy(&data[12], &s.passMask, 4);
        std::memcpy(&data[lit::kLightingPassTableAt], s.passTable, sizeof s.passTable);
        lit::WorldLightingSettings read;
        ASSERT_TRUE(lit::ReadWorldLightingSettings(data.data(), uint32_t(data.size()), &store, &read));
        lit::LitWorldMode mode;
        mode.ApplyLightingSettings(read);
        mode.InitialiseWorldStage(0);
        qdClear(0x80, 0x80, 0x80, 0xFF, 1.0f, 0, 0x3F);
        DrawFrame(mode);
        EXPECT_EQ(Pixel(0, 0), c.want) << int(c.given);
        EXPECT_EQ(Pixel(size - 1, size - 1), c.want) << int(c.given);
        mode.ReleasePasses();
    }
}
