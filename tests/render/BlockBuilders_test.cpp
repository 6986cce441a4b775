// Block building: measure-then-write over every appender, primitive and sampler tables, sampler blocks
// and their in-place updates, blend states, Gaussian taps and record runs.
#include "display/qdRenderState.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "kernel/qkMemory.h"
#include "render/BuildCursor.h"
#include "render/GaussianKernel.h"
#include "render/RecordLists.h"
#include "render/RenderCommand.h"
#include "render/RenderTargetObject.h"
#include "render/SamplerBlock.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using BlockTest = NullDisplayTest;

// Runs the appends measuring, then over exact storage, then over storage one byte short.
void BlockMeasureWrite(const char* name, const std::function<uint8_t*(BuildCursor&)>& append)
{
    // A measuring cursor stores nothing, so the appender must hand back null from it while still
    // advancing offset and records; the offset found here sizes both of the runs that follow, so
    // measure and write must take the same path through the appender.
    BuildCursor m = BuildCursorMeasure(8);
    EXPECT_EQ(append(m), nullptr) << name;
    ASSERT_GT(m.offset, 0u) << name;
    // The storage has 8 guard bytes filled with 0xCD past the measured size, but the cursor is
    // told only the measured size; the loop after the write catches any byte written beyond it.
    std::vector<uint8_t> exact(m.offset + 8, 0xCD);
    BuildCursor w = BuildCursorOver(exact.data(), m.offset, 8);
    // Over exact room the first record must sit at the start of the storage and the cursor must
    // end with the same offset and record count as the measure.
    const uint8_t* first = append(w);
    EXPECT_EQ(first, exact.data()) << name;
    EXPECT_EQ(w.offset, m.offset) << name;
    EXPECT_EQ(w.records, m.records) << name;
    for (size_t i = m.offset; i < exact.size(); ++i)
        ASSERT_EQ(exact[i], 0xCD) << name << " wrote past its measure";
    // Records walk to exactly the measured end.
    uint32_t walked = 0;
    // Stepping record by record with RenderCommandSize must land exactly on the measured end, so
    // each record's size must cover its whole length, padding included.
    for (uint32_t i = 0; i < w.records; ++i)
        walked += RenderCommandSize(exact.data() + walked);
    EXPECT_EQ(walked, m.offset) << name;
    // Room one byte short: the cursor must still advance to the full size so the caller learns how
    // much is needed, and must not write into the last byte it was given.
    std::vector<uint8_t> shortRoom(m.offset, 0xCD);
    BuildCursor s = BuildCursorOver(shortRoom.data(), m.offset - 1, 8);
    append(s);
    EXPECT_EQ(s.offset, m.offset) << name << ": the caller sees the size needed";
    EXPECT_EQ(shortRoom[m.offset - 1], 0xCD) << name;
}

// Builds a texture handle whose only meaningful fields are the default sampler settings the
// sampler and address block builders read: address, filter, anisotropy and LOD bias.
TextureHandle BlockTexture(uint8_t address, uint8_t filter, uint32_t anisotropy, float lod)
{
    TextureHandle t;
    t.currentDevice = 77;
    t.defaultAddress = address;
    t.defaultFilter = filter;
    t.defaultAnisotropy = anisotropy;
    t.defaultLodBias = lod;
    return t;
}
} // namespace

