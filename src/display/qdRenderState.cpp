// The render-state cache: skips unchanged values, honours locks, keeps per-state stacks, expands material
// states.
#include "display/qdRenderState.h"

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdTextureStage.h"
#include "display/qdVertexFormat.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstring>

namespace
{
// Maps the engine's 3-bit comparison and stencil-op codes to device constants. Callers mask the
// code with 7, so any code hits an entry: code 2 gives LESSEQUAL, and code 9 gives 9 & 7 = 1,
// which is ALWAYS.
constexpr uint32_t kCompare[8] = {PL_GFX_CMP_NEVER, PL_GFX_CMP_ALWAYS,       PL_GFX_CMP_LESSEQUAL,
                                  PL_GFX_CMP_LESS,  PL_GFX_CMP_GREATEREQUAL, PL_GFX_CMP_GREATER,
                                  PL_GFX_CMP_EQUAL, PL_GFX_CMP_NOTEQUAL};
constexpr uint32_t kStencilOp[8] = {
    PL_GFX_STENCILOP_KEEP,    PL_GFX_STENCILOP_ZERO,   PL_GFX_STENCILOP_REPLACE, PL_GFX_STENCILOP_INCRSAT,
    PL_GFX_STENCILOP_DECRSAT, PL_GFX_STENCILOP_INVERT, PL_GFX_STENCILOP_INCR,    PL_GFX_STENCILOP_DECR};
// Cull code 0 is none, 1 is CCW and 2 is CW. MirrorCull swaps 1 and 2.
constexpr uint32_t kCull[3] = {PL_GFX_CULL_NONE, PL_GFX_CULL_CCW, PL_GFX_CULL_CW};
// Source and destination pairs indexed by blend mode. Mode 12 or above falls back to pair 0.
constexpr uint32_t kBlend[12][2] = {
    {PL_GFX_BLEND_SRCALPHA, PL_GFX_BLEND_INVSRCALPHA},
    {PL_GFX_BLEND_SRCALPHA, PL_GFX_BLEND_ONE},
    {PL_GFX_BLEND_DESTCOLOR, PL_GFX_BLEND_SRCCOLOR},
    {PL_GFX_BLEND_ZERO, PL_GFX_BLEND_INVSRCCOLOR},
    {PL_GFX_BLEND_ONE, PL_GFX_BLEND_ZERO},
    {PL_GFX_BLEND_DESTALPHA, PL_GFX_BLEND_INVDESTALPHA},
    {PL_GFX_BLEND_DESTALPHA, PL_GFX_BLEND_ONE},
    {PL_GFX_BLEND_ONE, PL_GFX_BLEND_ONE},
    {PL_GFX_BLEND_ZERO, PL_GFX_BLEND_INVSRCCOLOR},
    {PL_GFX_BLEND_DESTCOLOR, PL_GFX_BLEND_ONE},
    {PL_GFX_BLEND_ONE, PL_GFX_BLEND_SRCALPHA},
    {PL_GFX_BLEND_DESTALPHA, PL_GFX_BLEND_ONE},
};

// Defaults of a new block and of the cache, by id.
constexpr RenderStateValue kDefaults[QD_RENDER_STATE_COUNT] = {
    {1, 0}, {3, 0},   {0, 0},   {0, 0}, {7, 0}, {0, 0}, {0, 0}, {3, 0}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {255, 0}, {255, 0}, {3, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0},
    {0, 0}, {0, 0},   {255, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 0},
};

RenderStateCache& Cache()
{
    return qdDisplay.renderStates;
}

void DeviceSet(plGfxRs state, uint32_t value)
{
    // The cache entry is updated by qdApplyRenderState even when this skips the device. The cache
    // can therefore run ahead of the device until a resync marks every state dirty.
    if (qdDisplay.device && qdDisplay.deviceCreated)
        qdDisplay.device->SetRenderState(state, value);
}

uint32_t ColourWriteBits(uint32_t mask)
{
    // Bit 0 enables all four channels; bits 1 to 4 pick red, green, blue and alpha. Mask 6 gives
    // red and green, and mask 1 gives all four.
    uint32_t all = mask & 1;
    return ((all || (mask & 2)) ? PL_GFX_COLORWRITE_RED : 0) |
           ((all || (mask & 4)) ? PL_GFX_COLORWRITE_GREEN : 0) |
           ((all || (mask & 8)) ? PL_GFX_COLORWRITE_BLUE : 0) |
           ((all || (mask & 16)) ? PL_GFX_COLORWRITE_ALPHA : 0);
}

bool Unchanged(uint32_t id, uint32_t value, uint32_t parameter, bool stageByTable)
{
    const RenderStateCache& c = Cache();
    // For stage texturing, the value is the stage index and the parameter is that stage's setting,
    // checked against the per-stage table. An out-of-range stage counts as unchanged and is
    // skipped.
    if (id == QD_RS_STAGE_TEXTURING && stageByTable)
        return value < QD_STAGE_COUNT && c.stageTexturing[value] == parameter;
    return c.entries[id].value == value && c.entries[id].parameter == parameter;
}

uint32_t MirrorCull(uint32_t id, uint32_t value)
{
    // With mirroring on, cull codes 1 and 2 swap; cull code 0 and every other state pass through.
    // Swapping twice gives back the original value, which Pop and Restore rely on.
    if (id == QD_RS_CULL && Cache().mirror)
    {
        if (value == 1)
            return 2;
        if (value == 2)
            return 1;
    }
    return value;
}

// Saves the current entry at the state's depth (levels 1..15) and counts the level.
void PushSave(uint32_t id)
{
    RenderStateCache& c = Cache();
    uint32_t depth = c.stackDepths[id];
    // The depth keeps counting past QD_RENDER_STATE_STACK without saving, so each push still pairs
    // with one pop.
    if (depth < QD_RENDER_STATE_STACK)
        c.stacks[id][depth] = c.entries[id];
    c.stackDepths[id] = depth + 1;
}

// The list walk: plain compares when nothing is dirty or locked, else the careful path.
void ApplyList(const RenderStateEntry* entries, uint32_t count, bool overrides)
{
    RenderStateCache& c = Cache();
    if (!entries)
        return;
    // The fast path does no mirroring and no lock checks. The careful path skips locked ids and
    // applies a dirty id even when its value matches, clearing the dirty bit. For overrides, it
    // mirrors cull and compares stage texturing per stage.
    if (!overrides && c.dirtyMask == 0 && c.lockMask == 0)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const RenderStateEntry& e = entries[i];
            if (e.id < QD_RENDER_STATE_COUNT && !Unchanged(e.id, e.value, e.parameter, false))
                qdApplyRenderState(e.id, e.value, e.parameter);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderStateEntry& e = entries[i];
        if (e.id >= QD_RENDER_STATE_COUNT || (c.lockMask >> e.id & 1))
            continue;
        uint32_t value = overrides ? MirrorCull(e.id, e.value) : e.value;
        uint32_t bit = 1u << e.id;
        if ((c.dirtyMask & bit) || !Unchanged(e.id, value, e.parameter, overrides))
        {
            c.dirtyMask &= ~bit;
            qdApplyRenderState(e.id, value, e.parameter);
        }
    }
}
} // namespace

