// Texture overlays: a textured quad with a texture rectangle, blend mode and flip-book clock; the video
// overlay shows a playing stream's frame, the pie chart a wedge of the texture; and the nine-slice box.
#pragma once

#include <cstdint>
#include <vector>

#include "behaviours/overlay/BehaviourOverlay.h"

class CFResource;
class CFTextureResource;
struct TextureHandle;

struct Mesh;

namespace tarsktech::overlay
{

// The vertex all overlay quads use: position, three floats left at 0, the colour word, u, v (36 bytes).
struct OverlayVertex
{
    float x, y, z;
    float spare[3];
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(OverlayVertex) == 36, "overlay vertex record");

// The colour word of colour bytes (the display layer's packing).
uint32_t PackOverlayColour(const uint8_t colour[4]);
// Sampler state 1 of stage 0 for a texture rectangle: 1 when u0 and u1 are at most 1, plus 2 for v.
uint32_t OverlayAddressState(float u0, float u1, float v0, float v1);
// World matrix and projection of a screen or world overlay.
void SetOverlayWorldMatrix(BehaviourOverlay& overlay);

class BehaviourTextureOverlay : public BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlay, "tarsktech::overlay::BehaviourTextureOverlay")

  public:
    explicit BehaviourTextureOverlay(CFWorldNode* node);
    ~BehaviourTextureOverlay() override;

    // After the overlay's data: texture name and package, material and frames, colour, blend, rectangle.
    void Load(TokenStream* stream) override;
    // The same settings from a "WorldNodeTextureOverlay" class (or a child's) of the present layout.
    void ApplyParameters(CFEntityClass* data, void* context) override;

    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void DrawOverlay() override;
    int32_t GetOverlayType() override { return OVERLAY_TYPE_TEXTURE; }

    void SetTexture(CFTextureResource* texture);
    void SetTextureHandle(TextureHandle* handle);
    void SetTextureRect(float u0, float v0, float u1, float v1);
    // The raw handle, else the resource's first texture.
    TextureHandle* CurrentTexture() const;
    // The material's mesh once its package has filled it; null otherwise.
    Mesh* LoadedMaterial() const;
    // Every material of the mesh's current set draws the quad with the overlay's textures.
    virtual void DrawThroughMaterial(Mesh* mesh);
    // One pass-texture entry per texture of the texture resource.
    virtual void PrepareMaterialTextures();

    TextureHandle* rawTexture = nullptr;
    uint32_t textureHash = 0;
    CFTextureResource* texture = nullptr;
    uint32_t texturePackage = 0;
    uint32_t blendMode = 4;
    OverlayVertex vertices[4] = {}; // top-left, bottom-left, top-right, bottom-right
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    uint8_t rectChanged = 1;
    float animationTime = 0.0f;
    int32_t fixedFrame = -1;
    uint32_t materialHash = 0;
    uint32_t materialPackage = 0;
    CFResource* material = nullptr;           // held from activation to deactivation
    std::vector<TextureHandle*> passTextures; // the textures handed to the material's stages
    std::vector<uint32_t> frameHashes; // from loading until activation

  protected:
    // Fixed frame or clock on the raw handle or the resource's textures.
    void ApplyFrame(float seconds, bool fromClock);
};

class BehaviourVideoTextureOverlay : public BehaviourTextureOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourTextureOverlay, "tarsktech::overlay::BehaviourVideoTextureOverlay")

  public:
    explicit BehaviourVideoTextureOverlay(CFWorldNode* node) : BehaviourTextureOverlay(node) {}
    // The video's name from the class (up to 64 characters).
    void ApplyParameters(CFEntityClass* data, void* context) override;
    // Nothing until the stream playing into the named texture gives a raw handle.
    void DrawOverlay() override;
    // The video's name (from data: absolute names and ".." are refused); true when accepted.
    bool SetVideoName(const char* name);

    uint32_t videoHash = 0;
};

class BehaviourPieChartOverlay : public BehaviourTextureOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourTextureOverlay, "tarsktech::overlay::BehaviourPieChartOverlay")

  public:
    explicit BehaviourPieChartOverlay(CFWorldNode* node) : BehaviourTextureOverlay(node) {}
    // The class's start and end angles.
    void ApplyParameters(CFEntityClass* data, void* context) override;
    void DrawOverlay() override;
    // The wedge's triangles (three vertices each) into out (room for 12); answers the vertex count.
    int32_t BuildWedge(OverlayVertex* out) const;

    float startAngle = 0.0f, endAngle = 360.0f; // degrees
};

class BehaviourTextureBoxOverlay : public BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlay, "tarsktech::overlay::BehaviourTextureBoxOverlay")

  public:
    explicit BehaviourTextureBoxOverlay(CFWorldNode* node) : BehaviourOverlay(node) {}
    ~BehaviourTextureBoxOverlay() override;
    void Load(TokenStream* stream) override;
    // Texture, blend and borders from a "WorldNodeTextureBoxOverlay" class of the present layout.
    void ApplyParameters(CFEntityClass* data, void* context) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void DrawOverlay() override;
    int32_t GetOverlayType() override { return OVERLAY_TYPE_TEXTURE_BOX; }
    // Texture coordinates and positions of the nine cells.
    void BuildCells();

    CFTextureResource* texture = nullptr;
    uint32_t textureHash = 0;
    uint32_t texturePackage = 0;
    uint32_t blendMode = 4;
    OverlayVertex vertices[36] = {};
    uint8_t geometryChanged = 1;
    float border = 5.0f;
    float borderFraction = 0.5f;
    int32_t fixedFrame = -1;
};

// The texture resource of a hash under a package key: found and referenced, or made and registered.
// The resource of the type by name hash with one more reference; when none is registered, the placeholder
// made for it is registered and answered. Null for hash 0.
CFResource* BindOverlayResource(uint32_t hash, int type, uint32_t package,
                                CFResource* (*makePlaceholder)(uint32_t package, uint32_t hash));
CFTextureResource* BindOverlayTextureResource(uint32_t hash, uint32_t package);

} // namespace tarsktech::overlay