TEST_F(BlockTest, EveryAppenderWritesWhatItMeasured)
{
    RenderTargetObject target;
    // Its address is stored by the select-target record and serves as the world transform's owner
    // below.
    target.MakeTargetSet(nullptr, 2, 0);
    const uint8_t bones[3] = {4, 9, 2};
    const VertexBuffer* buffers[3] = {};
    const MaterialRenderState states[3] = {{1, 0, 0}, {3, 0, 3}, {1, 0, 5}};
    // A four-byte run of one defaults record for the call-run appender; it is also passed, cast,
    // where an index buffer is asked for, so those records carry a non-null pointer.
    const uint8_t run[4] = {RC_SET_RENDER_STATE_DEFAULTS, 0, 0, 0};
    BlockMeasureWrite("select target", [&](BuildCursor& c) { return AppendSelectTarget(c, &target); });
    BlockMeasureWrite("call run", [&](BuildCursor& c) { return AppendCallRun(c, 1, run); });
    // The table in PrimitiveTable shows both draw appenders accept types 0 to 5, so every call in
    // this loop yields a record to compare.
    for (uint32_t type = 0; type <= 5; ++type)
    {
        BlockMeasureWrite("primitives", [&](BuildCursor& c) { return AppendDrawPrimitives(c, type, 3, 7); });
        BlockMeasureWrite("indexed", [&](BuildCursor& c) { return AppendDrawIndexed(c, type, 30, 7); });
        // One to three bones, each with the bone list referenced or the first bone held inline,
        // since these change the skinned record's size.
        for (uint32_t n = 1; n <= 3; ++n)
            for (bool inlineFirst : {false, true})
                BlockMeasureWrite("skinned", [&](BuildCursor& c)
                                  { return AppendDrawSkinned(c, n, bones, inlineFirst, type, 6, 2); });
    }
    BlockMeasureWrite("shaders", [&](BuildCursor& c) { return AppendSetShaders(c, nullptr, nullptr); });
    BlockMeasureWrite("inline run", [&](BuildCursor& c) { return AppendInlineRun(c, 5); });
    BlockMeasureWrite("vertex streams",
                      [&](BuildCursor& c) { return AppendSetVertexStreams(c, nullptr, nullptr); });
    for (uint8_t n = 1; n <= 3; ++n)
        BlockMeasureWrite(
            "indexed streams", [&](BuildCursor& c)
            { return AppendSetIndexedStreams(c, 0, n, nullptr, (const IndexBuffer*)run, buffers); });
    BlockMeasureWrite(
        "shaders and stream", [&](BuildCursor& c)
        { return AppendShadersAndStream(c, nullptr, nullptr, nullptr, nullptr, (const IndexBuffer*)run); });
    // An id of 0 leaves the transform head short while a non-zero id adds a word, so both sizes
    // are measured.
    for (uint32_t id : {0u, 7u})
    {
        BlockMeasureWrite("world transform", [&](BuildCursor& c) { return AppendWorldTransform(c, &target, id); });
        BlockMeasureWrite("constant matrices", [&](BuildCursor& c) { return AppendConstantMatrices(c, id); });
    }
    BlockMeasureWrite("clear", [&](BuildCursor& c) { return AppendClear(c); });
    BlockMeasureWrite("viewport", [&](BuildCursor& c) { return AppendSetViewport(c); });
    for (uint32_t n = 1; n <= 3; ++n)
        BlockMeasureWrite("render states",
                          [&](BuildCursor& c) { return AppendSetRenderStates(c, states, n, nullptr); });
    // Blend modes 0 to 9 can expand to different numbers of render-state entries, so each is
    // measured separately.
    for (uint32_t mode = 0; mode < 10; ++mode)
        BlockMeasureWrite("blend", [&](BuildCursor& c) { return BuildBlendStates(c, mode); });
    // Records of different kinds in one append: the lambda returns the first record, and the size
    // walk must step across records of differing lengths.
    BlockMeasureWrite("a block",
                      [&](BuildCursor& c)
                      {
                          uint8_t* first = AppendClear(c);
                          AppendSetViewport(c);
                          AppendDrawPrimitives(c, 3, 0, 1);
                          BuildBlendStates(c, 1);
                          return first;
                      });
    // Storage from the measure.
    BuildCursor m = BuildCursorMeasure(16);
    AppendClear(m);
    // The block is sized from the measure and must come back 16-byte aligned, matching the
    // alignment the measuring cursor was given.
    uint8_t* block = AllocateBuiltBlock(m, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    qkFree(block);
    // A measure that appended nothing yields no block at all.
    EXPECT_EQ(AllocateBuiltBlock(BuildCursorMeasure(8), nullptr), nullptr);
}

// An id grows the head by a word and moves the payload past it; what executes the record finds the
// payload by its offset byte either way.
TEST_F(BlockTest, TransformRecordsKeepTheirIdAfterTheHead)
{
    struct Case
    {
        bool world;
        uint32_t id;
        // Offset of the matrix payload from the record's start, as the record's offset byte must
        // report it.
        uint32_t payloadAt;
    } cases[] = {{true, 0, rc::WT_PAYLOAD},
                 {true, 0x1234u, rc::WT_PAYLOAD + 4},
                 {false, 0, rc::CM_PAYLOAD},
                 {false, 9u, rc::CM_PAYLOAD + 4}};
    // Any address will do; the world record must keep exactly this pointer as its owner.
    const int owner = 0;
    for (const Case& k : cases)
    {
        std::vector<uint8_t> out(256, 0xCD);
        BuildCursor c = BuildCursorOver(out.data(), uint32_t(out.size()), 8);
        const uint8_t* r = k.world ? AppendWorldTransform(c, &owner, k.id) : AppendConstantMatrices(c, k.id);
        ASSERT_NE(r, nullptr);
        // 64 bytes is one 4x4 float matrix; the constant-matrices record carries 128, two such
        // matrices.
        const uint32_t payload = k.world ? 64u : 128u;
        // Size is head plus payload: a world record with id 0x1234 measures WT_PAYLOAD + 4 + 64.
        EXPECT_EQ(RenderCommandSize(r), k.payloadAt + payload) << k.id;
        EXPECT_EQ(r[rc::TR_PAYLOAD], k.payloadAt);
        if (k.id)
        {
            EXPECT_EQ(rcRead<uint32_t>(r, k.world ? rc::WT_ID : rc::CM_ID), k.id);
        }
        if (k.world)
        {
            EXPECT_EQ(rcPointer(r, rc::WT_OWNER), reinterpret_cast<const uint8_t*>(&owner));
        }
        float first[4];
        // The payload is read through the offset byte, the same way the record is found when
        // executed.
        std::memcpy(first, r + r[rc::TR_PAYLOAD], sizeof first);
        // A fresh matrix is identity, so its first row starts 1, 0.
        EXPECT_EQ(first[0], 1.0f); // identity until set
        EXPECT_EQ(first[1], 0.0f);
    }
}

TEST_F(BlockTest, PrimitiveTable)
{
    struct Row
    {
        uint32_t type;
        // The device primitive code the record stores, or -1 when the appender refuses the type.
        int device; // -1 rejected
        uint32_t vertices;
        int indexedDevice; // -1 rejected
    };
    // With five primitives the counts in the table follow per type: type 1 needs 10 vertices, type
    // 3 needs 15 and type 2 needs 6.
    const uint16_t n = 5;
    const Row rows[] = {{0, 1, 5, 1}, {1, 2, 10, 2},  {2, 3, 6, 3}, {3, 4, 15, 4},  {4, 5, 7, 5},
                        {5, 6, 7, 6}, {6, 5, 20, -1}, {7, 5, 0, 5}, {8, 5, 20, -1}, {9, -1, 0, -1}};
    for (const Row& r : rows)
    {
        uint8_t storage[32] = {};
        BuildCursor c = BuildCursorOver(storage, sizeof storage, 4);
        const uint8_t* d = AppendDrawPrimitives(c, r.type, 11, n);
        EXPECT_EQ(d != nullptr, r.device >= 0) << r.type;
        if (d)
        {
            EXPECT_EQ(d[rc::DP_TYPE], r.device) << r.type;
            EXPECT_EQ(rcRead<uint16_t>(d, rc::DP_COUNT), n);
            EXPECT_EQ(rcRead<uint32_t>(d, rc::DP_START), 11u);
            EXPECT_EQ(rcRead<uint32_t>(d, rc::DP_VERTICES), r.vertices) << r.type;
        }
        // The indexed record is written over the same storage with a fresh cursor, so a refusal
        // leaves that cursor's offset at 0.
        BuildCursor ci = BuildCursorOver(storage, sizeof storage, 4);
        const uint8_t* i = AppendDrawIndexed(ci, r.type, 12, n);
        EXPECT_EQ(i != nullptr, r.indexedDevice >= 0) << r.type;
        if (i)
        {
            EXPECT_EQ(i[rc::DI_TYPE], r.indexedDevice) << r.type;
            EXPECT_EQ(rcRead<uint16_t>(i, rc::DI_BASE), 0u);
            // The indexed record's index count equals the vertex count the plain draw computed for
            // the same type and count.
            EXPECT_EQ(rcRead<uint32_t>(i, rc::DI_INDICES), r.vertices) << r.type;
        }
        else
            EXPECT_EQ(ci.offset, 0u);
    }
    // Each call below must be refused without advancing a measuring cursor: zero primitives, zero
    // bones, two bones with no list, and type 6, which skinned draws reject.
    BuildCursor c = BuildCursorMeasure(4);
    EXPECT_EQ(AppendDrawPrimitives(c, 3, 0, 0), nullptr);
    EXPECT_EQ(AppendDrawIndexed(c, 3, 0, 0), nullptr);
    EXPECT_EQ(AppendDrawSkinned(c, 0, nullptr, false, 3, 0, 1), nullptr);
    EXPECT_EQ(AppendDrawSkinned(c, 2, nullptr, false, 3, 0, 1), nullptr);
    EXPECT_EQ(AppendDrawSkinned(c, 2, reinterpret_cast<const uint8_t*>("ab"), false, 6, 0, 1), nullptr);
    EXPECT_EQ(c.offset, 0u);
}

TEST_F(BlockTest, SkinnedDrawsPointAtTheListOrTheirOwnFirstBone)
{
    const uint8_t bones[3] = {4, 9, 2};
    uint8_t storage[64] = {};
    BuildCursor c = BuildCursorOver(storage, sizeof storage, 4);
    const uint8_t* listed = AppendDrawSkinned(c, 3, bones, false, 3, 6, 2);
    const uint8_t* own = AppendDrawSkinned(c, 3, bones, true, 3, 6, 2);
    ASSERT_TRUE(listed && own);
    for (const uint8_t* r : {listed, own})
    {
        // The bone byte holds count minus one, so three bones store 2, and the inline byte keeps
        // the first bone, 4.
        EXPECT_EQ(r[rc::DS_BONES], 2u); // count - 1
        EXPECT_EQ(r[rc::DS_INLINE], 4u);
        EXPECT_EQ(rcRead<uint16_t>(r, rc::DS_COUNT), 2u);
        EXPECT_EQ(rcRead<uint32_t>(r, rc::DS_START), 6u);
    }
    // The listed form points at the caller's bone array.
    EXPECT_EQ(rcPointer(listed, rc::DS_INDEX_LIST), bones);
    // The inline form points back into its own record at the byte holding the first bone.
    EXPECT_EQ(rcPointer(own, rc::DS_INDEX_LIST), own + rc::DS_INLINE);
}

TEST_F(BlockTest, ClearDefaultsAndRenderStatesAgainstAReference)
{
    uint8_t storage[64] = {};
    BuildCursor c = BuildCursorOver(storage, sizeof storage, 4);
    const uint8_t* clear = AppendClear(c);
    ASSERT_NE(clear, nullptr);
    // An appended clear defaults to colour 0xFF000000, depth 1, stencil 0 and flags 63, the six
    // low bits.
    EXPECT_EQ(rcRead<uint32_t>(clear, rc::CL_COLOUR), 0xFF000000u);
    EXPECT_EQ(rcRead<float>(clear, rc::CL_DEPTH), 1.0f);
    EXPECT_EQ(rcRead<uint32_t>(clear, rc::CL_STENCIL), 0u);
    EXPECT_EQ(rcRead<uint32_t>(clear, rc::CL_FLAGS), 63u);

    // Blend mode 0 expands to states; a reference already holding all of them leaves nothing.
    uint8_t full[128] = {};
    BuildCursor f = BuildCursorOver(full, sizeof full, 4);
    const uint8_t* blend = BuildBlendStates(f, 0);
    ASSERT_NE(blend, nullptr);
    // Each entry is 8 bytes, a value then the state slot it sets at offset 4; the reference is
    // indexed by slot, with 26 slots.
    const uint32_t count = blend[rc::RS_COUNT];
    ASSERT_GE(count, 2u);
    uint32_t reference[26] = {};
    for (uint32_t i = 0; i < count; ++i)
        reference[rcRead<uint32_t>(blend, rc::RS_ENTRIES + 8 * i + 4)] =
            rcRead<uint32_t>(blend, rc::RS_ENTRIES + 8 * i);
    BuildCursor none = BuildCursorMeasure(4);
    // When the reference already holds every value the blend mode sets, nothing is appended even
    // while measuring, and null comes back.
    EXPECT_EQ(BuildBlendStates(none, 0, reference), nullptr);
    EXPECT_EQ(none.offset, 0u);
    // One setting differing keeps only it.
    const uint32_t firstSlot = rcRead<uint32_t>(blend, rc::RS_ENTRIES + 4);
    // Flipping the low bit of one slot's value makes only that entry differ from the reference.
    reference[firstSlot] ^= 1;
    uint8_t one[64] = {};
    BuildCursor o = BuildCursorOver(one, sizeof one, 4);
    const uint8_t* kept = BuildBlendStates(o, 0, reference);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept[rc::RS_COUNT], 1);
    EXPECT_EQ(rcRead<uint32_t>(kept, rc::RS_ENTRIES + 4), firstSlot);
    // Twelve bytes: the single 8-byte entry and what precedes the entries in the record.
    EXPECT_EQ(o.offset, 12u);
}

