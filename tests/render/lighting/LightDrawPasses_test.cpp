// Light draws: the constant blocks each kind writes, the matrix light's colour and matrix uploads, the
// channel selector rows, and the mark / light / clear sequence each kind appends to its layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/qdMaterial.h"
#include "display/qdTestDisplay.h"
#include "kernel/qmMatrix.h"
#include "render/RenderCommand.h"
#include "render/MaterialBinding.h"
#include "render/ModelDrawTable.h"
#include "render/ActorModelFixture.h"
#include "render/RenderLayer.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightMaterialBinding.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/LightVolumeDraw.h"
#include "support/RenderBlockBuilder.h"

using namespace tarsktech::lighting;

namespace
{
// Zeroes every entry, then sets the diagonal.
Matrix44 LdIdentity()
{
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Row-vector layout: the translation lives in row 3.
Matrix44 LdTranslation(float x, float y, float z)
{
    Matrix44 m = LdIdentity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A matrix whose every entry differs, to see it copied unchanged.
Matrix44 LdDistinct(float base)
{
    // Entry (i, j) is base + 4i + j, e.g. with base 100 the entry m[1][2] is 106, so a transposed
    // or shifted copy is caught.
    Matrix44 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = base + float(i * 4 + j);
    return m;
}

// A light at (1, 2, 3) turned a quarter about z (its x axis along world y), seen through a view that
// moves everything by (10, 0, 0).
template <class T> void LdPlaceLight(T& light)
{
    // Row 0 (0, 1, 0) is the light's x axis along world y, row 1 (-1, 0, 0) its y axis, row 2 its
    // z axis unchanged, row 3 the position.
    Matrix44 w = {};
    w.m[0][1] = 1.0f;
    w.m[1][0] = -1.0f;
    w.m[2][2] = 1.0f;
    w.m[3][0] = 1.0f;
    w.m[3][1] = 2.0f;
    w.m[3][2] = 3.0f;
    w.m[3][3] = 1.0f;
    light.SyncTransform(w);
    // The low three bytes, 0x33, 0x66 and 0x99, become the expected colour rows through kLdRed,
    // kLdGreen and kLdBlue.
    light.colour = 0xFF336699;
    light.intensity = 2.0f;
    // Shows up as the w of the first row of the dir, spot and point blocks.
    light.coefficientA = 0.25f;
}

LightCamera LdCamera()
{
    LightCamera c;
    // Every view-space position is the world one plus (10, 0, 0), so the light at (1, 2, 3) is
    // expected at (11, 2, 3).
    c.view = LdTranslation(10.0f, 0.0f, 0.0f);
    // Distinct entries, so the rows copied from this matrix are recognisable.
    c.shader = LdDistinct(100.0f);
    c.reprojection = LdTranslation(0.0f, 5.0f, 0.0f);
    c.viewProjection = LdIdentity();
    return c;
}

// Compares only as many columns as want lists, each within 1e-4.
void LdExpectRow(const float* got, std::initializer_list<float> want, const char* what, int row)
{
    int k = 0;
    for (float w : want)
    {
        EXPECT_NEAR(got[k], w, 1e-4f) << what << " row " << row << " column " << k;
        ++k;
    }
}

// Exact comparison of four rows starting at first, against the rows of m in order.
void LdExpectMatrixRows(const float (*rows)[4], const Matrix44& m, const char* what, int first)
{
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rows[first + r][k], m.m[r][k]) << what << " row " << first + r;
}

// Each channel byte over 255, times the intensity 2: 51 gives 0.4, 102 gives 0.8 and 153 gives
// 1.2.
const float kLdRed = 0x33 / 255.0f * 2.0f, kLdGreen = 0x66 / 255.0f * 2.0f, kLdBlue = 0x99 / 255.0f * 2.0f;
} // namespace

// Dir rows: 0 is the view-space position with coefficientA, 1 a direction with coefficientB, 2 the
// colour, 3 and 4 neutral, and 5 to 8 the shader matrix copied unchanged.
TEST(LightConstantBlocks, DirAndSpotRowsInTheirTabledPlaces)
{
    const LightCamera camera = LdCamera();
    DirLightObject dir;
    LdPlaceLight(dir);
    dir.coefficientB = 0.75f;
    float d[LIGHT_DIR_ROWS][4];
    LightConstantBlocks::Dir(dir, camera, d);
    LdExpectRow(d[0], {11.0f, 2.0f, 3.0f, 0.25f}, "dir", 0);
    // The light's z axis is (0, 0, 1), so the row carries it negated.
    LdExpectRow(d[1], {0.0f, 0.0f, -1.0f, 0.75f}, "dir", 1);
    LdExpectRow(d[2], {kLdRed, kLdGreen, kLdBlue, 1.0f}, "dir", 2);
    LdExpectRow(d[3], {0, 0, 0, 1}, "dir", 3);
    LdExpectRow(d[4], {0, 0, 0, 1}, "dir", 4);
    LdExpectMatrixRows(d, camera.shader, "dir", 5);

    LightData data;
    // Row 0's w is 1 / range, here 0.1.
    data.range = 10.0f;
    // Half this angle, 45 degrees, gives the 0.70710677 (its cosine) in row 2.
    data.outerConeAngle = 90.0f;
    data.innerConeFraction = 0.5f;
    data.distanceFalloff = 2.0f;
    data.coefficientB = 0.5f;
    data.volumeScale = 1.0f;
    data.coneRadiusScale = 1.0f;
    SpotLightObject spot;
    LdPlaceLight(spot);
    spot.SetConstants(data);
    // A light pointing down its rotated x axis shows that the axis row follows the orientation.
    Matrix44 w = spot.transform;
    // Swapping rows 0 and 2 makes the light's z axis the old x axis (0, 1, 0); row 2 then expects
    // (0, -1, 0), the negated new z axis.
    std::swap(w.m[0], w.m[2]);
    spot.SyncTransform(w);
    float s[LIGHT_SPOT_ROWS][4];
    LightConstantBlocks::Spot(spot, camera, s);
    LdExpectRow(s[0], {11.0f, 2.0f, 3.0f, 0.1f}, "spot", 0);
    LdExpectRow(s[1], {kLdRed, kLdGreen, kLdBlue, 1.0f}, "spot", 1);
    LdExpectRow(s[2], {0.0f, -1.0f, 0.0f, 0.70710677f}, "spot", 2);
    // The inner angle is innerConeFraction 0.5 of the 45 degree half angle, 22.5 degrees, so the
    // factor is 1 / (0.9239 - 0.7071), about 4.61.
    const float cone = 1.0f / (std::cos(22.5f * 0.017453292f) - 0.70710677f);
    // Then coefficientA 0.25, coefficientB 0.5 and 8 as these settings give it.
    LdExpectRow(s[3], {cone, 0.25f, 0.5f, 8.0f}, "spot", 3);
    LdExpectMatrixRows(s, camera.shader, "spot", 4);
}

// Point rows: 0 position with inverseRadius, 1 colour, 2 to 5 the shader matrix, and 6 to 9 a 4x3
// matrix whose w column holds coefficientA, coefficientB, falloffPower and 1.
TEST(LightConstantBlocks, PointRowsCarryTheInverseOfOrientationThenView)
{
    const LightCamera camera = LdCamera();
    PointLightObject point;
    LdPlaceLight(point);
    point.coefficientB = 0.5f;
    point.inverseRadius = 0.2f;
    point.falloffPower = 8.0f;
    float p[LIGHT_POINT_ROWS][4];
    LightConstantBlocks::Point(point, camera, p);
    LdExpectRow(p[0], {11.0f, 2.0f, 3.0f, 0.2f}, "point", 0);
    LdExpectRow(p[1], {kLdRed, kLdGreen, kLdBlue, 1.0f}, "point", 1);
    LdExpectMatrixRows(p, camera.shader, "point", 2);
    EXPECT_EQ(p[6][3], 0.25f);
    EXPECT_EQ(p[7][3], 0.5f);
    EXPECT_EQ(p[8][3], 8.0f);
    // Rows 6-9 map view space back onto the light's axes: (1, 0, 0) on the light's axes is world
    // (0, 1, 0) turned, (10, 1, 0) in view space.
    const float probes[3][2][3] = {{{10, 1, 0}, {1, 0, 0}}, {{9, 0, 0}, {0, 1, 0}}, {{10, 0, 1}, {0, 0, 1}}};
    for (const auto& probe : probes)
    {
        const float* v = probe[0];
        for (int k = 0; k < 3; ++k)
        {
            // A row vector times rows 6 to 8 plus row 9, the translation, gives the point on the
            // light's axes.
            const float back = v[0] * p[6][k] + v[1] * p[7][k] + v[2] * p[8][k] + p[9][k];
            EXPECT_NEAR(back, probe[1][k], 1e-5f) << k;
        }
    }
    EXPECT_NEAR(p[9][3], 1.0f, 1e-6f);
}

// The six colours are scaled by intensity, with entries three and four in swapped places, and the
// stored matrices come back after the camera's reprojection.
TEST(LightConstantBlocks, MatrixLightColoursSwapTheFourthAndFifthAndMatricesAreReprojected)
{
    MatrixLightObject m(nullptr);
    m.intensity = 2.0f;
    m.coefficientA = 0.5f;
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            m.colours[i][k] = float(i * 10 + k);
    float rows[LIGHT_MATRIX_COLOUR_ROWS][4];
    LightConstantBlocks::MatrixColours(m, rows);
    const int order[6] = {0, 1, 2, 4, 3, 5};
    for (int r = 0; r < 6; ++r)
    {
        const float c = float(order[r] * 10);
        // Only row 0 carries coefficientA in w; the others carry 1.
        LdExpectRow(rows[r], {2.0f * c, 2.0f * (c + 1), 2.0f * (c + 2), r == 0 ? 0.5f : 1.0f}, "colours", r);
    }

    const LightCamera camera = LdCamera();
    m.stored[0] = LdTranslation(1.0f, 0.0f, 0.0f);
    m.stored[1] = LdIdentity();
    m.stored[1].m[0][0] = 2.0f;
    // The 7 must not reach the result, so out[2] row 0 is expected to be (2, 0, 0, 0).
    m.stored[1].m[0][3] = 7.0f; // an affine product ignores the projective column
    Matrix44 out[3];
    LightConstantBlocks::MatrixMatrices(m, camera, out);
    // out[0] is the shader matrix byte for byte.
    EXPECT_EQ(std::memcmp(&out[0], &camera.shader, sizeof(Matrix44)), 0);
    // The reprojection acts first: (0, 0, 0) moves by (0, 5, 0), then by the stored (1, 0, 0).
    LdExpectRow(out[1].m[3], {1.0f, 5.0f, 0.0f, 1.0f}, "reprojected first", 3);
    LdExpectRow(out[2].m[0], {2.0f, 0.0f, 0.0f, 0.0f}, "reprojected second", 0);
    // The scale leaves the origin where it was, so only the reprojection's (0, 5, 0) remains in
    // the translation.
    LdExpectRow(out[2].m[3], {0.0f, 5.0f, 0.0f, 1.0f}, "reprojected second", 3);
}

TEST(LightConstantBlocks, ChannelSelectorRows)
{
    // Channels 0 to 3 each give a unit row with the 1 at that channel's column.
    for (uint32_t c = 0; c < 4; ++c)
    {
        const float* row = LightConstantBlocks::ChannelSelector(c);
        ASSERT_NE(row, nullptr);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(row[k], k == c ? 1.0f : 0.0f) << c << k;
    }
    // One past the last channel yields null rather than a row.
    EXPECT_EQ(LightConstantBlocks::ChannelSelector(4), nullptr);
}

namespace
{
// What one appended group holds.
struct LdGroup
{
    std::vector<const uint8_t*> commands;
    const uint8_t* draw;
    const uint8_t* constants;
};

// Skips groups with no draw; list A holds commandCount state commands then the draw, and the
// constant record sits after the draw unless list B exists, where it follows prefixCount prefix
// entries.
std::vector<LdGroup> LdGroups(const RenderLayer& layer)
{
    std::vector<LdGroup> out;
    for (uint32_t i = 0; i < layer.GroupCount(); ++i)
    {
        const RenderGroupHeader* g = layer.Group(i);
        if (!g->drawCount)
            continue;
        LdGroup s;
        s.commands.assign(g->listA, g->listA + g->commandCount);
        s.draw = g->listA[g->commandCount];
        s.constants = g->constantCount ? (g->listB ? g->listB[g->prefixCount] : g->listA[g->commandCount + 1])
                                       : nullptr;
        out.push_back(s);
    }
    return out;
}

// A point light whose on-screen size is given.
struct LdMeasuredPoint : PointLightObject
{
    // Fixed by the test, so the sphere detail levels chosen from it are predictable.
    float ScreenMetric(const CameraRecord&) const override { return metric; }
    float metric = 0.0f;
};

class LightVolumeDrawTest : public NullDisplayTest
{
  protected:
    // Builds three stock shapes, box, cone and sphere, each with a state block told apart by its
    // value and four draw records with distinct counts (k * 10 + l + 1), plus a full-screen quad
    // and separate lighting and marking blocks.
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        resources = DeferredLightResources::Acquire(nullptr);
        ASSERT_NE(resources, nullptr);
        shared.resources = resources;
        for (int k = 0; k < 3; ++k)
        {
            kindBlocks[k] = b.RenderStates({{1, uint32_t(k)}});
            for (int l = 0; l < 4; ++l)
                draws[k][l] = b.DrawPrimitives(4, uint16_t(k * 10 + l + 1), 0);
        }
        // The last number is the shape's draw count: 2 levels for the box, 3 for the cone, 4 for
        // the sphere.
        shared.box = {kindBlocks[0], draws[0], 2};
        shared.cone = {kindBlocks[1], draws[1], 3};
        shared.sphere = {kindBlocks[2], draws[2], 4};
        shared.fullScreenState = b.RenderStates({{9, 9}});
        shared.fullScreenDraw = b.DrawPrimitives(4, 2, 0);
        const float identities[32] = {};
        shared.fullScreenTransform = b.ConstantMatrices(nullptr, identities);
        lighting = b.RenderStates({{0, 6}});
        markingState = b.RenderStates({{0, 7}});
        // Room enough that no case in this fixture runs out of layer space.
        layer.wantedEntryCapacity = 4096;
        layer.arenaSize = 4096;
        layer.Reset(device);
    }
    void TearDown() override
    {
        DeferredLightResources::Release();
        NullDisplayTest::TearDown();
    }
    // Wires a light by hand in place of a material binding: the shared shapes, the lighting block
    // and the marking block; a nonzero passByte gives the marking a setPass block.
    void Ready(LightRenderObject& light, uint8_t passByte = 0)
    {
        light.shared = &shared;
        light.lightingState = lighting;
        light.marking.ownStateBlock = markingState;
        light.marking.SetPassByte(passByte);
    }
    // Mark, light and clear groups of one volume draw.
    void ExpectVolume(const LightRenderObject& light, const LightKindDraw& kind, uint32_t mark, uint32_t lit,
                      uint32_t variant, const char* what)
    {
        const std::vector<LdGroup> g = LdGroups(layer);
        ASSERT_EQ(g.size(), 3u) << what;
        std::vector<const uint8_t*> marking;
        if (light.marking.passByte)
            marking.push_back(light.marking.setPass);
        marking.push_back(kind.stateBlock);
        marking.push_back(markingState);
        EXPECT_EQ(g[0].commands, marking) << what;
        EXPECT_EQ(g[0].draw, kind.drawRecords[mark]) << what;
        // Variant picks a group of three blocks and the low two bits of drawFlags one within it,
        // e.g. variant 1 with drawFlags 0x12 selects StencilTested(5).
        const uint8_t* block = resources->StencilTested(variant * 3 + (light.drawFlags & 3));
        EXPECT_EQ(g[1].commands, (std::vector<const uint8_t*>{block, kind.stateBlock, lighting})) << what;
        EXPECT_EQ(g[1].draw, kind.drawRecords[lit]) << what;
        std::vector<const uint8_t*> clearing = marking;
        // The clear block goes right after setPass when there is one, otherwise first.
        clearing.insert(clearing.begin() + (light.marking.passByte ? 1 : 0), resources->StencilClear());
        EXPECT_EQ(g[2].commands, clearing) << what;
        EXPECT_EQ(g[2].draw, kind.drawRecords[mark]) << what;
        // One transform record, shared by the three draws.
        ASSERT_NE(g[0].constants, nullptr) << what;
        EXPECT_EQ(g[0].constants[0], RC_CONSTANT_MATRICES) << what;
        EXPECT_EQ(g[1].constants, g[0].constants) << what;
        EXPECT_EQ(g[2].constants, g[0].constants) << what;
    }
    // The world matrix the transform record carries (its second matrix, transposed back).
    Matrix44 RecordedWorld(const uint8_t* record)
    {
        Matrix44 t, w;
        std::memcpy(&t, record + rc::CM_PAYLOAD + 64, 64);
        qmMatTranspose(w, t);
        return w;
    }

