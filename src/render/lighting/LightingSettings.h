// The world's lighting settings as the lit world mode reads them (decoded from the world class's entity
// data), and the pass selection flags derived from them.
#pragma once

#include <cstdint>

struct Mesh;

namespace tarsktech::lighting
{
// Pass selection bits of a lit world mode.
enum : uint32_t
{
    LIT_FORWARD_MAIN = 0x2,
    LIT_DEFERRED = 0x4,
    LIT_MATRIX_LIGHTS = 0x8,
    LIT_SHADOW_MAPS = 0x10,
    LIT_SCREEN_SHADOWS = 0x20,
    LIT_REDUCED = 0x40,
    LIT_SCREEN_SHADOWS_REDUCED = 0x80,
    LIT_MATRIX_REDUCED = 0x100,
    LIT_REDUCED_UNUSED = 0x200,
    LIT_POST_PROCESSING = 0x400,
    LIT_TWO_LIGHT_SURFACES = 0x800,
    LIT_LIGHT_INPUTS = 0x1000,
};

// Pass indices; also the index of the pass-name table.
enum : uint32_t
{
    PASS_SHADOW_MAPS = 0,
    PASS_PRE_PASS = 1,
    PASS_DOWNSIZE = 2,
    PASS_SCREEN_SHADOWS = 3,
    PASS_MATRIX_LIGHTS = 4,
    PASS_LIGHT_ACCUMULATION = 5,
    PASS_UPSIZE = 6,
    PASS_MAIN_DEFERRED = 7,
    PASS_MAIN_FORWARD = 8,
    PASS_POST_PROCESSING = 9,
    PASS_OVERLAYS = 10,
    PASS_NAME_COUNT = 11,
};

// The pass name of an index (also its layer name); null past the table.
const char* PassName(uint32_t index);

struct LayerSettings
{
    uint32_t slot;       // 0 first layer, 1 second
    uint32_t bucketMask; // low 12 bits used
    uint32_t layerMask;  // low 24 bits used
};

struct PassSettings
{
    uint32_t passIndex;
    const LayerSettings* layers;
    uint32_t layerCount;
};

// The pre-pass options record: its two bytes at offset 20 ask for extra G-buffer clears.
struct PrePassOptions
{
    uint8_t clearFirst;
    uint8_t clearSecond;
};

// The lists the settings point at, as resolved by the reader of the entity data (never raw file words).
struct LightingSettingsLinks
{
    const PassSettings* passes = nullptr;
    uint32_t passCount = 0;
    const PrePassOptions* prePass = nullptr;
    Mesh* shadowAssistantMaterial = nullptr; // of the record the shadow filter settings' offset 28 names
    Mesh* shadowBlurMaterial = nullptr;      // the shadow filter settings' blur material (offset 60)
};

struct WorldLightingSettings
{
    uint8_t lightingOn = 0;
    uint8_t mainClearGiven = 0;
    uint8_t mainClear[3] = {};
    uint8_t accumulationClear[3] = {};
    uint8_t shadowMapsWanted = 0;
    uint32_t shadowFilterKind = 0;
    uint8_t shadowFilterBlur = 0; // kinds 2 and 4 filter their maps
    uint32_t shadowBlurMaterialHash = 0; // name of the material their blur draws with (0 none)
    uint32_t shadowMapSize = 0;
    uint8_t shadowTargetOption = 0;
    uint8_t shadowStreams = 0;
    uint32_t streamBufferK = 0; // units of 1024
    uint32_t streamRecordK = 0;
    uint8_t forwardMain = 0;
    uint8_t deferred[2] = {}; // both must be set
    uint8_t matrixLights = 0;
    uint8_t screenShadows = 0;
    uint8_t screenShadowBuffers = 0;  // shadow buffers of the screen-space shadow settings
    uint8_t screenShadowGrouping = 0; // non-zero: groups past the channels ordered by weight
    uint8_t reducedAllowed = 0;
    uint8_t screenShadowsReduced = 0;
    uint8_t matrixReduced = 0;
    uint32_t reductionMode = 0;
    uint16_t maxReducedWidth = 0, maxReducedHeight = 0;
    uint32_t viewportManagerEnabled = 0;
    uint32_t lightBufferMode = 0;
    uint32_t lightBufferFormat = 0;
    uint8_t explicitSizeGiven = 0;
    uint16_t explicitWidth = 0, explicitHeight = 0;
    uint32_t postProcessingOn = 0;
    LightingSettingsLinks links;
};

// Bytes of entity data the reader needs.
constexpr uint32_t kLightingSettingsSize = 248;

// Decodes the entity data (little-endian, at the stored offsets). Data too short for the record is
// refused with one log line; without data (or lighting off in it) the result is lighting off. False when
// refused; *out then has lighting off.
bool ReadWorldLightingSettings(const uint8_t* data, uint32_t size, const LightingSettingsLinks& links,
                               WorldLightingSettings* out);

// What the device allows the shadow maps: the largest square size and the largest stream budget in bytes.
struct ShadowLimits
{
    uint32_t maxMapSize = 16384;
    uint64_t maxStreamBytes = 0x7FFFFFFFu;
};

// The pass selection flags of the settings for a display of the given size; the reduced size goes to
// the outputs (the start size when there is no reduction). Lighting off gives 0.
uint32_t ComputeLitFlags(const WorldLightingSettings& s, uint32_t displayWidth, uint32_t displayHeight,
                         const ShadowLimits& limits, uint16_t* reducedWidth, uint16_t* reducedHeight);

// The first pass record of the index, or null.
const PassSettings* FindPassSettings(const LightingSettingsLinks& links, uint32_t passIndex);
// The masks of a pass's layer slot: bucket mask AND 0xffe1 (buckets 1-4 hold lights), layer mask AND
// 0xffffff. A missing pass or slot gives 0 and 0 (with one log line naming the pass); true when found.
bool PassLayerMasks(const LightingSettingsLinks& links, uint32_t passIndex, uint32_t slot,
                    uint32_t* bucketMask, uint32_t* layerMask);
} // namespace tarsktech::lighting
