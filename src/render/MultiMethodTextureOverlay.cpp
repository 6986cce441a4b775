// The texture overlay renderer: binding once its texture is loaded, the per-frame copy and the quad draw.
#include "render/MultiMethodTextureOverlay.h"

#include "display/qdBuffers.h"
#include "kernel/qkMemory.h"
#include "render/DynamicContainers.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFWorldNode.h"

#include <cstring>

namespace tarsktech::engine::render
{
using namespace tarsktech::overlay;

namespace
{
// Counts the live TextureOverlayRenderable objects, so the first acquires the format containers
// and the last releases them.
int32_t sQuadFormatUsers = 0;
// The primitive type used for the quad's draw: two primitives over four vertices.
constexpr uint8_t kOverlayStrip = 5;
} // namespace

void JoinOverlayRendering(CFBehaviour* behaviour)
{
    // The draw record is made only for a node that exists and is valid; the phase flags are set
    // either way.
    if (behaviour->node && behaviour->node->IsValid())
        behaviour->node->GetOrCreateDrawRecord();
    // The node joins the post-update walk too, or the sector never calls the renderable's copy.
    behaviour->SetPhaseFlags(0x2, 0x2, true);
    behaviour->phaseFlags |= PHASE_POST_UPDATE;
}

uint32_t OverlayListResources(BehaviourOverlay& overlay, CFResource** out, uint32_t room)
{
    // World-space overlays read resource list 1 and screen overlays list 0.
    const uint32_t list = overlay.space != OVERLAY_SPACE_SCREEN ? 1 : 0;
    uint32_t n = 0;
    // At most three entries are read; null materials are skipped without using room, so the answer
    // is at most the smaller of room and that count.
    const uint32_t count = overlay.materialCounts[list] < 3 ? overlay.materialCounts[list] : 3;
    for (uint32_t i = 0; i < count && n < room; ++i)
        if (overlay.materials[list][i].material)
            out[n++] = overlay.materials[list][i].material;
    return n;
}

// ---- renderable -------------------------------------------------------------------------------------

TextureOverlayRenderable::TextureOverlayRenderable()
{
    // The post-increment compares the count before this renderable is added, so only the first one
    // acquires the containers.
    if (sQuadFormatUsers++ == 0)
        AcquireFormatContainers();
    vertexFormat = OVERLAY_QUAD_FORMAT;
}

TextureOverlayRenderable::~TextureOverlayRenderable()
{
    // Unbind runs while the record pointers of this class still exist; afterwards the base
    // destructor has nothing left to free.
    Unbind();
    vertexFormat = RENDERABLE_NO_FORMAT;
    if (--sQuadFormatUsers == 0)
        ReleaseFormatContainers();
}

void TextureOverlayRenderable::Unbind()
{
    // Both pointers lead into commandBlock, which the base Unbind frees, so they are cleared along
    // with it.
    drawRecord = nullptr;
    streamCommand = textureCommand = nullptr;
    OverlayRenderable::Unbind();
}

bool TextureOverlayRenderable::Bind(const TextureHandle* texture, uint32_t blendMode)
{
    // Unbinding first frees the previous block, so a rebind on a later load event does not leak
    // it.
    Unbind();
    textureBindings[0] = texture;
    const TextureHandle* stages[3] = {};
    // Only one sampler stage holds the texture: stage 2 in world space, otherwise stage 0.
    const uint32_t stage = is3D ? 2 : 0;
    stages[stage] = texture;
    SamplerSettings settings[3];
    settings[stage].filter = 7;
    settings[stage].address = 0; // the default addressing: no address entry
    const VertexBuffer* stream = g_formatContainers[OVERLAY_QUAD_FORMAT].buffer[0];
    VertexFormat* format = FormatContainerVertexFormat(OVERLAY_QUAD_FORMAT);
    // Measure, allocate once, build.
    const uint32_t blendSize = OverlayRecordPadded(WriteBlend(nullptr, 0, blendMode));
    const uint32_t samplerSize = OverlayRecordPadded(BuildSamplerBlock(stages, settings, stage, 1, nullptr, 0, true, 0, 0));
    const uint32_t streamSize = OverlayRecordPadded(rcWriteVertexStreams(nullptr, 0, 0, format, &stream, 1, nullptr));
    // The quad is two primitives over four vertices; Draw rewrites the first vertex each frame.
    const uint32_t drawSize = OverlayRecordPadded(rcWriteDrawPrimitives(nullptr, 0, kOverlayStrip, 2, 0, 4));
    const uint32_t total = blendSize + samplerSize + streamSize + drawSize;
    // One allocation holds the blend, sampler, stream and draw records in that order.
    commandBlock = static_cast<uint8_t*>(QK_ALLOC(total, qkAllocDesc(QK_AD_RENDER)));
    if (!commandBlock)
        return false;
    // Zeroing the block leaves the padding bytes between records defined.
    std::memset(commandBlock, 0, total);
    uint8_t* p = commandBlock;
    WriteBlend(p, blendSize, blendMode);
    blendBlock = p;
    p += blendSize;
    if (samplerSize)
    {
        BuildSamplerBlock(stages, settings, stage, 1, p, samplerSize, true, 0, 0);
        textureCommand = p;
    }
    // p advances by samplerSize even when no sampler record was written; a size of zero leaves it
    // in place.
    p += samplerSize;
    rcWriteVertexStreams(p, streamSize, 0, format, &stream, 1, nullptr);
    streamCommand = p;
    p += streamSize;
    rcWriteDrawPrimitives(p, drawSize, kOverlayStrip, 2, 0, 4);
    drawRecord = p;
    return true;
}

void TextureOverlayRenderable::Draw(const RenderDrawContext& context)
{
    queued = false;
    RenderLayer* layer = context.layer;
    // When setDraws is set, the overlay's material draws it through the set, so this renderable
    // queues nothing.
    if (!layer || !commandBlock || setDraws)
        return;
    // The transform record first: when the arena is full the whole draw drops for the frame.
    const uint8_t* transformRecord = TransformRecord(layer);
    if (!transformRecord)
        return;
    uint32_t first = 0;
    // Four vertices are reserved; a null result means the shared container is full and the quad is
    // dropped for this frame.
    uint8_t* v = ReserveFormatVertices(OVERLAY_QUAD_FORMAT, 4, &first);
    if (!v)
        return;
    // The quad spans x0 to x0+width and y0 down to y0−height; for example width 100, height 40 and
    // pivot 0.5, 0.5 give x from −50 to 50 and y from 20 to −20.
    const float x0 = -(pivotX * width), y0 = pivotY * height;
    const float z = is3D ? 1.0f : 0.0f;
    // The corners come in the order top-left, top-right, bottom-left, bottom-right.
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& c : kCorners)
    {
        // Only the first six floats (24 bytes) are copied; the colour and texture coordinates
        // follow.
        const float f[8] = {x0 + c[0] * width, y0 - c[1] * height, z, 0.0f, 0.0f, -1.0f};
        std::memcpy(v, f, 24);
        std::memcpy(v + 24, &colour, 4);
        // A corner with x 1 takes the right u (uv[1]) and one with y 1 takes the bottom v (uv[3]);
        // the corner at 0, 0 takes uv[0] and uv[2].
        const float t[2] = {c[0] != 0.0f ? uv[1] : uv[0], c[1] != 0.0f ? uv[3] : uv[2]};
        std::memcpy(v + 28, t, 8);
        v += 36;
    }
    layer->AppendCommand(streamCommand);
    if (textureCommand)
        layer->AppendCommand(textureCommand);
    layer->AppendCommand(blendBlock);
    // Rewritten in place so that the draw starts at this frame's reserved vertex.
    rcWriteDrawPrimitives(drawRecord, rc::DP_BYTES, kOverlayStrip, 2, first, 4);
    layer->AppendDraw(drawRecord);
    layer->AppendConstants(transformRecord);
    queued = true;
}

