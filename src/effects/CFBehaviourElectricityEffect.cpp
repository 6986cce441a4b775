// Electricity: the ends, the wave and jitter, and the ribbon.
#include "effects/CFBehaviourElectricityEffect.h"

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
#include "kernel/qmInterpolation.h"
#include "kernel/qmMatrix.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Transform.h"

// These rows use the same layout as the other parameter tables: an empty name, the hash, the kind
// and the field offset in ElectricityParams.
#define BOLT_ROW(hash, kind, field)                                                                          \
    {                                                                                                        \
        "", hash, kind, uint16_t(offsetof(ElectricityParams, field))                                         \
    }

static const ParticleParamRow kBoltRows[] = {
    BOLT_ROW(0x30EDDDA8u, PPK_COLOUR, colour),
    BOLT_ROW(0x77C7D9F4u, PPK_INT32, pointCount),
    BOLT_ROW(0xAE276118u, PPK_RESOURCE, texture),
    BOLT_ROW(0x40B32EA6u, PPK_ENUM, blendMode),
    BOLT_ROW(0x98C00735u, PPK_FLOAT, widthA),
    BOLT_ROW(0x2E77F82Bu, PPK_FLOAT, widthMiddle),
    BOLT_ROW(0x4578C17Eu, PPK_FLOAT, widthB),
    BOLT_ROW(0x035047E6u, PPK_FLOAT, waveLengths),
    BOLT_ROW(0x3EF9F41Cu, PPK_FLOAT, waveAmplitude),
    BOLT_ROW(0x69D0B29Bu, PPK_FLOAT, wavePeriod),
    BOLT_ROW(0x578EB341u, PPK_FLOAT, jitterAmplitude),
    BOLT_ROW(0xDE582554u, PPK_BOOL, unused),
    BOLT_ROW(0x2538B9E2u, PPK_BOOL, taper),
};

#undef BOLT_ROW

static void ReadNodeReference(CFEntityClass* ec, uint32_t hash, NodeReference* out)
{
    // out keeps its previous value when the class, the parameter or the node element is missing.
    ReflectedParam p{};
    if (ec && ec->FindParam(hash, &p))
        if (const auto* r = static_cast<const NodeReference*>(p.ElementOf(ParamKindHash::Node, 0)))
            *out = *r;
}

void ReadElectricityParams(CFEntityClass* ec, ElectricityParams* out)
{
    *out = ElectricityParams{};
    ReadParticleParams(ec, kBoltRows, sizeof(kBoltRows) / sizeof(kBoltRows[0]), out);
    ReadNodeReference(ec, 0x220A5DF1u, &out->endA);
    ReadNodeReference(ec, 0x46684487u, &out->endB);
}

// The module's fixed up vector.
static const Vec4 kBoltUp = {0.0f, 1.0f, 0.0f, 0.0f};

CFBehaviourElectricityEffect::CFBehaviourElectricityEffect(CFWorldNode* nodeIn) : CFBehaviourEffect(nodeIn)
{
    // Update, render variant 2 and the node's view bit.
    SetPhaseFlags(0x51, 0x51, nodeIn && nodeIn->data);
    // Clearing EFFECT_OFF_AT_END makes the end of the lifetime finish the effect rather than only
    // switch it off.
    effectFlags &= ~EFFECT_OFF_AT_END;
}

CFBehaviourElectricityEffect::~CFBehaviourElectricityEffect()
{
    // The held end transforms are released. offsets is one block that also holds widths, so a
    // single delete frees both.
    Hold(&endA, nullptr);
    Hold(&endB, nullptr);
    delete[] offsets;
}

void CFBehaviourElectricityEffect::Hold(Transform** slot, Transform* transform)
{
    // The same transform is a no-op. Otherwise the new one gains its reference before the old one
    // is released.
    if (*slot == transform)
        return;
    if (transform)
        transform->AddRef(0);
    if (*slot)
        (*slot)->Release(0);
    *slot = transform;
}

void CFBehaviourElectricityEffect::ResolveEnds()
{
    Transform* own = node && node->data ? node->CommittedTransform() : nullptr;
    NodeReference* refs[2] = {&params.endA, &params.endB};
    Transform** slots[2] = {&endA, &endB};
    for (int i = 0; i < 2; ++i)
    {
        // A resolved end replaces the held transform. An end that does not resolve keeps whatever
        // is already held and falls back to the node's own transform only when nothing is held.
        CFWorldNode* found = refs[i]->nameHash ? NodeReferenceResolve(refs[i], node) : nullptr;
        Transform* t = found && found->data ? found->CommittedTransform() : nullptr;
        if (t)
            Hold(slots[i], t);
        else if (!*slots[i])
            Hold(slots[i], own); // an unresolved end stays at the behaviour's own node
    }
}

