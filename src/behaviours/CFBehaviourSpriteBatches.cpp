// The sprite-batch behaviour: construction, the batches it is given and the bounds of its sprites.
#include "behaviours/CFBehaviourSpriteBatches.h"

#include <cfloat>
#include <new>
#include <vector>

#include "behaviours/BehaviourWorldSeam.h"
#include "display/qdBuffers.h"
#include "display/qdImmediate.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/ResourceManager.h"

#include "world/CFWorldNode.h"
#include "world/WorldFile.h"

namespace
{
// Node flag: the radius comes from the box extent, not from the behaviours' bounds.
constexpr uint32_t kSbNodeOwnBounds = 0x40000;
} // namespace

CFBehaviourSpriteBatches::CFBehaviourSpriteBatches(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_SPRITE_BATCHES)
{
    phaseFlags = PHASE_RENDER2;
    if (node && node->IsValid())
    {
        node->SetFlags(NODE_IN_VIEW, NODE_IN_VIEW | NODE_VIEW_TESTED, false, false);
        node->SetEnabledAndVisible(true, true, false, false);
    }
}

CFBehaviourSpriteBatches::~CFBehaviourSpriteBatches()
{
    // The slot is cleared only while it still names this behaviour, so a slot already handed to
    // another behaviour is left alone.
    if (ownerSlot && *ownerSlot == this)
        *ownerSlot = nullptr;
    // Textures are still held if the behaviour goes without a Deactivate. ReleaseTextures skips
    // any batch whose pointer is already null.
    ReleaseTextures();
}

void CFBehaviourSpriteBatches::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    ResourceManager* manager = ResourceManager::Instance();
    for (int32_t i = 0; i < batchCount; ++i)
    {
        WorldSpriteBatch& batch = batches[i];
        // Untextured batches (hash 0) get nothing. A batch that already holds a resource keeps it,
        // so a second Activate takes no second reference.
        if (!batch.textureHash || batch.texture)
            continue;
        CFResource* made =
            new (std::nothrow) CFTextureResource(uint32_t(batch.packageKey), batch.textureHash);
        // A shared resource already registered answers in place of the new one (which is then gone).
        if (made && manager)
        {
            CFResource* kept = manager->Register(made, true, true);
            if (!kept)
                delete made; // the manager had no room for it
            made = kept;
        }
        // If the allocation or the registration fails, the batch stays null and Render2 binds no
        // texture for it. The next Activate tries again because the hash is still set.
        batch.texture = static_cast<CFTextureResource*>(made);
    }
}

void CFBehaviourSpriteBatches::Deactivate()
{
    CFBehaviour::Deactivate();
    ReleaseTextures();
}

void CFBehaviourSpriteBatches::ReleaseTextures()
{
    for (int32_t i = 0; i < batchCount; ++i)
        if (CFTextureResource* held = batches[i].texture)
        {
            // The field is cleared before Release. The destructor, which calls this again after
            // Deactivate, then finds nothing to release twice, and Activate sees the batch as
            // needing a texture.
            batches[i].texture = nullptr;
            held->Release();
        }
}

void CFBehaviourSpriteBatches::SetBatches(WorldSpriteBatch* array, int32_t count)
{
    // A non-positive count or a null array leaves no batches: SetBatches(p, 0) and
    // SetBatches(nullptr, 5) both give batches null and batchCount 0.
    batches = count > 0 ? array : nullptr;
    batchCount = batches ? count : 0;
}

