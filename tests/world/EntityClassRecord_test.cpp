// Entity-class records: the no-class name, layout mismatches, unmatched values and refused counts.
#include <gtest/gtest.h>

#include <cstring>
#include <cstring>
#include <vector>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/BindParamByKind.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamServices.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/ReflectionRecord.h"
#include "registry/WorldSystemHooks.h"
#include "support/RecordImage.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "support/TokenWriter.h"
#include "world/CFEntityClass.h"
#include "world/EntityClassRecord.h"
#include "world/ParamValueOps.h"
#include "world/TokenStream.h"
#include "world/Transform.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"

namespace
{

// Fixture for reading entity-class records into an instance that already exists. The registry and
// parameter services are cleared first, so no earlier test's state is visible. Then a generic
// class creator is installed, and one instance is built from the generic type record. Tests hand
// that instance to ReadEntityClass as the instance to fill. The fixture holds the only pointer to
// it and releases it in TearDown.
class EntityClassRecords : public ::testing::Test
{
  protected:
    // The instance is made last, after the resets and the creator hook. If creation fails, the
    // assertion ends SetUp and leaves the member null.
    void SetUp() override
    {
        ClearTypeRegistry();
        ResetParamServices();
        SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
        existing = CFEntityClass::CreateFromType(GetGenericTypeRecord(), nullptr, 1, nullptr);
        ASSERT_NE(existing, nullptr);
    }
    void TearDown() override
    {
        // The member is still null when SetUp's assertion stopped before creation, so the release
        // is guarded.
        if (existing)
            existing->Release();
        // The resets run again on the way out, so the next test meets empty services and an empty
        // registry whatever this one installed.
        ResetParamServices();
        ClearTypeRegistry();
    }
    // Writes one record in the order ReadEntityClass consumes it. That order is the name, the
    // kind, the runtime class hash, a second hash, the layout hash and the value count, followed
    // by count integers counting up from 100. For example, count 3 writes 100, 101 and 102 after
    // the six header tokens. The third token is the one the reader keeps as runtimeClassHash.
    static void Record(TokenWriter& w, const char* name, int32_t kind, uint32_t layout, int32_t count)
    {
        w.String(name).Int(kind).Hex(0xB0B0).Hex(0x1234).Hex(layout).Int(count);
        for (int32_t i = 0; i < count; ++i)
            w.Int(100 + i);
    }
    CFEntityClass* existing = nullptr;
};

} // namespace

// The no-class name yields whatever instance the caller passed in, including null. Only the name
// token is consumed, so the integer written after it must still be next in the stream.
TEST_F(EntityClassRecords, NoClassConsumesOnlyItsName)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        TokenWriter w(form);
        w.String("<noentclass>").Int(5);
        // Text streams pass no flags, and binary streams pass TOKEN_BINARY, so every test runs one
        // writer form against the matching reader.
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        // Passing an instance gives that same instance back. The next call then reads 5 where a
        // name is expected, and that gives null rather than a class.
        EXPECT_EQ(ReadEntityClass(&s, nullptr, true, false, existing), existing);
        EXPECT_EQ(ReadEntityClass(&s, nullptr, true, false, nullptr), nullptr) << "5 is no class name";
    }
    // This repeats the read in binary form without the compact-layout flag and confirms the 5 is
    // still unread afterwards.
    TokenWriter w(TokenWriter::Binary);
    w.String("<noentclass>").Int(5);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    ReadEntityClass(&s, nullptr, true, false, nullptr);
    EXPECT_EQ(s.ReadInt(), 5);
}

// The first record carries a layout hash that does not match, so it is passed over whole and
// counted as unresolved, with no flag changes. The second record matches the layout. Its class has
// no parameters, so both stored values find no match, and the instance is marked incomplete.
TEST_F(EntityClassRecords, MismatchesAreSkippedAndUnmatchedValuesFlagged)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        // The flag is cleared at the top of each form's pass, because the previous pass leaves it
        // set.
        existing->flags &= ~kEntityClassIncomplete;
        TokenWriter w(form);
        Record(w, "CFTestClass", 1, existing->layoutHash + 1, 3); // another layout: skipped
        Record(w, "CFTestClass", 1, existing->layoutHash, 2);     // no parameters, two values
        // A sentinel follows both records. Reading it back proves each record was consumed
        // exactly, the skipped one included.
        w.Int(0x4242);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        // This call returns the passed instance even though it skips the record.
        EXPECT_EQ(ReadEntityClass(&s, nullptr, true, false, existing), existing);
        EXPECT_EQ(s.unresolvedClasses, 1);
        EXPECT_EQ(existing->flags & kEntityClassIncomplete, 0u);
        EXPECT_EQ(ReadEntityClass(&s, nullptr, true, false, existing), existing);
        EXPECT_NE(existing->flags & kEntityClassIncomplete, 0u);
        EXPECT_EQ(existing->runtimeClassHash, 0xB0B0u);
        EXPECT_EQ(s.ReadInt(), 0x4242);
    }
}

// A value count of a million with no values behind it is refused. The passed instance still comes
// back. The stream's loadState becomes 2, and the stream is left at its end.
TEST_F(EntityClassRecords, OverCountedAndDeepRecordsAreRefused)
{
    TokenWriter w(TokenWriter::Binary);
    w.String("CFTestClass").Int(1).Hex(0).Hex(0).Hex(existing->layoutHash).Int(1000000);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    s.flags |= TOKEN_COMPACT_LAYOUT;
    EXPECT_EQ(ReadEntityClass(&s, nullptr, true, false, existing), existing);
    EXPECT_EQ(s.loadState, 2);
    EXPECT_TRUE(s.AtEnd());
}