void CFBehaviourElectricityEffect::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourEffect::InitialiseStage(world, stage);
    if (stage != 0)
        return;
    ReadElectricityParams(GetEntityClass(1), &params);
    // Releasing both ends before resolving stops transforms held from an earlier initialisation
    // from surviving through ResolveEnds' keep-what-is-held rule.
    Hold(&endA, nullptr);
    Hold(&endB, nullptr);
    ResolveEnds();
    // The old buffer is freed and the count zeroed before the count is checked, so a rejected
    // count leaves no bolt instead of a stale one.
    delete[] offsets;
    offsets = nullptr;
    widths = nullptr;
    pointCount = 0;
    // A count of 1 would divide by count - 1; counts past what one reservation holds are damaged data.
    if (params.pointCount < 2 || params.pointCount > kElectricityMaxPoints)
    {
        qkLog("CFBehaviourElectricityEffect: point count %d outside 2..%d, no bolt\n", int(params.pointCount),
              int(kElectricityMaxPoints));
        return;
    }
    pointCount = params.pointCount;
    // One block: the offsets, then the widths (four widths to an offset's room).
    const size_t widthSlots = (size_t(pointCount) + 3) / 4;
    offsets = new Vec4[size_t(pointCount) + widthSlots]();
    widths = reinterpret_cast<float*>(offsets + pointCount);
}

Vec4 CFBehaviourElectricityEffect::EndPosition(int which) const
{
    // A held transform gives its position. Without one, the behaviour's own node position is used.
    const Transform* t = which == 0 ? endA : endB;
    if (t)
        return Vec4{t->position.x, t->position.y, t->position.z, 1.0f};
    return EffectNodePosition(node);
}

int32_t CFBehaviourElectricityEffect::GetBounds(void* boxOut, void* radiusOut)
{
    Vec4* box = static_cast<Vec4*>(boxOut);
    Matrix44 inverse = qmIdentityMatrix;
    Transform* own = node && node->data ? node->CommittedTransform() : nullptr;
    if (own)
        own->GetInverseMatrix(inverse);
    Vec4 ends[2];
    // Each end is moved into the node's local space through the inverse committed transform. An
    // end that is missing, or is the node's own transform, sits at the local origin.
    for (int i = 0; i < 2; ++i)
    {
        const Transform* t = i == 0 ? endA : endB;
        if (!t || t == own)
            ends[i] = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        else
            qmMatTransformPoint(ends[i], inverse, EndPosition(i));
    }
    box[0] = Vec4{std::fmin(ends[0].x, ends[1].x), std::fmin(ends[0].y, ends[1].y),
                  std::fmin(ends[0].z, ends[1].z), 1.0f};
    box[1] = Vec4{std::fmax(ends[0].x, ends[1].x), std::fmax(ends[0].y, ends[1].y),
                  std::fmax(ends[0].z, ends[1].z), 1.0f};
    // The radius is the square root of the larger of the two box corners' dot products with
    // themselves.
    const float a = EffectDot(box[0], box[0]), b = EffectDot(box[1], box[1]);
    *static_cast<float*>(radiusOut) = std::sqrt(a > b ? a : b);
    return 1;
}

void CFBehaviourElectricityEffect::Update()
{
    // The ends are re-resolved every frame. Offsets and widths are recomputed only with a valid
    // buffer, but EffectUpdate runs either way.
    ResolveEnds();
    if (pointCount >= 2)
    {
        const bool jitter = params.waveAmplitude != 0.0f && params.jitterAmplitude > 0.0f;
        const Vec4 axis = EffectSub(EndPosition(1), EndPosition(0));
        // side1 is perpendicular to the axis and the fixed up vector, and side2 is perpendicular
        // to both. Between them they circle the axis, so each offset lies across the bolt.
        const Vec4 side1 = EffectUnit(EffectCross(axis, kBoltUp));
        const Vec4 side2 = EffectUnit(EffectCross(axis, side1));
        const float twoPi = 6.2831853f;
        // The phase advances 2π per wavePeriod seconds of timer. step spreads waveLengths whole
        // waves over the points: with 5 points and waveLengths 1, step is 2π / 4.
        const float phase = params.wavePeriod != 0.0f ? timer / params.wavePeriod * twoPi : 0.0f;
        const float last = float(pointCount - 1);
        const float step = params.waveLengths * twoPi / last;
        // With taper, the weight w is 1 - 2·|t - 0.5|. For 5 points this gives 0, 0.5, 1, 0.5, 0,
        // so both ends stay pinned. Without taper, w is 1 everywhere.
        const float taper = params.taper ? 2.0f : 0.0f;
        for (int32_t i = 0; i < pointCount; ++i)
        {
            const float w = 1.0f - std::fabs(float(i) / last - 0.5f) * taper;
            const float angle = qmAngleWrap(phase + float(i) * step);
            const float k = params.waveAmplitude * w;
            Vec4 o = EffectScale(
                EffectAdd(EffectScale(side1, std::sin(angle)), EffectScale(side2, std::cos(angle))), k);
            // Jitter is added only when the wave amplitude is non-zero and the jitter amplitude is
            // positive. It maps EffectUnitRandom around 0 on each axis, scaled by the jitter
            // amplitude and w.
            if (jitter)
            {
                o.x += w * params.jitterAmplitude * float(EffectUnitRandom() * 2.0 - 1.0);
                o.y += w * params.jitterAmplitude * float(EffectUnitRandom() * 2.0 - 1.0);
                o.z += w * params.jitterAmplitude * float(EffectUnitRandom() * 2.0 - 1.0);
            }
            offsets[i] = o;
        }
        // Widths: end A to the middle point, then on to end B.
        const int32_t middle = (pointCount - 1) / 2;
        for (int32_t i = 0; i < pointCount; ++i)
        {
            if (i <= middle)
                widths[i] = middle > 0 ? params.widthA +
                                             (params.widthMiddle - params.widthA) * float(i) / float(middle)
                                       : params.widthA;
            else
            {
                const int32_t span = pointCount - 1 - middle;
                widths[i] = params.widthMiddle +
                            (params.widthB - params.widthMiddle) * float(i - middle) / float(span);
            }
        }
    }
    EffectUpdate();
}