uint32_t qdCompareCodeToDevice(uint32_t code)
{
    return kCompare[code & 7];
}

uint32_t qdStencilOpToDevice(uint32_t code)
{
    return kStencilOp[code & 7];
}

uint32_t qdCullCodeToDevice(uint32_t code)
{
    return code < 3 ? kCull[code] : PL_GFX_CULL_NONE;
}

void qdBlendModeToDevice(uint32_t mode, uint32_t* source, uint32_t* destination)
{
    // Null output pointers are skipped, and only the other half of the pair is written.
    const uint32_t* pair = kBlend[mode < 12 ? mode : 0];
    if (source)
        *source = pair[0];
    if (destination)
        *destination = pair[1];
}

void qdResetRenderStateCache()
{
    RenderStateCache& c = Cache();
    // The memset zeroes entries, stacks, depths, locks and lock counts but keeps the mirror flag.
    // Marking every state dirty makes the next set of each state reach the device, even when it
    // equals the zeroed cache.
    uint32_t mirror = c.mirror;
    std::memset(&c, 0, sizeof(c));
    c.dirtyMask = QD_ALL_STATES_DIRTY;
    c.mirror = mirror;
}

void qdSetRenderStateMirror(uint32_t mirror)
{
    Cache().mirror = mirror;
}

