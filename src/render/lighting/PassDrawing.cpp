// Render lists drawn under a layer mask, and pass record look-up.
#include "render/lighting/PassDrawing.h"

namespace tarsktech::lighting
{
void RenderList::DrawMasked(DrawContext& context, const RenderListEntry* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        PassRenderable* r = entries[i].renderable;
        if (!r)
            continue;
        const float d = entries[i].depth;
        // Out-of-range depths (and NaN) key as 0 rather than overflow the conversion.
        context.depthKey =
            d > -2147483648.0f && d < 2147483648.0f ? static_cast<uint32_t>(static_cast<int32_t>(d)) : 0u;
        context.layerByte = static_cast<uint8_t>(r->sortKey & 0xFF);
        if (!LayerMaskMeets(context.layerMask, r->sortKey))
            continue;
        r->Draw(context);
    }
}

void PassRecords::Find(const PassRecord* records, uint32_t count, uint32_t passIndex, uint32_t* bucketMask,
                       uint32_t* layerMask)
{
    for (uint32_t i = 0; i < count; ++i)
        if (records[i].passIndex == passIndex)
        {
            *bucketMask = records[i].bucketMask & 0xFFF;
            *layerMask = records[i].layerMask & 0xFFFFFF;
            return;
        }
}
} // namespace tarsktech::lighting
