// Grouping screen-space shadow lights by key and placing the groups into buffer channels.
#include "render/lighting/ScreenSpaceShadowSet.h"

#include <algorithm>
#include <new>

namespace tarsktech::lighting
{
namespace
{
// -1 marks a light with no shadow part, or a null light, as unkeyed.
int32_t ShadowKeyOf(const LightRenderObject* light)
{
    return light && light->shadowPart ? light->shadowPart->shadowKey : -1;
}
} // namespace

ScreenSpaceShadowSet::ScreenSpaceShadowSet(uint32_t bufferCount)
{
    // At least one batch is allocated even for zero buffers, but batchCount stays 0 then, and also
    // when allocation fails.
    batches = new (std::nothrow) ShadowBatch[bufferCount ? bufferCount : 1];
    batchCount = batches ? bufferCount : 0;
}

ScreenSpaceShadowSet::~ScreenSpaceShadowSet()
{
    delete[] batches;
}

void ScreenSpaceShadowSet::Fill(LightRenderObject* const* lights, uint32_t count, uint32_t first,
                                bool byWeight, const CameraRecord* viewer)
{
    // Every channel is emptied and freed first, so early returns below leave the set empty.
    for (uint32_t b = 0; b < batchCount; ++b)
        for (ShadowChannel& c : batches[b].channels)
        {
            c.lights.Resize(0);
            c.key = -1;
        }
    overflow.Resize(0);
    groups.Resize(0);
    grouped.Resize(0);
    if (!lights || first >= count)
        return;
    // Group by key: a keyed light joins the first group of its key; unkeyed lights stand alone. Groups
    // point into `grouped`, which holds each group's lights together.
    const uint32_t n = count - first;
    // Room for all n lights is reserved up front because each group stores a pointer into grouped;
    // growing grouped later would leave those pointers dangling. If either reserve fails, the
    // frame gets no channels and no overflow.
    if ((n > grouped.Capacity() && !grouped.Reserve(n)) || (n > groups.Capacity() && !groups.Reserve(n)))
        return;
    keys.Resize(0);
    if (n > keys.Capacity() && !keys.Reserve(n))
        return;
    // This scan is quadratic in the light count. Keys 5, -1, 5, 7, -1 give the group keys 5, -1,
    // 7, -1: a repeated key joins its group, while every -1 starts a new group.
    for (uint32_t i = first; i < count; ++i)
    {
        const int32_t key = ShadowKeyOf(lights[i]);
        bool joined = false;
        if (key != -1)
            for (int32_t k : keys)
                joined |= k == key;
        if (!joined)
            keys.PushBack(key);
    }
    // Each group's lights in input order, keyed groups by first appearance.
    uint32_t unkeyedSeen = 0;
    // With the keys above, group 0 holds lights 0 and 2, group 1 light 1, group 2 light 3 and
    // group 3 light 4.
    for (uint32_t g = 0; g < keys.Count(); ++g)
    {
        const uint32_t start = grouped.Count();
        if (keys[g] != -1)
        {
            for (uint32_t i = first; i < count; ++i)
                if (ShadowKeyOf(lights[i]) == keys[g])
                    grouped.PushBack(lights[i]);
        }
        else
        {
            // The unkeyed light of this group: the next one not yet taken.
            uint32_t seen = 0;
            for (uint32_t i = first; i < count; ++i)
                if (ShadowKeyOf(lights[i]) == -1 && seen++ == unkeyedSeen)
                {
                    grouped.PushBack(lights[i]);
                    break;
                }
            ++unkeyedSeen;
        }
        groups.PushBack(LightGroup{grouped.begin() + start, grouped.Count() - start, keys[g]});
    }
    // Groups are reordered only when some must overflow, that is, when there are more than four
    // per batch; the stable sort keeps first-appearance order among ties.
    if (groups.Count() > 4 * batchCount)
    {
        LightSort::Predicate before = byWeight && viewer ? LightSort::ByWeight : LightSort::ByMaxValue;
        std::stable_sort(groups.begin(), groups.end(),
                         [before, viewer](const LightGroup& a, const LightGroup& b)
                         { return before(a, b, viewer); });
    }
    uint32_t g = 0;
    // Groups fill channels 0 to 3 of batch 0, then of batch 1, and so on; with 2 batches and 10
    // groups, 8 are placed and the last 2 go to overflow.
    for (uint32_t b = 0; b < batchCount && g < groups.Count(); ++b)
        for (ShadowChannel& c : batches[b].channels)
        {
            if (g == groups.Count())
                break;
            const LightGroup& group = groups[g++];
            c.key = group.shadowKey;
            for (uint32_t i = 0; i < group.count; ++i)
                c.lights.PushBack(group.lights[i]);
        }
    for (; g < groups.Count(); ++g)
        for (uint32_t i = 0; i < groups[g].count; ++i)
            overflow.PushBack(groups[g].lights[i]);
}

void ScreenSpaceShadowSet::Draw(RenderLayer* layer, const char*, uint32_t flag)
{
    for (uint32_t b = 0; b < batchCount; ++b)
        for (uint32_t c = 0; c < 4; ++c)
        {
            const ShadowChannel& channel = batches[b].channels[c];
            if (channel.lights.Count() == 0)
                break;
            for (LightRenderObject* light : channel.lights)
                light->DrawShadowTerm(layer, batches[b].target, c, flag);
        }
    for (LightRenderObject* light : overflow)
        light->Draw(layer, flag);
    // The overflow is emptied after drawing, so the next Draw without a new Fill does not draw
    // those lights again.
    overflow.Resize(0);
}
} // namespace tarsktech::lighting