void qdApplyRenderState(uint32_t id, uint32_t value, uint32_t parameter)
{
    if (id >= QD_RENDER_STATE_COUNT)
        return;
    RenderStateCache& c = Cache();
    // The cache records the request even when the device call below is skipped, so a repeat of the
    // same value is filtered out as unchanged.
    c.entries[id] = {value, parameter};
    const RenderTarget* target = qdDisplay.currentTarget;
    switch (id)
    {
    case QD_RS_DEPTH_WRITE:
        // On a target without depth bits, turning depth write on is not sent, but turning it off
        // still is; the depth test is skipped entirely there.
        if (value && target && target->depthBits == 0)
            break; // no depth to write to
        DeviceSet(plGfxRs::ZWriteEnable, value ? 1 : 0);
        break;
    case QD_RS_DEPTH_TEST:
        if (target && target->depthBits == 0)
            break;
        DeviceSet(plGfxRs::ZFunc, qdCompareCodeToDevice(value));
        break;
    case QD_RS_BLEND:
        DeviceSet(plGfxRs::AlphaBlendEnable, value ? 1 : 0);
        break;
    case QD_RS_BLEND_MODE:
    {
        uint32_t s, d;
        qdBlendModeToDevice(value, &s, &d);
        DeviceSet(plGfxRs::SrcBlend, s);
        DeviceSet(plGfxRs::DestBlend, d);
        break;
    }
    case QD_RS_ALPHA_TEST:
        // Code 1, which is ALWAYS in kCompare, disables the test instead of setting a function.
        // Otherwise the parameter is doubled into the 0 to 255 reference: 64 gives 128, and 127 or
        // more gives 255.
        if (value == 1)
        {
            DeviceSet(plGfxRs::AlphaTestEnable, 0);
            break;
        }
        DeviceSet(plGfxRs::AlphaTestEnable, 1);
        DeviceSet(plGfxRs::AlphaFunc, qdCompareCodeToDevice(value));
        DeviceSet(plGfxRs::AlphaRef, parameter >= 127 ? 255 : parameter * 2);
        break;
    case QD_RS_CULL:
        DeviceSet(plGfxRs::CullMode, qdCullCodeToDevice(value));
        break;
    case QD_RS_STENCIL_MODE:
        // Mode 0 is off, 1 is one-sided stencil and 2 is two-sided.
        DeviceSet(plGfxRs::StencilEnable, value != 0);
        DeviceSet(plGfxRs::TwoSidedStencilMode, value == 2);
        break;
    case QD_RS_STENCIL_FUNC:
        DeviceSet(plGfxRs::StencilFunc, qdCompareCodeToDevice(value));
        break;
    case QD_RS_STENCIL_REF:
        DeviceSet(plGfxRs::StencilRef, value);
        break;
    case QD_RS_STENCIL_FAIL:
        DeviceSet(plGfxRs::StencilFail, qdStencilOpToDevice(value));
        break;
    case QD_RS_STENCIL_ZFAIL:
        DeviceSet(plGfxRs::StencilZFail, qdStencilOpToDevice(value));
        break;
    case QD_RS_STENCIL_PASS:
        DeviceSet(plGfxRs::StencilPass, qdStencilOpToDevice(value));
        break;
    case QD_RS_STENCIL_READ_MASK:
        // Only the value's low byte is a real mask; the upper 24 bits are always set.
        DeviceSet(plGfxRs::StencilMask, value | 0xFFFFFF00u);
        break;
    case QD_RS_STENCIL_WRITE_MASK:
        DeviceSet(plGfxRs::StencilWriteMask, value | 0xFFFFFF00u);
        break;
    case QD_RS_BACK_STENCIL_FUNC:
        DeviceSet(plGfxRs::CcwStencilFunc, qdCompareCodeToDevice(value));
        break;
    case QD_RS_BACK_STENCIL_FAIL:
        DeviceSet(plGfxRs::CcwStencilFail, qdStencilOpToDevice(value));
        break;
    case QD_RS_BACK_STENCIL_ZFAIL:
        DeviceSet(plGfxRs::CcwStencilZFail, qdStencilOpToDevice(value));
        break;
    case QD_RS_BACK_STENCIL_PASS:
        DeviceSet(plGfxRs::CcwStencilPass, qdStencilOpToDevice(value));
        break;
    case QD_RS_LIGHTING:
        DeviceSet(plGfxRs::Lighting, value ? 1 : 0);
        break;
    case QD_RS_STAGE_TEXTURING:
        // Updates only the per-stage table, with no device call.
        if (value < QD_STAGE_COUNT)
            c.stageTexturing[value] = parameter;
        break;
    case QD_RS_TEXTURE_MODULATE:
        qdSelectTextureBinder(value);
        break;
    case QD_RS_COLOUR_WRITE:
    {
        // A target without colour bits leaves the write masks as they were. Otherwise the same
        // mask goes to all four colour-write states.
        if (target && target->colourBits == 0)
            break;
        uint32_t bits = ColourWriteBits(value);
        DeviceSet(plGfxRs::ColorWriteEnable, bits);
        DeviceSet(plGfxRs::ColorWriteEnable1, bits);
        DeviceSet(plGfxRs::ColorWriteEnable2, bits);
        DeviceSet(plGfxRs::ColorWriteEnable3, bits);
        break;
    }
    default:
        break; // cache-only states
    }
}