TEST(SamplerSettingsTest, ValidationTable)
{
    struct Row
    {
        SamplerSettings in;
        uint8_t filter, anisotropy, address;
        float lod;
    };
    // Fields run address, filter, anisotropy, LOD bias: filter 0 becomes 1, anisotropy 0 becomes 1
    // and 32 clamps to 16, address 33 becomes 0 while 32 stays, bias -16 stays while 20 and -16.5
    // become 0, and filter 6 with no anisotropy falls back to 5.
    const Row rows[] = {
        {{0, 0, 0, 0, 0}, 1, 1, 0, 0},      {{0, 5, 0, 20, 0}, 5, 1, 0, 0}, {{0, 5, 0, -16, 0}, 5, 1, 0, -16},
        {{0, 5, 0, -16.5f, 0}, 5, 1, 0, 0}, {{33, 5, 0, 0, 0}, 5, 1, 0, 0}, {{32, 5, 0, 0, 0}, 5, 1, 32, 0},
        {{0, 5, 32, 0, 0}, 5, 16, 0, 0},    {{0, 6, 0, 0, 0}, 5, 1, 0, 0},  {{0, 6, 4, 0, 0}, 6, 4, 0, 0},
        {{0, 3, 16, 0, 0}, 3, 16, 0, 0},
    };
    for (const Row& r : rows)
    {
        SamplerSettings s = r.in;
        ValidateSamplerSettings(s);
        EXPECT_EQ(s.filter, r.filter) << int(r.in.filter) << " " << int(r.in.anisotropy);
        EXPECT_EQ(s.anisotropy, r.anisotropy) << int(r.in.anisotropy);
        EXPECT_EQ(s.address, r.address) << int(r.in.address);
        EXPECT_EQ(s.lodBias, r.lod) << r.in.lodBias;
    }
    // Indexed by filter number 1 to 6; row 0 only pads so k indexes directly, and filter 6 expands
    // to (3, 3, 2).
    const uint8_t triples[7][3] = {{1, 1, 0}, {1, 1, 0}, {2, 2, 0}, {1, 1, 1},
                                   {2, 2, 1}, {2, 2, 2}, {3, 3, 2}};
    for (uint8_t k = 1; k <= 6; ++k)
    {
        uint8_t t[3];
        SamplerFilterTriple(k, t);
        EXPECT_EQ(std::vector<uint8_t>(t, t + 3), std::vector<uint8_t>(triples[k], triples[k] + 3)) << int(k);
    }
}

