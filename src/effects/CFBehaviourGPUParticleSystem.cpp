// The GPU particle system: resources, seeding, the simulation passes and drawing.
#include "effects/CFBehaviourGPUParticleSystem.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/managers/DisplayManager.h"
#include "display/qdDisplayState.h"
#include "display/qdFrame.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "effects/GPUParticlePrograms.h"
#include "kernel/qmScalar.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSharedRandom.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

// Node flag: the class's render-state block is not replaced by the default states.
static const uint32_t kNodeOwnStates = 0x4000000;
// Half-float texture format of the collision and spawn-position textures.
static const uint8_t kHalf4Format = 84;

// The engine draw mapped to [-1, 1] by the system's own scale.
static float SignedDraw()
{
    return float(double(qkSharedRandom()) * 6.103701889514923e-05 - 1.0);
}

CFBehaviourGPUParticleSystem::CFBehaviourGPUParticleSystem(CFWorldNode* nodeIn) : CFBehaviourEffect(nodeIn)
{
    // The update phase and render variant 2, on the node too.
    SetPhaseFlags(0x4051, 0x4051, nodeIn && nodeIn->data);
    // Cleared after the base constructor has run, so whatever that constructor set for this bit,
    // the GPU system starts with it off.
    effectFlags &= ~EFFECT_OFF_AT_END;
}

// ReleaseGPUResources nulls each pointer it frees, so running it here after Deactivate or
// ShutdownStage has already run frees nothing twice.
CFBehaviourGPUParticleSystem::~CFBehaviourGPUParticleSystem()
{
    ReleaseGPUResources();
}

void CFBehaviourGPUParticleSystem::ReadParameters()
{
    CFEntityClass* ec = GetEntityClass(1);
    // The particle class comes from the entity class's hash; with no entity class the base class
    // is kept and the readers below get a null class.
    particleClass = ec ? GPUParticleClassOf(ec->classHash) : GPU_CLASS_BASE;
    // When the hash gives only the base class but the entity class derives from the actor system
    // class, actor mode is chosen instead.
    if (ec && particleClass == GPU_CLASS_BASE && ec->IsA(qkNameHash("DefaultGPUActorParticleSystem")))
        particleClass = GPU_CLASS_ACTOR;
    // Parameters are read before bindings; Activate reads the bindings again once the entity class
    // has bound its references.
    ReadGPUParticleParams(ec, particleClass, &params);
    ReadGPUParticleBindings(ec, particleClass, &params);
    // Bit 0x1 is what seeding, CreateGPUResources and Render2 test for actor mode, so it must
    // follow the class chosen above.
    modeFlags = particleClass == GPU_CLASS_ACTOR ? 0x1u : 0u;
    // The spawn pass sends custom as cCustomParams, so each read replaces the {0, 0, 0, 1} default
    // with the class's values.
    memcpy(custom, params.custom, sizeof(custom));
}

void CFBehaviourGPUParticleSystem::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviourEffect::ApplyParameters(entityClass, context);
    // Re-read after the base has applied the class; resources and shaders are not rebuilt here.
    ReadParameters();
}

void CFBehaviourGPUParticleSystem::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourEffect::InitialiseStage(world, stage);
    // Only stage 0 reads parameters, so CreateGPUResources in Activate sees the class's count and
    // spawn box.
    if (stage == 0)
        ReadParameters();
}

void CFBehaviourGPUParticleSystem::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviourEffect::Activate(world, a, b);
    // The entity class's activation has bound its references.
    ReadGPUParticleBindings(GetEntityClass(1), particleClass, &params);
    // Shaders are bound on each activation, after the bindings above, because ShaderOf prefers a
    // bound resource over a name.
    BindShaders();
    // Resources are made only when none exist; Deactivate frees them, so a later Activate builds
    // and reseeds a fresh buffer.
    if (!buffer)
        CreateGPUResources();
}

