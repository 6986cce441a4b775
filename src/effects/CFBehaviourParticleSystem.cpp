// The particle system behaviour: buffers, parameters, life cycle, emission and the per-frame update.
#include "effects/CFBehaviourParticleSystem.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/contexts/CFCamera.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFSimulationObject.h"
#include "display/qdBuffers.h"
#include "display/qdTexture.h"
#include "effects/EffectRandom.h"
#include "effects/LightingModuleCounter.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmScalar.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qParticle.h"
#include "physics/dynamics/qSimSystem.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/Sector.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

// The particle system keeps one block of particle records, made either at stage-0 initialisation
// or on the node's package loaded event, and freed on unloading, at shutdown or in the destructor.
// Each Update drains an emission timer at a rate set by camera distance, places each emission's
// particles along the node's path since the last frame, then ages, moves and bounces them and
// fills each dead slot with the last live record. With Simulate and a simulation world, positions
// come from a simulation particle system. Activation sets up the texture sheet, now or on the
// texture's loaded event.
static const double kParticleTwoPi = 6.2831854820251465;
static const double kParticleDegrees = 0.01745329238474369;

// Node state flags: exact bounds from the behaviours; the authored bounds kept.
static const uint32_t kParticleNodeExactBounds = 0x1000000;
static const uint32_t kParticleNodeKeepBounds = 0x40000;

CFBehaviourParticleSystem::CFBehaviourParticleSystem(CFWorldNode* nodeIn) : CFBehaviourEffect(nodeIn)
{
    // Update, post-update and render pass 2 for the behaviour; 0x40 reaches only the node.
    SetPhaseFlags(0x53, 0x53, nodeIn && nodeIn->data);
    effectFlags |= EFFECT_OFF_AT_END;
}

CFBehaviourParticleSystem::~CFBehaviourParticleSystem()
{
    // A system destroyed without its stage-0 shutdown would otherwise keep its block for good.
    Unwatch(textureCallback);
    // The package watch goes before the buffers; ReleaseBuffers can then follow an unloading event
    // that already ran, because it nulls every pointer it frees.
    Unwatch(packageCallback);
    ReleaseBuffers();
    sheet.SetCapacity(0);
}

// Answers null without a manager or for a zero hash, so callers read null as nothing watched;
// otherwise the callback is registered on the texture of that name hash with no package.
ResourceCallback* CFBehaviourParticleSystem::WatchTexture(uint32_t nameHash, ResourceCallbackFn fn, void* user)
{
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager || nameHash == 0)
        return nullptr;
    return manager->GetOrCreateCustom(fn, user, nullptr, RES_NO_PACKAGE, nameHash, QK_RES_TEXTURE);
}

// Takes the field by reference so the caller's pointer is cleared, and does nothing when it is
// already null, so it can be called again and again.
void CFBehaviourParticleSystem::Unwatch(ResourceCallback*& callback)
{
    if (!callback)
        return;
    ResourceCallback* record = callback;
    callback = nullptr; // the unloading event below must not find it again
    CFResource* resource = record->resource;
    if (resource)
    {
        // A record bound to a resource leaves that resource's load callbacks and the resource is
        // released; a record with no resource is deleted here.
        resource->RemoveLoadCallback(record, true);
        resource->Release();
    }
    else
        delete record;
}

const TextureHandle* CFBehaviourParticleSystem::TextureOf(CFResource* resource)
{
    // Only a custom resource whose data record has the texture type gives a handle; any other
    // resource answers null.
    auto* custom = dynamic_cast<CFCustomResource*>(resource);
    const auto* record = custom ? static_cast<const QkResourceRecord*>(custom->m_data) : nullptr;
    return record && record->type == QK_RES_TEXTURE ? reinterpret_cast<const TextureHandle*>(record) : nullptr;
}

// Texture events: the sheet is cut when the texture loads and emptied when it goes.
static int OnParticleTextureEvent(int event, CFResource* resource, CFResource*, void* user)
{
    // The user value is the behaviour that WatchTexture was given.
    auto* self = static_cast<CFBehaviourParticleSystem*>(user);
    const ParticleSystemParams& p = self->params;
    if (event == RES_EVENT_LOADED)
    {
        // Both sizes start at 1, so a resource without a texture record still sets up the sheet at
        // 1 by 1.
        uint16_t width = 1, height = 1;
        if (const TextureHandle* texture = CFBehaviourParticleSystem::TextureOf(resource))
            qdGetTextureInfo(texture, &width, &height, nullptr, nullptr, nullptr, nullptr);
        self->sheet.Setup(width, height, p.sheetColumns, p.sheetRows, p.loopAnimation ? 1 : 0, p.framesPerSecond,
                          p.subImageCount);
    }
    else if (event == RES_EVENT_UNLOADING)
        self->sheet.Clear();
    return 0;
}