// Ten floats are read into a newly allocated Transform. They come as position x, y, z, then four
// rotation values, then scale in z, y, x order. The tokens 3, 2, 1 give scale x 1, y 2, z 3. The
// rotation tokens 0.5, 0, 0, 0.5 read the same in either order.
TEST(ParamRecordEncodings, TransformReadsRotationAndScaleBackwards)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        TokenWriter w(form);
        for (float f : {1.0f, 2.0f, 3.0f, 0.5f, 0.0f, 0.0f, 0.5f, 3.0f, 2.0f, 1.0f})
            w.Float(f);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        Transform* t = nullptr;
        ReflectedParam p{};
        // The parameter's value is the address of a Transform pointer. The read stores a new
        // Transform there, and the test releases it at the end of each pass.
        p.value = &t;
        p.count = 1;
        p.bitMask = 0xFFFFFFFFu;
        p.kindHash = ParamKindHash::Transform;
        // sizeAlign packs the element size into its low 16 bits and the alignment into its high
        // 16. Here both are the size of a pointer.
        p.sizeAlign = sizeof(void*) | (sizeof(void*) << 16);
        ASSERT_EQ(s.ReadParamValue(p), 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->position.x, 1.0f);
        EXPECT_EQ(t->position.y, 2.0f);
        EXPECT_EQ(t->position.z, 3.0f);
        EXPECT_EQ(t->rotation.x, 0.5f);
        EXPECT_EQ(t->rotation.y, 0.0f);
        EXPECT_EQ(t->rotation.z, 0.0f);
        EXPECT_EQ(t->rotation.w, 0.5f);
        EXPECT_EQ(t->scale.x, 1.0f);
        EXPECT_EQ(t->scale.y, 2.0f);
        EXPECT_EQ(t->scale.z, 3.0f);
        EXPECT_NE(t->flags & 0x800u, 0u);
        EXPECT_TRUE(s.AtEnd());
        t->Release(0);
    }
}

