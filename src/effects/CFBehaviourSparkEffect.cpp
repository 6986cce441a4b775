// Sparks: bursts, flight, the screen rings and the streaks.
#include "effects/CFBehaviourSparkEffect.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "app/managers/DisplayManager.h"
#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "effects/EffectDraw.h"
#include "effects/EffectRandom.h"
#include "effects/ParticleSystemParams.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"

#define SPARK_ROW(hash, kind, field)                                                                         \
    {                                                                                                        \
        "", hash, kind, uint16_t(offsetof(SparkParams, field))                                               \
    }

static const ParticleParamRow kSparkRows[] = {
    SPARK_ROW(0xE9B73C4Du, PPK_INT32, sparkCount),
    SPARK_ROW(0x991BBD29u, PPK_INT32, trailLength),
    SPARK_ROW(0xAF2EF4D6u, PPK_RESOURCE, texture),
    SPARK_ROW(0xD12DBC06u, PPK_COLOUR, colour),
    SPARK_ROW(0x40B32EA6u, PPK_ENUM, blendMode),
    SPARK_ROW(0x54EBE4CDu, PPK_FLOAT, burstInterval),
    SPARK_ROW(0xBF67D163u, PPK_INT32, sparksPerBurst),
    SPARK_ROW(0xAE82352Du, PPK_FLOAT, speedSpread),
    SPARK_ROW(0x347BCF6Du, PPK_FLOAT, minSpeed),
    SPARK_ROW(0xD1FF6100u, PPK_VECTOR, gravity),
    SPARK_ROW(0x69AF4CB4u, PPK_FLOAT, minLife),
    SPARK_ROW(0xE6AC6E67u, PPK_FLOAT, lifeSpread),
    SPARK_ROW(0xA4EEFE9Eu, PPK_FLOAT, minWidth),
    SPARK_ROW(0x1146016Eu, PPK_FLOAT, widthSpread),
    SPARK_ROW(0xBF70FF7Cu, PPK_BOOL, collide),
    SPARK_ROW(0x42A1A4AAu, PPK_BOOL, sweep),
    SPARK_ROW(0xA2497063u, PPK_FLOAT, coneX),
    SPARK_ROW(0xA6886DD4u, PPK_FLOAT, coneY),
    SPARK_ROW(0x59513E26u, PPK_FLOAT, minStartDistance),
    SPARK_ROW(0x532159F9u, PPK_FLOAT, maxStartDistance),
    SPARK_ROW(0xEFF352FFu, PPK_BOOL, inheritVelocity),
    SPARK_ROW(0x70B9D9E1u, PPK_FLOAT, drag),
    SPARK_ROW(0x82680650u, PPK_FLOAT, fadeOutTime),
};

#undef SPARK_ROW

void ReadSparkParams(CFEntityClass* ec, SparkParams* out)
{
    *out = SparkParams{};
    ReadParticleParams(ec, kSparkRows, sizeof(kSparkRows) / sizeof(kSparkRows[0]), out);
}

// A draw in [0, 1]: n x 0x8001 / 2^30.
static float SparkUnit()
{
    return float(EffectRandomDraw()) * 3.051851e-05f;
}

// The scratch buffer holds this many vertices.
static const uint32_t kScratchVertices = 16384 / sizeof(EffectVertex);

CFBehaviourSparkEffect::CFBehaviourSparkEffect(CFWorldNode* nodeIn) : CFBehaviourEffect(nodeIn)
{
    // Update, render variant 2 and the node's in-view bit; the view-tested bit is dropped again.
    SetPhaseFlags(0x91, 0x91, nodeIn && nodeIn->data);
    SetPhaseFlags(0, 0x40, nodeIn && nodeIn->data);
    effectFlags |= EFFECT_OFF_AT_END;
}

CFBehaviourSparkEffect::~CFBehaviourSparkEffect()
{
    // sparks points at the start of a block made as new uint8_t[], so it is freed as bytes.
    delete[] reinterpret_cast<uint8_t*>(sparks);
}

