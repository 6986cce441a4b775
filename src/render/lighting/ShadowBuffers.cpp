// Screen-space shadow buffers.
#include "render/lighting/ShadowBuffers.h"

#include <cstdio>
#include <new>

#include "render/RenderTargetObject.h"

namespace tarsktech::lighting
{
void ShadowBuffers::Name(uint32_t index, char out[32])
{
    std::snprintf(out, 32, "Shadow Buffer %u", index);
}

ShadowBuffers::ShadowBuffers(uint32_t n, uint16_t w, uint16_t h, RenderTargetObject* depthSource,
                             const AllocDesc* desc)
    : width(w), height(h)
{
    rcWriteClear(blurClear, sizeof blurClear, 0, 0, w, h, 0, 0.0f, 0, SHADOW_BLUR_CLEAR_FLAGS);
    if (n == 0)
        return;
    buffers = new (std::nothrow) Buffer[n];
    if (!buffers)
        return;
    count = n;
    for (uint32_t i = 0; i < n; ++i)
    {
        Name(i, buffers[i].name);
        buffers[i].target = new (std::nothrow) RenderTargetObject(w, h, desc);
        if (buffers[i].target && depthSource)
            depthSource->ShareDepthWith(buffers[i].target->targetSet);
    }
    blur = new (std::nothrow) RenderTargetObject(w, h, desc);
}

ShadowBuffers::~ShadowBuffers()
{
    for (uint32_t i = 0; i < count; ++i)
        delete buffers[i].target;
    delete[] buffers;
    delete blur;
}
} // namespace tarsktech::lighting
