// The render-state cache: 31 engine states with locks, push/pop stacks, lists, blocks and material expansion.
#pragma once

#include <cstdint>

constexpr uint32_t QD_RENDER_STATE_COUNT = 31;
constexpr uint32_t QD_RENDER_STATE_STACK = 15;
constexpr uint32_t QD_STAGE_COUNT = 20;
constexpr uint32_t QD_ALL_STATES_DIRTY = 0x7FFFFFFF;

// Engine render-state ids.
enum : uint32_t
{
    QD_RS_DEPTH_WRITE = 0,
    QD_RS_DEPTH_TEST = 1,
    QD_RS_BLEND = 2,
    QD_RS_BLEND_MODE = 3,
    QD_RS_ALPHA_TEST = 4,
    QD_RS_CULL = 5,
    QD_RS_STENCIL_MODE = 6,
    QD_RS_STENCIL_FUNC = 7,
    QD_RS_STENCIL_REF = 8,
    QD_RS_STENCIL_FAIL = 9,
    QD_RS_STENCIL_ZFAIL = 10,
    QD_RS_STENCIL_PASS = 11,
    QD_RS_STENCIL_READ_MASK = 12,
    QD_RS_STENCIL_WRITE_MASK = 13,
    QD_RS_BACK_STENCIL_FUNC = 14,
    QD_RS_BACK_STENCIL_FAIL = 16,
    QD_RS_BACK_STENCIL_ZFAIL = 17,
    QD_RS_BACK_STENCIL_PASS = 18,
    QD_RS_TARGET_WRITE_MASKS = 23,
    QD_RS_CLEAR_FLAGS = 24,
    QD_RS_LIGHTING = 25,
    QD_RS_FOG = 26,
    QD_RS_WORLD_IN_SCREEN = 27,
    QD_RS_STAGE_TEXTURING = 28,
    QD_RS_TEXTURE_MODULATE = 29,
    QD_RS_COLOUR_WRITE = 30,
};

// Results of the set, push and pop forms.
enum : int
{
    QD_RS_APPLIED = 0,
    QD_RS_UNCHANGED = 1,
    QD_RS_LOCKED = 2,
    QD_RS_NOTHING_TO_POP = 3,
};

struct RenderStateValue
{
    uint32_t value;
    uint32_t parameter;
};

struct RenderStateEntry
{
    uint32_t id;
    uint32_t value;
    uint32_t parameter;
};

// Lives in DisplayState.
struct RenderStateCache
{
    RenderStateValue entries[QD_RENDER_STATE_COUNT];
    uint32_t stageTexturing[QD_STAGE_COUNT];
    uint32_t dirtyMask;
    uint32_t lockMask;
    uint32_t lockCounts[QD_RENDER_STATE_COUNT];
    uint32_t stackDepths[QD_RENDER_STATE_COUNT];
    RenderStateValue stacks[QD_RENDER_STATE_COUNT][QD_RENDER_STATE_STACK];
    uint32_t mirror;
};

// What a device reset keeps: entries, lock mask and lock counts.
struct RenderStateResume
{
    RenderStateValue entries[QD_RENDER_STATE_COUNT];
    uint32_t lockMask;
    uint32_t lockCounts[QD_RENDER_STATE_COUNT];
};

struct RenderStateBlock
{
    uint32_t stageTexturing[QD_STAGE_COUNT];
    RenderStateValue entries[QD_RENDER_STATE_COUNT];
    uint32_t skipFlags[QD_RENDER_STATE_COUNT];
};

// A material's stored state and the device slots it expands to.
struct MaterialRenderState
{
    uint32_t value;
    uint32_t parameter;
    uint32_t id;
};

struct RenderStateSlot
{
    uint32_t slot;
    uint32_t deviceValue;
};

