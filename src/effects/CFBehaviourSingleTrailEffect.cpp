// The single trail: emission into the ring, the points' motion and the ribbon.
#include "effects/CFBehaviourSingleTrailEffect.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "app/managers/DisplayManager.h"
#include "display/qdBuffers.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "effects/EffectDraw.h"
#include "effects/EffectRandom.h"
#include "effects/ParticleSystemParams.h"
#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"

// Each row ties a parameter hash to a value kind and to the byte offset of the SingleTrailParams
// field that ReadParticleParams fills; the name string is left empty.
#define TRAIL_ROW(hash, kind, field)                                                                         \
    {                                                                                                        \
        "", hash, kind, uint16_t(offsetof(SingleTrailParams, field))                                         \
    }

static const ParticleParamRow kTrailRows[] = {
    TRAIL_ROW(0x4CDB57F0u, PPK_COLOUR, colour),        TRAIL_ROW(0x4D15BF9Bu, PPK_RESOURCE, texture),
    TRAIL_ROW(0x1A2B6F95u, PPK_FLOAT, secondEdgeU),    TRAIL_ROW(0x1768494Cu, PPK_FLOAT, fadeV),
    TRAIL_ROW(0xC1E8EE27u, PPK_ENUM, blendMode),       TRAIL_ROW(0x1842130Du, PPK_FLOAT, width),
    TRAIL_ROW(0xCBF0F2C8u, PPK_FLOAT, widthGrowth),    TRAIL_ROW(0xE8947A66u, PPK_FLOAT, emitInterval),
    TRAIL_ROW(0xB0F70417u, PPK_FLOAT, pointLifetime),  TRAIL_ROW(0xFF3EDDF3u, PPK_FLOAT, fadeOutTime),
    TRAIL_ROW(0xD71BCC5Fu, PPK_VECTOR, acceleration),  TRAIL_ROW(0x137097D5u, PPK_VECTOR, randomVelocity),
    TRAIL_ROW(0xEFF352FFu, PPK_BOOL, inheritVelocity),
};

#undef TRAIL_ROW

void ReadSingleTrailParams(CFEntityClass* ec, SingleTrailParams* out)
{
    *out = SingleTrailParams{};
    // *out is reset to the struct's defaults just before, so the reader starts from them and not
    // from whatever params held on an earlier stage-0 init.
    ReadParticleParams(ec, kTrailRows, sizeof(kTrailRows) / sizeof(kTrailRows[0]), out);
}

// The largest ring the data may ask for: a day of points at the engine's frame rate.
static const double kMaxTrailPoints = 60.0 * 60.0 * 24.0;

CFBehaviourSingleTrailEffect::CFBehaviourSingleTrailEffect(CFWorldNode* nodeIn) : CFBehaviourEffect(nodeIn)
{
    // Update and render variant 2; the node's view bit is asked for and then dropped again.
    SetPhaseFlags(0x51, 0x51, nodeIn && nodeIn->data);
    SetPhaseFlags(0, 0x40, nodeIn && nodeIn->data);
    effectFlags |= EFFECT_OFF_AT_END; // switching off lets the points run out first
}

CFBehaviourSingleTrailEffect::~CFBehaviourSingleTrailEffect()
{
    // points is null when InitialiseStage refused the ring or never ran, and delete[] of null does
    // nothing.
    delete[] points;
}

// Worked example with the defaults: 3.0f / 0.1f in double is 29.9999995…, because 0.1f is slightly
// above 0.1. That truncates to 29, so the ring gets 30 slots, not 31.
int32_t CFBehaviourSingleTrailEffect::PointCountFor(float lifetime, float interval)
{
    // The comparisons are negated so that a NaN in either input also gives 0. A negative lifetime
    // or a non-positive interval gives no ring.
    if (!(interval > 0.0f) || !(lifetime >= 0.0f))
        return 0;
    const double q = double(lifetime) / double(interval);
    // A quotient at or above kMaxTrailPoints returns -1, which InitialiseStage tells apart from 0.
    // It also keeps the int32_t cast below in range.
    if (q >= kMaxTrailPoints)
        return -1;
    return int32_t(q) + 1;
}

