// The lit world's 2D draw list: the overlay pass draws the main sector's shown screen overlays through
// their renderables into its layer, and their sets' draw then skips exactly those.
#include "behaviours/overlay/OverlayFixture.h"

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdMaterial.h"
#include "display/qdTexture.h"
#include "render/DynamicContainers.h"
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

// Which overlays the pass takes into its layer, and that the set's draw then leaves exactly those out:
// texture boxes (empty Draw), unbound, clipped, hidden and world-space overlays stay with the set.
TEST_F(LitOverlayList, ThePassDrawsBoundScreenOverlaysAndTheSetSkipsThem)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    auto* bound = Listed<MultiMethodTextureOverlay>(kLolTextureClass, setNode);
    ASSERT_TRUE(bound->overlayRenderable.Bind(texture, bound->blendMode));
    auto* unbound = Listed<MultiMethodTextureOverlay>(kLolTextureClass, setNode);
    auto* box = Listed<MultiMethodTextureBoxOverlay>(kLolBoxClass, setNode);
    ASSERT_TRUE(box->boxRenderable.Bind(texture, box->blendMode));
    auto* clipper = Listed<MultiMethodTextureOverlay>(kLolTextureClass, setNode);
    clipper->clipMode = 1;
    ASSERT_TRUE(clipper->overlayRenderable.Bind(texture, clipper->blendMode));
    auto* clipped = Listed<MultiMethodTextureOverlay>(kLolTextureClass, clipper->node);
    ASSERT_TRUE(clipped->overlayRenderable.Bind(texture, clipped->blendMode));
    auto* world = Listed<MultiMethodTextureOverlay>(kLolTextureClass, setNode);
    world->space = OVERLAY_SPACE_WORLD;
    ASSERT_TRUE(world->overlayRenderable.Bind(texture, world->blendMode));
    ASSERT_EQ(set->CountMembers(), 7); // the root and the six

    const struct
    {
        uint32_t mask;
        uint32_t layerDraws;
    } cases[] = {{0xFFFFFF, 1}, {0, 0}};
    for (const auto& c : cases)
    {
        layer->Reset(device);
        RunPass(c.mask);
        EXPECT_EQ(LayerDraws(), c.layerDraws) << c.mask;
        EXPECT_EQ(bound->drawnByRenderer, c.layerDraws) << c.mask;
        for (BehaviourOverlay* o : {static_cast<BehaviourOverlay*>(unbound), static_cast<BehaviourOverlay*>(box),
                                    static_cast<BehaviourOverlay*>(clipper), static_cast<BehaviourOverlay*>(clipped),
                                    static_cast<BehaviourOverlay*>(world)})
            EXPECT_EQ(o->drawnByRenderer, 0) << c.mask;
        // The set draws the rest: one fewer overlay when the pass took one.
        device->ClearCalls();
        set->DrawMembers();
        const uint32_t setDraws = DeviceDraws();
        EXPECT_EQ(bound->drawnByRenderer, 0) << c.mask; // the mark serves one draw only
        device->ClearCalls();
        set->DrawMembers();
        EXPECT_EQ(DeviceDraws(), setDraws + c.layerDraws) << c.mask;
    }
}

// A mark left by a frame whose set did not draw never hides the overlay in a later frame.
TEST_F(LitOverlayList, EachFrameStartsWithoutMarks)
{
    CFWorldNode* setNode = nullptr;
    MakeSet(&setNode);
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
    MakeSet(&setNode);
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