    RenderBlockBuilder b;
    DeferredLightResources* resources = nullptr;
    LightDrawShared shared;
    const uint8_t* kindBlocks[3];
    const uint8_t* draws[3][4];
    const uint8_t* lighting;
    const uint8_t* markingState;
    RenderLayer layer;
};
} // namespace

TEST_F(LightVolumeDrawTest, PointSphereLevelsFollowTheScreenSize)
{
    struct Case
    {
        float metric;
        bool clipPlanes;
        uint32_t mark, lit;
    };
    const Case cases[] = {{0.1f, false, 2, 1}, {1.0f, false, 3, 2}, {0.01f, false, 0, 0}, {0.1f, true, 3, 1}};
    for (const Case& c : cases)
    {
        layer.Reset(device);
        LdMeasuredPoint light;
        Ready(light);
        light.metric = c.metric;
        light.position = {4.0f, 5.0f, 6.0f};
        light.volumeRadius = 3.0f;
        if (c.clipPlanes)
            light.SetOptionBits(LIGHT_OPTION_CLIP_PLANES);
        light.Draw(&layer, 0);
        ExpectVolume(light, shared.sphere, c.mark, c.lit, 0, "point");
        const Matrix44 w = RecordedWorld(LdGroups(layer)[0].constants);
        // The sphere's world matrix is a uniform scale by volumeRadius 3, placed at the light's
        // position.
        LdExpectRow(w.m[0], {3, 0, 0, 0}, "point world", 0);
        LdExpectRow(w.m[2], {0, 0, 3, 0}, "point world", 2);
        LdExpectRow(w.m[3], {4, 5, 6, 1}, "point world", 3);
    }
}

