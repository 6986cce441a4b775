// Light render objects as the light lists and the screen-space shadow batching see them, the light list
// draw, and the orderings of light groups.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "kernel/qmTypes.h"
#include "render/lighting/LightDraw.h"

class RenderLayer;
struct ModelDrawTable;
struct RenderTarget;
struct TextureHandle;
struct ResourceRef;

namespace tarsktech::lighting
{
// The viewer a light's on-screen size is measured from.
struct CameraRecord
{
    Vec3 position;
    float sizeFactor;
};

// A light's shadow view as the batching reads it: the cameras that have casters this frame.
struct ShadowPartState
{
    uint32_t camerasWithCasters;
    int32_t shadowKey = -1; // lights with equal keys share a screen-space shadow channel; -1: none
};

// Offset in a light's data of the value the shadow groups are ordered by.
constexpr uint32_t LIGHT_DATA_SORT_VALUE = 192;

// Kind codes of light render objects; bit 7 says the object is drawable.
enum : uint8_t
{
    LIGHT_KIND_DIR = 0x80,
    LIGHT_KIND_POINT = 0x81,
    LIGHT_KIND_SPOT = 0x82,
    LIGHT_KIND_MATRIX = 0x83,
    LIGHT_KIND_DRAWABLE = 0x80,
};

// drawFlags: bits 0-1 the volume mode, 2-6 the light group, bit 7 a decal light.
constexpr uint8_t LIGHT_DRAW_VOLUME_MODE = 0x03;
constexpr uint8_t LIGHT_DRAW_DECAL = 0x80;
// The option byte (upper byte of the 16-bit option value): bit 0 clip planes, bit 1 an alternative stencil
// object, bit 2 full-screen quad.
constexpr uint8_t LIGHT_OPTION_CLIP_PLANES = 0x1;
constexpr uint8_t LIGHT_OPTION_STENCIL_OBJECT = 0x2;
constexpr uint8_t LIGHT_OPTION_FULL_SCREEN = 0x4;

struct LightDrawShared;
struct LightCamera;
struct LightConstantUpload;

// A light render object: what the light lists, the culling and the shadow batching read of one light.
class LightRenderObject
{
  public:
    explicit LightRenderObject(uint8_t kind = 0) : kindCode(kind) {}
    virtual ~LightRenderObject() = default;
    LightRenderObject(const LightRenderObject&) = delete;
    LightRenderObject& operator=(const LightRenderObject&) = delete;
    // World bounds: min x, y, z, max x, y, z. The base reports a point at the light's position.
    virtual void GetBounds(float out[6]) const;
    // k x size / distance, from the light's position and volume size.
    virtual float ScreenMetric(const CameraRecord& camera) const;
    virtual void Draw(RenderLayer* layer, uint32_t flag) {}
    // The light's term of a screen-space shadow mask: its channel's selector row and the mask, then its
    // draw. A channel past 3 draws nothing.
    virtual void DrawShadowTerm(RenderLayer* layer, const RenderTarget* mask, uint32_t channel,
                                uint32_t flag);
    // The light's shadow term drawn into a channel of a screen-space shadow buffer (shadowed lights).
    virtual void DrawWithShadowBuffer(RenderLayer* layer, uint32_t channel, const RenderTarget* mask) {}
    // The shadow receiver's constants (at most room of them) and the atlas a draw binds; 0 and no atlas
    // for a light without shadow cameras placed this frame.
    virtual uint32_t ShadowUploads(const LightCamera&, LightConstantUpload*, uint32_t,
                                   const TextureHandle** atlas)
    {
        *atlas = nullptr;
        return 0;
    }
    // A second texture the shadow receiver samples beside the atlas, or null.
    virtual const TextureHandle* ShadowFilterTexture() const { return nullptr; }
    // Takes the channel's selector row and the mask; false for a channel past 3.
    bool SelectChannel(uint32_t channel, const RenderTarget* mask);
    // Copies the node's world transform; the position is its translation.
    void SyncTransform(const Matrix44& world);
    bool IsDrawable() const { return (kindCode & LIGHT_KIND_DRAWABLE) != 0; }
    uint8_t OptionByte() const { return uint8_t(optionValue >> 8); }
    void SetOptionBits(uint8_t bits) { optionValue = uint16_t(optionValue | uint16_t(bits) << 8); }
    void ClearOptionBits(uint8_t bits) { optionValue = uint16_t(optionValue & ~(uint16_t(bits) << 8)); }