TEST_F(BlockTest, SamplerBlocksHoldOnlyWhatDiffersFromDefaults)
{
    // Filter 5, address 0, no anisotropy and no bias validate to the defaults, so these textures
    // add only texture entries; stage 1 is left null.
    TextureHandle plain0 = BlockTexture(0, 5, 0, 0), plain1 = BlockTexture(0, 5, 0, 0);
    const TextureHandle* textures[16] = {&plain0, nullptr, &plain1};
    uint8_t out[256];
    uint32_t size = BuildSamplerBlock(textures, nullptr, 0, 3, out, sizeof out, false, 0, 0);
    ASSERT_GT(size, 0u);
    // Passing no output returns the same size, the measuring form of the call.
    EXPECT_EQ(BuildSamplerBlock(textures, nullptr, 0, 3, nullptr, 0, false, 0, 0), size);
    EXPECT_EQ(out[rc::SB_TEX], 2);
    EXPECT_EQ(out[rc::SB_FILTER] + out[rc::SB_ADDRESS] + out[rc::SB_LOD] + out[rc::SB_ANISO] +
                  out[rc::SB_BORDER],
              0);
    // The size byte counts 4-byte words.
    EXPECT_EQ(out[rc::SB_SIZE] * 4u, size);
    EXPECT_EQ(RenderCommandSize(out), size);
    // The stage indices list 0 and 2, skipping the null stage 1.
    EXPECT_EQ(out[rc::SB_INDICES], 0);
    EXPECT_EQ(out[rc::SB_INDICES + 1], 2);
    // Nothing included: no record.
    const TextureHandle* empty[16] = {};
    EXPECT_EQ(BuildSamplerBlock(empty, nullptr, 0, 4, out, sizeof out, false, 0, 0), 0u);
    // A skip mask of bits 0 and 2 removes both textured stages, leaving no record.
    EXPECT_EQ(BuildSamplerBlock(textures, nullptr, 0, 3, out, sizeof out, false, 0x5, 0), 0u); // both skipped

    // Anisotropic without anisotropy: filter 5, no anisotropy entry; with it: filter and anisotropy.
    TextureHandle anisoZero = BlockTexture(0, 6, 0, 0), aniso = BlockTexture(0, 6, 32, 20);
    const TextureHandle* two[16] = {&anisoZero, &aniso};
    size = BuildSamplerBlock(two, nullptr, 0, 2, out, sizeof out, false, 0, 0);
    EXPECT_EQ(out[rc::SB_FILTER], 1);
    EXPECT_EQ(out[rc::SB_ANISO], 1);
    EXPECT_EQ(out[rc::SB_LOD], 0); // 20 is out of range
    const uint8_t* idx = out + rc::SB_INDICES;
    // After the two texture stage indices come one index per filter entry, then one per anisotropy
    // entry.
    EXPECT_EQ(idx[2], 1); // the filter entry is stage 1's
    EXPECT_EQ(idx[3], 1); // so is the anisotropy entry
    // Values follow the four index bytes: the 3-byte filter triple, then the anisotropy byte.
    const uint32_t anisoByte = rc::SB_INDICES + 4 + 3;
    EXPECT_EQ(out[rc::SB_INDICES + 4], 3); // (3, 3, 2)
    EXPECT_EQ(out[anisoByte], 16);
    EXPECT_NE(out[rc::SB_BORDER] & 0x80, 0);

    // Forced categories appear for every stage.
    size = BuildSamplerBlock(textures, nullptr, 0, 3, out, sizeof out, true, 0, 0x1F);
    EXPECT_EQ(out[rc::SB_TEX], 3);
    for (uint32_t k : {rc::SB_FILTER, rc::SB_ADDRESS, rc::SB_LOD, rc::SB_ANISO})
        EXPECT_EQ(out[k], 3) << k;
    // The border byte keeps its count in the low seven bits and a flag in the top bit.
    EXPECT_EQ(out[rc::SB_BORDER] & 0x7F, 3);
    EXPECT_EQ(RenderCommandSize(out), size);
}

