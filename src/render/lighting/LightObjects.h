// The light render objects of the four light kinds, their shadowed forms and the light's shadow part,
// with the constants each kind derives from its light data.
#pragma once

#include <cstdint>

#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightData.h"
#include "render/lighting/LightList.h"
#include "render/lighting/LightMaterialConstants.h"
#include "render/lighting/ShadowAtlas.h"
#include "render/lighting/ShadowCamera.h"
#include "render/lighting/ShadowViews.h"

namespace tarsktech::lighting
{
// The shadow filter a shadowed light uses, by the data's filter kind: kinds 0 and 1 their own, 2 and 4
// one shared filter; 3 and anything else none. Point lights take the point variants.
struct LightShadowFilter
{
    uint32_t kind;
    bool pointVariant;

    // Whether the kind builds a filter at all.
    static bool Builds(uint32_t kind) { return kind <= 4 && kind != 3; }
    // The filter a kind shares (4 shares 2's).
    static uint32_t SharedKind(uint32_t kind) { return kind == 4 ? 2u : kind; }
};

// Name hash of the receiver's shadow matrix constant; seven rows a camera.
constexpr uint32_t SHADOW_MATRICES_KEY = 0xb7de6c0d;
constexpr uint32_t SHADOW_RECEIVER_ROWS = 7;
// The filtering kind's per-camera depth rows: the projection's depth terms, then (1 / (F2 x far), 0, F3, 1).
constexpr uint32_t SHADOW_FILTERED_KEY = 0x51e57914;
// Kind 0's per-camera rows (width 1, width 2, column value, 0), and with its option A the screen-to-shadow
// matrix and the row (s, s, 0, 0).
constexpr uint32_t SHADOW_KIND0_KEY = 0x4ae85efc;
constexpr uint32_t SHADOW_KIND0_EXTRA_KEY = 0x3f08ee69;
// The kernel row of kinds 2 and 4.
constexpr uint32_t SHADOW_KERNEL_KEY = 0x9a49d405;

// The viewing camera the shadow cameras are fitted to each frame (angles in radians).
struct ShadowViewer
{
    Matrix44 view;           // world to view
    Matrix44 viewProjection; // view then projection
    float fieldOfViewX = 1.5707964f, fieldOfViewY = 1.5707964f;
    float nearDistance = 1.0f, farDistance = 1000.0f;
};

// A light's shadow view: cascaded (dir and spot) or six cube faces (point), its shadow cameras, and what
// the batching reads.
class LightShadowPart
{
  public:
    LightShadowPart(bool cube, const LightShadowFilter* filter, const LightData& d);
    // Runs with the light render object after every constant update: the dir light's box or the spot
    // light's cone becomes the reference camera the cascades copy; a point light keeps its pose for the
    // faces built per frame.
    void Refresh(const LightRenderObject& light);
    // Per frame: the cameras fitted to the viewer, then one atlas cell of the request for each camera
    // kept. Answers the cameras placed (0: nothing is drawn for the light this frame, no cell is held).
    uint32_t AllocateCells(ShadowAtlasPage* atlas, float atlasTexels, const ShadowViewer& viewer);
    // End of the frame: every placed camera's cell goes back to the atlas; nothing is placed.
    void ReleaseCells();
    // The receiver blocks of the cameras placed this frame, seen from the camera: seven rows each, the
    // texture matrix (view space to the shadow camera's clip space, transposed as shaders take it), the
    // cell (x, y, scale, scale), its clamp rectangle and the border's scale and offset. Cameras without a
    // cell keep the identity and (0, 0, 0, 1) rows. The filtering kind (1) adds its depth rows, two a
    // camera. Answers the uploads written (at most room) and the atlas.
    uint32_t ReceiverUploads(const LightCamera& camera, LightConstantUpload* out, uint32_t room,
                             const TextureHandle** atlasOut);
    // Kind 0 with its option A samples a filter texture of its own: the light's (the stock white texture
    // while the reference is empty or not a texture). Null for every other kind.
    const TextureHandle* FilterTexture() const;
    // The kind-0 row of camera i in a cell of the given scale: the two filter widths in the cell's texture
    // units (a cube face's scales are 2 and 2) and the column value of the camera (0 for a cube face).
    void Kind0Row(uint32_t i, float cellScale, float texels, float row[4]) const;
    // Camera i's viewport in the atlas, as fractions of its size; scale 0 without a cell.
    ShadowCellPosition CellViewport(uint32_t i) const;
    bool CameraInUse(uint32_t i) const { return cameras[i].nearDepth < cameras[i].farDepth; }
    // Camera i's extents against the first camera's (cascades; 1 for cube views, no cascades or a zero
    // divisor).
    void CellScale(uint32_t i, float* x, float* y) const;

