// Shadow-map streams: one viewport per stream with its layer "SM Stream %u" sorted by state, handed out
// in order until none is left.
#include <gtest/gtest.h>

#include <string>

#include "app/contexts/CFCamera.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/lighting/ShadowStreams.h"
#include "render/lighting/ShadowSystemView.h"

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

namespace
{
// A camera that counts its updates; the first clears its update flag unless told to keep it.
struct CountingCamera : CFCamera
{
    void Update() override
    {
        ++updates;
        if (!keepFlag)
            flags &= ~0x20u;
    }
    int updates = 0;
    bool keepFlag = false;
};
} // namespace

TEST_F(ShadowStreamsTest, SystemViewTakesTheCameraAndEmptiesTheStreamLayers)
{
    lit::ShadowStreams streams(2);
    ASSERT_EQ(streams.count, 2u);
    RenderLayer* layer = streams.Stream(1)->Layer(0);
    static const uint8_t kSetPass[4] = {RC_SET_PASS, 1, 0, 0};
    auto draws = [&]
    {
        uint32_t n = 0;
        for (uint32_t g = 0; g < layer->GroupCount(); ++g)
            n += layer->Group(g)->drawCount;
        return n;
    };
    auto fill = [&]
    {
        layer->AppendCommand(kSetPass);
        layer->AppendDraw(kSetPass);
    };
    layer->wantedEntryCapacity = 1024; // room for the groups filled below
    layer->Reset(device);
    fill();
    ASSERT_EQ(draws(), 1u);
    lit::ShadowSystemView view(nullptr, 7, &streams);
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(view.modeValue, 7u);
    EXPECT_EQ(view.view.m[0][0], 1.0f);
    EXPECT_EQ(view.viewProjection.m[3][3], 1.0f);

    fill();
    view.counter = 5;
    view.FromCamera(nullptr);
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(view.counter, 0u);
    EXPECT_EQ(view.camera, nullptr);

    for (bool keep : {false, true})
    {
        CountingCamera camera;
        camera.flags |= 0x20;
        camera.keepFlag = keep;
        camera.position = {1.0f, 2.0f, 3.0f, 1.0f};
        camera.fovH = 90.0f;
        camera.nearDistance = 1.0f;
        camera.farDistance = 101.0f;
        view.FromCamera(&camera);
        EXPECT_EQ(camera.updates, keep ? 2 : 1);
        EXPECT_EQ(view.camera, &camera);
        // Unturned: the view only moves the eye to the origin.
        EXPECT_FLOAT_EQ(view.view.m[3][0], -1.0f);
        EXPECT_FLOAT_EQ(view.view.m[3][2], -3.0f);
        EXPECT_NEAR(view.projection.m[0][0], 1.0f, 1e-6f);
        EXPECT_NEAR(view.projection.m[2][2], 101.0f / 100.0f, 1e-6f);
        EXPECT_NEAR(view.projection.m[3][2], -101.0f / 100.0f, 1e-6f);
        // A point on the near plane in front of the eye reaches depth 0, one on the far plane depth 1.
        for (float z : {1.0f, 101.0f})
        {
            const float p[4] = {1.0f, 2.0f, 3.0f + z, 1.0f};
            float c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = p[0] * view.viewProjection.m[0][k] + p[1] * view.viewProjection.m[1][k] +
                       p[2] * view.viewProjection.m[2][k] + p[3] * view.viewProjection.m[3][k];
            EXPECT_NEAR(c[2] / c[3], z == 1.0f ? 0.0f : 1.0f, 1e-5f) << z;
        }
    }
}
