// Patch meshes: B-spline weights, tessellated grids against hand-computed points, strips and draws.
#include "display/qdPatchMesh.h"
#include "kernel/qkMemory.h"
#include "qdTestDisplay.h"

#include <cstring>

namespace
{

// Control points in stock format 0, v-major; position (i, j, height), the rest zero.
std::vector<PatchVertex> Controls(uint32_t uCount, uint32_t vCount)
{
    std::vector<PatchVertex> c(size_t(uCount) * vCount);
    for (uint32_t j = 0; j < vCount; ++j)
        for (uint32_t i = 0; i < uCount; ++i) {
            PatchVertex& p = c[size_t(j) * uCount + i];
            memset(&p, 0, sizeof p);
            p.x = float(i);
            p.y = float(j);
            p.colour = 0xFF804020u;
        }
    return c;
}

class PatchMeshTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        qdSetPatchLevels(2, 2);
        qdSetPatchForceRetessellate(0);
    }
    void TearDown() override
    {
        qdSetPatchLevels(4, 4);
        NullDisplayTest::TearDown();
    }
    PatchMesh Make(uint32_t kind, uint32_t uCount, uint32_t vCount, std::vector<PatchVertex>& controls)
    {
        PatchMesh p = {};
        p.kind = kind;
        p.flags = QD_PATCH_NOT_OWNED;
        p.uCount = uint16_t(uCount);
        p.vCount = uint16_t(vCount);
        p.order = 3;
        p.controls = controls.data();
        qdCreatePatchMeshBuffers(&p);
        return p;
    }
    std::vector<uint32_t> StripDraws() const
    {
        std::vector<uint32_t> out;
        for (const plGfxCall& c : device->calls)
            if (c.kind == plGfxCallKind::DrawPrimitiveUP) {
                EXPECT_EQ(c.a, uint32_t(plGfxPrimitive::TriangleStrip));
                EXPECT_EQ(c.c, 36u);
                out.push_back(c.b);
            }
        return out;
    }
};

} // namespace