// Any failure leaves sparks null and sparkCount 0. A refused count also leaves trailLength 0,
// which the render path never reaches because sparks is null.
bool CFBehaviourSparkEffect::MakeSparks()
{
    delete[] reinterpret_cast<uint8_t*>(sparks);
    sparks = nullptr;
    sparkCount = 0;
    trailLength = 0;
    int32_t length = params.trailLength;
    if (length < kSparkMinTrail)
    {
        qkLog("CFBehaviourSparkEffect: trail length %d below %d, %d is used\n", int(length),
              int(kSparkMinTrail), int(kSparkMinTrail));
        length = kSparkMinTrail;
    }
    else if (length > kSparkMaxTrail)
    {
        qkLog("CFBehaviourSparkEffect: trail length %d above %d, %d is used\n", int(length),
              int(kSparkMaxTrail), int(kSparkMaxTrail));
        length = kSparkMaxTrail;
    }
    // Each spark costs one record plus a ring of length entries. The 0x7FFFFFFF limit keeps the
    // whole block within int32 range before the size_t cast.
    const uint64_t each = sizeof(SparkRecord) + uint64_t(length) * sizeof(SparkRingEntry);
    if (params.sparkCount < 0 || uint64_t(params.sparkCount) * each > 0x7FFFFFFFu)
    {
        qkLog("CFBehaviourSparkEffect: spark count %d refused, no sparks\n", int(params.sparkCount));
        return false;
    }
    trailLength = length;
    // A count of 0 succeeds with trailLength set and no block. Update and SparkRender then skip on
    // the null sparks.
    if (params.sparkCount == 0)
        return true;
    // One block: the records, then their rings.
    const size_t bytes = size_t(each) * size_t(params.sparkCount);
    auto* block = new (std::nothrow) uint8_t[bytes];
    if (!block)
    {
        qkLog("CFBehaviourSparkEffect: no memory for %d sparks\n", int(params.sparkCount));
        return false;
    }
    memset(block, 0, bytes);
    sparks = reinterpret_cast<SparkRecord*>(block);
    sparkCount = params.sparkCount;
    // The rings follow all the records, and spark i's ring starts i * length entries into them.
    auto* rings = reinterpret_cast<SparkRingEntry*>(block + sizeof(SparkRecord) * size_t(sparkCount));
    for (int32_t i = 0; i < sparkCount; ++i)
    {
        SparkRecord& s = sparks[i];
        s.life = 0.0f;
        s.ring = rings + size_t(i) * size_t(length);
        // Width is drawn once per record here and kept across every burst that reuses it.
        s.width = params.minWidth + SparkUnit() * params.widthSpread;
    }
    return true;
}

void CFBehaviourSparkEffect::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourEffect::InitialiseStage(world, stage);
    if (stage != 0)
        return;
    ReadSparkParams(GetEntityClass(1), &params);
    MakeSparks();
    // Seeding the previous position keeps the first burst's interpolation between real node
    // positions.
    previousNodePosition = EffectNodePosition(node);
    // Collision asks for a simulation system of the node's world; none is made here, so the sparks are
    // simulated by the behaviour itself, as when the node has no simulation.
    simulationSystem = nullptr;
}

void CFBehaviourSparkEffect::ShutdownStage(int32_t stage)
{
    if (stage == 0)
        simulationSystem = nullptr;
    CFBehaviourEffect::ShutdownStage(stage);
}

void CFBehaviourSparkEffect::Reset()
{
    CFBehaviourEffect::Reset();
    emitTimer = 0.0f;
    for (int32_t i = 0; i < sparkCount; ++i)
        sparks[i].life = 0.0f;
}

SparkRingEntry CFBehaviourSparkEffect::Project(const Vec4& p)
{
    const Vec3 point = {p.x, p.y, p.z};
    Vec4 screen;
    qdProjectPoints(&screen, &point, 1);
    float scale = 0.0f;
    // The screen point keeps depth in z. When qdProjectedScale returns 0 the scale is forced to 0,
    // so the spark's streak has no width there.
    if (qdProjectedScale(point, 1.0f, &scale) == 0.0f)
        scale = 0.0f;
    return SparkRingEntry{screen.x, screen.y, screen.z, scale};
}