TEST_F(BlockTest, UpdateSamplerStageChangesOnlyEntriesItHas)
{
    // Texture a matches the defaults while b's filter 2 does not, so the block has a filter entry
    // for stage 1 only; c differs in every setting.
    TextureHandle a = BlockTexture(0, 5, 0, 0), b = BlockTexture(0, 2, 0, 0), c = BlockTexture(0x3F, 6, 8, 0);
    const TextureHandle* textures[16] = {&a, &b};
    uint8_t out[256];
    const uint32_t size = BuildSamplerBlock(textures, nullptr, 0, 2, out, sizeof out, false, 0, 0);
    ASSERT_EQ(out[rc::SB_FILTER], 1); // stage 1 only
    const std::vector<uint8_t> before(out, out + size);
    // Stage 5 has no entries in the record, so the update reports 0 and leaves every byte as it
    // was.
    EXPECT_EQ(UpdateSamplerStage(out, 5, &c, SamplerSettings{}), 0); // not in the record
    EXPECT_EQ(std::vector<uint8_t>(out, out + size), before);
    // Stage 0 had only a texture entry: its texture pointer changes, and c's other settings add
    // nothing because a record never grows in place.
    ASSERT_EQ(UpdateSamplerStageFromTexture(out, &c, 0), 1);
    // Stage 0 had texture entries only: its texture changes, nothing is added.
    for (uint32_t k = rc::SB_TEX; k <= rc::SB_SIZE; ++k)
        EXPECT_EQ(out[k], before[k]) << k;
    // Index bytes (two texture, one filter) and the 3-byte filter triple take 6 bytes after
    // SB_INDICES; adding 3 and masking rounds up to the next 4-byte boundary, where the texture
    // pointers begin.
    const uint32_t valuesAt = (rc::SB_INDICES + 2 + 1 + 3 + 3u) & ~3u;
    EXPECT_EQ(rcRead<const TextureHandle*>(out, valuesAt), &c);
    // Stage 1 already has a filter entry, so its triple is rewritten to (3, 3, 2); it had no
    // anisotropy entry, so the 4 is not added and the size is unchanged.
    ASSERT_EQ(UpdateSamplerStage(out, 1, &c, SamplerSettings{0, 6, 4, 0, 0}), 1);
    EXPECT_EQ(out[rc::SB_INDICES + 3], 3); // stage 1's filter triple now (3, 3, 2)
    EXPECT_EQ(out[rc::SB_INDICES + 5], 2);
    EXPECT_EQ(out[rc::SB_SIZE] * 4u, size);
}

