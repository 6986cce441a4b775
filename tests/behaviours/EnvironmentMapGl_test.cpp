// An environment map on the OpenGL device (headless: SDL's offscreen driver and a software GL): the world's
// pre-render step has the map draw its world into the cube's faces; the face that looks at a red prop
// reads red, the opposite face keeps its clear colour.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Width and height of the offscreen GL display; the cube faces drawn into are a separate 32-pixel
// size set in PlaceMap.
constexpr int kGlSize = 64;
// FaceCentre masks off the top byte, so the face readings compare the low 24 bits: kRed reads back
// as 0xFF0000.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// The vertex layout handed to qdDrawVertices: position, normal, packed colour, then texture
// coordinates, in that order.
struct PlainVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A square of 300 across standing across the x axis at x, facing the origin.
class SquareBehaviour : public CFBehaviour
{
  public:
    SquareBehaviour(uint8_t kindIn, float xIn, uint32_t colourIn)
        : CFBehaviour(nullptr, kindIn), x(xIn), colour(colourIn)
    {
        // Only the render-0 phase is requested, so a face that draws this behaviour reaches it
        // through Render0 and nothing else.
        phaseFlags = PHASE_RENDER0;
    }
    // Counts each call so the tests can tell how many faces drew the square. It sets a camera
    // projection and an identity world matrix so the vertices are used as world positions.
    // Blending and culling are off so the quad shows whichever side faces the cube face's camera.
    void Render0(CFDisplayContext*) override
    {
        ++drawn;
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
        qdSetWorldIdentity();
        qdSetRenderState(QD_RS_BLEND, 0, 0);
        qdSetRenderState(QD_RS_CULL, 0, 0);
        // Strip order is top-near, top-far, bottom-near, bottom-far, giving two triangles that
        // cover y and z from -150 to 150 in the plane at x.
        const PlainVertex quad[4] = {{x, 150, -150, 0, 0, 0, colour, 0, 0},
                                     {x, 150, 150, 0, 0, 0, colour, 1, 0},
                                     {x, -150, -150, 0, 0, 0, colour, 0, 1},
                                     {x, -150, 150, 0, 0, 0, colour, 1, 1}};
        qdDrawVertices(QD_PRIM_TRIANGLE_STRIP, quad, 4);
    }
    float x;
    uint32_t colour;
    int drawn = 0;
};