void CFBehaviourSingleTrailEffect::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourEffect::InitialiseStage(world, stage);
    // The base class runs its setup for every stage, but the trail reads its data and builds its
    // ring only at stage 0.
    if (stage != 0)
        return;
    ReadSingleTrailParams(GetEntityClass(1), &params);
    const Vec4& s = params.randomVelocity;
    // randomVelocity is a flag: 1 when any of x, y or z of the spread is non-zero. w is ignored,
    // since it defaults to 1. Emit draws random numbers only when it is set.
    randomVelocity = (s.x != 0.0f || s.y != 0.0f || s.z != 0.0f) ? 1u : 0u;
    const int32_t count = PointCountFor(params.pointLifetime, params.emitInterval);
    // The old ring is freed and all ring state cleared before the early return. A refused count
    // therefore leaves points null and pointCount 0, which Update and WriteVertices both test.
    delete[] points;
    points = nullptr;
    pointCount = 0;
    head = 0;
    if (count < 0)
        qkLog(
            "CFBehaviourSingleTrailEffect: lifetime %g over interval %g asks for too many points, no trail\n",
            double(params.pointLifetime), double(params.emitInterval));
    else if (count == 0)
        qkLog("CFBehaviourSingleTrailEffect: emit interval %g is not positive, no points are emitted\n",
              double(params.emitInterval));
    if (count <= 0)
    {
        // Setting the flag on either refusal stops Update from logging the non-positive interval a
        // second time.
        intervalComplained = true;
        return;
    }
    points = new TrailPoint[size_t(count)];
    pointCount = count;
    const Vec4 p = EffectNodePosition(node);
    // Every slot starts dead (life 0) at the node's position with zero velocity and the configured
    // width. The first live segment is then measured from the node, not from the origin.
    for (int32_t i = 0; i < count; ++i)
        points[i] = TrailPoint{p, Vec4{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, params.width};
    const float r = 256.0f;
    // The bounds are a fixed box from -256 to 256 on each axis, whatever the trail's actual
    // length.
    EffectSetNodeBounds(node, Vec4{-r, -r, -r, 1.0f}, Vec4{r, r, r, 1.0f}, nullptr);
}

void CFBehaviourSingleTrailEffect::Reset()
{
    CFBehaviourEffect::Reset();
    // Every slot is marked dead but keeps its position. A life of -1 counts the same as 0 in
    // Update, WriteVertices and Emit's bend test.
    for (int32_t i = 0; i < pointCount; ++i)
        points[i].life = -1.0f;
}

static float Lerp(float a, float b, float g)
{
    return a + (b - a) * g;
}

