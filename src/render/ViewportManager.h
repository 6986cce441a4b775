// The viewport manager behaviour: shrinks what the lit world mode draws to a centred rectangle, given as
// percentages of the target, either through SetViewport commands handed to layers or as one scissor
// rectangle of a viewport.
#pragma once

#include "behaviours/CFBehaviourRefPoint.h"
#include "kernel/TFArray.h"

#include <cstdint>

class RenderLayer;
class RenderViewport;
struct ClassFactoryEntry;

namespace tarsktech::engine::render
{

// One viewport-size record: width and height percentages.
struct ViewportSize
{
    uint8_t widthPercent;
    uint8_t heightPercent;
};

class ViewportManager : public CFBehaviourRefPoint
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourRefPoint, "tarsktech::engine::render::ViewportManager")

  public:
    static constexpr uint32_t kMaxSizes = 8;

    explicit ViewportManager(CFWorldNode* node);
    ~ViewportManager() override;

    // Stage 9 reads the scissor-mode byte ("scissormode") and, out of scissor mode, builds "commandcount"
    // command records; the sizes come from "widthpercent" and "heightpercent" when the class has them.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void Reset() override { nextCommand = 0; }

    // The size records and the data bytes, as the entity data gives them (code-made managers set them).
    void SetSizes(const ViewportSize* sizes, uint32_t count);
    void SetData(uint8_t scissorModeByte, uint8_t commandCount);
    // Builds count SetViewport records in one block; false when memory runs out (none are then kept).
    bool BuildCommands(uint32_t count);

    // Writes the centred rectangle of the selected size into the record; nothing in scissor mode.
    void ComputeViewportRect(uint8_t* record, int32_t targetWidth, int32_t targetHeight) const;
    // 1 when a record went to the layer as a barrier command; 0 in scissor mode or when all are used.
    int AppendViewportCommand(RenderLayer* layer, int32_t targetWidth, int32_t targetHeight);
    // In scissor mode, on a viewport whose rectangles are in force: its rectangles become the centred one.
    void ApplyToViewport(RenderViewport* viewport);

    uint32_t CommandCount() const { return commands.Count(); }

    float centredRect[4] = {};
    TFArray<uint8_t*> commands;
    uint8_t* commandStorage = nullptr;
    uint32_t sizeIndex = 0;
    uint32_t scissorMode = 1;
    uint8_t nextCommand = 0;

  private:
    const ViewportSize* SelectedSize() const;
    void FreeCommands();
    ViewportSize m_sizes[kMaxSizes] = {};
    uint32_t m_sizeCount = 0;
    uint8_t m_dataScissorMode = 1;
    uint8_t m_dataCommandCount = 0;
};

} // namespace tarsktech::engine::render

ClassFactoryEntry* RegisterViewportManagerClass();
