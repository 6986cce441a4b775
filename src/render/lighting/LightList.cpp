// Light list drawing and the shadow-group orderings.
#include "render/lighting/LightList.h"

#include <cstring>

#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightVolumes.h"

namespace tarsktech::lighting
{
// Uses the camera's sizeFactor as k and volumeSize as the light's size; ClampedWeightSum caps each
// light's result at 1 when it weighs a shadow group.
float LightRenderObject::ScreenMetric(const CameraRecord& camera) const
{
    return LightVolumes::ScreenMetric(camera.sizeFactor, volumeSize, position, camera.position);
}

// ChannelSelector answers null for a channel it has no row for, and then neither channelRow nor
// shadowMask is touched, so both keep what the last accepted channel left.
bool LightRenderObject::SelectChannel(uint32_t channel, const RenderTarget* mask)
{
    const float* row = LightConstantBlocks::ChannelSelector(channel);
    if (!row)
        return false;
    for (int k = 0; k < 4; ++k)
        channelRow[k] = row[k];
    // The mask is only read while shadowTermDraw is set; AppendForLight then binds its first
    // colour texture at SHADOW_MASK_STAGE.
    shadowMask = mask;
    return true;
}

// The flag is raised only around this Draw, so the constants queued for this draw bind the mask,
// and the light's ordinary draws afterwards do not sample it.
void LightRenderObject::DrawShadowTerm(RenderLayer* layer, const RenderTarget* mask, uint32_t channel,
                                       uint32_t flag)
{
    if (!SelectChannel(channel, mask))
        return;
    shadowTermDraw = true;
    Draw(layer, flag);
    shadowTermDraw = false;
}

// A zero-size box at the position: a light at (1, 2, 3) reports {1, 2, 3, 1, 2, 3}.
void LightRenderObject::GetBounds(float out[6]) const
{
    const float p[3] = {position.x, position.y, position.z};
    for (int i = 0; i < 3; ++i)
        out[i] = out[i + 3] = p[i];
}

// The translation is row 3 of the matrix, as LightBoundsOfPoints also applies it; position then
// feeds ScreenMetric, the bounds and the shadow part's Refresh.
void LightRenderObject::SyncTransform(const Matrix44& world)
{
    transform = world;
    position = {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// Alpha is always forced to 0xFF: record bytes 0x10, 0x20, 0x30 give 0xFF102030. Bytes 4-7 and
// 12-15 are copied as raw words; bytes 3 and 8-11 are not read.
void LightRenderObject::SetColour(const uint8_t record[16])
{
    colour = 0xFF000000u | static_cast<uint32_t>(record[0]) << 16 | static_cast<uint32_t>(record[1]) << 8 |
             record[2];
    std::memcpy(&colourWords[0], record + 4, 4);
    std::memcpy(&colourWords[1], record + 12, 4);
}

// Starting at first skips the decal lights that Fill put at the front; null entries are skipped.
// The name parameter is never read.
void LightList::Draw(RenderLayer* layer, const char*, uint32_t flag) const
{
    if (count == 0 || !lights)
        return;
    for (uint32_t i = first; i < count; ++i)
        if (lights[i])
            lights[i]->Draw(layer, flag);
}

// count and first are zeroed before anything else, so an empty input or a failed resize leaves a
// list that draws nothing.
void LightList::Fill(TFArray<LightRenderObject*>& storage, LightRenderObject* const* input, uint32_t n)
{
    count = 0;
    first = 0;
    lights = storage.begin();
    if (n == 0 || !input)
        return;
    // The previous frame's entries are dropped before reserving, so the reserve has nothing to
    // carry over.
    storage.Resize(0);
    if (n > storage.Capacity())
        storage.Reserve(n);
    // Counting places by byte, largest byte first; walking the input backwards keeps equal bytes in
    // reverse input order, as a stable ascending pass read from its end would.
    uint32_t counts[256] = {};
    uint32_t decals = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        // A null input counts as byte 0 and so sorts to the end, where Draw skips it.
        const uint8_t b = input[i] ? input[i]->drawFlags : 0;
        ++counts[b];
        // Any byte with bit 7 set is at least 0x80 and sorts ahead of every byte without it, so
        // the first `decals` slots hold exactly the decal lights.
        decals += (b & LIGHT_DRAW_DECAL) != 0;
    }
    uint32_t place[256];
    uint32_t at = 0;
    // Offsets run from byte 255 down: counts of 2 at 0x81, 1 at 0x05 and 3 at 0x01 give
    // place[0x81] = 0, place[0x05] = 2 and place[0x01] = 3.
    for (int b = 255; b >= 0; --b)
    {
        place[b] = at;
        at += counts[b];
    }
    LightRenderObject* none = nullptr;
    // The new slots are filled with null; if the resize fails, the list stays empty but still
    // points at the storage.
    if (!storage.Resize(n, &none))
    {
        lights = storage.begin();
        return;
    }
    // `i-- > 0` walks the unsigned index from n - 1 down to 0 without wrapping.
    for (uint32_t i = n; i-- > 0;)
    {
        const uint8_t b = input[i] ? input[i]->drawFlags : 0;
        storage[place[b]++] = input[i];
    }
    lights = storage.begin();
    count = n;
    // Draw then begins after the decal lights.
    first = decals;
}

// True as soon as one light has a shadow part with at least one camera that has casters; an empty
// group gives false.
bool LightSort::HasPlacedLight(const LightGroup& g)
{
    for (uint32_t i = 0; i < g.count; ++i)
        if (g.lights[i] && g.lights[i]->IsPlaced())
            return true;
    return false;
}

// The value is copied with memcpy, so the data needs no alignment; the data must reach offset 196
// (192 + 4) to count. An empty group gives 0.
uint32_t LightSort::MaxValue(const LightGroup& g)
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < g.count; ++i)
    {
        const LightRenderObject* l = g.lights[i];
        if (!l || !l->lightData || l->lightDataSize < LIGHT_DATA_SORT_VALUE + 4)
            continue;
        uint32_t v;
        std::memcpy(&v, l->lightData + LIGHT_DATA_SORT_VALUE, 4);
        if (v > best)
            best = v;
    }
    return best;
}

