// The draw passes of a reflection group.
#include "behaviours/ReflectionGroupPasses.h"

#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourReflectionPlane.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "world/CFWorldNode.h"

namespace
{
constexpr uint32_t kMeshPlane = 0x80;
constexpr uint32_t kFittedToProps = 0x2;
constexpr uint32_t kTexturedProps = 0x4;
constexpr uint32_t kSecondStencil = 0x200;
constexpr uint32_t kStockFormat = 0; // position, normal, colour, texture coordinates
constexpr float kSurfaceDepthBias = -0.1f;

// The vertex of the surfaces and the group quad (stock format 0).
struct PassVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A plane's flag word with the bits its class adds.
uint32_t Bits(const CFBehaviourReflectionPlane* m)
{
    return m->planeFlags | m->memberFlags;
}

bool Tinted(const CFBehaviourReflectionPlane* m)
{
    return m->tintPercentage != 0 && m->blendMode != 2;
}

void SetSurfaceStates(const CFBehaviourReflectionPlane* m, int32_t pass, RenderTarget* groupTarget)
{
    uint32_t pair[2] = {1, 0};
    if (pass == 0)
    {
        pair[0] = m->stencilPair[0];
        pair[1] = m->stencilBytes[0];
    }
    else if (pass == 1)
    {
        pair[0] = m->stencilPair[0];
        pair[1] = m->stencilPair[1];
    }
    else if (pass == 2 && (m->planeFlags & kSecondStencil))
    {
        pair[0] = m->stencilPair[0];
        pair[1] = m->stencilBytes[1];
    }
    else if (pass == 5)
    {
        pair[0] = m->secondStencilPair[0];
        pair[1] = m->secondStencilPair[1];
    }
    qdSetRenderState(QD_RS_ALPHA_TEST, pair[0], pair[1]);
    qdSetRenderState(QD_RS_BLEND_MODE, m->passBlend[pass], 0);
    qdSetDepthBias(kSurfaceDepthBias);
    if (pass != 3)
        qdSetSamplerState(0, 1, 0, 0);
    if (pass == 3)
    {
        if (groupTarget)
            qdSetRenderTargetTexture(groupTarget, 0, 0);
        else
            qdSetTexture(0, nullptr);
    }
    else if (pass <= 2)
        qdSetTexture(0, m->surfaceTexture);
    else if (pass == 5)
        qdSetTexture(0, m->secondTexture);
}

void DrawBatch(const PassVertex* batch, uint32_t count)
{
    if (count >= 4)
        qdDrawVerticesOfFormat(QD_PRIM_QUAD_FANS, batch, count, kStockFormat);
}
} // namespace

uint32_t ReflectionSurfaceColour(CFBehaviourReflectionPlane& m, int32_t pass)
{
    if (Tinted(&m) && pass == 2)
    {
        if (m.planeFlags & REFLECTION_PREPARED)
            m.RecomputeTint();
        return m.pass2Colour;
    }
    if (Tinted(&m) && pass == 3)
        return ReflectionFadedColour(m.entityColour, m.tintPercentage, m.viewKey, m.secondPercentage);
    return pass >= 0 && pass < 6 ? m.passColour[pass] : 0u;
}

void ReflectionGroupQuadColours(const ReflectionRecord& r, int32_t pass, const float viewKeys[4],
                                uint32_t out[4])
{
    const CFBehaviourReflectionPlane* owner = r.leader;
    for (int k = 0; k < 4; ++k)
    {
        if (pass != 3)
            out[k] = owner ? owner->colourMask : 0u;
        else if (r.tint != 0)
            out[k] =
                ReflectionFadedColour(owner ? owner->entityColour : 0u, r.tint, viewKeys[k], r.maxima[1]);
        else
            out[k] = r.colour;
    }
}

RenderTarget* ReflectionGroupTexture(const ReflectionRecord& r)
{
    if ((r.groupFlags & REFLECTION_GROUP_BLURRED) && r.blurredSlot && r.blurredSlot->target)
        return r.blurredSlot->target;
    return r.sourceSlot ? r.sourceSlot->target : nullptr;
}

