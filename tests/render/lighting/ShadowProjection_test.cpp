// Shadow views: projections and their depths, crop and snap, cascade splits, atlas cells, box faces
// clipped to a view, and the light volume helpers.
#include <gtest/gtest.h>

#include <vector>

#include <cmath>

#include "render/lighting/CascadeSet.h"
#include "render/lighting/LightVolumes.h"
#include "render/lighting/PlaneMaths.h"
#include "render/lighting/ShadowAtlas.h"
#include "render/lighting/ShadowCamera.h"
#include "render/lighting/ShadowFilterMaths.h"

using namespace tarsktech::lighting;

TEST(ShadowCamera, ProjectionsKnowTheirNearAndFarDepths)
{
    // The expected near depths fit far / 10000 with a floor of 0.1: 5000 gives 0.5 and 1000 gives
    // 0.1, while 100 would give 0.01 and is raised to 0.1.
    const struct
    {
        float far;
        float nearWanted;
    } orthos[] = {{100.0f, 0.1f}, {5000.0f, 0.5f}, {1000.0f, 0.1f}};
    for (const auto& c : orthos)
    {
        ShadowCamera cam;
        // A box 20 wide and 10 high, so x = 10 (half the width) maps to 1 and y = -5 maps to -1.
        cam.SetOrthographic(20.0f, 10.0f, c.far);
        EXPECT_FLOAT_EQ(cam.nearDepth, c.nearWanted) << c.far;
        EXPECT_NEAR(cam.farDepth, c.far, c.far * 1e-5f) << c.far;
        // A point at the near depth maps to 0, at the far depth to 1, x by 2 / width.
        const Vec4 n = TransformPoint(cam.viewProjection, {10.0f, 0.0f, c.nearWanted});
        const Vec4 f = TransformPoint(cam.viewProjection, {0.0f, -5.0f, c.far});
        EXPECT_NEAR(n.z, 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(n.x, 1.0f);
        EXPECT_NEAR(f.z, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(f.y, -1.0f);
    }
    ShadowCamera cam;
    cam.SetPerspective(1.5707964f, 1.5707964f, 2.0f, 50.0f);
    EXPECT_FLOAT_EQ(cam.nearDepth, 2.0f);
    EXPECT_NEAR(cam.farDepth, 50.0f, 1e-3f);
    // A zero m[3][3] shows the projection is perspective: clip w comes from view z, not from a
    // constant 1.
    EXPECT_EQ(cam.projection.m[3][3], 0.0f);
}

TEST(ShadowCamera, PoseLooksAlongTheOrientationsZAxis)
{
    // A quarter turn about y: z goes to x... the light looks along its own z axis wherever that points.
    const float h = 0.70710677f;
    // (0, h, 0, h) is a quarter turn about y. That sends the light's z axis onto the world x axis,
    // up to sign.
    const Quaternion q = {0.0f, h, 0.0f, h};
    ShadowCamera cam;
    cam.SetPose({1, 2, 3}, q);
    // The xyz of the view plane is the look direction. Its w is minus the dot product with the
    // position, so the plane passes through the camera.
    const Vec3 dir = {cam.viewPlane.x, cam.viewPlane.y, cam.viewPlane.z};
    // A point 5 units ahead along the look direction must land on the view's z axis at depth 5.
    const Vec4 ahead = TransformPoint(cam.view, {1 + 5 * dir.x, 2 + 5 * dir.y, 3 + 5 * dir.z});
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.z, 5.0f, 1e-5f);
    // Only the magnitude is checked, since the sign of x depends on the quaternion's handedness.
    EXPECT_NEAR(std::fabs(dir.x), 1.0f, 1e-5f);
    EXPECT_NEAR(cam.viewPlane.w, -(dir.x * 1 + dir.y * 2 + dir.z * 3), 1e-5f);
    EXPECT_EQ(cam.position.w, 1.0f);
    const Vec4 origin = TransformPoint(cam.view, {1, 2, 3});
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-6f);
}