TEST_F(BlockTest, AddressBlocksFollowTheCachedBits)
{
    TextureHandle a = BlockTexture(0, 5, 0, 0);
    const TextureHandle* textures[16] = {&a};
    uint8_t cached = 0;
    uint8_t out[256];
    // Only bits for the two stages count: 0x4 has both low bits clear, like the cache, so no block
    // is built.
    EXPECT_EQ(BuildAddressBlock(0x4, textures, 2, &cached, out, sizeof out), 0u); // low bits equal
    const uint32_t measured = BuildAddressBlock(0x1, textures, 2, &cached, nullptr, 0);
    ASSERT_GT(measured, 0u);
    // Measuring returns the size but leaves the cached bits for the write to update.
    EXPECT_EQ(cached, 0); // measuring leaves the cache
    EXPECT_EQ(BuildAddressBlock(0x1, textures, 2, &cached, out, sizeof out), measured);
    EXPECT_EQ(cached, 1);
    // Both stages get texture, address and filter entries even though stage 1's texture is null.
    EXPECT_EQ(out[rc::SB_TEX], 2);
    EXPECT_EQ(out[rc::SB_ADDRESS], 2);
    EXPECT_EQ(out[rc::SB_FILTER], 2);
    // With the cache now holding 0x1, the same request finds nothing to change.
    EXPECT_EQ(BuildAddressBlock(0x1, textures, 2, &cached, out, sizeof out), 0u);
}