// Package events: the buffers exist while the node's package is loaded.
static int OnParticlePackageEvent(int event, CFResource*, CFResource*, void* user)
{
    auto* self = static_cast<CFBehaviourParticleSystem*>(user);
    // Only the first loaded event makes buffers; a repeated one while the block exists does
    // nothing.
    if (event == RES_EVENT_LOADED && !self->particles)
        self->CreateBuffers();
    else if (event == RES_EVENT_UNLOADING)
        self->ReleaseBuffers();
    return 0;
}

Vec4 CFBehaviourParticleSystem::NodePosition()
{
    // Without node data or a committed transform the origin is answered.
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            return t->position;
    return Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

void CFBehaviourParticleSystem::NodeRotation(Matrix44* out)
{
    // The matrix has no scale, so it turns directions without stretching them and can be inverted
    // as an affine matrix.
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (t)
        t->GetMatrixNoScale(*out);
    else
        *out = qmIdentityMatrix;
}

void CFBehaviourParticleSystem::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviourEffect::ApplyParameters(entityClass, context);
    ReadParticleSystemParams(GetEntityClass(1), &params);
    // Keeps the sheet setup and the random sub-image draw from ever getting zero sub-images.
    if (params.subImageCount < 1)
        params.subImageCount = 1;
}

void CFBehaviourParticleSystem::SetupGrid()
{
    const float sx = params.spreadX, sy = params.spreadY;
    // X spread only: one column per whole unit of X spread with a step of 1 and no Y step.
    if (sx >= 0.001f && sy < 0.001f)
    {
        gridStepX = 1.0f;
        gridColumns = int32_t(sx);
        gridStepY = 0.0f;
    }
    else if (sx >= 0.001f && sy >= 0.001f)
    {
        // Cells are sized so about particlesPerEmit of them cover the spread area. Spread 40 by 20
        // with 200 per emission: d = sqrt(200 / 800) = 0.5, 20 columns, X step 1 / 20 = 0.05 and Y
        // step 1 / 10 = 0.1.
        const float d = std::sqrt(float(params.particlesPerEmit) / (sx * sy));
        // d is zero with no particles per emission and not finite on overflow; the 1e9 bound keeps
        // the column count within int32_t.
        if (d > 0.0f && std::isfinite(d) && sx * d < 1.0e9f)
        {
            gridColumns = int32_t(sx * d);
            gridStepX = 1.0f / (d * sx);
            gridStepY = 1.0f / (d * sy);
        }
        else // no particles per emission: a grid of one cell
            gridColumns = 1, gridStepX = gridStepY = 0.0f;
    }
    else if (sx < 0.001f && sy < 0.001f)
    {
        // No spread at all: every particle falls in one cell.
        gridColumns = 1;
        gridStepX = gridStepY = 0.0f;
    }
    else
    {
        gridStepX = 0.0f;
        // Y spread only: columns from the Y spread with a Y step of 1, and a single column when
        // the spread is huge.
        gridColumns = sy < 1.0e9f ? int32_t(sy) : 1;
        gridStepY = 1.0f;
    }
    // A spread below one degree would give no column, and the grid divides by the column count.
    if (gridColumns < 1)
    {
        qkLog("CFBehaviourParticleSystem: node %08x: a spread of %g by %g gives no grid column, one is used\n",
              node && node->data ? node->NameHash() : 0u, double(sx), double(sy));
        gridColumns = 1;
    }
}