void CFBehaviourGPUParticleSystem::Deactivate()
{
    // Released before the base deactivates, leaving buffer null so Update and Render2 return early
    // until the next Activate.
    ReleaseGPUResources();
    CFBehaviourEffect::Deactivate();
}

void CFBehaviourGPUParticleSystem::ShutdownStage(int32_t stage)
{
    // Stage 0 frees the GPU resources before the base shutdown runs.
    if (stage == 0)
        ReleaseGPUResources();
    CFBehaviourEffect::ShutdownStage(stage);
}

// A bound shader resource, a loaded packaged shader of the name, or our program of the name.
static ShaderRecord* ShaderOf(const ParticleResourceName& name, void* bound, bool* usesPrograms)
{
    // A bound resource wins outright: if it is not a pixel shader the result is null, with no
    // fallback to the name.
    if (auto* record = static_cast<QkResourceRecord*>(bound))
        return record->type == QD_RES_PIXEL_SHADER ? static_cast<ShaderRecord*>(record) : nullptr;
    // A zero name hash means no shader for this slot.
    if (name.nameHash == 0)
        return nullptr;
    if (QkResourceRecord* loaded = qkFindResourceCurrentLanguage(name.nameHash, QD_RES_PIXEL_SHADER))
        return static_cast<ShaderRecord*>(loaded);
    // Only our own program sets *usesPrograms; a bound or loaded shader leaves it untouched.
    ShaderRecord* own = GPUParticleProgram(name.nameHash);
    if (own)
        *usesPrograms = true;
    return own;
}

void CFBehaviourGPUParticleSystem::BindShaders()
{
    // The program user is added once: usesPrograms stays true until ReleaseGPUResources releases
    // that user, so binding again adds no second user.
    if (!usesPrograms)
        GPUParticleProgramsAddUser();
    usesPrograms = true;
    bool own = false;
    for (uint32_t s = 0; s < GPU_SHADER_COUNT; ++s)
        shaders[s] = ShaderOf(params.shaders[s], params.boundShaders[s], &own);
    // With gravity off the gravity shader is dropped, so RunGravityPass returns early and its
    // constants are never looked up.
    if (!params.useGravity)
        shaders[GPU_SHADER_GRAVITY] = nullptr;
    // Every handle is reset first, so a constant of a shader that is now missing keeps no handle
    // from an earlier bind.
    for (ShaderConstantHandle& h : constants)
        h = ShaderConstantHandle{};
    struct Lookup
    {
        uint32_t handle, shader;
        const char* name;
    };
    // Each entry ties a constant slot to the shader that owns it; names such as cDeltaTSeconds
    // repeat because each shader has its own copy. The four sequence entries use GPU_K_SEQUENCE1
    // plus the pass index, as RunSequencePasses does.
    static const Lookup kLookups[] = {
        {GPU_K_GRAVITY_DT, GPU_SHADER_GRAVITY, "cDeltaTSeconds"},
        {GPU_K_GRAVITY, GPU_SHADER_GRAVITY, "cGravity"},
        {GPU_K_AIR_DT, GPU_SHADER_AIR, "cDeltaTSeconds"},
        {GPU_K_AIR_FRACTION, GPU_SHADER_AIR, "cAirResistanceFraction"},
        {GPU_K_SPAWN_CUSTOM, GPU_SHADER_SPAWN, "cCustomParams"},
        {GPU_K_SPAWN_DT, GPU_SHADER_SPAWN, "cDeltaTSeconds"},
        {GPU_K_SPAWN_BOX, GPU_SHADER_SPAWN, "cSpawnBox"},
        {GPU_K_REPEL_INV_SIZE, GPU_SHADER_REPEL, "cInvTexSize"},
        {GPU_K_REPEL_RESTITUTION, GPU_SHADER_REPEL, "cRestitution"},
        {GPU_K_REPEL_FACTOR, GPU_SHADER_REPEL, "cRepelFactor"},
        {GPU_K_COLLISION_INV_DIM, GPU_SHADER_COLLISION, "cInvTexDim"},
        {GPU_K_COLLISION_RESTITUTION, GPU_SHADER_COLLISION, "cRestitution"},
        {GPU_K_COLLISION_REPEL, GPU_SHADER_COLLISION, "cRepelFactor"},
        {GPU_K_SPHERES, GPU_SHADER_COLLISION, "cNoofSpheres"},
        {GPU_K_AABOXES, GPU_SHADER_COLLISION, "cNoofAABoxes"},
        {GPU_K_PLANES, GPU_SHADER_COLLISION, "cNoofPlanes"},
        {GPU_K_BOXES, GPU_SHADER_COLLISION, "cNoofBoxes"},
        {GPU_K_TRIANGLES, GPU_SHADER_COLLISION, "cNoofTriangles"},
        {GPU_K_SEQUENCE1, GPU_SHADER_SEQUENCE1, "cInvTexSize"},
        {GPU_K_SEQUENCE1 + 1, GPU_SHADER_SEQUENCE2, "cInvTexSize"},
        {GPU_K_SEQUENCE1 + 2, GPU_SHADER_SEQUENCE3, "cInvTexSize"},
        {GPU_K_SEQUENCE1 + 3, GPU_SHADER_SEQUENCE4, "cInvTexSize"},
    };
    // Lookups run only for shaders that are present.
    for (const Lookup& l : kLookups)
        if (ShaderRecord* s = shaders[l.shader])
            qdShaderFindConstant(&constants[l.handle], s, l.name, qkNameHash(l.name));
}