// Device slots of the expansion.
enum : uint32_t
{
    QD_SLOT_ALPHABLENDENABLE = 0,
    QD_SLOT_SRCBLEND,
    QD_SLOT_DESTBLEND,
    QD_SLOT_ALPHATESTENABLE,
    QD_SLOT_ALPHAFUNC,
    QD_SLOT_ALPHAREF,
    QD_SLOT_CULLMODE,
    QD_SLOT_ZWRITEENABLE,
    QD_SLOT_ZFUNC,
    QD_SLOT_COLORWRITEENABLE,
    QD_SLOT_COLORWRITEENABLE1,
    QD_SLOT_COLORWRITEENABLE2,
    QD_SLOT_COLORWRITEENABLE3,
    QD_SLOT_STENCILENABLE,
    QD_SLOT_TWOSIDEDSTENCILMODE,
    QD_SLOT_STENCILFUNC,
    QD_SLOT_STENCILREF,
    QD_SLOT_STENCILFAIL,
    QD_SLOT_STENCILZFAIL,
    QD_SLOT_STENCILPASS,
    QD_SLOT_STENCILMASK,
    QD_SLOT_STENCILWRITEMASK,
    QD_SLOT_CCW_STENCILFUNC,
    QD_SLOT_CCW_STENCILFAIL,
    QD_SLOT_CCW_STENCILZFAIL,
    QD_SLOT_CCW_STENCILPASS,
};

// Single states take ids 0..30. Main thread only.
int qdSetRenderState(uint32_t id, uint32_t value, uint32_t parameter);
int qdPushRenderState(uint32_t id, uint32_t value, uint32_t parameter);
int qdPopRenderState(uint32_t id);
void qdSetRenderStateList(const RenderStateEntry* entries, uint32_t count);
void qdPushRenderStateList(const RenderStateEntry* entries, uint32_t count);
void qdPopRenderStateList(const RenderStateEntry* entries, uint32_t count);
void qdApplyRenderStateOverrides(const RenderStateEntry* entries, uint32_t count);
void qdPushRenderStateOverrides(const RenderStateEntry* entries, uint32_t count);
uint32_t qdGetRenderStateValue(uint32_t id, uint32_t* parameter);
uint32_t qdIsRenderStateLocked(uint32_t id);
void qdLockRenderState(uint32_t id);
uint32_t qdUnlockRenderState(uint32_t id);
uint32_t qdMarkRenderStateDirty(uint32_t id);
void qdMarkAllRenderStatesDirty();
// Marks one sampler state of a stage for re-application and clears the stage's cached material
// signature (the sampler-state cache is the texture stages'); answers the stage.
uint32_t qdMarkSamplerStateDirty(uint32_t stage, uint32_t kind);
void qdApplyRenderState(uint32_t id, uint32_t value, uint32_t parameter);
void qdSetDefaultRenderStates(int skipClearFlags);
void qdSaveRenderStates(RenderStateResume* record);
void qdRestoreRenderStates(const RenderStateResume* record);
RenderStateBlock* qdInitRenderStateBlock(RenderStateBlock* block);
void qdSetBlockRenderState(RenderStateBlock* block, uint32_t id, uint32_t value, uint32_t parameter);
void qdApplyRenderStateBlock(const RenderStateBlock* block);
uint32_t qdExpandRenderState(const MaterialRenderState* state, RenderStateSlot* out, uint32_t capacity);
uint32_t qdRenderStateSlotCount(const MaterialRenderState* state);
void qdSetDepthBias(float bias);
void qdResyncDeviceState(int rebind, int skipClearFlags);
// Sets the mirror flag (reflections drawn mirrored swap the cull codes).
void qdSetRenderStateMirror(uint32_t mirror);
// Zeroes the cache (display start-up and device defaults).
void qdResetRenderStateCache();

// Device values of the engine codes (for the expansion and the tests).
uint32_t qdCompareCodeToDevice(uint32_t code);
uint32_t qdStencilOpToDevice(uint32_t code);
uint32_t qdCullCodeToDevice(uint32_t code);
void qdBlendModeToDevice(uint32_t mode, uint32_t* source, uint32_t* destination);