void CFBehaviourParticleSystem::CreateBuffers()
{
    // Counts are zeroed first, so a refused size or a failed allocation leaves an empty system
    // with capacity 0 that Update skips.
    maxParticles = capacity = 0;
    count = 0;
    particleFlags &= ~PARTICLES_LIVE;
    if (params.maxParticles < 0 || params.maxParticles > kMaxParticlesLimit)
        qkLog("CFBehaviourParticleSystem: node %08x: MaxParticles %d refused\n",
              node && node->data ? node->NameHash() : 0u, params.maxParticles);
    else
    {
        maxParticles = capacity = params.maxParticles;
        // Records are value-initialised; a maximum of 0 gives no block at all.
        particles = capacity ? new (std::nothrow) ParticleRecord[size_t(capacity)]() : nullptr;
        if (!particles)
            capacity = 0;
    }
    // The first four bytes of the start and end colours decide whether the colour is constant.
    if (memcmp(params.startColour, params.endColour, 4) == 0)
        particleFlags |= PARTICLES_CONSTANT_COLOUR;
    else
        particleFlags &= ~PARTICLES_CONSTANT_COLOUR;
    // The emission path restarts at the node, so the first emission does not stretch from a stale
    // point.
    previousPosition = NodePosition();
    SetupGrid();
    if (params.simulate && particles)
        CreateSimulationSystem();
    // The vertex buffer holds four vertices per particle and is made only while
    // LightingModuleCounter is zero, a material is set and the block exists; a failed creation
    // leaves it null.
    if (LightingModuleCounter == 0 && params.material && particles)
    {
        SetPhaseFlags(0x4000, 0x4000, node && node->data);
        if (!qdCreateVertexBuffer("_particles", &vertexBuffer, uint32_t(maxParticles) * 4, 51, 4,
                                  qkAllocDesc(QK_AD_RENDER_GEOMETRY), 0, 0))
            vertexBuffer = nullptr;
    }
}

// A particle system of the node's simulation around the emitter: a sphere of the node's bounding radius.
void CFBehaviourParticleSystem::CreateSimulationSystem()
{
    SimulationWorld* world = node && node->data
                                 ? SimulationWorldOfBehaviour(CFWorldNode::FindSimulation(node, true))
                                 : nullptr;
    // The warning is logged once per system; Simulate then has no effect.
    if (!world)
    {
        if (!warnedSimulate)
            qkLog("CFBehaviourParticleSystem: node %08x: no simulation world, Simulate runs plain\n",
                  node && node->data ? node->NameHash() : 0u);
        warnedSimulate = true;
        return;
    }
    float scale = 1.0f;
    // The largest axis scale is used, so the sphere covers the scaled node.
    if (Transform* t = node->CommittedTransform(); t && t->IsScaled())
        scale = std::fmax(std::fmax(t->scale.x, t->scale.y), t->scale.z);
    ShapeSphereData sphere{};
    sphere.centre = NodePosition();
    sphere.radius = node->data->radius[node->slot] * scale;
    // The simulation system has room for exactly as many particles as the record block.
    simulation = qSimSystemCreate(nullptr, capacity, 0, 1.0f, ShapeSphere, &sphere, 0, 0, 32, 0);
    if (!simulation)
        return; // refused with its own log line: the particles run plain
    if (simulation->firstBody)
        simulation->firstBody->flags |= 0x40u;
    // The owner is kept as the node's handle: a stale owner is then found out, never followed.
    simulation->userId = node->Handle();
    qSimulationAddSystem(world, simulation, qCollisionNodeInvalid());
}

void CFBehaviourParticleSystem::ReleaseBuffers()
{
    // The system leaves its world before it is destroyed.
    if (simulation)
    {
        if (simulation->world)
            qSimulationRemoveSystem(simulation->world, simulation);
        qSimSystemDestroy(simulation);
        simulation = nullptr;
        // The records' simulation particle pointers are cleared, since they pointed into the
        // destroyed system.
        for (int32_t i = 0; i < count; ++i)
            particles[i].simParticle = nullptr;
    }
    if (vertexBuffer)
    {
        qdDestroyVertexBuffer(vertexBuffer);
        vertexBuffer = nullptr;
    }
    delete[] particles;
    particles = nullptr;
    // With the block null and the count zero, Update returns at once and GetBounds answers an
    // empty box.
    capacity = count = 0;
    particleFlags &= ~PARTICLES_LIVE;
}