void CFBehaviourGPUParticleSystem::CreateGPUResources()
{
    const Vec4& box = params.spawnBox;
    // One particle per state texel; the last argument is 1 only when the spawn box's y is smaller
    // than its x, e.g. box (100, 10, 100) gives 1.
    buffer = qdGPUParticlesCreate(uint32_t(params.count), 0, box.y < box.x ? 1 : 0);
    if (buffer)
    {
        // Two collision textures let RunCollisionPass write one per pass while collisionIndex
        // flips between them.
        collisionTextures[0] = qdCreateTextureDefault("_gpuparticle0", collisionWidth, collisionHeight, 1, 1,
                                                      2, kHalf4Format, nullptr);
        collisionTextures[1] = qdCreateTextureDefault("_gpuparticle1", collisionWidth, collisionHeight, 1, 1,
                                                      2, kHalf4Format, nullptr);
        // The spawn-position texture is sized to the particle buffer, one texel per particle;
        // Reset copies the seeded positions into it.
        if (shaders[GPU_SHADER_SPAWN] && params.keepPositions)
            spawnPositions = qdCreateTextureDefault("_gpuparticlepos", buffer->width, buffer->height, 1, 1, 2,
                                                    kHalf4Format, nullptr);
        buffer->sizeDelta = params.sizeDelta;
        // Colour, fade and sprite settings are copied only in sprite mode; actor mode draws a mesh
        // instead.
        if (!(modeFlags & 0x1))
        {
            for (int i = 0; i < 4; ++i)
            {
                // Colour bytes are scaled so 127 is 1.0, e.g. 64 gives about 0.504.
                buffer->startColour[i] = float(params.startColour[i]) / 127.0f;
                buffer->endColour[i] = float(params.endColour[i]) / 127.0f;
            }
            buffer->fadeIn = params.fadeIn;
            buffer->fadeOut = params.fadeOut;
            buffer->renderScale = params.renderScale;
            buffer->maxSizeOnScreen = params.maxSizeOnScreen;
            buffer->minCameraDistance = params.minCameraDistance;
            buffer->fadeVelocity = params.fadeVelocity;
            buffer->textureFramesX = uint32_t(params.framesAcross);
            buffer->textureFramesY = uint32_t(params.framesDown);
            buffer->groundFadeStart = params.groundFadeUpper;
            buffer->groundFadeEnd = params.groundFadeLower;
            // Equal fade heights would leave a zero band, so the end is moved up by 100, e.g. 0
            // and 0 become 0 and 100.
            if (buffer->groundFadeEnd == buffer->groundFadeStart)
                buffer->groundFadeEnd += 100.0f;
        }
        if (params.meshCollision)
        {
            // Allocated without throwing; if either allocation fails, RunCollisionPass turns mesh
            // collision off.
            triangleBuffer = new (std::nothrow) GPUCollisionTriangle[kGPUTriangleBufferTriangles];
            queryWorkBuffer = ::operator new(0x10000, std::nothrow);
        }
        const float lod[4] = {1000.0f, 2000.0f, 3000.0f, 4000.0f};
        memcpy(buffer->lodDistances, lod, sizeof(lod));
    }
    // Reset runs even if buffer creation failed; it then stops after the base reset.
    Reset();
    // A PreSimulate that came before the buffer existed left the pending flag; it runs now that
    // the particles are seeded.
    if (effectFlags & EFFECT_PRESIM_PENDING)
        PreSimulate();
}

