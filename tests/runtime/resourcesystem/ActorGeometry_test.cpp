// Geometry helpers, the quad index list, sort orders, remap records and weighted lists of actor resources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/resourcesystem/ActorGeometry.h"
#include "runtime/resourcesystem/ActorRemap.h"

namespace
{
// Identity with the translation in the bottom row, for row vectors.
Matrix44 Translation(float x, float y, float z)
{
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// A quarter turn about z (row vectors: x goes to y).
const Matrix44 kTurnZ{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

void ExpectVec(const Vec4& v, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

// Writes a little-endian 16-bit pair count, then 2n little-endian 32-bit values counting up from
// base. The reader takes consecutive values as (first, second) pairs, so base 20 with two pairs
// gives (20, 21) and (22, 23).
void PutPairs(std::vector<uint8_t>& b, uint16_t n, uint32_t base)
{
    b.push_back(uint8_t(n)), b.push_back(uint8_t(n >> 8));
    for (uint32_t j = 0; j < 2u * n; ++j)
        for (int k = 0; k < 4; ++k)
            b.push_back(uint8_t((base + j) >> (8 * k)));
}
} // namespace

TEST(ActorGeometry, PlanesPointsAndBoxesMoveWithTheMatrix)
{
    struct Case
    {
        const char* what;
        Vec4 plane;
        Matrix44 m;
        Vec4 expected;
    } cases[] = {
        {"moved along its normal", {0, 1, 0, 2}, Translation(0, 3, 0), {0, 1, 0, 5}},
        {"moved across its normal", {0, 1, 0, 2}, Translation(7, 0, -4), {0, 1, 0, 2}},
        {"turned", {1, 0, 0, 2}, kTurnZ, {0, 1, 0, 2}},
    };
    for (const Case& c : cases)
    {
        // A plane carries its normal in xyz and its offset in w. The plane y = 2 moved up by 3
        // becomes y = 5, a move along x and z leaves it as it is, and kTurnZ turns an x normal
        // into y.
        const Vec4 p = ActorTransformPlane(c.plane, c.m);
        ExpectVec(p, c.expected.x, c.expected.y, c.expected.z, c.what);
        EXPECT_FLOAT_EQ(p.w, c.expected.w) << c.what;
    }
    Vec4 in[2] = {{0, 1, 0, 2}, {1, 0, 0, 2}}, out[2];
    // Under kTurnZ a y normal becomes -x, the matrix's second row.
    ActorTransformPlanes(out, in, 2, kTurnZ);
    ExpectVec(out[0], -1, 0, 0, "array 0");
    ExpectVec(out[1], 0, 1, 0, "array 1");

    // Reflecting y = 5 across the plane through y = 3 gives y = 1, while a point on the plane
    // stays where it is.
    ExpectVec(ActorReflectPoint({1, 5, 2, 1}, {0, 3, 0, 1}, {0, 1, 0, 0}), 1, 1, 2, "reflected");
    ExpectVec(ActorReflectPoint({1, 3, 2, 1}, {0, 3, 0, 1}, {0, 1, 0, 0}), 1, 3, 2, "on the plane");
    // The box from (-1,0,2) to (3,4,6) has its centre at (1,2,4), and the matrix moves that by 10
    // along x.
    ExpectVec(ActorBoxCentre({-1, 0, 2, 1}, {3, 4, 6, 1}, Translation(10, 0, 0)), 11, 2, 4, "box centre");
}

TEST(ActorGeometry, ColoursScaleBytewiseAndFlagsSetAndClear)
{
    // Each byte is scaled on its own: 0x80 x 0.5 = 0x40. At 4, 0x80 and 0x40 would pass 255 and
    // are held there, while 0x20 and 0x10 become 0x80 and 0x40.
    EXPECT_EQ(ActorScaleColour(0x80402010u, 0.5f), 0x40201008u);
    EXPECT_EQ(ActorScaleColour(0x80402010u, 4.0f), 0xFFFF8040u); // held at 255, no carry
    EXPECT_EQ(ActorScaleColour(0xFFFFFFFFu, 0.0f), 0u);
    uint32_t word = 0x10;
    // Setting 0x3 on 0x10 gives 0x13. Clearing 0x11 then drops bits 0 and 4, leaving 0x2.
    ActorSetFlagBits(&word, 0x3, 1);
    EXPECT_EQ(word, 0x13u);
    ActorSetFlagBits(&word, 0x11, 0);
    EXPECT_EQ(word, 0x2u);
}

TEST(ActorGeometry, QuadIndicesAndSortOrders)
{
    uint16_t indices[12];
    // Each quad's four vertices make two triangles, (0,1,2) and (0,2,3), with the indices offset
    // by 4 per quad.
    ActorBuildQuadIndices(indices, 2);
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(std::memcmp(indices, expected, sizeof(indices)), 0);

    struct MaterialCase
    {
        ActorSortByMaterial a, b;
        int sign;
    } materials[] = {{{1, 9, 9}, {2, 0, 0}, -1},
                     {{2, 1, 9}, {2, 2, 0}, -1},
                     {{2, 2, 3}, {2, 2, 1}, 1},
                     {{2, 2, 3}, {2, 2, 3}, 0}};
    // The three fields are compared in order and the first difference decides. Each result is
    // reduced to its sign, since only the sign is checked.
    for (const MaterialCase& c : materials)
    {
        const int r = ActorCompareByMaterial(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_LT(ActorCompareByKey({1, 9}, {2, 0}), 0);
    EXPECT_GT(ActorCompareByKey({2, 5}, {2, 4}), 0);
    EXPECT_EQ(ActorCompareByKey({2, 5}, {2, 5}), 0);
}

TEST(ActorRemap, TablesAreSizedReadAndFreedWithTheLastUse)
{
    ActorRemapRecord* r = ActorCreateRemapRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->useCount, 1u);
    EXPECT_EQ(r->tables[0].count, 0u);
    // Table index 3 is refused with 0. Tables 0 to 2 are the ones filled by the read below.
    EXPECT_EQ(ActorSizeRemapTable(r, 3, 2), 0); // no such table
    ASSERT_EQ(ActorSizeRemapTable(r, 1, 2), 1);
    // Both halves share one block, and second starts count entries after first.
    EXPECT_EQ(r->tables[1].second, r->tables[1].first + 2);
    r->tables[1].first[0] = 5;
    // Sizing a table to the count it already has keeps the block but zeroes it.
    ASSERT_EQ(ActorSizeRemapTable(r, 1, 2), 1); // same count: kept, zeroed
    EXPECT_EQ(r->tables[1].first[0], 0u);

    std::vector<uint8_t> data;
    PutPairs(data, 1, 10);
    PutPairs(data, 0, 0);
    PutPairs(data, 2, 20);
    // The buffer holds three tables in a row: one pair, none, and two pairs. The call returns the
    // number of bytes it consumed.
    EXPECT_EQ(ActorReadRemapRecord(r, data.data(), data.size()), data.size());
    EXPECT_EQ(r->tables[0].count, 1u);
    EXPECT_EQ(r->tables[0].first[0], 10u);
    EXPECT_EQ(r->tables[0].second[0], 11u);
    EXPECT_EQ(r->tables[1].count, 0u);
    EXPECT_EQ(r->tables[2].first[1], 22u);
    EXPECT_EQ(r->tables[2].second[1], 23u);

    // A count beyond the data is refused and leaves the record empty.
    std::vector<uint8_t> shortData;
    // Three pairs need 2 + 24 bytes, and the buffer is cut to one byte short.
    PutPairs(shortData, 3, 0);
    shortData.resize(shortData.size() - 1);
    EXPECT_EQ(ActorReadRemapRecord(r, shortData.data(), shortData.size()), 0u);
    for (const ActorRemapTable& t : r->tables)
        EXPECT_EQ(t.count, 0u);

    // Two owners share it; it goes with the second release (ASan checks the frees).
    ActorSizeRemapTable(r, 0, 4);
    ActorRemapRecord* a = r;
    ActorRemapRecord* b = r;
    // A second owner raises the use count to 2. Each ReplaceRemapRecord drops one use from the
    // record it replaces.
    ++r->useCount;
    ActorReplaceRemapRecord(&a, nullptr);
    EXPECT_EQ(b->useCount, 1u);
    ActorReplaceRemapRecord(&b, ActorCreateRemapRecord());
    ASSERT_NE(b, nullptr);
    ActorReplaceRemapRecord(&b, nullptr);
}

TEST(ActorRemap, WeightedListsSquareLargeWeightsAndMarkTheOwner)
{
    std::vector<ActorWeightedEntry> list;
    uint32_t owner = 0;
    // A weight of 0.5 is kept as given, while 3.0 is stored squared, as 9. Each add also marks the
    // owner word as changed.
    ActorWeightedListAdd(&list, &owner, 4, 0.5f);
    ActorWeightedListAdd(&list, &owner, 6, 3.0f);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].weight, 0.5f);
    EXPECT_EQ(list[1].index, 6u);
    EXPECT_EQ(list[1].weight, 9.0f);
    EXPECT_EQ(owner, ACTOR_OWNER_CHANGED);
}
