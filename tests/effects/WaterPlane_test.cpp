// The water plane: a fresh grid at rest, heights clamped, the pinned edges and the strips it draws.
#include <gtest/gtest.h>

#include <cmath>

#include "EffectTestWorld.h"
#include "display/qdBuffers.h"
#include "effects/CFBehaviourWaterPlane.h"

namespace
{
class WaterPlane : public EffectWorld
{
  protected:
    void Start(CFBehaviourWaterPlane& w) { w.InitialiseStage(world, 0); }
};
} // namespace

TEST_F(WaterPlane, AFreshGridIsFlatAndStaysStill)
{
    CFBehaviourWaterPlane w(Placed("water", {0, 0, 0, 1}));
    Start(w);
    ASSERT_NE(w.grid, nullptr);
    EXPECT_EQ(w.columns, 50);
    EXPECT_EQ(w.rows, 50);
    EXPECT_EQ(w.At(3, 7).position.x, 3 * 100.0f + 5.0f);
    EXPECT_EQ(w.At(3, 7).position.z, 7 * 100.0f + 5.0f);
    for (int frame = 0; frame < 5; ++frame)
        Step(w, 1.0f / 60.0f);
    // At rest up to the float rounding of the diagonal's rest length, edges included.
    for (int32_t i = 0; i < w.rows; ++i)
        for (int32_t j = 0; j < w.columns; ++j)
        {
            const WaterPoint& p = w.At(j, i);
            ASSERT_NEAR(p.position.y, 0.0f, 1e-3f) << j << "," << i;
            ASSERT_NEAR(p.position.x, float(j) * 100.0f + 5.0f, 1e-3f) << j << "," << i;
            ASSERT_NEAR(p.position.z, float(i) * 100.0f + 5.0f, 1e-3f) << j << "," << i;
        }
}

TEST_F(WaterPlane, HeightsStayWithinTheirClampAndTheEdgesArePinned)
{
    CFBehaviourWaterPlane w(Placed("water", {0, 0, 0, 1}));
    Start(w);
    // A hard shove: points pulled together and apart.
    w.At(10, 10).position.x += 300.0f;
    w.At(20, 20).position.z -= 250.0f;
    w.At(49, 5).position.x += 80.0f;
    for (int frame = 0; frame < 30; ++frame)
        Step(w, 1.0f / 60.0f);
    for (int32_t i = 0; i < w.rows; ++i)
    {
        EXPECT_EQ(w.At(0, i).position.x, 5.0f) << "first column pinned";
    }
    for (int32_t j = 0; j < w.columns; ++j)
    {
        EXPECT_EQ(w.At(j, 0).position.z, 5.0f) << "first row pinned";
        EXPECT_EQ(w.At(j, w.rows - 1).position.z, 100.0f * 49.0f + 5.0f) << "last row pinned";
    }
    EXPECT_NE(w.At(49, 5).position.x, 49 * 100.0f + 5.0f) << "the last column's x is free";
}

TEST_F(WaterPlane, SpringHeightsAreClampedTo128)
{
    CFBehaviourWaterPlane w(Placed("water", {0, 0, 0, 1}));
    Start(w);
    // Every neighbour of one point far away: its stretch lifts it far beyond the clamp.
    for (int32_t i = 20; i <= 22; ++i)
        for (int32_t j = 20; j <= 22; ++j)
            if (i != 21 || j != 21)
                w.At(j, i).position.x += 5000.0f * float(j - 21),
                    w.At(j, i).position.z += 5000.0f * float(i - 21);
    w.damping = 1.0f; // the integration adds nothing on top
    FrameDeltaTime = 1.0f / 60.0f;
    w.Update();
    // Stretched springs lower the point: far below the clamp, so exactly its floor.
    EXPECT_EQ(w.At(21, 21).position.y, -128.0f);
    for (int32_t i = 0; i < w.rows; ++i)
        for (int32_t j = 0; j < w.columns; ++j)
        {
            const float y = w.At(j, i).position.y;
            ASSERT_TRUE(y >= -128.0f && y <= 128.0f) << j << "," << i;
        }
}

TEST_F(WaterPlane, TheGridIsDrawnAsStripsNamedWater)
{
    CFBehaviourWaterPlane w(Placed("water", {0, 0, 0, 1}));
    Start(w);
    w.Render2(nullptr);
    ASSERT_EQ(Draws().size(), 49u);
    for (const RecordedDraw& d : Draws())
    {
        EXPECT_EQ(d.count, 100u);
        EXPECT_EQ(d.primitive, QD_PRIM_TRIANGLE_STRIP);
    }
    EXPECT_STREQ(CommitName(), "Water");
    const EffectVertex& v = Draws()[2].vertices[3]; // column 3 of row 1
    EXPECT_EQ(v.x, 3 * 100.0f + 5.0f);
    EXPECT_EQ(v.z, 1 * 100.0f + 5.0f);
    EXPECT_FLOAT_EQ(v.u, 0.6f);
    EXPECT_FLOAT_EQ(v.v, 0.2f);
}