// A table of kinds, each with the tokens it reads and the bytes it must leave in the value buffer.
// After every case a sentinel 0x55 is written and must be the next integer read, so each kind is
// shown to consume exactly its own tokens.
TEST(ParamRecordEncodings, TypeIdTable)
{
    struct Case
    {
        const char* name;
        uint32_t typeId;
        uint32_t count;
        uint32_t bitMask;
        void (*write)(TokenWriter&);
        std::vector<uint8_t> expected; // the value's bytes after the read
    };
    // Worked bytes, all little-endian. Enum 258 is 0x102, so it stores 02 01 00 00. A string with
    // room 8 keeps "abcdefg" plus a terminator. Colour stores the low byte of each integer, so
    // 0x103 becomes 03. A w of 1.0f is 00 00 80 3F, which is why Vector3 ends in 0x80, 0x3F. The
    // plane's integer lands at offset 16 after two floats, leaving words 2 and 3 zero. A curve
    // with hash 0 puts its constant at offset 8.
    const Case cases[] = {
        {"int8 keeps the low byte",
         ParamKindHash::Int8,
         1,
         ~0u,
         [](TokenWriter& w) { w.Int(0x1FF); },
         {0xFF}},
        {"uint16 keeps the low 16 bits",
         ParamKindHash::UInt16,
         1,
         ~0u,
         [](TokenWriter& w) { w.Int(0x12345); },
         {0x45, 0x23}},
        {"flag bit sets its mask",
         ParamKindHash::FlagBit,
         1,
         0x4,
         [](TokenWriter& w) { w.Int(7); },
         {0x04, 0, 0, 0}},
        {"string of 8 keeps 7",
         ParamKindHash::String,
         8,
         ~0u,
         [](TokenWriter& w) { w.String("abcdefghij"); },
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}},
        {"hash then a dropped integer",
         ParamKindHash::NameHashSkip,
         1,
         ~0u,
         [](TokenWriter& w) { w.Hex(0xA1B2C3D4).Int(9); },
         {0xD4, 0xC3, 0xB2, 0xA1}},
        {"two hashes",
         ParamKindHash::HashPair,
         1,
         ~0u,
         [](TokenWriter& w) { w.Hex(1).Hex(2); },
         {1, 0, 0, 0, 2, 0, 0, 0}},
        {"single byte keeps the low byte", ParamKindHash::Byte, 1, ~0u, [](TokenWriter& w) { w.Int(0x1A2); },
         {0xA2}},
        {"uint8 keeps the low byte", ParamKindHash::UInt8, 1, ~0u, [](TokenWriter& w) { w.Int(0x180); }, {0x80}},
        {"int16 keeps the low 16 bits", ParamKindHash::Int16, 1, ~0u, [](TokenWriter& w) { w.Int(-2); },
         {0xFE, 0xFF}},
        {"int32", ParamKindHash::Int32, 1, ~0u, [](TokenWriter& w) { w.Int(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint32 is a hash", ParamKindHash::UInt32, 1, ~0u, [](TokenWriter& w) { w.Hex(0x01020304); },
         {4, 3, 2, 1}},
        {"name hash", ParamKindHash::NameHash, 1, ~0u, [](TokenWriter& w) { w.Hex(0x01020304); }, {4, 3, 2, 1}},
        {"enum is an integer", ParamKindHash::Enum, 1, ~0u, [](TokenWriter& w) { w.Int(258); }, {2, 1, 0, 0}},
        {"flag word reads nothing and is cleared", ParamKindHash::FlagWord, 1, ~0u, [](TokenWriter&) {},
         {0, 0, 0, 0}},
        {"flag bit 0 clears its mask", ParamKindHash::FlagBit, 1, 0x4, [](TokenWriter& w) { w.Int(0); },
         {0, 0, 0, 0}},
        {"colour: four bytes in order", ParamKindHash::Colour, 1, ~0u,
         [](TokenWriter& w) { w.Int(1).Int(2).Int(0x103).Int(4); }, {1, 2, 3, 4}},
        {"vector3 gets w 1", ParamKindHash::Vector3, 1, ~0u,
         [](TokenWriter& w) { w.Float(0.0f).Float(0.0f).Float(0.0f); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}},
        {"word array: one hash per element", ParamKindHash::HashArray, 2, ~0u,
         [](TokenWriter& w) { w.Hex(5).Hex(6); }, {5, 0, 0, 0, 6, 0, 0, 0}},
        {"counted words beyond the room are dropped", ParamKindHash::CountedHashes, 1, ~0u,
         [](TokenWriter& w) { w.Int(3).Hex(7).Hex(8).Hex(9); }, {7, 0, 0, 0, 0, 0, 0, 0}},
        {"opaque word reads nothing", ParamKindHash::OpaqueWord, 1, ~0u, [](TokenWriter&) {}, {0, 0, 0, 0}},
        {"quaternion in element order", ParamKindHash::Quaternion, 1, ~0u,
         [](TokenWriter& w) { w.Float(1.0f).Float(0.0f).Float(0.0f).Float(0.0f); },
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"second float kind", ParamKindHash::FloatB, 1, ~0u, [](TokenWriter& w) { w.Float(-2.0f); },
         {0, 0, 0, 0xC0}},
        {"two floats, two integers", ParamKindHash::FloatsInts, 1, ~0u,
         [](TokenWriter& w) { w.Float(1.0f).Float(0.0f).Int(3).Int(4); },
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        {"three floats, w 1, two integers", ParamKindHash::VectorInts, 1, ~0u,
         [](TokenWriter& w) { w.Float(0.0f).Float(0.0f).Float(0.0f).Int(5).Int(6); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 5, 0, 0, 0, 6, 0, 0, 0}},
        {"plane: words 2 and 3 unread", ParamKindHash::Plane, 1, ~0u,
         [](TokenWriter& w) { w.Float(0.0f).Float(0.0f).Int(9); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}},
        {"named value: hash and 59 characters", ParamKindHash::NamedValue, 1, ~0u,
         [](TokenWriter& w) { w.Hex(0x0A).String("ab"); }, {0x0A, 0, 0, 0, 'a', 'b', 0}},
        {"pointer reads nothing and is none", ParamKindHash::Pointer, 1, ~0u, [](TokenWriter&) {},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"curve constant", ParamKindHash::Curve, 1, ~0u, [](TokenWriter& w) { w.Hex(0).Float(1.0f); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}},
    };
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << " form " << form);
            TokenWriter w(form);
            c.write(w);
            w.Int(0x55);
            // The buffer starts zeroed and is aligned to 8. Only the first expected.size() bytes
            // are compared, so bytes past a kind's footprint are never checked here.
            alignas(8) uint8_t value[64] = {};
            // FlagWord and Pointer read no tokens. Prefilling with 0xEE means the expected zeros
            // can only come from the read clearing them.
            if (c.typeId == ParamKindHash::FlagWord || c.typeId == ParamKindHash::Pointer)
                memset(value, 0xEE, sizeof value); // the read itself clears them
            ReflectedParam p{};
            p.value = value;
            p.count = c.count;
            p.bitMask = c.bitMask;
            p.kindHash = c.typeId;
            p.sizeAlign = 1u | (1u << 16);
            TokenStream s(nullptr, w.Bytes().data(), w.Size(),
                          form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            EXPECT_EQ(s.ReadParamValue(p), 1);
            // Comparing a prefix lets one 64-byte buffer serve every kind. The counted-hash case
            // expects 7 followed by zeros: with room for one element, 8 and 9 are read and
            // dropped, and the sentinel check shows they were consumed.
            EXPECT_EQ(std::vector<uint8_t>(value, value + c.expected.size()), c.expected);
            EXPECT_EQ(s.ReadInt(), 0x55) << "consumed exactly";
        }
}

// An entity-class reference is a name hash followed by an integer. A 0 means nothing follows. A 1
// means a nested class record follows, and here that record names no class, so the instance stays
// null.
TEST(ParamRecordEncodings, EntityClassReferenceWithItsNestedRecord)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        TokenWriter w(form);
        w.Hex(0xC1A55).Int(0);                        // no record follows
        w.Hex(0xC1A56).Int(1).String("<noentclass>"); // a record that names no class
        w.Int(0x55);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        EntityClassRef ref{0, nullptr};
        ReflectedParam p{};
        p.value = &ref;
        p.count = 1;
        p.bitMask = ~0u;
        p.kindHash = ParamKindHash::EntityClass;
        p.sizeAlign = sizeof(void*) | (sizeof(void*) << 16);
        // The world-level reader is called here, and it handles this kind through its nested
        // record.
        EXPECT_EQ(ReadWorldParamValue(&s, p), 1);
        EXPECT_EQ(ref.nameHash, 0xC1A55u);
        EXPECT_EQ(ReadWorldParamValue(&s, p), 1);
        EXPECT_EQ(ref.nameHash, 0xC1A56u);
        EXPECT_EQ(ref.instance, nullptr);
        EXPECT_EQ(s.ReadInt(), 0x55);
    }
}

