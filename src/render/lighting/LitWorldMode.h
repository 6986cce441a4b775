// The lit world mode: the world mode every framework mode derives from. With the world's lighting on it
// draws through a fixed sequence of passes chosen once per world from the lighting settings; with it off
// it is exactly the plain world mode.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/TFArray.h"
#include "render/RenderViewport.h"
#include "render/lighting/CullBuckets.h"
#include "render/lighting/LightList.h"
#include "render/lighting/ScreenSpaceShadowSet.h"
#include "render/lighting/ShadowBuffers.h"
#include "render/lighting/LightingSettings.h"
#include "world/CFMode_World.h"

struct Mesh;
struct PostProcPipe;
struct QkResourceRecord;
struct RenderTarget;
class RenderLayer;
class PostProcessChain;
class RenderTargetObject;

namespace tarsktech::engine::render
{
class ViewportManager;
}

namespace tarsktech::lighting
{
class LightingPass;
class LightingRenderTarget;
class PipeChain;

class PortalVisibility;

// Bit 30 of the world flags: the world's lighting is on.
constexpr uint32_t WORLD_LIT = 0x40000000u;

class LitWorldMode : public CFMode_World
{
  public:
    explicit LitWorldMode(const char* modeName = "tarsktech::lighting::LitWorldMode");
    ~LitWorldMode() override;

    // ---- world mode operations ----
    void OnWorldSettingsLoaded(CFEntityClass* settings) override;
    void OnWorldStarted() override;
    void InitialiseWorldStage(int32_t stage) override;
    int32_t BuildStep() override;
    void UpdateSectors() override;
    void UpdatePaused() override;
    void DrawWorld() override;
    // -1: the world releases its objects, so the passes go (built again at the next stage 0).
    void OnWorldEvent(int32_t code) override;

    // ---- added operations ----
    // The flags of the settings (the entity data's reader hands them over decoded); lighting off leaves
    // the mode plain.
    void ApplyLightingSettings(const WorldLightingSettings& settings);
    // 0 without a camera.
    int32_t SetUpCamera();
    void ReleasePasses();
    void BuildPasses();
    void ExecutePasses();
    void EndPasses();

    bool LightingOn() const { return (worldFlags & WORLD_LIT) != 0; }

    // What the passes draw with: the buckets of the mask (lowest first) into the layer under the layer
    // mask; nothing when either mask is 0.
    void DrawBuckets(RenderLayer* layer, uint32_t bucketMask, uint32_t layerMask);
    // The same from other lists (a shadow stream's casters).
    void DrawBucketsOf(const CullBuckets& lists, RenderLayer* layer, uint32_t bucketMask, uint32_t layerMask);
    // Every room tree of the world queried into lists (with the frustum, when given).
    void CollectRooms(CullBuckets& lists, uint32_t query, const LightFrustum* frustum);
    // The viewport manager's centred rectangle for the display size, when the mode has one.
    void AppendCentredRect(RenderLayer* layer);

    // Overlay classes registered as their lit variants around the base build step (installed by the
    // lighting module; null: the base step alone).
    using OverlayRegistration = void (*)(bool lit);
    static void SetOverlayRegistration(OverlayRegistration registration);

    // The display's size (tests and headless runs give their own; 0: the display's).
    static void SetDisplaySizeOverride(uint16_t width, uint16_t height);
    // Live lit modes (the prop class and the display's auto clear follow the first and the last).
    static uint32_t LiveCount();
    // Raised by 4 while lit modes live: particle systems then make no private vertex buffer.
    static uint32_t RendererHoldCount();

    uint16_t litFlags = 0;
    uint16_t reducedWidth = 0, reducedHeight = 0;
    WorldLightingSettings settings;
    LightingSettingsStore settingsStore; // the lists the settings read from the world point at
    CullBuckets* renderLists = nullptr;
    PortalVisibility* portalVisibility = nullptr;
    CFCamera* camera = nullptr;
    PostProcessChain* postProcessing = nullptr;
    RenderTarget* displayTarget = nullptr;
    LightingRenderTarget* preMainTarget = nullptr;
    LightingRenderTarget* lightAccumulationTarget = nullptr;
    RenderTargetObject* reducedTarget = nullptr;
    const uint8_t* lightInput = nullptr;
    const uint8_t* decalInput = nullptr;
    const uint8_t* matrixLightInput = nullptr;
    const uint8_t* mainInput = nullptr;
    uint8_t* passStateBlocks = nullptr; // the one allocation the four blocks are built in
    RenderViewport viewport;
    TFArray<LightingPass*> passes;
    TFArray<RenderViewport*> viewports;
    // Lights of buckets 2 to 4 (the screen-space shadow object takes bucket 1 when it exists).
    TFArray<LightRenderObject*> lightStore[3];
    TFArray<LightRenderObject*> gatheredLights[3]; // the culled lights before their list orders them
    LightList shadowMappedLights = {}, plainLights = {}, matrixLights = {};
    ScreenSpaceShadowSet* screenShadows = nullptr; // with screen-space shadow maps
    ShadowBuffers* shadowBuffers = nullptr;        // their targets, when the display makes them
    TFArray<LightRenderObject*> screenLights;      // bucket 1's lights of the frame
    tarsktech::engine::render::ViewportManager* viewportManager = nullptr;
    uint32_t savedAutoClear = 0;
    uint32_t renderCounter = 0;
    uint32_t passReleases = 0; // how often the passes were released
    uint32_t passBuilds = 0;
    bool countedLive = false;
    // What the settings name, looked up when the passes are built and kept while they exist (null: not
    // named, or named but not loaded).
    Mesh* shadowAssistantMaterial = nullptr;
    Mesh* shadowBlurMaterial = nullptr;
    Mesh* screenShadowBlurMaterial = nullptr;
    Mesh* reducedMaterials[4] = {}; // downsize, restore Z, upsize, held
    PostProcPipe* postPipe = nullptr;
    PipeChain* pipeChain = nullptr; // the chain over postPipe's passes, while the passes exist
    QkResourceRecord* postTextures[2] = {};
    Matrix44 cameraMatrix = {}, inverseCameraMatrix = {};

    // The world's sector packages load after the passes are built: once a name that found nothing then
    // is served, the passes are built again with it. Answers whether they were.
    bool RebuildForLoadedResources();

  private:
    struct LitMissingName
    {
        uint32_t hash;
        uint32_t type;
    };
    std::vector<LitMissingName> missingNames; // named by the settings, not found at the last build
    std::vector<uint32_t> loggedMissing;      // said once each, over every build

    // The resource the settings name, or null: 0 names none; a name with no resource gives one log line.
    QkResourceRecord* HoldResource(uint32_t nameHash, uint32_t type, const char* what);
    Mesh* HoldMaterial(uint32_t nameHash, const char* what);
    void GatherLights();
    void BuildScreenShadows(uint32_t displayWidth, uint32_t displayHeight);
    void BuildTextureBlocks();
};

// Registers the mode class with the mode factory.
void RegisterLitWorldMode();
} // namespace tarsktech::lighting