void CFBehaviourParticleSystem::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourEffect::InitialiseStage(world, stage);
    if (stage != 0)
        return;
    ResourceManager* manager = ResourceManager::Instance();
    Sector* sector = node && node->data ? node->NodeSector() : nullptr;
    // When the package is followed, the buffers come from its loaded event rather than from here;
    // with a watch already held, neither branch runs.
    if (params.createWithPackage && manager && sector && !packageCallback)
        packageCallback = manager->GetOrCreateCustom(OnParticlePackageEvent, this, nullptr, sector->packageHash, 0,
                                                     QK_RES_CUSTOM);
    else if (!params.createWithPackage || !manager || !sector)
    {
        if (params.createWithPackage)
            qkLog("CFBehaviourParticleSystem: node %08x: no package to follow, buffers made now\n",
                  node && node->data ? node->NameHash() : 0u);
        if (!particles)
            CreateBuffers();
    }
    // Unless the node keeps its authored bounds, GetBounds is asked to measure the particles
    // themselves.
    if (node && node->data && !(node->StateFlags() & kParticleNodeKeepBounds))
        node->StateFlags() |= kParticleNodeExactBounds;
    // The first emission comes once the timer drops below zero, startDelay after initialisation.
    emitTimer = params.startDelay;
}

void CFBehaviourParticleSystem::ShutdownStage(int32_t stage)
{
    if (stage == 0)
    {
        Unwatch(packageCallback); // its unloading event releases the buffers
        // Also frees a block that was made directly, without a package watch.
        ReleaseBuffers();
    }
    CFBehaviourEffect::ShutdownStage(stage);
}

// The sheet follows the texture: set up when it is there, emptied when it goes.
void CFBehaviourParticleSystem::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviourEffect::Activate(world, a, b);
    // The references are bound by the entity class's activation: Texture and Material again.
    uint32_t rowCount = 0;
    const ParticleParamRow* rows = ParticleSystemParamRows(&rowCount);
    // Only the first two parameter rows are read again here.
    ReadParticleParams(GetEntityClass(1), rows, 2, &params);
    ParticleResourceName textureName{textureNameHash};
    // Row 0's name is read again as a resource name, seeded with the last hash, so the texture is
    // watched by name.
    const ParticleParamRow nameRow{rows[0].name, rows[0].hash, PPK_RESOURCE_NAME, 0};
    ReadParticleParams(GetEntityClass(1), &nameRow, 1, &textureName);
    textureNameHash = textureName.nameHash;
    Unwatch(textureCallback);
    textureCallback = WatchTexture(textureNameHash, OnParticleTextureEvent, this);
    if (textureCallback && textureCallback->resource && textureCallback->resource->Loaded())
        return; // the loaded event has cut the sheet
    // With no loaded texture the sheet is cut from the texture parameter when that is a texture
    // record, otherwise at 1 by 1.
    const auto* record = static_cast<const QkResourceRecord*>(params.texture);
    uint16_t width = 1, height = 1;
    if (record && record->type == QK_RES_TEXTURE)
        qdGetTextureInfo(static_cast<const TextureHandle*>(params.texture), &width, &height, nullptr, nullptr,
                         nullptr, nullptr);
    sheet.Setup(width, height, params.sheetColumns, params.sheetRows, params.loopAnimation ? 1 : 0,
                params.framesPerSecond, params.subImageCount);
}

void CFBehaviourParticleSystem::Deactivate()
{
    // The watch is dropped before the sheet is cleared, so no later loaded event can set the sheet
    // up again.
    Unwatch(textureCallback);
    sheet.Clear();
    CFBehaviourEffect::Deactivate();
}

void CFBehaviourParticleSystem::Reset()
{
    CFBehaviourEffect::Reset();
    // Emission waits for the start delay again, and every particle is dropped without an onDeath
    // call.
    emitTimer = params.startDelay;
    previousPosition = NodePosition();
    particleFlags &= ~PARTICLES_LIVE;
    count = 0;
}

void CFBehaviourParticleSystem::PreSimulate()
{
    // Without a block the pending flag stays set, so the presimulation can run later.
    if (particles)
    {
        RunPreSimulation();
        effectFlags &= ~EFFECT_PRESIM_PENDING;
    }
    else
        effectFlags |= EFFECT_PRESIM_PENDING;
}

void CFBehaviourParticleSystem::OnTransformChanged()
{
    // The pending transform is preferred, so after a jump the next emission is not strung from the
    // old place to the new one.
    Transform* t = node && node->data ? node->PendingTransform() : nullptr;
    if (!t && node && node->data)
        t = node->CommittedTransform();
    if (t)
        previousPosition = t->position;
    // A system set to presimulate when enabled restarts and presimulates on each transform change
    // while the node is enabled.
    if ((effectFlags & EFFECT_PRESIM_WHEN_ENABLED) && node && node->data &&
        (node->StateFlags() & NODE_STATE_ENABLED))
    {
        Restart();
        effectFlags |= EFFECT_PRESIM_PENDING;
        PreSimulate();
    }
}