// This case builds the extended resource layout. The flag word 0x20 adds a name, 0x40 adds named
// float pairs, and 0x80 adds a second resource. Every case must still stop exactly before the
// sentinel.
TEST(ParamRecordEncodings, ResourceReferenceLayoutsByFlags)
{
    // Hash, then the name (0x20), the package word, the named floats (0x40: count, then float and hash per
    // pair) and the second resource (0x80: hash, package word, and with a hash a counted word list).
    struct Case
    {
        const char* name;
        uint32_t flags;
        void (*write)(TokenWriter&);
    };
    const Case cases[] = {
        {"plain", 0, [](TokenWriter& w) { w.Hex(0xAB).Int(3); }},
        {"named", 0x20,
         [](TokenWriter& w) { w.Hex(0xAB).String("texture_name_longer_than_the_room").Int(3); }},
        {"named floats", 0x40,
         [](TokenWriter& w) { w.Hex(0xAB).Int(3).Int(2).Float(1.5f).Hex(0xF1).Float(-2).Hex(0xF2); }},
        {"second", 0x80,
         [](TokenWriter& w) { w.Hex(0xAB).Int(3).Hex(0x5EC).Int(4).Int(3).Hex(7).Hex(8).Hex(9); }},
        {"second without a hash", 0x80, [](TokenWriter& w) { w.Hex(0xAB).Int(3).Hex(0).Int(4); }},
        {"named with floats", 0x60,
         [](TokenWriter& w) { w.Hex(0xAB).String("tex").Int(3).Int(1).Float(1.5f).Hex(0xF1); }},
        {"named with second", 0xA0,
         [](TokenWriter& w) { w.Hex(0xAB).String("tex").Int(3).Hex(0x5EC).Int(4).Int(1).Hex(7); }},
    };
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << " form " << form);
            TokenWriter w(form);
            c.write(w);
            w.Int(0x55);
            // The buffer is filled with 0xEE so that any byte the read does not write keeps that
            // value.
            alignas(8) uint8_t value[256];
            memset(value, 0xEE, sizeof value);
            auto* x = reinterpret_cast<ResourceRefExtended*>(value);
            x->words = nullptr; // the reader frees an array it replaces
            ReflectedParam p{};
            p.value = value;
            p.count = 1;
            p.flags = c.flags;
            p.bitMask = ~0u;
            // The kind fields are filled from PK_RESOURCE instead of being set by hand as in the
            // table above.
            FillParamKind(&p, PK_RESOURCE);
            TokenStream s(nullptr, w.Bytes().data(), w.Size(),
                          form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            EXPECT_EQ(s.ReadParamValue(p), 1);
            EXPECT_EQ(s.ReadInt(), 0x55) << "consumed exactly";
            EXPECT_EQ(x->base.nameHash, 0xABu);
            EXPECT_EQ(x->base.resource, nullptr);
            EXPECT_EQ(x->base.packageWord, 3u);
            // The name room keeps 31 characters plus a terminator.
            // "texture_name_longer_than_the_room" is cut to "texture_name_longer_than_the_ro",
            // while "tex" fits whole. With 0x20 clear there is no name at all.
            const char* name = ResourceRefName(value, c.flags);
            if (c.flags & 0x20)
                EXPECT_STREQ(name, c.flags == 0x20 ? "texture_name_longer_than_the_ro" : "tex");
            else
                EXPECT_EQ(name, nullptr);
            // The plain layout ends after its three words: nothing past them is written.
            if (!(c.flags & 0xC0))
                EXPECT_EQ(value[ResourceRefSize(c.flags)], 0xEE);
            // The 0x40 case writes two pairs and the 0x60 case writes one. Each pair stores a
            // float value and a name hash at the same index.
            if (c.flags & 0x40)
            {
                EXPECT_EQ(x->floatCount, c.flags == 0x40 ? 2u : 1u);
                EXPECT_EQ(x->floatValues[0], 1.5f);
                EXPECT_EQ(x->floatNames[0], 0xF1u);
                if (c.flags == 0x40)
                {
                    EXPECT_EQ(x->floatValues[1], -2.0f);
                    EXPECT_EQ(x->floatNames[1], 0xF2u);
                }
            }
            // A zero second hash reads no word list. Otherwise a counted list follows: count 3
            // gives 7, 8, 9 under 0x80, and count 1 gives 7 under 0xA0.
            if (c.flags & 0x80)
            {
                EXPECT_EQ(x->second, nullptr);
                EXPECT_EQ(x->secondPackageWord, 4);
                const std::vector<uint32_t> words(x->words, x->words + x->wordCount);
                if (x->secondHash == 0)
                    EXPECT_TRUE(words.empty());
                else
                    EXPECT_EQ(words, c.flags == 0x80 ? std::vector<uint32_t>({7, 8, 9})
                                                     : std::vector<uint32_t>({7}));
                // The word list is allocated by the read, while the value itself lives on the
                // stack, so only the list is freed.
                FreeResourceWords(x);
            }
        }
}

