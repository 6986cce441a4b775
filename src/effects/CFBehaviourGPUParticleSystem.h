// The GPU particle system: particles kept as texels of the display's double-buffered state targets,
// moved each frame by a chain of full-screen pixel-shader passes (gravity, air resistance, spawning,
// repulsion, sequence passes, collision with the simulation's bodies) and drawn as instanced sprites or,
// in actor mode, as an actor's mesh. Main thread only.
#pragma once

#include <cstdint>

#include "display/qdGPUParticles.h"
#include "display/qdShader.h"
#include "effects/CFBehaviourEffect.h"
#include "effects/GPUParticleCollision.h"
#include "effects/GPUParticleParams.h"

struct TextureHandle;

// Constant handles, in the behaviour's order.
enum : uint32_t
{
    GPU_K_GRAVITY_DT,
    GPU_K_GRAVITY,
    GPU_K_AIR_DT,
    GPU_K_AIR_FRACTION,
    GPU_K_SPAWN_CUSTOM,
    GPU_K_SPAWN_DT,
    GPU_K_SPAWN_BOX,
    GPU_K_REPEL_INV_SIZE,
    GPU_K_REPEL_RESTITUTION,
    GPU_K_REPEL_FACTOR,
    GPU_K_COLLISION_INV_DIM,
    GPU_K_COLLISION_RESTITUTION,
    GPU_K_COLLISION_REPEL,
    GPU_K_SPHERES,
    GPU_K_AABOXES,
    GPU_K_PLANES,
    GPU_K_BOXES,
    GPU_K_TRIANGLES,
    GPU_K_SEQUENCE1,
    GPU_K_COUNT = GPU_K_SEQUENCE1 + 4,
};

// Seeds width x height particles into the four state surfaces (half-float texels; a null surface is
// skipped), copying each position texel into `kept` when given. Draws from the engine's generator.
void SeedGPUParticles(const GPUParticleParams& params, bool actor, uint32_t width, uint32_t height,
                      void* const surfaces[4], uint8_t* kept);

class CFBehaviourGPUParticleSystem : public CFBehaviourEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourEffect, "CFBehaviourGPUParticleSystem")

  public:
    explicit CFBehaviourGPUParticleSystem(CFWorldNode* node);
    ~CFBehaviourGPUParticleSystem() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void ShutdownStage(int32_t stage) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void Reset() override;
    void Update() override;
    void Render2(CFDisplayContext* context) override; // Render
    void PreSimulate() override;

    virtual void RunSpawnPass();
    virtual void RunGravityPass(const Vec4& gravity);
    virtual void RunAirResistancePass();
    virtual void RunSequencePasses(int32_t count);
    virtual void RunRepelPass();
    virtual void RunCollisionPass();
    virtual void RenderUnblended();
    virtual void CreateGPUResources();
    virtual void ReleaseGPUResources();

    // The shaders of the references (bound resource, else a loaded shader of that name, else our
    // program of that name) and their constant handles.
    void BindShaders();
    // Reads the class's parameters and the actor mode; the shaders are bound again when resources are.
    void ReadParameters();

    GPUParticleParams params;
    GPUParticleClass particleClass = GPU_CLASS_BASE;
    uint32_t modeFlags = 0; // 0x1 actor mode
    GPUParticleBuffer* buffer = nullptr;
    TextureHandle* spawnPositions = nullptr;
    TextureHandle* collisionTextures[2] = {};
    CFBehaviour* simulation = nullptr;
    GPUCollisionTriangle* triangleBuffer = nullptr;
    void* queryWorkBuffer = nullptr;
    ShaderRecord* shaders[GPU_SHADER_COUNT] = {};
    ShaderConstantHandle constants[GPU_K_COUNT] = {};
    uint16_t collisionWidth = kGPUCollisionTextureSize, collisionHeight = kGPUCollisionTextureSize;
    int32_t collisionIndex = 0;
    float custom[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    GPUCollisionCounts lastCollision; // what the last collision pass wrote

  private:
    void RunForcedPass(ShaderRecord* shader);
    bool usesPrograms = false;
};
