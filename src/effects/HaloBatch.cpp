// The halo batch: all halos of the visible sectors drawn from one shared block of vertices, primary
// passes first and glow passes after them, a draw only when the block fills or the texture or material
// changes.
#include "effects/CFBehaviourHaloEffect.h"

#include <cmath>

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

// The block being filled this call (null at the start of every call).
static uint8_t* g_batchMemory = nullptr;

namespace
{
// One run of vertices in the shared block: the texture and material in force for it, the write
// cursor, the vertices written and the room left. Both passes build a Batch on the same
// HaloShared, so the primary pass must Draw and EndMaterial before the glow pass starts writing
// over the block.
struct Batch
{
    HaloShared* shared;
    TextureHandle* texture = nullptr;
    Mesh* mesh = nullptr;
    bool materialBegun = false;
    uint8_t* write = nullptr;
    uint32_t count = 0;
    uint32_t free = 0;

    // Sends what has been written as one triangle strip and rewinds the count. Under three
    // vertices there is no triangle, so a shorter run is dropped, and nothing is sent before Ready
    // has pointed g_batchMemory at the block.
    void Draw()
    {
        if (count >= 3 && g_batchMemory)
            qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, g_batchMemory, count, QD_CUSTOM_FORMAT_ID);
        count = 0;
    }
    // Closes the material that Ready opened, in the reverse order of its begin calls. With no mesh
    // there is nothing to close, and clearing materialBegun makes the next Ready set the states up
    // again.
    void EndMaterial()
    {
        if (mesh)
        {
            qdMeshMaterialEnd(nullptr, mesh, 0);
            qdMeshEnd(mesh, nullptr, 1, 0);
        }
        mesh = nullptr;
        materialBegun = false;
    }
    // Makes room for `need` vertices drawn with the texture and material.
    void Ready(uint32_t need, TextureHandle* t, Mesh* m, uint16_t stage)
    {
        // Fast path: there is enough room and nothing to change, so the new vertices follow the
        // ones already written.
        if (free >= need && g_batchMemory && t == texture && m == mesh && materialBegun)
            return;
        // What has been written belongs to the old texture and material, so it is drawn before
        // either changes.
        Draw();
        // The texture is set only when it changes, so a first null texture matches the initial
        // null and sets nothing.
        if (t != texture)
            qdSetTexture(stage, t);
        texture = t;
        if (m != mesh || !materialBegun)
        {
            EndMaterial();
            if (m)
            {
                qdMeshBegin(m, nullptr, 0);
                qdApplyMeshMaterial(nullptr, m, 0, m->currentSet, nullptr, 0);
            }
            else
            {
                // Without a material the halo draws with blending on and the display's shaders for
                // the format.
                qdSetRenderState(QD_RS_BLEND, 1, 0);
                qdSetRenderState(QD_RS_BLEND_MODE, 1, 0);
                qdSelectShadersForFormat(1, false);
            }
            mesh = m;
            materialBegun = true;
            qdSetVertexFormat(shared->format, 0);
        }
        // Every reset rewinds the cursor to the start of the block with the whole capacity free.
        g_batchMemory = shared->memory;
        write = shared->memory;
        count = 0;
        free = shared->capacity;
    }
    void Advance(uint32_t n)
    {
        // The shared stride is the size of one vertex, so n vertices move the cursor by n times
        // the stride.
        write += size_t(n) * shared->stride;
        count += n;
        free -= n;
    }
};

// Reads the bound resource's record type and gives null unless it is a texture record.
TextureHandle* TextureOf(void* bound)
{
    auto* r = static_cast<QkResourceRecord*>(bound);
    return r && r->type == QK_RES_TEXTURE ? static_cast<TextureHandle*>(bound) : nullptr;
}

// Same check for material records; a null result sends Ready down its no-material branch.
Mesh* MeshOf(void* bound)
{
    auto* r = static_cast<QkResourceRecord*>(bound);
    return r && r->type == QD_RES_MATERIAL ? static_cast<Mesh*>(bound) : nullptr;
}