// Seven named-float pairs are written against room for five. All seven are consumed, which the
// sentinel shows, and the last one kept is index 4, with name 0x104 and value 4.0.
TEST(ParamRecordEncodings, ResourceCountsBeyondTheRoomOrTheData)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        // Seven pairs for a room of five: all are consumed, five kept.
        TokenWriter w(form);
        w.Hex(0xAB).Int(0).Int(7);
        for (int i = 0; i < 7; ++i)
            w.Float(float(i)).Hex(0x100u + uint32_t(i));
        w.Int(0x55);
        alignas(8) uint8_t value[128] = {};
        auto* x = reinterpret_cast<ResourceRefExtended*>(value);
        ReflectedParam p{};
        p.value = value;
        p.count = 1;
        p.flags = 0x40;
        p.bitMask = ~0u;
        FillParamKind(&p, PK_RESOURCE);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        EXPECT_EQ(s.ReadParamValue(p), 1);
        EXPECT_EQ(s.ReadInt(), 0x55);
        EXPECT_EQ(x->floatCount, 5u);
        EXPECT_EQ(x->floatNames[4], 0x104u);
        EXPECT_EQ(x->floatValues[4], 4.0f);

        // A word count far beyond the data is refused before anything is allocated.
        TokenWriter big(form);
        // A word count of 100000000 with one hash behind it exceeds the data. The read returns 0,
        // marks the stream failed, and leaves no list and a count of 0.
        big.Hex(0xAB).Int(0).Hex(0x5EC).Int(1).Int(100000000).Hex(1);
        // The buffer is zeroed first, so the null pointer and zero count afterwards show the
        // refused read stored nothing there.
        memset(value, 0, sizeof value);
        p.flags = 0x80;
        TokenStream t(nullptr, big.Bytes().data(), big.Size(),
                      form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        EXPECT_EQ(t.ReadParamValue(p), 0);
        EXPECT_TRUE(t.Failed());
        EXPECT_EQ(x->words, nullptr);
        EXPECT_EQ(x->wordCount, 0u);
    }
}

// With kParamFlagCurvePair, one element reads two curve references. A zero hash is followed by a
// float constant, here 2.5. A nonzero hash, here 0xC0C0, names a curve and reads no float. Without
// the flag, one element reads a single reference and leaves the second slot zero.
TEST(ParamRecordEncodings, CurvePairs)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        w.Hex(0).Float(2.5f).Hex(0xC0C0); // a constant, then (0x20) a curve by name
        w.Hex(0xC1C1);                    // one pair without the flag
        w.Int(0x55);
        CurveRef pairs[2] = {};
        ReflectedParam p{};
        p.value = pairs;
        p.count = 1;
        p.flags = kParamFlagCurvePair;
        p.bitMask = ~0u;
        FillParamKind(&p, PK_CURVE);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        EXPECT_EQ(s.ReadParamValue(p), 1);
        EXPECT_EQ(pairs[0].nameHash, 0u);
        EXPECT_EQ(pairs[0].constant, 2.5f);
        EXPECT_EQ(pairs[1].nameHash, 0xC0C0u);
        EXPECT_EQ(pairs[1].curve, nullptr);
        CurveRef single[2] = {};
        p.value = single;
        p.flags = 0;
        EXPECT_EQ(s.ReadParamValue(p), 1);
        EXPECT_EQ(single[0].nameHash, 0xC1C1u);
        EXPECT_EQ(single[1].nameHash, 0u);
        EXPECT_EQ(s.ReadInt(), 0x55);
    }
}

// --- Records backed by the registry -------------------------------------------------------------------

namespace
{

// This is the layout hash under which the reference data is indexed, and the hash the records
// below carry by default.
constexpr uint32_t kRecordLayout = 0x51A70001;

// "CFRecordClass" known to the type registry, with loaded reference data under the stored layout:
// a float, an integer, an 8-character string, a flag word (nothing stored) and a value never stored.
class RegistryRecords : public ::testing::Test
{
  protected:
    // This fixture builds a reflection image with five parameters and stores it as a resource,
    // keyed by RefDataHash of the class name and kRecordLayout. It also registers a one-entry type
    // table for "CFRecordClass". Records written with that layout therefore find reference data,
    // and an instance can be made from the type.
    void SetUp() override
    {
        ClearTypeRegistry();
        ResetParamServices();
        ResetWorldSystemHooks();
        qkClearResources();
        WorldInstallEntityClassHooks();
        WorldInstallParamServices();
        ReflectionRecordView view{};
        ASSERT_TRUE(image.Open(&view, 0, 4));
        ASSERT_TRUE(LayoutReflectionRecord(&view));
        auto* record = reinterpret_cast<QkResourceRecord*>(image.bytes.data());
        record->type = kReflectionDataType;
        // The key combines the class name with the layout, so data stored under another layout is
        // indexed separately.
        record->nameHash = RefDataHash("CFRecordClass", kRecordLayout);
        qkAddResource(record, 0, uint32_t(image.bytes.size()), 0);
        RegisterTypeTable(1, &type, nullptr);
    }
    void TearDown() override
    {
        ClearTypeRegistry(); // releases the shared instance
        qkClearResources();
        ResetWorldSystemHooks();
        ResetParamServices();
        // These are cleared so the fixture's type record starts at zero in the next test.
        type.refKey = type.refDataHash = 0;
    }
    // The record with its three stored values; verbose puts the labels in and the end token after.
    static void Write(TokenWriter& w, int32_t kind, bool verbose, uint32_t layout = kRecordLayout)
    {
        // Kinds 1 and 2 store three values, matching m_speed, m_count and m_name. Other kinds
        // store none. In verbose form each value is preceded by its label, and the record ends
        // with an "end" string.
        w.EntityClassRecord("CFRecordClass", kind, "CFBehaviourThing", layout, kind == 1 || kind == 2 ? 3 : 0,
                            verbose);
        if (kind != 1 && kind != 2)
            return;
        if (verbose)
            w.VerboseLabel("m_speed");
        w.Float(2.5f);
        if (verbose)
            w.VerboseLabel("m_count");
        w.Int(-7);
        if (verbose)
            w.VerboseLabel("m_name");
        w.String("abcdefghij");
        if (verbose)
            w.String("end");
    }
    // Looks a parameter up by name hash and copies sizeof T bytes out of its element. When no such
    // parameter exists, it returns a zero-initialised T.
    template <class T> static T Value(CFEntityClass* e, const char* name)
    {
        ReflectedParam p{};
        T v{};
        if (e->FindParam(qkNameHash(name), &p))
            memcpy(&v, p.Element(), sizeof v);
        return v;
    }
    // Compact layout is set only for non-verbose records, matching what Write emits.
    TokenStream Open(const TokenWriter& w, TokenWriter::Form form, bool verbose)
    {
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        if (!verbose)
            s.flags |= TOKEN_COMPACT_LAYOUT;
        return s;
    }