void CFBehaviourSparkEffect::Burst(const Matrix44& rotation, const Vec4& nodePosition)
{
    const float perBurst = float(params.sparksPerBurst);
    float k = perBurst;
    float startDistance = params.minStartDistance;
    if (params.maxStartDistance > params.minStartDistance)
        startDistance += SparkUnit() * (params.maxStartDistance - params.minStartDistance);
    const float pi = 3.14159265f;
    float sweepX = -params.coneX * pi / 360.0f, sweepY = -params.coneY * pi / 360.0f;
    // coneX degrees times pi/360 is half the cone in radians. Sweep mode steps evenly from -half
    // to +half: coneX 90 with 4 sparks gives -45, -22.5, 0 and 22.5 degrees.
    const float stepX = k > 0.0f ? 2.0f * -sweepX / k : 0.0f, stepY = k > 0.0f ? 2.0f * -sweepY / k : 0.0f;
    int32_t i = 0;
    // k counts down by 1 from sparksPerBurst. The 0.05 margin makes an integral count run exactly
    // that many times.
    while (k > 0.05f)
    {
        // i is not reset, so the search for a dead record continues from the last one used.
        while (i < sparkCount && sparks[i].life > 0.0f)
            ++i;
        if (i >= sparkCount)
            return; // no free record: the rest of the burst is dropped
        SparkRecord& s = sparks[i];
        s.started = 1;
        s.head = s.tail = 0;
        // g falls from 1. The first spark starts at this frame's node position and later ones
        // nearer last frame's: 4 per burst gives g 1, 0.75, 0.5 and 0.25.
        const float g = perBurst != 0.0f ? k / perBurst : 1.0f;
        s.position = Vec4{previousNodePosition.x + (nodePosition.x - previousNodePosition.x) * g,
                          previousNodePosition.y + (nodePosition.y - previousNodePosition.y) * g,
                          previousNodePosition.z + (nodePosition.z - previousNodePosition.z) * g, 1.0f};
        // The ring's first entry is the spawn point before the start-distance offset is added.
        s.ring[0] = Project(s.position);
        s.life = s.initialLife = params.minLife + SparkUnit() * params.lifeSpread;
        float ax, ay;
        if (params.sweep)
        {
            ax = sweepX, ay = sweepY;
            sweepX += stepX, sweepY += stepY;
        }
        else
        {
            ax = (SparkUnit() - 0.5f) * params.coneX * 2.0f * pi / 360.0f;
            ay = (SparkUnit() - 0.5f) * params.coneY * 2.0f * pi / 360.0f;
        }
        // With both angles 0 the direction is local +z. It is then turned by the node's rotation.
        const Vec4 local = {std::sin(ay), -std::sin(ax) * std::cos(ay), std::cos(ax) * std::cos(ay), 0.0f};
        Vec4 d;
        qmMatRotateVector(d, rotation, local);
        s.position = EffectAdd(s.position, EffectScale(d, startDistance));
        const float speed = params.minSpeed + SparkUnit() * params.speedSpread;
        s.velocity = Vec4{d.x * speed, d.y * speed, d.z * speed, 1.0f};
        if (params.inheritVelocity)
            if (const Vec4* m = EffectNodeMotion(node))
                s.velocity.x += m->x * 60.0f, s.velocity.y += m->y * 60.0f, s.velocity.z += m->z * 60.0f;
        s.simParticle = nullptr;
        k -= 1.0f;
    }
}

