// Reflection records: opening checked against the image, compiled offsets and layout.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/ReflectionRecord.h"
#include "support/RecordImage.h"

namespace
{

// Two entries with no compiled offset yet: a byte, and a float that also carries a metadata block.
const std::vector<RecordEntryDef> kTwoUnplaced = {
    {"m_byte", PK_UINT8, 1, 255, 0, false},
    {"m_float", PK_FLOAT, 1, 255, 0, true},
};

} // namespace

TEST(ReflectionRecord, LayoutPlacesUnplacedEntriesAfterCompiledFields)
{
    RecordImage image(kTwoUnplaced, 4);
    ReflectionRecordView view{};
    // Opened against 5 compiled bytes at alignment 4; until layout, the data size is just those 5
    // bytes.
    ASSERT_TRUE(image.Open(&view, 5, 4));
    EXPECT_EQ(ReflectionDataSize(&view), 5u);
    // Layout puts m_byte at 5, aligns m_float up from 6 to 8, and ends at 12, already a multiple
    // of the alignment 4.
    ASSERT_TRUE(LayoutReflectionRecord(&view));
    EXPECT_EQ(image.Offset(0), 5u);
    EXPECT_EQ(image.Offset(1), 8u);
    EXPECT_EQ(ReflectionDataSize(&view), 12u);
    EXPECT_EQ(ReflectionDataAlignment(&view), 4u);
}

TEST(ReflectionRecord, CompiledOffsetNeedsTheSameKind)
{
    RecordImage image(kTwoUnplaced, 4);
    ReflectionRecordView view{};
    ASSERT_TRUE(image.Open(&view, 16, 4));
    // The packed value is the kind in the low bits and the byte offset above bit 16. m_float
    // matches its kind and fits inside the 16 compiled bytes, so the offset is taken.
    EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_float"), PK_FLOAT | (12u << 16)), 1);
    EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_byte"), PK_INT8 | (4u << 16)), 0); // kind differs
    // A name the record lacks is not taken either.
    EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_other"), PK_INT8 | (4u << 16)), 0);
    // A refused offset leaves the entry unplaced until layout.
    EXPECT_EQ(image.Offset(0), kUnplacedOffset);
    ASSERT_TRUE(LayoutReflectionRecord(&view));
    EXPECT_EQ(image.Offset(1), 12u);
    EXPECT_EQ(image.Offset(0), 16u); // placed after the compiled fields
    // m_byte ends at 17, which rounds up to 20.
    EXPECT_EQ(ReflectionDataSize(&view), 20u);
}

TEST(ReflectionRecord, CompiledOffsetsOutsideTheDataOrMisalignedAreNotTaken)
{
    RecordImage image({{"m_float", PK_FLOAT, 1, 255, 0, false},
                       {"m_text", PK_STRING, 200, 255, 0, false},
                       {"m_word", PK_UINT32, 1, 255, 0, false}},
                      8);
    ReflectionRecordView view{};
    // 16 compiled bytes at alignment 4; each offset below must fit inside them at its kind's
    // alignment.
    ASSERT_TRUE(image.Open(&view, 16, 4));
    EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_float"), PK_FLOAT | (6u << 16)), 0);  // misaligned
    EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_text"), PK_STRING | (8u << 16)), 0);  // 200 bytes at 8
    EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_word"), PK_UINT32 | (16u << 16)), 0); // past the end
    // m_word at 12 ends exactly at 16, so it is taken.
    EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_word"), PK_UINT32 | (12u << 16)), 1);
    ASSERT_TRUE(LayoutReflectionRecord(&view));
    EXPECT_EQ(image.Offset(0), 16u); // placed after the compiled fields instead
    EXPECT_EQ(image.Offset(1), 20u);
    EXPECT_EQ(image.Offset(2), 12u);
    // m_float fills 16 to 20 and the 200-byte string 20 to 220, already a multiple of 4.
    EXPECT_EQ(ReflectionDataSize(&view), 220u);
}