uint32_t ReflectionDrawSurfaces(ReflectionRecord& r, int32_t pass, RenderTarget* groupTarget)
{
    if (pass < 0 || pass > 5 || !r.members)
        return 0;
    static PassVertex batch[kReflectionSurfaceBatch];
    uint32_t used = 0, quads = 0;
    uint32_t lastColour = 0;
    bool statesSet = false;
    const void* block = nullptr;
    for (int32_t i = r.memberCount - 1; i >= 0; --i)
    {
        CFBehaviourReflectionPlane* m = r.members[i];
        if (!m || (Bits(m) & kMeshPlane) || !(m->passMask & (1u << pass)))
            continue;
        if (Bits(m) & kFittedToProps)
            break;
        if (!statesSet || m->passBlock[pass] != block)
        {
            DrawBatch(batch, used);
            used = 0;
            SetSurfaceStates(m, pass, groupTarget);
            statesSet = true;
            block = m->passBlock[pass];
        }
        if (kReflectionSurfaceBatch - used < 4)
            break;
        const uint32_t colour = ReflectionSurfaceColour(*m, pass);
        // The corners c0 (+u +v), c1 (-u +v), c3 (-u -v), c2 (+u -v) around the quad.
        const int order[4] = {0, 3, 2, 1};
        const float* f = m->textureFractions; // s0, s1, t0, t1
        const float uv[4][2] = {{f[0], f[2]}, {f[1], f[2]}, {f[1], f[3]}, {f[0], f[3]}};
        for (int k = 0; k < 4; ++k)
        {
            const Vec4& c = m->corners[order[k]];
            batch[used++] = {c.x,         c.y,    c.z,      m->normal.x, m->normal.y,
                             m->normal.z, colour, uv[k][0], uv[k][1]};
        }
        lastColour = colour;
        ++quads;
    }
    if (pass == 3 && used >= 4)
    {
        qdSetRenderState(QD_RS_ALPHA_TEST, 1, 0);
        qdSetRenderState(QD_RS_COLOUR_WRITE, 16, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 4, 0);
    }
    DrawBatch(batch, used);
    if (pass == 3 && quads > 0)
    {
        ReflectionScreenQuad quad;
        ReflectionGroupScreenQuad(r, quad);
        PassVertex fill[4];
        for (int k = 0; k < 4; ++k)
            fill[k] = {quad.vertex[k][0], quad.vertex[k][1], quad.vertex[k][2], 0, 0, 1, lastColour, 0, 0};
        qdSetRenderState(QD_RS_BLEND_MODE, 5, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, fill, 4, kStockFormat);
        qdPopProjectionMode();
    }
    return quads;
}

void ReflectionDrawGroupQuad(ReflectionRecord& r, int32_t pass)
{
    if (!r.leader)
        return;
    ReflectionScreenQuad quad;
    ReflectionGroupScreenQuad(r, quad);
    uint32_t colours[4];
    ReflectionGroupQuadColours(r, pass, quad.viewKeys, colours);
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
    qdSetRenderState(QD_RS_BLEND_MODE, pass == 3 ? 6 : 4, 0);
    PassVertex v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = {quad.vertex[k][0], quad.vertex[k][1], quad.vertex[k][2], 0, 0, 1,
                colours[k],        quad.uv[k][0],     quad.uv[k][1]};
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
    qdSetWorldIdentity();
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, v, 4, kStockFormat);
    qdPopProjectionMode();
}

uint32_t ReflectionDrawReflectedProps(ReflectionRecord& r, const CFBehaviourReflectionPlane* from,
                                      bool textured)
{
    if (!r.members || r.memberCount <= 0)
        return 0;
    int32_t start = r.memberCount - 1;
    for (int32_t i = 0; i < r.memberCount; ++i)
        if (r.members[i] == from)
            start = i;
    const Vec4& eye = qdDisplay.transforms.cameraPosition;
    const CFWorldNode* ownerNode =
        r.leader && r.leader->node && r.leader->node->data ? r.leader->node : nullptr;
    DrawRecord* ownerRecord = ownerNode ? const_cast<CFWorldNode*>(ownerNode)->GetDrawRecord(false) : nullptr;
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    qdLockRenderState(QD_RS_BLEND);
    PropSetReflectionPass(true);
    uint32_t drawn = 0;
    for (int32_t i = start; i >= 0; --i)
    {
        CFBehaviourReflectionPlane* m = r.members[i];
        if (!m || m->props.empty() || bool(Bits(m) & kTexturedProps) != textured)
            continue;
        const Vec4 d = {m->origin.x - eye.x, m->origin.y - eye.y, m->origin.z - eye.z, 0.0f};
        const bool facing = m->normal.x * d.x + m->normal.y * d.y + m->normal.z * d.z < 0.0f;
        if (!facing && !m->drawsBothSides)
            continue;
        if (m->planeFlags & REFLECTION_CROSS_GEN_CLASS)
            qdSetRenderState(QD_RS_ALPHA_TEST, m->stencilPair[0], m->stencilPair[1]);
        for (size_t p = m->props.size(); p-- > 0;)
        {
            CFBehaviourProp* prop = m->props[p];
            if (!prop)
                continue;
            CFWorldNode* n = prop->node && prop->node->data ? prop->node : nullptr;
            if (DrawRecord* own = n && ownerRecord ? n->GetDrawRecord(false) : nullptr)
                own->cullResult = ownerRecord->cullResult;
            prop->Render1(nullptr);
            ++drawn;
        }
    }
    PropSetReflectionPass(false);
    qdUnlockRenderState(QD_RS_BLEND);
    return drawn;
}