// Ignores w, so points (w 1) and directions (w 0) can be mixed.
float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

// Walks the halos of the shown sectors, culls them, sets intensity and alpha, and writes primary
// vertices through one Batch. Glow halos are collected and drawn afterwards from the same block.
// Returns at once when the shared block is missing or not created, or when there is no world.
void HaloBatchRender(CFMode_World* world, void* sharedIn)
{
    auto* shared = static_cast<HaloShared*>(sharedIn);
    if (!shared || !shared->created || !shared->memory || !world)
        return;
    const TransformState& t = qdDisplay.transforms;
    const Vec4 camera{t.cameraPosition.x, t.cameraPosition.y, t.cameraPosition.z, 1.0f};
    // Row 2 of the camera orientation is the view axis; its dot product with the offset to a halo
    // gives that halo's depth in front of the camera.
    const Vec4 forward{t.cameraOrientation.m[2][0], t.cameraOrientation.m[2][1], t.cameraOrientation.m[2][2],
                       0.0f};
    // Makes the first Ready of the call skip its fast path, because the block may still hold the
    // previous call's vertices.
    g_batchMemory = nullptr;
    Batch batch{shared};
    CFBehaviourHaloEffect* glows[kHaloGlowListSize];
    uint32_t glowCount = 0;
    bool cameraDone = false, formatSet = false;
    // Camera projection, identity world and depth bias are set once per call, using the bias of
    // the first halo that needs them; the biases of later halos are not applied.
    auto cameraSetUp = [&](float bias)
    {
        if (cameraDone)
            return;
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
        qdSetWorldIdentity();
        qdSetDepthBias(bias);
        cameraDone = true;
    };
    for (WorldSectorCell* cell = world->sectorHead; cell; cell = cell->next)
    {
        Sector* sector = cell->sector;
        // Only sectors with both the 0x80 and 0x20 bits set, and not hidden, are walked.
        if (!sector || (sector->flags & 0xA0) != 0xA0 || sector->IsHidden())
            continue;
        for (CFBehaviour* b : sector->KindList(BK_HALO_EFFECT))
        {
            if (!b || !b->IsA(CFBehaviourHaloEffect::ClassNameHash()))
                continue;
            auto* h = static_cast<CFBehaviourHaloEffect*>(b);
            // Cleared before any culling, so a halo skipped below reads as not drawn this frame.
            h->haloFlags &= ~HALO_DRAWN;
            CFWorldNode* n = h->node;
            if (!n || !n->data || !(n->StateFlags() & 0x100))
                continue;
            const Vec4 p = h->NodePosition();
            const float radius = h->NodeRadius();
            const Vec4 toNode{p.x - camera.x, p.y - camera.y, p.z - camera.z, 0.0f};
            const float e = Dot3(forward, toNode);
            // A depth of exactly 0 is dropped. A halo whose centre lies further behind the camera
            // than its radius is also dropped, because its whole sphere is behind.
            if (e == 0.0f || e < -radius)
                continue;
            // When the centre is behind the camera but the sphere still reaches in front, the size
            // is taken as 1.
            const float s = e < 0.0f ? 1.0f : qdProjectedSizeAtDepth(radius, e);
            const HaloParams& H = h->params;
            // Sizes are in hundredths. For example, smallestSize 5 gives m 0.05, and fadeInBand 60
            // gives l = 0.4 × 0.05 = 0.02; a halo that projects smaller than m is dropped.
            const float m = H.smallestSize * 0.01f;
            const float l = float(100 - H.fadeInBand) * 0.01f * m;
            if (h->HaloGetColour() == 0 || s < m)
                continue;
            const float distance = std::sqrt(Dot3(toNode, toNode));
            // At zero distance the previous view direction is kept.
            if (distance > 0.0f)
                h->viewDirection = Vec4{toNode.x / distance, toNode.y / distance, toNode.z / distance, 0.0f};
            bool visible = false;
            float f = 1.0f;
            if (H.flags & HALO_CLASS_PRIMARY)
            {
                cameraSetUp(h->depthBias);
                visible = qdSphereInFrustum(Vec3{p.x, p.y, p.z}, radius) != 0;
                if (visible && ((H.flags & HALO_CLASS_FACING_FADE) || (h->haloFlags & HALO_FACING_TEST)))
                {
                    // f measures how far the halo faces the camera. Below 0.01 it is edge-on or
                    // facing away and is not drawn. Halos without the primary class keep f at 1
                    // and visible at false.
                    f = -Dot3(h->viewDirection, h->facing);
                    if (f < 0.01f)
                        visible = false;
                }
            }
            // Glow halos are queued whatever their visibility, up to the list size. Once the list
            // is full, an invisible glow halo is dropped like any other.
            if ((H.flags & HALO_CLASS_GLOW) && glowCount < kHaloGlowListSize)
                glows[glowCount++] = h;
            else if (!visible)
                continue;
            // Reached by visible halos and by queued glow halos. A queued glow halo gets its flag,
            // update and intensity here but stops before writing primary vertices.
            h->haloFlags |= HALO_DRAWN;
            h->PostUpdate();
            cameraSetUp(h->depthBias);
            if (!formatSet)
            {
                qdSetVertexFormat(shared->format, 0);
                formatSet = true;
            }
            uint32_t intensity = HaloIntensity(s, m, l);
            if (H.flags & HALO_CLASS_AXIS_ATTENUATION)
            {
                const float a = std::fabs(Dot3(toNode, h->facing));
                const float r = std::sqrt(std::fmax(distance * distance - a * a, 0.0f));
                const float c = std::fabs(Dot3(h->viewDirection, h->facing));
                intensity = HaloAttenuate(intensity, r, distance, c, H.attenuationDistance);
            }
            h->intensity = intensity;
            uint32_t alpha = HaloAlphaIndex(HaloFacingLevel(f, (H.flags & HALO_CLASS_FACING_FADE) != 0),
                                            intensity, h->fadeFactor);
            // The alpha index is capped at 127 before its alpha byte is looked up.
            if (alpha > 127)
                alpha = 127;
            if (!visible)
                continue;
            batch.Ready(kHaloLineVertices, TextureOf(H.boundPrimaryTexture), MeshOf(H.boundPrimaryMesh),
                        h->textureStage);
            // Keeps the low three bytes of the primary colour and puts the alpha byte on top.
            const uint32_t colour = (h->primaryColour & 0x00FFFFFFu) | (HaloAlphaOfIndex(alpha) << 24);
            const uint32_t written = (H.flags & HALO_CLASS_LINE) ? h->HaloBuildLine(batch.write, colour)
                                                                 : h->HaloBuildQuad(batch.write, colour, f);
            // The batch advances by the builder's own count; Ready reserved kHaloLineVertices for
            // either shape.
            batch.Advance(written);
        }
    }
    // Flushes the last primary run and closes its material before the glow batch reuses the block.
    batch.Draw();
    batch.EndMaterial();
    if (glowCount)
    {
        Batch glow{shared};
        // Makes the first glow Ready rewind to the start of the block.
        g_batchMemory = nullptr;
        for (uint32_t i = 0; i < glowCount; ++i)
        {
            CFBehaviourHaloEffect* h = glows[i];
            glow.Ready(kHaloGlowVertices, TextureOf(h->params.boundGlowTexture),
                       MeshOf(h->params.boundGlowMesh), h->textureStage);
            glow.Advance(h->HaloBuildGlow(glow.write));
        }
        glow.Draw();
        glow.EndMaterial();
    }
    // Restores only what this call changed: the vertex format if any halo was set up, and the
    // depth bias if the camera was.
    if (formatSet)
        qdSetVertexFormat(nullptr, 0);
    if (cameraDone)
        qdSetDepthBias(0.0f);
}