// The 0x800 flag is what moves the lighting draw to variant 1; the low bits of drawFlags pick the
// block within the variant.
TEST_F(LightVolumeDrawTest, DirAndSpotLevelsVariantsAndPassSelector)
{
    struct Case
    {
        bool spot, clipPlanes;
        uint32_t flag, variant;
        uint8_t volumeMode, passByte;
        uint32_t mark, lit;
    };
    // Levels per case: dir 0 and 0, dir with clip planes marks at 1, spot 1 and 1, spot with clip
    // planes 2 and 2.
    const Case cases[] = {
        {false, false, 0, 0, 1, 0, 0, 0},
        {false, true, 0x800, 1, 2, 0, 1, 0},
        {true, false, 0x800, 1, 0, 0, 1, 1},
        {true, true, 0, 0, 1, 5, 2, 2},
    };
    for (const Case& c : cases)
    {
        layer.Reset(device);
        DirLightObject dir;
        SpotLightObject spot;
        // One reference so the same setup and checks run on either kind.
        LightRenderObject& light = c.spot ? static_cast<LightRenderObject&>(spot) : dir;
        Ready(light, c.passByte);
        light.drawFlags = uint8_t(0x10 | c.volumeMode);
        if (c.clipPlanes)
            light.SetOptionBits(LIGHT_OPTION_CLIP_PLANES);
        // Both objects get their sizes; only the one drawn is read.
        dir.extents[0] = 2.0f;
        dir.extents[1] = 3.0f;
        dir.extents[2] = 4.0f;
        spot.volumeBaseRadius = 5.0f;
        spot.volumeLength = 6.0f;
        LdPlaceLight(light);
        light.Draw(&layer, c.flag);
        ExpectVolume(light, c.spot ? shared.cone : shared.box, c.mark, c.lit, c.variant,
                     c.spot ? "spot" : "dir");
        // The volume is the rotation scaled per axis, placed at the light.
        const Matrix44 w = RecordedWorld(LdGroups(layer)[0].constants);
        // The dir box scales x by extents 2 and z by 4; the spot cone scales x by its base radius
        // 5 and z by its length 6.
        const float sx = c.spot ? 5.0f : 2.0f, sz = c.spot ? 6.0f : 4.0f;
        // Row 0 is the light's x axis (0, 1, 0) scaled by sx.
        LdExpectRow(w.m[0], {0, sx, 0, 0}, "world", 0);
        LdExpectRow(w.m[2], {0, 0, sz, 0}, "world", 2);
        LdExpectRow(w.m[3], {1, 2, 3, 1}, "world", 3);
    }
}