    Matrix44 transform = {};
    uint8_t kindCode = 0;
    uint8_t drawFlags = 1;
    uint16_t layerMask = 0x0fff;
    uint16_t optionValue = 0;
    float intensity = 0.0f;
    float coefficientA = 0.0f;
    float scales[3] = {1.0f, 1.0f, 1.0f};
    // Colour 0xFF000000 | r << 16 | g << 8 | b from the record's first three bytes; its second and fourth
    // words are kept beside it. The add-ons' colour hooks come with the light draws.
    void SetColour(const uint8_t record[16]);

    Vec3 position = {0.0f, 0.0f, 0.0f};
    float volumeSize = 0.0f;
    const ShadowPartState* shadowPart = nullptr;
    // What the material binding leaves: the marking draw (pass byte and marking state), the lighting
    // material's state and the shared blocks and shapes. Without them the light draws nothing.
    LightDrawObject marking;
    const uint8_t* lightingState = nullptr;
    const LightDrawShared* shared = nullptr;
    const uint8_t* materialBinding = nullptr; // the lighting material's shared binding
    const uint8_t* markingBinding = nullptr;  // the marking material's, or null
    // With option bit 1: the model drawn for marking and clearing instead of the stock volume.
    ModelDrawTable* stencilObject = nullptr;
    uint8_t* stateBuffer = nullptr;
    // The constant block the last draw wrote (rows of four floats).
    float constantRows[10][4] = {};
    float channelRow[4] = {};      // the screen-space shadow channel selector of the last shadow term
    bool hasConstantAddOn = false; // the light data asks for the constant add-on
    float constantAddOn[4] = {};   // its row: (value, 1 / divisor, 0, 0)
    uint8_t projectedAddOn = 0;    // LIGHT_ADD_ON_*: the projected-texture or point-texture add-on
    float projectedValue = 0.0f;   // the light data's projected-texture value
    const ResourceRef* projectedTexture = nullptr; // in the light's class block; resolved on activation
    uint8_t clipPlaneCount = 0;                    // the clip-plane add-on's planes collected
    float clipPlanesWorld[4][4] = {};              // (n, n . position) of each, then (0, 0, 0, 1)
    float clipPlanesView[4][4] = {};               // what the last draw uploaded
    const RenderTarget* shadowMask = nullptr;
    bool shadowTermDraw = false;        // a shadow term's draw is being queued: it samples shadowMask
    const uint8_t* lightData = nullptr; // the light's entity-class data
    uint32_t lightDataSize = 0;
    uint32_t colour = 0;
    uint32_t colourWords[2] = {0, 0};

    // Shadow-mapped this frame: a shadow part with at least one camera that has casters.
    bool IsPlaced() const { return shadowPart && shadowPart->camerasWithCasters > 0; }
};

struct LightList
{
    LightRenderObject** lights;
    uint32_t count; // lights in the array
    uint32_t first; // the first one drawn

    // Every light from first to the end; nothing when count is 0. The name is for readers only.
    void Draw(RenderLayer* layer, const char* name, uint32_t flag) const;
    // The frame's lights of one class into storage, in descending order of their drawFlags byte (equal
    // bytes in reverse input order); the decal lights (bit 7) come first and first skips them, since the
    // decal layer draws those. An empty input leaves the list empty.
    void Fill(TFArray<LightRenderObject*>& storage, LightRenderObject* const* input, uint32_t n);
};

// A group of the screen-space shadow batching.
struct LightGroup
{
    LightRenderObject* const* lights;
    uint32_t count;
    int32_t shadowKey; // -1: none
};

namespace LightSort
{
using Predicate = bool (*)(const LightGroup& a, const LightGroup& b, const CameraRecord* viewer);

bool HasPlacedLight(const LightGroup& group);
// The largest (unsigned) sort value of the group's lights; lights whose data is too short count 0.
uint32_t MaxValue(const LightGroup& group);
float ClampedWeightSum(const LightGroup& group, const CameraRecord& viewer);
bool ByMaxValue(const LightGroup& a, const LightGroup& b, const CameraRecord* viewer);
bool ByWeight(const LightGroup& a, const LightGroup& b, const CameraRecord* viewer);
// The pivot of [first, last) for a partition by the predicate.
const LightGroup* PickPivot(const LightGroup* first, const LightGroup* last, Predicate predicate,
                            const CameraRecord* viewer);
} // namespace LightSort
} // namespace tarsktech::lighting
