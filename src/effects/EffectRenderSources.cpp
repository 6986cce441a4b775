// The particle-system and halo sources of the lit renderers.
#include "effects/EffectRenderSources.h"

#include <cstring>

#include "app/ClassFactory.h"
#include "behaviours/CFBehaviourRoom.h"
#include "display/qdDisplayState.h"
#include "effects/CFBehaviourParticleSystem.h"
#include "effects/CFBehaviourTrailParticleSystem.h"
#include "kernel/qmMatrix.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

using tarsktech::engine::render::HALO_CORE_PAIR;
using tarsktech::engine::render::HALO_EIGHT_VERTEX_CORE;
using tarsktech::engine::render::HALO_GLOW_PAIR;
using tarsktech::engine::render::HaloData;
using tarsktech::engine::render::ParticleData;

ParticleSystemEffectSource::ParticleSystemEffectSource(CFBehaviourParticleSystem* systemIn) : system(systemIn)
{
}

// Resets the mutable cached struct on every call, so no field from an earlier call survives. The
// returned reference stays valid until the next call, and a null system yields default data.
const ParticleData& ParticleSystemEffectSource::Data() const
{
    data = ParticleData{};
    if (!system)
        return data;
    const ParticleSystemParams& p = system->params;
    data.material = p.material;
    data.texture = p.texture;
    // Only trail systems have a trail texture; the class-hash test guards the static_cast.
    if (system->IsA(CFBehaviourTrailParticleSystem::ClassNameHash()))
        data.trailTexture = static_cast<CFBehaviourTrailParticleSystem*>(system)->trail.trailTexture;
    // A negative particle maximum is reported as 0.
    data.maxParticles = system->maxParticles > 0 ? uint32_t(system->maxParticles) : 0u;
    data.blendMode = p.blendMode;
    // Particles kept in node space need the node's matrix in the constant block.
    data.transformFlag = p.localSpace ? 1 : 0;
    return data;
}

uint32_t ParticleSystemEffectSource::LiveCount() const
{
    // Reports 0 when there is no particle buffer, when the live flag is not set, or when the count
    // is negative.
    if (!system || !system->particles || !(system->particleFlags & PARTICLES_LIVE) || system->count < 0)
        return 0;
    return uint32_t(system->count);
}

uint32_t ParticleSystemEffectSource::BuildQuads(const void* const view[2], uint8_t* vertices, uint32_t count)
{
    if (!system || !view || !view[0] || !vertices || count == 0)
        return 0;
    // WriteVertices takes a signed count, so larger requests are capped: 0x80000000 becomes
    // 0x7FFFFFFF. A negative result is returned as 0.
    const int32_t n = count > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(count);
    const int32_t written =
        system->WriteVertices(static_cast<const Matrix44*>(view[0]), nullptr, vertices, n);
    return written > 0 ? uint32_t(written) : 0u;
}

uint32_t ParticleSystemEffectSource::BuildTrailQuads(const void* const view[2], uint8_t* vertices,
                                                     uint32_t count)
{
    // The same guards as BuildQuads, plus a class test so that only trail systems reach
    // WriteTrailVertices.
    if (!system || !view || !view[0] || !vertices || count == 0 ||
        !system->IsA(CFBehaviourTrailParticleSystem::ClassNameHash()))
        return 0;
    const int32_t n = count > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(count);
    const int32_t written = static_cast<CFBehaviourTrailParticleSystem*>(system)->WriteTrailVertices(
        static_cast<const Matrix44*>(view[0]), nullptr, vertices, n);
    return written > 0 ? uint32_t(written) : 0u;
}

namespace
{
// The renderers' halo vertex: the first 24 bytes of ours (position, colour, uv).
constexpr uint32_t kSourceStride = 24;

void CopyCorner(uint8_t* out, const uint8_t* built, uint32_t index)
{
    // Takes only the first 24 bytes of built vertex index (position, colour, uv) and skips the
    // rest of its kHaloVertexStride.
    std::memcpy(out, built + size_t(index) * kHaloVertexStride, kSourceStride);
}
} // namespace

HaloEffectSource::HaloEffectSource(CFBehaviourHaloEffect* haloIn) : halo(haloIn) {}

const HaloData& HaloEffectSource::Data() const
{
    data = HaloData{};
    if (!halo)
        return data;
    const HaloParams& p = halo->params;
    if (p.flags & HALO_CLASS_PRIMARY)
        data.flags |= HALO_CORE_PAIR;
    // The glow pair needs both the glow class flag and a nonzero glow percent.
    if ((p.flags & HALO_CLASS_GLOW) && p.glowPercent != 0)
        data.flags |= HALO_GLOW_PAIR;
    if (p.flags & HALO_CLASS_LINE)
        data.flags |= HALO_EIGHT_VERTEX_CORE;
    data.resources[0] = p.boundPrimaryMesh;
    data.resources[1] = p.boundPrimaryTexture;
    data.resources[2] = p.boundGlowMesh;
    data.resources[3] = p.boundGlowTexture;
    // Position is filled only when the node has data; otherwise it keeps its default.
    if (halo->node && halo->node->data)
        data.position = halo->NodePosition();
    return data;
}