TEST(BSplineBasis, UniformCubicWeights)
{
    struct Case
    {
        int32_t i;
        float x;
        float expected;
    };
    const Case cases[] = {
        {0, 0.0f, 1.0f / 6}, {1, 0.0f, 4.0f / 6}, {2, 0.0f, 1.0f / 6}, {3, 0.0f, 0.0f},
        {0, 0.5f, 1.0f / 48}, {1, 0.5f, 23.0f / 48}, {2, 0.5f, 23.0f / 48}, {3, 0.5f, 1.0f / 48},
        {1, 1.0f, 1.0f / 6}, {4, 1.0f, 0.0f}, {0, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(qdBSplineBasis(c.i, 3, c.x, 6, 0, 0), c.expected, 1e-6f) << c.i << " at " << c.x;
    // Clamped ends interpolate the end points; the end is pulled just inside.
    EXPECT_NEAR(qdBSplineBasis(0, 3, 0.0f, 6, 1, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(qdBSplineBasis(5, 3, 3.0f, 6, 1, 1), 1.0f, 1e-4f);
    EXPECT_NEAR(qdBSplineBasis(5, 3, 7.0f, 6, 1, 1), 1.0f, 1e-4f);
    for (float x : {0.0f, 0.3f, 1.7f, 2.99f}) {
        float sum = 0.0f;
        for (int32_t i = 0; i < 6; ++i)
            sum += qdBSplineBasis(i, 3, x, 6, 1, 0);
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << x;
    }
}

TEST_F(PatchMeshTest, GridMatchesHandComputedPoints)
{
    std::vector<PatchVertex> controls = Controls(4, 4);
    controls[1 * 4 + 1].z = 1.0f;
    PatchMesh p = Make(QD_PATCH_BSPLINE, 4, 4, controls);
    ASSERT_EQ(qdPatchSegmentsU(&p), 1u);
    ASSERT_EQ(qdUpdatePatchMesh(&p), 1);
    EXPECT_EQ(p.outputCount, 2u * (2 + 2) * 2);
    // Grid 3 x 3 at u, v in {0, 0.5, 1}; the basis reproduces the linear x and y.
    const PatchVertex& origin = p.grid[0];
    EXPECT_NEAR(origin.x, 1.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 1.0f, 1e-6f);
    EXPECT_NEAR(origin.z, 16.0f / 36, 1e-6f); // (4/6)^2
    const PatchVertex& middle = p.grid[1 * 3 + 1];
    EXPECT_NEAR(middle.x, 1.5f, 1e-6f);
    EXPECT_NEAR(middle.z, (23.0f / 48) * (23.0f / 48), 1e-6f);
    const PatchVertex& last = p.grid[2 * 3 + 2];
    EXPECT_NEAR(last.x, 2.0f, 1e-4f);
    EXPECT_NEAR(last.z, 1.0f / 36, 1e-4f); // (1/6)^2 at the pulled-in end
    EXPECT_EQ(middle.colour, 0xFF804020u); // a constant colour stays
    // Strip order: columns of rows 0 and 1 left to right, a degenerate pair, then back.
    EXPECT_EQ(p.strips[0].x, p.grid[0].x);
    EXPECT_EQ(p.strips[1].y, p.grid[3].y);
    EXPECT_EQ(p.strips[5].x, p.grid[5].x);
    EXPECT_EQ(memcmp(&p.strips[6], &p.strips[5], 36), 0);
    EXPECT_EQ(memcmp(&p.strips[7], &p.strips[5], 36), 0);
    EXPECT_EQ(memcmp(&p.strips[8], &p.grid[5], 36), 0); // row 1 runs right to left
    qdDestroyPatchMesh(&p);
}

TEST_F(PatchMeshTest, PiecewisePatchesPassThroughTheirCorners)
{
    std::vector<PatchVertex> controls = Controls(7, 4);
    controls[3].z = 2.0f;
    PatchMesh p = Make(QD_PATCH_PIECEWISE, 7, 4, controls);
    ASSERT_EQ(qdPatchSegmentsU(&p), 2u);
    ASSERT_EQ(qdPatchSegmentsV(&p), 1u);
    qdUpdatePatchMesh(&p);
    // Grid 5 x 3: column 2 is the shared edge at control column 3.
    EXPECT_NEAR(p.grid[2].x, 3.0f, 1e-6f);
    EXPECT_NEAR(p.grid[2].z, 2.0f, 1e-6f);
    EXPECT_NEAR(p.grid[4].x, 6.0f, 1e-4f);
    EXPECT_NEAR(p.grid[1].x, 1.5f, 1e-6f); // Bezier middle of 0, 1, 2, 3
    qdDestroyPatchMesh(&p);
}

TEST_F(PatchMeshTest, LevelChangeRetessellatesOnceAtTheNextDraw)
{
    std::vector<PatchVertex> controls = Controls(4, 4);
    PatchMesh p = Make(QD_PATCH_BSPLINE, 4, 4, controls);
    qdDrawPatchMesh(&p);
    EXPECT_EQ(qdUpdatePatchMesh(&p), 0);
    qdSetPatchLevels(3, 2);
    EXPECT_EQ(p.uLevel, 2); // nothing happens before the draw
    device->ClearCalls();
    qdDrawPatchMesh(&p);
    EXPECT_EQ(p.uLevel, 3);
    EXPECT_EQ(p.outputCount, 2u * (3 + 2) * 2);
    EXPECT_EQ(qdUpdatePatchMesh(&p), 0);
    // One segment: the whole strip buffer in one call.
    EXPECT_EQ(StripDraws(), (std::vector<uint32_t>{p.outputCount - 2}));
    qdSetPatchForceRetessellate(1);
    EXPECT_EQ(qdUpdatePatchMesh(&p), 1);
    qdSetPatchForceRetessellate(0);
    p.flags |= QD_PATCH_DIRTY;
    EXPECT_EQ(qdUpdatePatchMesh(&p), 1);
    qdDestroyPatchMesh(&p);
}

TEST_F(PatchMeshTest, SegmentsDrawOneStripEachAndUnknownKindsNothing)
{
    std::vector<PatchVertex> controls = Controls(5, 5);
    PatchMesh p = Make(QD_PATCH_BSPLINE, 5, 5, controls);
    device->ClearCalls();
    qdDrawPatchMesh(&p);
    EXPECT_EQ(StripDraws(), (std::vector<uint32_t>(4, p.outputCount - 2)));
    qdDestroyPatchMesh(&p);

    PatchMesh odd = Make(7, 5, 5, controls);
    device->ClearCalls();
    qdDrawPatchMesh(&odd);
    EXPECT_TRUE(StripDraws().empty());
    qdDestroyPatchMesh(&odd);
}

TEST_F(PatchMeshTest, SignBitKeepsTheRecord)
{
    std::vector<PatchVertex> controls = Controls(4, 4);
    PatchMesh kept = Make(QD_PATCH_BSPLINE, 4, 4, controls);
    qdDestroyPatchMesh(&kept);
    EXPECT_EQ(kept.grid, nullptr);
    EXPECT_EQ(kept.strips, nullptr);
    EXPECT_EQ(kept.uCount, 4); // the record is still readable

    auto* owned = static_cast<PatchMesh*>(qkAllocate(sizeof(PatchMesh)));
    *owned = Make(QD_PATCH_BSPLINE, 4, 4, controls);
    owned->flags &= ~QD_PATCH_NOT_OWNED;
    qdDestroyPatchMesh(owned); // freed with its buffers (a leak would show under the sanitizer)
}