int qdSetRenderState(uint32_t id, uint32_t value, uint32_t parameter)
{
    // The write-mask state is never set on its own; it only reaches the device through material
    // expansion.
    if (id == QD_RS_TARGET_WRITE_MASKS || id >= QD_RENDER_STATE_COUNT)
        return QD_RS_UNCHANGED;
    RenderStateCache& c = Cache();
    uint32_t bit = 1u << id;
    if (c.lockMask & bit)
        return QD_RS_LOCKED;
    // Mirrored before the compare, because the cache holds the swapped value.
    value = MirrorCull(id, value);
    // A dirty bit forces the apply even when the value matches.
    if (!(c.dirtyMask & bit) && Unchanged(id, value, parameter, true))
        return QD_RS_UNCHANGED;
    c.dirtyMask &= ~bit;
    qdApplyRenderState(id, value, parameter);
    return QD_RS_APPLIED;
}

int qdPushRenderState(uint32_t id, uint32_t value, uint32_t parameter)
{
    if (id >= QD_RENDER_STATE_COUNT)
        return QD_RS_UNCHANGED;
    // The save happens even if the set is then refused as locked or skipped as unchanged, so each
    // push still pairs with one pop.
    PushSave(id);
    return qdSetRenderState(id, value, parameter);
}

int qdPopRenderState(uint32_t id)
{
    if (id >= QD_RENDER_STATE_COUNT)
        return QD_RS_NOTHING_TO_POP;
    RenderStateCache& c = Cache();
    if (c.stackDepths[id] == 0)
        return QD_RS_NOTHING_TO_POP;
    // The depth is decremented before the check, so a push beyond the stack is still unwound by
    // its pop, with nothing restored.
    uint32_t depth = --c.stackDepths[id];
    if (depth >= QD_RENDER_STATE_STACK)
        return QD_RS_NOTHING_TO_POP; // that level was never saved
    // The saved value is already mirror-swapped; undo so the set swaps it back.
    RenderStateValue saved = c.stacks[id][depth];
    // A lock taken since the push can refuse this set, leaving the stack popped but the value in
    // place.
    return qdSetRenderState(id, MirrorCull(id, saved.value), saved.parameter);
}

