// Render-state cache: the set rule, locks, stacks, lists, blocks and the material expansion.
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"

#include "qdTestDisplay.h"

using RenderStateTest = NullDisplayTest;

// Each set that reaches the device adds one call, so StateSets() counts only those: the repeated
// value adds none. Once the state is marked dirty, the same value reaches the device again, taking
// the count from 1 to 2.
TEST_F(RenderStateTest, SameValueAppliesOnceUntilMarkedDirty)
{
    EXPECT_EQ(qdSetRenderState(QD_RS_BLEND, 1, 0), QD_RS_APPLIED);
    EXPECT_EQ(qdSetRenderState(QD_RS_BLEND, 1, 0), QD_RS_UNCHANGED);
    EXPECT_EQ(StateSets().size(), 1u);
    qdMarkRenderStateDirty(QD_RS_BLEND);
    EXPECT_EQ(qdSetRenderState(QD_RS_BLEND, 1, 0), QD_RS_APPLIED);
    EXPECT_EQ(StateSets().size(), 2u);
    EXPECT_EQ(device->GetRenderState(plGfxRs::AlphaBlendEnable), 1u);
}

TEST_F(RenderStateTest, SamplerStateAppliesAgainAfterMarkedDirty)
{
    // A sampler set returns 0 when the value reaches the device and 1 when the cache already holds
    // it. Marking one kind dirty on stage 3 zeroes that stage's material signature and returns the
    // stage it was given. Here that is 3, and for stage 40, which lies past the stages, it returns
    // 40.
    qdSetSamplerState(3, QD_SAMPLER_ADDRESS, 2, 0);
    qdSetSamplerState(3, QD_SAMPLER_FILTER, 3, 0);
    qdSetMaterialSignature(3, 0x1234);
    EXPECT_EQ(qdSetSamplerState(3, QD_SAMPLER_ADDRESS, 2, 0), 1); // cached
    EXPECT_EQ(qdMarkSamplerStateDirty(3, QD_SAMPLER_ADDRESS), 3u);
    EXPECT_EQ(qdGetMaterialSignature(3), 0u);
    EXPECT_EQ(qdSetSamplerState(3, QD_SAMPLER_ADDRESS, 2, 0), 0); // reaches the device again
    EXPECT_EQ(qdSetSamplerState(3, QD_SAMPLER_FILTER, 3, 0), 1) << "the other kinds stay clean";
    EXPECT_EQ(qdMarkSamplerStateDirty(40, QD_SAMPLER_ADDRESS), 40u); // outside the stages: nothing
}

// Each case sets one engine state and reads back the one device state it should land on. Later
// cases do not reset earlier ones. The alpha reference depends on the value: parameter 64 gives
// 128 under value 4, while under value 5 both 200 and 127 give 255.
TEST_F(RenderStateTest, DeviceValuesOfEngineStates)
{
    struct Case
    {
        uint32_t id, value, parameter;
        plGfxRs state;
        uint32_t expected;
    } cases[] = {
        {QD_RS_ALPHA_TEST, 4, 64, plGfxRs::AlphaRef, 128},
        {QD_RS_ALPHA_TEST, 5, 200, plGfxRs::AlphaRef, 255},
        {QD_RS_ALPHA_TEST, 5, 127, plGfxRs::AlphaRef, 255},
        {QD_RS_ALPHA_TEST, 6, 10, plGfxRs::AlphaFunc, PL_GFX_CMP_EQUAL},
        {QD_RS_ALPHA_TEST, 1, 64, plGfxRs::AlphaTestEnable, 0},
        {QD_RS_DEPTH_TEST, 2, 0, plGfxRs::ZFunc, PL_GFX_CMP_LESSEQUAL},
        {QD_RS_CULL, 1, 0, plGfxRs::CullMode, PL_GFX_CULL_CCW},
        {QD_RS_STENCIL_READ_MASK, 0x0F, 0, plGfxRs::StencilMask, 0xFFFFFF0F},
        {QD_RS_STENCIL_MODE, 2, 0, plGfxRs::TwoSidedStencilMode, 1},
        {QD_RS_BACK_STENCIL_PASS, 3, 0, plGfxRs::CcwStencilPass, PL_GFX_STENCILOP_INCRSAT},
        {QD_RS_COLOUR_WRITE, 2 | 8, 0, plGfxRs::ColorWriteEnable2,
         PL_GFX_COLORWRITE_RED | PL_GFX_COLORWRITE_BLUE},
        {QD_RS_COLOUR_WRITE, 1, 0, plGfxRs::ColorWriteEnable, 0xF},
        {QD_RS_BLEND_MODE, 7, 0, plGfxRs::DestBlend, PL_GFX_BLEND_ONE},
        {QD_RS_LIGHTING, 1, 0, plGfxRs::Lighting, 1},
    };
    // In the stencil read mask case the low byte 0x0F comes through with the upper bits set,
    // giving 0xFFFFFF0F.
    for (const Case& c : cases)
    {
        qdSetRenderState(c.id, c.value, c.parameter);
        EXPECT_EQ(device->GetRenderState(c.state), c.expected) << "state " << c.id << " value " << c.value;
    }
    // The value-1 alpha-test case switched the test off, and no later case switched it on again.
    EXPECT_EQ(device->GetRenderState(plGfxRs::AlphaTestEnable), 0u);
}