namespace
{
// A view from eye with near plane 1 and unit x and y scales (perspective), or an orthographic one.
RenderViewData LdView(Vec3 eye, bool perspective)
{
    // Perspective maps z to depth (q z - q) / z, which is 0 at z = 1 and 1 at z = 100; the
    // orthographic case keeps z as it is.
    RenderViewData v = {};
    Matrix44 p = {};
    p.m[0][0] = p.m[1][1] = 1.0f;
    if (perspective)
    {
        const float q = 100.0f / 99.0f;
        p.m[2][2] = q, p.m[2][3] = 1.0f, p.m[3][2] = -q;
    }
    else
        p.m[2][2] = p.m[3][3] = 1.0f;
    qmMatTranspose(v.projectionT, p);
    // The view moves the eye to the origin.
    v.view = LdTranslation(-eye.x, -eye.y, -eye.z);
    v.viewProjectionT = v.projectionT;
    v.cameraPosition = {eye.x, eye.y, eye.z, 1.0f};
    return v;
}
} // namespace

// A volume the viewer is clear of lights in one front-faced draw with no mark or clear; the other
// cases fall back to the three-group path as variant 1.
TEST_F(LightVolumeDrawTest, VolumesClearOfTheViewerLightInOneFrontFacedDraw)
{
    struct Case
    {
        const char* what;
        bool spot, perspective;
        Vec3 eye;
        uint8_t volumeMode;
        bool oneDraw;
    };
    // Point: radius 2 at (0, 0, 10). Spot: length 4, base radius 1, from (0, 0, 10) along +z.
    const Case cases[] = {
        {"point far off", false, true, {0, 0, 0}, 1, true},
        {"point, multiplying", false, true, {0, 0, 0}, 0, true},
        {"point, source-alpha blend", false, true, {0, 0, 0}, 2, false},
        {"point inside", false, true, {0, 0, 10}, 1, false},
        {"point within the near plane's reach", false, true, {0, 0, 6.5f}, 1, false},
        {"point, orthographic", false, false, {0, 0, 0}, 1, false},
        {"spot far off", true, true, {0, 0, 0}, 1, true},
        {"spot beside its base", true, true, {0, 0, 14.5f}, 1, false},
        {"spot behind its apex, clear", true, true, {0, 0, 3}, 0, true},
    };
    for (const Case& c : cases)
    {
        layer.Reset(device);
        const RenderViewData view = LdView(c.eye, c.perspective);
        layer.SetView(&view);
        LdMeasuredPoint point;
        // The same levels as the 1.0 case of the first sphere test.
        point.metric = 1.0f; // marking level 3, lighting level 2
        point.volumeRadius = 2.0f;
        SpotLightObject spot;
        spot.volumeLength = 4.0f;
        spot.volumeBaseRadius = 1.0f;
        LightRenderObject& light = c.spot ? static_cast<LightRenderObject&>(spot) : point;
        Ready(light);
        light.SyncTransform(LdTranslation(0.0f, 0.0f, 10.0f));
        light.drawFlags = c.volumeMode;
        // 0x800 puts the three-group cases on variant 1.
        light.Draw(&layer, 0x800);
        const LightKindDraw& kind = c.spot ? shared.cone : shared.sphere;
        // The spot cases expect level 1 for both marking and lighting.
        const uint32_t mark = c.spot ? 1 : 3, lit = c.spot ? 1 : 2;
        if (!c.oneDraw)
        {
            ExpectVolume(light, kind, mark, lit, 1, c.what);
            continue;
        }
        const std::vector<LdGroup> g = LdGroups(layer);
        ASSERT_EQ(g.size(), 1u) << c.what;
        // FrontFaced is indexed by 3 plus the volume mode, e.g. mode 1 selects FrontFaced(4).
        EXPECT_EQ(g[0].commands, (std::vector<const uint8_t*>{resources->FrontFaced(3 + c.volumeMode),
                                                              kind.stateBlock, lighting}))
            << c.what;
        EXPECT_EQ(g[0].draw, kind.drawRecords[mark]) << c.what; // the closer-fitting marking level
        ASSERT_NE(g[0].constants, nullptr) << c.what;
        EXPECT_EQ(g[0].constants[0], RC_CONSTANT_MATRICES) << c.what;
    }
    // The view lives on this stack frame, so the layer drops its pointer before returning.
    layer.SetView(nullptr);
}