namespace
{
// Saves each listed state on its stack, then applies the list (as overrides or as plain sets).
void PushAndApply(const RenderStateEntry* entries, uint32_t count, bool overrides)
{
    if (!entries)
        return;
    // Every listed id is saved before any is applied. An id named twice is pushed twice and needs
    // two pops.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].id < QD_RENDER_STATE_COUNT)
            PushSave(entries[i].id);
    ApplyList(entries, count, overrides);
}
} // namespace

void qdSetRenderStateList(const RenderStateEntry* entries, uint32_t count)
{
    ApplyList(entries, count, false);
}

void qdPushRenderStateList(const RenderStateEntry* entries, uint32_t count)
{
    PushAndApply(entries, count, false);
}

void qdPopRenderStateList(const RenderStateEntry* entries, uint32_t count)
{
    if (!entries)
        return;
    // Given the same list as the push, each listed stack returns to its level before the push.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].id < QD_RENDER_STATE_COUNT)
            qdPopRenderState(entries[i].id);
}

void qdApplyRenderStateOverrides(const RenderStateEntry* entries, uint32_t count)
{
    // Overrides always take the careful path, with cull mirrored and stage texturing compared per
    // stage.
    ApplyList(entries, count, true);
}

void qdPushRenderStateOverrides(const RenderStateEntry* entries, uint32_t count)
{
    PushAndApply(entries, count, true);
}

uint32_t qdGetRenderStateValue(uint32_t id, uint32_t* parameter)
{
    if (id >= QD_RENDER_STATE_COUNT)
        return 0;
    if (parameter)
        *parameter = Cache().entries[id].parameter;
    // The cached value, already mirror-swapped for cull.
    return Cache().entries[id].value;
}

uint32_t qdIsRenderStateLocked(uint32_t id)
{
    return id < QD_RENDER_STATE_COUNT ? (Cache().lockMask >> id & 1) : 0;
}

void qdLockRenderState(uint32_t id)
{
    if (id >= QD_RENDER_STATE_COUNT)
        return;
    // Locks nest. Each lock adds a count, and the mask bit clears only when the count returns to
    // zero. Unlocking an unlocked state stays at 0, and the remaining count is returned.
    Cache().lockMask |= 1u << id;
    ++Cache().lockCounts[id];
}

uint32_t qdUnlockRenderState(uint32_t id)
{
    if (id >= QD_RENDER_STATE_COUNT)
        return 0;
    RenderStateCache& c = Cache();
    if (c.lockCounts[id] > 0)
        --c.lockCounts[id];
    if (c.lockCounts[id] == 0)
        c.lockMask &= ~(1u << id);
    return c.lockCounts[id];
}

uint32_t qdMarkRenderStateDirty(uint32_t id)
{
    if (id >= QD_RENDER_STATE_COUNT)
        return 0;
    Cache().dirtyMask |= 1u << id;
    return 1u << id;
}

void qdMarkAllRenderStatesDirty()
{
    Cache().dirtyMask = QD_ALL_STATES_DIRTY;
}