uint32_t CFBehaviourElectricityEffect::WriteVertices(EffectVertex* at, uint32_t room)
{
    // Two vertices are needed per point. If there is too little room, nothing is written and 0 is
    // returned, rather than a partial ribbon.
    if (pointCount < 2 || room < uint32_t(pointCount) * 2)
        return 0;
    const Vec4 a = EndPosition(0);
    const Vec4 axis = EffectSub(EndPosition(1), a);
    const float last = float(pointCount - 1);
    const Vec4 forward = EffectCameraRow(2);
    uint32_t r = params.colour[0], g = params.colour[1], b = params.colour[2];
    // Doubled channels are clamped, so 200 becomes 255 and 100 becomes 200.
    if (!EffectTextureOf(params.texture))
        r *= 2, g *= 2, b *= 2; // untextured bolts are drawn twice as bright
    const uint32_t colour =
        EffectDeviceColour(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b, params.colour[3]);
    // Each centre is the straight point along the end-to-end axis plus that point's offset.
    auto centre = [&](int32_t i)
    { return EffectAdd(EffectAdd(a, EffectScale(axis, float(i) / last)), offsets[i]); };
    uint32_t written = 0;
    for (int32_t i = 0; i < pointCount; ++i)
    {
        const Vec4 c = centre(i);
        // The tangent is a central difference, made one-sided at the first and last points.
        const Vec4 tangent = EffectSub(centre(i + 1 < pointCount ? i + 1 : i), centre(i > 0 ? i - 1 : i));
        // Crossing with the camera's forward row turns the ribbon toward the viewer. The width is
        // applied to each side, so the full ribbon is twice widths[i] wide.
        const Vec4 side = EffectScale(EffectUnit(EffectCross(forward, tangent)), widths[i]);
        // v is 0 at end A, 1 at end B and 0.5 at every inner point, while u is 0 and 1 on the two
        // edges.
        const float v = i == 0 ? 0.0f : (i == pointCount - 1 ? 1.0f : 0.5f);
        const Vec4 p = EffectSub(c, side), q = EffectAdd(c, side);
        at[written++] = EffectVertex{p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, colour, 0.0f, v};
        at[written++] = EffectVertex{q.x, q.y, q.z, 0.0f, 0.0f, 0.0f, colour, 1.0f, v};
    }
    return written;
}

void CFBehaviourElectricityEffect::Render2(CFDisplayContext*)
{
    ElectricityRender();
}

void CFBehaviourElectricityEffect::ElectricityRender()
{
    if (pointCount < 2)
        return;
    EffectVertexRun run;
    const uint32_t count = uint32_t(pointCount) * 2;
    // Vertices are reserved from the node's run, and the bolt is skipped when the reservation
    // fails or is short of two per point.
    if (!run.Reserve(node, count) || run.room < count)
        return;
    const uint32_t written = WriteVertices(run.at, run.room);
    qdSetTexture(0, EffectTextureOf(params.texture));
    EffectApplyStates(node, 0, uint32_t(params.blendMode));
    qdSetWorldIdentity();
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    // The written vertices are committed as one triangle strip with an identity world transform,
    // since the positions are already in world space.
    run.Commit(written, QD_PRIM_TRIANGLE_STRIP, "Electrcity");
}
