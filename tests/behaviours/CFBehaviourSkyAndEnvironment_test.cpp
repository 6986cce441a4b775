// Environment-map faces (pairs, the face cycle, the face mask) and the sky box's rules (faces by camera,
// rotation, flares, sun size, glow strength, drawing nothing without faces).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../support/TokenWriter.h"
#include "app/contexts/CFCamera.h"
#include "app/support/Ease.h"
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"
#include "behaviours/CFBehaviourSkyBox.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/WorldNodePools.h"

namespace
{
// Faces handed to the drawer hook, in order; cleared before each frame is checked.
std::vector<uint32_t> gDrawn;
// Installed with SetEnvironmentFaceDrawer so RenderFaces reports which faces it draws. Each test
// that installs it puts nullptr back at its end.
void RecordFace(CFBehaviourDynamicEnvironmentMap*, uint32_t face, const Frustum&)
{
    gDrawn.push_back(face);
}

// For each face k, EnvironmentMapFacePair gives a look direction and an up vector. The directions
// run -x, +x, -y, +y, -z, +z; up is +y except for the y faces, which use -z and +z. The face
// rotation must have the direction as its third row, a second row aligned with up, and mutually
// orthogonal rows.
TEST(EnvironmentMapFaces, PairsGiveOrthonormalRotations)
{
    const float expected[6][2][3] = {{{-1, 0, 0}, {0, 1, 0}},  {{1, 0, 0}, {0, 1, 0}},
                                     {{0, -1, 0}, {0, 0, -1}}, {{0, 1, 0}, {0, 0, 1}},
                                     {{0, 0, -1}, {0, 1, 0}},  {{0, 0, 1}, {0, 1, 0}}};
    for (uint32_t k = 0; k < 6; ++k)
    {
        Vec4 d, u;
        EnvironmentMapFacePair(k, d, u);
        EXPECT_EQ(d.x, expected[k][0][0]);
        EXPECT_EQ(d.y, expected[k][0][1]);
        EXPECT_EQ(d.z, expected[k][0][2]);
        EXPECT_EQ(u.y, expected[k][1][1]);
        EXPECT_EQ(u.z, expected[k][1][2]);
        Matrix44 m;
        EnvironmentMapFaceRotation(k, m);
        EXPECT_FLOAT_EQ(m.m[2][0], d.x); // looks along the direction
        EXPECT_FLOAT_EQ(m.m[2][1], d.y);
        EXPECT_FLOAT_EQ(m.m[2][2], d.z);
        // The up vector's x is not in the table; this dot product checks the whole vector against
        // the second row.
        EXPECT_FLOAT_EQ(m.m[1][0] * u.x + m.m[1][1] * u.y + m.m[1][2] * u.z, 1.0f) << k;
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                EXPECT_NEAR(m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2], 0.0f,
                            1e-6f);
    }
}

// Trace with two faces per update and face 2 masked. Frame one covers faces 0 and 1; frame two
// covers 2 and 3 but draws only 3; frame three covers 4 and 5; then the cycle returns to 0.
// RenderFaces counts faces covered, masked or not, so it returns 2 every time.
TEST(EnvironmentMapFaces, TwoAnUpdateCycleAndTheMaskSkipsDrawing)
{
    SetEnvironmentFaceDrawer(RecordFace);
    CFBehaviourDynamicEnvironmentMap map(nullptr);
    map.settings.facesPerUpdate = 2;
    map.settings.faceMask = 0x3F & ~0x4u; // face 2 cleared, not drawn
    map.InitialiseStage(nullptr, 2);
    EXPECT_EQ(map.cube, nullptr); // no display: no target, the faces still turn
    const std::vector<std::vector<uint32_t>> frames = {{0, 1}, {3}, {4, 5}, {0, 1}};
    const uint32_t next[] = {2, 4, 0, 2};
    for (size_t f = 0; f < frames.size(); ++f)
    {
        gDrawn.clear();
        EXPECT_EQ(map.RenderFaces(), 2u);
        EXPECT_EQ(gDrawn, frames[f]) << f;
        EXPECT_EQ(map.nextFace, next[f]) << f;
    }
    SetEnvironmentFaceDrawer(nullptr);
}

