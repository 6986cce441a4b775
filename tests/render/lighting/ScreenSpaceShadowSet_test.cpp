// Screen-space shadow channels: grouping by shadow key, placement into buffer channels and the overflow.
#include <gtest/gtest.h>

#include <vector>

#include "render/lighting/LightObjects.h"
#include "render/lighting/ScreenSpaceShadowSet.h"

namespace lit = tarsktech::lighting;

TEST(ScreenSpaceShadowSet, KeysFillChannelsAndTheRestOverflows)
{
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
        for (size_t k = 0; k < c.channelSizes.size(); ++k)
            EXPECT_EQ(set.batches[k / 4].channels[k % 4].lights.Count(), c.channelSizes[k]) << k;
        EXPECT_EQ(set.overflow.Count(), c.overflow);
    }
}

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