void CFBehaviourParticleSystem::CopyStateFrom(CFBehaviour* other)
{
    CFBehaviourEffect::CopyStateFrom(other);
    if (!other || !other->IsA(ClassNameHash()))
        return;
    auto* o = static_cast<CFBehaviourParticleSystem*>(other);
    // Capacity becomes the smaller of this system's maximum and the other's capacity, and the
    // count is trimmed to it; this method copies no particle records.
    capacity = maxParticles < o->capacity ? maxParticles : o->capacity;
    if (count > capacity)
        count = capacity;
    gridColumns = o->gridColumns;
    gridStepX = o->gridStepX;
    gridStepY = o->gridStepY;
    onBounce = o->onBounce;
    bounceUser = o->bounceUser;
    onSpawn = o->onSpawn;
    spawnUser = o->spawnUser;
    onDeath = o->onDeath;
    deathUser = o->deathUser;
    // The package registration moves with the state: dropped here, and made on this node's own package
    // when the other follows its package.
    Unwatch(packageCallback);
    if (o->packageCallback)
    {
        ResourceManager* manager = ResourceManager::Instance();
        Sector* sector = node && node->data ? node->NodeSector() : nullptr;
        if (manager && sector)
            packageCallback = manager->GetOrCreateCustom(OnParticlePackageEvent, this, nullptr, sector->packageHash,
                                                         0, QK_RES_CUSTOM);
    }
    // The flags are copied last, after the package watch has moved.
    particleFlags = o->particleFlags;
}

int32_t CFBehaviourParticleSystem::GetBounds(void* boxOut, void* radiusOut)
{
    Vec4* box = static_cast<Vec4*>(boxOut);
    float* radius = static_cast<float*>(radiusOut);
    const ParticleSystemParams& q = params;
    if (node && node->data && (node->StateFlags() & kParticleNodeExactBounds))
    {
        // The box starts at the node's origin, so it always contains the emitter.
        box[0] = box[1] = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        if (!particles)
        {
            *radius = 0.0f;
            return 1;
        }
        Matrix44 m, inverse;
        NodeRotation(&m);
        qmMatInverseAffine(inverse, m);
        // Particles are sampled, not all visited: a maximum below 64 takes every second one, and a
        // maximum of 320 takes every tenth, about 32 samples.
        const int32_t step = q.maxParticles < 64 ? 2 : (q.maxParticles >> 5);
        for (int32_t i = 0; i < count; i += step)
        {
            Vec4 p = particles[i].position;
            // World-space particles are brought into the node's frame through the inverse of its
            // matrix, so the box lies around the node.
            if (!q.localSpace)
                qmMatTransformPoint(p, inverse, particles[i].position);
            box[0].x = std::fmin(box[0].x, p.x), box[0].y = std::fmin(box[0].y, p.y), box[0].z = std::fmin(box[0].z, p.z);
            box[1].x = std::fmax(box[1].x, p.x), box[1].y = std::fmax(box[1].y, p.y), box[1].z = std::fmax(box[1].z, p.z);
        }
        // The pad is half the largest particle size times 0.4 of the scale: size 2, random 1 and
        // growth 1 at scale 1 give 4 * 0.5 * 0.4 = 0.8.
        const float pad = (q.size + q.sizeRandom + q.sizeGrowth) * 0.5f * (q.scale * 0.4f);
        box[0].x -= pad, box[0].y -= pad, box[0].z -= pad;
        box[1].x += pad, box[1].y += pad, box[1].z += pad;
        // The radius reaches the farther of the two box corners from the node.
        const float a = box[0].x * box[0].x + box[0].y * box[0].y + box[0].z * box[0].z;
        const float b = box[1].x * box[1].x + box[1].y * box[1].y + box[1].z * box[1].z;
        *radius = std::sqrt(a > b ? a : b);
        return 1;
    }
    // Without measuring, the worst case is summed: life 2 + 1, speed 5 + 1, emit radius 1, force
    // 10, growth 2 and size 1 + 0.5 give 18 + 1 + 45 + 3 + 1.5 = 68.5.
    const float life = q.life + q.lifeRandom;
    const float g = q.applyForce ? std::sqrt(q.force.x * q.force.x + q.force.y * q.force.y + q.force.z * q.force.z)
                                 : 0.0f;
    const float r = (q.speed + q.speedRandom) * life + q.emitRadiusMax + life * life * g * 0.5f +
                    life * q.sizeGrowth * 0.5f + (q.size + q.sizeRandom);
    *radius = r;
    box[0] = Vec4{-r, -r, -r, 1.0f};
    box[1] = Vec4{r, r, r, 1.0f};
    return 1;
}