// Each case pairs a kind and flags with the byte size the entry must end up with. The unknown
// flags 0x100 and 0x200 widen nothing, and resource flags on a float are ignored.
TEST(ReflectionRecord, ResourceAndCurveLayoutsGrowWithTheirFlags)
{
    struct Case
    {
        uint8_t kind;
        uint32_t flags;
        uint32_t bytes;
    };
    const uint32_t extended = uint32_t(sizeof(ResourceRefExtended));
    const Case cases[] = {
        {PK_RESOURCE, 0, uint32_t(sizeof(ResourceRef))},
        {PK_RESOURCE, kParamFlagResourceNamed, uint32_t(sizeof(ResourceRef)) + kResourceRefNameSize},
        {PK_RESOURCE, kParamFlagResourceFloats, extended},
        {PK_RESOURCE, kParamFlagResourceSecond, extended},
        {PK_RESOURCE, kParamFlagResourceFloats | kParamFlagResourceNamed, extended + kResourceRefNameSize},
        {PK_RESOURCE, 0x100 | 0x200, uint32_t(sizeof(ResourceRef))},
        {PK_CURVE, 0, uint32_t(sizeof(CurveRef))},
        {PK_CURVE, kParamFlagCurvePair, 2 * uint32_t(sizeof(CurveRef))},
        {PK_FLOAT, kParamFlagResourceFloats, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " flags " << c.flags);
        RecordImage image(
            {{"m_ref", c.kind, 1, 255, c.flags, false}, {"m_after", PK_UINT32, 1, 255, 0, false}}, 4);
        ReflectionRecordView view{};
        // 256 compiled bytes at alignment 8, so compiled offset 0 is inside the data and aligned.
        ASSERT_TRUE(image.Open(&view, 256, 8));
        // A compiled field has the plain layout: a widened entry gets its own room after the fields.
        const bool widened = c.bytes != GetParamKindTable()[c.kind].size;
        // Passing the kind alone asks for compiled offset 0.
        EXPECT_EQ(SetCompiledOffset(&view, qkNameHash("m_ref"), c.kind), widened ? 0 : 1);
        ASSERT_TRUE(LayoutReflectionRecord(&view));
        EXPECT_EQ(image.Offset(0), widened ? 256u : 0u);
        // m_after goes right behind a widened entry, or at 256 when m_ref is compiled. The
        // expectation assumes 256 + c.bytes is already aligned for a UINT32.
        EXPECT_EQ(image.Offset(1), widened ? 256u + c.bytes : 256u);
        ReflectedParam p{};
        // With a null data base, the descriptor still gives the entry's size, which must match the
        // case.
        ASSERT_EQ(view.list.GetByIndex(&p, 0, nullptr), 1);
        EXPECT_EQ(p.Size(), c.bytes);
    }
}

