// Light render objects as the light lists and the screen-space shadow batching see them, the light list
// draw, and the orderings of light groups.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class RenderLayer;

namespace tarsktech::lighting
{
// The viewer a light's on-screen size is measured from.
struct CameraRecord
{
    Vec3 position;
    float sizeFactor;
};

// A light's shadow view as the batching reads it: the cameras that have casters this frame.
struct ShadowPartState
{
    uint32_t camerasWithCasters;
};

// Offset in a light's data of the value the shadow groups are ordered by.
constexpr uint32_t LIGHT_DATA_SORT_VALUE = 192;

// The least of a light render object: its draw, its size on screen, its shadow part and its data.
class LightRenderObject
{
  public:
    virtual ~LightRenderObject() = default;
    // k x size / distance, from the light's position and volume size.
    virtual float ScreenMetric(const CameraRecord& camera) const;
    virtual void Draw(RenderLayer* layer, uint32_t flag) {}
    // Colour 0xFF000000 | r << 16 | g << 8 | b from the record's first three bytes; its second and fourth
    // words are kept beside it. The add-ons' colour hooks come with the light draws.
    void SetColour(const uint8_t record[16]);

    Vec3 position = {0.0f, 0.0f, 0.0f};
    float volumeSize = 0.0f;
    const ShadowPartState* shadowPart = nullptr;
    const uint8_t* lightData = nullptr; // the light's entity-class data
    uint32_t lightDataSize = 0;
    uint32_t colour = 0;
    uint32_t colourWords[2] = {0, 0};

    // Shadow-mapped this frame: a shadow part with at least one camera that has casters.
    bool IsPlaced() const { return shadowPart && shadowPart->camerasWithCasters > 0; }
};

struct LightList
{
    LightRenderObject** lights;
    uint32_t count; // lights in the array
    uint32_t first; // the first one drawn

    // Every light from first to the end; nothing when count is 0. The name is for readers only.
    void Draw(RenderLayer* layer, const char* name, uint32_t flag) const;
};

// A group of the screen-space shadow batching.
struct LightGroup
{
    LightRenderObject* const* lights;
    uint32_t count;
    int32_t shadowKey; // -1: none
};

namespace LightSort
{
using Predicate = bool (*)(const LightGroup& a, const LightGroup& b, const CameraRecord* viewer);

bool HasPlacedLight(const LightGroup& group);
// The largest (unsigned) sort value of the group's lights; lights whose data is too short count 0.
uint32_t MaxValue(const LightGroup& group);
float ClampedWeightSum(const LightGroup& group, const CameraRecord& viewer);
bool ByMaxValue(const LightGroup& a, const LightGroup& b, const CameraRecord* viewer);
bool ByWeight(const LightGroup& a, const LightGroup& b, const CameraRecord* viewer);
// The pivot of [first, last) for a partition by the predicate.
const LightGroup* PickPivot(const LightGroup* first, const LightGroup* last, Predicate predicate,
                            const CameraRecord* viewer);
} // namespace LightSort
} // namespace tarsktech::lighting