void CFBehaviourParticleSystem::CopyParticle(int32_t to, int32_t from)
{
    // A whole-record copy, used to fill a dead particle's slot with the last live one.
    particles[to] = particles[from];
}

void CFBehaviourParticleSystem::InitialiseParticle(ParticleRecord* p, int32_t i, const Vec4& start, float s)
{
    const ParticleSystemParams& q = params;
    p->particleBits |= kParticleBornBit;
    p->position = start;
    p->position.w = 1.0f;
    // Life is the base life plus a random share of lifeRandom, and the birth value is kept beside
    // it.
    p->life = p->lifeAtBirth = float(q.life + EffectUnitRandom() * q.lifeRandom);
    // The count rises here, so callers pass the record at the current count.
    ++count;
    p->startFrame = 0;
    if (q.randomStartFrame)
    {
        // The frame count is read as a signed byte; with no frames the start frame stays 0.
        const int32_t frames = int8_t(sheet.frameCount);
        p->startFrame = frames ? uint8_t(EffectRandomDraw() % frames) : 0;
    }
    if (q.randomSubImage)
        p->subImage = uint8_t(EffectRandomDraw() % (q.subImageCount < 1 ? 1 : q.subImageCount));
    else
        p->subImage = uint8_t(q.subImage);
    p->frame = p->startFrame;
    p->rotation = float((EffectUnitRandom() * q.rotationRandom + q.rotation) * kParticleDegrees);
    // A particle born with no life turns and grows by nothing.
    const bool lives = p->life != 0.0f;
    if (q.spin != 0.0f || q.spinRandom != 0.0f)
    {
        float t = float(q.spin + q.spinRandom * (EffectUnitRandom() - 0.5));
        // A spin below minSpin in size is raised to it, keeping its sign.
        if (q.minSpin > std::fabs(t))
            t = t > 0.0f ? q.minSpin : -q.minSpin;
        // The spin is counted in turns over the whole life: 1 turn over a life of 2 gives a rate
        // of pi per second.
        p->spinRate = lives ? float(t * kParticleTwoPi / p->life) : 0.0f;
    }
    else
        p->spinRate = 0.0f;
    // The base size counts at half, plus a random share of sizeRandom, all times the scale.
    p->size = float(q.scale * (EffectUnitRandom() * q.sizeRandom + 0.5 * q.size));
    // Half the growth times the scale is spread evenly over the particle's life.
    p->sizeRate = lives ? q.scale * 0.5f * q.sizeGrowth / p->life : 0.0f;
    double a, b;
    if (q.gridSpread)
    {
        // The particle's index picks its column and row, so a grid emission lays its particles out
        // cell by cell, with values from -0.5 up.
        a = gridStepX * float(i % gridColumns) - 0.5;
        b = gridStepY * float(i / gridColumns) - 0.5;
    }
    else
    {
        a = EffectUnitRandom() - 0.5;
        b = EffectUnitRandom() - 0.5;
    }
    // The values in -0.5..0.5 become angles in radians across the spread: a spread of 40 degrees
    // and a value of -0.5 give -20 degrees.
    const float ax = float(q.spreadX * a * kParticleTwoPi / 360.0);
    const float ay = float(q.spreadY * b * kParticleTwoPi / 360.0);
    // The direction leans away from +z by the X angle about the x axis and by the Y angle towards
    // x.
    Vec4 d = {std::sin(ay), -std::sin(ax) * std::cos(ay), std::cos(ax) * std::cos(ay), 0.0f};
    if (!q.localSpace)
    {
        Matrix44 r;
        NodeRotation(&r);
        Vec4 turned;
        // In world space the direction is turned by the node's rotation.
        qmMatRotateVector(turned, r, d);
        d = turned;
    }
    // The start point moves out along the direction by the scaled start radius.
    PlaceStart(p, d, s);
    const float speed = float((EffectUnitRandom() * q.speedRandom + q.speed) * q.scale);
    p->velocity = Vec4{speed * d.x, speed * d.y, speed * d.z, 1.0f};
    AddSharedVelocity(p);
    if (q.inheritVelocity && node && node->data)
        if (Transform* t = node->CommittedTransform(); t && (t->flags & TRANSFORM_MOVING))
        {
            const Vec4& v = static_cast<MovingTransform*>(t)->velocity;
            p->velocity.x += 60.0f * v.x;
            p->velocity.y += 60.0f * v.y;
            p->velocity.z += 60.0f * v.z;
        }
    p->simParticle = nullptr;
    if (simulation)
        if (SimParticle* sp = qSimParticleAdd(simulation, p->life))
        {
            // The simulation particle starts at the record's position and velocity; when its add
            // is refused the record keeps no simulation particle.
            sp->position = sp->prevPosition = p->position;
            sp->velocity = p->velocity;
            p->simParticle = sp;
        }
    if (onSpawn)
        onSpawn(this, p, spawnUser);
}

