// The viewport manager: its command records, rectangles and scissor rectangle.
#include "render/ViewportManager.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/ReflectedParam.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "world/CFEntityClass.h"

#include <cmath>

namespace tarsktech::engine::render
{

namespace
{
// A byte parameter of the entity class by name; fallback when the class lacks it.
uint8_t ByteParam(CFEntityClass* entity, const char* name, uint8_t fallback)
{
    // The parameter is read as the first type that matches, in the order uint8, byte, int8, int32;
    // signed and wider values are cast to a byte, so an int32 of 300 gives 44.
    ReflectedParam p = {};
    if (!entity || !entity->FindParam(qkNameHash(name), &p))
        return fallback;
    if (const uint8_t* b = p.GetUInt8(0))
        return *b;
    if (const uint8_t* b = p.GetByte(0))
        return *b;
    if (const int8_t* b = p.GetInt8(0))
        return static_cast<uint8_t>(*b);
    if (const int32_t* i = p.GetInt32(0))
        return static_cast<uint8_t>(*i);
    return fallback;
}

// E.g. target 1000 at 33 percent gives 330, rounded up to 336, with offset 500 - 168 = 332.
int32_t CentredSpan(int32_t target, uint8_t percent, int32_t* offset)
{
    // Rounded up to a multiple of 8.
    const int32_t span =
        (static_cast<int32_t>(std::floor(static_cast<float>(target) * 0.01f * percent)) + 7) & ~7;
    *offset = target / 2 - span / 2;
    return span;
}
} // namespace

ViewportManager::ViewportManager(CFWorldNode* owner)
    : CFBehaviourRefPoint(owner), commands(qkAllocDesc(QK_AD_DEFAULT))
{
}

ViewportManager::~ViewportManager()
{
    FreeCommands();
}

void ViewportManager::FreeCommands()
{
    // Empties the pointer array, frees its capacity and the record block, and rewinds the
    // next-command cursor.
    commands.Resize(0);
    commands.Reserve(0);
    QK_FREE(commandStorage);
    commandStorage = nullptr;
    nextCommand = 0;
}

void ViewportManager::SetSizes(const ViewportSize* sizes, uint32_t count)
{
    // At most kMaxSizes records are kept; a null array clears them.
    m_sizeCount = sizes ? (count < kMaxSizes ? count : kMaxSizes) : 0;
    for (uint32_t i = 0; i < m_sizeCount; ++i)
        m_sizes[i] = sizes[i];
}

void ViewportManager::SetData(uint8_t scissorModeByte, uint8_t commandCount)
{
    m_dataScissorMode = scissorModeByte;
    m_dataCommandCount = commandCount;
}

bool ViewportManager::BuildCommands(uint32_t count)
{
    FreeCommands();
    if (count == 0)
        return true;
    // Measure, one allocation, build.
    const uint32_t each = rcWriteSetViewport(nullptr, 0, 0, 0, 0, 0);
    if (!commands.Reserve(count))
        return false;
    commandStorage = static_cast<uint8_t*>(QK_ALLOC(size_t(each) * count, qkAllocDesc(QK_AD_DEFAULT)));
    if (!commandStorage)
    {
        // The reserved pointer array is released again so that a failure leaves no commands.
        commands.Reserve(0);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* record = commandStorage + size_t(i) * each;
        rcWriteSetViewport(record, each, 0, 0, 0, 0);
        commands.PushBack(record);
    }
    return true;
}

void ViewportManager::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourRefPoint::InitialiseStage(world, stage);
    // Only stage 9 reads the entity class; the bytes given to SetData are the fallbacks for a
    // missing parameter.
    if (stage != 9)
        return;
    CFEntityClass* entity = GetEntityClass(1);
    scissorMode = ByteParam(entity, "scissormode", m_dataScissorMode);
    const uint8_t width = ByteParam(entity, "widthpercent", 0),
                  height = ByteParam(entity, "heightpercent", 0);
    // A size from the entity applies only when both percentages are non-zero and no size was set
    // before.
    if (width && height && m_sizeCount == 0)
    {
        const ViewportSize size = {width, height};
        SetSizes(&size, 1);
    }
    // Command records exist only out of scissor mode.
    if (scissorMode == 0)
        BuildCommands(ByteParam(entity, "commandcount", m_dataCommandCount));
}

void ViewportManager::ShutdownStage(int32_t stage)
{
    if (stage != 0)
        return;
    // The array keeps its count with null records, so AppendViewportCommand appends nothing after
    // this.
    for (uint8_t*& record : commands)
        record = nullptr;
    QK_FREE(commandStorage);
    commandStorage = nullptr;
}

const ViewportSize* ViewportManager::SelectedSize() const
{
    // A sizeIndex past the stored count selects no size.
    return sizeIndex < m_sizeCount ? &m_sizes[sizeIndex] : nullptr;
}

void ViewportManager::ComputeViewportRect(uint8_t* record, int32_t targetWidth, int32_t targetHeight) const
{
    if (scissorMode || !record)
        return;
    // Without a size record the whole target.
    const ViewportSize* size = SelectedSize();
    const ViewportSize full = {100, 100};
    if (!size)
        size = &full;
    int32_t x = 0, y = 0;
    const int32_t w = CentredSpan(targetWidth, size->widthPercent, &x);
    const int32_t h = CentredSpan(targetHeight, size->heightPercent, &y);
    rcWrite<int32_t>(record, rc::VP_X, x);
    rcWrite<int32_t>(record, rc::VP_Y, y);
    rcWrite<int32_t>(record, rc::VP_W, w);
    rcWrite<int32_t>(record, rc::VP_H, h);
}

int ViewportManager::AppendViewportCommand(RenderLayer* layer, int32_t targetWidth, int32_t targetHeight)
{
    // Each call uses up the next record, so at most CommandCount commands go out until Reset
    // rewinds the cursor.
    if (scissorMode || !layer || nextCommand >= commands.Count() || !commands[nextCommand])
        return 0;
    uint8_t* record = commands[nextCommand++];
    // The record is rewritten with the current target size before the layer gets it.
    ComputeViewportRect(record, targetWidth, targetHeight);
    layer->AppendBarrierCommand(record);
    return 1;
}

void ViewportManager::ApplyToViewport(RenderViewport* viewport)
{
    if (!scissorMode || !viewport || !(viewport->viewportFlags & RV_SCISSOR_RECTS))
        return;
    const ViewportSize* size = SelectedSize();
    // Fractions of the viewport: 80 x 60 percent gives w 0.8, h 0.6 and the rectangle {0.1, 0.2,
    // 0.8, 0.6}.
    const float w = size ? size->widthPercent * 0.01f : 1.0f;
    const float h = size ? size->heightPercent * 0.01f : 1.0f;
    centredRect[0] = 0.5f - w / 2;
    centredRect[1] = 0.5f - h / 2;
    centredRect[2] = w;
    centredRect[3] = h;
    viewport->SetRects(reinterpret_cast<const float(*)[4]>(centredRect), 1);
}

} // namespace tarsktech::engine::render

ClassFactoryEntry* RegisterViewportManagerClass()
{
    using tarsktech::engine::render::ViewportManager;
    // Registers the behaviour under its qualified name with its size and alignment, to be created
    // through CreateBehaviourOf.
    return RegisterBehaviourClass("tarsktech::engine::render::ViewportManager",
                                  uint32_t(sizeof(ViewportManager)), uint32_t(alignof(ViewportManager)), 1,
                                  CreateBehaviourOf<ViewportManager>);
}