    ShadowPartState state = {0};
    const LightShadowFilter* filter;
    bool cube;
    uint8_t cameraCount; // cascades kept (at most 4) or the cube faces enabled
    uint8_t cellRequest; // atlas cell size asked for (0 to 2)
    ShadowCameraEntry entries[SHADOW_CUBE_FACES];
    uint8_t count = 0; // the count byte the shadowed draws read
    uint32_t refreshes = 0;

    // The cameras, in entry order; the reference camera is the light's own view (dir and spot).
    ShadowCamera reference;
    ShadowCamera cameras[SHADOW_CUBE_FACES];
    ShadowAtlasPage* atlas = nullptr;            // the atlas the cells were taken from this frame
    const TextureHandle* atlasTexture = nullptr; // its texture; the stock white texture stands in without
    float atlasTexels = 0.0f;
    float receiver[SHADOW_CUBE_FACES][SHADOW_RECEIVER_ROWS][4] = {};
    float filterRows[SHADOW_CUBE_FACES][2][4] = {};
    float filterValues[3] = {0.0f, 0.0f, 0.0f};
    uint32_t filterKind = 3;                    // the data's kind (2 and 4 share a filter, not a kernel)
    float kernel[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // kinds 2 and 4
    uint32_t kind0Mode = 0;
    float kind0Softness = 0.0f;
    float kind0Table[4][4] = {};
    uint8_t kind0OptionA = 0, kind0OptionB = 0, kind0Scale = 0;
    const ResourceRef* kind0Texture = nullptr;
    float kind0Rows[SHADOW_CUBE_FACES][4] = {};
    float kind0Extra[5][4] = {};
    float faceFieldOfView = 1.5707964f;
    float cascadeSplit = 0.0f, shadowDistance = 0.0f;
    float volumeRadius = 0.0f; // a point light's far distance
    Vec3 lightPosition = {0.0f, 0.0f, 0.0f};
    Quaternion lightOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    bool referenceValid = false;

  private:
    uint32_t FitCascades(float atlasTexels, const ShadowViewer& viewer);
    uint32_t BuildFaces(const ShadowViewer& viewer);
    static void ClearCamera(ShadowCamera& c) { c.nearDepth = c.farDepth = 0.0f; }
};

class DirLightObject : public LightRenderObject
{
  public:
    DirLightObject() : LightRenderObject(LIGHT_KIND_DIR) {}
    void GetBounds(float out[6]) const override;
    void SetConstants(const LightData& d);

    void Draw(RenderLayer* layer, uint32_t flag) override;
    // passSelector: a SetPass record applied first in the lighting draw, or null.
    void DrawVolume(RenderLayer* layer, const uint8_t* passSelector, const uint8_t* lightingMaterial,
                    uint32_t variant);
    void UploadConstants(const LightCamera& camera);

    float extents[3] = {0.0f, 0.0f, 0.0f};
    float coefficientB = 0.0f;
    int32_t constantIndex = -1;
    bool fullScreenQuad = false; // draws one quad over the screen instead of its box
};

class PointLightObject : public LightRenderObject
{
  public:
    PointLightObject() : LightRenderObject(LIGHT_KIND_POINT) {}
    void GetBounds(float out[6]) const override;
    void SetConstants(const LightData& d);

    float coefficientB = 0.0f;
    float radius = 0.0f, inverseRadius = 0.0f;
    float falloffPower = 0.0f;
    float volumeRadius = 0.0f;
    int32_t constantIndex = -1;

    void Draw(RenderLayer* layer, uint32_t flag) override;
    void DrawVolume(RenderLayer* layer, const uint8_t* passSelector, const uint8_t* lightingMaterial,
                    uint32_t variant);
    void UploadConstants(const LightCamera& camera);
    // Sphere levels for marking and lighting from the light's on-screen size.
    void TessellationLevels(const CameraRecord& camera, int* marking, int* lighting) const;
};

class SpotLightObject : public LightRenderObject
{
  public:
    SpotLightObject() : LightRenderObject(LIGHT_KIND_SPOT) {}
    void GetBounds(float out[6]) const override;
    void SetConstants(const LightData& d);

    float coefficientB = 0.0f;
    float range = 0.0f, inverseRange = 0.0f;
    float baseRadius = 0.0f, innerRadius = 0.0f;
    float falloffPower = 0.0f;
    float cosHalfOuter = 1.0f, coneFactor = 0.0f;
    float volumeLength = 0.0f, volumeBaseRadius = 0.0f;
    int32_t constantIndex = -1;