// ---- behaviour --------------------------------------------------------------------------------------

MultiMethodTextureOverlay::MultiMethodTextureOverlay(CFWorldNode* nodeIn) : BehaviourTextureOverlay(nodeIn)
{
    // The base behaviour reaches the embedded renderable through this pointer; the destructor
    // clears it.
    renderable = &overlayRenderable;
}

MultiMethodTextureOverlay::~MultiMethodTextureOverlay()
{
    // Unwatching first removes the callbacks that carry this object as user data.
    watch.Unwatch();
    renderable = nullptr;
}

void MultiMethodTextureOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourTextureOverlay::InitialiseStage(world, stage);
    if (stage == 9)
        JoinOverlayRendering(this);
}

int MultiMethodTextureOverlay::OnResourceEvent(int event, CFResource*, CFResource*, void* user)
{
    auto* self = static_cast<MultiMethodTextureOverlay*>(user);
    // A load event binds only once every watched resource has loaded; each later load event binds
    // again, and Bind frees the previous block first.
    if (event == RES_EVENT_LOADED && self->watch.AllReady())
    {
        // Set before Bind, because Bind chooses the sampler stage from is3D.
        self->overlayRenderable.is3D = self->space != OVERLAY_SPACE_SCREEN;
        self->overlayRenderable.Bind(self->CurrentTexture(), self->blendMode);
    }
    else if (event == RES_EVENT_UNLOADING)
        self->overlayRenderable.Unbind();
    return 0;
}

void MultiMethodTextureOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourTextureOverlay::Activate(world, a, b);
    // The texture takes the first slot when present; listed resources fill the slots after it, up
    // to three in total.
    CFResource* resources[3] = {texture};
    uint32_t n = texture ? 1 : 0;
    // The listed resources load with the texture.
    CFResource* listed[3] = {};
    const uint32_t l = OverlayListResources(*this, listed, 3);
    for (uint32_t i = 0; i < l; ++i)
    {
        // Every listed resource becomes a dependency of the texture even when it does not fit in
        // the watch; for example a texture and three listed resources add three dependencies but
        // watch only two of them.
        if (texture && ResourceManager::Instance())
            ResourceManager::Instance()->AddDependency(texture, listed[i], false);
        if (n < 3)
            resources[n++] = listed[i];
    }
    watch.Watch(resources, n, OnResourceEvent, this);
}

void MultiMethodTextureOverlay::Deactivate()
{
    CFResource* listed[3] = {};
    // The list is read again so that the same dependencies are removed as Activate added, as long
    // as the overlay's lists have not changed in between.
    const uint32_t l = OverlayListResources(*this, listed, 3);
    for (uint32_t i = 0; i < l && texture && ResourceManager::Instance(); ++i)
        ResourceManager::Instance()->RemoveDependency(texture, listed[i]);
    // The watch is removed before Unbind, so no load event can rebuild the block afterwards.
    watch.Unwatch();
    overlayRenderable.Unbind();
    BehaviourTextureOverlay::Deactivate();
}

void MultiMethodTextureOverlay::SetRenderLayer(int32_t layer)
{
    BehaviourTextureOverlay::SetRenderLayer(layer); // the set's draw order follows the layer too
    overlayRenderable.SetLayer(uint32_t(layer));
}

int32_t MultiMethodTextureOverlay::GetRenderLayer()
{
    // The layer is read back from the renderable's key, not from the base behaviour.
    return int32_t(overlayRenderable.Layer());
}

void MultiMethodTextureOverlay::SetRenderOrder(int32_t order)
{
    // Only the renderable keeps the order; the base behaviour is not told about it.
    overlayRenderable.SetOrder(uint32_t(order));
}

int32_t MultiMethodTextureOverlay::GetRenderOrder()
{
    return int32_t(overlayRenderable.Order());
}

void MultiMethodTextureOverlay::CopyToRenderable()
{
    overlayRenderable.CopyCommon(*this);
    // A material's passes are drawn by the set's draw, which knows them.
    overlayRenderable.setDraws = LoadedMaterial() != nullptr;
    // The overlay's u0, u1, v0, v1 map to left u, right u, top v and bottom v.
    overlayRenderable.uv[0] = u0, overlayRenderable.uv[1] = u1;
    overlayRenderable.uv[2] = v0, overlayRenderable.uv[3] = v1;
}

} // namespace tarsktech::engine::render