TEST(GaussianKernelTest, TapsAndWeights)
{
    for (uint32_t n : {1u, 3u, 4u, 5u, 8u})
        for (bool vertical : {false, true})
        {
            // One tap past the n requested is filled with -7 to catch a write past the room.
            std::vector<float> storage(4 * (n + 1), -7.0f);
            auto* taps = reinterpret_cast<float(*)[4]>(storage.data());
            if (vertical)
                BuildGaussianKernelSampled(taps, n, 0.25f, 2.0f);
            else
                BuildGaussianKernel(taps, n, 0.25f, 2.0f);
            double sum = 0, raw = 0;
            for (uint32_t i = 0; i < n; ++i)
                raw += std::exp(-std::pow(double(i) - double(n / 2), 2) / 2) / std::sqrt(2 * M_PI);
            for (uint32_t i = 0; i < n; ++i)
            {
                const double k = double(i) - double(n / 2);
                // Offsets scale by 0.25 times 2.0: with n = 5, tap 0 has k = -2 and offset -1.0,
                // in x for the plain kernel and in y for the sampled one.
                EXPECT_FLOAT_EQ(taps[i][vertical ? 1 : 0], float(k * 0.25 * 2.0)) << n;
                EXPECT_EQ(taps[i][vertical ? 0 : 1], 0.0f);
                EXPECT_EQ(taps[i][3], 0.0f);
                EXPECT_NEAR(taps[i][2], std::exp(-k * k / 2) / std::sqrt(2 * M_PI) / raw, 1e-6)
                    << n << " " << i;
                sum += taps[i][2];
            }
            EXPECT_NEAR(sum, 1.0, 1e-6) << n;
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(taps[n][c], -7.0f) << n << ": a tap past the room";
        }
}

TEST(RecordListTest, BlockOfThreeListsSplitsEachList)
{
    // Lists: 0 = 2 others + 3 draws, 1 empty, 2 = 1 other + 1 draw.
    std::vector<uint8_t> block(512, 0);
    BuildCursor c = BuildCursorOver(block.data() + 16, 496, 4);
    const uint8_t* a = AppendSetViewport(c);
    const uint8_t* b = AppendClear(c);
    AppendDrawPrimitives(c, 3, 0, 1);
    AppendDrawPrimitives(c, 3, 3, 1);
    AppendDrawPrimitives(c, 3, 6, 1);
    const uint8_t* list2 = block.data() + 16 + c.offset;
    const uint8_t* e = AppendSetViewport(c);
    const uint8_t* f = AppendDrawIndexed(c, 3, 0, 1);
    // Head bytes 0 to 2 hold the other-record counts of lists 0 to 2 and bytes 4 to 6 their draw
    // counts; list 1 stays empty.
    block[0] = 2, block[4] = 3;
    block[2] = 1, block[6] = 1;
    // List 2's offset from the block start goes in bytes 10 and 11, and the block's total size in
    // bytes 12 to 15; list 0 starts right after the 16-byte head.
    const uint16_t offset2 = uint16_t(list2 - block.data());
    std::memcpy(block.data() + 10, &offset2, 2);
    const uint32_t size = uint32_t(16 + c.offset);
    std::memcpy(block.data() + 12, &size, 4);

    // 2 + 3 others and draws in list 0 plus 1 + 1 in list 2 make 7.
    EXPECT_EQ(CountBlockRecords(block.data()), 7u);
    EXPECT_EQ(FindRecord(block.data(), RC_DRAW_INDEXED), f); // in list 2
    EXPECT_EQ(FindRecord(block.data(), RC_CLEAR), b);

    const uint8_t* pointers[8] = {};
    RecordRun runs[4] = {};
    uint32_t pointerCount = 0;
    // With no arrays the call only counts: two runs needing seven pointers.
    EXPECT_EQ(SplitRecordRuns(block.data(), nullptr, 0, nullptr, 0, &pointerCount), 2u);
    EXPECT_EQ(pointerCount, 7u);
    // Six slots are too few for seven pointers, so the run count still comes back but no pointer
    // is written.
    EXPECT_EQ(SplitRecordRuns(block.data(), pointers, 6, runs, 4, &pointerCount), 2u); // too few pointers
    EXPECT_EQ(pointers[0], nullptr);
    ASSERT_EQ(SplitRecordRuns(block.data(), pointers, 8, runs, 4, &pointerCount), 2u);
    EXPECT_EQ(runs[0].first, pointers);
    EXPECT_EQ(runs[0].others, 2);
    EXPECT_EQ(runs[0].draws, 3);
    // A run's key is the address of its last other record shifted right by 3 and cut to 24 bits: b
    // for list 0, e for list 2.
    EXPECT_EQ(runs[0].key, uint32_t(reinterpret_cast<uintptr_t>(b) >> 3) & 0xFFFFFFu);
    EXPECT_EQ(runs[1].first, pointers + 5);
    EXPECT_EQ(runs[1].others, 1);
    EXPECT_EQ(runs[1].draws, 1);
    EXPECT_EQ(runs[1].key, uint32_t(reinterpret_cast<uintptr_t>(e) >> 3) & 0xFFFFFFu);
    // Pointers hold each run's others, then its draws: a, b, three draws, then e and f.
    EXPECT_EQ(pointers[0], a);
    EXPECT_EQ(pointers[5], e);
    EXPECT_EQ(pointers[6], f);
}

