// The CPU particle system: a fixed block of particle records emitted, moved, aged and removed every
// frame, drawn as camera-facing textured quads. Its look and motion come from its entity class
// ("DefaultParticleSystem"). Main thread only.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourEffect.h"
#include "effects/ParticleSystemParams.h"
#include "effects/TextureSheet.h"
#include "kernel/qkSortList.h"
#include "kernel/qmTypes.h"
#include "runtime/resourcesystem/CFResource.h"

struct TextureHandle;

struct SimulationSystem;
struct VertexBuffer;
class VertexPool;
class CFBehaviourParticleSystem;

// One live particle. simParticle is a native pointer: the record is wider than its stored 64 bytes.
struct ParticleRecord
{
    Vec4 position; // world space, or node space with LocalSpace
    Vec4 velocity; // units per second
    float size;    // the quad's half-diagonal
    float sizeRate;
    float rotation; // radians
    float spinRate;
    float life; // seconds left
    float lifeAtBirth;
    uint8_t frame;
    uint8_t startFrame;
    uint8_t subImage;
    uint8_t particleBits; // 0x02 born since the last trail update
    void* simParticle;
};

// Particle flags (CFBehaviourParticleSystem::particleFlags).
enum : uint32_t
{
    PARTICLES_CONSTANT_COLOUR = 0x02,
    PARTICLES_LIVE = 0x08,
    PARTICLES_ROTATED = 0x10,
};

constexpr uint32_t kParticleBornBit = 0x02;
// Sorting goes through the kernel's 16 KB scratch buffer: at most this many particles are sorted.
constexpr int32_t kMaxSortedParticles = 2048;
// A MaxParticles above this is refused as damaged data.
constexpr int32_t kMaxParticlesLimit = 65536;
// Vertex sizes of the three writers.
constexpr uint32_t kParticleRenderStride = 36;
constexpr uint32_t kParticleBufferStride = 52;
constexpr uint32_t kParticleWriterStride = 52;

using ParticleCallback = void (*)(CFBehaviourParticleSystem* system, ParticleRecord* particle, uint32_t user);

