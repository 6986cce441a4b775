// Texture, pie-chart, video and texture-box overlays on the null device: sampler states, blending, the
// scrubbed clock, wedges and the nine cells.
#include "KeyedClassDouble.h"
#include "OverlayFixture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdRenderState.h"
#include "display/qdMaterial.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "registry/ParamKinds.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "world/CFEntityClass.h"

using namespace tarsktech::overlay;

namespace
{

class TextureOverlays : public OverlayFixture
{
  protected:
    int32_t Draws() const
    {
        int32_t n = 0;
        for (const plGfxCall& c : device->calls)
            n += c.kind == plGfxCallKind::DrawPrimitiveUP;
        return n;
    }
};

TEST_F(TextureOverlays, AddressingAndBlending)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<BehaviourTextureOverlay>("tarsktech::overlay::BehaviourTextureOverlay", set->node);
    TextureHandle* t = qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(o->blendMode, 4u); // no blending until data says otherwise
    o->blendMode = 0;
    o->SetTextureHandle(t);
    const struct
    {
        float u0, v0, u1, v1;
        uint32_t state;
    } cases[] = {
        {0, 0, 1, 1, 3}, {0, 0, 2, 1, 2}, {0, 0, 1, 2, 1}, {0, 0, 2, 2, 0}, {0.5f, 0.25f, 1, 0.75f, 3}};
    for (const auto& c : cases)
    {
        o->SetTextureRect(c.u0, c.v0, c.u1, c.v1);
        o->DrawOverlay();
        EXPECT_EQ(qdGetSamplerState(0, 1, nullptr), c.state) << c.u1 << " " << c.v1;
        EXPECT_EQ(o->vertices[3].u, c.u1);
        EXPECT_EQ(o->vertices[3].v, c.v1);
    }
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 1u);
    o->blendMode = 4;
    device->ClearCalls();
    o->DrawOverlay();
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), 4u);
    EXPECT_EQ(Draws(), 1);
    // The quad: top-left, bottom-left, top-right, bottom-right about the centre pivot.
    EXPECT_EQ(o->vertices[0].x, -50.0f);
    EXPECT_EQ(o->vertices[0].y, 25.0f);
    EXPECT_EQ(o->vertices[3].x, 50.0f);
    EXPECT_EQ(o->vertices[3].y, -25.0f);
    o->SetTextureHandle(nullptr);
    qdReleaseTexture(t);
}

// A negative speed makes the clock the time value: altering the time scrubs the animation.
TEST_F(TextureOverlays, NegativeSpeedScrubs)
{
    auto* o = new BehaviourTextureOverlay(Node(nullptr));
    made.push_back(o);
    o->node->AddBehaviour(o);
    o->ResetValuesFromNode();
    o->values[OVERLAY_SPEED].value = -1.0f;
    o->values[OVERLAY_TIME].value = 2.5f;
    EXPECT_EQ(o->AdvanceOverlayAnimationTime(), 2500u);
    o->values[OVERLAY_TIME].value = 0.75f;
    EXPECT_EQ(o->AdvanceOverlayAnimationTime(), 750u);
    o->values[OVERLAY_SPEED].value = 2.0f;
    SetActionListFrameStep(0.5f);
    EXPECT_EQ(o->AdvanceOverlayAnimationTime(), 1000u);
    EXPECT_EQ(o->AdvanceOverlayAnimationTime(), 2000u);
    SetActionListFrameStep(0.0f);
}

// Pie wedges: (start, end) -> triangles; each triangle is the centre and two rim points.
TEST_F(TextureOverlays, PieWedges)
{
    auto* pie = new BehaviourPieChartOverlay(Node(nullptr));
    made.push_back(pie);
    pie->node->AddBehaviour(pie);
    pie->width = 100.0f, pie->height = 60.0f, pie->pivotX = pie->pivotY = 0.5f;
    constexpr float r = 0.70710677f;
    const struct
    {
        float start, end;
        int32_t vertices;
    } cases[] = {{0, 90, 3},   {0, 360, 12}, {45, 100, 6}, {0, 720, 12},
                 {-10, -1, 0}, {100, 50, 0}, {0, 30, 3}};
    OverlayVertex v[12];
    for (const auto& c : cases)
    {
        pie->startAngle = c.start, pie->endAngle = c.end;
        EXPECT_EQ(pie->BuildWedge(v), c.vertices) << c.start << ".." << c.end;
    }
    pie->startAngle = 0, pie->endAngle = 90;
    ASSERT_EQ(pie->BuildWedge(v), 3);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_NEAR(v[1].x, 0.0f, 1e-5f); // straight above the centre
    EXPECT_FLOAT_EQ(v[1].y, r * 60.0f);
    EXPECT_FLOAT_EQ(v[2].x, r * 100.0f); // straight to its right
    EXPECT_NEAR(v[2].y, 0.0f, 1e-4f);
    // The full circle: a diamond with its tips at those distances.
    pie->endAngle = 360;
    ASSERT_EQ(pie->BuildWedge(v), 12);
    EXPECT_NEAR(v[5].y, -r * 60.0f, 1e-4f);
    EXPECT_NEAR(v[8].x, -r * 100.0f, 1e-4f);
    // Drawn: one triangle list; an end below 0 draws nothing.
    device->ClearCalls();
    pie->DrawOverlay();
    EXPECT_EQ(Draws(), 1);
    pie->endAngle = -5;
    device->ClearCalls();
    pie->DrawOverlay();
    EXPECT_EQ(Draws(), 0);
}

