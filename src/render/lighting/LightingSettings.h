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
    Mesh* shadowAssistantMaterial = nullptr; // kind 1's blur material (the settings name it at offset 28)
    Mesh* shadowBlurMaterial = nullptr;      // the shadow filter settings' blur material (offset 60)
};

// Where the reader puts the lists the links point at: every pass and both its slots at most. Kept by
// whoever keeps the settings read into it.
struct LightingSettingsStore
{
    PassSettings passes[PASS_NAME_COUNT] = {};
    LayerSettings layers[PASS_NAME_COUNT * 2] = {};
    PrePassOptions prePass = {0, 0};
};

struct WorldLightingSettings
{
    uint8_t lightingOn = 0;
    uint8_t mainClearGiven = 0;
    uint8_t mainClear[3] = {};
    uint8_t accumulationClear[3] = {};
    uint32_t passMask = 0; // bit 2p + s: slot s of pass p is given in the pass table
    uint8_t shadowMapsWanted = 0;
    uint32_t shadowFilterKind = 0;
    uint32_t shadowAssistantMaterialHash = 0; // kind 1's blur material (0 none)
    uint8_t assistantIterations = 1;          // kind 1's blur iterations
    uint8_t assistantTargetPrecision = 0;     // 1: 64-bit filter targets
    uint8_t assistantTargetFilter = 0;        // 2: two-channel filter targets
    uint8_t shadowFilterBlur = 0;             // kinds 2 and 4 filter their maps
    uint32_t shadowBlurMaterialHash = 0;      // name of the material their blur draws with (0 none)
    uint32_t shadowMapSize = 0;
    uint8_t shadowTargetOption = 0;
    uint8_t shadowStreams = 0;
    uint32_t streamBufferK = 0; // units of 1024
    uint32_t streamRecordK = 0;
    PrePassOptions prePass = {0, 0};
    uint8_t forwardMain = 0;
    uint8_t deferred[2] = {}; // both must be set
    uint8_t matrixLights = 0;
    uint8_t screenShadows = 0;
    uint8_t screenShadowBuffers = 0;  // shadow buffers of the screen-space shadow settings
    uint8_t screenShadowGrouping = 0; // non-zero: groups past the channels ordered by weight
    uint32_t screenShadowBlurMaterialHash = 0;
    uint8_t reducedAllowed = 0;
    uint8_t screenShadowsReduced = 0;
    uint8_t matrixReduced = 0;
    uint32_t reductionMode = 0;
    uint16_t maxReducedWidth = 0, maxReducedHeight = 0;
    // The reduced-resolution passes' materials: downsize, restore Z, upsize and the held one.
    uint32_t reducedMaterialHash[4] = {};
    uint32_t viewportManagerEnabled = 0;
    uint32_t lightBufferMode = 0;
    uint32_t lightBufferFormat = 0;
    uint8_t explicitSizeGiven = 0;
    uint16_t explicitWidth = 0, explicitHeight = 0;
    uint32_t postProcessingOn = 0;
    uint32_t postChainHash = 0;                     // the post-processing pipe's name (type 19)
    uint32_t postTextureHash[2] = {};               // textures the chain reads (type 0)
    uint32_t passTable[PASS_NAME_COUNT][2][2] = {}; // per pass and slot: bucket mask, layer mask
    LightingSettingsLinks links;
};

// The world class whose data the settings are, its data bytes and its layout hash (a record of another
// layout hash is another layout: lighting off).
constexpr const char* kLightingSettingsClass = "ec_stock_World_Rendering_Options";
constexpr uint32_t kLightingSettingsSize = 464;
constexpr uint32_t kLightingSettingsLayout = 0x7e5196c5u;
constexpr uint32_t kLightingPassTableAt = 288; // 16 bytes a pass: two slots of bucket and layer masks

// Decodes the entity data (little-endian, at the stored offsets). Data too short for the record is
// refused with one log line; without data (or lighting off in it) the result is lighting off. False when
// refused; *out then has lighting off. With a store, the links point at the pass table's records and the
// pre-pass options made in it: one pass record per pass with a mask bit or a table entry, one layer record
// per such slot; a slot whose bit and entry disagree gets masks 0, with one log line.
bool ReadWorldLightingSettings(const uint8_t* data, uint32_t size, LightingSettingsStore* store,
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