// DrawVolume called directly with the full-screen option appends one quad group with the fixture's
// full-screen state, draw and transform, not a marked volume.
TEST_F(LightVolumeDrawTest, FullScreenDirDrawsOneQuadAndNoVolume)
{
    for (uint32_t flag : {0u, 0x800u})
    {
        layer.Reset(device);
        DirLightObject dir;
        // A pass byte of 3 gives the marking a setPass block to hand in as the selector.
        Ready(dir, 3);
        dir.drawFlags = 2;
        dir.SetOptionBits(LIGHT_OPTION_FULL_SCREEN);
        const uint8_t* selector = dir.marking.setPass;
        dir.DrawVolume(&layer, selector, lighting, flag ? 1 : 0);
        const std::vector<LdGroup> g = LdGroups(layer);
        ASSERT_EQ(g.size(), 1u);
        // Unmasked is indexed like the stencil-tested blocks: 3 per variant plus the mode, so flag
        // 1 and mode 2 give Unmasked(5).
        const uint8_t* block = resources->Unmasked((flag ? 3 : 0) + 2);
        EXPECT_EQ(g[0].commands,
                  (std::vector<const uint8_t*>{block, selector, shared.fullScreenState, lighting}));
        EXPECT_EQ(g[0].draw, shared.fullScreenDraw);
        EXPECT_EQ(g[0].constants, shared.fullScreenTransform);
    }
}

// A matrix light marks and clears with the box's level 0 and puts its own block between the
// stencil-tested block and the shape state in the lighting group.
TEST_F(LightVolumeDrawTest, MatrixLightMarksLightsWithItsOwnBlockAndClears)
{
    MatrixLightObject m(nullptr);
    Ready(m);
    const uint8_t* own = b.RenderStates({{4, 4}});
    m.ownStateBlock = own;
    m.world = LdTranslation(1.0f, 2.0f, 3.0f);
    m.Draw(&layer, 0x800);
    const std::vector<LdGroup> g = LdGroups(layer);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].commands, (std::vector<const uint8_t*>{shared.box.stateBlock, markingState}));
    EXPECT_EQ(g[1].commands, (std::vector<const uint8_t*>{resources->StencilTested(4), own,
                                                          shared.box.stateBlock, lighting}));
    EXPECT_EQ(g[2].commands,
              (std::vector<const uint8_t*>{resources->StencilClear(), shared.box.stateBlock, markingState}));
    for (const LdGroup& s : g)
        EXPECT_EQ(s.draw, shared.box.drawRecords[0]);
    // The transform record takes its placement from m.world.
    LdExpectRow(RecordedWorld(g[0].constants).m[3], {1, 2, 3, 1}, "matrix world", 3);
}

// A light with no shared shapes, and one with no lighting block, each append nothing.
TEST_F(LightVolumeDrawTest, UnboundLightsAndAFullArenaDrawNothing)
{
    PointLightObject unbound;
    unbound.Draw(&layer, 0);
    PointLightObject noMaterial;
    Ready(noMaterial);
    noMaterial.lightingState = nullptr;
    noMaterial.Draw(&layer, 0);
    EXPECT_TRUE(LdGroups(layer).empty());

    // A transform record without room drops the whole draw.
    RenderLayer tight;
    tight.wantedEntryCapacity = 4096;
    // 16 bytes, too small for the transform record.
    tight.arenaSize = 16;
    tight.Reset(device);
    PointLightObject point;
    Ready(point);
    point.volumeRadius = 1.0f;
    point.Draw(&tight, 0);
    EXPECT_TRUE(LdGroups(tight).empty());
    // This layer is not the fixture's, so it is released here.
    tight.Release();
}

