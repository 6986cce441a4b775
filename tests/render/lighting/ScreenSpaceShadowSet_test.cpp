// Screen-space shadow channels: grouping by shadow key, placement into buffer channels and the overflow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/qdDisplayState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "render/RenderCommand.h"
#include "render/RenderTargetObject.h"

#include "render/lighting/LightObjects.h"
#include "render/lighting/ScreenSpaceShadowSet.h"
#include "render/lighting/ShadowBuffers.h"

namespace lit = tarsktech::lighting;

// Checks that ScreenSpaceShadowSet's Fill groups lights by their shadow part's key into channels,
// four per batch, with lights past the last channel going to an overflow list. It also checks that
// Draw gives each channel's lights their channel row and the batch's mask, then empties the
// overflow. The tests fill a set and read batches[k / 4].channels[k % 4] and overflow directly. A
// light subclass records each Draw call it receives. A last test checks that ShadowBuffers makes
// named colour targets over the source's depth buffer, plus a blur target and a clear command for
// the whole target.
TEST(ScreenSpaceShadowSet, KeysFillChannelsAndTheRestOverflows)
{
    // Rows traced: keys 3, 9, 3, -1, 9 fill channels of 2, 2 and 1, because equal keys share a
    // channel but each -1 key takes its own (see the -1, -1 row). With two buffers, the fifth
    // distinct key goes to batch 1 channel 0 instead of overflowing. With first = 2 and keys 1, 2,
    // 3, only key 3 is placed.
    const struct
    {
        uint32_t buffers;
        std::vector<int32_t> keys;
        uint32_t first;
        std::vector<uint32_t> channelSizes; // batch 0 channels 0-3, then batch 1
        uint32_t overflow;
    } cases[] = {
        {1, {1, 2, 3, 4, 5}, 0, {1, 1, 1, 1}, 1},
        {1, {7, 7}, 0, {2, 0, 0, 0}, 0},
        {1, {-1, -1}, 0, {1, 1, 0, 0}, 0},
        {1, {3, 9, 3, -1, 9}, 0, {2, 2, 1, 0}, 0},
        {2, {1, 2, 3, 4, 5}, 0, {1, 1, 1, 1, 1, 0, 0, 0}, 0},
        {1, {1, 2, 3}, 2, {1, 0, 0, 0}, 0},
        {1, {}, 0, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases)
    {
        // Both vectors are sized before any address is taken and never grow, so the pointers
        // stored below stay valid.
        std::vector<lit::ShadowPartState> parts(c.keys.size());
        std::vector<lit::PointLightObject> lights(c.keys.size());
        std::vector<lit::LightRenderObject*> list;
        for (size_t i = 0; i < c.keys.size(); ++i)
        {
            parts[i].shadowKey = c.keys[i];
            lights[i].shadowPart = &parts[i];
            list.push_back(&lights[i]);
        }
        lit::ScreenSpaceShadowSet set(c.buffers);
        ASSERT_EQ(set.batchCount, c.buffers);
        // A second fill starts from empty channels.
        for (int pass = 0; pass < 2; ++pass)
            set.Fill(list.data(), uint32_t(list.size()), c.first, false, nullptr);
        // Flattened index k names batch k / 4, channel k % 4; for example, k = 4 is batch 1,
        // channel 0.
        for (size_t k = 0; k < c.channelSizes.size(); ++k)
            EXPECT_EQ(set.batches[k / 4].channels[k % 4].lights.Count(), c.channelSizes[k]) << k;
        EXPECT_EQ(set.overflow.Count(), c.overflow);
    }
}

// Two lights with key 42 land together in channel 0 in list order, the channel keeps their key,
// and an unused channel's key reads -1.
TEST(ScreenSpaceShadowSet, EqualKeysShareAChannelWithTheirKey)
{
    lit::ShadowPartState a, b;
    a.shadowKey = 42;
    b.shadowKey = 42;
    lit::SpotLightObject l1, l2;
    l1.shadowPart = &a;
    l2.shadowPart = &b;
    lit::LightRenderObject* list[2] = {&l1, &l2};
    lit::ScreenSpaceShadowSet set(1);
    set.Fill(list, 2, 0, false, nullptr);
    EXPECT_EQ(set.batches[0].channels[0].key, 42);
    ASSERT_EQ(set.batches[0].channels[0].lights.Count(), 2u);
    EXPECT_EQ(set.batches[0].channels[0].lights[0], &l1);
    EXPECT_EQ(set.batches[0].channels[1].key, -1);
}

namespace
{
// A light that notes each draw: the flag, and the channel row and mask it was drawn with.
struct NotingLight : lit::PointLightObject
{
    // The row is folded into one number with weights 1 to 4, so a row of (0, 0, 1, 0) records 3
    // and an all-zero row records 0.
    void Draw(RenderLayer*, uint32_t flag) override
    {
        draws.push_back(
            {flag, channelRow[0] + 2 * channelRow[1] + 3 * channelRow[2] + 4 * channelRow[3], shadowMask});
    }
    struct Seen
    {
        uint32_t flag;
        float channel; // 1-4 for channels 0-3, 0 before any shadow term
        const RenderTarget* mask;
    };
    std::vector<Seen> draws;
};
} // namespace

TEST(ScreenSpaceShadowSet, DrawsChannelTermsThenTheOverflowWhichItEmpties)
{
    // Keys 1, 1, 2, 3, 4, 5 on one buffer: key 1's two lights in channel 0, 2-4 in channels 1-3, 5 over.
    const int32_t keys[6] = {1, 1, 2, 3, 4, 5};
    lit::ShadowPartState parts[6];
    NotingLight lights[6];
    lit::LightRenderObject* list[6];
    for (int i = 0; i < 6; ++i)
    {
        parts[i].shadowKey = keys[i];
        lights[i].shadowPart = &parts[i];
        list[i] = &lights[i];
    }
    lit::ScreenSpaceShadowSet set(1);
    ASSERT_EQ(set.batchCount, 1u);
    // The set's own address is used only as a recognisable pointer value; it is never drawn
    // through, only compared with the mask each light recorded.
    RenderTarget* mask = reinterpret_cast<RenderTarget*>(&set);
    set.batches[0].target = mask;
    set.Fill(list, 6, 0, false, nullptr);
    ASSERT_EQ(set.overflow.Count(), 1u);
    // The flag 0x800 must reach every light's Draw unchanged, for the channel lights and the
    // overflow light alike.
    set.Draw(nullptr, "Screen Space Shadow Mapping Lights", 0x800);
    // Lights 0 and 1 share channel 0 and record 1, lights 2 to 4 record 2 to 4, and the overflow
    // light records 0 with a null mask.
    const float wantChannel[6] = {1, 1, 2, 3, 4, 0};
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_EQ(lights[i].draws.size(), 1u) << i;
        EXPECT_EQ(lights[i].draws[0].flag, 0x800u) << i;
        EXPECT_EQ(lights[i].draws[0].channel, wantChannel[i]) << i;
        EXPECT_EQ(lights[i].draws[0].mask, i < 5 ? mask : nullptr) << i;
    }
    EXPECT_EQ(set.overflow.Count(), 0u);
    EXPECT_EQ(set.batches[0].channels[0].lights.Count(), 2u); // the channels stay for the shadow pass

    // Channels are drawn up to the first empty one.
    for (NotingLight& l : lights)
        l.draws.clear();
    // With channel 1 empty, Draw stops before channels 1 to 3, so only key 1's lights draw; light
    // 5 was already taken out of the overflow by the first Draw.
    set.batches[0].channels[1].lights.Resize(0);
    set.Draw(nullptr, "Screen Space Shadow Mapping Lights", 0);
    EXPECT_EQ(lights[0].draws.size(), 1u);
    EXPECT_TRUE(lights[3].draws.empty());
    EXPECT_TRUE(lights[5].draws.empty());
}