// TargetKind is 10 unless ENVMAP_KIND_ELEVEN is set. In these cases ENVMAP_FORMAT_ONE changes the
// format only at 32 bits: 32 bits gives 4 without it and 1 with it, while 64 bits gives 4 even
// with the flag set.
TEST(EnvironmentMapFaces, TargetFormatAndKind)
{
    CFBehaviourDynamicEnvironmentMap map(nullptr);
    EXPECT_EQ(map.TargetKind(), 10u);
    map.settings.flags = ENVMAP_KIND_ELEVEN;
    EXPECT_EQ(map.TargetKind(), 11u);
    map.settings.bits = 32;
    EXPECT_EQ(map.TargetFormat(), 4);
    map.settings.flags |= ENVMAP_FORMAT_ONE;
    EXPECT_EQ(map.TargetFormat(), 1);
    map.settings.bits = 64;
    EXPECT_EQ(map.TargetFormat(), 4);
}

using EnvironmentMapDisplay = NullDisplayTest;

// With a display the cube target exists. All six faces are covered in one update and each is
// cleared, but only face 0, the single bit in the mask, reaches the drawer.
TEST_F(EnvironmentMapDisplay, MaskedFaceIsClearedNotDrawn)
{
    SetEnvironmentFaceDrawer(RecordFace);
    CFBehaviourDynamicEnvironmentMap map(nullptr);
    map.settings.size = 32;
    map.settings.facesPerUpdate = 6;
    map.settings.faceMask = 0x1;
    map.settings.flags = ENVMAP_CLEAR_BIT31; // the colour clear
    map.InitialiseStage(nullptr, 2);
    ASSERT_NE(map.cube, nullptr);
    gDrawn.clear();
    device->ClearCalls();
    EXPECT_EQ(map.RenderFaces(), 6u);
    EXPECT_EQ(gDrawn, std::vector<uint32_t>{0});
    EXPECT_EQ(DeviceCalls(plGfxCallKind::Clear).size(), 6u);
    SetEnvironmentFaceDrawer(nullptr);
}

// VisibleFaces takes the camera matrix and two view angles. With the identity camera, angles of
// 1.0 and 0.8 drop only -Z (bit 0x20), while 1.3 in the second angle alone or in both keeps all
// six faces.
TEST(SkyBoxRules, FacesDroppedOnlyForNarrowViews)
{
    CFBehaviourSkyBox sky(nullptr);
    TextureHandle* any = reinterpret_cast<TextureHandle*>(&sky);
    for (TextureHandle*& f : sky.faces)
        f = any;
    const Matrix44 lookZ = qmIdentityMatrix; // looking down +z of the sky
    // +Y, -Y, -X, +X, +Z, -Z: only -Z lies behind the camera.
    EXPECT_EQ(sky.VisibleFaces(lookZ, 1.0f, 0.8f), 0x3Fu & ~0x20u);
    EXPECT_EQ(sky.VisibleFaces(lookZ, 1.3f, 1.3f), 0x3Fu);
    EXPECT_EQ(sky.VisibleFaces(lookZ, 1.0f, 1.3f), 0x3Fu);
    // A face without a texture leaves its bit clear even in the widest view: 0x3F minus bit 0 is
    // 0x3E.
    sky.faces[0] = nullptr; // no texture: never drawn
    EXPECT_EQ(sky.VisibleFaces(lookZ, 1.3f, 1.3f), 0x3Eu);
}

