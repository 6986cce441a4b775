// The texture box renderer: the block is built on load like the texture overlay's; drawing stays with
// the overlay set.
#include "render/MultiMethodTextureBoxOverlay.h"

#include "kernel/qkMemory.h"
#include "render/DynamicContainers.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/SamplerBlock.h"
#include "runtime/resourcesystem/CFTextureResource.h"

#include <cstring>

namespace tarsktech::engine::render
{
using namespace tarsktech::overlay;

namespace
{
int32_t sBoxFormatUsers = 0;
constexpr uint8_t kBoxStrip = 5;
} // namespace

TextureBoxRenderable::TextureBoxRenderable()
{
    if (sBoxFormatUsers++ == 0)
        AcquireFormatContainers();
    vertexFormat = OVERLAY_QUAD_FORMAT;
}

TextureBoxRenderable::~TextureBoxRenderable()
{
    Unbind();
    vertexFormat = RENDERABLE_NO_FORMAT;
    if (--sBoxFormatUsers == 0)
        ReleaseFormatContainers();
}

void TextureBoxRenderable::Unbind()
{
    streamCommand = textureCommand = nullptr;
    drawRecord = nullptr;
    OverlayRenderable::Unbind();
}

bool TextureBoxRenderable::Bind(const TextureHandle* texture, uint32_t blendMode)
{
    Unbind();
    textureBindings[0] = texture;
    const TextureHandle* stages[3] = {};
    const uint32_t stage = is3D ? 2 : 0;
    stages[stage] = texture;
    SamplerSettings settings[3];
    settings[stage].filter = 7;
    const VertexBuffer* stream = g_formatContainers[OVERLAY_QUAD_FORMAT].buffer[0];
    VertexFormat* format = FormatContainerVertexFormat(OVERLAY_QUAD_FORMAT);
    const uint32_t blendSize = OverlayRecordPadded(WriteBlend(nullptr, 0, blendMode));
    const uint32_t samplerSize = OverlayRecordPadded(BuildSamplerBlock(stages, settings, stage, 1, nullptr, 0, true, 0, 0));
    const uint32_t streamSize = OverlayRecordPadded(rcWriteVertexStreams(nullptr, 0, 0, format, &stream, 1, nullptr));
    const uint32_t drawSize = OverlayRecordPadded(rcWriteDrawPrimitives(nullptr, 0, kBoxStrip, 2, 0, 4));
    const uint32_t total = blendSize + samplerSize + streamSize + drawSize;
    commandBlock = static_cast<uint8_t*>(QK_ALLOC(total, qkAllocDesc(QK_AD_RENDER)));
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
    rcWriteDrawPrimitives(p, drawSize, kBoxStrip, 2, 0, 4);
    drawRecord = p;
    p += drawSize;
    if (samplerSize)
    {
        BuildSamplerBlock(stages, settings, stage, 1, p, samplerSize, true, 0, 0);
        textureCommand = p;
    }
    return true;
}

MultiMethodTextureBoxOverlay::MultiMethodTextureBoxOverlay(CFWorldNode* nodeIn)
    : BehaviourTextureBoxOverlay(nodeIn)
{
    renderable = &boxRenderable;
}

MultiMethodTextureBoxOverlay::~MultiMethodTextureBoxOverlay()
{
    watch.Unwatch();
    renderable = nullptr;
}

void MultiMethodTextureBoxOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourTextureBoxOverlay::InitialiseStage(world, stage);
    if (stage == 9)
        JoinOverlayRendering(this);
}

int MultiMethodTextureBoxOverlay::OnResourceEvent(int event, CFResource*, CFResource*, void* user)
{
    auto* self = static_cast<MultiMethodTextureBoxOverlay*>(user);
    if (event == RES_EVENT_LOADED && self->watch.AllReady())
    {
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
    const uint32_t n = first + OverlayListResources(*this, resources + first, 3 - first);
    watch.Watch(resources, n, OnResourceEvent, this);
}

void MultiMethodTextureBoxOverlay::Deactivate()
{
    watch.Unwatch();
    boxRenderable.Unbind();
    BehaviourTextureBoxOverlay::Deactivate();
}

} // namespace tarsktech::engine::render
