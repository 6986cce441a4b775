// The draw passes of a reflection group.
#include "behaviours/ReflectionGroupPasses.h"

#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourReflectionPlane.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qmMatrix.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
// A plane with this bit is drawn only by the mesh pass; ReflectionDrawSurfaces skips it.
constexpr uint32_t kMeshPlane = 0x80;
// The mesh pass skips planes with this bit; the surface loop stops at the first one.
constexpr uint32_t kFittedToProps = 0x2;
// Chooses whether ReflectionDrawReflectedProps draws a plane's props in its textured call or in
// its untextured one.
constexpr uint32_t kTexturedProps = 0x4;
constexpr uint32_t kSecondStencil = 0x200;
constexpr uint32_t kStockFormat = 0; // position, normal, colour, texture coordinates
// Applied to both flat surfaces and surface meshes.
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

// Alpha-test pair by pass: passes 0, 1 and 5 take their own values, and pass 2 takes its own only
// with the second-stencil bit. Passes 3 and 4, and pass 2 without the bit, keep {1, 0}. Textures
// follow the same split: pass 4 leaves stage 0 as it was.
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
    // Every pass except 3 sets the stage-0 sampler.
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

// A batch of fewer than 4 vertices, one quad, draws nothing.
void DrawBatch(const PassVertex* batch, uint32_t count)
{
    if (count >= 4)
        qdDrawVerticesOfFormat(QD_PRIM_QUAD_FANS, batch, count, kStockFormat);
}
} // namespace

// Tinted pass 2 recomputes the tint first when the plane is prepared. Tinted pass 3 fades the
// entity colour by the view key. Otherwise the stored per-pass colour is used, with 0 for passes
// outside 0..5.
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

// Every corner gets the same colour except in tinted pass 3, where each corner fades by its own
// view key. Without a leader the entity colour and mask read as 0.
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

namespace
{
// Vertex formats 34 and 30, whose vertices are 76 and 52 bytes, as the static_assert below checks.
constexpr uint32_t kMeshFormatCrossGen = 34;
constexpr uint32_t kMeshFormat = 30;

// The plane's corners in the mesh pass's order with their texture coordinates.
void MeshCorners(const CFBehaviourReflectionPlane& m, Vec4 at[4], float uv[4][2])
{
    const float* f = m.textureFractions; // s0, s1, t0, t1
    const float uvs[4][2] = {{f[0], f[2]}, {f[1], f[2]}, {f[0], f[3]}, {f[1], f[3]}};
    // Unit corners in the y = 0 plane; MeshWorldMatrix sizes and places them.
    static const Vec4 kUnit[4] = {{-1, 0, 1, 1}, {1, 0, 1, 1}, {-1, 0, -1, 1}, {1, 0, -1, 1}};
    // Corners and uvs come in strip order, (s0,t0), (s1,t0), (s0,t1), (s1,t1), unlike the fan
    // order of ReflectionDrawSurfaces.
    const int order[4] = {0, 3, 1, 2}; // c0 (+u +v), c1 (-u +v), c2 (+u -v), c3 (-u -v)
    for (int k = 0; k < 4; ++k)
    {
        at[k] = m.unitQuad ? kUnit[k] : m.corners[order[k]];
        uv[k][0] = uvs[k][0];
        uv[k][1] = uvs[k][1];
    }
}

// The plane node's matrix for a unit quad (its first row scaled by half the width, its third by half the
// height), else the identity: the corners are then in world space.
Matrix44 MeshWorldMatrix(const CFBehaviourReflectionPlane& m)
{
    Matrix44 w = qmIdentityMatrix;
    // The identity is used when the plane has no unit quad, no live node, or no committed
    // transform.
    Transform* t = m.unitQuad && m.node && m.node->data ? m.node->CommittedTransform() : nullptr;
    if (!t)
        return w;
    // The matrix is taken without scale, so only width and height size the quad. Width 4 gives a
    // half-width of 2, and a zero dimension falls back to the default size.
    t->GetMatrixNoScale(w);
    const float hw = (m.width != 0.0f ? m.width : kReflectionDefaultSize) * 0.5f;
    const float hh = (m.height != 0.0f ? m.height : kReflectionDefaultSize) * 0.5f;
    for (int c = 0; c < 3; ++c)
    {
        w.m[0][c] *= hw;
        w.m[2][c] *= hh;
    }
    return w;
}

// In the cross-gen class, the tint is folded into colourWords[1] and stages 1 and 2 get the two
// surface textures. Stage 0 shows the blurred target when the plane asks for it and the group has
// one, else the source target.
void SetMeshPlaneState(CFBehaviourReflectionPlane& m, const ReflectionRecord& r)
{
    qdSetWorldMatrix(MeshWorldMatrix(m));
    if (m.planeFlags & REFLECTION_CROSS_GEN_SWITCH)
    {
        if (Tinted(&m))
        {
            if (m.planeFlags & REFLECTION_PREPARED)
                m.RecomputeTint();
            m.colourWords[1] =
                ReflectionFadedColour(m.entityColour, m.tintPercentage, m.viewKey, m.secondPercentage);
        }
        qdSetRenderState(QD_RS_ALPHA_TEST, m.stencilPair[0], m.stencilPair[1]);
        qdSetTexture(1, m.surfaceTexture);
        qdSetTexture(2, m.secondTexture);
    }
    RenderTarget* blurred = r.blurredSlot ? r.blurredSlot->target : nullptr;
    RenderTarget* source = r.sourceSlot ? r.sourceSlot->target : nullptr;
    RenderTarget* shown = m.meshShowsBlurred && blurred ? blurred : source;
    if (shown)
        qdSetRenderTargetTexture(shown, 0, 0);
    else
        qdSetTexture(0, nullptr);
}

// Accepts null, and ends the material before the mesh.
void EndMaterial(Mesh* mesh)
{
    if (!mesh)
        return;
    qdMeshMaterialEnd(nullptr, mesh, 0);
    qdMeshEnd(mesh, nullptr, 1, 0);
}
} // namespace