// SetUp opens the display, begins a frame and installs the map's face drawer and the world's
// pre-render hook. TearDown takes the same steps back in reverse so no later test sees the hooks
// or the display.
class EnvironmentMapGl : public SectorWorld
{
  protected:
    // As a member it is set while the fixture is built, before SetUp opens the display, so SDL
    // picks the offscreen driver.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        SectorWorld::SetUp();
        // Hosts without an OpenGL 3.3 device skip the test rather than fail it.
        if (!OpenGlTestDisplay(kGlSize, kGlSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        // The frame must be open before the pre-render step draws into the cube.
        ASSERT_EQ(qdBeginFrame(), 1);
        world->loadState = 4;
        // The face drawer and the pre-render hook are global, which is why TearDown sets both back
        // to nullptr.
        SetEnvironmentFaceDrawer(EnvironmentMapDrawWorld);
        CFMode_World::SetSectorPreRenderHook(EnvironmentMapsPreRender);
    }
    void TearDown() override
    {
        SetEnvironmentFaceDrawer(nullptr);
        CFMode_World::SetSectorPreRenderHook(nullptr);
        // Behaviours leave their nodes before map.reset() and squares.clear() destroy them, so no
        // node is left holding a freed behaviour.
        if (map)
            map->node->RemoveBehaviour(map.get(), false, false);
        for (auto& s : squares)
            s->node->RemoveBehaviour(s.get(), false, false);
        map.reset();
        // The transforms made with new in Square are released here and the node slot cleared, so
        // the node never points at a released transform.
        for (auto& s : squares)
            if (Transform*& t = s->node->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        squares.clear();
        // qdEndScene runs only when the display opened; a skipped test reaches TearDown without
        // one.
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        SectorWorld::TearDown();
    }
    // Builds a render-0 node that is tested against view frusta, places it at (x, 0, 0) and links
    // it under root. The fixture owns the behaviour through squares and the transform until
    // TearDown.
    SquareBehaviour* Square(uint8_t kind, float x, uint32_t colour)
    {
        // Tested against each face's frustum: a sphere of 150 about the square's centre.
        CFWorldNode* n = MakeNode("square", NODE_RENDER0 | NODE_VIEW_TESTED, true);
        auto* t = new Transform();
        t->SetPosition({x, 0.0f, 0.0f, 1.0f});
        n->CommittedTransform() = t;
        // A radius of 150 matches the square's half-width, so the bounding sphere is the one the
        // frustum test uses.
        n->data->radius[n->slot] = 150.0f;
        squares.push_back(std::make_unique<SquareBehaviour>(kind, x, colour));
        squares.back()->node = n;
        EXPECT_TRUE(n->Behaviours().AddBehaviour(squares.back().get()));
        n->LinkAsChild(root, nullptr);
        return squares.back().get();
    }
    // The map at the origin: a 32-pixel cube, both faces of the x axis in one update, cleared blue.
    void PlaceMap(uint32_t drawMode)
    {
        // The map's node carries no node flags, so the map itself is never drawn into its own
        // faces.
        CFWorldNode* n = MakeNode("map", 0, true);
        map = std::make_unique<CFBehaviourDynamicEnvironmentMap>(n);
        EXPECT_TRUE(n->Behaviours().AddBehaviour(map.get()));
        n->LinkAsChild(root, nullptr);
        EnvironmentMapSettings& s = map->settings;
        s.size = 32;
        // Two faces per update means one pre-render run draws faces 0 and 1 and leaves nextFace at
        // 2.
        s.facesPerUpdate = 2;
        s.flags = ENVMAP_CLEAR_BIT30 | ENVMAP_CLEAR_BIT31;
        s.drawMode = drawMode;
        // Every face gets the same clear colour as R, G, B, A bytes; FaceCentre drops the alpha
        // byte, so a cleared face reads 0x0000FF.
        for (auto& c : s.clearColour)
            c[0] = 0, c[1] = 0, c[2] = 255, c[3] = 127;
        // The two stages run after the settings are filled, and the tests check map->cube right
        // after PlaceMap.
        map->InitialiseStage(world, 0);
        map->InitialiseStage(world, 2);
    }
    // The centre pixel of a cube face as 0xRRGGBB.
    uint32_t FaceCentre(uint32_t face)
    {
        uint16_t w = 0, h = 0;
        uint32_t pitch = 0;
        uint8_t bits = 0, format = 0;
        // On success the lock fills the face's width, height, row pitch in bytes, bits per pixel
        // and format.
        auto* p =
            static_cast<uint8_t*>(qdLockRenderTarget(map->cube, &w, &h, &pitch, &bits, &format, 3, 0, face));
        EXPECT_NE(p, nullptr);
        // After the failed EXPECT, a value no expectation matches is returned without touching the
        // unlock.
        if (!p)
            return 0xDEADu;
        EXPECT_EQ(bits, 32);
        uint32_t v = 0;
        // The offset is row h/2 times the pitch plus column w/2 times 4 bytes; for a 32 x 32 face
        // that is 16 * pitch + 64. memcpy reads the pixel without an unaligned load.
        std::memcpy(&v, p + size_t(h / 2) * pitch + size_t(w / 2) * 4, 4);
        qdUnlockRenderTarget(map->cube, 0, face, 0);
        return v & 0x00FFFFFFu;
    }
    std::unique_ptr<CFBehaviourDynamicEnvironmentMap> map;
    std::vector<std::unique_ptr<SquareBehaviour>> squares;
};
} // namespace

// Two squares sit on opposite sides of the map, but only the prop's kind is drawn by a face in
// draw mode 0.
TEST_F(EnvironmentMapGl, TheFaceTowardsTheRedPropReadsRedTheOppositeTheClearColour)
{
    SquareBehaviour* prop = Square(BK_PROP, 200.0f, kRed);     // face 1 looks along +x at it
    SquareBehaviour* other = Square(BK_USER, -200.0f, kGreen); // not a kind a face draws
    PlaceMap(0);
    ASSERT_NE(map->cube, nullptr);
    // The map adds itself to root's kind list for its kind, which is how the pre-render hook finds
    // it.
    EXPECT_EQ(root->KindList(BK_DYNAMIC_ENVIRONMENT_MAP).size(), 1u);

    world->RunPreRenderBehaviours(); // the frame's faces 0 and 1
    // nextFace advanced by facesPerUpdate (0 + 2).
    EXPECT_EQ(map->nextFace, 2u);
    EXPECT_EQ(CFMode_World::OpenOffscreenRequest(), nullptr) << "the request ended";
    EXPECT_EQ(prop->drawn, 1) << "only the face looking at it draws it";
    EXPECT_EQ(other->drawn, 0);
    EXPECT_EQ(FaceCentre(1), 0xFF0000u) << "the face towards the prop";
    // Face 0 looks toward the green square at -x, but BK_USER is not drawn, so only the clear
    // colour is there.
    EXPECT_EQ(FaceCentre(0), 0x0000FFu) << "the opposite face: the clear colour";
}

TEST_F(EnvironmentMapGl, AMaskedFaceKeepsItsClearColour)
{
    SquareBehaviour* prop = Square(BK_PROP, 200.0f, kRed);
    PlaceMap(0);
    ASSERT_NE(map->cube, nullptr);
    // Six bits for six faces with bit 1 cleared (0x3D), so face 1 is skipped in the update that
    // would draw it.
    map->settings.faceMask = 0x3F & ~0x2u;
    world->RunPreRenderBehaviours();
    // The masked face never draws, so the prop's count stays 0.
    EXPECT_EQ(prop->drawn, 0);
    EXPECT_EQ(FaceCentre(1), 0x0000FFu);
}

TEST_F(EnvironmentMapGl, ADrawingModeMapDrawsTheShownSectorsRenderArrays)
{
    // Draw mode 1 takes what to draw from the sector's render arrays, not from behaviour kinds.
    SquareBehaviour* prop = Square(BK_USER, 200.0f, kRed); // any kind: the arrays hold it
    SquareBehaviour* away = Square(BK_USER, -200.0f, kGreen);
    PlaceMap(1);
    ASSERT_NE(map->cube, nullptr);
    // The flag is set before the arrays are allocated and filled.
    world->worldFlags |= WORLD_OFFSCREEN_VIEWS;
    ASSERT_TRUE(root->AllocateRenderArrays(2));
    // Only the prop goes into the arrays; the green square at -x is left out.
    root->AddToRenderArrays(prop->node);

    // With SECTOR_SHOWN cleared, the first update draws faces 0 and 1 but nothing from this
    // sector.
    root->flags &= ~uint32_t(SECTOR_SHOWN);
    world->RunPreRenderBehaviours(); // faces 0 and 1
    EXPECT_EQ(prop->drawn, 0) << "a sector not shown draws nothing";
    EXPECT_EQ(FaceCentre(1), 0x0000FFu);

    root->flags |= SECTOR_SHOWN;
    // Without rewinding, this run would draw faces 2 and 3 and never return to face 1.
    map->nextFace = 0;
    world->RunPreRenderBehaviours();
    // The count is cumulative: 0 from the first run plus 1 from this one.
    EXPECT_EQ(prop->drawn, 1) << "only the face looking at it draws it";
    EXPECT_EQ(away->drawn, 0) << "not in the arrays";
    EXPECT_EQ(FaceCentre(1), 0xFF0000u);
    EXPECT_EQ(FaceCentre(0), 0x0000FFu);
}