float CFBehaviourParticleSystem::DrawStartRadius()
{
    const ParticleSystemParams& q = params;
    // The start radius is uniform between the minimum and maximum, or the minimum when the range
    // is empty.
    if (q.emitRadiusMin < q.emitRadiusMax)
        return float(q.emitRadiusMin + EffectUnitRandom() * (q.emitRadiusMax - q.emitRadiusMin));
    return q.emitRadiusMin;
}

void CFBehaviourParticleSystem::PlaceStart(ParticleRecord* p, const Vec4& d, float radius)
{
    const float offset = params.scale * radius;
    p->position.x += offset * d.x;
    p->position.y += offset * d.y;
    p->position.z += offset * d.z;
}

ParticleRecord* CFBehaviourParticleSystem::EmitParticle(bool initialise)
{
    // Answers null without a block or when the block is full.
    if (!particles || count >= capacity)
        return nullptr;
    ParticleRecord* p = &particles[count];
    __builtin_prefetch(p, 1, 0);
    if (!initialise)
    {
        // Uninitialised, the record is handed to onSpawn as it stands and then counted.
        if (onSpawn)
            onSpawn(this, p, spawnUser);
        ++count;
        particleFlags |= PARTICLES_LIVE;
        return p;
    }
    // Initialised, the particle starts at the emitter and at the largest emit radius, with no
    // random radius drawn.
    const Vec4 start = params.localSpace ? Vec4{0.0f, 0.0f, 0.0f, 1.0f} : NodePosition();
    InitialiseParticle(p, count, start, params.emitRadiusMax);
    particleFlags |= PARTICLES_LIVE;
    return p;
}