class CFBehaviourParticleSystem : public CFBehaviourEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourEffect, "CFBehaviourParticleSystem")

  public:
    explicit CFBehaviourParticleSystem(CFWorldNode* node);
    // Frees the sheet's storage; the particle block and vertex buffer go with ReleaseBuffers.
    ~CFBehaviourParticleSystem() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void ShutdownStage(int32_t stage) override;
    // Reads the parameters of the entity class (the behaviour's own, else the node's).
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void CopyStateFrom(CFBehaviour* other) override;
    void Reset() override;
    // box: {min x, y, z, w; max x, y, z, w} in node space; radius: float. Always 1.
    int32_t GetBounds(void* box, void* radius) override;
    void OnTransformChanged() override;
    void Update() override;
    void PostUpdate() override;
    void Render2(CFDisplayContext* context) override; // Render
    void PreSimulate() override;

    // Null when the block is full (or missing).
    virtual ParticleRecord* EmitParticle(bool initialise);
    virtual void CopyParticle(int32_t to, int32_t from);
    // The sort list in the scratch buffer (count pairs), or null: draw in record order.
    virtual SortEntry* SortParticles();
    virtual void DrawVertexBuffer();
    // cameraMatrix: camera to world (rows right, up, forward, position); vertices: 4 x n 52-byte
    // vertices. Answers the particles written.
    virtual int32_t WriteVertices(const Matrix44* cameraMatrix, void* unused, uint8_t* vertices, int32_t n);
    virtual void RenderWithoutBlending();
    virtual void CreateBuffers();
    virtual void ReleaseBuffers();
    void CreateSimulationSystem();

    // Fills and sorts the caller's n pairs (the renderer's rule), or only numbers them.
    void SortParticlesFrom(SortEntry* list, int32_t n, const Vec4& cameraPosition);
    void GetBillboardAxes(const Matrix44& cameraMatrix, Vec4* first, Vec4* second);
    // Writes the 52-byte vertices of the own buffer into out (4 x count): answers the vertices written.
    int32_t FillVertices(uint8_t* out);
    int32_t FillVertexBuffer();
    // The Render vertices (36 bytes, 4 x count) into out, which has room for freeVertices: answers
    // the vertices written (0 when the room is short).
    int32_t WriteRenderVertices(uint8_t* out, uint32_t freeVertices);

    ParticleSystemParams params;
    int32_t maxParticles = 0;
    SimulationSystem* simulation = nullptr; // with Simulate and a simulation world: moves the particles
    uint32_t particleFlags = 0;
    TextureSheet sheet;
    int32_t capacity = 0;
    int32_t count = 0;
    ParticleRecord* particles = nullptr;
    Vec4 previousPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float emitTimer = 0.0f;
    ParticleCallback onBounce = nullptr;
    uint32_t bounceUser = 0;
    ParticleCallback onSpawn = nullptr;
    uint32_t spawnUser = 0;
    ParticleCallback onDeath = nullptr;
    uint32_t deathUser = 0;
    VertexBuffer* vertexBuffer = nullptr;
    int32_t vertexCount = 0;
    int32_t gridColumns = 1;
    float gridStepX = 0.0f, gridStepY = 0.0f;
    ResourceCallback* packageCallback = nullptr; // on the node's package, with CreateWithPackage
    ResourceCallback* textureCallback = nullptr; // on Texture
    uint32_t textureNameHash = 0;                // Texture's name, as the entity class gives it

    // A load callback on the texture of that name, or null without a resource manager or a name. It
    // answers the loaded event at once when the texture is there.
    static ResourceCallback* WatchTexture(uint32_t nameHash, ResourceCallbackFn fn, void* user);
    // Removes the callback (answering the unloading event when loaded) and drops its resource.
    static void Unwatch(ResourceCallback*& callback);
    // The texture record behind a load callback's resource, or null.
    static const TextureHandle* TextureOf(CFResource* resource);

  protected:
    // Fills record i as a new particle from its start position and start radius.
    void InitialiseParticle(ParticleRecord* p, int32_t i, const Vec4& start, float radius);
    // The emission steps a variant changes: the start radius (with its draw), the move from the start
    // position once the direction is known, and a velocity every new particle gains.
    virtual float DrawStartRadius();
    virtual void PlaceStart(ParticleRecord* p, const Vec4& direction, float radius);
    virtual void AddSharedVelocity(ParticleRecord*) {}
    // The node's position and its local-to-world rotation (identity without a transform).
    Vec4 NodePosition();
    void NodeRotation(Matrix44* out);
    // The camera's right and up vectors for the two display writers.
    void DisplayAxes(Vec4* right, Vec4* up);
    void SetupGrid();
    uint32_t FullRangeColour(const ParticleRecord& p, float inFade, float outFade);
    // The renderer's colour word: half-range bytes, the fade on alpha.
    uint32_t HalfRangeColour(const ParticleRecord& p, float inFade, float outFade);
    // Room in the dynamic vertices of the 36-byte layout: the world's pool when it has that layout,
    // else the display's 3D pool. count 0 asks for all the free room. Null when there is none.
    uint8_t* ReserveRenderVertices(uint32_t count, uint32_t* freeCount);
    void CommitRenderVertices(uint32_t count);
    FrameRect RenderFrame(ParticleRecord& p);
    FrameRect FillFrame(ParticleRecord& p);
    int32_t WriteQuads(uint8_t* out, bool fill);
    FrameRect SubImageRect(FrameRect r, uint32_t subImage);

    VertexPool* reservedPool = nullptr; // where the last reservation was made
    bool reservedInWorld = false;
    bool warnedInterval = false;
    bool warnedSimulate = false;
};
