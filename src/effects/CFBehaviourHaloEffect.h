// Halos: a glow on a world node, drawn as a camera-facing quad (or, in line mode, a beam between two
// end points) whose brightness follows the node's projected size, the frustum, the facing angle and the
// distance from its axis, with an optional second glow quad. Halos of a class share one vertex format
// and one block of vertex memory. Main thread only.
#pragma once

#include <cstdint>

#include "effects/HaloParams.h"
#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"
#include "world/WorldDrawList.h"

struct VertexFormat;
class CFMode_World;

// Halo flags (CFBehaviourHaloEffect::haloFlags).
enum : uint32_t
{
    HALO_DRAWN = 0x1,
    HALO_FACING_DOWN = 0x2,
    HALO_FACING_UP = 0x4,
    HALO_LONG_LINE = 0x8,
    HALO_FACING_TEST = 0x10,
};

// The shared vertex: position, colour, uv, then the three extra streams (36, 12 and 12 bytes). Ours is
// sized to the largest halo's vertex so that the smoke halo's streams fit.
constexpr uint32_t kHaloVertexStride = 84;
constexpr uint32_t kHaloVertexCapacity = 200;
constexpr uint32_t kHaloQuadVertices = 6;
constexpr uint32_t kHaloLineVertices = 10;
constexpr uint32_t kHaloGlowVertices = 6;
constexpr uint32_t kHaloGlowListSize = 1024;
constexpr int32_t kHaloCallbackOrder = 334;

// One record for all halos of a class.
struct HaloShared
{
    RenderCallbackFn callback = nullptr;
    int32_t order = kHaloCallbackOrder;
    VertexFormat* format = nullptr;
    uint32_t stride = kHaloVertexStride;
    uint32_t capacity = kHaloVertexCapacity;
    uint8_t* memory = nullptr;
    bool created = false;
    int32_t users = 0;
    uint8_t perHalo = 1; // 1: each halo draws itself; 0: the callback draws them in a batch
    uint32_t callbackId = 0;
};

// Creates the class's shared record on first use (and gains a user); HaloGetShared answers it or null.
HaloShared* HaloCreateShared(bool smoke);
HaloShared* HaloGetShared(bool smoke);
// Drops a user; the last one takes the batch callback off the world (when given), frees the vertex
// memory and the format.
void HaloReleaseShared(bool smoke, CFMode_World* world = nullptr);

// Brightness rules, shared by the per-halo drawing, the batch and the renderer builders.
// Intensity 0..2048 from the projected size s, the smallest size m and the band l.
uint32_t HaloIntensity(float s, float m, float l);
// Axis attenuation: r distance from the axis, distance to the camera, c = |cos| of the view to the axis.
uint32_t HaloAttenuate(uint32_t intensity, float r, float distance, float c, float attenuationDistance);
// Facing level 0..4096 from the facing value f (4096 without facing fade).
uint32_t HaloFacingLevel(float f, bool facingFade);
// Alpha table index 0..127.
uint32_t HaloAlphaIndex(uint32_t level, uint32_t intensity, float fade);
// The display's alpha table: an index 0..127 as a 0..255 alpha (127 is 255).
uint32_t HaloAlphaOfIndex(uint32_t index);

// A camera as a renderer gives it: position, axes, near distance and the projection's scale (the
// cotangent of half the horizontal field of view).
struct HaloCamera
{
    Vec4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 right = {1.0f, 0.0f, 0.0f, 0.0f};
    Vec4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    Vec4 forward = {0.0f, 0.0f, 1.0f, 0.0f};
    float nearDistance = 1.0f;
    float projectionScale = 1.0f;
};

// What a renderer draws of a halo this frame; colours are RGBA in 0..1 with the intensity in alpha.
struct HaloDrawState
{
    bool primary = false;
    bool glow = false;
    float primaryColour[4] = {};
    float glowColour[4] = {};
    float facing = 0.0f;
};

class CFBehaviourHaloEffect : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourHaloEffect")

  public:
    explicit CFBehaviourHaloEffect(CFWorldNode* node);
    ~CFBehaviourHaloEffect() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    int32_t GetBounds(void* box, void* radius) override;
    void Render2(CFDisplayContext* context) override; // HaloRender
    void PostUpdate() override;                       // the smoke animation (phase 0x40)

    virtual bool IsSmoke() const { return false; }
    // Copies the class into the halo (colours, line, facing test, bounds, texture stage).
    virtual void HaloApplyClass();
    void HaloComputeLine();
    void HaloUpdateOrientation();
    void HaloRender();
    // Vertices into memory at `at` (room for the builder's count): answers how many were written.
    uint32_t HaloBuildQuad(uint8_t* at, uint32_t colour, float f);
    uint32_t HaloBuildLine(uint8_t* at, uint32_t colour);
    uint32_t HaloBuildGlow(uint8_t* at);
    uint32_t HaloGetColour() const { return primaryColour; }

    // For renderers that batch halos themselves: the same visibility and brightness rules and the same
    // vertices, from the renderer's camera instead of the display's.
    void HaloGetDrawState(const HaloCamera& camera, HaloDrawState* out);
    // Intensities in [0, 1] of the primary pass (facing value f) and of the glow, as the drawing finds them.
    void HaloComputeIntensities(const HaloCamera& camera, float f, float* primary, float* glow);
    void HaloOrientFromMatrix(const Matrix44& matrix);
    uint32_t HaloBuildQuadForRenderer(const HaloCamera& camera, uint8_t* at, uint32_t colour, float f);
    uint32_t HaloBuildLineForRenderer(const HaloCamera& camera, uint8_t* at, uint32_t colour);
    uint32_t HaloBuildGlowForRenderer(const HaloCamera& camera, uint8_t* at);

    // What the drawing reads of the node.
    Vec4 NodePosition();
    float NodeRadius();
    void SetNodeRadius(float radius);
    bool NodeStatic();

    HaloParams params;
    float depthBias = 0.0f;
    uint32_t haloFlags = 0;
    Vec4* lineEnds = nullptr;   // A, B, direction
    uint8_t* stream1 = nullptr; // 36 bytes
    uint8_t* stream2 = nullptr; // 12 bytes
    uint8_t* stream3 = nullptr; // 12 bytes
    CFMode_World* world = nullptr;
    Vec4 facing = {0.0f, 0.0f, 1.0f, 0.0f}; // normal and plane distance in w
    uint32_t primaryColour = 0;
    uint32_t secondaryColour = 0;
    float fadeFactor = 1.0f;
    Vec4 viewDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    uint32_t intensity = 0;
    uint16_t textureStage = 3;
    bool sharedUser = false;
    bool sharedSmoke = false; // which class's shared record the user was taken on

  protected:
    void OrientFrom(const Matrix44& m);
    uint32_t BuildQuad(const HaloCamera& camera, uint8_t* at, uint32_t colour, float f);
    uint32_t BuildLine(const HaloCamera& camera, uint8_t* at, uint32_t colour);
    uint32_t BuildGlow(const HaloCamera& camera, uint8_t* at);
    // Writes one vertex of the shared layout.
    void PutVertex(uint8_t* at, const Vec4& p, uint32_t colour, float u, float v);
};

// The batch callback: every visible sector's halos, primary passes then glow passes, in as few draws
// as the texture and material changes allow. Nothing without a world or a registered shared record.
void HaloBatchRender(CFMode_World* world, void* shared);