void CFBehaviourSparkEffect::Update()
{
    const float dt = FrameDeltaTime;
    qdSetWorldIdentity();
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    if (effectFlags & EFFECT_SWITCHED_OFF)
        emitTimer = 0.0f;
    else
        emitTimer -= dt;
    const Vec4 nodePosition = EffectNodePosition(node);
    if (emitTimer < 0.0f && sparks)
    {
        if (params.burstInterval > 0.0f)
        {
            Matrix44 rotation;
            EffectNodeRotation(node, &rotation);
            while (emitTimer < 0.0f)
            {
                emitTimer += params.burstInterval;
                Burst(rotation, nodePosition);
            }
        }
        else
        {
            // A burst interval of 0 would never leave the loop above.
            if (!intervalComplained)
                qkLog("CFBehaviourSparkEffect: burst interval %g is not positive, no sparks are thrown\n",
                      double(params.burstInterval));
            intervalComplained = true;
            emitTimer = 0.0f;
        }
    }
    bool alive = false;
    // With no simulation system, which InitialiseStage always sets, this loop runs every frame.
    // Sparks move only if some were alive last frame.
    if (!(sparkState & SPARKS_NONE_ALIVE) || !simulationSystem)
    {
        const bool move = !(sparkState & SPARKS_NONE_ALIVE);
        // This is linear damping: drag 2 at dt 1/60 keeps about 0.967 of the velocity each frame.
        const float keep = 1.0f - dt * params.drag;
        for (int32_t i = 0; i < sparkCount; ++i)
        {
            SparkRecord& s = sparks[i];
            if (s.life <= 0.0f)
                continue;
            if (move)
            {
                s.velocity.x += params.gravity.x * dt, s.velocity.y += params.gravity.y * dt,
                    s.velocity.z += params.gravity.z * dt;
                s.velocity.x *= keep, s.velocity.y *= keep, s.velocity.z *= keep;
                s.position.x += s.velocity.x * dt, s.position.y += s.velocity.y * dt,
                    s.position.z += s.velocity.z * dt;
                s.life -= dt;
                s.head = uint8_t((s.head + 1) % trailLength);
                s.ring[s.head] = Project(s.position);
                // When head catches up with tail, tail moves on, so the ring keeps the newest
                // trailLength entries with head the newest.
                if (s.head == s.tail)
                    s.tail = uint8_t((s.tail + 1) % trailLength);
            }
            alive = alive || s.life > 0.0f;
        }
    }
    sparkState = alive ? SPARKS_ALIVE : SPARKS_NONE_ALIVE;
    if ((effectFlags & EFFECT_SWITCHED_OFF) && !alive)
        effectFlags |= EFFECT_FINISHED;
    // Stored after the bursts, so next frame's burst interpolates across this frame's movement.
    previousNodePosition = nodePosition;
    EffectUpdate();
}

uint32_t CFBehaviourSparkEffect::WriteSpark(const SparkRecord& s, EffectVertex* out, bool joined,
                                            uint32_t* lastColour)
{
    const ScreenParams& screen = qdDisplay.screen;
    uint32_t a = 256;
    if (params.fadeOutTime > 0.0f && s.life < params.fadeOutTime)
        a = uint32_t(s.life * 256.0f / params.fadeOutTime);
    const uint8_t* c = params.colour;
    const uint32_t colour = EffectDeviceColour(c[0], c[1], c[2], (uint32_t(c[3]) * a) >> 8);
    const float vStep = 1.0f / float(trailLength - 2);
    uint32_t n = 0;
    float v = 0.0f;
    int32_t newer = s.head;
    // The walk goes from the newest entry back to the tail, one segment per newer/older pair. The
    // tail entry is only ever the older end.
    while (newer != s.tail)
    {
        const int32_t older = (newer - 1 + trailLength) % trailLength;
        const SparkRingEntry& p = s.ring[newer];
        const SparkRingEntry& q = s.ring[older];
        // Both ends must lie in depth 0 to 1, and the newer end within the screen's half extents,
        // which are measured from the centre.
        const bool inDepth = p.depth >= 0.0f && p.depth <= 1.0f && q.depth >= 0.0f && q.depth <= 1.0f;
        const bool onScreen = std::fabs(p.x) <= screen.halfWidth && std::fabs(p.y) <= screen.halfHeight;
        if (inDepth && onScreen)
        {
            float dx = p.x - q.x, dy = p.y - q.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 0.0f)
                dx /= length, dy /= length;
            // Width is scaled by the projected scale. The side offset is the segment's screen
            // direction turned a quarter turn.
            const float k = s.width * 0.5f * p.scale;
            const float sx = dy * k, sy = -dx * k;
            const EffectVertex left = {p.x + sx, p.y + sy, p.depth, 0.0f, 0.0f, 0.0f, colour, 0.0f, v};
            const EffectVertex right = {p.x - sx, p.y - sy, p.depth, 0.0f, 0.0f, 0.0f, colour, 1.0f, v};
            if (n == 0 && joined)
            {
                // Degenerate triangles join this strip to the previous one: its last vertex, then ours.
                out[n] = out[-1];
                ++n;
                out[n++] = left;
            }
            out[n++] = left;
            out[n++] = right;
        }
        v += vStep;
        newer = older;
    }
    *lastColour = colour;
    return n;
}

