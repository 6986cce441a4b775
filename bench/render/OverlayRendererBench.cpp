// 200 texture overlays and 100 strings of 20 glyphs on screen, drawn by their renderables into a render
// layer (and that layer executed), against the overlay set drawing the same overlays itself. Headless GL.
#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "display/qdDisplay.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"
#include "registry/WorldSystem.h"
#include "render/DynamicContainers.h"
#include "render/MultiMethodStringOverlay.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/RenderClasses.h"
#include "render/RenderLayer.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tarsktech::overlay;
using namespace tarsktech::engine::render;

namespace
{
// 300 overlays a frame in all; the 100 strings carry 2,000 glyphs between them.
constexpr uint32_t kTextures = 200, kStrings = 100, kGlyphs = 20;

// Shared by the three benchmarks. tried is set before any setup step so a failed setup is not
// tried again, and open needs setup to have reached its end with both textures created.
struct RendererScene
{
    Font font;
    CFFontResource* fontResource = nullptr;
    TextureHandle* picture = nullptr;
    BehaviourOverlaySet* set = nullptr;
    std::vector<BehaviourOverlay*> overlays;
    std::unique_ptr<RenderLayer> layer;
    bool open = false;
    bool tried = false;
};

// Makes a node that is visible and enabled and links it under parent; null if the node pool gives
// none, which stops setup.
CFWorldNode* Child(CFWorldNode* parent)
{
    CFWorldNode* n = CFWorldNode::Create(false);
    if (!n)
        return nullptr;
    n->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
    n->LinkAsChild(nullptr, parent);
    return n;
}

RendererScene& Scene()
{
    static RendererScene s;
    if (s.tried)
        return s;
    s.tried = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdInitDisplay();
    if (!qdOpenDisplay(640, 480, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_IMMEDIATE))
        return s;
    WorldNodePoolsInit(8, 512, 0, 0, 0);
    CreateBehaviourFactoryTable(32);
    if (!RegisterOverlayBehaviourClasses() || !RegisterOverlayRendererClasses())
        return s;
    SetActionListFrameStep(0.0f);
    AcquireFormatContainers();
    AcquireDynamicContainers();
    s.font.fontType = 1;
    s.font.height = 10.0f;
    s.font.texture = qdCreateTexture(nullptr, 64, 64, 1, 1, 0, 1, nullptr);
    // The 26 letters sit on a grid of 8 cells across, each 8 x 10: 'J' (index 9) lands at x = 9 %
    // 8 * 8 = 8, y = 9 / 8 * 10 = 10, and the fourth row at y = 30 ends at 40, inside the 64 x 64
    // texture.
    for (uint16_t c = u'A'; c <= u'Z'; ++c)
        s.font.glyphs.push_back({c, uint16_t((c - u'A') % 8 * 8), uint16_t((c - u'A') / 8 * 10), 8, 10});
    s.fontResource = new CFFontResource(0, qkNameHash("rendererbenchfont"));
    s.fontResource->SetFont(&s.font);
    s.picture = qdCreateTexture(nullptr, 32, 32, 1, 1, 0, 1, nullptr);
    CFWorldNode* setNode = CFWorldNode::Create(false);
    s.set = new BehaviourOverlaySet(setNode);
    setNode->AddBehaviour(s.set);
    for (uint32_t i = 0; i < kTextures; ++i)
    {
        CFWorldNode* n = Child(setNode);
        if (!n)
            return s;
        auto* o = new MultiMethodTextureOverlay(n);
        n->AddBehaviour(o);
        // Each overlay joins the set before its values are reset from the node; the position
        // writes below come after that reset so they are not overwritten.
        o->AttachToOverlaySet(setNode, 0);
        o->ResetValuesFromNode();
        // A grid 20 across and 10 down: x from -300 to 270 in steps of 30, y from -100 to 80 in
        // steps of 20.
        o->values[OVERLAY_POSITION_X].value = float(i % 20) * 30.0f - 300.0f;
        o->values[OVERLAY_POSITION_Y].value = float(i / 20) * 20.0f - 100.0f;
        o->width = 24.0f, o->height = 16.0f;
        o->SetTextureHandle(s.picture);
        s.overlays.push_back(o);
    }
    for (uint32_t i = 0; i < kStrings; ++i)
    {
        CFWorldNode* n = Child(setNode);
        if (!n)
            return s;
        auto* o = new MultiMethodStringOverlay(n);
        n->AddBehaviour(o);
        o->AttachToOverlaySet(setNode, 0);
        o->ResetValuesFromNode();
        // Four columns 160 wide, x from -320 to 160; i / 4 reaches 24, so y falls from 230 to 230
        // - 240 = -10.
        o->values[OVERLAY_POSITION_X].value = float(i % 4) * 160.0f - 320.0f;
        o->values[OVERLAY_POSITION_Y].value = 230.0f - float(i / 4) * 10.0f;
        o->width = 160.0f, o->height = 10.0f;
        o->flags &= ~STRING_WRAP;
        o->SetFont(s.fontResource);
        std::u16string text;
        // Glyph g of string i is letter (i + g) % 26, e.g. string 3 starts "DEFG"; every letter is
        // one of the glyphs defined above.
        for (uint32_t g = 0; g < kGlyphs; ++g)
            text.push_back(char16_t(u'A' + (i + g) % 26));
        o->SetText(text.c_str());
        s.overlays.push_back(o);
    }
    // The set's PostUpdate runs before the members', and each renderable is bound once here,
    // texture overlays to the shared picture.
    s.set->PostUpdate();
    for (BehaviourOverlay* o : s.overlays)
    {
        o->PostUpdate();
        // The overlay type decides which renderable member the cast reaches; the two casts match
        // the two classes created above.
        if (o->GetOverlayType() == OVERLAY_TYPE_TEXTURE)
            static_cast<MultiMethodTextureOverlay*>(o)->overlayRenderable.Bind(s.picture, 0);
        else
            static_cast<MultiMethodStringOverlay*>(o)->stringRenderable.Bind(0);
    }
    s.layer = std::make_unique<RenderLayer>();
    s.layer->wantedEntryCapacity = 1 << 18;
    s.layer->arenaSize = 1 << 17;
    // Reached only when every node was created; the textures decide the rest.
    s.open = s.font.texture && s.picture;
    return s;
}

void Finish()
{
    uint32_t pixel = 0;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel);
    benchmark::DoNotOptimize(pixel);
}