// Under mirroring, cull value 1 is swapped before it is cached, so the cache reads 2 and the
// device gets CW instead of the CCW the table gives for 1. The push of 0 saves that cached 2, so
// the pop brings back 2 rather than 1. Mirroring is switched off at the end so later tests see
// unswapped culling.
TEST_F(RenderStateTest, MirroredCullIsCachedSwapped)
{
    qdSetRenderStateMirror(1);
    EXPECT_EQ(qdSetRenderState(QD_RS_CULL, 1, 0), QD_RS_APPLIED);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), 2u);
    EXPECT_EQ(device->GetRenderState(plGfxRs::CullMode), PL_GFX_CULL_CW);
    qdPushRenderState(QD_RS_CULL, 0, 0);
    EXPECT_EQ(qdPopRenderState(QD_RS_CULL), QD_RS_APPLIED);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), 2u); // the pop restores what was cached
    qdSetRenderStateMirror(0);
}

// Locks nest by count: two locks need two unlocks, and each unlock returns the count left, 1 then
// 0. While locked, set and push both return QD_RS_LOCKED.
TEST_F(RenderStateTest, LocksRejectSetsAndNest)
{
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    qdLockRenderState(QD_RS_BLEND);
    qdLockRenderState(QD_RS_BLEND);
    EXPECT_EQ(qdSetRenderState(QD_RS_BLEND, 1, 0), QD_RS_LOCKED);
    EXPECT_EQ(qdPushRenderState(QD_RS_BLEND, 1, 0), QD_RS_LOCKED);
    EXPECT_EQ(qdPopRenderState(QD_RS_BLEND), QD_RS_LOCKED); // the level was counted
    EXPECT_EQ(qdUnlockRenderState(QD_RS_BLEND), 1u);
    EXPECT_TRUE(qdIsRenderStateLocked(QD_RS_BLEND));
    EXPECT_EQ(qdUnlockRenderState(QD_RS_BLEND), 0u);
    EXPECT_FALSE(qdIsRenderStateLocked(QD_RS_BLEND));
    EXPECT_EQ(qdSetRenderState(QD_RS_BLEND, 1, 0), QD_RS_APPLIED);
}

// Sixteen pushes are counted but only fifteen values are saved. Push k saves the value before it:
// 0 for k = 0, then 99 + k. The sixteenth push saves nothing, so the first pop only drops that
// level and 115 stays. The pops after it restore 113, 112 and so on down to 100 and then 0, and
// one more pop finds nothing.
TEST_F(RenderStateTest, SixteenPushesSaveFifteenLevels)
{
    for (uint32_t i = 0; i < 16; ++i)
        qdPushRenderState(QD_RS_STENCIL_REF, 100 + i, 0);
    EXPECT_EQ(qdPopRenderState(QD_RS_STENCIL_REF), QD_RS_NOTHING_TO_POP); // the 16th saved nothing
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_STENCIL_REF, nullptr), 115u);
    for (uint32_t i = 15; i-- > 0;)
    {
        qdPopRenderState(QD_RS_STENCIL_REF);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_STENCIL_REF, nullptr), i == 0 ? 0u : 99 + i);
    }
    EXPECT_EQ(qdPopRenderState(QD_RS_STENCIL_REF), QD_RS_NOTHING_TO_POP);
}

// With a target that has no depth, the set is cached and reported as applied, yet no device call
// is made. Back on a target with depth, the same value counts as unchanged and the device stays at
// 0. The state must be marked dirty before the device sees 1.
TEST_F(RenderStateTest, DepthWriteWaitsForATargetWithDepth)
{
    qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
    RenderTarget noDepth = {};
    noDepth.width = 64, noDepth.height = 64, noDepth.colourBits = 32;
    RenderTarget* keep = qdDisplay.currentTarget;
    qdDisplay.currentTarget = &noDepth;
    device->ClearCalls();
    EXPECT_EQ(qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0), QD_RS_APPLIED);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), 1u);
    EXPECT_TRUE(StateSets().empty());
    qdDisplay.currentTarget = keep;
    EXPECT_EQ(qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0), QD_RS_UNCHANGED);
    EXPECT_EQ(device->GetRenderState(plGfxRs::ZWriteEnable), 0u);
    qdMarkRenderStateDirty(QD_RS_DEPTH_WRITE);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
    EXPECT_EQ(device->GetRenderState(plGfxRs::ZWriteEnable), 1u);
}

// Entry id 40 is not a known state and is skipped, and the locked stencil reference keeps 0; the
// other entries are pushed. Popping with the same list after unlocking restores 0 to blend and
// fog.
TEST_F(RenderStateTest, ListsSkipLockedAndUnknownIds)
{
    RenderStateEntry list[] = {{QD_RS_BLEND, 1, 0}, {QD_RS_STENCIL_REF, 9, 0}, {40, 1, 1}, {QD_RS_FOG, 1, 0}};
    qdLockRenderState(QD_RS_STENCIL_REF);
    qdPushRenderStateList(list, 4);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 1u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_STENCIL_REF, nullptr), 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_FOG, nullptr), 1u);
    qdUnlockRenderState(QD_RS_STENCIL_REF);
    qdPopRenderStateList(list, 4);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_FOG, nullptr), 0u);
}