void CFBehaviourParticleSystem::Update()
{
    if (!particles)
        return;
    const ParticleSystemParams& q = params;
    const float dt = FrameDeltaTime;
    const Vec4 P = NodePosition();
    float d = 0.0f;
    if (CurrentCamera)
    {
        const Vec4& c = CurrentCamera->position;
        const float dx = c.x - P.x, dy = c.y - P.y, dz = c.z - P.z;
        d = qmFastSqrt(dx * dx + dy * dy + dz * dz);
    }
    float k;
    // The emission rate falls with camera distance: with full rate to 10 and cut-off at 50, a
    // camera at 30 gives k = 0.5, so the timer drains at half speed.
    if (q.fullRateDistance > d)
        k = 1.0f;
    else if (d >= q.cutOffDistance)
        k = 0.0f;
    else
        k = (q.cutOffDistance - d) / (q.cutOffDistance - q.fullRateDistance);
    // Switched off, the timer is held at zero, and only a negative timer emits.
    if (effectFlags & EFFECT_SWITCHED_OFF)
        emitTimer = 0.0f;
    else
        emitTimer -= k * dt;

    Vec4 F = {q.scale * q.force.x, q.scale * q.force.y, q.scale * q.force.z, 0.0f};
    // The force is turned only when it is given in a different space from the particles.
    if (q.localSpace != q.forceInLocalSpace)
    {
        Matrix44 r;
        NodeRotation(&r);
        Vec4 turned;
        if (q.localSpace)
            qmMatInverseRotateVector(turned, r, F);
        else
            qmMatRotateVector(turned, r, F);
        F = turned;
    }

    if (emitTimer < 0.0f)
    {
        if (!(q.emitInterval > 0.0f))
        {
            // Without a positive interval the number of emissions would have no end.
            if (!warnedInterval)
                qkLog("CFBehaviourParticleSystem: node %08x: EmitInterval %g is not positive, nothing is emitted\n",
                      node && node->data ? node->NameHash() : 0u, double(q.emitInterval));
            warnedInterval = true;
        }
        else
        {
            // Missed emissions are made up: a timer at -0.25 with an interval of 0.1 gives n = 3
            // and leaves the timer at 0.05.
            const float n = std::ceil(-emitTimer / q.emitInterval);
            emitTimer += n * q.emitInterval;
            const float total = n * float(q.particlesPerEmit);
            float left = total;
            // Emission stops when the block is full; the 0.05 margin absorbs float residue in the
            // countdown.
            while (count < capacity && left > 0.05f)
            {
                const float s = DrawStartRadius();
                Vec4 start = {0.0f, 0.0f, 0.0f, 1.0f};
                if (!q.localSpace)
                {
                    // t runs down from 1, so the first particle starts at the current position and
                    // later ones lie back towards last frame's: with 4 to emit, t is 1, 0.75, 0.5
                    // and 0.25.
                    const float t = left / total;
                    start.x = t * P.x + (1.0f - t) * previousPosition.x;
                    start.y = t * P.y + (1.0f - t) * previousPosition.y;
                    start.z = t * P.z + (1.0f - t) * previousPosition.z;
                }
                InitialiseParticle(&particles[count], count, start, s);
                left -= 1.0f;
            }
        }
    }
    particleFlags |= PARTICLES_LIVE;

    particleFlags &= ~PARTICLES_ROTATED;
    // Drag is a linear factor per step.
    const float drag = 1.0f - q.drag * dt;
    // The force's step is the same for every particle this frame.
    const bool applyForce = q.applyForce != 0;
    const float fx = F.x * dt, fy = F.y * dt, fz = F.z * dt;
    const bool floor = q.floorCollision != 0;
    const float floorHeight = q.floorHeight, restitution = q.restitution;
    bool rotated = false;
    // A dead particle's slot takes the last live record and i does not advance, so the moved
    // particle is still updated this frame; particle order is not kept.
    for (int32_t i = 0; i < count;)
    {
        ParticleRecord* p = &particles[i];
        // The block is walked in address order: ask for the next line ahead, without keeping it cached.
        __builtin_prefetch(reinterpret_cast<const uint8_t*>(p) + 128, 1, 0);
        p->life -= dt;
        if (p->life <= 0.0f)
        {
            if (onDeath)
                onDeath(this, p, deathUser);
            --count;
            if (i < count)
                CopyParticle(i, count);
            continue;
        }
        if (!simulation)
        {
            if (applyForce)
            {
                p->velocity.x += fx;
                p->velocity.y += fy;
                p->velocity.z += fz;
            }
            p->velocity.x *= drag;
            p->velocity.y *= drag;
            p->velocity.z *= drag;
            p->position.x += p->velocity.x * dt;
            p->position.y += p->velocity.y * dt;
            p->position.z += p->velocity.z * dt;
            // The floor acts only on plain motion; velocity is reflected only while moving down,
            // so a particle resting on the floor does not bounce again and again.
            if (floor && p->position.y < floorHeight)
            {
                p->position.y = floorHeight;
                if (p->velocity.y < 0.0f)
                {
                    p->velocity.y = -p->velocity.y * restitution;
                    if (onBounce)
                        onBounce(this, p, bounceUser);
                }
            }
        }
        p->rotation += p->spinRate * dt;
        rotated |= p->rotation != 0.0f;
        p->size += p->sizeRate * dt;
        // A simulated particle takes its position from the simulation after the spin and size
        // steps.
        if (simulation && p->simParticle)
        {
            const Vec4& at = static_cast<const SimParticle*>(p->simParticle)->position;
            p->position = Vec4{at.x, at.y, at.z, 1.0f};
        }
        ++i;
    }
    if (rotated)
        particleFlags |= PARTICLES_ROTATED;
    if (count != 0)
        particleFlags |= PARTICLES_LIVE;
    else
        particleFlags &= ~PARTICLES_LIVE;
    // A switched-off system is finished only once its last particle has died.
    if ((effectFlags & EFFECT_SWITCHED_OFF) && !(particleFlags & PARTICLES_LIVE))
        effectFlags |= EFFECT_FINISHED;
    // Kept for the next frame's emission path.
    previousPosition = P;
    EffectUpdate();
}