void qdSetDefaultRenderStates(int skipClearFlags)
{
    // Goes through qdSetRenderState, so locked states keep their values and unchanged ones skip
    // the device. Every stage gets texturing setting 1, and state 24 is left alone when
    // skipClearFlags is set.
    for (uint32_t stage = 0; stage < QD_STAGE_COUNT; ++stage)
        qdSetRenderState(QD_RS_STAGE_TEXTURING, stage, 1);
    qdSetRenderState(25, 0, 0);
    qdSetRenderState(5, 0, 0);
    qdSetRenderState(0, 1, 0);
    qdSetRenderState(2, 0, 0);
    qdSetRenderState(1, 3, 0);
    qdSetRenderState(26, 0, 0);
    if (!skipClearFlags)
        qdSetRenderState(24, 255, 0);
    qdSetRenderState(3, 0, 0);
    qdSetRenderState(30, 1, 0);
    qdSetRenderState(27, 0, 0);
    qdSetRenderState(4, 7, 0);
    qdSetRenderState(29, 1, 0);
    qdSetRenderState(6, 0, 0);
    qdSetRenderState(7, 3, 0);
    qdSetRenderState(8, 0, 0);
    for (uint32_t id = 9; id <= 11; ++id)
        qdSetRenderState(id, 0, 0);
    qdSetRenderState(12, 255, 0);
    qdSetRenderState(21, 1, 0);
    qdSetRenderState(22, 0, 0);
    qdSetRenderState(13, 255, 0);
    qdSetRenderState(14, 3, 0);
    for (uint32_t id = 16; id <= 18; ++id)
        qdSetRenderState(id, 0, 0);
    // Ids 15, 19, 20 and 23, which the list does not set, lose their dirty bits, so their next
    // sets are no longer forced.
    Cache().dirtyMask &= ~((1u << 15) | (1u << 19) | (1u << 20) | (1u << 23));
}

void qdSaveRenderStates(RenderStateResume* record)
{
    if (!record)
        return;
    const RenderStateCache& c = Cache();
    // Saves the entries and the locks, but not the stacks or the dirty bits.
    std::memcpy(record->entries, c.entries, sizeof(record->entries));
    record->lockMask = c.lockMask;
    std::memcpy(record->lockCounts, c.lockCounts, sizeof(record->lockCounts));
}

void qdRestoreRenderStates(const RenderStateResume* record)
{
    if (!record)
        return;
    RenderStateCache& c = Cache();
    // Sets only the states that differ, re-mirroring each saved value because it is stored
    // swapped. Locks are restored after the sets, so the current locks decide which sets are
    // refused.
    for (uint32_t id = 0; id < QD_RENDER_STATE_COUNT; ++id)
    {
        const RenderStateValue& saved = record->entries[id];
        if (saved.value != c.entries[id].value || saved.parameter != c.entries[id].parameter)
            qdSetRenderState(id, MirrorCull(id, saved.value), saved.parameter);
    }
    c.lockMask = record->lockMask;
    std::memcpy(c.lockCounts, record->lockCounts, sizeof(c.lockCounts));
}

RenderStateBlock* qdInitRenderStateBlock(RenderStateBlock* block)
{
    if (!block)
        return nullptr;
    for (uint32_t stage = 0; stage < QD_STAGE_COUNT; ++stage)
        block->stageTexturing[stage] = 1;
    for (uint32_t id = 0; id < QD_RENDER_STATE_COUNT; ++id)
    {
        block->entries[id] = kDefaults[id];
        // Ids 6 to 22 start skipped, so a block leaves them alone until qdSetBlockRenderState
        // clears the skip bit. All other ids are applied from their defaults.
        block->skipFlags[id] = (id >= 6 && id <= 22) ? 1u : 0u;
    }
    return block;
}

void qdSetBlockRenderState(RenderStateBlock* block, uint32_t id, uint32_t value, uint32_t parameter)
{
    if (!block || id >= QD_RENDER_STATE_COUNT)
        return;
    block->entries[id] = {value, parameter};
    block->skipFlags[id] &= ~1u;
    if (id == QD_RS_STAGE_TEXTURING && value < QD_STAGE_COUNT)
        block->stageTexturing[value] = parameter;
}

