// The texture box renderer: the block is built on load like the texture overlay's; the nine cells go
// into the layer as eighteen triangles.
#include "render/MultiMethodTextureBoxOverlay.h"

#include "kernel/qkMemory.h"
#include "render/DynamicContainers.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "runtime/resourcesystem/CFTextureResource.h"

#include <cstring>

namespace tarsktech::engine::render
{
using namespace tarsktech::overlay;

namespace
{
// Counts the live TextureBoxRenderable objects, so the first constructor acquires the format
// containers and the last destructor releases them.
int32_t sBoxFormatUsers = 0;
constexpr uint8_t kBoxList = 4; // triangle list: two triangles a cell
// Nine cells times two triangles times three vertices gives 54 vertices, none shared between
// triangles; the draw record's count of 18 is 9 × 2 triangles.
constexpr uint32_t kBoxVertices = 54;
} // namespace

TextureBoxRenderable::TextureBoxRenderable()
{
    // The post-increment compares the count before this renderable is added, so only the first of
    // them, seeing 0, acquires the containers.
    if (sBoxFormatUsers++ == 0)
        AcquireFormatContainers();
    vertexFormat = OVERLAY_QUAD_FORMAT;
}

TextureBoxRenderable::~TextureBoxRenderable()
{
    // Unbind frees the command block while this class's record pointers still exist; the base
    // destructor's own Unbind then finds nothing left to free.
    Unbind();
    vertexFormat = RENDERABLE_NO_FORMAT;
    if (--sBoxFormatUsers == 0)
        ReleaseFormatContainers();
}

void TextureBoxRenderable::Unbind()
{
    // These three point into commandBlock, which the base Unbind frees, so they are cleared with
    // it to leave nothing pointing into freed memory.
    streamCommand = textureCommand = nullptr;
    drawRecord = nullptr;
    OverlayRenderable::Unbind();
}

bool TextureBoxRenderable::Bind(const TextureHandle* texture, uint32_t blendMode)
{
    // Unbinding first frees any previous block, so a second load event rebuilds the block instead
    // of leaking the old one.
    Unbind();
    textureBindings[0] = texture;
    const TextureHandle* stages[3] = {};
    // Only one sampler stage gets the texture: stage 2 for a world-space box and stage 0 on
    // screen; BuildSamplerBlock is given that stage and a count of 1.
    const uint32_t stage = is3D ? 2 : 0;
    stages[stage] = texture;
    SamplerSettings settings[3];
    settings[stage].filter = 7;
    const VertexBuffer* stream = g_formatContainers[OVERLAY_QUAD_FORMAT].buffer[0];
    VertexFormat* format = FormatContainerVertexFormat(OVERLAY_QUAD_FORMAT);
    // Each writer is called first with a null buffer to measure its record, and the size is padded
    // to 8; for example a 13-byte record takes 16.
    const uint32_t blendSize = OverlayRecordPadded(WriteBlend(nullptr, 0, blendMode));
    const uint32_t samplerSize = OverlayRecordPadded(BuildSamplerBlock(stages, settings, stage, 1, nullptr, 0, true, 0, 0));
    const uint32_t streamSize = OverlayRecordPadded(rcWriteVertexStreams(nullptr, 0, 0, format, &stream, 1, nullptr));
    // The first vertex is 0 here only to size the record; Draw rewrites it each frame with the
    // vertex index that was reserved.
    const uint32_t drawSize = OverlayRecordPadded(rcWriteDrawPrimitives(nullptr, 0, kBoxList, 18, 0, kBoxVertices));
    const uint32_t total = blendSize + samplerSize + streamSize + drawSize;
    // A single allocation holds blend, stream, draw and sampler records in that order, so Unbind
    // frees them all with one call.
    commandBlock = static_cast<uint8_t*>(QK_ALLOC(total, qkAllocDesc(QK_AD_RENDER)));
    // On failure commandBlock stays null, so CanQueue answers false and Draw returns at once.
    if (!commandBlock)
        return false;
    std::memset(commandBlock, 0, total);
    uint8_t* p = commandBlock;
    WriteBlend(p, blendSize, blendMode);
    blendBlock = p;
    p += blendSize;
    rcWriteVertexStreams(p, streamSize, 0, format, &stream, 1, nullptr);
    streamCommand = p;
    p += streamSize;
    rcWriteDrawPrimitives(p, drawSize, kBoxList, 18, 0, kBoxVertices);
    drawRecord = p;
    p += drawSize;
    // When the sampler record measures zero, nothing is written and textureCommand stays null, so
    // Draw appends no texture command.
    if (samplerSize)
    {
        BuildSamplerBlock(stages, settings, stage, 1, p, samplerSize, true, 0, 0);
        textureCommand = p;
    }
    return true;
}

void TextureBoxRenderable::CopyCells(const BehaviourTextureBoxOverlay& box)
{
    // The 36 rows are 9 cells × 4 corners taken in order, so cell c's corners are rows 4c to 4c+3.
    for (uint32_t i = 0; i < 36; ++i)
    {
        const OverlayVertex& v = box.vertices[i];
        cells[i][0] = v.x, cells[i][1] = v.y, cells[i][2] = v.u, cells[i][3] = v.v;
    }
}

void TextureBoxRenderable::Draw(const RenderDrawContext& context)
{
    // Cleared first so that every early return leaves the renderable marked as not queued for this
    // frame.
    queued = false;
    RenderLayer* layer = context.layer;
    if (!layer || !commandBlock)
        return;
    // The transform record first: when the arena is full the whole draw drops for the frame.
    const uint8_t* transformRecord = TransformRecord(layer);
    if (!transformRecord)
        return;
    uint32_t first = 0;
    // first receives the index of the first of the 54 reserved vertices; a null result means the
    // container is full and the box is skipped for the frame.
    uint8_t* v = ReserveFormatVertices(OVERLAY_QUAD_FORMAT, kBoxVertices, &first);
    if (!v)
        return;
    const float z = is3D ? 1.0f : 0.0f;
    static const int kCellTriangles[6] = {0, 2, 1, 1, 2, 3}; // of top-left, bottom-left, top-right, bottom-right
    // For each cell, triangle {0,2,1} is top-left, top-right, bottom-left and {1,2,3} is
    // bottom-left, top-right, bottom-right.
    for (uint32_t cell = 0; cell < 9; ++cell)
        for (int k : kCellTriangles)
        {
            // For example cell 2, corner 3 reads row 11, its bottom-right corner.
            const float* c = cells[cell * 4 + uint32_t(k)];
            // Each 36-byte vertex has x, y, z and the three floats 0, 0, -1 in bytes 0 to 23, the
            // packed colour in 24 to 27, and u and v in 28 to 35.
            const float f[6] = {c[0], c[1], z, 0.0f, 0.0f, -1.0f};
            std::memcpy(v, f, 24);
            std::memcpy(v + 24, &colour, 4);
            std::memcpy(v + 28, c + 2, 8);
            v += 36;
        }
    // The streams go into the layer before the texture and blend commands, then the draw, and the
    // transform goes in last as the group's constants.
    layer->AppendCommand(streamCommand);
    if (textureCommand)
        layer->AppendCommand(textureCommand);
    layer->AppendCommand(blendBlock);
    // The draw record is rewritten in place with this frame's first vertex, so it draws the
    // vertices just written.
    rcWriteDrawPrimitives(drawRecord, rc::DP_BYTES, kBoxList, 18, first, kBoxVertices);
    layer->AppendDraw(drawRecord);
    layer->AppendConstants(transformRecord);
    queued = true;
}

void MultiMethodTextureBoxOverlay::PostUpdate()
{
    // Runs every frame: size, colour and transform are copied first, BuildCells brings the
    // overlay's cells up to date, and only after that are the cells copied.
    boxRenderable.CopyCommon(*this);
    BuildCells(); // the same cells the set's draw builds
    boxRenderable.CopyCells(*this);
}

MultiMethodTextureBoxOverlay::MultiMethodTextureBoxOverlay(CFWorldNode* nodeIn)
    : BehaviourTextureBoxOverlay(nodeIn)
{
    // The base overlay reaches the embedded renderable through this pointer; the destructor clears
    // it again.
    renderable = &boxRenderable;
}

MultiMethodTextureBoxOverlay::~MultiMethodTextureBoxOverlay()
{
    // Unwatching first removes the load callbacks, so no resource event can reach this object
    // while it is being destroyed.
    watch.Unwatch();
    renderable = nullptr;
}

void MultiMethodTextureBoxOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourTextureBoxOverlay::InitialiseStage(world, stage);
    // Stage 9 is the one where the node gets its draw record and joins the post-update phase.
    if (stage == 9)
        JoinOverlayRendering(this);
}

