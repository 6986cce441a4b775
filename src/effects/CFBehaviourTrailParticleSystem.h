// The trail particle system: every particle drags a smoothed tail point, and the segment between them is
// drawn as a camera-facing ribbon with its own texture sheet ("DefaultTrailParticleSystem").
#pragma once

#include "effects/CFBehaviourParticleSystem.h"

struct TrailTail
{
    float x, y, z;
    uint8_t zero;
    uint8_t frame;
    uint8_t startFrame;
    uint8_t group; // sub-image group of the trail sheet
};

struct TrailParticleParams
{
    void* trailTexture = nullptr;
    uint8_t trailSheetColumns = 1;
    uint8_t trailSheetRows = 1;
    bool trailRandomStartFrame = false;
    bool trailLoopAnimation = false;
    float trailFramesPerSecond = 30.0f;
    int32_t trailSubImageCount = 1;
    bool trailRandomSubImage = false;
    int32_t trailSubImage = 0;
    float trailStiffness = 0.1f; // share of the gap closed in one 1/60 s frame
    float trailWidth = 20.0f;
};

// The eleven rows "DefaultTrailParticleSystem" appends.
const ParticleParamRow* TrailParticleParamRows(uint32_t* count);

class CFBehaviourTrailParticleSystem : public CFBehaviourParticleSystem
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourParticleSystem, "CFBehaviourTrailParticleSystem")

  public:
    explicit CFBehaviourTrailParticleSystem(CFWorldNode* node);
    ~CFBehaviourTrailParticleSystem() override; // frees the tails and the trail sheet's storage
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    // The particle system's update, then the tails follow their particles.
    void Update() override;
    // The particles, then one ribbon each into the free dynamic room.
    void Render2(CFDisplayContext* context) override;
    void CopyParticle(int32_t to, int32_t from) override;
    void CreateBuffers() override;
    void ReleaseBuffers() override;

    // The renderer's entry: 52-byte ribbon vertices; answers the ribbons written.
    virtual int32_t WriteTrailVertices(const Matrix44* cameraMatrix, void* unused, uint8_t* vertices, int32_t n);
    // The ribbons of Render into out (room for freeVertices 36-byte vertices): answers the vertices written.
    int32_t WriteRibbonVertices(uint8_t* out, uint32_t freeVertices);

    TrailParticleParams trail;
    TrailTail* tails = nullptr;
    TextureSheet trailSheet;
    ResourceCallback* trailTextureCallback = nullptr; // on TrailTexture
    uint32_t trailTextureNameHash = 0;

  private:
    Vec4 CameraForward();
};