void qdApplyRenderStateBlock(const RenderStateBlock* block)
{
    if (!block)
        return;
    RenderStateCache& c = Cache();
    for (uint32_t id = 0; id < QD_RENDER_STATE_COUNT; ++id)
    {
        // Skipped, write-mask and locked ids are left out. Stage texturing is left for the
        // per-stage loop.
        if ((block->skipFlags[id] & 1) || id == QD_RS_TARGET_WRITE_MASKS || (c.lockMask >> id & 1))
            continue;
        if (id == QD_RS_STAGE_TEXTURING)
            continue; // handled per stage below
        uint32_t value = MirrorCull(id, block->entries[id].value);
        uint32_t bit = 1u << id;
        if ((c.dirtyMask & bit) || !Unchanged(id, value, block->entries[id].parameter, false))
        {
            c.dirtyMask &= ~bit;
            qdApplyRenderState(id, value, block->entries[id].parameter);
        }
    }
    // Stage texturing bypasses qdSetRenderState. Each stage is applied when the bit is dirty or
    // the stage differs, and the dirty bit is cleared once, after all stages.
    if (c.lockMask >> QD_RS_STAGE_TEXTURING & 1)
        return;
    const uint32_t bit = 1u << QD_RS_STAGE_TEXTURING;
    for (uint32_t stage = 0; stage < QD_STAGE_COUNT; ++stage)
    {
        if ((c.dirtyMask & bit) || c.stageTexturing[stage] != block->stageTexturing[stage])
            qdApplyRenderState(QD_RS_STAGE_TEXTURING, stage, block->stageTexturing[stage]);
    }
    c.dirtyMask &= ~bit;
}

// Counts the device slots a material state expands to: one for the simple states, and two for
// blend mode (3) and stencil mode (6). Alpha test (4) takes one slot for code 1 and three
// otherwise. Write masks take one slot per value byte whose bit 0x10 is clear, so 0x1010100F gives
// one slot.
uint32_t qdRenderStateSlotCount(const MaterialRenderState* state)
{
    if (!state)
        return 0;
    switch (state->id)
    {
    case 0:
    case 1:
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 18:
        return 1;
    case 3:
    case 6:
        return 2;
    case 4:
        return state->value == 1 ? 1 : 3;
    case QD_RS_TARGET_WRITE_MASKS:
    {
        uint32_t n = 0;
        for (uint32_t k = 0; k < 4; ++k)
            n += ((state->value >> (8 * k)) & 0x10) == 0;
        return n;
    }
    default:
        return 0;
    }
}