// A freshly initialised block marks some entries to skip (entry 6 is marked, entry 5 is not).
// Applying it sets only the states written into it, so the stencil function keeps its default of
// 3. Stage texturing value 3 leaves stageTexturing entry 3 at 0 and entry 2 at 1.
TEST_F(RenderStateTest, BlocksApplyOnlyWhatTheySet)
{
    RenderStateBlock block;
    qdInitRenderStateBlock(&block);
    EXPECT_EQ(block.skipFlags[6], 1u);
    EXPECT_EQ(block.skipFlags[5], 0u);
    qdSetBlockRenderState(&block, QD_RS_STENCIL_REF, 7, 0);
    qdSetBlockRenderState(&block, QD_RS_STAGE_TEXTURING, 3, 0);
    qdSetBlockRenderState(&block, QD_RS_BLEND, 1, 0);
    qdApplyRenderStateBlock(&block);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_STENCIL_REF, nullptr), 7u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 1u);
    EXPECT_EQ(qdDisplay.renderStates.stageTexturing[3], 0u);
    EXPECT_EQ(qdDisplay.renderStates.stageTexturing[2], 1u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_STENCIL_FUNC, nullptr), 3u); // skipped, default kept
}

// Expansion turns one material state into device slots with their values, and its count must equal
// qdRenderStateSlotCount in every case. A stencil write mask of 0x5A comes out as 0xFFFFFF5A, and
// id 25 gives no slots. Among the id-23 cases, each 0x10 byte in the value removes one slot: 0x0F
// gives four, 0x10101010 none and 0x1010100F one.
TEST(RenderStateExpand, SlotsOfMaterialStates)
{
    struct Case
    {
        MaterialRenderState state;
        std::vector<RenderStateSlot> slots;
    } cases[] = {
        {{1, 0, 0}, {{QD_SLOT_ZWRITEENABLE, 1}}},
        {{3, 0, 3}, {{QD_SLOT_SRCBLEND, PL_GFX_BLEND_ZERO}, {QD_SLOT_DESTBLEND, PL_GFX_BLEND_INVSRCCOLOR}}},
        {{2, 0, 6}, {{QD_SLOT_STENCILENABLE, 1}, {QD_SLOT_TWOSIDEDSTENCILMODE, 1}}},
        {{1, 64, 4}, {{QD_SLOT_ALPHATESTENABLE, 0}}},
        {{4, 64, 4},
         {{QD_SLOT_ALPHATESTENABLE, 0},
          {QD_SLOT_ALPHAFUNC, PL_GFX_CMP_GREATEREQUAL},
          {QD_SLOT_ALPHAREF, 64}}},
        {{0x0F, 0, 23}, {{9, 0xF}, {10, 0}, {11, 0}, {12, 0}}},
        {{0x10101010, 0, 23}, {}},
        {{0x1010100F, 0, 23}, {{9, 0xF}}},
        {{0x5A, 0, 13}, {{QD_SLOT_STENCILWRITEMASK, 0xFFFFFF5A}}},
        {{1, 0, 25}, {}},
    };
    for (const Case& c : cases)
    {
        RenderStateSlot out[4] = {};
        // Room for four slots is the most any case here needs.
        uint32_t n = qdExpandRenderState(&c.state, out, 4);
        ASSERT_EQ(n, c.slots.size()) << "state " << c.state.id;
        EXPECT_EQ(qdRenderStateSlotCount(&c.state), c.slots.size());
        for (uint32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(out[i].slot, c.slots[i].slot) << "state " << c.state.id << " slot " << i;
            EXPECT_EQ(out[i].deviceValue, c.slots[i].deviceValue) << "state " << c.state.id << " slot " << i;
        }
    }
    MaterialRenderState blend = {3, 0, 3};
    RenderStateSlot one[1];
    // A two-slot state given room for one returns 0 rather than a partial count.
    EXPECT_EQ(qdExpandRenderState(&blend, one, 1), 0u); // does not fit
}

// The saved resume holds both the cached values and the lock counts. After cull is unlocked and
// the blend mode changed, restoring brings back blend mode 5 and the cull lock. The last line
// unlocks cull again so later tests start unlocked.
TEST_F(RenderStateTest, SaveAndRestoreKeepEntriesAndLocks)
{
    qdSetRenderState(QD_RS_BLEND_MODE, 5, 0);
    qdLockRenderState(QD_RS_CULL);
    RenderStateResume saved;
    qdSaveRenderStates(&saved);
    qdUnlockRenderState(QD_RS_CULL);
    qdSetRenderState(QD_RS_BLEND_MODE, 1, 0);
    qdRestoreRenderStates(&saved);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), 5u);
    EXPECT_TRUE(qdIsRenderStateLocked(QD_RS_CULL));
    qdUnlockRenderState(QD_RS_CULL);
}