TEST(ReflectionRecord, ListFindsEntriesAndFillsDescriptors)
{
    RecordImage image({{"m_byte", PK_UINT8, 1, 255, 0x10, false},
                       {"m_bit", PK_FLAG_BIT, 1, 3, 0, false},
                       {"m_name", PK_STRING, 24, 255, 0, true}},
                      8);
    ReflectionRecordView view{};
    // No compiled bytes, so layout places all three entries from 0.
    ASSERT_TRUE(image.Open(&view, 0, 4));
    ASSERT_TRUE(LayoutReflectionRecord(&view));
    uint8_t data[64] = {};
    ReflectedParam p{};
    ASSERT_EQ(view.list.FindByHash(&p, qkNameHash("m_bit"), data), 1);
    // Bit index 3 gives the mask 1 << 3 = 8.
    EXPECT_EQ(p.bitMask, 8u);
    EXPECT_EQ(p.kindHash, ParamKindHash::FlagBit);
    ASSERT_EQ(view.list.FindByHash(&p, qkNameHash("m_byte"), data), 1);
    EXPECT_EQ(p.flags, 0x10u);
    // The bit field 255 marks a non-bit entry, whose mask covers all 32 bits.
    EXPECT_EQ(p.bitMask, 0xFFFFFFFFu);
    EXPECT_EQ(p.extra, nullptr);
    ASSERT_EQ(view.list.FindByHash(&p, qkNameHash("m_name"), data), 1);
    EXPECT_EQ(p.count, 24u);
    // The metadata block sits in the image's last 16 bytes.
    EXPECT_EQ(p.extra, image.bytes.data() + image.bytes.size() - 16);
    // The value pointer is the data base plus the entry's laid-out offset.
    EXPECT_EQ(static_cast<uint8_t*>(p.value) - data, image.Offset(2));
    EXPECT_EQ(view.list.FindByHash(&p, qkNameHash("m_none"), data), 0);
    // Index 3 is past the three entries.
    EXPECT_EQ(view.list.GetByIndex(&p, 3, data), 0);
    // GetRecordEntry reads an entry by index, giving its name and kind hashes.
    ReflectionRecordEntry e = GetRecordEntry(&view, 2);
    EXPECT_EQ(e.nameHash, qkNameHash("m_name"));
    EXPECT_EQ(e.kindHash, ParamKindHash::String);
}

TEST(ReflectionRecord, EmptyRecordOpensAndFindsNothing)
{
    // With no entries, opening and layout succeed and the size stays at the 8 compiled bytes.
    RecordImage image({}, 0);
    ReflectionRecordView view{};
    ASSERT_TRUE(image.Open(&view, 8, 4));
    ASSERT_TRUE(LayoutReflectionRecord(&view));
    EXPECT_EQ(ReflectionDataSize(&view), 8u);
    ReflectedParam p{};
    // Even with an empty index, a lookup must answer not found.
    EXPECT_EQ(view.list.FindByHash(&p, 1, nullptr), 0);
    EXPECT_EQ(view.list.GetByIndex(&p, 0, nullptr), 0);
}