void ReflectionMeshVertices(const CFBehaviourReflectionPlane& m, ReflectionMeshVertex30 out[4])
{
    Vec4 at[4];
    float uv[4][2];
    MeshCorners(m, at, uv);
    for (int k = 0; k < 4; ++k)
        out[k] = {at[k].x, at[k].y, at[k].z, m.normal.x, m.normal.y, m.normal.z, 0u, uv[k][0], uv[k][1], {}};
}

void ReflectionMeshVertices(const CFBehaviourReflectionPlane& m, ReflectionMeshVertex34 out[4])
{
    Vec4 at[4];
    float uv[4][2];
    MeshCorners(m, at, uv);
    for (int k = 0; k < 4; ++k)
    {
        ReflectionMeshVertex34& v = out[k];
        // Zeroed first, so unset fields are 0. values[1] and values[2] flag whether each texture
        // is present. entity[0] maps entityValue 126 to 1.0 and -1 to 0.
        v = {};
        v.x = at[k].x;
        v.y = at[k].y;
        v.z = at[k].z;
        v.nx = m.normal.x;
        v.ny = m.normal.y;
        v.nz = m.normal.z;
        for (int c = 0; c < 3; ++c)
            v.colours[c] = m.colourWords[c];
        v.u = uv[k][0];
        v.v = uv[k][1];
        v.values[0] = m.surfaceValues[0];
        v.values[1] = m.surfaceTexture ? 1.0f : 0.0f;
        v.values[2] = m.secondTexture ? 1.0f : 0.0f;
        v.values[3] = m.surfaceValues[1];
        v.entity[0] = (m.entityValue + 1.0f) / 127.0f;
    }
}

