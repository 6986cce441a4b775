// Copying parameter values by kind.
#include <gtest/gtest.h>

#include <cstring>

#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"

namespace
{

// Builds a parameter over value with the given element count and a full bit mask; FillParamKind
// then fills in the kind's own fields.
ReflectedParam ParamArrayOf(ParamKind kind, void* value, uint32_t count = 1)
{
    ReflectedParam p{};
    p.value = value;
    p.count = count;
    p.bitMask = 0xFFFFFFFF;
    FillParamKind(&p, kind);
    return p;
}

// Counts the calls forwarded to the installed copyParam service.
int gForwarded = 0;

} // namespace

TEST(ParamKindOperations, CopyByKind)
{
    struct Case
    {
        ParamKind kind;
        uint32_t count;
        std::vector<int> copiedWords; // words of the 64-byte value the copy must write
    };
    // Each row lists which of the 24 words must change; PK_VECTOR_INTS skips word 3, PK_PLANE
    // writes words 0, 1 and 4, and the counts 3 and 2 set how many hash words are copied.
    const Case cases[] = {
        {PK_FLOAT, 1, {0}},
        {PK_INT32, 1, {0}},
        {PK_FLAG_WORD, 1, {0}},
        {PK_FLAG_BIT, 1, {}},
        {PK_OPAQUE_WORD, 1, {}},
        {PK_VECTOR3, 1, {0, 1, 2, 3}},
        {PK_VECTOR_INTS, 1, {0, 1, 2, 4, 5}},
        {PK_PLANE, 1, {0, 1, 4}},
        {PK_HASH_ARRAY, 3, {0, 1, 2}},
        {PK_COUNTED_HASHES, 2, {0, 1}},
        {PK_NAMED_VALUE, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases)
    {
        // 24 words reach past the largest case of 16, so writes beyond a value's end are caught
        // too.
        uint32_t from[24];
        uint32_t to[24];
        // The target starts as 0xDEAD in every word, so any word a copy should not touch still
        // holds that marker afterwards.
        for (uint32_t i = 0; i < 24; ++i)
        {
            from[i] = 0x1000 + i;
            to[i] = 0xDEAD;
        }
        CopyParamValue(ParamArrayOf(c.kind, from, c.count), ParamArrayOf(c.kind, to, c.count), nullptr,
                       nullptr, nullptr);
        for (int i = 0; i < 24; ++i)
        {
            bool copied = std::find(c.copiedWords.begin(), c.copiedWords.end(), i) != c.copiedWords.end();
            EXPECT_EQ(to[i], copied ? from[i] : 0xDEADu) << "kind " << int(c.kind) << " word " << i;
        }
    }
}

TEST(ParamKindOperations, ByteSizedKindsCopyTheirOwnBytes)
{
    uint8_t from[4] = {1, 2, 3, 4};
    uint8_t to[4] = {9, 9, 9, 9};
    // A count of one copies a single byte for PK_UINT8, while PK_COLOUR copies all four.
    CopyParamValue(ParamArrayOf(PK_UINT8, from), ParamArrayOf(PK_UINT8, to), nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(to, to + 4), (std::vector<uint8_t>{1, 9, 9, 9}));
    CopyParamValue(ParamArrayOf(PK_COLOUR, from), ParamArrayOf(PK_COLOUR, to), nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(to, to + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ParamKindOperations, StringsStayInsideTheSmallerCapacity)
{
    struct Case
    {
        const char* source;
        uint32_t sourceCount;
        uint32_t targetCount;
        const char* expected;
    };
    // The copy is bounded by the smaller capacity less one for the terminator: "lantern" from
    // capacity 16 into capacity 4 gives "lan", and "x" into capacity 1 leaves only the terminator.
    const Case cases[] = {
        {"lamp", 16, 16, "lamp"},  {"lantern", 16, 4, "lan"},
        {"lantern", 4, 16, "lan"}, // the source's own capacity bounds the read
        {"", 16, 16, ""},          {"x", 16, 1, ""},
    };
    for (const Case& c : cases)
    {
        char from[16] = {};
        strncpy(from, c.source, sizeof(from) - 1);
        if (c.sourceCount < 16)
            from[c.sourceCount] = '!'; // past the capacity: must not be read
        // One byte longer than the largest target capacity, so to[targetCount] is always a '#'
        // sentinel.
        char to[17];
        memset(to, '#', sizeof(to));
        CopyParamValue(ParamArrayOf(PK_STRING, from, c.sourceCount),
                       ParamArrayOf(PK_STRING, to, c.targetCount), nullptr, nullptr, nullptr);
        EXPECT_STREQ(to, c.expected) << c.source;
        EXPECT_EQ(to[c.targetCount], '#') << c.source; // nothing written past the target
    }
}

TEST(ParamKindOperations, DifferentKindsAreNotCopiedAndObjectsGoToTheBehaviourLayer)
{
    uint32_t from = 7;
    uint32_t to = 1;
    // The source is PK_INT32 and the target PK_FLOAT, so the kinds differ and the target keeps 1.
    CopyParamValue(ParamArrayOf(PK_INT32, &from), ParamArrayOf(PK_FLOAT, &to), nullptr, nullptr, nullptr);
    EXPECT_EQ(to, 1u);

    ResetParamServices();
    void* list = nullptr;
    // Runs with every service reset and no copyParam installed; nothing is checked.
    CopyParamValue(ParamArrayOf(PK_ACTION_LIST, &list), ParamArrayOf(PK_ACTION_LIST, &list), nullptr, nullptr,
                   nullptr);
    gForwarded = 0;
    ParamServices s{};
    s.copyParam = [](const ReflectedParam&, const ReflectedParam&, const ParamCopyArgs&) { ++gForwarded; };
    InstallParamServices(s);
    for (ParamKind kind :
         {PK_ACTION_LIST, PK_ENTITY_CLASS, PK_EXPRESSION, PK_TRANSFORM, PK_RESOURCE, PK_CURVE})
    {
        // 64 bytes leave room for the largest of these kinds' values.
        uint8_t a[64] = {};
        uint8_t b[64] = {};
        CopyParamValue(ParamArrayOf(kind, a), ParamArrayOf(kind, b), nullptr, nullptr, nullptr);
    }
    // One forwarded call for each of the six object kinds.
    EXPECT_EQ(gForwarded, 6);
    ResetParamServices();
}
