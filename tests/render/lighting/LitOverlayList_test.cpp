// The lit world's 2D draw list: the overlay pass draws the main sector's shown screen overlays through
// their renderables into its layer, and their sets' draw then skips exactly those.
#include "behaviours/overlay/OverlayFixture.h"

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdMaterial.h"
#include "display/qdTexture.h"
#include "render/DynamicContainers.h"
#include "render/MultiMethodMeshOverlay.h"
#include "render/MultiMethodTextureBoxOverlay.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/RenderClasses.h"
#include "render/RenderLayer.h"
#include "render/lighting/LitOverlayList.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "world/Sector.h"

#include <algorithm>
#include <memory>

namespace lit = tarsktech::lighting;
using namespace tarsktech::overlay;
using namespace tarsktech::engine::render;

namespace
{
constexpr const char* kLolTextureClass = "tarsktech::engine::render::MultiMethodTextureOverlay";
constexpr const char* kLolBoxClass = "tarsktech::engine::render::MultiMethodTextureBoxOverlay";
constexpr const char* kLolMeshClass = "tarsktech::engine::render::MultiMethodMeshOverlay";

class LitOverlayList : public OverlayFixture
{
  protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(RegisterOverlayRendererClasses());
        AcquireFormatContainers();
        AcquireDynamicContainers();
        LockFormatContainers();
        layer = std::make_unique<RenderLayer>();
        layer->wantedEntryCapacity = 1 << 12;
        layer->arenaSize = 1 << 14;
        layer->Reset(device);
        texture = qdCreateTexture(nullptr, 16, 16, 1, 1, 0, 1, nullptr);
        mode = std::make_unique<lit::LitWorldMode>("mode::Lit");
        sector = std::make_unique<Sector>("main", nullptr, mode.get());
        mode->mainSector = sector.get();
        lit::InstallLitOverlayList();
    }
    void TearDown() override
    {
        lit::RemoveLitOverlayList();
        for (CFBehaviour* b : listed)
            sector->RemoveFromKindList(b);
        if (mode)
            mode->mainSector = nullptr;
        sector.reset();
        mode.reset();
        layer.reset();
        UnlockFormatContainers();
        UnlockDynamicContainers(1);
        ReleaseDynamicContainers();
        ReleaseFormatContainers();
        OverlayFixture::TearDown();
        if (texture)
            qdReleaseTexture(texture);
    }
    template <class T> T* Listed(const char* className, CFWorldNode* parent)
    {
        T* o = Overlay<T>(className, parent);
        o->UpdateOverlayTransform();
        o->PostUpdate();
        sector->AddToKindList(o);
        listed.push_back(o);
        return o;
    }
    // The pass's draw of the list: the items the installed source gives, drawn into the test's layer.
    void RunPass(uint32_t mask)
    {
        uint32_t count = 0;
        const lit::OverlayDrawItem* const* items = lit::LitOverlayList(mode.get(), &count);
        lit::LightingPass pass;
        pass.layers.PushBack(layer.get());
        pass.layerMask = mask;
        pass.DrawOverlays(nullptr, nullptr, nullptr, items, count);
    }
    uint32_t LayerDraws() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < layer->GroupCount(); ++i)
            n += layer->Group(i)->drawCount;
        return n;
    }
    uint32_t DeviceDraws() const
    {
        return uint32_t(std::count_if(device->calls.begin(), device->calls.end(), [](const plGfxCall& c) {
            return c.kind == plGfxCallKind::DrawPrimitive || c.kind == plGfxCallKind::DrawPrimitiveUP;
        }));
    }

    std::unique_ptr<RenderLayer> layer;
    std::unique_ptr<lit::LitWorldMode> mode;
    std::unique_ptr<Sector> sector;
    std::vector<CFBehaviour*> listed;
    TextureHandle* texture = nullptr;
};
} // namespace