    void Draw(RenderLayer* layer, uint32_t flag) override;
    void DrawVolume(RenderLayer* layer, const uint8_t* passSelector, const uint8_t* lightingMaterial,
                    uint32_t variant);
    void UploadConstants(const LightCamera& camera);
};

class MatrixLightObject : public LightRenderObject
{
  public:
    explicit MatrixLightObject(const void* owner) : LightRenderObject(LIGHT_KIND_MATRIX), owner(owner) {}
    void GetBounds(float out[6]) const override;

    const void* owner;
    float nodeBounds[6] = {0, 0, 0, 0, 0, 0}; // the node's world bounds, kept by the behaviour
    int32_t constantIndex = -1;

    void Draw(RenderLayer* layer, uint32_t flag) override;
    void UploadMatrices(const LightCamera& camera);
    void UploadColours();

    Matrix44 world = {};     // the light's box
    Matrix44 stored[2] = {}; // completed by the camera's reprojection
    float colours[6][3] = {};
    Matrix44 matrixRows[3] = {}; // what the last UploadMatrices wrote
    const uint8_t* ownStateBlock = nullptr;
};

// The SetPass record of pass selector entry i (pass i; i below 32), or null past the table.
const uint8_t* LightPassSelectorRecord(uint32_t i);

// Shadowed forms: the same kind with its shadow part, drawn under the pass selector of the cameras it
// placed this frame.

template <class Base> class ShadowedLightObject : public Base
{
  public:
    explicit ShadowedLightObject(LightShadowPart* part) : shadow(part) { this->shadowPart = &part->state; }

    // Entry c of the cameras placed this frame (the point light 1), 0 when none is.
    void Draw(RenderLayer* layer, uint32_t flag) override
    {
        const uint32_t c = Placed();
        this->DrawVolume(layer,
                         LightPassSelectorRecord(c == 0      ? 0
                                                 : IsPoint() ? 1
                                                             : c),
                         this->lightingState, flag ? 1 : 0);
    }
    // Only with cameras placed: entry 9 (the point light 3).
    void DrawShadowTerm(RenderLayer* layer, const RenderTarget* mask, uint32_t channel,
                        uint32_t flag) override
    {
        if (!Placed() || !this->SelectChannel(channel, mask))
            return;
        this->shadowTermDraw = true;
        this->DrawVolume(layer, LightPassSelectorRecord(IsPoint() ? 3 : 9), this->lightingState,
                         flag ? 1 : 0);
        this->shadowTermDraw = false;
    }
    // The shadow term into a screen-space buffer channel: entry c + 4 (the point light 2), variant 0.
    void DrawWithShadowBuffer(RenderLayer* layer, uint32_t channel, const RenderTarget* mask) override
    {
        const uint32_t c = Placed();
        if (!c || !this->SelectChannel(channel, mask))
            return;
        this->DrawVolume(layer, LightPassSelectorRecord(IsPoint() ? 2 : c + 4), this->lightingState, 0);
    }

    uint32_t ShadowUploads(const LightCamera& camera, LightConstantUpload* out, uint32_t room,
                           const TextureHandle** atlas) override
    {
        *atlas = nullptr;
        return Placed() ? shadow->ReceiverUploads(camera, out, room, atlas) : 0;
    }
    const TextureHandle* ShadowFilterTexture() const override
    {
        return Placed() ? shadow->FilterTexture() : nullptr;
    }

    LightShadowPart* shadow;

  private:
    uint32_t Placed() const { return shadow ? shadow->count : 0; }
    bool IsPoint() const { return (this->kindCode | LIGHT_KIND_DRAWABLE) == LIGHT_KIND_POINT; }
};
using ShadowedDirLightObject = ShadowedLightObject<DirLightObject>;
using ShadowedPointLightObject = ShadowedLightObject<PointLightObject>;
using ShadowedSpotLightObject = ShadowedLightObject<SpotLightObject>;

// The shadow part of a shadowed light render object; null for the others.
LightShadowPart* LightShadowOf(LightRenderObject* o);

// The pass selectors the volume draws take: 32 entries, entry i = 256 x i.
constexpr uint32_t LIGHT_PASS_SELECTOR_COUNT = 32;
const uint16_t* LightPassSelectors();

// The constant add-on from the light data: on when its flag is set, the row (value, 1 / divisor, 0, 0),
// with 0 for a zero divisor.
void LightSetConstantAddOn(LightRenderObject& light, const LightData& d);

// The projected-texture add-on from the light data: on when its flag is set, a projector for dir and spot
// lights, the point-texture add-on for point lights; its value and texture.
void LightSetProjectedAddOn(LightRenderObject& light, const LightData& d);

// The falloff power as the shader takes it: cubed above 1.
float LightFalloffPower(float p);
} // namespace tarsktech::lighting