uint32_t qdExpandRenderState(const MaterialRenderState* state, RenderStateSlot* out, uint32_t capacity)
{
    uint32_t count = qdRenderStateSlotCount(state);
    // Writes nothing and returns 0 for an unknown id, a null output or too little capacity.
    if (count == 0 || !out || capacity < count)
        return 0;
    uint32_t v = state->value;
    switch (state->id)
    {
    case 0:
        out[0] = {QD_SLOT_ZWRITEENABLE, v};
        break;
    case 1:
        out[0] = {QD_SLOT_ZFUNC, qdCompareCodeToDevice(v)};
        break;
    case 2:
        out[0] = {QD_SLOT_ALPHABLENDENABLE, v};
        break;
    case 5:
        out[0] = {QD_SLOT_CULLMODE, qdCullCodeToDevice(v)};
        break;
    case 7:
        out[0] = {QD_SLOT_STENCILFUNC, qdCompareCodeToDevice(v)};
        break;
    case 8:
        out[0] = {QD_SLOT_STENCILREF, v};
        break;
    case 9:
    case 10:
    case 11:
        // Ids 9 to 11 map to consecutive slots from QD_SLOT_STENCILFAIL, so id 10 gives
        // STENCILFAIL + 1. Ids 16 to 18 map the same way from CCW_STENCILFAIL.
        out[0] = {QD_SLOT_STENCILFAIL + (state->id - 9), qdStencilOpToDevice(v)};
        break;
    case 12:
        out[0] = {QD_SLOT_STENCILMASK, v | 0xFFFFFF00u};
        break;
    case 13:
        out[0] = {QD_SLOT_STENCILWRITEMASK, v | 0xFFFFFF00u};
        break;
    case 14:
        out[0] = {QD_SLOT_CCW_STENCILFUNC, qdCompareCodeToDevice(v)};
        break;
    case 16:
    case 17:
    case 18:
        out[0] = {QD_SLOT_CCW_STENCILFAIL + (state->id - 16), qdStencilOpToDevice(v)};
        break;
    case 3:
    {
        uint32_t s, d;
        qdBlendModeToDevice(v, &s, &d);
        out[0] = {QD_SLOT_SRCBLEND, s};
        out[1] = {QD_SLOT_DESTBLEND, d};
        break;
    }
    case 6:
        out[0] = {QD_SLOT_STENCILENABLE, v != 0};
        out[1] = {QD_SLOT_TWOSIDEDSTENCILMODE, v == 2};
        break;
    case 4:
        out[0] = {QD_SLOT_ALPHATESTENABLE, 0};
        if (v != 1)
        {
            // The test-enable slot carries 0 as materials have always stored it.
            out[1] = {QD_SLOT_ALPHAFUNC, qdCompareCodeToDevice(v)};
            // The parameter is copied as given, without the doubling done by qdApplyRenderState.
            out[2] = {QD_SLOT_ALPHAREF, state->parameter};
        }
        break;
    case QD_RS_TARGET_WRITE_MASKS:
    {
        uint32_t n = 0;
        for (uint32_t k = 0; k < 4; ++k)
        {
            uint32_t byte = (v >> (8 * k)) & 0xFF;
            if (byte & 0x10)
                continue;
            // Each kept byte's low four bits go to target k's slot. Byte 2 holding 0x03 gives
            // COLORWRITEENABLE + 2 with value 3.
            out[n++] = {QD_SLOT_COLORWRITEENABLE + k, byte & 0xF};
        }
        break;
    }
    default:
        return 0;
    }
    return count;
}

void qdSetDepthBias(float bias)
{
    TransformState& t = qdDisplay.transforms;
    if (bias == t.depthOffset)
        return;
    // Adds only the difference from the previous bias to the three matrices' translation z, so
    // calls do not accumulate. A bias of 0.01 then 0.03 adds 0.01 then 0.02, for a total of 0.03.
    // The current projection mode is then applied again.
    float d = bias - t.depthOffset;
    t.screen2D.m[3][2] += d;
    t.cameraProjection.m[3][2] += d;
    t.screenToClip.m[3][2] += d;
    t.depthOffset = bias;
    qdSetProjectionMode(t.projectionMode, 1);
}

uint32_t qdMarkSamplerStateDirty(uint32_t stage, uint32_t kind)
{
    qdDirtySamplerState(stage, kind);
    // Returns the stage unchanged.
    return stage;
}

void qdResyncDeviceState(int rebind, int skipClearFlags)
{
    if (!rebind)
    {
        qdUnbindGeometry();
        // With skipClearFlags, the mask 0x7EFFFFFF leaves bits 24 and 31 clean, so state 24 is not
        // forced. This matches qdSetDefaultRenderStates skipping it.
        Cache().dirtyMask = skipClearFlags ? 0x7EFFFFFFu : QD_ALL_STATES_DIRTY;
        return;
    }
    // With rebind, geometry is bound again, every state is marked dirty, and the defaults are
    // written back.
    qdRebindGeometry();
    Cache().dirtyMask = skipClearFlags ? 0x7EFFFFFFu : QD_ALL_STATES_DIRTY;
    qdSetDefaultRenderStates(skipClearFlags);
}
