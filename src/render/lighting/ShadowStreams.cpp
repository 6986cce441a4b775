// Shadow-map streams.
#include "render/lighting/ShadowStreams.h"

#include <cstdio>
#include <new>

#include "render/RenderViewport.h"

namespace tarsktech::lighting
{
// With n of zero, or when the array cannot be had, count stays 0 and Next always returns null.
ShadowStreams::ShadowStreams(uint32_t n, const AllocDesc* desc)
{
    viewports = n ? new (std::nothrow) RenderViewport*[n] : nullptr;
    if (!viewports)
        return;
    for (uint32_t i = 0; i < n; ++i)
    {
        auto* v = new (std::nothrow) RenderViewport();
        // A failed viewport or layer ends the loop, so the streams kept are the first count ones,
        // packed from slot 0 with no gaps.
        if (!v)
            break;
        char name[32];
        std::snprintf(name, sizeof name, "SM Stream %u", i);
        RenderLayer* layer = v->AddLayer({name, 0, false, desc});
        if (!layer)
        {
            delete v;
            break;
        }
        layer->SetSortMode(false, false, false, true);
        // count grows only on success, so the destructor deletes exactly the viewports made here.
        viewports[count++] = v;
    }
}

ShadowStreams::~ShadowStreams()
{
    // Only the first count slots were filled; the rest of the array holds no viewports.
    for (uint32_t i = 0; i < count; ++i)
    {
        delete viewports[i];
    }
    delete[] viewports;
}

RenderViewport* ShadowStreams::Next()
{
    return cursor < count ? viewports[cursor++] : nullptr;
}
} // namespace tarsktech::lighting
