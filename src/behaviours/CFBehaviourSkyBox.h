// The sky box (kind 37): six textured faces drawn around the camera, turning slowly, with an optional sun
// sprite, screen glow and lens flares. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

struct ClassFactoryEntry;
struct OcclusionQuery;
struct TextureHandle;
struct VertexBuffer;

// Lens flags.
constexpr uint32_t SKY_SUN_SPRITE = 0x1;
constexpr uint32_t SKY_FLARES = 0x2;
constexpr uint32_t SKY_GLOW = 0x4;
constexpr uint32_t SKY_SUN_FOLLOWS_CAMERA = 0x8;

struct SkyFlareElement
{
    float halfSize;       // pixels
    float positionFactor; // times the sun's screen offset from the centre
    uint8_t cell;         // bit 0 right half, bit 1 lower quarter
    uint8_t red, green, blue;
};

// One vertex of the sky: position, three zeros, colour, texture coordinates.
struct SkyVertex
{
    float position[3];
    float zero[3];
    uint32_t colour;
    float uv[2];
};

class CFBehaviourSkyBox : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourSkyBox")

  public:
    explicit CFBehaviourSkyBox(CFWorldNode* node);
    ~CFBehaviourSkyBox() override;

    // The record: rotation period, side top and bottom, sky colour, sun-sprite flag, the sun's pixel size
    // (twice), follow flag, heading, elevation, glow flag, glow colour and strength (0..255), flare flag,
    // package mode, six face names and the sun and flare names; then the geometry. A damaged record stops
    // the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;
    // Builds the 24 vertices of "_skyBox" and turns on Render1 (and Render2 with any lens flag).
    bool BuildGeometry();
    void PrepareRender() override;
    void Render0(CFDisplayContext* context) override;
    void Render1(CFDisplayContext* context) override;
    void Render2(CFDisplayContext* context) override;

    // The faces drawn this frame (bit k for face k): those with a texture, less those facing away from
    // a camera whose fields of view are both below 1.23 radians. skyToView: the sky's rotation times the
    // camera's.
    uint32_t VisibleFaces(const Matrix44& skyToView, float fovH, float fovV) const;
    // The sky's matrix at a world time: rotation about Y, one turn per period x 60, scaled by distance.
    Matrix44 SkyMatrix(float worldTime, float distance) const;
    // The glow strength byte of a data value 0..255.
    void SetGlowStrength(uint32_t value);
    // The sun's direction and point at sky distance from the camera.
    void SunPosition(const Vec4& cameraPosition, float skyDistance, Vec4& point, Vec4& direction);
    // Visible fraction of the sun from the two occlusion queries; a pending query is not issued again.
    float SunVisibility();

    // Binds the face, sun and flare textures by name (then draws what it has).
    void Activate(CFMode_World* world, void* a, void* b) override;
    // Forgets the textures before their packages may go.
    void Deactivate() override;
    // Each named texture (neutral or of the current language), else none: a face without one is not drawn.
    void BindTextures();

    uint32_t packageMode = 0;
    uint32_t lensFlags = 0;
    uint8_t skyColour[4] = {127, 127, 127, 127};
    uint8_t glowColour[4] = {127, 127, 127, 127};
    float sunSize = 0.0f;
    float sunSizePixels = 25.0f;
    float sunHeading = 0.0f;
    float sunElevation = 45.0f;
    float rotationPeriod = 0.0f;
    float sideTop = 0.0f, sideBottom = 1.0f;
    const SkyFlareElement* elements;
    int32_t elementCount;
    uint32_t faceNames[6] = {};
    uint32_t sunName = 0, flareName = 0;
    TextureHandle* faces[6] = {};
    TextureHandle* flareTexture = nullptr;
    TextureHandle* sunTexture = nullptr;
    VertexBuffer* vertexBuffer = nullptr;
    OcclusionQuery* queryVisible = nullptr; // A
    OcclusionQuery* queryAll = nullptr;     // B
    float sunVisibility = 1.0f;
    SkyVertex vertices[24] = {};
    // A query issued and not yet answered.
    bool pendingVisible = false, pendingAll = false;
};

// The built-in flare table (7 elements).
const SkyFlareElement* SkyDefaultFlares();
// An element's screen centre from the sun's offset from the screen centre.
void SkyFlareCentre(const SkyFlareElement& element, float sunX, float sunY, float& x, float& y);
// The flare quads (6 vertices an element, screen units about the centre) for the sun's screen offset and
// strength h: each element's colour takes alpha (trunc(h x 127.99) >> 1) & 0x7F. Answers the vertices
// written (none when h is not positive or room is short).
uint32_t SkyFlareQuads(SkyVertex* out, uint32_t room, const SkyFlareElement* elements, int32_t count,
                       float sunX, float sunY, float h);
// Writes the flares into the world's dynamic vertices and commits them as "Lensflare".
uint32_t SkyCommitFlares(CFMode_World* world, const SkyFlareElement* elements, int32_t count, float sunX,
                         float sunY, float h);
// The sun's half-size in world units for a far clip, pixel size, vertical field of view and viewport height.
float SkySunSize(float farClip, float sizePixels, float fovV, float viewportHeight);

ClassFactoryEntry* RegisterSkyBoxBehaviourClass();