// Returns the number of planes drawn, or 0 without members or a source target. The batches are
// static and shared between calls.
uint32_t ReflectionDrawSurfaceMeshes(ReflectionRecord& r)
{
    if (!r.members || !(r.sourceSlot && r.sourceSlot->target))
        return 0;
    static_assert(sizeof(ReflectionMeshVertex30) == 52 && sizeof(ReflectionMeshVertex34) == 76,
                  "stock formats 30 and 34");
    static ReflectionMeshVertex30 batch30[kReflectionMeshBatch];
    static ReflectionMeshVertex34 batch34[kReflectionCrossGenMeshBatch];
    qdSetDepthBias(kSurfaceDepthBias);
    qdSetSamplerState(0, 1, 3, 0);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    uint32_t used = 0, drawn = 0, key = 0;
    bool crossGen = false, started = false;
    Mesh* material = nullptr;
    // Draws the pending vertices as quad strips in the current format, then empties the batch;
    // fewer than 4 vertices draw nothing.
    auto flush = [&]()
    {
        if (used >= 4)
            qdDrawVerticesOfFormat(QD_PRIM_QUAD_STRIPS,
                                   crossGen ? static_cast<const void*>(batch34) : batch30, used,
                                   crossGen ? kMeshFormatCrossGen : kMeshFormat);
        used = 0;
    };
    for (int32_t i = r.memberCount - 1; i >= 0; --i)
    {
        CFBehaviourReflectionPlane* m = r.members[i];
        if (!m || !(Bits(m) & kMeshPlane) || (Bits(m) & kFittedToProps) || !m->surfaceMesh)
            continue;
        const bool planeCrossGen = (m->planeFlags & REFLECTION_CROSS_GEN_CLASS) != 0;
        // A new key flushes the old batch, sets the plane's states, and ends the previous material
        // before the next one begins.
        if (!started || m->key != key)
        {
            flush();
            started = true;
            key = m->key;
            SetMeshPlaneState(*m, r);
            EndMaterial(material);
            material = m->surfaceMesh;
            qdMeshBegin(material, nullptr, 0);
            qdApplyMeshMaterial(nullptr, material, 0, material->currentSet, nullptr, 0);
        }
        // A batch never mixes the two formats, so a format change flushes first.
        if (planeCrossGen != crossGen)
        {
            flush(); // one format a batch
            crossGen = planeCrossGen;
        }
        const uint32_t room = crossGen ? kReflectionCrossGenMeshBatch : kReflectionMeshBatch;
        // With fewer than 4 free slots the whole walk stops: this plane and all earlier members
        // stay undrawn.
        if (room - used < 4)
            break;
        if (crossGen)
            ReflectionMeshVertices(*m, batch34 + used);
        else
            ReflectionMeshVertices(*m, batch30 + used);
        used += 4;
        ++drawn;
    }
    flush();
    EndMaterial(material);
    // Clears all four texture stages that SetMeshPlaneState may have bound.
    for (uint32_t stage = 0; stage < 4; ++stage)
        qdSetTexture(stage, nullptr);
    return drawn;
}

// The blurred target only when the group is flagged blurred and has one; otherwise the source
// target, or null.
RenderTarget* ReflectionGroupTexture(const ReflectionRecord& r)
{
    if ((r.groupFlags & REFLECTION_GROUP_BLURRED) && r.blurredSlot && r.blurredSlot->target)
        return r.blurredSlot->target;
    return r.sourceSlot ? r.sourceSlot->target : nullptr;
}

uint32_t ReflectionDrawSurfaces(ReflectionRecord& r, int32_t pass, RenderTarget* groupTarget)
{
    // Returns the number of quads drawn. It walks the members from last to first and skips mesh
    // planes and planes without this pass's bit.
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
        // States are set again only when the pass block changes, after the batch so far is drawn.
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
    // Pass 3 switches the alpha-test, colour-write and blend states before its final batch is
    // drawn.
    if (pass == 3 && used >= 4)
    {
        qdSetRenderState(QD_RS_ALPHA_TEST, 1, 0);
        qdSetRenderState(QD_RS_COLOUR_WRITE, 16, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 4, 0);
    }
    DrawBatch(batch, used);
    // When pass 3 drew any quad, the group's screen quad is laid over it in 2D. It uses the last
    // quad's colour, with the depth test on and depth writes off.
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
    // Nothing is drawn without a leader. Pass 3 blends with mode 6, every other pass with 4, in
    // screen space.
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
    // Starts at the last index holding from, or at the last member when from is absent, and walks
    // downwards.
    int32_t start = r.memberCount - 1;
    for (int32_t i = 0; i < r.memberCount; ++i)
        if (r.members[i] == from)
            start = i;
    const Vec4& eye = qdDisplay.transforms.cameraPosition;
    const CFWorldNode* ownerNode =
        r.leader && r.leader->node && r.leader->node->data ? r.leader->node : nullptr;
    DrawRecord* ownerRecord = ownerNode ? const_cast<CFWorldNode*>(ownerNode)->GetDrawRecord(false) : nullptr;
    // Blending is forced off and locked, and the props' reflection-pass flag is set, for the whole
    // walk; both are undone before returning.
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
        // The plane faces the camera when its normal points back towards the eye. For example,
        // normal (0,1,0), origin y 0 and eye y 5 give a dot product of -5: facing.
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
            // Each prop takes the leader node's cull result, so it is culled as the leader rather
            // than by itself.
            if (DrawRecord* own = n && ownerRecord ? n->GetDrawRecord(false) : nullptr)
                own->cullResult = ownerRecord->cullResult;
            prop->Render1(nullptr);
            ++drawn;
        }
    }
    PropSetReflectionPass(false);
    qdUnlockRenderState(QD_RS_BLEND);
    // Returns the number of props rendered.
    return drawn;
}
