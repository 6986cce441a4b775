// Input maps and channels: named channels fed by bound input codes, with ramps, repeat timing and edges.
#pragma once

#include <cstdint>

// Full scale of every input reading.
constexpr int32_t QI_FULL_SCALE = 32760;

enum QiChannelKind : int32_t
{
    QI_CHANNEL_FREE = 0,
    QI_CHANNEL_BUTTON = 1,
    QI_CHANNEL_MAGNITUDE = 2,
    QI_CHANNEL_AXIS = 3,
    QI_CHANNEL_CONTINUOUS_AXIS = 4,
};

// Channel flags.
enum : uint32_t
{
    QI_CHANNEL_ONE_SHOT = 0x1,
    QI_CHANNEL_REPEAT = 0x4,
    QI_CHANNEL_SNAP_ON_REVERSAL = 0x8,
    QI_CHANNEL_POSITION = 0x40, // kept by the layer from the bindings
};

// Edge bits.
enum : uint32_t
{
    QI_EDGE_REPEAT = 0x1,
    QI_EDGE_CROSSED = 0x2,
    QI_EDGE_NEGATIVE = 0x4,
};

// Code word: input code, invert, positive half, device and scale.
enum : uint32_t
{
    QI_CODE_MASK = 0xFFF,
    QI_CODE_INVERT = 0x1000,
    QI_CODE_POSITIVE_HALF = 0x4000,
    QI_CODE_DEVICE_SHIFT = 16,
    QI_CODE_DEVICE_MASK = 0xF0000,
    QI_CODE_SCALE_SHIFT = 21,
    QI_CODE_SCALE_MASK = 0x7FE00000,
};
constexpr uint32_t QI_DEVICE_ANY_PAD = 0xE; // binding time only: once per pad slot
constexpr uint32_t QI_DEVICE_NONE = 0xF;    // the input reads 0
constexpr uint32_t QI_DEVICE_LOCK_ANY = 0xE0000;

// A code word from its parts; scale 0 means unscaled.
constexpr uint32_t qiCodeWord(uint32_t code, uint32_t device = 0, uint32_t extraBits = 0,
                              uint32_t scalePercent = 0)
{
    return (code & QI_CODE_MASK) | ((device & 0xF) << QI_CODE_DEVICE_SHIFT) | extraBits |
           ((scalePercent & 0x3FF) << QI_CODE_SCALE_SHIFT);
}

constexpr int QI_MAX_BINDING_ENTRIES = 8;

struct InputBindingEntry
{
    uint32_t code;
    int32_t deadZone;
    int32_t threshold;
};

struct InputBinding
{
    InputBindingEntry entries[QI_MAX_BINDING_ENTRIES];
    int32_t count;
};

struct InputMap;

struct InputChannel
{
    char name[32];
    int32_t kind;
    int32_t bindingCount;
    InputBinding* bindings;
    int32_t value;
    int32_t previousValue;
    int32_t range;
    uint32_t flags;
    uint32_t lastDevice;
    uint32_t deviceLock;
    int32_t rampStep;
    int32_t decayStep;
    int32_t suppressFrames;
    int32_t activeState; // frames active, or repeat state 0 idle, 1 waiting, 3 repeating, 2 swallowed
    float heldTime;
    int32_t idleFrames;
    float idleTime;
    float lastHeldTime;
    uint32_t edge;
    int32_t edgeThreshold;
    float overThresholdTime;
    float overThresholdCount;
    int32_t maxBindings;
    uint32_t repeatDelay;    // timer ticks
    uint32_t repeatInterval; // timer ticks
    InputMap* map;
    uint64_t repeatStamp;
    uint64_t edgeRepeatStamp;
};

enum : uint32_t
{
    QI_MAP_DISABLED = 0x1,
};

struct InputMap
{
    InputChannel* channels; // the slots that follow this header in the same block
    int32_t capacity;
    int32_t created;
    uint32_t flags;
    float minIdleTime;
    InputMap* next;
    InputMap* prev;
};

// Read types of qiReadInput.
enum : int
{
    QI_READ_DIGITAL = 1,
    QI_READ_MAGNITUDE = 2,
    QI_READ_SIGNED = 3,
};

// All calls: main thread only. Failures return null or 0 with a log line where noted.
InputMap* qiCreateMap(int count);
InputChannel* qiCreateChannel(InputMap* map, const char* name, int kind, uint32_t flags, int32_t range,
                              int32_t rampStep, int32_t decayStep, int32_t maxBindings);
// Device field 0xE binds once per pad slot; returns 0 when any of those bindings did not fit.
int qiBindInput(InputChannel* channel, uint32_t code, uint32_t secondCode);
int qiBindMultiInput(InputChannel* channel, int count, ...);
void qiSetChannelRepeat(InputChannel* channel, uint32_t delayMs, uint32_t intervalMs);
void qiEnableMap(InputMap* map, int enable);
void qiSetMapPad(InputMap* map, uint32_t pad);
void qiConsumeChannel(InputChannel* channel);
int qiIsEscapeChannelActive();
void qiDestroyMap(InputMap* map);
void qiDestroyAllMaps();
// The first map of the ring (creation order), or null.
InputMap* qiGetFirstMap();
// The channel of a map with this name, or null.
InputChannel* qiFindChannel(InputMap* map, const char* name);

// The per-frame update: polls the devices, then updates every enabled map. Returns 0.
int qiUpdate(float frameSeconds);
// Reads one binding entry for a channel; 1 when the read counted.
int qiReadInput(const InputBindingEntry* entry, uint32_t codeWord, InputChannel* channel, int readType,
                int32_t* out);