// Frees each resource and nulls its pointer, so a second call frees nothing; the shader pointers
// are dropped too, and BindShaders restores them on the next Activate.
void CFBehaviourGPUParticleSystem::ReleaseGPUResources()
{
    if (buffer)
        qdGPUParticlesDestroy(buffer);
    buffer = nullptr;
    delete[] triangleBuffer;
    triangleBuffer = nullptr;
    ::operator delete(queryWorkBuffer);
    queryWorkBuffer = nullptr;
    for (TextureHandle*& t : collisionTextures)
    {
        if (t)
            qdReleaseTexture(t);
        t = nullptr;
    }
    if (spawnPositions)
        qdReleaseTexture(spawnPositions);
    spawnPositions = nullptr;
    for (ShaderRecord*& s : shaders)
        s = nullptr;
    // Releases the program user only if BindShaders added one.
    if (usesPrograms)
        GPUParticleProgramsReleaseUser();
    usesPrograms = false;
}

// Walks the texels row by row, seeding position, velocity, turn and a record of seed values per
// particle, with u and v at texel centres: width 4 gives du 0.25 and u 0.125, 0.375, 0.625, 0.875.
void SeedGPUParticles(const GPUParticleParams& params, bool actor, uint32_t width, uint32_t height,
                      void* const surfaces[4], uint8_t* kept)
{
    const float hx = params.spawnBox.x * 0.5f, hy = params.spawnBox.y * 0.5f, hz = params.spawnBox.z * 0.5f;
    const float du = 1.0f / float(width), dv = 1.0f / float(height);
    float u = du * 0.5f, v = dv * 0.5f;
    for (uint32_t i = 0; i < width * height; ++i)
    {
        float position[4], velocity[4], turn[4], seeded[4];
        // Random seeding scatters particles through the box; otherwise they form a grid on the
        // box's xz plane at y 0.
        if (params.randomSeeding)
        {
            position[0] = hx * SignedDraw();
            position[1] = hy * SignedDraw();
            position[2] = hz * SignedDraw();
        }
        else
        {
            // Grid example: hx 50 and u 0.125 give x = 50 × -0.75 = -37.5.
            position[0] = hx * (2.0f * u - 1.0f);
            position[1] = 0.0f;
            position[2] = hz * (2.0f * v - 1.0f);
        }
        position[3] = params.positionWBase + params.positionWSpread * SignedDraw();
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
        velocity[3] = params.velocityWBase + params.velocityWSpread * SignedDraw();
        // Actor particles get a random four-component turn scaled to unit length; an all-zero draw
        // stays zero.
        if (actor)
        {
            for (float& t : turn)
                t = SignedDraw();
            const float l =
                std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2] + turn[3] * turn[3]);
            if (l > 0.0f)
                for (float& t : turn)
                    t /= l;
        }
        else
        {
            // Sprite particles get a rotation, a spin and two further draws.
            turn[0] = params.rotationBase + params.rotationSpread * SignedDraw();
            float spin = params.spinBase + params.spinSpread * SignedDraw();
            // Spin is pushed out to at least spinMinimum in size, keeping its sign, e.g. base 0.1
            // with no spread and minimum 0.5 gives 0.5; a spin of exactly 0 takes the negative
            // minimum.
            if (std::fabs(spin) < params.spinMinimum)
                spin = spin > 0.0f ? params.spinMinimum : -params.spinMinimum;
            turn[1] = spin;
            turn[2] = SignedDraw();
            turn[3] = SignedDraw();
        }
        // The fourth surface keeps the velocity's w, the particle index and its texel centre.
        seeded[0] = velocity[3];
        seeded[1] = float(i);
        seeded[2] = u;
        seeded[3] = v;
        const float* values[4] = {position, velocity, turn, seeded};
        // Each texel is four half floats, eight bytes, at 4 × i halves; a null surface is skipped.
        for (int s = 0; s < 4; ++s)
            if (surfaces[s])
                qmVec4ToHalf4(static_cast<uint16_t*>(surfaces[s]) + 4 * i, values[s]);
        // The position texel's eight bytes are copied into the kept image at the same offset.
        if (kept && surfaces[0])
            memcpy(kept + 8 * i, static_cast<uint8_t*>(surfaces[0]) + 8 * i, 8);
        u += du;
        // At the end of each row u returns to the first centre and v moves down one row.
        if ((i + 1) % width == 0)
        {
            u = du * 0.5f;
            v += dv;
        }
    }
}