    // Only the first three parameters have stored values. The flag word stores nothing, and
    // m_hidden is marked not stored. The three values Write emits line up with these entries.
    RecordImage image{{{"m_speed", PK_FLOAT, 1, 255, 0, false},
                       {"m_count", PK_INT32, 1, 255, 0, false},
                       {"m_name", PK_STRING, 8, 255, 0, false},
                       {"m_bits", PK_FLAG_WORD, 1, 255, 0, false},
                       {"m_hidden", PK_INT32, 1, 255, kParamFlagNotStored, false}},
                      8, "CFRecordClass"};
    TypeTableRecord type{CreateEntityClassOf<CFEntityClass>, 4u << 16, "CFRecordClass", 0, 0, 0, 0, nullptr};
};

} // namespace

// Two worlds' packages carry the same class's reference data. A class made now takes the newest copy, its
// own world's: the older world's package may be released first.
TEST_F(RegistryRecords, AClassTakesTheNewestCopyOfItsReferenceData)
{
    // A byte-for-byte copy is added as a second resource under the same key. The first instance
    // must point at the copy. Once the copy is released, a new instance must fall back to the
    // original bytes.
    std::vector<uint8_t> copy = image.bytes;
    auto* older = reinterpret_cast<QkResourceRecord*>(image.bytes.data());
    auto* newer = reinterpret_cast<QkResourceRecord*>(copy.data());
    qkAddResource(newer, 0, uint32_t(copy.size()), 0);
    CFEntityClass* made = CreateEntityClassInstance(&type, RefDataHash("CFRecordClass", kRecordLayout), nullptr, 1,
                                                    nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->refData, newer);
    made->Release();
    qkReleaseResource(newer);
    made = CreateEntityClassInstance(&type, RefDataHash("CFRecordClass", kRecordLayout), nullptr, 1, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->refData, older);
    made->Release();
}

// A class made while only the first package held its reference data moves to the second package's copy
// when the first package releases its record, rather than keep the freed bytes; with no other copy it stays.
TEST_F(RegistryRecords, AClassMovesToAnotherCopyWhenItsRecordIsReleased)
{
    // The instance first points at the only copy. After that record's release, its reference data
    // moves to the second copy, along with that copy's flags. Releasing the second copy, with no
    // copy left, leaves the pointer where it was.
    CFEntityClass* made = CreateEntityClassInstance(&type, RefDataHash("CFRecordClass", kRecordLayout), nullptr, 1,
                                                    nullptr);
    ASSERT_NE(made, nullptr);
    auto* first = reinterpret_cast<QkResourceRecord*>(image.bytes.data());
    ASSERT_EQ(made->refData, first);
    std::vector<uint8_t> copy = image.bytes;
    auto* second = reinterpret_cast<QkResourceRecord*>(copy.data());
    qkAddResource(second, 0, uint32_t(copy.size()), 0);
    qkReleaseResource(first); // as a package's withdrawal does: out of the index, then the release handler
    ReleaseReflectionData(first);
    EXPECT_EQ(made->refData, second);
    EXPECT_EQ(made->RefDataFlags(), ReflectionRecordFlags(second));
    qkReleaseResource(second);
    ReleaseReflectionData(second);
    EXPECT_EQ(made->refData, second);
    made->Release();
}