// n is the number of intervals that elapsed this frame, from 1 to pointCount. The newest point
// sits just before head, so walking from head visits points oldest first. Example: count 30, head
// 5, n 1: the point lands in slot 5 and head becomes 6.
void CFBehaviourSingleTrailEffect::Emit(int32_t n)
{
    const int32_t count = pointCount;
    // For n above 1, the new point goes n-1 slots past head. Slots head to head+n-2 are left for
    // the in-between points.
    const int32_t newIndex = (head + n - 1) % count;
    TrailPoint& fresh = points[newIndex];
    // Read before the new point may overwrite them.
    const TrailPoint previous = points[(head - 1 + count) % count];
    // Adding 2 * count keeps the operand non-negative when head is 0 or 1, since % in C++ can
    // return a negative value.
    const TrailPoint before = points[(head - 2 + 2 * count) % count];
    fresh.position = EffectNodePosition(node);
    fresh.life = params.pointLifetime;
    fresh.width = params.width;
    fresh.velocity = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    if (randomVelocity)
    {
        float* v = &fresh.velocity.x;
        const float* spread = &params.randomVelocity.x;
        for (int c = 0; c < 3; ++c)
            v[c] = float(double(EffectRandomDraw()) * 6.103701889514923e-05 - 1.0) * spread[c];
    }
    // An inherited velocity replaces any random one rather than adding to it. The node's motion is
    // scaled by 60.
    if (params.inheritVelocity)
        if (const Vec4* m = EffectNodeMotion(node))
            fresh.velocity = Vec4{m->x * 60.0f, m->y * 60.0f, m->z * 60.0f, 0.0f};
    if (n == 1)
    {
        head = (head + 1) % count;
        return;
    }
    // Both neighbours must be alive. A dead slot's position may be stale, which would give a
    // meaningless direction.
    if (previous.life > 0.0f && before.life > 0.0f)
    {
        // The skipped slots lie on a curve from the last two points towards the new one.
        Vec4 d1 = EffectUnit(EffectSub(previous.position, before.position));
        const Vec4 toNew = EffectSub(fresh.position, previous.position);
        const float length = std::sqrt(EffectDot(toNew, toNew));
        const Vec4 d2 = EffectUnit(toNew);
        // b maps the cosine between the old heading and the new one from [-1, 1] onto [0, 1].
        // Going straight on keeps all of d1, a right angle keeps half, and a full reversal drops
        // it.
        const float b = (EffectDot(d1, d2) + 1.0f) * 0.5f;
        d1 = EffectScale(d1, b);
        for (int32_t k = 1; k < n; ++k)
        {
            // Example n 3: the two skipped slots get g = 1/3 and 2/3, between previous (g 0) and
            // the new point (g 1).
            const float g = float(k) / float(n);
            TrailPoint& slot = points[(head + k - 1) % count];
            slot.life = Lerp(previous.life, fresh.life, g);
            slot.width = Lerp(previous.width, fresh.width, g);
            slot.velocity = Vec4{Lerp(previous.velocity.x, fresh.velocity.x, g),
                                 Lerp(previous.velocity.y, fresh.velocity.y, g),
                                 Lerp(previous.velocity.z, fresh.velocity.z, g), 0.0f};
            const Vec4 bend = EffectAdd(EffectScale(d1, 1.0f - g), EffectScale(d2, g));
            // The bend leans from d1 towards d2 as g grows, and the distance along it grows with g
            // * length. When d1 and d2 agree and b is 1, the slots fall evenly on the straight
            // line.
            slot.position = EffectAdd(previous.position, EffectScale(bend, g * length));
        }
        // Moving head past the new point's slot leaves that point as the newest, just before head.
        head = (head + n) % count;
        return;
    }
    // Without two living points to bend from, our choice: the new point goes at the head and the head
    // moves on by n, so the skipped slots stay dead after it and the walk from the head keeps emission
    // order. The dead slots take the new point's position so the next ribbon segment starts from it.
    const TrailPoint made = fresh;
    // made holds the new point, because fresh's slot is one of the skipped slots cleared below.
    fresh.life = 0.0f;
    points[head] = made;
    for (int32_t k = 1; k < n; ++k)
    {
        TrailPoint& slot = points[(head + k) % count];
        slot.life = 0.0f;
        slot.position = made.position;
    }
    head = (head + n) % count;
}

void CFBehaviourSingleTrailEffect::Update()
{
    const float dt = FrameDeltaTime;
    // While switched off the timer is held at 0, so nothing is emitted. Existing points still move
    // and die.
    if (effectFlags & EFFECT_SWITCHED_OFF)
        emitTimer = 0.0f;
    else
        emitTimer -= dt;
    int32_t n = 0;
    // Each whole interval that has elapsed adds one emission. Example: interval 0.1 and timer
    // -0.25 give three passes, n 3, and leave the timer at 0.05.
    if (params.emitInterval > 0.0f)
        while (emitTimer < 0.0f)
        {
            emitTimer += params.emitInterval;
            ++n;
        }
    else if (emitTimer < 0.0f)
    {
        // An interval of 0 would never leave the loop above.
        if (!intervalComplained)
            qkLog("CFBehaviourSingleTrailEffect: emit interval %g is not positive, no points are emitted\n",
                  double(params.emitInterval));
        intervalComplained = true;
        emitTimer = 0.0f;
    }
    // A frame longer than the ring's whole life emits one ring's worth: more would overwrite the points
    // of this same frame.
    if (n > pointCount)
        n = pointCount;
    // points is null when InitialiseStage refused the ring.
    if (n > 0 && points && pointCount > 0)
        Emit(n);
    bool alive = false;
    for (int32_t i = 0; i < pointCount; ++i)
    {
        TrailPoint& p = points[i];
        if (p.life <= 0.0f)
            continue;
        // Position uses this frame's velocity before the acceleration is added, so velocity
        // changes show up in position one frame later.
        p.life -= dt;
        p.position.x += p.velocity.x * dt;
        p.position.y += p.velocity.y * dt;
        p.position.z += p.velocity.z * dt;
        p.velocity.x += params.acceleration.x * dt;
        p.velocity.y += params.acceleration.y * dt;
        p.velocity.z += params.acceleration.z * dt;
        p.width += params.widthGrowth * dt;
        // Life is tested after the decrement, so a point that runs out this frame no longer keeps
        // the effect alive.
        alive = alive || p.life > 0.0f;
    }
    // Finishing needs both the switch-off and every point dead; EFFECT_OFF_AT_END from the
    // constructor lets this wait happen.
    if ((effectFlags & EFFECT_SWITCHED_OFF) && !alive)
        effectFlags |= EFFECT_FINISHED;
    EffectUpdate();
}