// Reseeds every particle: the four state surfaces and, if present, the spawn-position texture are
// locked, seeded and unlocked in reverse order. Without a buffer only the base reset runs.
void CFBehaviourGPUParticleSystem::Reset()
{
    CFBehaviourEffect::Reset();
    if (!buffer)
        return;
    void* surfaces[4] = {};
    qdGPUParticlesLockState(buffer, surfaces, nullptr);
    uint8_t* kept = nullptr;
    if (spawnPositions)
        kept = static_cast<uint8_t*>(qdTextureLock(spawnPositions, 0, nullptr, nullptr, nullptr, nullptr, 0));
    SeedGPUParticles(params, (modeFlags & 0x1) != 0, buffer->width, buffer->height, surfaces, kept);
    if (kept)
        qdTextureUnlock(spawnPositions, 0, 5, 0);
    qdGPUParticlesUnlockState(buffer, 1);
}

void CFBehaviourGPUParticleSystem::PreSimulate()
{
    if (!buffer)
    {
        // Without a buffer the work is deferred by this flag, which CreateGPUResources checks.
        effectFlags |= EFFECT_PRESIM_PENDING;
        return;
    }
    // Steps are at least five per second of pre-simulation time, e.g. 2.0 seconds give 10, and a
    // larger step count already set is kept.
    const int32_t byTime = int32_t(preSimulationTime * 5.0f);
    preSimulationSteps = preSimulationSteps > byTime ? preSimulationSteps : byTime;
    // Zero time runs nothing, but the pending flag is still cleared.
    if (preSimulationTime != 0.0f)
        RunPreSimulation();
    effectFlags &= ~EFFECT_PRESIM_PENDING;
}

