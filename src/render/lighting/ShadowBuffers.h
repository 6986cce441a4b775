// The screen-space shadow buffers: one 32-bit colour target per buffer, each named "Shadow Buffer %u"
// and drawn against the depth of the frame's depth source, and a blur target of the same size whose
// filter starts by clearing the whole buffer.
#pragma once

#include <cstdint>

#include "render/RenderCommand.h"

struct AllocDesc;
class RenderTargetObject;

namespace tarsktech::lighting
{
constexpr const char* SHADOW_BLUR_FILTER_NAME = "Shadow Blur Filter";
// The blur's first command: clear colour, ignoring the scissor.
constexpr uint32_t SHADOW_BLUR_CLEAR_FLAGS = 0x800f;

class ShadowBuffers
{
  public:
    // count buffers of width x height; depthSource (may be null) lends its depth buffer to each. A buffer
    // the display cannot make is left without a target.
    ShadowBuffers(uint32_t count, uint16_t width, uint16_t height, RenderTargetObject* depthSource,
                  const AllocDesc* desc = nullptr);
    ~ShadowBuffers();
    ShadowBuffers(const ShadowBuffers&) = delete;
    ShadowBuffers& operator=(const ShadowBuffers&) = delete;

    // "Shadow Buffer %u".
    static void Name(uint32_t index, char out[32]);

    struct Buffer
    {
        RenderTargetObject* target;
        char name[32];
    };
    Buffer* buffers = nullptr;
    uint32_t count = 0;
    RenderTargetObject* blur = nullptr;
    uint16_t width = 0, height = 0;
    // {0, 0, width, height}, colour 0, flags 0x800f.
    uint8_t blurClear[rc::CL_BYTES] = {};
};
} // namespace tarsktech::lighting