namespace
{
// One set, name hash 1, with one single-pass material: the least Bind accepts.
Mesh LdOnePassMaterial()
{
    Mesh m;
    MaterialSet set;
    set.nameHash = 1;
    Material pass{};
    pass.passCount = 1;
    set.materials.push_back(pass);
    m.sets.push_back(set);
    return m;
}
} // namespace

using LightMaterialBindingTest = NullDisplayTest;

// Two lights bound to the same material share one MaterialBinding while each holds its own
// resources reference, and counts drop back only as each light is released.
TEST_F(LightMaterialBindingTest, BoundLightsShareBlocksAndShapesUntilTheLastRelease)
{
    Mesh material = LdOnePassMaterial();
    const uint32_t blocks = DeferredLightResources::ReferenceCount();
    const uint32_t live = MaterialBinding::LiveCount();
    PointLightObject a, b;
    ASSERT_TRUE(LightMaterialBinding::Bind(a, 0, &material, nullptr));
    ASSERT_TRUE(LightMaterialBinding::Bind(b, 0, &material, nullptr));
    // One resources reference per light, but only one new live binding.
    EXPECT_EQ(DeferredLightResources::ReferenceCount(), blocks + 2);
    EXPECT_EQ(MaterialBinding::LiveCount(), live + 1);
    EXPECT_EQ(a.materialBinding, b.materialBinding);
    // The lighting state calls the shared binding as a run of one.
    ASSERT_NE(a.lightingState, nullptr);
    EXPECT_EQ(a.lightingState[0], RC_CALL_RUN);
    EXPECT_EQ(rcRead<uint16_t>(a.lightingState, rc::CR_COUNT), 1);
    EXPECT_EQ(rcPointer(a.lightingState, rc::CR_FIRST), a.materialBinding);
    ASSERT_NE(a.shared, nullptr);
    EXPECT_NE(a.shared->resources, nullptr);
    EXPECT_GE(a.shared->sphere.drawCount, 4u);
    EXPECT_NE(a.shared->fullScreenDraw, nullptr);
    EXPECT_EQ(LightMaterialBinding::BoundCount(), 2u);

    LightMaterialBinding::Release(a);
    EXPECT_EQ(a.lightingState, nullptr);
    EXPECT_EQ(a.shared, nullptr);
    LightMaterialBinding::Release(a); // a second release gives nothing back twice
    EXPECT_EQ(DeferredLightResources::ReferenceCount(), blocks + 1);
    // Releasing a leaves b's shapes in place.
    EXPECT_NE(b.shared->sphere.drawRecords[0], nullptr);
    LightMaterialBinding::Release(b);
    EXPECT_EQ(DeferredLightResources::ReferenceCount(), blocks);
    EXPECT_EQ(MaterialBinding::LiveCount(), live);
    EXPECT_EQ(LightMaterialBinding::BoundCount(), 0u);
}

// A marking mesh gives a second binding, and the marking block becomes a run of one calling it
// instead of the lighting binding.
TEST_F(LightMaterialBindingTest, TheMarkingMaterialGivesTheMarkingDrawsTheirState)
{
    Mesh material = LdOnePassMaterial(), marking = LdOnePassMaterial();
    const uint32_t live = MaterialBinding::LiveCount();
    PointLightObject light;
    ASSERT_TRUE(LightMaterialBinding::Bind(light, 0, &material, nullptr, 0, &marking));
    EXPECT_EQ(MaterialBinding::LiveCount(), live + 2);
    const uint8_t* own = light.marking.ownStateBlock;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own[0], RC_CALL_RUN);
    EXPECT_NE(rcPointer(own, rc::CR_FIRST), light.materialBinding);
    EXPECT_EQ(rcPointer(own, rc::CR_FIRST), light.markingBinding);
    EXPECT_EQ(rcPointer(light.lightingState, rc::CR_FIRST), light.materialBinding);
    LightMaterialBinding::Release(light);
    EXPECT_EQ(light.marking.ownStateBlock, nullptr);
    EXPECT_EQ(MaterialBinding::LiveCount(), live);

    // A marking material named but not loaded: the light still binds, its marking runs on the layer's
    // states.
    ASSERT_TRUE(LightMaterialBinding::Bind(light, 0, &material, nullptr, 0x0badf00d));
    EXPECT_EQ(light.marking.ownStateBlock, nullptr);
    EXPECT_EQ(MaterialBinding::LiveCount(), live + 1);
    LightMaterialBinding::Release(light);
    EXPECT_EQ(MaterialBinding::LiveCount(), live);
}

// Both a null mesh and a mesh with no passes make Bind fail without taking references, and the
// unbound light then draws nothing.
TEST_F(LightMaterialBindingTest, AMissingMaterialHoldsNothingAndDrawsNothing)
{
    const uint32_t blocks = DeferredLightResources::ReferenceCount();
    const uint32_t live = MaterialBinding::LiveCount();
    Mesh empty; // no passes: no binding can be built
    for (Mesh* given : {static_cast<Mesh*>(nullptr), &empty})
    {
        PointLightObject light;
        light.volumeRadius = 1.0f;
        EXPECT_FALSE(LightMaterialBinding::Bind(light, 0x12345678, given, nullptr));
        EXPECT_EQ(light.lightingState, nullptr);
        EXPECT_EQ(DeferredLightResources::ReferenceCount(), blocks);
        EXPECT_EQ(MaterialBinding::LiveCount(), live);
        RenderLayer layer;
        layer.wantedEntryCapacity = 1024;
        layer.arenaSize = 1024;
        layer.Reset(device);
        light.Draw(&layer, 0);
        EXPECT_TRUE(LdGroups(layer).empty());
    }
}