// Each light adds at most 1, so a group of n lights weighs at most n: metrics 0.4 and 2.5 sum to
// 1.4.
float LightSort::ClampedWeightSum(const LightGroup& g, const CameraRecord& viewer)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < g.count; ++i)
        if (g.lights[i])
        {
            const float m = g.lights[i]->ScreenMetric(viewer);
            sum += m < 1.0f ? m : 1.0f;
        }
    return sum;
}

// A group with no placed light never goes first; a keyed group goes before an unkeyed one;
// otherwise the group with the larger sort value goes first.
bool LightSort::ByMaxValue(const LightGroup& a, const LightGroup& b, const CameraRecord*)
{
    if (!HasPlacedLight(a))
        return false;
    if (a.shadowKey != -1 && b.shadowKey == -1)
        return true;
    return MaxValue(b) < MaxValue(a);
}

// Same first two rules as ByMaxValue; with no viewer the weights cannot be measured and nothing
// goes first.
bool LightSort::ByWeight(const LightGroup& a, const LightGroup& b, const CameraRecord* viewer)
{
    if (!HasPlacedLight(a))
        return false;
    if (a.shadowKey != -1 && b.shadowKey == -1)
        return true;
    if (!viewer)
        return false;
    return ClampedWeightSum(b, *viewer) < ClampedWeightSum(a, *viewer);
}

// Of first, middle and last - 1: first is taken when last - 1 orders before first and first before
// middle; middle when last - 1 does not order before middle or first does not order before last -
// 1; otherwise last - 1.
const LightGroup* LightSort::PickPivot(const LightGroup* first, const LightGroup* last, Predicate p,
                                       const CameraRecord* viewer)
{
    // An empty range answers first; for one element the middle is also first.
    if (last - first < 1)
        return first;
    const LightGroup* middle = first + (last - first) / 2;
    if (p(*first, *middle, viewer) && p(*(last - 1), *first, viewer))
        return first;
    if (!p(*(last - 1), *middle, viewer) || !p(*first, *(last - 1), viewer))
        return middle;
    return last - 1;
}
} // namespace tarsktech::lighting