// The pass takes a set's overlays in the set's draw order up to the first one only the set can draw (an
// unbound renderable, a mesh, a clipped or a world-space overlay), so that nothing changes place on
// screen; the set's draw then leaves out exactly those the layer holds.
TEST_F(LitOverlayList, ThePassTakesTheDrawOrdersLeadAndTheSetSkipsIt)
{
    enum Kind
    {
        Bound,
        Unbound,
        Box,
        Clipped,
        World,
        Hidden,
        Mesh
    };
    const struct
    {
        const char* name;
        Kind middle;
        uint32_t taken; // of: bound, middle, bound
        uint32_t saved; // device draws the set's draw leaves to the layer (a box draws nine)
    } cases[] = {{"all bound", Bound, 3, 3},     {"texture box", Box, 3, 11}, {"unbound", Unbound, 1, 1},
                 {"mesh", Mesh, 1, 1},           {"clipped", Clipped, 1, 1},  {"world space", World, 1, 1},
                 {"hidden", Hidden, 2, 2}};
    for (const auto& c : cases)
    {
        CFWorldNode* setNode = nullptr;
        BehaviourOverlaySet* set = MakeSet(&setNode);
        sector->AddToKindList(set);
        listed.push_back(set);
        std::vector<BehaviourOverlay*> members;
        for (int i = 0; i < 3; ++i)
        {
            const Kind kind = i == 1 ? c.middle : Bound;
            BehaviourOverlay* o = nullptr;
            if (kind == Mesh)
                o = Listed<MultiMethodMeshOverlay>(kLolMeshClass, setNode);
            else if (kind == Box)
            {
                auto* box = Listed<MultiMethodTextureBoxOverlay>(kLolBoxClass, setNode);
                ASSERT_TRUE(box->boxRenderable.Bind(texture, box->blendMode));
                o = box;
            }
            else
            {
                auto* t = Listed<MultiMethodTextureOverlay>(kLolTextureClass, setNode);
                if (kind != Unbound)
                    ASSERT_TRUE(t->overlayRenderable.Bind(texture, t->blendMode));
                o = t;
            }
            if (kind == Clipped)
                o->clipMode = 1;
            if (kind == World)
                o->space = OVERLAY_SPACE_WORLD;
            if (kind == Hidden)
                o->colour[3] = 0;
            members.push_back(o);
        }
        layer->Reset(device);
        RunPass(0xFFFFFF);
        EXPECT_EQ(LayerDraws(), c.taken) << c.name;
        uint32_t marked = 0;
        for (BehaviourOverlay* o : members)
            marked += o->drawnByRenderer;
        EXPECT_EQ(marked, c.taken) << c.name;
        EXPECT_EQ(members[0]->drawnByRenderer, 1) << c.name;
        EXPECT_EQ(members[2]->drawnByRenderer, c.taken == 1 ? 0 : 1) << c.name;
        // The set draws the rest; without marks it draws all.
        device->ClearCalls();
        set->DrawMembers();
        const uint32_t setDraws = DeviceDraws();
        for (BehaviourOverlay* o : members)
            EXPECT_EQ(o->drawnByRenderer, 0) << c.name; // a mark serves one draw only
        device->ClearCalls();
        set->DrawMembers();
        EXPECT_EQ(DeviceDraws(), setDraws + c.saved) << c.name;
        // A mask that meets none of them draws nothing into the layer.
        layer->Reset(device);
        RunPass(0);
        EXPECT_EQ(LayerDraws(), 0u) << c.name;
        setNode->StateFlags() &= ~NODE_STATE_VISIBLE; // out of the next case's way
    }
}

// A mark left by a frame whose set did not draw never hides the overlay in a later frame.
TEST_F(LitOverlayList, EachFrameStartsWithoutMarks)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    sector->AddToKindList(set);
    listed.push_back(set);
    auto* o = Listed<MultiMethodTextureOverlay>(kLolTextureClass, setNode);
    ASSERT_TRUE(o->overlayRenderable.Bind(texture, o->blendMode));
    RunPass(0xFFFFFF);
    EXPECT_EQ(o->drawnByRenderer, 1);
    o->overlayRenderable.Unbind(); // next frame the renderable cannot draw
    layer->Reset(device);
    RunPass(0xFFFFFF);
    EXPECT_EQ(o->drawnByRenderer, 0);
    EXPECT_EQ(LayerDraws(), 0u);
    // Without a main sector the list is empty.
    mode->mainSector = nullptr;
    uint32_t count = 7;
    EXPECT_EQ(lit::LitOverlayList(mode.get(), &count), nullptr);
    EXPECT_EQ(count, 0u);
    mode->mainSector = sector.get();
}

// An overlay drawing through a loaded material is left to its set, which draws the material's passes.
TEST_F(LitOverlayList, MaterialOverlaysStayWithTheirSet)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    sector->AddToKindList(set);
    listed.push_back(set);
    auto* o = Listed<MultiMethodTextureOverlay>(kLolTextureClass, setNode);
    ASSERT_TRUE(o->overlayRenderable.Bind(texture, o->blendMode));
    Mesh mesh;
    mesh.type = QD_RES_MATERIAL;
    mesh.sets.resize(1);
    auto* material = new CFMaterialResource(0, qkNameHash("glow"));
    material->m_record = &mesh;
    material->m_flags |= RESF_LOADED;
    o->material = material;
    const bool loadedCases[] = {true, false};
    for (bool loaded : loadedCases)
    {
        material->m_flags = loaded ? (material->m_flags | RESF_LOADED) : (material->m_flags & ~RESF_LOADED);
        o->PostUpdate();
        layer->Reset(device);
        RunPass(0xFFFFFF);
        EXPECT_EQ(o->drawnByRenderer, loaded ? 0 : 1) << loaded;
        EXPECT_EQ(LayerDraws(), loaded ? 0u : 1u) << loaded;
    }
    material->m_record = nullptr;
    material->m_flags &= ~RESF_LOADED;
    o->material = nullptr;
    material->Release();
}