// Border 0 and fraction 0: nine plain parts of one quad, texture coordinates 0..1 split the same way.
TEST_F(TextureOverlays, TextureBoxCells)
{
    auto* box = new BehaviourTextureBoxOverlay(Node(nullptr));
    made.push_back(box);
    box->node->AddBehaviour(box);
    box->width = 90.0f, box->height = 30.0f;
    EXPECT_EQ(box->border, 5.0f);
    EXPECT_EQ(box->borderFraction, 0.5f);
    EXPECT_EQ(box->blendMode, 4u);
    box->border = 0.0f, box->borderFraction = 0.0f;
    box->BuildCells();
    for (int32_t cell = 0; cell < 9; ++cell)
    {
        const OverlayVertex* q = &box->vertices[cell * 4];
        const bool middle = cell == 4;
        (void)middle;
        for (int32_t k = 0; k < 4; ++k)
        {
            EXPECT_GE(q[k].x, 0.0f);
            EXPECT_LE(q[k].x, 90.0f);
            EXPECT_NEAR(q[k].u, q[k].x / 90.0f, 1e-6f);
            EXPECT_NEAR(q[k].v, -q[k].y / 30.0f, 1e-6f);
        }
    }
    // A border: corners keep their size, v grows downwards.
    box->border = 10.0f, box->borderFraction = 0.25f;
    box->BuildCells();
    EXPECT_FLOAT_EQ(box->vertices[2].x, 10.0f);  // cell 0's right edge
    EXPECT_FLOAT_EQ(box->vertices[1].y, -10.0f); // cell 0's bottom edge
    EXPECT_FLOAT_EQ(box->vertices[2].u, 0.25f);
    EXPECT_FLOAT_EQ(box->vertices[8 * 4 + 3].x, 90.0f);
    EXPECT_FLOAT_EQ(box->vertices[8 * 4 + 3].v, 1.0f);
    device->ClearCalls();
    box->DrawOverlay();
    EXPECT_EQ(Draws(), 9);
    EXPECT_EQ(qdGetSamplerState(0, 1, nullptr), 3u);
}

// A loaded material draws the quad once per material of its current set with the overlay's texture; an
// unloaded one (its package not in yet) leaves the plain textured quad.
TEST_F(TextureOverlays, LoadedMaterialsDrawTheirPasses)
{
    BehaviourOverlaySet* set = MakeSet();
    auto* o = Overlay<BehaviourTextureOverlay>("tarsktech::overlay::BehaviourTextureOverlay", set->node);
    TextureHandle* t = qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    o->SetTextureHandle(t);
    Mesh mesh;
    mesh.type = QD_RES_MATERIAL;
    mesh.sets.resize(1);
    mesh.sets[0].materials.resize(2);
    auto* material = new CFMaterialResource(0, qkNameHash("glow"));
    material->m_record = &mesh;
    o->material = material; // the overlay holds the one reference
    const struct
    {
        const char* name;
        bool loaded;
        size_t materials;
        int draws;
    } cases[] = {{"not loaded", false, 2, 1}, {"two materials", true, 2, 2}, {"one material", true, 1, 1}};
    for (const auto& c : cases)
    {
        material->m_flags = c.loaded ? (material->m_flags | RESF_LOADED) : (material->m_flags & ~RESF_LOADED);
        mesh.sets[0].materials.resize(c.materials);
        EXPECT_EQ(o->LoadedMaterial() != nullptr, c.loaded) << c.name;
        device->ClearCalls();
        o->DrawOverlay();
        EXPECT_EQ(Draws(), c.draws) << c.name;
    }
    material->m_record = nullptr; // the mesh is the test's
    material->m_flags &= ~RESF_LOADED;
    o->material = nullptr;
    material->Release();
    qdReleaseTexture(t);
}