// SkyMatrix(time, scale) with the rotation period as constructed only scales, so m[0][0] equals
// the scale of 2 whatever the time. A period of 2 turns once per 120 units, 60 per period unit. At
// 30 that is a quarter turn, with m[0][0] near 0 and m[0][2] near ±1; at 120, m[0][0] is back to
// 1.
TEST(SkyBoxRules, RotationPeriod)
{
    CFBehaviourSkyBox sky(nullptr);
    const Matrix44 fixed = sky.SkyMatrix(37.0f, 2.0f);
    EXPECT_FLOAT_EQ(fixed.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(fixed.m[0][2], 0.0f);
    sky.rotationPeriod = 2.0f; // one turn every 120 units
    const Matrix44 quarter = sky.SkyMatrix(30.0f, 1.0f);
    EXPECT_NEAR(quarter.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(quarter.m[0][2]), 1.0f, 1e-6f);
    const Matrix44 whole = sky.SkyMatrix(120.0f, 1.0f);
    EXPECT_NEAR(whole.m[0][0], 1.0f, 1e-5f);
}

// Flare element 5 has position factor -1, so its centre is the sun's screen offset negated: (120,
// -40) becomes (-120, 40).
TEST(SkyBoxRules, FlaresSunAndGlow)
{
    const SkyFlareElement* e = SkyDefaultFlares();
    EXPECT_EQ(e[5].positionFactor, -1.0f);
    float x = 0.0f, y = 0.0f;
    SkyFlareCentre(e[5], 120.0f, -40.0f, x, y);
    EXPECT_EQ(x, -120.0f); // mirrored through the screen centre
    EXPECT_EQ(y, 40.0f);
    CFBehaviourSkyBox sky(nullptr);
    EXPECT_EQ(sky.elementCount, 7);
    // The glow alpha stays below half the strength given: 255 gives 127 and 128 gives 63.
    sky.SetGlowStrength(255);
    EXPECT_EQ(sky.glowColour[3], 127);
    sky.SetGlowStrength(128);
    EXPECT_EQ(sky.glowColour[3], 63);
    // Far 1000, 25 pixels, 90 degrees on a 600-high viewport.
    EXPECT_NEAR(SkySunSize(1000.0f, 25.0f, QM_HALF_PI, 600.0f),
                1000.0f * 0.57735026f * 0.98f * 0.99f * 25.0f / 300.0f, 1e-3f);
    Vec4 point, dir;
    // From an eye at the origin with distance 100, the sun lies 45 degrees up toward -z. The point
    // is placed 99 along that direction, so its y is 99 × sqrt(0.5), about 70.0.
    sky.SunPosition({0, 0, 0, 1}, 100.0f, point, dir);
    EXPECT_NEAR(dir.y, std::sqrt(0.5f), 1e-6f); // 45 degrees up
    EXPECT_NEAR(dir.z, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(point.y, 99.0f * std::sqrt(0.5f), 1e-4f);
}

using SkyBoxDisplay = NullDisplayTest;

// BuildGeometry succeeds without textures, yet with every face null neither render pass issues a
// device call.
TEST_F(SkyBoxDisplay, NoFaceTextureDrawsNothingAndSetsNoState)
{
    CFBehaviourSkyBox sky(nullptr);
    ASSERT_TRUE(sky.BuildGeometry());
    device->ClearCalls();
    sky.Render1(nullptr);
    sky.Render0(nullptr);
    EXPECT_TRUE(device->calls.empty());
}
} // namespace

namespace
{
// SkyFlareQuads writes six vertices per element and returns the vertex count, so seven elements
// give 42. It returns 0 when the strength is 0, or when the buffer holds fewer than 42 vertices,
// as the capacity of 10 shows.
TEST(SkyBoxRules, FlareQuadsMirrorAndFade)
{
    SkyVertex v[64];
    const SkyFlareElement* e = SkyDefaultFlares();
    EXPECT_EQ(SkyFlareQuads(v, 64, e, 7, 100.0f, 50.0f, 0.0f), 0u); // no strength
    EXPECT_EQ(SkyFlareQuads(v, 10, e, 7, 100.0f, 50.0f, 1.0f), 0u); // no room
    ASSERT_EQ(SkyFlareQuads(v, 64, e, 7, 100.0f, 50.0f, 1.0f), 42u);
    // Element 5 (90 pixels, factor -1): centred at (-100, -50), atlas cell 1 (right half).
    const SkyVertex* q = &v[5 * 6];
    EXPECT_FLOAT_EQ((q[0].position[0] + q[5].position[0]) * 0.5f, -100.0f);
    EXPECT_FLOAT_EQ((q[0].position[1] + q[5].position[1]) * 0.5f, -50.0f);
    EXPECT_FLOAT_EQ(q[1].position[0] - q[0].position[0], 180.0f);
    EXPECT_FLOAT_EQ(q[0].uv[0], 0.5f);
    // The alpha is trunc(127.99 × strength) halved: at strength 1 that is 127 >> 1 = 63, and at
    // 0.5 it is 63 >> 1 = 31.
    EXPECT_EQ(q[0].colour >> 24, (uint32_t(127.99f) >> 1) & 0x7F);
    SkyFlareQuads(v, 64, e, 7, 100.0f, 50.0f, 0.5f);
    EXPECT_EQ(v[0].colour >> 24, uint32_t(31)); // trunc(63.995) >> 1
}
} // namespace

namespace
{
// A sky box record turning 2 periods, sides from 0.1 to 0.9, the sun sprite, glow and flares all `lens`,
// faces and textures named 0x1001 to 0x1008.
void WriteSkyRecord(TokenWriter& w, int32_t lens)
{
    // Every lens token is the lens argument, so passing 1 sets all three lens flags and passing 0
    // sets none, as the tests below expect.
    w.Float(2.0f).Float(0.1f).Float(0.9f).Int(10).Int(20).Int(30).Int(127).Int(lens).Float(30.0f).Int(0);
    w.Float(90.0f).Float(30.0f).Int(lens).Int(100).Int(110).Int(120).Int(255).Int(lens).Int(0);
    // Eight hashes close the record; the test below reads the sixth as faceNames[5] and the eighth
    // as flareName.
    for (uint32_t h = 1; h <= 8; ++h)
        w.Hex(0x1000 + h);
}

// A full binary record loads with loadState 0; the same bytes cut six short fail with loadState 2.
TEST(SkyBoxRecord, LoadsItsValuesAndStopsOnADamagedRecord)
{
    TokenWriter w(TokenWriter::Binary);
    WriteSkyRecord(w, 1);
    {
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
        CFBehaviourSkyBox sky(nullptr);
        sky.Load(&s);
        EXPECT_EQ(s.loadState, 0);
        EXPECT_EQ(sky.rotationPeriod, 2.0f);
        EXPECT_EQ(sky.skyColour[2], 30);
        EXPECT_EQ(sky.lensFlags, SKY_SUN_SPRITE | SKY_GLOW | SKY_FLARES);
        EXPECT_EQ(sky.sunSizePixels, 30.0f);
        EXPECT_EQ(sky.sunElevation, 30.0f);
        EXPECT_EQ(sky.glowColour[3], 127);
        EXPECT_EQ(sky.faceNames[5], 0x1006u);
        EXPECT_EQ(sky.flareName, 0x1008u);
        EXPECT_FLOAT_EQ(sky.vertices[8].uv[1], 0.1f); // side faces take the top and bottom
        EXPECT_FLOAT_EQ(sky.vertices[10].uv[1], 0.9f);
    }
    TokenStream cut(nullptr, w.Bytes().data(), w.Size() - 6, TOKEN_BINARY);
    CFBehaviourSkyBox sky(nullptr);
    sky.Load(&cut);
    EXPECT_EQ(cut.loadState, 2);
}
} // namespace

namespace
{
TEST_F(SkyBoxDisplay, FacesDrawnByTheCamerasFieldOfView)
{
    CFCamera camera;
    CurrentCamera = &camera;
    CFBehaviourSkyBox sky(nullptr);
    ASSERT_TRUE(sky.BuildGeometry());
    device->ClearCalls();
    sky.Render1(nullptr); // no face texture: nothing drawn, no state set
    EXPECT_TRUE(device->calls.empty());

    TextureHandle* white = qdGetWhiteTexture();
    ASSERT_NE(white, nullptr);
    // Every face is bound to the white texture, so each visible face counts one draw call.
    for (TextureHandle*& f : sky.faces)
        f = white;
    const struct
    {
        float fovH, fovV; // degrees
        size_t draws;
    } cases[] = {{74.5f, 74.5f, 6}, {60.0f, 45.0f, 5}}; // 1.3 radians: none dropped; narrower: -Z behind
    for (const auto& c : cases)
    {
        camera.SetFieldOfView(c.fovH, c.fovV, EASE_AT_ONCE, 0.0f);
        device->ClearCalls();
        sky.Render1(nullptr);
        EXPECT_EQ(DeviceCalls(plGfxCallKind::DrawPrimitive).size(), c.draws) << c.fovH;
    }
    CurrentCamera = nullptr;
}
} // namespace

// Activate binds the face, sun and flare textures by looking up their name hashes among registered
// textures. A name with no resource leaves its slot null, and the unset flare name gives no flare
// texture. VisibleFaces then keeps only faces 0 and 3 (bits 0x1 and 0x8), and Deactivate clears
// every face.
TEST(SkyBoxRules, FacesBindByNameOnActivation)
{
    // Two face textures of the current language are held; the other names find nothing.
    QkResourceRecord top, side;
    top.type = side.type = QK_RES_TEXTURE;
    top.nameHash = qkNameHash("sky_top_test");
    side.nameHash = qkNameHash("sky_side_test");
    // The records are not owned and live on the stack; each is released from the table before the
    // test returns.
    top.flags = side.flags = QK_RESF_NOT_OWNED;
    qkAddResource(&top, 0, 0, 0);
    qkAddResource(&side, 0, 0, 0);
    CFBehaviourSkyBox sky(nullptr);
    sky.faceNames[0] = top.nameHash;
    sky.faceNames[3] = side.nameHash;
    sky.faceNames[4] = qkNameHash("sky_missing_test");
    sky.sunName = side.nameHash;
    sky.Activate(nullptr, nullptr, nullptr);
    const TextureHandle* expected[6] = {reinterpret_cast<TextureHandle*>(&top),  nullptr, nullptr,
                                        reinterpret_cast<TextureHandle*>(&side), nullptr, nullptr};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(sky.faces[k], expected[k]) << k;
    EXPECT_EQ(sky.sunTexture, reinterpret_cast<TextureHandle*>(&side));
    EXPECT_EQ(sky.flareTexture, nullptr);
    EXPECT_EQ(sky.VisibleFaces(qmIdentityMatrix, 1.3f, 1.3f), 0x9u) << "only bound faces are drawn";
    sky.Deactivate();
    for (TextureHandle* f : sky.faces)
        EXPECT_EQ(f, nullptr);
    qkReleaseResource(&top);
    qkReleaseResource(&side);
}

namespace
{
// Resets node hooks and sets up the node pools before CFWorldNode::Create is used, then shuts the
// pools down after each test.
class SkyBoxNode : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
    }
    void TearDown() override { WorldNodePoolsShutdown(); }
};