// The renderables' Draw into one layer; with execute, the frame's copy into the renderables (their
// PostUpdate) runs first and the layer then runs on the device.
void RenderablesFrame(RendererScene& s, bool execute)
{
    // With execute, the per-frame PostUpdate of all 300 overlays is part of the timed frame;
    // without it only the Draw into the layer is timed.
    if (execute)
        for (BehaviourOverlay* o : s.overlays)
            o->PostUpdate();
    qdBeginFrame();
    // The containers stay locked while the renderables write into the layer and are unlocked
    // before the layer runs on the device.
    LockFormatContainers();
    LockDynamicContainers(1);
    s.layer->Reset(qdGetDevice());
    RenderDrawContext context = {};
    context.layer = s.layer.get();
    for (BehaviourOverlay* o : s.overlays)
        o->renderable->Draw(context);
    UnlockFormatContainers();
    UnlockDynamicContainers(1);
    // Without execute the layer's entries are recorded but never drawn; the Reset at the next
    // frame discards them.
    if (execute)
        s.layer->Draw();
    qdEndScene();
    Finish();
}

void BM_OverlayRenderablesIntoLayer(benchmark::State& state)
{
    RendererScene& s = Scene();
    if (!s.open)
    {
        state.SkipWithError("the overlay scene did not set up");
        return;
    }
    for (auto _ : state)
        RenderablesFrame(s, false);
    state.SetItemsProcessed(state.iterations() * (kTextures + kStrings));
}

void BM_OverlayRenderablesLayerExecuted(benchmark::State& state)
{
    RendererScene& s = Scene();
    if (!s.open)
    {
        state.SkipWithError("the overlay scene did not set up");
        return;
    }
    for (auto _ : state)
        RenderablesFrame(s, true);
    state.SetItemsProcessed(state.iterations() * (kTextures + kStrings));
}

void BM_OverlaySetDrawMembers(benchmark::State& state)
{
    RendererScene& s = Scene();
    if (!s.open)
    {
        state.SkipWithError("the overlay scene did not set up");
        return;
    }
    for (auto _ : state)
    {
        qdBeginFrame();
        // The set draws its members itself, with no render layer and no renderable Draw calls.
        s.set->DrawMembers();
        qdEndScene();
        Finish();
    }
    state.SetItemsProcessed(state.iterations() * (kTextures + kStrings));
}
} // namespace

BENCHMARK(BM_OverlayRenderablesIntoLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayRenderablesLayerExecuted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlaySetDrawMembers)->Unit(benchmark::kMicrosecond);