TEST(ShadowCamera, CropSnapsWidthsAndTexelsAndSurvivesEmptyExtents)
{
    // CropMatrix takes the box min and max, the map size in texels and whether to snap. When
    // snapping, the x width 1.01 grows to 1.03125, while widths 2 and 4 stay, giving scale 2/2 = 1
    // for y and 1/4 for z.
    const Matrix44 snapped = ShadowCamera::CropMatrix({0, 0, 0}, {1.01f, 2.0f, 4.0f}, 512.0f, true);
    EXPECT_FLOAT_EQ(2.0f / snapped.m[0][0], 1.03125f);
    EXPECT_FLOAT_EQ(snapped.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(snapped.m[2][2], 0.25f);
    // The offset is a whole number of texels of a 512-texel map.
    const float texels = snapped.m[3][0] * 256.0f;
    EXPECT_FLOAT_EQ(texels, std::round(texels));
    const Matrix44 plain = ShadowCamera::CropMatrix({0, 0, 0}, {1.01f, 2.0f, 4.0f}, 512.0f, false);
    EXPECT_FLOAT_EQ(plain.m[0][0], 2.0f / 1.01f);
    // Unsnapped, a box starting at x = 0 moves by -1, so its min lands on clip x = -1.
    EXPECT_FLOAT_EQ(plain.m[3][0], -1.0f);

    // Extents of zero width in x and z give zero scales and offsets instead of infinities or NaN.
    const Matrix44 flat = ShadowCamera::CropMatrix({3, 1, 2}, {3, 5, 2}, 256.0f, true);
    EXPECT_EQ(flat.m[0][0], 0.0f);
    EXPECT_EQ(flat.m[2][2], 0.0f);
    EXPECT_EQ(flat.m[3][0], 0.0f);
    EXPECT_FALSE(std::isnan(flat.m[3][2]));
}

TEST(ShadowCamera, SplitsAreUniformAtZeroAndLogarithmicAtOne)
{
    float out[5];
    // With weight 0 the splits are uniform: 1 + 100 x i / 4 gives 1, 26, 51, 76, 101.
    ShadowCamera::SplitDistances(out, 4, 0.0f, 1.0f, 101.0f);
    const float uniform[5] = {1, 26, 51, 76, 101};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(out[i], uniform[i]) << i;
    // With weight 1 the splits are logarithmic: 1 x (100 / 1)^(1/2) = 10 for the middle split.
    ShadowCamera::SplitDistances(out, 2, 1.0f, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(out[1], 10.0f);
    EXPECT_FLOAT_EQ(out[2], 100.0f);
    // A count of 0 is treated as one cascade, giving just near and far.
    ShadowCamera::SplitDistances(out, 0, 0.5f, 1.0f, 100.0f); // at least one cascade
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 100.0f);
}

TEST(ShadowAtlas, AllocationAndCellPositions)
{
    // A page tracks its 16 units in one bit mask. Class 0 takes the whole page, class 1 four units
    // and class 2 one unit. Class 3 comes back on failure.
    ShadowAtlasPage page = {0};
    const struct
    {
        int sizeClass;
        int cls;
        int unit;
    } steps[] = {{1, 1, 0}, {2, 2, 4}, {2, 2, 5}, {2, 2, 6}, {0, 3, 0}, {1, 1, 8}, {1, 1, 12}, {1, 3, 0}};
    for (const auto& s : steps)
    {
        const ShadowCell c = ShadowAtlas::Allocate(page, s.sizeClass);
        EXPECT_EQ(c.sizeClass, s.cls) << s.unit;
        EXPECT_EQ(c.firstUnit, s.unit) << s.unit;
    }
    const struct
    {
        ShadowCell cell;
        float x, y, scale;
    } cells[] = {{{2, 5}, 0.75f, 0.0f, 0.25f},
                 {{2, 6}, 0.5f, 0.25f, 0.25f},
                 {{1, 12}, 0.5f, 0.5f, 0.5f},
                 {{0, 0}, 0.0f, 0.0f, 1.0f},
                 {{2, 15}, 0.75f, 0.75f, 0.25f}};
    for (const auto& c : cells)
    {
        const ShadowCellPosition p = ShadowAtlas::CellPosition(c.cell);
        EXPECT_EQ(p.x, c.x) << int(c.cell.firstUnit);
        EXPECT_EQ(p.y, c.y) << int(c.cell.firstUnit);
        EXPECT_EQ(p.scale, c.scale) << int(c.cell.firstUnit);
    }
    // Unit 8 is in use, so the page is not empty and a whole-page cell fails.
    ShadowAtlasPage one = {0x0100};
    EXPECT_EQ(ShadowAtlas::Allocate(one, 0).sizeClass, 3);
    ShadowAtlasPage full = {0xFFFF};
    const ShadowCell none = ShadowAtlas::Allocate(full, 2);
    EXPECT_EQ(none.sizeClass, 3);
    EXPECT_EQ(none.firstUnit, 0);

    // pages[1] has one free four-unit block (units 12 to 15) and pages[2] has two (units 8 to 15).
    // No page is empty, so a class-0 request finds nothing.
    ShadowAtlasPage pages[3] = {{0xFFFF}, {0x0FFF}, {0x00FF}};
    EXPECT_EQ(ShadowAtlas::FindPage(pages, 3, 1, 1), &pages[1]);
    EXPECT_EQ(ShadowAtlas::FindPage(pages, 3, 1, 2), &pages[2]);
    EXPECT_EQ(ShadowAtlas::FindPage(pages, 3, 1, 3), nullptr);
    EXPECT_EQ(ShadowAtlas::FindPage(pages, 3, 0, 1), nullptr);
}

TEST(ShadowCamera, BoxFacesClippedToAView)
{
    // The view x <= 0 (and five planes far away) cuts the box [-1, 1]^3 in half.
    const Plane planes[6] = {{-1, 0, 0, 0},    {1, 0, 0, -100}, {0, 1, 0, -100},
                             {0, -1, 0, -100}, {0, 0, 1, -100}, {0, 0, -1, -100}};
    Vec3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
    // Sixty entries give room for the extra vertices that clipping adds to each face.
    Vec4 out[60];
    const int n = ShadowCamera::ClipBoxFaces(planes, corners, out);
    EXPECT_GE(n, 16);
    for (int i = 0; i < n; ++i)
        EXPECT_LE(out[i].x, 0.1f) << i;
    // Wholly inside: 24 corners come back.
    const Plane wide[6] = {{1, 0, 0, -9},  {-1, 0, 0, -9}, {0, 1, 0, -9},
                           {0, -1, 0, -9}, {0, 0, 1, -9},  {0, 0, -1, -9}};
    // Six faces of four corners each, with nothing clipped, give 24 points.
    EXPECT_EQ(ShadowCamera::ClipBoxFaces(wide, corners, out), 24);
}

TEST(LightVolumes, TessellationLevelsBoundsAndMetric)
{
    const struct
    {
        float metric;
        bool clip;
        int marking, lighting;
    } levels[] = {{0.04f, false, 0, 0}, {0.5f, false, 3, 2}, {0.1f, false, 2, 1},
                  {0.06f, false, 1, 0}, {0.04f, true, 3, 0}, {0.0f, true, 3, 0}};
    for (const auto& l : levels)
    {
        int m = -1, li = -1;
        LightVolumes::TessellationLevels(l.metric, l.clip, &m, &li);
        EXPECT_EQ(m, l.marking) << l.metric;
        EXPECT_EQ(li, l.lighting) << l.metric;
    }
    float box[6];
    // A point light's box is its centre plus or minus its radius: 1 - 2 = -1 and 3 + 2 = 5.
    LightVolumes::PointBounds({1, 2, 3}, 2.0f, box);
    EXPECT_EQ(box[0], -1.0f);
    EXPECT_EQ(box[5], 5.0f);
    const Quaternion identity = {0, 0, 0, 1};
    // Unrotated, the spot volume runs 10 along +z from its apex and is 2 wide either side in x and
    // y.
    LightVolumes::SpotBounds({0, 0, 0}, identity, 2.0f, 10.0f, box);
    const float spot[6] = {-2, -2, 0, 2, 2, 10};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(box[i], spot[i]) << i;
    // The directional box is centred in x and y, with 2 and 4 as full widths (5 +/- 1, 0 +/- 2),
    // and runs 6 along +z from its centre.
    LightVolumes::DirectionalBounds({5, 0, 0}, identity, {2, 4, 6}, box);
    const float dir[6] = {4, -2, 0, 6, 2, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(box[i], dir[i]) << i;
    // A volume of 2 and 3 seen from 10 away gives a metric close to 0.6.
    EXPECT_NEAR(LightVolumes::ScreenMetric(2.0f, 3.0f, {0, 0, 10}, {0, 0, 0}), 0.6f, 0.002f);
}

TEST(LightVolumes, MatrixLightBorderScaleAndOffset)
{
    const struct
    {
        int axis;
        uint8_t lo, hi;
        float scale, offset;
    } cases[] = {
        {0, 0, 0, 1.0f, 0.0f},    {0, 1, 1, 0.75f, 0.0f}, {0, 0, 2, 0.75f, -0.125f}, {1, 2, 0, 0.75f, 0.125f},
        {2, 1, 1, 0.75f, 0.125f}, {2, 0, 2, 0.75f, 0.0f}, {2, 2, 0, 0.75f, 0.125f},
    };
    for (const auto& c : cases)
    {
        float s = -1, o = -1;
        LightVolumes::AxisScaleOffset(c.axis, 8, c.lo, c.hi, &s, &o);
        EXPECT_FLOAT_EQ(s, c.scale) << c.axis << int(c.lo) << int(c.hi);
        EXPECT_FLOAT_EQ(o, c.offset) << c.axis << int(c.lo) << int(c.hi);
    }
    // For sizes 4 and 2, x scales by 1 / (2 x 4) = 0.125 and y by -1 / (2 x 2) = -0.25, with y
    // moved by 0.5.
    const Matrix44 m = LightVolumes::PatternMapping(4.0f, 2.0f, true, true);
    EXPECT_EQ(m.m[0][0], 0.125f);
    EXPECT_EQ(m.m[1][1], -0.25f);
    EXPECT_EQ(m.m[3][1], 0.5f);
}

TEST(ShadowFilterMaths, CellRectanglesRadiiWidthsAndConstants)
{
    const ShadowCellPosition cell = {0.5f, 0.25f, 0.25f}; // unit 6 of class 2
    float rect[4];
    // The rectangle is inset by 1/512 on each side, which is two texels of the 1024 atlas. The
    // right edge is 0.5 + 0.25 - 1/512.
    ShadowFilterMaths::CellRect(cell, 1024.0f, rect);
    const float h = 1.0f / 512.0f;
    EXPECT_FLOAT_EQ(rect[0], 0.5f + h);
    EXPECT_FLOAT_EQ(rect[1], 0.25f + h);
    EXPECT_FLOAT_EQ(rect[2], 0.75f - h);
    EXPECT_FLOAT_EQ(rect[3], 0.5f - h);

    float so[4];
    ShadowCellPosition used;
    ShadowFilterMaths::CellBordered(cell, 0.5f, so, used);
    EXPECT_EQ(so[3], 0.5f);
    EXPECT_EQ(used.x, 0.5f);
    // A 0.25 border shrinks the used cell to half its scale (0.125) and moves it in by 0.0625 on
    // each axis: 0.5 + 0.0625 = 0.5625.
    ShadowFilterMaths::CellBordered(cell, 0.25f, so, used);
    EXPECT_EQ(so[0], 0.5f);
    EXPECT_EQ(so[2], 1.0f);
    EXPECT_FLOAT_EQ(used.x, 0.5625f);
    EXPECT_FLOAT_EQ(used.y, 0.3125f);
    EXPECT_FLOAT_EQ(used.scale, 0.125f);

    EXPECT_FLOAT_EQ(ShadowFilterMaths::FilterRadiusInCell(0.5f, 1024.0f, 2.0f), 2.0f / 0.5f * 2.0f / 512.0f);
    const struct
    {
        float softness, a, b, u, v;
    } widths[] = {
        {1.0f, 0.1f, 2.0f, 0.6f, 2.0f}, {4.0f, 5.0f, 1.0f, 16.0f, 4.0f}, {1.0f, 0.6f, 16.0f, 0.6f, 16.0f}};
    for (const auto& w : widths)
    {
        float u = 0, v = 0;
        // The widths are in texels divided by 128, which is 256 texels times the 0.5 cell scale.
        // In the first case 0.1 comes back as 0.6.
        ShadowFilterMaths::FilterWidths(w.softness, 0.5f, 256.0f, w.a, w.b, &u, &v);
        EXPECT_FLOAT_EQ(u, w.u / 128.0f) << w.a;
        EXPECT_FLOAT_EQ(v, w.v / 128.0f) << w.b;
    }
    float texel[4], offsets[4][2];
    // TexelConstants stores the size and its reciprocal, plus four half-texel offset pairs.
    ShadowFilterMaths::TexelConstants(512.0f, texel, offsets);
    EXPECT_EQ(texel[1], 512.0f);
    EXPECT_EQ(texel[3], 1.0f / 512.0f);
    EXPECT_EQ(offsets[2][0], 0.5f);
    EXPECT_EQ(offsets[2][1], -0.5f);

    ShadowCamera cam;
    // With near 1 and far 11 the depth scale far / (far - near) is 1.1, and 1 / (2 x 11) gives
    // fc[4].
    cam.SetPerspective(1.5707964f, 1.5707964f, 1.0f, 11.0f);
    float fc[8];
    ShadowFilterMaths::FilterConstants(cam.projection, 2.0f, cam.farDepth, 0.003f, fc);
    EXPECT_FLOAT_EQ(fc[0], -1.1f);
    EXPECT_EQ(fc[1], 0.0f);
    EXPECT_EQ(fc[2], 1.0f);
    EXPECT_FLOAT_EQ(fc[3], 1.1f);
    EXPECT_NEAR(fc[4], 1.0f / 22.0f, 1e-6f);
    EXPECT_EQ(fc[6], 0.003f);
    EXPECT_EQ(fc[7], 1.0f);

    // A 90-degree perspective to 11: the far face is 22 wide; an orthographic 20 x 10 box keeps its size.
    float u = 0, v = 0;
    // The far face of a 90-degree view at 11 is 2 x 11 = 22 wide, and the scales are 1500 divided
    // by that width. The 20 x 10 box gives 1500 / 20 = 75 and 1500 / 10 = 150.
    ASSERT_TRUE(ShadowFilterMaths::ScaleFromProjection(cam.projection, &u, &v));
    EXPECT_NEAR(u, 1500.0f / 22.0f, 0.01f);
    EXPECT_NEAR(v, 1500.0f / 22.0f, 0.01f);
    ShadowCamera ortho;
    ortho.SetOrthographic(20.0f, 10.0f, 100.0f);
    ASSERT_TRUE(ShadowFilterMaths::ScaleFromProjection(ortho.projection, &u, &v));
    EXPECT_NEAR(u, 75.0f, 1e-3f);
    EXPECT_NEAR(v, 150.0f, 1e-3f);
    const Matrix44 zero = {};
    u = v = -1.0f;
    // A zero matrix is rejected and the outputs keep their old values.
    EXPECT_FALSE(ShadowFilterMaths::ScaleFromProjection(zero, &u, &v));
    EXPECT_EQ(u, -1.0f);
}

TEST(CascadeSet, CountsAreRemadeAndCapped)
{
    CascadeSet set;
    // Setting a count builds cascades with an identity view, a position w of 1 and zero depths.
    ASSERT_TRUE(set.SetCount(3));
    ASSERT_EQ(set.count, 3u);
    ShadowCamera* first = set.cascades;
    EXPECT_EQ(first[2].position.w, 1.0f);
    EXPECT_EQ(first[2].view.m[1][1], 1.0f);
    EXPECT_EQ(first[2].nearDepth, 0.0f);
    first[0].farDepth = 9.0f;
    ASSERT_TRUE(set.SetCount(3)); // unchanged: kept
    EXPECT_EQ(set.cascades[0].farDepth, 9.0f);
    // Counts above four are capped at four. A changed count rebuilds the cascades, so the farDepth
    // of 9 is lost.
    ASSERT_TRUE(set.SetCount(7));
    EXPECT_EQ(set.count, 4u);
    EXPECT_EQ(set.cascades[0].farDepth, 0.0f);
    float out[5];
    // Four uniform cascades from 1 to 9 split at 3, 5 and 7.
    set.SplitDistances(out, 0.0f, 1.0f, 9.0f);
    EXPECT_FLOAT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[4], 9.0f);
    // A count of zero frees the cascades, leaving a null array.
    ASSERT_TRUE(set.SetCount(0));
    EXPECT_EQ(set.count, 0u);
    EXPECT_EQ(set.cascades, nullptr);
    set.SplitDistances(out, 0.0f, 1.0f, 9.0f); // at least one cascade
    EXPECT_EQ(out[1], 9.0f);
}

TEST(LightVolumes, MatrixLightMapsItsVolumeOntoTheLightMatrix)
{
    const float bounds[6] = {0, 0, 0, 2, 4, 6};
    Matrix44 world = {};
    for (int i = 0; i < 4; ++i)
        world.m[i][i] = 1.0f;
    world.m[3][0] = 10.0f; // moved along x
    const uint32_t texels[3] = {8, 8, 8};
    const uint8_t none[6] = {};
    LightVolumes::MatrixLightMapping m;
    ASSERT_TRUE(LightVolumes::MatrixLightVolumeMapping(bounds, world, texels, none, m));
    // The unit point (0.5, 0, 0.5) is world (1, 2, 0) + the move; it maps to texture (1, 0.5, 0.5).
    const struct
    {
        Vec3 unit;
        Vec3 texture;
    } cases[] = {{{0.5f, 0, 0.5f}, {1.0f, 0.5f, 0.5f}},
                 {{-0.5f, 0.5f, 0}, {0, 1.0f, 0}},
                 {{0, 0, 1}, {0.5f, 0.5f, 1}}};
    for (const auto& c : cases)
    {
        // The volume sends unit x to world x (scaled by 2 and moved by 10), unit y to world -z
        // (scaled by 6) and unit z to world y (scaled by 4).
        const Vec4 w = TransformPoint(m.volume, c.unit);
        EXPECT_NEAR(w.x, 10.0f + 2.0f * c.unit.x, 1e-5f);
        EXPECT_NEAR(w.y, 4.0f * c.unit.z, 1e-5f);
        EXPECT_NEAR(w.z, -6.0f * c.unit.y, 1e-5f);
        const Vec4 t = TransformPoint(m.mapping, {w.x, w.y, w.z});
        EXPECT_NEAR(t.x, c.texture.x, 1e-5f);
        EXPECT_NEAR(t.y, c.texture.y, 1e-5f);
        EXPECT_NEAR(t.z, c.texture.z, 1e-5f);
    }
    // Borders shrink the used texels: one texel each side of the first axis on 8.
    const uint8_t border[6] = {1, 1, 0, 0, 0, 0};
    ASSERT_TRUE(LightVolumes::MatrixLightVolumeMapping(bounds, world, texels, border, m));
    // World x 11 is the volume's +x face, which reaches 1 without borders. With the 0.75 scale
    // about the centre it reaches 0.875.
    const Vec4 t = TransformPoint(m.mapping, {11.0f, 2.0f, 0.0f});
    EXPECT_NEAR(t.x, 0.75f * 0.5f + 0.5f, 1e-5f);
    // A flat volume has no inverse.
    const float flat[6] = {0, 0, 0, 2, 0, 6};
    EXPECT_FALSE(LightVolumes::MatrixLightVolumeMapping(flat, world, texels, none, m));
}

TEST(ShadowFilterMaths, SampleLinesAndSettingColumns)
{
    struct Case
    {
        uint32_t n;
        float step[2];
        std::vector<float> xs, ys;
    };
    const Case cases[] = {
        {1, {2.0f, 1.0f}, {0.0f}, {0.0f}},
        {4, {2.0f, 1.0f}, {-3.0f, -1.0f, 1.0f, 3.0f}, {-1.5f, -0.5f, 0.5f, 1.5f}},
        {3, {0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, -1.0f}},
    };
    for (const Case& c : cases)
    {
        float out[5][4];
        for (auto& row : out)
            row[0] = row[1] = row[2] = row[3] = 9.0f;
        // Line spaces n offsets by step around zero: for n = 4 and step (2, 1), x = (i - 1.5) x 2
        // gives -3, -1, 1, 3. The third and fourth values are zeroed.
        SampleOffsets::Line(c.n, out, c.step);
        for (uint32_t i = 0; i < c.n; ++i)
        {
            EXPECT_FLOAT_EQ(out[i][0], c.xs[i]) << c.n << " " << i;
            EXPECT_FLOAT_EQ(out[i][1], c.ys[i]) << c.n << " " << i;
            EXPECT_EQ(out[i][2], 0.0f);
            EXPECT_EQ(out[i][3], 0.0f);
        }
        // Rows past n keep their 9.0 marker, so Line writes exactly n rows.
        EXPECT_EQ(out[c.n][0], 9.0f) << "nothing past n";
    }

    float table[4][4];
    for (int i = 0; i < 4; ++i)
        for (int m = 0; m < 4; ++m)
            table[i][m] = float(10 * m + i);
    for (uint32_t mode = 0; mode < 4; ++mode)
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(ShadowFilterMaths::ColumnValue(table, mode, i), float(10 * mode + i));
    // A mode or row of 4 is out of range and reads back as 0.
    EXPECT_EQ(ShadowFilterMaths::ColumnValue(table, 4, 0), 0.0f);
    EXPECT_EQ(ShadowFilterMaths::ColumnValue(table, 0, 4), 0.0f);
}