int MultiMethodTextureBoxOverlay::OnResourceEvent(int event, CFResource*, CFResource*, void* user)
{
    // user is the object that Activate registered with the watch.
    auto* self = static_cast<MultiMethodTextureBoxOverlay*>(user);
    // A load event binds only once every watched resource is loaded, so a texture that loads
    // before its listed resources does not bind early.
    if (event == RES_EVENT_LOADED && self->watch.AllReady())
    {
        // Set before Bind, because Bind picks the sampler stage from is3D.
        self->boxRenderable.is3D = self->space != OVERLAY_SPACE_SCREEN;
        self->boxRenderable.Bind(self->texture ? self->texture->Texture(0) : nullptr, self->blendMode);
    }
    else if (event == RES_EVENT_UNLOADING)
        self->boxRenderable.Unbind();
    return 0;
}

void MultiMethodTextureBoxOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourTextureBoxOverlay::Activate(world, a, b);
    // The box's texture, then the listed resources (three at most).
    CFResource* resources[4] = {texture};
    const uint32_t first = texture ? 1 : 0;
    // The room is 3 minus the texture slot, so with a texture at most two listed resources follow
    // it; for example, a texture and three listed resources watch the texture and the first two.
    const uint32_t n = first + OverlayListResources(*this, resources + first, 3 - first);
    watch.Watch(resources, n, OnResourceEvent, this);
}

void MultiMethodTextureBoxOverlay::Deactivate()
{
    // The watch is removed before unbinding, so a late load event cannot build a new block after
    // it.
    watch.Unwatch();
    boxRenderable.Unbind();
    BehaviourTextureBoxOverlay::Deactivate();
}

} // namespace tarsktech::engine::render