// The pass selector record, the second lighting command, depends on kind, operation and placed
// camera count; with no cameras the shadow operations draw nothing, while a plain draw still does.
TEST_F(LightVolumeDrawTest, ShadowedLightsPickTheirPassSelectorByPlacedCameras)
{
    enum Op
    {
        PlainDraw,
        ShadowTerm,
        ShadowBuffer
    };
    struct Case
    {
        uint8_t kind;
        Op op;
        uint8_t count;
        int entry; // -1: nothing drawn
    };
    const Case cases[] = {
        {LIGHT_KIND_SPOT, PlainDraw, 0, 0},   {LIGHT_KIND_SPOT, PlainDraw, 2, 2},
        {LIGHT_KIND_POINT, PlainDraw, 2, 1},  {LIGHT_KIND_DIR, PlainDraw, 3, 3},
        {LIGHT_KIND_SPOT, ShadowTerm, 0, -1}, {LIGHT_KIND_SPOT, ShadowTerm, 2, 9},
        {LIGHT_KIND_POINT, ShadowTerm, 1, 3}, {LIGHT_KIND_DIR, ShadowBuffer, 0, -1},
        {LIGHT_KIND_DIR, ShadowBuffer, 2, 6}, {LIGHT_KIND_POINT, ShadowBuffer, 2, 2},
    };
    const LightData data;
    // Used by the test only as an address to compare with shadowMask afterwards.
    const RenderTarget* mask = reinterpret_cast<const RenderTarget*>(&data);
    for (const Case& c : cases)
    {
        layer.Reset(device);
        // The first argument is true only for the point kind.
        LightShadowPart part(c.kind == LIGHT_KIND_POINT, nullptr, data);
        part.count = c.count;
        ShadowedDirLightObject dir(&part);
        ShadowedPointLightObject point(&part);
        ShadowedSpotLightObject spot(&part);
        // All three lights share the part; the reference picks the one for this case.
        LightRenderObject& light = c.kind == LIGHT_KIND_DIR     ? static_cast<LightRenderObject&>(dir)
                                   : c.kind == LIGHT_KIND_POINT ? static_cast<LightRenderObject&>(point)
                                                                : spot;
        Ready(light);
        dir.extents[0] = dir.extents[1] = dir.extents[2] = 1.0f;
        point.volumeRadius = 1.0f;
        spot.volumeBaseRadius = spot.volumeLength = 1.0f;
        if (c.op == PlainDraw)
            light.Draw(&layer, 0x800);
        else if (c.op == ShadowTerm)
            light.DrawShadowTerm(&layer, mask, 2, 0x800);
        else
            light.DrawWithShadowBuffer(&layer, 1, mask);
        const std::vector<LdGroup> g = LdGroups(layer);
        const std::string what =
            std::to_string(c.kind) + " op " + std::to_string(c.op) + " count " + std::to_string(c.count);
        if (c.entry < 0)
        {
            EXPECT_TRUE(g.empty()) << what;
            continue;
        }
        ASSERT_EQ(g.size(), 3u) << what;
        ASSERT_EQ(g[1].commands.size(), 4u) << what;
        EXPECT_EQ(g[1].commands[1], LightPassSelectorRecord(uint32_t(c.entry))) << what;
        // The record's second byte carries the entry number.
        EXPECT_EQ(g[1].commands[1][1], c.entry) << what;
        // The shadow-buffer term always draws as variant 0.
        const uint32_t variant = c.op == ShadowBuffer ? 0 : 1;
        EXPECT_EQ(g[1].commands[0], resources->StencilTested(variant * 3 + (light.drawFlags & 3))) << what;
        if (c.op != PlainDraw)
        {
            // The expected channel is the one each call was given: 2 for the shadow term, 1 for
            // the shadow buffer.
            const float* row = LightConstantBlocks::ChannelSelector(c.op == ShadowTerm ? 2 : 1);
            EXPECT_EQ(std::vector<float>(light.channelRow, light.channelRow + 4),
                      std::vector<float>(row, row + 4))
                << what;
            EXPECT_EQ(light.shadowMask, mask) << what;
        }
    }
}

namespace
{
// One group of a layer with its prefix (list B before the constant record).
struct LdSubmitted
{
    const uint8_t* draw;
    const uint8_t* firstCommand;
    std::vector<const uint8_t*> prefix;
    const uint8_t* constants;
};

// Like LdGroups, but keeps the list B prefix and the first command so clear draws can be told from
// marking draws.
std::vector<LdSubmitted> LdSubmittedGroups(const RenderLayer& layer)
{
    std::vector<LdSubmitted> out;
    for (uint32_t i = 0; i < layer.GroupCount(); ++i)
    {
        const RenderGroupHeader* g = layer.Group(i);
        if (!g->drawCount)
            continue;
        LdSubmitted s;
        s.draw = g->listA[g->commandCount];
        s.firstCommand = g->commandCount ? g->listA[0] : nullptr;
        if (g->listB)
        {
            s.prefix.assign(g->listB, g->listB + g->prefixCount);
            s.constants = g->listB[g->prefixCount];
        }
        else
            s.constants = g->constantCount ? g->listA[g->commandCount + 1] : nullptr;
        out.push_back(s);
    }
    return out;
}

class LightStencilObjectTest : public ActorModelFixture
{
  protected:
    Matrix44 RecordedWorld(const uint8_t* record)
    {
        Matrix44 t, w;
        std::memcpy(&t, record + rc::CM_PAYLOAD + 64, 64);
        qmMatTranspose(w, t);
        return w;
    }
};
} // namespace