void CFBehaviourSpriteBatches::Render2(CFDisplayContext*)
{
    if (batchCount <= 0 || !node || !node->IsValid())
        return;
    // While state flag 0x4000000 is set on the node, this behaviour leaves blend and depth states
    // alone, both here and per batch.
    const bool ownStates = !(node->StateFlags() & 0x4000000);
    DrawRecord* draw = node->GetDrawRecord(false);
    // A draw record with a render-state class supplies the states. Otherwise the defaults below
    // are set first, and the per-batch blend settings then adjust them.
    if (draw && draw->renderStateClass)
        node->ApplyRenderStates();
    else if (ownStates)
    {
        qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
        qdSetRenderState(QD_RS_BLEND, 1, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_TEST, 2, 0);
        qdSetRenderState(QD_RS_LIGHTING, 0, 0);
        qdSetSamplerState(0, 1, 3, 0);
    }
    qdSetWorldIdentity();
    // Four 24-byte vertices per sprite, joined by repeating the edge vertices: 6n - 2 in all.
    struct SpriteVertex
    {
        uint8_t bytes[24];
    };
    std::vector<SpriteVertex> strip;
    bool first = true;
    TextureHandle* bound = nullptr;
    int32_t blend = -1;
    for (int32_t b = 0; b < batchCount; ++b)
    {
        const WorldSpriteBatch& batch = batches[b];
        // Quads are built under the camera projection and drawn under screen pixels. Each batch
        // therefore switches back before building, because the previous batch's draw left
        // screen-pixel mode set.
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
        TextureHandle* texture = batch.texture ? batch.texture->Texture(0) : nullptr;
        // A texture is bound only when it differs from the previous batch's texture, and always
        // for the first batch. Consecutive batches that share a texture cost one bind.
        if (first || texture != bound)
            qdSetTexture(0, texture);
        bound = texture;
        if ((first || batch.blendMode != blend) && ownStates)
        {
            // Mode 4 is drawn unblended with depth writes on. Any other value becomes the blend
            // mode, with depth writes off.
            if (batch.blendMode == 4)
            {
                qdSetRenderState(QD_RS_BLEND, 0, 0);
                qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
            }
            else
            {
                qdSetRenderState(QD_RS_BLEND_MODE, uint32_t(batch.blendMode), 0);
                qdSetRenderState(QD_RS_BLEND, 1, 0);
                qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
            }
        }
        blend = batch.blendMode;
        first = false;
        // The vector keeps its capacity across batches; only its contents belong to one batch.
        strip.clear();
        for (int32_t i = 0; batch.sprites && i < batch.spriteCount; ++i)
        {
            const WorldSprite& s = batch.sprites[i];
            // A sprite with size factor zero is left out of the strip, though GetBounds still
            // counts it.
            if (s.sizeFactor == 0.0f)
                continue;
            SpriteVertex quad[4];
            const Vec3 point = {s.position[0], s.position[1], s.position[2]};
            // The half-extents scale with the size factor: width 4, height 2 and factor 0.5 give 1
            // and 0.5. A false return leaves the sprite out.
            if (!qdDrawSprite(point, s.width * 0.5f * s.sizeFactor, s.height * 0.5f * s.sizeFactor, 0.0f,
                              QD_KEEP_TEXTURE, s.flipU, s.flipV, s.colour[0], s.colour[1], s.colour[2],
                              s.colour[3], quad, s.depthBias))
                continue;
            // From the second quad on, the last vertex so far and the new first vertex are
            // repeated. This makes degenerate triangles that join the quads: three sprites give 4
            // + 6 + 6 = 16 vertices.
            if (!strip.empty())
            {
                strip.push_back(strip.back());
                strip.push_back(quad[0]);
            }
            strip.insert(strip.end(), quad, quad + 4);
        }
        // A batch whose sprites all drop out issues no draw, although its texture and blend state
        // were already set.
        if (strip.empty())
            continue;
        qdSetProjectionMode(QD_PROJ_SCREEN_PIXELS, 0);
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, strip.data(), uint32_t(strip.size()), 1);
    }
}

int32_t CFBehaviourSpriteBatches::GetBounds(void* boxOut, void*)
{
    // Nothing is written for a null box, and a node with the own-bounds flag gets no box from this
    // behaviour.
    if (!boxOut || (node && node->IsValid() && (node->FeatureFlags() & kSbNodeOwnBounds)))
        return 0;
    NodeBox box;
    // The box starts inverted so that the first sprite sets both corners. The w components stay 1.
    box.min = {FLT_MAX, FLT_MAX, FLT_MAX, 1.0f};
    box.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f};
    bool any = false;
    for (int32_t b = 0; b < batchCount; ++b)
    {
        const WorldSpriteBatch& batch = batches[b];
        for (int32_t i = 0; batch.sprites && i < batch.spriteCount; ++i)
        {
            const WorldSprite& s = batch.sprites[i];
            const float x = s.position[0], y = s.position[1], z = s.position[2];
            // Extents use the full width and height, not the halves Render2 draws, and ignore the
            // size factor. A sprite at (10, 0, 5) with width 2 and height 3 gives x 8..12, y -3..3
            // and z 3..7.
            box.min.x = x - s.width < box.min.x ? x - s.width : box.min.x;
            box.max.x = x + s.width > box.max.x ? x + s.width : box.max.x;
            box.min.y = y - s.height < box.min.y ? y - s.height : box.min.y;
            box.max.y = y + s.height > box.max.y ? y + s.height : box.max.y;
            box.min.z = z - s.width < box.min.z ? z - s.width : box.min.z;
            box.max.z = z + s.width > box.max.z ? z + s.width : box.max.z;
            any = true;
        }
    }
    // An empty box would give the node an infinite radius.
    if (!any)
        return 0;
    *static_cast<NodeBox*>(boxOut) = box;
    // 1 reports that a box was written.
    return 1;
}

ClassFactoryEntry* RegisterSpriteBatchesBehaviourClass()
{
    // Every world that reads sectors registers this class: it brings the rest of the node layer's seam.
    BehavioursInstallWorldSeam();
    return RegisterBehaviourClass("CFBehaviourSpriteBatches", uint32_t(sizeof(CFBehaviourSpriteBatches)),
                                  uint32_t(alignof(CFBehaviourSpriteBatches)), 1,
                                  CreateBehaviourOf<CFBehaviourSpriteBatches>);
}