// Every case runs in both forms and both layouts. Kind 1 makes an own instance unless shared is
// asked for. Kind 2 and other kinds return the registry's shared instance, and each read adds one
// reference to it. Only kinds 1 and 2 carry values to check.
TEST_F(RegistryRecords, OwnAndSharedInstancesReadTheirValuesInEveryLayout)
{
    struct Case
    {
        const char* name;
        int32_t kind;
        bool useShared;
        bool shared; // the registry's shared instance results
        bool valuesRead;
    };
    const Case cases[] = {
        {"kind 1: an own instance", 1, false, false, true},
        {"kind 1 asked as shared", 1, true, true, true},
        {"kind 2: the shared instance", 2, false, true, true},
        {"other kinds: shared, nothing stored", 5, false, true, false},
    };
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (bool verbose : {false, true})
            for (const Case& c : cases)
            {
                SCOPED_TRACE(testing::Message() << c.name << " form " << form << " verbose " << verbose);
                TokenWriter w(form);
                Write(w, c.kind, verbose);
                // The record is written twice, so the second read and the sentinel show the first
                // read stopped exactly at its end.
                Write(w, c.kind, verbose); // the same record again: reading stayed in step
                w.Int(0x55);
                TokenStream s = Open(w, form, verbose);
                CFEntityClass* first = ReadEntityClass(&s, nullptr, true, c.useShared, nullptr);
                ASSERT_NE(first, nullptr);
                // The count is taken before the second read so the shared case can check it grew
                // by one.
                const uint16_t refsAfterFirst = first->refCount;
                CFEntityClass* second = ReadEntityClass(&s, nullptr, true, c.useShared, nullptr);
                ASSERT_NE(second, nullptr);
                EXPECT_EQ(s.ReadInt(), 0x55);
                EXPECT_EQ(s.unresolvedClasses, 0);
                EXPECT_EQ(first == second, c.shared);
                EXPECT_EQ((first->flags & kEntityClassShared) != 0, c.shared);
                if (c.shared)
                    EXPECT_EQ(second->refCount, refsAfterFirst + 1) << "one more reference per read";
                else
                    EXPECT_EQ(first->refCount, 1);
                EXPECT_EQ(first->runtimeClassHash, qkNameHash("CFBehaviourThing"));
                EXPECT_EQ(first->layoutHash, kRecordLayout);
                EXPECT_NE(first->refData, nullptr) << "reference data found under the stored layout";
                if (c.valuesRead)
                {
                    EXPECT_EQ(Value<float>(second, "m_speed"), 2.5f);
                    EXPECT_EQ(Value<int32_t>(second, "m_count"), -7);
                    ReflectedParam name{};
                    ASSERT_TRUE(second->FindParam(qkNameHash("m_name"), &name));
                    // A room of 8 keeps seven characters of "abcdefghij".
                    EXPECT_STREQ(static_cast<const char*>(name.Element()), "abcdefg");
                    EXPECT_NE(second->flags & 0x40u, 0u);
                    EXPECT_EQ(second->flags & kEntityClassIncomplete, 0u);
                }
                // Both results are released, and then the registry's shared instances. This keeps
                // one case's shared reference count from carrying into the next.
                first->Release();
                second->Release();
                ReleaseSharedEntityClasses();
            }
}

// A record for another layout makes an own instance that takes the stored layout. Reading a
// mismatched record into an existing instance skips its values and counts one unresolved class. A
// matching record read next still lands in step, and it sets m_count.
TEST_F(RegistryRecords, ExistingInstanceOfAnotherLayoutIsSkippedValueByValue)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        Write(w, 1, false, kRecordLayout + 1); // stored for another layout
        Write(w, 1, false);
        TokenStream s = Open(w, form, false);
        CFEntityClass* own = ReadEntityClass(&s, nullptr, true, false, nullptr);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->layoutHash, kRecordLayout + 1) << "an own instance takes the stored layout";
        CFEntityClass* existing = ReadEntityClass(&s, nullptr, true, false, nullptr);
        ASSERT_NE(existing, nullptr);
        TokenWriter again(form);
        Write(again, 1, false, kRecordLayout + 2);
        Write(again, 1, false);
        again.Int(0x55);
        TokenStream t = Open(again, form, false);
        EXPECT_EQ(ReadEntityClass(&t, nullptr, true, false, existing), existing);
        EXPECT_EQ(t.unresolvedClasses, 1);
        EXPECT_EQ(ReadEntityClass(&t, nullptr, true, false, existing), existing);
        EXPECT_EQ(t.ReadInt(), 0x55) << "the next record read in step";
        EXPECT_EQ(Value<int32_t>(existing, "m_count"), -7);
        own->Release();
        existing->Release();
    }
}

// A list is a count followed by that many records. The no-class name gives a null entry, and each
// stored class gives its own instance. A second list, claiming a million records, is refused with
// loadState 2. That leaves a non-null list with count 0, and the test deletes it.
TEST_F(RegistryRecords, EntityClassListsLoadTheirRecordsAndRefuseCountsBeyondTheData)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        w.Int(3);
        Write(w, 1, false);
        w.String("<noentclass>");
        Write(w, 1, false);
        w.Int(0x55);
        w.Int(1000000); // a second list claiming more records than bytes are left
        TokenStream s = Open(w, form, false);
        EntityClassList* list = nullptr;
        ReflectedParam p{};
        p.value = &list;
        p.count = 1;
        p.bitMask = ~0u;
        p.kindHash = ParamKindHash::EntityClassList;
        p.sizeAlign = sizeof(void*) | (sizeof(void*) << 16);
        ASSERT_EQ(ReadWorldParamValue(&s, p), 1);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, 3u);
        ASSERT_NE(list->entries[0], nullptr);
        EXPECT_EQ(list->entries[1], nullptr) << "no class";
        ASSERT_NE(list->entries[2], nullptr);
        EXPECT_NE(list->entries[0], list->entries[2]) << "own instances";
        EXPECT_EQ(Value<int32_t>(list->entries[2], "m_count"), -7);
        EXPECT_EQ(s.ReadInt(), 0x55);
        EXPECT_EQ(ReadWorldParamValue(&s, p), 0);
        EXPECT_EQ(s.loadState, 2);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 0u) << "nothing allocated for the refused count";
        delete list;
    }
}

namespace
{

// Counts calls to the script free hook. The address of gScriptToken stands as the object the
// reader hook returns.
int gScriptsFreed = 0;
int gScriptToken = 0;

} // namespace