// Each case damages a fresh image in one way. Opening must refuse it and leave every byte as it
// was, so no header word is written before all checks pass.
TEST(ReflectionRecord, DamagedRecordsAreRefusedUntouched)
{
    struct Case
    {
        const char* what;
        void (*damage)(RecordImage&);
    };
    const Case cases[] = {
        {"count beyond the image", [](RecordImage& r) { r.Put32(kReflectionEntryCountAt, 1000); }},
        {"count beyond the index", [](RecordImage& r) { r.Put32(kReflectionEntryCountAt, 4); }},
        {"entry array outside", [](RecordImage& r) { r.Put32(kReflectionEntriesAt, 0xFFFFFFF0u); }},
        {"no entry array", [](RecordImage& r) { r.Put32(kReflectionEntriesAt, 0); }},
        {"index outside",
         [](RecordImage& r) { r.Put32(kReflectionHashIndexAt, static_cast<uint32_t>(r.bytes.size())); }},
        {"slot count not a power of two", [](RecordImage& r) { r.Put32(kReflectionSlotCountAt, 3); }},
        {"slot count huge", [](RecordImage& r) { r.Put32(kReflectionSlotCountAt, 0x80000000u); }},
        {"slot names no entry", [](RecordImage& r) { r.Put16(r.IndexAt(), 7); }},
        {"negative slot", [](RecordImage& r) { r.Put16(r.IndexAt() + 2, 0x8000); }},
        {"index misses an entry",
         [](RecordImage& r)
         {
             // Every slot is set to 0xFFFF, so the index leads to neither entry.
             for (uint32_t s = 0; s < 4; ++s)
                 r.Put16(r.IndexAt() + s * 2, 0xFFFF);
         }},
        {"unknown kind", [](RecordImage& r) { r.bytes[r.EntryAt(1) + 6] = PK_COUNT; }},
        {"bit index 32", [](RecordImage& r) { r.bytes[r.EntryAt(0) + 13] = 32; }},
        {"metadata outside",
         [](RecordImage& r) { r.Put32(r.EntryAt(1) + 16, static_cast<uint32_t>(r.bytes.size()) - 2); }},
        // Arrays over the header words written at open, or over each other.
        {"entry array over the header", [](RecordImage& r) { r.Put32(kReflectionEntriesAt, 48); }},
        {"index over the header", [](RecordImage& r) { r.Put32(kReflectionHashIndexAt, 76); }},
        {"index over the entries", [](RecordImage& r) { r.Put32(kReflectionHashIndexAt, r.EntryAt(1)); }},
        {"entries over the index",
         [](RecordImage& r) { r.Put32(kReflectionEntriesAt, r.IndexAt() - kReflectionEntrySize - 4); }},
        {"entry array misaligned", [](RecordImage& r) { r.Put32(kReflectionEntriesAt, r.EntryAt(0) + 2); }},
        {"index misaligned", [](RecordImage& r) { r.Put32(kReflectionHashIndexAt, r.IndexAt() + 1); }},
        {"float metadata misaligned", [](RecordImage& r) { r.Put32(r.EntryAt(1) + 16, r.ExtraAt(1) + 2); }},
        {"float offset misaligned", [](RecordImage& r) { r.Put16(r.EntryAt(1) + 4, 6); }},
    };
    for (const Case& c : cases)
    {
        RecordImage image(kTwoUnplaced, 4);
        c.damage(image);
        // Copied before opening, to show that a refused open wrote nothing.
        const std::vector<uint8_t> before = image.bytes;
        ReflectionRecordView view{};
        EXPECT_FALSE(image.Open(&view, 5, 4)) << c.what;
        EXPECT_EQ(image.bytes, before) << c.what;
    }
    // A buffer one byte short of the header, given straight to OpenReflectionRecord with compiled
    // size 0.
    std::vector<uint8_t> tiny(kReflectionHeaderSize - 1, 0);
    ReflectionRecordView view{};
    EXPECT_FALSE(OpenReflectionRecord(&view, tiny.data(), tiny.size(), GetParamKindTable(), 0, 4));
}

TEST(ReflectionRecord, LayoutRefusesValuesOutsideTheData)
{
    {
        // A stored offset that no layout produced, far beyond the data.
        RecordImage image(kTwoUnplaced, 4);
        // An offset of 4000 lies far beyond the 8 compiled bytes.
        image.Put16(image.EntryAt(0) + 4, 4000);
        ReflectionRecordView view{};
        ASSERT_TRUE(image.Open(&view, 8, 4));
        EXPECT_FALSE(LayoutReflectionRecord(&view));
        // The refused layout leaves the data size at the compiled 8 bytes.
        EXPECT_EQ(ReflectionDataSize(&view), 8u);
    }
    {
        // Placement past the 16-bit offsets.
        RecordImage image({{"m_names", PK_NAMED_VALUE, 255, 255, 0, false},
                           {"m_more", PK_NAMED_VALUE, 255, 255, 0, false},
                           {"m_most", PK_NAMED_VALUE, 255, 255, 0, false},
                           {"m_last", PK_NAMED_VALUE, 255, 255, 0, false},
                           {"m_fifth", PK_NAMED_VALUE, 255, 255, 0, false}, // at 65280: still fits
                           {"m_over", PK_NAMED_VALUE, 1, 255, 0, false}},
                          8);
        // The first four 255-element entries take 65280 bytes, 16320 each, so the fifth starts at
        // 65280, still a 16-bit offset. m_over would start at 81600, which no 16-bit offset holds,
        // so the layout is refused.
        ReflectionRecordView view{};
        ASSERT_TRUE(image.Open(&view, 0, 4));
        EXPECT_FALSE(LayoutReflectionRecord(&view));
    }
}