// A light whose data names a stencil model marks and clears with the model's own draws (under the
// light's pose without its volume's scale) around the stock shape's stencil-tested lighting draw, and
// gives the model's table back on release.
TEST_F(LightStencilObjectTest, TheStencilModelMarksAndClearsInPlaceOfTheVolume)
{
    // A model with draws a stock shader handles, unlike Make(1, 1) in the next test.
    ActorModel* model = Make(1, 0);
    ASSERT_NE(model, nullptr);
    Mesh material = LdOnePassMaterial(), marking = LdOnePassMaterial();
    const uint32_t tables = ModelDrawTables::LiveCount(), bindings = MaterialBinding::LiveCount();

    DirLightObject dir;
    dir.extents[0] = 2.0f, dir.extents[1] = 3.0f, dir.extents[2] = 4.0f;
    PointLightObject point;
    point.volumeRadius = 5.0f;
    SpotLightObject spot;
    spot.volumeBaseRadius = 2.0f, spot.volumeLength = 4.0f;
    MatrixLightObject matrix(nullptr);
    struct Case
    {
        const char* what;
        LightRenderObject* light;
        bool rotated;      // the model takes the light's rotation
        bool ownTransform; // the model has a transform record of its own
    };
    const Case cases[] = {
        {"dir", &dir, true, true},
        {"point", &point, false, true},
        {"spot", &spot, true, true},
        {"matrix", &matrix, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LdPlaceLight(*c.light);
        // Reset each pass; only the matrix case reads it.
        matrix.world = LdTranslation(1.0f, 2.0f, 3.0f);
        ASSERT_TRUE(LightMaterialBinding::Bind(*c.light, 0, &material, nullptr, 0, &marking, model));
        EXPECT_TRUE(c.light->OptionByte() & LIGHT_OPTION_STENCIL_OBJECT);
        ASSERT_NE(c.light->stencilObject, nullptr);
        // With the model marking, no marking binding is taken even though a marking mesh is given.
        EXPECT_EQ(c.light->markingBinding, nullptr); // the model marks: no marking material taken
        EXPECT_EQ(MaterialBinding::LiveCount(), bindings + 1);
        EXPECT_EQ(ModelDrawTables::LiveCount(), tables + 1);

        RenderLayer layer;
        layer.wantedEntryCapacity = 4096;
        layer.arenaSize = 4096;
        layer.Reset(device);
        c.light->Draw(&layer, 0);
        const std::vector<LdSubmitted> g = LdSubmittedGroups(layer);
        // The layer holds n model draws, the lighting draw, then the same n draws again as clears,
        // so its size is odd.
        ASSERT_EQ(g.size() % 2, 1u);
        ASSERT_GE(g.size(), 3u);
        const size_t n = g.size() / 2; // the model's draws, before and after the lighting draw
        const DeferredLightResources* r = c.light->shared->resources;
        const uint8_t* tested = r->StencilTested(c.light->drawFlags & LIGHT_DRAW_VOLUME_MODE);
        // The matrix light's lighting draw starts with StencilTested(1) rather than the block its
        // volume mode gives.
        EXPECT_EQ(g[n].firstCommand, c.what == std::string("matrix") ? r->StencilTested(1) : tested);
        EXPECT_TRUE(g[n].prefix.empty());
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(g[i].draw, g[n + 1 + i].draw) << "draw " << i;
            EXPECT_TRUE(g[i].prefix.empty()) << "marking draw " << i;
            EXPECT_EQ(g[n + 1 + i].prefix, (std::vector<const uint8_t*>{r->StencilClear()})) << "clear " << i;
            EXPECT_EQ(g[i].constants, g[0].constants);
            EXPECT_EQ(g[n + 1 + i].constants, g[0].constants);
        }
        // The model draws share one record of their own except for the matrix light, whose model
        // reuses the lighting draw's record.
        EXPECT_EQ(g[0].constants != g[n].constants, c.ownTransform);
        if (c.ownTransform)
        {
            const Matrix44 w = RecordedWorld(g[0].constants);
            // The dir and spot models take the light's rotation while the point's does not; none
            // takes the volume's scale.
            if (c.rotated) // a quarter turn about z, unscaled
                LdExpectRow(w.m[0], {0.0f, 1.0f, 0.0f, 0.0f}, "model", 0);
            else
                LdExpectRow(w.m[0], {1.0f, 0.0f, 0.0f, 0.0f}, "model", 0);
            LdExpectRow(w.m[2], {0.0f, 0.0f, 1.0f, 0.0f}, "model", 2);
            LdExpectRow(w.m[3], {1.0f, 2.0f, 3.0f, 1.0f}, "model", 3);
        }
        // The layer goes before the binding is released.
        layer.Release();

        LightMaterialBinding::Release(*c.light);
        EXPECT_FALSE(c.light->OptionByte() & LIGHT_OPTION_STENCIL_OBJECT);
        EXPECT_EQ(c.light->stencilObject, nullptr);
        EXPECT_EQ(ModelDrawTables::LiveCount(), tables);
        EXPECT_EQ(MaterialBinding::LiveCount(), bindings);
    }
}

TEST_F(LightStencilObjectTest, AStencilModelThatDrawsNothingLeavesTheMarkingMaterial)
{
    // Binding then keeps the marking material, sets no stencil option and adds no draw table.
    ActorModel* drawsNothing = Make(1, 1); // a vertex type no stock shader draws
    ASSERT_NE(drawsNothing, nullptr);
    Mesh material = LdOnePassMaterial(), marking = LdOnePassMaterial();
    const uint32_t tables = ModelDrawTables::LiveCount(), bindings = MaterialBinding::LiveCount();
    PointLightObject point;
    ASSERT_TRUE(LightMaterialBinding::Bind(point, 0, &material, nullptr, 0, &marking, drawsNothing));
    EXPECT_FALSE(point.OptionByte() & LIGHT_OPTION_STENCIL_OBJECT);
    EXPECT_EQ(point.stencilObject, nullptr);
    EXPECT_NE(point.markingBinding, nullptr);
    EXPECT_EQ(ModelDrawTables::LiveCount(), tables);
    LightMaterialBinding::Release(point);
    EXPECT_EQ(MaterialBinding::LiveCount(), bindings);
}