// The pie's angles are read by key from a pie-chart class of the present layout; a class of the old
// layout, or one that is no pie chart, leaves them.
TEST_F(TextureOverlays, PieAnglesFromTheClass)
{
    auto* pie = new BehaviourPieChartOverlay(Node(nullptr));
    made.push_back(pie);
    pie->node->AddBehaviour(pie);
    using V = KeyedClassDouble::Value;
    const struct
    {
        const char* name;
        const char* engineClass;
        uint32_t layout; // 0: the engine's
        std::vector<V> values;
        float start, end;
    } cases[] = {
        {"both",
         "PieChartOverlay",
         0,
         {{"m_endAngle", PK_FLOAT, 100, ""}, {"m_startAngle", PK_FLOAT, 45, ""}},
         45,
         100},
        {"the start only", "PieChartOverlay", 0, {{"m_startAngle", PK_FLOAT, 30, ""}}, 30, -2},
        {"other keys",
         "PieChartOverlay",
         0,
         {{"m_uLeft", PK_FLOAT, 5, ""}, {"m_angle", PK_FLOAT, 6, ""}},
         -1,
         -2},
        {"the old layout", "PieChartOverlay", 0xe26129f1u, {{"m_startAngle", PK_FLOAT, 30, ""}}, -1, -2},
        {"not a pie chart", "WorldNodeTextureOverlay", 0, {{"m_startAngle", PK_FLOAT, 30, ""}}, -1, -2},
    };
    for (const auto& c : cases)
    {
        pie->startAngle = -1, pie->endAngle = -2;
        KeyedClassDouble data(c.engineClass, c.values, c.layout);
        pie->entityClass = &data;
        pie->ApplyParameters(&data, nullptr);
        pie->entityClass = nullptr;
        EXPECT_EQ(pie->startAngle, c.start) << c.name;
        EXPECT_EQ(pie->endAngle, c.end) << c.name;
    }
    pie->startAngle = -1;
    pie->ApplyParameters(nullptr, nullptr); // no class at all
    EXPECT_EQ(pie->startAngle, -1);
}

// The video's name is the class's m_videoName: kept to 64 characters, names leaving the data roots refused.
TEST_F(TextureOverlays, VideoNameFromTheClass)
{
    auto* video = new BehaviourVideoTextureOverlay(Node(nullptr));
    made.push_back(video);
    video->node->AddBehaviour(video);
    const std::string longName = std::string(64, 'v') + "tail";
    using V = KeyedClassDouble::Value;
    const struct
    {
        const char* name;
        std::vector<V> values;
        uint32_t hash;
    } cases[] = {
        {"the name",
         {{"m_startAngle", PK_STRING, 0, "other"}, {"m_videoName", PK_STRING, 0, "movies/intro"}},
         qkNameHash("movies/intro")},
        {"cut to 64", {{"m_videoName", PK_STRING, 0, longName}}, qkNameHash(std::string(64, 'v').c_str())},
        {"outside the roots", {{"m_videoName", PK_STRING, 0, "../secret"}}, 0},
        {"empty", {{"m_videoName", PK_STRING, 0, ""}}, 0},
        {"not a string", {{"m_videoName", PK_FLOAT, 3, ""}}, 0x1234},
        {"no name", {{"m_uLeft", PK_FLOAT, 3, ""}}, 0x1234},
    };
    for (const auto& c : cases)
    {
        video->videoHash = 0x1234;
        KeyedClassDouble data("VideoTextureOverlay", c.values);
        video->entityClass = &data;
        video->ApplyParameters(&data, nullptr);
        video->entityClass = nullptr;
        EXPECT_EQ(video->videoHash, c.hash) << c.name;
    }
}

TEST_F(TextureOverlays, VideoWithoutStreamDrawsNothing)
{
    auto* video = new BehaviourVideoTextureOverlay(Node(nullptr));
    made.push_back(video);
    video->node->AddBehaviour(video);
    EXPECT_TRUE(video->SetVideoName("movies/intro"));
    EXPECT_FALSE(video->SetVideoName("../secret"));
    EXPECT_FALSE(video->SetVideoName("/etc/passwd"));
    EXPECT_EQ(video->videoHash, 0u);
    device->ClearCalls();
    video->DrawOverlay();
    EXPECT_EQ(Draws(), 0);
    TextureHandle* t = qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr);
    video->SetTextureHandle(t);
    video->DrawOverlay();
    EXPECT_EQ(Draws(), 1);
    video->SetTextureHandle(nullptr);
    qdReleaseTexture(t);
}

} // namespace