TEST(RecordListTest, RunsFindAndStateLists)
{
    // A block of one list: 16-byte head, list 0 after it.
    std::vector<uint8_t> block(256, 0);
    BuildCursor c = BuildCursorOver(block.data() + 16, 240, 4);
    const uint8_t* viewport = AppendSetViewport(c);
    const uint8_t* d1 = AppendDrawPrimitives(c, 3, 0, 1);
    AppendDrawPrimitives(c, 3, 3, 1);
    const uint8_t* call = AppendCallRun(c, 1, viewport);
    AppendClear(c);
    const uint8_t* d3 = AppendDrawIndexed(c, 3, 0, 2);
    // Counts for list 0 only: viewport, call and clear are others; the three draws are interleaved
    // among them.
    block[0] = 3; // other records
    block[4] = 3; // draw records
    // The search walks past the call without entering its target, so the clear found is the record
    // after it.
    EXPECT_EQ(FindRecord(block.data(), RC_CLEAR), call + RenderCommandSize(call));
    EXPECT_EQ(FindRecord(block.data(), RC_DRAW_INDEXED), d3);
    EXPECT_EQ(FindRecord(block.data(), RC_SET_SHADERS), nullptr);

    const uint8_t* pointers[8] = {};
    RecordRun runs[4] = {};
    uint32_t pointerCount = 0;
    // This form takes a list start and record count directly; a draw followed by an other record
    // starts a new run, giving two runs over six pointers.
    EXPECT_EQ(SplitRecordRuns(block.data() + 16, c.records, nullptr, 0, nullptr, 0, &pointerCount), 2u);
    EXPECT_EQ(pointerCount, 6u);
    ASSERT_EQ(SplitRecordRuns(block.data() + 16, c.records, pointers, 8, runs, 4, &pointerCount), 2u);
    EXPECT_EQ(runs[0].first, pointers);
    EXPECT_EQ(runs[0].others, 1);
    EXPECT_EQ(runs[0].draws, 2);
    EXPECT_EQ(pointers[1], d1);
    EXPECT_EQ(runs[1].first, pointers + 3);
    EXPECT_EQ(runs[1].others, 2);
    EXPECT_EQ(runs[1].draws, 1);
    // A call of one record is listed as the record it calls, so the viewport appears again here.
    EXPECT_EQ(pointers[3], viewport); // the call of one record gives its target
    EXPECT_EQ(runs[0].key, uint32_t(reinterpret_cast<uintptr_t>(viewport) >> 3) & 0xFFFFFFu);
    // Run 1's key comes from the clear, its last other record, at pointer 4.
    EXPECT_EQ(runs[1].key, uint32_t(reinterpret_cast<uintptr_t>(pointers[4]) >> 3) & 0xFFFFFFu);

    const uint8_t head[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    // 1 + 2 + 3 others and 4 + 5 + 6 draws make 21.
    EXPECT_EQ(CountBlockRecords(head), 21u);

    RenderStateList from = {}, to = {};
    from.count = 3;
    from.settings[2] = {5, 6, 7};
    from.trailing[1] = 9;
    // Copying carries the count, each setting's three fields and the trailing values.
    CopyRenderStateList(to, from);
    EXPECT_EQ(to.count, 3u);
    EXPECT_EQ(to.settings[2].parameter, 7u);
    EXPECT_EQ(to.trailing[1], 9u);
    // Clearing zeroes the count and the trailing values as well.
    ClearRenderStateList(to);
    EXPECT_EQ(to.count, 0u);
    EXPECT_EQ(to.trailing[1], 0u);
}