// The node carries what its draw list looks for: Render1, Render2 with a lens flag, counted in view.
TEST_F(SkyBoxNode, ALoadedSkyJoinsItsNodesDrawPasses)
{
    const struct
    {
        int32_t lens;
        bool render2;
    } cases[] = {{0, false}, {1, true}};
    // With lens 0 no lens flag is set, so only Render1 is expected; lens 1 adds Render2.
    for (const auto& c : cases)
    {
        CFWorldNode* node = CFWorldNode::Create(true);
        ASSERT_NE(node, nullptr);
        // VIEW_TESTED is set beforehand so the test shows Load clearing it while setting IN_VIEW.
        node->FeatureFlags() |= NODE_VIEW_TESTED;
        {
            CFBehaviourSkyBox sky(node);
            TokenWriter w(TokenWriter::Binary);
            WriteSkyRecord(w, c.lens);
            TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
            sky.Load(&s);
            ASSERT_EQ(s.loadState, 0);
            const uint32_t f = node->FeatureFlags();
            EXPECT_TRUE(f & NODE_RENDER1) << c.lens;
            EXPECT_EQ((f & NODE_RENDER2) != 0, c.render2) << c.lens;
            EXPECT_TRUE(f & NODE_IN_VIEW) << c.lens;
            EXPECT_FALSE(f & NODE_VIEW_TESTED) << c.lens;
        }
        node->Release();
    }
}
} // namespace

// A face whose texture is registered after Activate stays null until the next Render1. That call
// looks the name up again and binds it even with no current camera.
TEST(SkyBoxRules, AFaceLoadedAfterActivationBindsAtItsFirstDraw)
{
    CFBehaviourSkyBox sky(nullptr);
    QkResourceRecord late;
    late.type = QK_RES_TEXTURE;
    late.nameHash = qkNameHash("sky_late_test");
    late.flags = QK_RESF_NOT_OWNED;
    sky.faceNames[2] = late.nameHash;
    sky.Activate(nullptr, nullptr, nullptr);
    EXPECT_EQ(sky.faces[2], nullptr); // its package is not in yet
    qkAddResource(&late, 0, 0, 0);
    sky.Render1(nullptr); // no camera: bound, nothing drawn
    EXPECT_EQ(sky.faces[2], reinterpret_cast<TextureHandle*>(&late));
    sky.Deactivate();
    qkReleaseResource(&late);
}