uint32_t CFBehaviourSingleTrailEffect::WriteVertices(EffectVertex* at, uint32_t room)
{
    if (!points || pointCount <= 0)
        return 0;
    // Crossing each segment's direction with camera row 2 gives the side vector, so the ribbon is
    // spread perpendicular to that row.
    const Vec4 forward = EffectCameraRow(2);
    const uint8_t* c = params.colour;
    const uint32_t full = EffectDeviceColour(c[0], c[1], c[2], c[3]);
    uint32_t written = 0;
    Vec4 previous = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t i = 0; i < pointCount; ++i)
    {
        // The check stops before a pair of vertices could pass room. written only ever grows by 2
        // after this test, so the unsigned subtraction cannot wrap.
        if (room - written < 4)
            break;
        const TrailPoint& p = points[(head + i) % pointCount];
        // The first slot and dead slots write nothing but still become previous. This is why Emit
        // gives dead slots a position.
        if (i == 0 || p.life <= 0.0f)
        {
            previous = p.position;
            continue;
        }
        const Vec4 side = EffectScale(
            EffectUnit(EffectCross(EffectUnit(EffectSub(previous, p.position)), forward)), p.width * 0.5f);
        // v falls from 1 at the oldest slot towards 1 - fadeV at the newest. Example: fadeV 1 with
        // 30 slots gives 0.5 at i 15.
        const float v = 1.0f - params.fadeV * float(i) / float(pointCount);
        uint32_t colour = full;
        if (p.life < params.fadeOutTime)
        {
            // Example: life 0.25 with fadeOutTime 1 scales a 0x7F channel to 31. Live points have
            // life above 0, so a fadeOutTime of 0 never enters this branch.
            const float k = p.life / params.fadeOutTime;
            colour = EffectDeviceColour(uint32_t(float(c[0]) * k), uint32_t(float(c[1]) * k),
                                        uint32_t(float(c[2]) * k), uint32_t(float(c[3]) * k));
        }
        const Vec4 a = EffectAdd(p.position, side), b = EffectSub(p.position, side);
        // Each live point adds one edge pair, u 0 and secondEdgeU, and successive pairs form the
        // triangle strip.
        at[written++] = EffectVertex{a.x, a.y, a.z, 0.0f, 0.0f, 0.0f, colour, 0.0f, v};
        at[written++] = EffectVertex{b.x, b.y, b.z, 0.0f, 0.0f, 0.0f, colour, params.secondEdgeU, v};
        previous = p.position;
    }
    return written;
}

void CFBehaviourSingleTrailEffect::Render2(CFDisplayContext*)
{
    SingleTrailRender();
}

void CFBehaviourSingleTrailEffect::SingleTrailRender()
{
    EffectVertexRun run;
    if (!run.Reserve(node, 0))
        return;
    const uint32_t written = WriteVertices(run.at, run.room);
    // Fewer than 3 vertices form no triangle, so the run is committed with a count of 0.
    if (written < 3)
    {
        run.Commit(0, QD_PRIM_TRIANGLE_STRIP, "3D Verts");
        return;
    }
    qdSetTexture(0, EffectTextureOf(params.texture));
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    // The world transform is identity because the vertices already hold world positions.
    qdSetWorldIdentity();
    EffectApplyStates(node, 0, uint32_t(params.blendMode));
    run.Commit(written, QD_PRIM_TRIANGLE_STRIP, "Trail");
}