void CFBehaviourGPUParticleSystem::Update()
{
    if (!buffer)
        return;
    // The passes run outside a scene: an open scene is ended here and a frame is begun again at
    // the end.
    const bool endedScene = qdDisplay.inScene != 0;
    if (endedScene)
        qdEndScene();
    qdSetRenderState(QD_RS_CULL, 0, 0);
    EffectUpdate();
    // The order sets what each pass sees: forces first, then spawning, repulsion, the sequence
    // passes and collision last; each pass returns at once when its shader is absent.
    RunGravityPass(params.gravity);
    RunAirResistancePass();
    RunSpawnPass();
    RunRepelPass();
    if (params.sequencePasses)
        RunSequencePasses(params.sequenceCount);
    RunCollisionPass();
    qdGPUParticlesEndPasses(buffer);
    // Stages 0 to 4 are cleared, covering stage 4, which the spawn and collision passes bind.
    for (uint32_t stage = 0; stage <= 4; ++stage)
        qdSetTexture(stage, nullptr);
    if (endedScene)
        qdBeginFrame();
}

// The caller has already overridden the pixel shader, so the argument is not read.
void CFBehaviourGPUParticleSystem::RunForcedPass(ShaderRecord*)
{
    qdGPUParticlesRunPass(buffer, 0, 1);
}

static void SetX(ShaderRecord* s, const ShaderConstantHandle& h, float x)
{
    qdSetShaderConstantFloat(s, h, x);
}

static void SetV(ShaderRecord* s, const ShaderConstantHandle& h, const float* v)
{
    qdSetShaderConstantVector(s, h, v);
}

void CFBehaviourGPUParticleSystem::RunGravityPass(const Vec4& gravity)
{
    ShaderRecord* s = shaders[GPU_SHADER_GRAVITY];
    if (!s || !buffer)
        return;
    qdOverridePixelShader(s, 0, 0);
    const float g[4] = {gravity.x, gravity.y, gravity.z, gravity.w};
    SetV(s, constants[GPU_K_GRAVITY], g);
    SetX(s, constants[GPU_K_GRAVITY_DT], FrameDeltaTime);
    RunForcedPass(s);
}

void CFBehaviourGPUParticleSystem::RunAirResistancePass()
{
    ShaderRecord* s = shaders[GPU_SHADER_AIR];
    if (!s || !buffer)
        return;
    qdOverridePixelShader(s, 0, 0);
    SetX(s, constants[GPU_K_AIR_DT], FrameDeltaTime);
    // Air resistance is given as a percentage, e.g. 25 becomes 0.25.
    SetX(s, constants[GPU_K_AIR_FRACTION], params.airResistance * 0.01f);
    RunForcedPass(s);
}

void CFBehaviourGPUParticleSystem::RunSpawnPass()
{
    ShaderRecord* s = shaders[GPU_SHADER_SPAWN];
    if (!s || !buffer)
        return;
    qdOverridePixelShader(s, 0, 0);
    // Each spawn constant is set only when its handle's blockKind is 1; otherwise that constant is
    // left as it is.
    if (constants[GPU_K_SPAWN_DT].blockKind == 1)
        SetX(s, constants[GPU_K_SPAWN_DT], FrameDeltaTime);
    if (constants[GPU_K_SPAWN_CUSTOM].blockKind == 1)
        SetV(s, constants[GPU_K_SPAWN_CUSTOM], custom);
    if (constants[GPU_K_SPAWN_BOX].blockKind == 1)
    {
        const float box[4] = {params.spawnBox.x, params.spawnBox.y, params.spawnBox.z, params.spawnBox.w};
        SetV(s, constants[GPU_K_SPAWN_BOX], box);
    }
    // The spawn-position texture is bound on stage 4 for this pass only and unbound after it.
    if (spawnPositions)
    {
        qdSetSamplerState(4, QD_SAMPLER_FILTER, 1, 0);
        qdSetTexture(4, spawnPositions);
    }
    RunForcedPass(s);
    if (spawnPositions)
        qdSetTexture(4, nullptr);
}