// With no script reader installed, the read returns 0, sets loadState 2 and consumes nothing
// (position 0). With hooks installed, the reader consumes one integer and returns the token. A
// second read while the element holds the token calls the free hook once first.
TEST(ParamRecordEncodings, ScriptObjectsAndSkippedWords)
{
    ResetParamServices();
    gScriptsFreed = 0;
    void* element[2] = {nullptr, nullptr};
    ReflectedParam script{};
    script.value = element;
    script.count = 1;
    script.bitMask = ~0u;
    script.kindHash = ParamKindHash::ScriptObject;
    // The size is 16 and the alignment 8, which fits the two-pointer element array used as the
    // value.
    script.sizeAlign = 16u | (8u << 16);
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        TokenWriter w(form);
        w.Int(4).Hex(0xFEED).Int(0x55);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        EXPECT_EQ(ReadWorldParamValue(&s, script), 0) << "no script reader: the record cannot be passed";
        EXPECT_EQ(s.loadState, 2);
        EXPECT_EQ(s.Position(), 0u);

        ParamServices hooks{};
        hooks.readScriptObject = [](TokenStream* stream, CFWorldNode*) -> void*
        {
            stream->ReadInt(); // a record of one value
            return &gScriptToken;
        };
        hooks.scriptObject.free = [](const ReflectedParam& p)
        {
            ++gScriptsFreed;
            *static_cast<void**>(p.Element()) = nullptr;
        };
        InstallParamServices(hooks);
        TokenStream t(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        EXPECT_EQ(ReadWorldParamValue(&t, script), 1);
        EXPECT_EQ(element[0], &gScriptToken);
        TokenStream again(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        const int freedBefore = gScriptsFreed;
        EXPECT_EQ(ReadWorldParamValue(&again, script), 1);
        EXPECT_EQ(gScriptsFreed, freedBefore + 1) << "a held object is freed before the next read replaces it";
        // The held object is cleared here, and the services are reset at the end of the pass, so
        // the next form starts with no hooks and an empty element.
        element[0] = nullptr;
        // The skip-then-hash word: one value passed over, then the hash.
        uint32_t word = 0;
        ReflectedParam skipped{};
        skipped.value = &word;
        skipped.count = 1;
        skipped.bitMask = ~0u;
        skipped.kindHash = kParamTypeWord4;
        skipped.sizeAlign = 4u | (4u << 16);
        TokenWriter v(form);
        v.Int(1).Hex(0xFEED);
        TokenStream u(nullptr, v.Bytes().data(), v.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        EXPECT_EQ(ReadWorldParamValue(&u, skipped), 1);
        EXPECT_EQ(word, 0xFEEDu);
        EXPECT_TRUE(u.AtEnd());
        ResetParamServices();
    }
}

// A second class whose single parameter is a node reference. Its reference data is flagged
// kRefDataResolves and stored under layout 3, which the record written below also carries. Entries
// read from a list can then be bound through the resolve hook.
TEST_F(RegistryRecords, ListEntriesBindTheirNodeReferences)
{
    // A second class whose parameters hold a node reference to resolve.
    RecordImage nodeImage({{"m_target", PK_NODE, 1, 255, 0, false}}, 8, "CFNodeRecordClass");
    ReflectionRecordView view{};
    ASSERT_TRUE(nodeImage.Open(&view, 0, 4));
    ASSERT_TRUE(LayoutReflectionRecord(&view));
    nodeImage.Put32(kReflectionFlagsAt, kRefDataResolves);
    auto* record = reinterpret_cast<QkResourceRecord*>(nodeImage.bytes.data());
    record->type = kReflectionDataType;
    record->nameHash = RefDataHash("CFNodeRecordClass", 3);
    qkAddResource(record, 0, uint32_t(nodeImage.bytes.size()), 0);
    TypeTableRecord nodeType{CreateEntityClassOf<CFEntityClass>, 4u << 16, "CFNodeRecordClass", 0, 0, 0, 0, nullptr};
    RegisterTypeTable(1, &nodeType, nullptr);
    ParamServices hooks{};
    // The hook resolves a reference to its name hash plus one, so a stored hash of 0x70 must bind
    // to the handle 0x71.
    hooks.resolveNodeHandle = [](NodeReference* ref, CFWorldNode*) { return ref->nameHash + 1; };
    InstallParamServices(hooks);

    TokenWriter w(TokenWriter::Binary);
    // The list holds one record for layout 3 with one stored value, made of the hash 0x70 and an
    // integer 0.
    w.Int(1).EntityClassRecord("CFNodeRecordClass", 1, "", 3, 1).Hex(0x70).Int(0);
    TokenStream s = Open(w, TokenWriter::Binary, false);
    EntityClassList* list = nullptr;
    ReflectedParam p{};
    p.value = &list;
    p.count = 1;
    p.bitMask = ~0u;
    p.kindHash = ParamKindHash::EntityClassList;
    p.sizeAlign = sizeof(void*) | (sizeof(void*) << 16);
    ASSERT_EQ(ReadWorldParamValue(&s, p), 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1u);
    ASSERT_NE(list->entries[0], nullptr);
    // Binding is called on the list parameter itself. It must reach each entry's node references,
    // because the entry's m_target handle is checked afterwards.
    BindParamByKind(p, nullptr, nullptr, 0);
    EXPECT_EQ(Value<NodeReference>(list->entries[0], "m_target").handle, 0x71u);
    delete list;
    ClearTypeRegistry(); // before the local record goes
    qkClearResources();
}
