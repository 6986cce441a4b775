// The lit world mode: flags from the lighting settings, the pass list, the camera set-up with the
// gathering into the render buckets, and the frame.
#include "render/lighting/LitWorldMode.h"

#include <algorithm>

#include "render/lighting/LitTextureBlocks.h"
#include "render/lighting/MatrixLightTextures.h"

#include "app/ClassFactory.h"
#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "behaviours/CFBehaviourRoom.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdPostProcess.h"
#include "display/qdRenderState.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkTaskPool.h"
#include "render/Renderable.h"
#include "render/ViewportManager.h"
#include "render/lighting/LightingRenderTarget.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/MainPasses.h"
#include "render/lighting/PipeChain.h"
#include "render/lighting/PortalVisibility.h"
#include "render/lighting/PortalWalk.h"
#include "render/lighting/ScreenSpaceShadowPass.h"
#include "render/lighting/ShadowMapPass.h"
#include "world/CFEntityClass.h"
#include "world/RoomBoundsTree.h"
#include "world/WorldFrame.h"

namespace tarsktech::lighting
{
namespace
{
// Number of lit modes with lighting on; the first raises sRendererHold by 4 and the last lowers it
// again.
uint32_t sLiveLitModes = 0;
uint32_t sRendererHold = 0;
// Clear-flags render state saved by the first live lit mode and restored by the last.
uint32_t sSavedAutoClear = 0;
LitWorldMode::OverlayRegistration sOverlayRegistration = nullptr;
// The override applies only when both width and height are nonzero.
uint16_t sDisplayOverride[2] = {0, 0};
constexpr float kLitDegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float kLitPi = 3.14159265358979f;
constexpr uint32_t kLitMaterialType = 16; // material resources
constexpr uint32_t kLitTextureType = 0;

void DisplaySize(uint32_t* width, uint32_t* height)
{
    // A one-sided override such as {1280, 0} is ignored and the display's own size is used.
    if (sDisplayOverride[0] && sDisplayOverride[1])
    {
        *width = sDisplayOverride[0];
        *height = sDisplayOverride[1];
        return;
    }
    *width = qdDisplay.width;
    *height = qdDisplay.height;
}

uint32_t OpaqueColour(const uint8_t rgb[3])
{
    // Packs alpha 0xFF with the three bytes: {0x10, 0x20, 0x30} gives 0xFF102030.
    return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
}

RenderTarget* TargetOf(RenderTargetObject* object)
{
    return object ? object->colourTarget : nullptr;
}

// The room trees of the world's portal graph.
template <class Fn> void ForEachRoomTree(CFMode_World* world, Fn fn)
{
    // Without a room store there are no trees; rooms unused or without culling data are skipped.
    if (!world->roomStore)
        return;
    const PortalGraph& graph = world->roomStore->graph;
    // The used count ends at the last used room.
    for (int32_t i = 0; i < graph.UsedRooms(); ++i)
        if (const PortalGraphRoom* room = graph.Room(i))
            if (room->used && room->culling)
                fn(*static_cast<RoomBoundsTree*>(room->culling));
}

void MarkTrees(CFMode_World* world)
{
    // Trees are marked in use and both roots rebuilt before any query reads them; ClearTreeMarks
    // undoes the mark after the frame's gathering or drawing.
    ForEachRoomTree(world,
                    [](RoomBoundsTree& tree)
                    {
                        tree.inUse = 1;
                        tree.Rebuild(0);
                        tree.Rebuild(1);
                    });
}

void ClearTreeMarks(CFMode_World* world)
{
    ForEachRoomTree(world, [](RoomBoundsTree& tree) { tree.inUse = 0; });
}
} // namespace

LitWorldMode::LitWorldMode(const char* modeName) : CFMode_World(0, modeName)
{
    displayTarget = qdDisplay.backBufferTarget;
    // The mode's own viewport is the one entry every viewport loop walks.
    viewports.PushBack(&viewport);
}

LitWorldMode::~LitWorldMode()
{
    ReleasePasses();
    // Only a mode counted as live decrements; the last one restores the plain prop class, the hold
    // count and the saved clear flags.
    if (countedLive && --sLiveLitModes == 0)
    {
        sRendererHold -= 4;
        RegisterPropBehaviourClass(false);
        qdSetRenderState(QD_RS_CLEAR_FLAGS, sSavedAutoClear, 0);
    }
    countedLive = false;
    // Deleted only after the passes, which were built against them.
    delete portalVisibility;
    delete renderLists;
    portalVisibility = nullptr;
    renderLists = nullptr;
    viewport.Release();
    litFlags = 0;
}

void LitWorldMode::SetOverlayRegistration(OverlayRegistration registration)
{
    sOverlayRegistration = registration;
}

void LitWorldMode::SetDisplaySizeOverride(uint16_t width, uint16_t height)
{
    sDisplayOverride[0] = width;
    sDisplayOverride[1] = height;
}

uint32_t LitWorldMode::LiveCount()
{
    return sLiveLitModes;
}

uint32_t LitWorldMode::RendererHoldCount()
{
    return sRendererHold;
}

void LitWorldMode::OnWorldSettingsLoaded(CFEntityClass* cls)
{
    // Without a readable settings class ApplyLightingSettings receives a default-constructed
    // settings value.
    WorldLightingSettings s;
    // Only the settings class in this layout is read; any other world class (or none) leaves the mode plain.
    if (cls && cls->classHash == qkNameHash(kLightingSettingsClass))
    {
        if (cls->layoutHash == kLightingSettingsLayout)
            ReadWorldLightingSettings(cls->ParamData(), cls->dataSize, &settingsStore, &s);
        else
            qkLog("LitWorldMode: lighting settings of layout 0x%08X are not read (0x%08X is), lighting off\n",
                  cls->layoutHash, kLightingSettingsLayout);
    }
    ApplyLightingSettings(s);
}

void LitWorldMode::ApplyLightingSettings(const WorldLightingSettings& s)
{
    settings = s;
    if (!s.lightingOn)
    {
        // Turning lighting off clears the flags but keeps any live count this mode already holds.
        worldFlags &= ~WORLD_LIT;
        litFlags = 0;
        return;
    }
    worldFlags |= WORLD_LIT;
    renderCounter = 0;
    // countedLive makes each mode count once however often settings are applied; only the first
    // live mode swaps the prop class and clears the auto-clear state.
    if (!countedLive)
    {
        if (sLiveLitModes == 0)
        {
            sRendererHold += 4;
            RegisterPropBehaviourClass(true);
            sSavedAutoClear = qdGetRenderStateValue(QD_RS_CLEAR_FLAGS, nullptr);
            qdSetRenderState(QD_RS_CLEAR_FLAGS, 0, 0);
        }
        savedAutoClear = sSavedAutoClear;
        ++sLiveLitModes;
        countedLive = true;
    }
    uint32_t w = 0, h = 0;
    DisplaySize(&w, &h);
    // The flags come from the settings, the display size and the shadow limits, and the call also
    // sets the reduced-resolution size; only the low 16 bits are kept.
    litFlags = uint16_t(ComputeLitFlags(s, w, h, ShadowLimits(), &reducedWidth, &reducedHeight));
    qkLog("LitWorldMode: world lit, pass flags 0x%04X\n", litFlags);
}

void LitWorldMode::OnWorldStarted()
{
    if (!portalVisibility)
    {
        RoomLimits limits = {};
        GetRoomLimits(&limits);
        portalVisibility = new PortalVisibility();
        // Negative room or portal limits are clamped to 0.
        portalVisibility->Init(300, uint32_t(limits.rooms > 0 ? limits.rooms : 0),
                               uint32_t(limits.portals > 0 ? limits.portals : 0));
    }
    // Both objects are made once and kept across restarts; the destructor deletes them.
    if (!renderLists)
        renderLists = new CullBuckets();
    CFMode_World::OnWorldStarted();
}

void LitWorldMode::InitialiseWorldStage(int32_t stage)
{
    // Passes are built only at stage 0 and only with lighting on.
    if (stage == 0 && LightingOn())
        BuildPasses();
}

int32_t LitWorldMode::BuildStep()
{
    // The overlay callback brackets the base build step with true then false, only for a lit world
    // with a callback set.
    if (!(worldFlags & WORLD_LIT) || !sOverlayRegistration)
        return CFMode_World::BuildStep();
    sOverlayRegistration(true);
    const int32_t done = CFMode_World::BuildStep();
    sOverlayRegistration(false);
    return done;
}

void LitWorldMode::UpdateSectors()
{
    CFMode_World::UpdateSectors();
    if (LightingOn())
    {
        // Passes are rebuilt first if a missing resource arrived, so the camera set-up gathers for
        // the current passes.
        RebuildForLoadedResources();
        SetUpCamera();
    }
}

void LitWorldMode::UpdatePaused()
{
    if (LightingOn())
    {
        RebuildForLoadedResources();
        SetUpCamera();
    }
}

void LitWorldMode::OnWorldEvent(int32_t code)
{
    // Code -1 releases the passes; other codes do nothing.
    if (code == -1)
        ReleasePasses();
}

void LitWorldMode::ReleasePasses()
{
    // Passes are deleted before viewport.Release and the targets, since they were built on them;
    // held materials and resources are only forgotten, not freed.
    ++passReleases;
    for (LightingPass* pass : passes)
        delete pass;
    passes.Resize(0);
    viewport.Release(); // the passes' layers
    delete reducedTarget;
    delete lightAccumulationTarget;
    delete preMainTarget;
    reducedTarget = nullptr;
    lightAccumulationTarget = nullptr;
    preMainTarget = nullptr;
    delete screenShadows;
    delete shadowBuffers;
    screenShadows = nullptr;
    shadowBuffers = nullptr;
    delete viewportManager;
    viewportManager = nullptr;
    postProcessing = nullptr;
    delete pipeChain;
    pipeChain = nullptr;
    shadowAssistantMaterial = shadowBlurMaterial = screenShadowBlurMaterial = nullptr;
    for (Mesh*& m : reducedMaterials)
        m = nullptr;
    postPipe = nullptr;
    postTextures[0] = postTextures[1] = nullptr;
    lightInput = decalInput = matrixLightInput = mainInput = nullptr;
    qkFree(passStateBlocks);
    passStateBlocks = nullptr;
}

QkResourceRecord* LitWorldMode::HoldResource(uint32_t nameHash, uint32_t type, const char* what)
{
    // A zero hash means nothing named: null, with no log line and no rebuild entry.
    if (!nameHash)
        return nullptr;
    // The language's own resource first, else one of no language: a world's packages have none.
    QkResourceRecord* record = qkFindServedResource(nameHash, int(type));
    if (!record)
    {
        // Every missing name is recorded for RebuildForLoadedResources, but the log line appears
        // once per hash.
        missingNames.push_back({nameHash, type});
        if (std::find(loggedMissing.begin(), loggedMissing.end(), nameHash) == loggedMissing.end())
        {
            loggedMissing.push_back(nameHash);
            qkLog("LitWorldMode: no %s resource 0x%08X; its pass runs without it\n", what, nameHash);
        }
    }
    return record;
}

bool LitWorldMode::RebuildForLoadedResources()
{
    // Only a mode with built passes and a missing resource checks; the first name now served
    // triggers a full BuildPasses, which clears missingNames and records again any still missing.
    if (missingNames.empty() || !passes.Count())
        return false;
    for (const LitMissingName& m : missingNames)
        if (qkFindServedResource(m.hash, int(m.type)))
        {
            BuildPasses();
            return true;
        }
    return false;
}

Mesh* LitWorldMode::HoldMaterial(uint32_t nameHash, const char* what)
{
    return static_cast<Mesh*>(HoldResource(nameHash, kLitMaterialType, what));
}

void LitWorldMode::BuildTextureBlocks()
{
    constexpr uint32_t kBlockRoom = 1024; // four blocks of at most eight stages
    // 1024 bytes at 16-byte alignment; a block that does not fit leaves its input pointer null.
    passStateBlocks =
        static_cast<uint8_t*>(qkAllocate(kBlockRoom, qkAllocDesc(QK_AD_RENDER), QK_KIND_RAW, 16));
    if (!passStateBlocks)
    {
        qkLog("LitWorldMode: no room for the deferred texture blocks; the lights read no inputs\n");
        return;
    }
    PassCommandBuffer arena = {passStateBlocks, passStateBlocks + kBlockRoom, passStateBlocks};
    const LitTextureBlockSet blocks =
        LitTextureBlocks::Build(arena, {preMainTarget, lightAccumulationTarget, litFlags});
    // Block A feeds the lights, block B the main pass, and the third block the decals; the
    // matrix-light block is built from block A in the same arena.
    lightInput = blocks.blockA;
    mainInput = blocks.blockB;
    decalInput = blocks.third;
    const MatrixLightTextureInputs matrix = {blocks.blockA,           reducedTarget, preMainTarget,
                                             lightAccumulationTarget, litFlags,      0};
    matrixLightInput = BuildMatrixLightTextureBlock(arena, matrix);
}

void LitWorldMode::BuildPasses()
{
    // Building again releases the old passes first, so the pass list holds one set.
    if (passes.Count())
        ReleasePasses();
    ++passBuilds;
    missingNames.clear();
    const uint32_t f = litFlags;
    const LightingSettingsLinks& links = settings.links;
    uint32_t w = 0, h = 0;
    DisplaySize(&w, &h);
    if (!displayTarget)
        displayTarget = qdDisplay.backBufferTarget;

    // Targets exist only with a display to make them on.
    const bool explicitSize = (f & LIT_TWO_LIGHT_SURFACES) && settings.explicitSizeGiven;
    const uint16_t fw = explicitSize ? settings.explicitWidth : uint16_t(w);
    const uint16_t fh = explicitSize ? settings.explicitHeight : uint16_t(h);
    // Without the deferred flag or an open display no targets or texture blocks exist, and the
    // inputs stay null.
    if ((f & LIT_DEFERRED) && qdIsDisplayOpen())
    {
        preMainTarget = LightingRenderTarget::CreatePrePass(fw, fh, 3, qdDisplay.depthRecord, nullptr);
        lightAccumulationTarget = LightingRenderTarget::CreateLightAccumulation(
            fw, fh, settings.lightBufferMode, &settings.lightBufferFormat, preMainTarget, nullptr);
        if (f & LIT_REDUCED)
            reducedTarget = new RenderTargetObject(reducedWidth, reducedHeight, nullptr);
        BuildTextureBlocks();
    }
    if (settings.viewportManagerEnabled)
        viewportManager = new tarsktech::engine::render::ViewportManager(nullptr);

    // buckets and layers are overwritten by each PassLayerMasks call for the pass that follows it.
    uint32_t buckets = 0, layers = 0;
    auto add = [this](LightingPass* pass) { passes.PushBack(pass); };
    if (f & LIT_SHADOW_MAPS)
    {
        PassLayerMasks(links, PASS_SHADOW_MAPS, 0, &buckets, &layers);
        auto* shadowMaps =
            new ShadowMapGenerationPass(this, settings.shadowStreams, nullptr, 0.0f, buckets, layers);
        // The atlas exists only with a display to make it on; without it no light is shadowed.
        ShadowFilterSettings filter;
        filter.kind = settings.shadowFilterKind;
        filter.blur = settings.shadowFilterBlur;
        filter.blurIterations = settings.assistantIterations;
        // The world's resources are in by the time the passes are built; the settings only name them.
        filter.assistantMaterial = links.shadowAssistantMaterial;
        // The assistant material is looked up only for filter kind 1 and only when the links do
        // not already give one; the held pointer is cleared again by ReleasePasses.
        if (!filter.assistantMaterial && settings.shadowFilterKind == 1)
            filter.assistantMaterial = shadowAssistantMaterial =
                HoldMaterial(settings.shadowAssistantMaterialHash, "shadow assistant");
        filter.blurMaterial = links.shadowBlurMaterial;
        if (!filter.blurMaterial)
            filter.blurMaterial = shadowBlurMaterial =
                HoldMaterial(settings.shadowBlurMaterialHash, "shadow blur");
        // A size above 0xFFFF does not fit the uint16_t argument, so no atlas is created and no
        // line is logged.
        if (qdIsDisplayOpen() && settings.shadowMapSize <= 0xFFFFu &&
            !shadowMaps->CreateAtlas(uint16_t(settings.shadowMapSize), filter))
            qkLog("LitWorldMode: no shadow-map atlas of %u texels; lights draw unshadowed\n",
                  settings.shadowMapSize);
        // Sizes are given in units of 1024 bytes: 64 becomes 65536; 0x1FFFFF or more is capped at
        // 0x7FFFFC00.
        auto budget = [](uint32_t k) { return uint32_t(k < 0x1FFFFFu ? k * 1024u : 0x7FFFFC00u); };
        shadowMaps->SetBufferSizes(budget(settings.streamBufferK), budget(settings.streamRecordK));
        add(shadowMaps);
    }
    if (f & LIT_DEFERRED)
    {
        PassLayerMasks(links, PASS_PRE_PASS, 0, &buckets, &layers);
        const PrePassOptions* o = links.prePass;
        add(new GeometryPrePass(this, viewport, TargetOf(preMainTarget), o ? o->clearFirst : 0,
                                o ? o->clearSecond : 0, buckets, layers));
        if (f & LIT_REDUCED)
        {
            // Material 0 drives the downsize, 1 the plain upsize and 2 the matrix-reduced upsize;
            // material 3 is held only.
            for (uint32_t i = 0; i < 4; ++i)
                reducedMaterials[i] = HoldMaterial(settings.reducedMaterialHash[i], "reduced-resolution");
            // The downsize reads the pre-pass depth and depth surface at their full size.
            const TextureHandle* depth = preMainTarget ? preMainTarget->GetDepthTexture() : nullptr;
            const TextureHandle* surface = preMainTarget ? preMainTarget->GetColourTexture(1) : nullptr;
            add(new FullScreenPass(this, viewport, PASS_DOWNSIZE, TargetOf(reducedTarget),
                                   reducedMaterials[0], depth, surface, float(fw), float(fh)));
        }
        if (f & LIT_SCREEN_SHADOWS)
        {
            screenShadowBlurMaterial =
                HoldMaterial(settings.screenShadowBlurMaterialHash, "screen shadow blur");
            if (!settings.screenShadowBlurMaterialHash)
                qkLog(
                    "LitWorldMode: no screen shadow blur material named; the shadow buffers go unblurred\n");
            BuildScreenShadows(w, h);
            PassLayerMasks(links, PASS_SCREEN_SHADOWS, 0, &buckets, &layers);
            add(new ScreenSpaceShadowPass(this, viewport, screenShadows, shadowBuffers,
                                          screenShadowBlurMaterial, settings.lightBufferMode,
                                          settings.lightBufferFormat, buckets, layers));
        }
        const uint32_t accumulationClear = OpaqueColour(settings.accumulationClear);
        // Both accumulation passes clear to the settings colour with full alpha.
        if (f & LIT_MATRIX_LIGHTS)
        {
            PassLayerMasks(links, PASS_MATRIX_LIGHTS, 0, &buckets, &layers);
            add(new LightAccumulationPass(this, viewport, true, TargetOf(lightAccumulationTarget), true,
                                          accumulationClear, settings.lightBufferMode,
                                          settings.lightBufferFormat, buckets, layers));
        }
        if (f & LIT_REDUCED)
        {
            const TextureHandle* depth = preMainTarget ? preMainTarget->GetDepthTexture() : nullptr;
            const TextureHandle* colour = preMainTarget ? preMainTarget->GetColourTexture(0) : nullptr;
            // The matrix-reduced upsize reads colour then depth with material 2; the plain one
            // reads depth alone with material 1.
            if (f & LIT_MATRIX_REDUCED)
                add(new FullScreenPass(this, viewport, PASS_UPSIZE, nullptr, reducedMaterials[2], colour,
                                       depth));
            else
                add(new FullScreenPass(this, viewport, PASS_UPSIZE, nullptr, reducedMaterials[1], depth,
                                       nullptr));
        }
        PassLayerMasks(links, PASS_LIGHT_ACCUMULATION, 0, &buckets, &layers);
        // The boolean before the clear colour is true here only when no matrix-light pass was
        // added before this one.
        add(new LightAccumulationPass(this, viewport, false, TargetOf(lightAccumulationTarget),
                                      !(f & LIT_MATRIX_LIGHTS), accumulationClear, settings.lightBufferMode,
                                      settings.lightBufferFormat, buckets, layers));
    }
    const bool post = (f & LIT_POST_PROCESSING) != 0;
    // With post-processing the main passes draw into the chain's input, which the chain then reads.
    RenderTarget* mainTarget = displayTarget;
    if (post)
    {
        postPipe = static_cast<PostProcPipe*>(
            HoldResource(settings.postChainHash, QD_RES_POSTPROC, "post-processing chain"));
        for (uint32_t i = 0; i < 2; ++i)
            postTextures[i] =
                HoldResource(settings.postTextureHash[i], kLitTextureType, "post-processing texture");
        if (postPipe)
        {
            pipeChain = new PipeChain(*postPipe, nullptr);
            postProcessing = pipeChain->chain;
            // The main target switches to the chain's input only when the chain's target has a
            // colour target.
            if (pipeChain->description.target && pipeChain->description.target->colourTarget)
                mainTarget = pipeChain->description.target->colourTarget;
        }
    }
    const bool clearGiven = settings.mainClearGiven != 0;
    // Without a main clear colour in the settings the colour is opaque black and the flags passed
    // are the second value.
    const uint32_t mainColour = clearGiven ? OpaqueColour(settings.mainClear) : 0xFF000000u;
    auto mainArgs = [&](uint32_t passIndex, uint32_t flagsGiven, uint32_t flagsNone)
    {
        MainPassArgs a = {mainTarget, clearGiven ? flagsGiven : flagsNone, mainColour, post};
        // Solid masks come from link index 0 and alpha masks from index 1 of the pass.
        PassLayerMasks(links, passIndex, 0, &a.solidBucketMask, &a.solidLayerMask);
        PassLayerMasks(links, passIndex, 1, &a.alphaBucketMask, &a.alphaLayerMask);
        return a;
    };
    // With LIT_FORWARD_MAIN only the forward main pass is added, even in a deferred world.
    if ((f & LIT_DEFERRED) && !(f & LIT_FORWARD_MAIN))
        add(new DeferredLitPass(this, viewport, mainArgs(PASS_MAIN_DEFERRED, 15, 0)));
    if (f & LIT_FORWARD_MAIN)
        add(new ForwardLitPass(this, viewport, mainArgs(PASS_MAIN_FORWARD, 63, 48)));
    if (post)
    {
        // Post-processing inputs: pre-pass surfaces 1 and 0, accumulation surface 0, and surface 1
        // only with LIT_TWO_LIGHT_SURFACES; absent targets leave nulls.
        const TextureHandle* inputs[4] = {};
        if (preMainTarget)
        {
            inputs[0] = preMainTarget->GetColourTexture(1);
            inputs[1] = preMainTarget->GetColourTexture(0);
        }
        if (lightAccumulationTarget)
        {
            inputs[2] = lightAccumulationTarget->GetColourTexture(0);
            if (f & LIT_TWO_LIGHT_SURFACES)
                inputs[3] = lightAccumulationTarget->GetColourTexture(1);
        }
        add(new PostProcessingPass(this, viewport, postProcessing, inputs));
    }
    PassLayerMasks(links, PASS_OVERLAYS, 0, &buckets, &layers);
    // The overlay pass is always added, and added last.
    add(new OverlayPass(this, viewport, layers));
}

void LitWorldMode::DrawBuckets(RenderLayer* layer, uint32_t bucketMask, uint32_t layerMask)
{
    if (renderLists)
        DrawBucketsOf(*renderLists, layer, bucketMask, layerMask);
}

void LitWorldMode::CollectRooms(CullBuckets& lists, uint32_t query, const LightFrustum* frustum)
{
    ForEachRoomTree(this, [&](RoomBoundsTree& tree) { lists.CollectRoom(tree, query, frustum); });
}

void LitWorldMode::DrawBucketsOf(const CullBuckets& lists, RenderLayer* layer, uint32_t bucketMask,
                                 uint32_t layerMask)
{
    // An empty layer, bucket or layer mask draws nothing.
    if (!layer || !bucketMask || !layerMask)
        return;
    RenderDrawContext context = {};
    context.view[0] = &cameraMatrix;
    context.view[1] = &inverseCameraMatrix;
    context.camera = camera;
    context.layer = layer;
    context.passMask = 7;
    for (uint32_t b = 0; b < CullBuckets::kBuckets; ++b)
    {
        if (!(bucketMask & (1u << b)))
            continue;
        uint32_t count = 0;
        const CulledObject* entries = lists.Bucket(b, &count);
        for (uint32_t i = 0; i < count; ++i)
        {
            auto* r = static_cast<Renderable*>(entries[i].object);
            // 0xFFFFFF accepts every renderable; any other mask needs a bit shared with sortKey >>
            // 8.
            if (!r || !(layerMask == 0xFFFFFF || (layerMask & (r->sortKey >> 8)) != 0))
                continue;
            const float d = entries[i].depth;
            // Depth of zero or below becomes 0, 16777215 or more becomes 0xFFFFFF, and 12.7
            // truncates to 12.
            context.depth = d > 0.0f ? (d < 16777215.0f ? uint32_t(d) : 0xFFFFFFu) : 0u;
            // The low byte of the sort key moves up 8 bits: a sort key ending in 0x03 gives
            // orderWord 0x300.
            context.orderWord = (r->sortKey & 0xFFu) << 8;
            r->Draw(context);
        }
    }
}

void LitWorldMode::AppendCentredRect(RenderLayer* layer)
{
    if (!viewportManager || !layer)
        return;
    uint32_t w = 0, h = 0;
    DisplaySize(&w, &h);
    // Nothing without a viewport manager or layer; the command takes the current display size.
    viewportManager->AppendViewportCommand(layer, int32_t(w), int32_t(h));
}

void LitWorldMode::BuildScreenShadows(uint32_t displayWidth, uint32_t displayHeight)
{
    const uint32_t n = settings.screenShadowBuffers;
    // The set is made even without a display or with zero buffers, so the screen-shadow pass
    // always gets one; buffers exist only with both.
    screenShadows = new ScreenSpaceShadowSet(n);
    if (!qdIsDisplayOpen() || n == 0)
        return;
    const bool reduced = (litFlags & LIT_SCREEN_SHADOWS_REDUCED) != 0;
    const uint16_t w = reduced ? reducedWidth : uint16_t(displayWidth);
    const uint16_t h = reduced ? reducedHeight : uint16_t(displayHeight);
    // Reduced buffers take the reduced size and the reduced target as depth; full-size ones use
    // the pre-pass target.
    RenderTargetObject* depth = reduced ? reducedTarget : preMainTarget;
    shadowBuffers = new ShadowBuffers(n, w, h, depth);
    // Batches and buffers are paired up to the smaller of the two counts.
    for (uint32_t i = 0; i < screenShadows->batchCount && i < shadowBuffers->count; ++i)
        if (RenderTargetObject* t = shadowBuffers->buffers[i].target)
            screenShadows->batches[i].target = t->colourTarget;
}

void LitWorldMode::GatherLights()
{
    if (screenShadows)
    {
        // Bucket 1 holds the screen-shadowed lights; the copy stops at the capacity if Reserve
        // could not grow it.
        screenLights.Resize(0);
        uint32_t count = 0;
        const CulledObject* entries = renderLists ? renderLists->Bucket(1, &count) : nullptr;
        if (count > screenLights.Capacity())
            screenLights.Reserve(count);
        for (uint32_t k = 0; k < count && k < screenLights.Capacity(); ++k)
            screenLights.PushBack(static_cast<LightRenderObject*>(entries[k].object));
        // The viewer sits at the origin until a camera supplies its position, and is passed only
        // with a camera.
        CameraRecord viewer = {{0.0f, 0.0f, 0.0f}, 1.0f};
        if (camera)
            viewer.position = {camera->position.x, camera->position.y, camera->position.z};
        screenShadows->Fill(screenLights.begin(), screenLights.Count(), 0, settings.screenShadowGrouping != 0,
                            camera ? &viewer : nullptr);
    }
    // Buckets 2, 3 and 4 fill the shadow-mapped, plain and matrix light lists in that order.
    LightList* lists[3] = {&shadowMappedLights, &plainLights, &matrixLights};
    for (uint32_t i = 0; i < 3; ++i)
    {
        TFArray<LightRenderObject*>& gathered = gatheredLights[i];
        gathered.Resize(0);
        uint32_t count = 0;
        const CulledObject* entries = renderLists ? renderLists->Bucket(2 + i, &count) : nullptr;
        if (count > gathered.Capacity())
            gathered.Reserve(count);
        for (uint32_t k = 0; k < count; ++k)
            gathered.PushBack(static_cast<LightRenderObject*>(entries[k].object));
        lists[i]->Fill(lightStore[i], gathered.begin(), gathered.Count());
    }
}

int32_t LitWorldMode::SetUpCamera()
{
    // Without an active camera the world is seen from the default view, as the plain mode sees it.
    camera = CurrentCamera;
    // Returns 0 only when there is neither a current camera nor a camera context; otherwise 1.
    if (!camera && cameraContext)
        camera = &cameraContext->defaultCamera;
    if (!camera)
        return 0;
    camera->Update();
    float nearD = 0.0f, farD = 0.0f;
    camera->GetNearFar(&nearD, &farD);
    Matrix44 view, projection, viewProjection, identity;
    camera->GetViewMatrix(&view);
    camera->GetProjectionMatrix(&projection);
    camera->GetViewProjectionMatrix(&viewProjection);
    identity = qmIdentityMatrix;
    for (RenderViewport* v : viewports)
        v->SetMatrices(view, projection, identity, camera->fovH * kLitDegreesToRadians,
                       camera->GetFovRadians(), nearD, farD, 0.0f, 0);
    // Trees are marked and rebuilt before they are queried and unmarked once the lights are
    // gathered.
    MarkTrees(this);
    if (!renderLists)
        return 1;
    // The buckets are emptied each set-up, so they hold only this camera's gathering.
    renderLists->Clear();
    LightFrustum frustum;
    frustum.Build(viewProjection);
    // The depth plane is the frustum's plane 4.
    for (int i = 0; i < 4; ++i)
        renderLists->depthPlane[i] = frustum.planes[4][i];
    if (portalVisibility)
        portalVisibility->eye = {camera->position.x, camera->position.y, camera->position.z};
    const uint32_t query = 0xFFFFu << 16 | 4095u;
    auto* room = static_cast<CFBehaviourRoom*>(currentRoom);
    // The portal walk needs a current room with a graph index other than 0xFFFF, a room store and
    // the visibility object; otherwise every used room tree is collected against the whole
    // frustum.
    if (room && roomStore && portalVisibility && room->graphIndex != 0xFFFF)
    {
        // The rooms seen through the portals from the current one, each through its own volume.
        const PlaneList first = portalVisibility->Begin(frustum);
        struct Gather
        {
            LitWorldMode* mode;
            uint32_t query;
        } gather = {this, query};
        PortalWalk walk;
        walk.graph = &roomStore->graph;
        walk.planes = &portalVisibility->planeSet;
        walk.path = &portalVisibility->portalStack;
        walk.eye = portalVisibility->eye;
        walk.user = &gather;
        // A capture-free lambda serves as the visit callback, its state reaching it through user;
        // both roots of each visited room's tree are collected against that room's own portal
        // volume.
        walk.visit = [](void* user, int32_t index, const PlaneList& volume)
        {
            auto* g = static_cast<Gather*>(user);
            const PortalGraphRoom* r = g->mode->roomStore->graph.Room(index);
            if (!r || !r->used || !r->culling)
                return;
            const auto* tree = static_cast<const RoomBoundsTree*>(r->culling);
            for (uint32_t root = 0; root < 2; ++root)
                g->mode->renderLists->CollectTreeInPlanes(&tree->Root(root).node, g->query,
                                                          g->mode->portalVisibility->planeSet, volume);
        };
        walk.VisitRoom(room->graphIndex, first);
    }
    else
        ForEachRoomTree(this, [&](RoomBoundsTree& tree) { renderLists->CollectRoom(tree, query, &frustum); });
    GatherLights();
    ClearTreeMarks(this);
    return 1;
}

void LitWorldMode::ExecutePasses()
{
    if (!camera)
        return;
    const float h = camera->fovH * kLitDegreesToRadians, v = camera->GetFovRadians();
    // Both fields of view must lie strictly between 0 and pi radians; a NaN fails the comparisons
    // too, and then no pass runs.
    if (!(h > 0.0f && h < kLitPi && v > 0.0f && v < kLitPi))
        return;
    camera->GetCameraToWorld(&cameraMatrix);
    // A camera matrix that cannot be inverted leaves the identity as its inverse.
    if (!qmMatInverse(inverseCameraMatrix, cameraMatrix))
        inverseCameraMatrix = qmIdentityMatrix;
    for (LightingPass* pass : passes)
        if (pass->enabled)
            pass->Execute(&cameraMatrix, &inverseCameraMatrix);
}

void LitWorldMode::EndPasses()
{
    for (LightingPass* pass : passes)
        pass->EndFrame();
}

void LitWorldMode::DrawWorld()
{
    // An unlit world draws as the plain mode does.
    if (!LightingOn())
        return CFMode_World::DrawWorld();
    // Visibility tasks finish before targets and pre-render behaviours run, such as the lit prop's
    // RefreshBounds, which moves tree bounds.
    if (qkTaskPoolExists(kVisibilityPool))
        qkRunTaskPoolUntilIdle(kVisibilityPool);
    AssignRenderTargets();
    RunPreRenderBehaviours();
    CFMode::Render();
    // Without a camera nothing past the base render runs, and no trees are marked.
    if (!camera)
        return;
    MarkTrees(this);
    plGfxDevice* device = qdDisplay.device;
    for (RenderViewport* v : viewports)
    {
        for (uint32_t i = 0; i < v->LayerCount(); ++i)
            v->Layer(i)->Reset(device);
        if (viewportManager)
            viewportManager->ApplyToViewport(v);
    }
    // The passes record their commands, the viewport manager resets, then PreDraw runs and the
    // viewports draw what was recorded.
    ExecutePasses();
    if (viewportManager)
        viewportManager->Reset();
    for (LightingPass* pass : passes)
        pass->PreDraw();
    for (RenderViewport* v : viewports)
        v->Draw();
    // The layers drove the device past the display's own caches: what draws after them (the overlay
    // sets) finds its shaders, constants, geometry and states sent again.
    qdInvalidateDrawConstants();
    qdResyncDeviceState(1, 1);
    if (displayContext)
        displayContext->Apply(1);
    // AfterDraw runs for every pass only after the device state is resent, then each pass ends its
    // frame.
    for (LightingPass* pass : passes)
        pass->AfterDraw();
    EndPasses();
    ClearTreeMarks(this);
}

void RegisterLitWorldMode()
{
    // Registered by name with the size and alignment of the lit mode and its create and placement
    // factories.
    RegisterModeFactory("tarsktech::lighting::LitWorldMode", alignof(LitWorldMode), true, 0,
                        uint32_t(sizeof(LitWorldMode)), FactoryCreateOf<LitWorldMode>,
                        FactoryPlacementOf<LitWorldMode>);
}
} // namespace tarsktech::lighting