void CFBehaviourSparkEffect::Render2(CFDisplayContext*)
{
    SparkRender();
}

void CFBehaviourSparkEffect::SparkRender()
{
    lastRenderVertices = 0;
    lastRenderFlushes = 0;
    // Drawing is skipped when no spark was alive this frame, when there is no record block, or
    // when the screen has no width.
    if (!(sparkState & SPARKS_ALIVE) || !sparks || qdDisplay.screen.halfWidth <= 0.0f)
        return;
    EffectVertexRun run;
    if (!run.Reserve(node, 0))
        return;
    qdSetTexture(0, EffectTextureOf(params.texture));
    qdSetWorldIdentity();
    // A 2D screen projection is used because the ring entries already hold projected positions.
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0);
    auto* scratch = static_cast<EffectVertex*>(qkGetScratchBuffer());
    if (!scratch)
        return;
    // Room in front of the strip for the previous strip's last vertex when the scratch starts again.
    uint32_t held = 0, total = 0;
    // Once held reaches this mark, the scratch is flushed before the next spark, so a longer trail
    // flushes sooner.
    const int32_t flushAt = kSparkFlushBase - 2 * trailLength;
    bool joined = false;
    uint32_t lastColour = 0;
    auto flush = [&]()
    {
        if (held == 0)
            return;
        uint32_t n = held;
        if (total + n > run.room)
            n = run.room - total;
        // Copies scratch[1..held] into the run, cut to the room that is left. scratch[0] is only
        // the join's source.
        memcpy(run.at + total, scratch + 1, size_t(n) * sizeof(EffectVertex));
        total += n;
        // The last held vertex is kept in scratch[0], where the next spark's out[-1] finds it for
        // the join.
        scratch[0] = scratch[held]; // the last vertex stays at hand for the next join
        held = 0;
        ++lastRenderFlushes;
    };
    for (int32_t i = 0; i < sparkCount; ++i)
    {
        const SparkRecord& s = sparks[i];
        if (s.life <= 0.0f)
            continue;
        if (int32_t(held) >= flushAt)
            flush();
        // This covers a spark's worst case: two vertices per ring step, the join's two, and the
        // slot at scratch[0].
        if (held + 2 * uint32_t(trailLength) + 3 > kScratchVertices)
            flush();
        const uint32_t n = WriteSpark(s, scratch + 1 + held, joined, &lastColour);
        held += n;
        // joined turns on at the first visible spark, so the strip's opening spark gets no
        // degenerate lead-in.
        joined = joined || n > 0;
    }
    flush();
    lastRenderVertices = total;
    if (total < 3)
    {
        run.Commit(0, QD_PRIM_TRIANGLE_STRIP, "3D Verts");
        return;
    }
    const bool withNode = node && node->data;
    // The default states apply only when the node neither applies its own nor asks to keep the
    // current ones. They turn off depth writes, lighting and culling, and turn blending off for
    // blend mode 4.
    if (!(withNode && node->ApplyRenderStates()) &&
        !(withNode && (node->StateFlags() & kEffectNodeKeepStates)))
    {
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
        qdSetRenderState(QD_RS_LIGHTING, 0, 0);
        qdSetRenderState(QD_RS_CULL, 0, 0);
        qdSetRenderState(QD_RS_BLEND, params.blendMode != 4 ? 1 : 0, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, uint32_t(params.blendMode), 0);
    }
    run.Commit(total, QD_PRIM_TRIANGLE_STRIP, "Sparks");
}
