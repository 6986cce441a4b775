// Shadow-map streams: one viewport per stream with its layer "SM Stream %u" sorted by state, handed out
// in order until none is left.
#include <gtest/gtest.h>

#include <string>

#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "render/RenderViewport.h"
#include "render/lighting/ShadowStreams.h"

namespace lit = tarsktech::lighting;

using ShadowStreamsTest = NullDisplayTest;

TEST_F(ShadowStreamsTest, NamedLayersHandedOutUntilNoneIsLeft)
{
    for (uint32_t n : {0u, 1u, 3u})
    {
        lit::ShadowStreams streams(n);
        ASSERT_EQ(streams.count, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            RenderViewport* v = streams.Stream(i);
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->LayerCount(), 1u);
            const std::string name = "SM Stream " + std::to_string(i);
            EXPECT_NE(v->FindLayer(qkNameHash(name.c_str())), nullptr) << name;
            EXPECT_EQ(v->Layer(0)->flags & RL_SORT_MODES, RL_SORT_STATE);
        }
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(streams.Next(), streams.Stream(i));
        EXPECT_EQ(streams.Next(), nullptr) << "every stream taken";
        EXPECT_EQ(streams.Used(), n);
        streams.Rewind();
        EXPECT_EQ(streams.Used(), 0u);
        if (n)
            EXPECT_EQ(streams.Next(), streams.Stream(0));
    }
}
