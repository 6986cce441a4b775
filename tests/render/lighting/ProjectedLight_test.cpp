// Projected lights: where a dir light's box and a spot light's cone put world points in clip space, how the
// pattern mapping lays clip space over the texture, and the rows each kind of add-on uploads.
#include <gtest/gtest.h>

#include <cmath>

#include "display/qdTexture.h"
#include "kernel/qmMatrix.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/ProjectedLight.h"
#include "render/lighting/ShadowCamera.h"

using namespace tarsktech::lighting;

namespace
{
// Builds a row-vector translation: the offset sits in row 3, so the point [x y z 1] times it moves
// by (x, y, z), the same layout PlProject reads.
Matrix44 PlTranslation(float x, float y, float z)
{
    Matrix44 m = qmIdentityMatrix;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A quarter turn about y: the light's z axis points along world -x.
Matrix44 PlTurnedAboutY(float x, float y, float z)
{
    // Rows 0 and 2 become the light's x and z axes in world space: x maps to (0, 0, 1) and z to
    // (-1, 0, 0), while row 3 keeps the translation.
    Matrix44 m = PlTranslation(x, y, z);
    m.m[0][0] = 0.0f;
    m.m[0][2] = 1.0f;
    m.m[2][0] = -1.0f;
    m.m[2][2] = 0.0f;
    return m;
}

// Treats the point as the row vector [x y z 1], multiplies it through m and divides by w, giving
// the clip or texture coordinates the tests compare.
Vec3 PlProject(const Matrix44& m, float x, float y, float z)
{
    float out[4];
    for (int k = 0; k < 4; ++k)
        out[k] = x * m.m[0][k] + y * m.m[1][k] + z * m.m[2][k] + m.m[3][k];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}
} // namespace

// Each case projects one world point through the light's matrix and checks where it lands; the
// identity dir box {4, 2, 10} takes (2, 1, 10) to (1, 1, 1), so x and y are divided by half the
// box's width and height and z by its depth.
TEST(ProjectedLight, BoxAndConeProjectionsTakeTheLightsReachOntoTheClipBox)
{
    struct Case
    {
        const char* what;
        bool spot;
        Matrix44 transform;
        float extents[3]; // dir: the box; spot: base radius, range
        float world[3];
        float clip[3];
    };
    // A depth of n maps to n / 10, which is 1e-6, well inside the 1e-5 tolerance, so the near
    // corner still reads as depth 0.
    const float n = 0.00001f;
    // At depth z a spot's cone has radius baseRadius * z / range; with base 5 and range 10 the
    // point (2.5, 0, 5) lies on the rim at half range and maps to x = 1, and because depth is
    // perspective it already lands at 0.999999 rather than 0.5.
    const Case cases[] = {
        {"dir: the box's far corner", false, qmIdentityMatrix, {4, 2, 10}, {2, 1, 10}, {1, 1, 1}},
        {"dir: the box's near corner", false, qmIdentityMatrix, {4, 2, 10}, {-2, -1, n}, {-1, -1, 0}},
        {"dir: moved with the light", false, PlTranslation(5, 0, 0), {4, 2, 10}, {7, -1, 5}, {1, -1, 0.5f}},
        {"dir: turned with the light", false, PlTurnedAboutY(0, 0, 0), {4, 2, 10}, {-10, 0, 0}, {0, 0, 1}},
        {"spot: the cone's rim at its range", true, qmIdentityMatrix, {10, 10, 0}, {10, -10, 10}, {1, -1, 1}},
        {"spot: half the range", true, qmIdentityMatrix, {5, 10, 0}, {2.5f, 0, 5}, {1, 0, 0.999999f}},
        {"spot: moved with the light", true, PlTranslation(0, 3, 0), {10, 10, 0}, {0, 3, 10}, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        const Matrix44 m = c.spot ? ProjectedLight::SpotProjection(c.transform, c.extents[0], c.extents[1])
                                  : ProjectedLight::DirProjection(c.transform, c.extents);
        const Vec3 p = PlProject(m, c.world[0], c.world[1], c.world[2]);
        EXPECT_NEAR(p.x, c.clip[0], 1e-5f) << c.what;
        EXPECT_NEAR(p.y, c.clip[1], 1e-5f) << c.what;
        EXPECT_NEAR(p.z, c.clip[2], 1e-5f) << c.what;
    }
    // A cone of no width or a flat box scales by 0 rather than dividing by it.
    const Matrix44 cone = ProjectedLight::SpotProjection(qmIdentityMatrix, 0.0f, 10.0f);
    EXPECT_EQ(cone.m[0][0], 0.0f);
    const float flat[3] = {0.0f, 2.0f, 10.0f};
    EXPECT_EQ(ProjectedLight::DirProjection(qmIdentityMatrix, flat).m[0][0], 0.0f);
}

// The cases pin the mapping to u = 0.5 - x / (2 * width) and v = 0.5 + y / (2 * height), with the
// fourth and fifth pattern fields reversing the sign of each; for example, clip (1, 0) on a
// width-2 pattern gives u = 0.25 and v = 0.5.
TEST(ProjectedLight, ThePatternMappingTakesClipCornersToTextureCorners)
{
    struct Case
    {
        const char* what;
        ProjectedPattern pattern;
        float clip[2];
        float uv[2];
    };
    const Case cases[] = {
        {"top right of a unit pattern: u runs against x", {0.5f, 1, 1, 0, 0}, {1, 1}, {0, 1}},
        {"bottom left", {0.5f, 1, 1, 0, 0}, {-1, -1}, {1, 0}},
        {"flipped in x", {0.5f, 1, 1, 1, 0}, {1, 1}, {1, 1}},
        {"flipped in y", {0.5f, 1, 1, 0, 1}, {1, 1}, {0, 0}},
        {"a pattern twice as wide repeats half as often", {0.5f, 2, 1, 0, 0}, {1, 0}, {0.25f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        float settings[4];
        // Besides the matrix, TextureMapping fills the four-entry settings row with value, width,
        // height and a zero.
        const Matrix44 m = ProjectedLight::TextureMapping(c.pattern, settings);
        const Vec3 p = PlProject(m, c.clip[0], c.clip[1], 0.0f);
        EXPECT_FLOAT_EQ(p.x, c.uv[0]) << c.what;
        EXPECT_FLOAT_EQ(p.y, c.uv[1]) << c.what;
        EXPECT_EQ(settings[0], c.pattern.value) << c.what;
        EXPECT_EQ(settings[1], c.pattern.width) << c.what;
        EXPECT_EQ(settings[2], c.pattern.height) << c.what;
        EXPECT_EQ(settings[3], 0.0f) << c.what;
    }
}

// LightSetProjectedAddOn picks the add-on from the light's kind and the data's flag, and Rows
// returns how many rows it wrote: one for a point texture, none without an add-on,
// PROJECTED_TEXTURE_ROWS for a projector.
TEST(ProjectedLight, EachAddOnUploadsItsOwnRows)
{
    LightData on;
    on.projectedTextureOn = 1;
    on.projectedTextureValue = 0.75f;
    LightData off = on;
    off.projectedTextureOn = 0;
    LightCamera camera = {};
    // A non-identity reprojection makes its place at the front of the projector product visible in
    // the rows.
    camera.reprojection = PlTranslation(1, 2, 3);

    // A point light uploads its value alone.
    PointLightObject point;
    LightSetProjectedAddOn(point, on);
    EXPECT_EQ(point.projectedAddOn, LIGHT_ADD_ON_POINT_TEXTURE);
    float rows[PROJECTED_TEXTURE_ROWS][4] = {};
    ASSERT_EQ(ProjectedLight::Rows(point, camera, rows), 1u);
    EXPECT_EQ(rows[0][0], 0.75f);
    EXPECT_EQ(rows[0][1], 0.0f);
    EXPECT_EQ(ProjectedLight::Texture(point), qdGetWhiteTexture()) << "an empty reference binds white";

    // A light whose data leaves the flag clear has no add-on.
    SpotLightObject plain;
    LightSetProjectedAddOn(plain, off);
    EXPECT_EQ(ProjectedLight::Rows(plain, camera, rows), 0u);
    EXPECT_EQ(ProjectedLight::Texture(plain), nullptr);

    // Projectors: the settings row, then reprojection, the light's projection and the mapping, transposed.
    LightData shadowData;
    // The shadow part is built from data with one shadow camera, and its reference view-projection
    // is what the shadowed spot is expected to project with in place of a cone.
    shadowData.shadowCameraCount = 1;
    LightShadowPart part(false, nullptr, shadowData);
    part.reference.viewProjection = PlTranslation(0, 0, 9);
    struct Case
    {
        const char* what;
        LightRenderObject* light;
        Matrix44 projection;
    };
    DirLightObject dir;
    // The dir light is moved and the spot turned and moved, so projections built from their synced
    // transforms differ from the identity ones.
    dir.SyncTransform(PlTranslation(4, 0, 0));
    dir.extents[0] = 2.0f;
    dir.extents[1] = 4.0f;
    dir.extents[2] = 8.0f;
    SpotLightObject spot;
    spot.SyncTransform(PlTurnedAboutY(0, 1, 0));
    spot.baseRadius = 5.0f;
    spot.range = 10.0f;
    ShadowedSpotLightObject shadowed(&part);
    const Case cases[] = {
        {"dir: its box", &dir, ProjectedLight::DirProjection(dir.transform, dir.extents)},
        {"spot: its cone", &spot, ProjectedLight::SpotProjection(spot.transform, 5.0f, 10.0f)},
        {"shadowed spot: its shadow view's reference camera", &shadowed, part.reference.viewProjection},
    };
    for (const Case& c : cases)
    {
        LightSetProjectedAddOn(*c.light, on);
        EXPECT_EQ(c.light->projectedAddOn, LIGHT_ADD_ON_PROJECTOR) << c.what;
        ASSERT_EQ(ProjectedLight::Rows(*c.light, camera, rows), PROJECTED_TEXTURE_ROWS) << c.what;
        ProjectedPattern pattern;
        pattern.value = 0.75f;
        float settings[4];
        const Matrix44 mapping = ProjectedLight::TextureMapping(pattern, settings);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rows[0][k], settings[k]) << c.what;
        // Rows 1 to 4 hold the product transposed: row 1 + r is column r of reprojection, then
        // projection, then mapping, which the loop compares against want.m[k][r].
        const Matrix44 want = MatrixThen(MatrixThen(camera.reprojection, c.projection), mapping);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(rows[1 + r][k], want.m[k][r], 1e-5f) << c.what << " row " << r;
    }
}