void CFBehaviourGPUParticleSystem::RunRepelPass()
{
    ShaderRecord* s = shaders[GPU_SHADER_REPEL];
    if (!s || !buffer)
        return;
    qdOverridePixelShader(s, 0, 0);
    const float w = float(buffer->width), h = float(buffer->height);
    // Inverse texel size and texel counts, e.g. 256 by 128 gives {1/256, 1/128, 256, 128}.
    const float size[4] = {1.0f / w, 1.0f / h, w, h};
    SetV(s, constants[GPU_K_REPEL_INV_SIZE], size);
    SetX(s, constants[GPU_K_REPEL_RESTITUTION], params.repelRestitution);
    SetX(s, constants[GPU_K_REPEL_FACTOR], params.repelFactor);
    RunForcedPass(s);
}

void CFBehaviourGPUParticleSystem::RunSequencePasses(int32_t count)
{
    if (!buffer)
        return;
    const float w = float(buffer->width), h = float(buffer->height);
    const float size[4] = {1.0f / w, 1.0f / h, w, h};
    // count rounds of the four sequence shaders in order, skipping absent ones; a count of 0 or
    // less runs none.
    for (int32_t n = 0; n < count; ++n)
        for (uint32_t k = 0; k < 4; ++k)
        {
            ShaderRecord* s = shaders[GPU_SHADER_SEQUENCE1 + k];
            if (!s)
                continue;
            qdOverridePixelShader(s, 0, 0);
            SetV(s, constants[GPU_K_SEQUENCE1 + k], size);
            RunForcedPass(s);
        }
}

void CFBehaviourGPUParticleSystem::RunCollisionPass()
{
    ShaderRecord* s = shaders[GPU_SHADER_COLLISION];
    // The texture is picked by collisionIndex's parity; the flip at the end makes the next pass
    // use the other one.
    TextureHandle* texture = collisionTextures[collisionIndex & 1];
    if (!s || !buffer || !texture || !node || !node->data)
        return;
    simulation = CFWorldNode::FindSimulation(node, true);
    GPUCollisionSource* source = FindGPUCollisionSource(simulation);
    if (!source)
        return; // no simulation, or none whose bodies can be read
    GPUCollisionInput in;
    // The node's committed transform gives matrix and inverse; without one, the identity and the
    // origin are used.
    Transform* t = node->CommittedTransform();
    if (t)
        t->GetMatrixAndInverse(in.matrix, in.inverse);
    else
        in.matrix = in.inverse = qmIdentityMatrix;
    in.nodePosition = t ? t->position : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    const NodeBox& local = node->data->box[node->slot];
    // The node's local box, carried through the matrix, becomes the query box for the bodies.
    GPUCollisionQueryBox(local.min, local.max, in.matrix, in.nodePosition, &in.boxMin, &in.boxMax);
    // Mesh collision needs both buffers; if either allocation failed it is off.
    in.meshCollision = params.meshCollision && triangleBuffer && queryWorkBuffer;
    in.meshTriangleLimit = params.meshTriangleLimit;
    in.triangleBuffer = triangleBuffer;
    qdOverridePixelShader(s, 0, 0);
    const float dim[4] = {1.0f / float(collisionWidth), 1.0f / float(collisionHeight), 0.0f, 0.0f};
    SetV(s, constants[GPU_K_COLLISION_INV_DIM], dim);
    SetX(s, constants[GPU_K_COLLISION_RESTITUTION], params.collisionRestitution);
    SetX(s, constants[GPU_K_COLLISION_REPEL], params.collisionRepel);
    uint32_t rowBytes = 0;
    auto* texels = static_cast<uint16_t*>(qdTextureLock(texture, 0, nullptr, nullptr, &rowBytes, nullptr, 0));
    // Counts start at zero, so a failed lock sends zero counts of each shape to the shader.
    lastCollision = GPUCollisionCounts{};
    if (texels)
    {
        // Rows are packed: the records run on from one row into the next.
        lastCollision = PackGPUCollision(*source, in, texels, uint32_t(collisionWidth) * collisionHeight);
        qdTextureUnlock(texture, 0, 5, 0);
    }
    SetX(s, constants[GPU_K_SPHERES], float(lastCollision.spheres));
    SetX(s, constants[GPU_K_AABOXES], float(lastCollision.aaBoxes));
    SetX(s, constants[GPU_K_PLANES], float(lastCollision.planes));
    SetX(s, constants[GPU_K_BOXES], float(lastCollision.boxes));
    SetX(s, constants[GPU_K_TRIANGLES], float(lastCollision.triangles));
    qdSetSamplerState(4, QD_SAMPLER_FILTER, 1, 0);
    qdSetTexture(4, texture);
    RunForcedPass(s);
    qdSetTexture(4, nullptr);
    // Reached only when the pass ran; the early returns leave the index unchanged.
    collisionIndex = 1 - collisionIndex;
}