HaloCamera HaloEffectSource::CurrentCamera() const
{
    // Orientation and position come from the display until SetMatrix has been called. Near
    // distance and projection scale are always the display's.
    HaloCamera c = camera;
    const TransformState& t = qdDisplay.transforms;
    if (!cameraGiven)
    {
        c.position = {t.cameraPosition.x, t.cameraPosition.y, t.cameraPosition.z, 1.0f};
        const Matrix44& m = t.cameraOrientation;
        c.right = {m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
        c.up = {m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
        c.forward = {m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
    }
    c.nearDistance = t.nearDistance;
    c.projectionScale = t.cotHalfH;
    return c;
}

// Rows 0 to 2 become right, up and forward, and row 3 the position. Setting cameraGiven makes
// CurrentCamera use these in place of the display's camera.
void HaloEffectSource::SetMatrix(const Matrix44& m)
{
    camera.right = {m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
    camera.up = {m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
    camera.forward = {m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
    camera.position = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    cameraGiven = true;
}

void HaloEffectSource::QueryVisibility(bool* core, bool* glow)
{
    // Resets state on each call; without a node with data both answers are false. BuildCore reads
    // state.primaryColour and state.facing, so this must run before it.
    state = HaloDrawState{};
    if (halo && halo->node && halo->node->data)
        halo->HaloGetDrawState(CurrentCamera(), &state);
    if (core)
        *core = state.primary;
    if (glow)
        *glow = state.glow;
}

void HaloEffectSource::BuildCore(uint8_t* vertices, bool eightVertices)
{
    if (!halo || !vertices)
        return;
    // Maps alpha 0..1 to a table index 0..127, rounded: 0.5 gives 63.5 + 0.5 = 64. Values above 1
    // are held at 127.
    uint32_t index = uint32_t(state.primaryColour[3] * 127.0f + 0.5f);
    if (index > 127)
        index = 127;
    // Keeps the halo's own RGB and replaces the top byte with the alpha looked up for the index.
    const uint32_t colour = (halo->primaryColour & 0x00FFFFFFu) | (HaloAlphaOfIndex(index) << 24);
    const HaloCamera c = CurrentCamera();
    uint8_t built[kHaloLineVertices * kHaloVertexStride];
    if (eightVertices)
    {
        // The beam's strip is a cap, the bar and a cap; two quads carry the caps joined across the bar.
        halo->HaloBuildLineForRenderer(c, built, colour);
        // The output quads 1,2,4,3 and 3,4,8,7 share built corners 3 and 4, which joins the two
        // caps.
        static const uint32_t kOrder[8] = {1, 2, 4, 3, 3, 4, 8, 7};
        for (uint32_t i = 0; i < 8; ++i)
            CopyCorner(vertices + i * kSourceStride, built, kOrder[i]);
        return;
    }
    // The strip's corners 1..4 as a fan: the first and last are opposite.
    halo->HaloBuildQuadForRenderer(c, built, colour, -state.facing);
    // In fan order the first and last output corners are built corners 1 and 2.
    static const uint32_t kOrder[4] = {1, 3, 4, 2};
    for (uint32_t i = 0; i < 4; ++i)
        CopyCorner(vertices + i * kSourceStride, built, kOrder[i]);
}

void HaloEffectSource::BuildGlow(uint8_t* vertices)
{
    if (!halo || !vertices)
        return;
    uint8_t built[kHaloGlowVertices * kHaloVertexStride];
    HaloCamera c = CurrentCamera();
    halo->HaloBuildGlowForRenderer(c, built);
    // The glow quad's built corners are reordered into fan order.
    static const uint32_t kOrder[4] = {1, 2, 4, 3};
    for (uint32_t i = 0; i < 4; ++i)
        CopyCorner(vertices + i * kSourceStride, built, kOrder[i]);
}

namespace tarsktech::lighting
{
namespace
{
RoomBoundsTree* TreeOfRoom(CFBehaviour* room)
{
    // A null room gives a null tree.
    return room ? static_cast<CFBehaviourRoom*>(room)->boundsTree : nullptr;
}

bool NodeUsable(CFWorldNode* node)
{
    return node && node->IsValid();
}

template <class T> bool RegisterLitClass(const char* name)
{
    // Registers the class with its size, alignment and factory; success means the factory call
    // returned non-null.
    return RegisterBehaviourClass(name, uint32_t(sizeof(T)), uint32_t(alignof(T)), 1, CreateBehaviourOf<T>) !=
           nullptr;
}
} // namespace

// Acts only at stage 9. It binds the renderer to the source before building, joins phase 0x2, and
// registers with the node's current room straight away rather than waiting for a region change.
void LitParticlePart::InitialiseStage(CFBehaviour* owner, int32_t stage)
{
    if (stage != 9)
        return;
    renderer.Bind(&source);
    renderer.Build();
    owner->SetPhaseFlags(0x2, 0x2, true);
    if (NodeUsable(owner->node))
        OnRegionChanged(owner->node, owner->node->GetRegion(true));
}

void LitParticlePart::BeforeShutdownStage(int32_t stage)
{
    // The macro calls this before the base class's ShutdownStage.
    if (stage == -2)
        renderer.Unbind();
}

void LitParticlePart::AfterShutdownStage(int32_t stage)
{
    // Runs after the base class's stage 0; the destructor calls Leave again.
    if (stage == 0)
        lit.Leave(); // while the room's tree still stands
}

void LitParticlePart::PostUpdate(CFWorldNode* node)
{
    // Nothing is sent until the renderer holds a behaviour. The matrix stays the identity when the
    // node is unusable or has no transform.
    if (!renderer.behaviour)
        return;
    Matrix44 m = qmIdentityMatrix;
    if (NodeUsable(node))
        if (Transform* t = node->CommittedTransform())
            t->GetMatrixNoScale(m);
    renderer.UpdateTransform(&m);
}

void LitParticlePart::OnRegionChanged(CFWorldNode* node, CFBehaviour* room)
{
    // Hands the renderer, the node's lit state and the room's tree to the lit registration, for
    // layers A and B.
    lit.OnRegionChanged(&renderer, ReadLitNodeState(node, nullptr), TreeOfRoom(room), LIT_LAYER_A,
                        LIT_LAYER_B);
}

void LitParticlePart::OnVisibilityChanged(CFWorldNode* node, int32_t shown)
{
    lit.OnVisibilityChanged(&renderer, ReadLitNodeState(node, nullptr), shown != 0, LIT_LAYER_A, LIT_LAYER_B);
}

// source(this) ties the source to this halo, so Data and the Build calls read this object.
LitHalo::LitHalo(CFWorldNode* owner) : CFBehaviourHaloEffect(owner), source(this)
{
    // The third render phase, with the node: its slot A.
    SetPhaseFlags(0x10, 0x10, true);
}

void LitHalo::InitialiseStage(CFMode_World* worldIn, int32_t stage)
{
    // The base stage runs first. At stage 9 the renderer is bound without a Build call, unlike
    // LitParticlePart.
    CFBehaviourHaloEffect::InitialiseStage(worldIn, stage);
    if (stage != 9)
        return;
    renderer.Bind(&source);
    SetPhaseFlags(0x2, 0x2, true);
    if (NodeUsable(node))
        OnRegionChanged(node->GetRegion(true));
}

void LitHalo::ShutdownStage(int32_t stage)
{
    // Unbinds before the base shutdown and leaves the tree after it, in the same order the
    // particle macro uses.
    if (stage == -2)
        renderer.Unbind();
    CFBehaviourHaloEffect::ShutdownStage(stage);
    if (stage == 0)
        lit.Leave();
}

int32_t LitHalo::GetBounds(void* box, void* radius)
{
    // The base bounds are computed first, so UpdateBounds reads the node state they produced.
    const int32_t got = CFBehaviourHaloEffect::GetBounds(box, radius);
    lit.UpdateBounds(ReadLitNodeState(node, nullptr));
    return got;
}

void LitHalo::OnRegionChanged(CFBehaviour* room)
{
    lit.OnRegionChanged(&renderer, ReadLitNodeState(node, nullptr), TreeOfRoom(room), LIT_LAYER_A,
                        LIT_LAYER_B);
}

void LitHalo::OnVisibilityChanged(int32_t shown)
{
    lit.OnVisibilityChanged(&renderer, ReadLitNodeState(node, nullptr), shown != 0, LIT_LAYER_A, LIT_LAYER_B);
}

bool RegisterLitEffectClasses()
{
    // &= lets all four registrations run even after a failure; the result is false if any one
    // failed.
    bool ok = RegisterLitClass<LitParticleSystem>("tarsktech::lighting::LitParticleSystem");
    ok &= RegisterLitClass<LitTrailParticleSystem>("tarsktech::lighting::LitTrailParticleSystem");
    ok &= RegisterLitClass<LitAreaParticleSystem>("tarsktech::lighting::LitAreaParticleSystem");
    ok &= RegisterLitClass<LitHalo>("tarsktech::lighting::LitHalo");
    return ok;
}
} // namespace tarsktech::lighting