using ShadowBuffersTest = NullDisplayTest;

TEST_F(ShadowBuffersTest, NamedBuffersShareTheSourceDepthAndTheBlurClearsThemWhole)
{
    RenderTargetObject depthSource(64, 32, nullptr, true);
    ASSERT_NE(depthSource.depthBuffer, nullptr);
    lit::ShadowBuffers buffers(3, 64, 32, &depthSource);
    ASSERT_EQ(buffers.count, 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(buffers.buffers[i].name, ("Shadow Buffer " + std::to_string(i)).c_str());
        ASSERT_NE(buffers.buffers[i].target, nullptr);
        RenderTarget* t = buffers.buffers[i].target->colourTarget;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->depth, depthSource.depthBuffer) << i;
        uint16_t w = 0, h = 0, sw = 0, sh = 0;
        uint8_t colourBits = 0, depthBits = 0;
        qdGetRenderTargetInfo(t, &w, &h, &colourBits, &depthBits, &sw, &sh);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 32);
        EXPECT_EQ(colourBits, 32);
    }
    ASSERT_NE(buffers.blur, nullptr);
    EXPECT_NE(buffers.blur->colourTarget, nullptr);
    EXPECT_STREQ(lit::SHADOW_BLUR_FILTER_NAME, "Shadow Blur Filter");
    // blurClear is a command record whose first byte is the opcode; rcRead pulls each field at its
    // rc:: offset, and the clear must span the full 64 by 32 buffer.
    const uint8_t* c = buffers.blurClear;
    EXPECT_EQ(c[0], RC_CLEAR);
    EXPECT_EQ(rcRead<int32_t>(c, rc::CL_X), 0);
    EXPECT_EQ(rcRead<int32_t>(c, rc::CL_Y), 0);
    EXPECT_EQ(rcRead<int32_t>(c, rc::CL_W), 64);
    EXPECT_EQ(rcRead<int32_t>(c, rc::CL_H), 32);
    EXPECT_EQ(rcRead<uint32_t>(c, rc::CL_COLOUR), 0u);
    EXPECT_EQ(rcRead<uint32_t>(c, rc::CL_FLAGS), 0x800fu);

    // With no buffers and no depth source nothing is created, not even the blur target.
    lit::ShadowBuffers none(0, 64, 32, nullptr);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.blur, nullptr);
}