void CFBehaviourGPUParticleSystem::Render2(CFDisplayContext*)
{
    if (!buffer)
        return;
    // Default render states are set and restored unless the node has the own-states flag.
    const bool defaults = !(node && node->data && (node->StateFlags() & kNodeOwnStates));
    const bool actor = (modeFlags & 0x1) != 0;
    if (!actor)
    {
        TextureHandle* texture = nullptr;
        // The bound texture is used only if its record is a texture; otherwise stage 0 is cleared.
        if (auto* record = static_cast<QkResourceRecord*>(params.boundTexture))
            if (record->type == QK_RES_TEXTURE)
                texture = static_cast<TextureHandle*>(params.boundTexture);
        // Texture time is set only for animated sheets, e.g. 4 by 2 frames, with the timer given
        // in milliseconds.
        if (texture && params.framesAcross * params.framesDown > 1)
            qdTextureSetTime(texture, int32_t(timer * 1000.0f));
        qdSetTexture(0, texture);
        if (defaults)
        {
            qdSetRenderState(QD_RS_LIGHTING, 0, 0);
            qdSetRenderState(QD_RS_BLEND, 1, 0);
            qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
            qdSetRenderState(QD_RS_CULL, 0, 0);
        }
    }
    // Relative ground fade follows the node's y, e.g. upper 10, lower 0 and y 5 give 5 and -5;
    // equal results get the 100 gap again.
    if (params.groundFadeRelative && node && node->data)
    {
        const float y = node->CommittedTransform() ? node->CommittedTransform()->position.y : 0.0f;
        buffer->groundFadeStart = params.groundFadeUpper - y;
        buffer->groundFadeEnd = params.groundFadeLower - y;
        if (buffer->groundFadeEnd == buffer->groundFadeStart)
            buffer->groundFadeEnd += 100.0f;
    }
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    Matrix44 world = qmIdentityMatrix;
    if (node && node->data && node->CommittedTransform())
        node->CommittedTransform()->GetMatrix(world);
    qdSetWorldMatrix(world);
    if (actor)
    {
        auto* record = static_cast<QkResourceRecord*>(params.boundActor);
        // Actor mode draws with the bound actor as mesh when its record is a material, else with a
        // null mesh, and returns with no states to undo.
        buffer->mesh = record && record->type == QD_RES_MATERIAL ? static_cast<Mesh*>(record) : nullptr;
        qdGPUParticlesDraw(buffer);
        return;
    }
    buffer->mesh = nullptr;
    qdGPUParticlesDraw(buffer);
    if (defaults)
    {
        // After a default-state draw, depth writes are turned back on and the blend mode is set to
        // 0.
        qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
    }
}

void CFBehaviourGPUParticleSystem::RenderUnblended()
{
    // Blending is pushed off and locked for the whole of Render2, then unlocked and popped in
    // reverse order.
    qdPushRenderState(QD_RS_BLEND, 0, 0);
    qdLockRenderState(QD_RS_BLEND);
    Render2(nullptr);
    qdUnlockRenderState(QD_RS_BLEND);
    qdPopRenderState(QD_RS_BLEND);
}
