// Light matrix sampling: grid cells, 565 unpacking, octree walks and damaged data.
#include "display/qdLightMatrix.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "qdImageBytes.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LightMatrix, Grids)
{
    // A 2 by 2 by 3 grid of 3-byte cells: 36 bytes.
    std::vector<uint8_t> rgb(2 * 2 * 3 * 3);
    // Cell (1, 1, 2): 1 + (2 + 1 * 3) * 2 = 11.
    rgb[33] = 10, rgb[34] = 20, rgb[35] = 30;
    LightMatrix m = {QD_LIGHT_MATRIX_GRID_RGB, 2, 2, 3, rgb.data(), rgb.size()};
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(qdSampleLightMatrix(&m, 1, 1, 2, &r, &g, &b), 1);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    // x 2 is outside a width of 2, so sampling answers 0.
    EXPECT_EQ(qdSampleLightMatrix(&m, 2, 0, 0, &r, &g, &b), 0);
    m.dataBytes = 34;
    // Cell 11 ends at byte 36, so a data size of 34 cannot hold it and the sample is refused.
    EXPECT_EQ(qdSampleLightMatrix(&m, 1, 1, 2, &r, &g, &b), 0);

    std::vector<uint8_t> packed = {0xFF, 0xFF};
    LightMatrix p = {QD_LIGHT_MATRIX_GRID_565, 1, 1, 1, packed.data(), packed.size()};
    // Red is the top five bits, 0xA5FF >> 11 = 0x14, times 8 = 0xA0. Blue is the low five bits,
    // 0x1F times 8 = 0xF8.
    packed[0] = 0x1F | 0xE0, packed[1] = 0xA5; // 0xA5FF
    ASSERT_EQ(qdSampleLightMatrix(&p, 0, 0, 0, &r, &g, &b), 1);
    EXPECT_EQ(r, 0xA0);
    EXPECT_EQ(g, (0xA5FF >> 3) & 0xFC);
    EXPECT_EQ(b, 0x1F * 8 & 0xFF);
    LightMatrix t = {QD_LIGHT_MATRIX_TEXTURE, 1, 1, 1, packed.data(), packed.size()};
    // A texture-kind matrix holds no colours to sample, so sampling answers 0.
    EXPECT_EQ(qdSampleLightMatrix(&t, 0, 0, 0, &r, &g, &b), 0);
}

TEST(LightMatrix, OctreeWalks)
{
    // Width 4: two levels. Node 0 child 7 (x, y, z high) leads to node 1; everything else is grey.
    std::vector<uint8_t> d(2 * 8 * 4);
    // Node 0 is eight 4-byte children, each grey 0x808080.
    for (int c = 0; c < 8; ++c)
        Put32(d, c * 4, 0x00808080u);
    // A value with the top bit set is a link, to node 1 here, instead of a colour.
    Put32(d, 7 * 4, 0x80000001u);
    // Node 1's child c has the colour 0x10 * c, so child 3 reads 0x30.
    for (int c = 0; c < 8; ++c)
        Put32(d, (8 + c) * 4, 0x00000010u * c);
    LightMatrix m = {QD_LIGHT_MATRIX_OCTREE, 4, 4, 4, d.data(), d.size()};
    uint8_t r, g, b;
    // (0, 0, 0) takes node 0's first child, which is grey.
    ASSERT_EQ(qdSampleLightMatrix(&m, 0, 0, 0, &r, &g, &b), 1);
    EXPECT_EQ(r, 0x80);
    ASSERT_EQ(qdSampleLightMatrix(&m, 3, 2, 3, &r, &g, &b), 1); // child 1 + 2 * 1 + 4 * 0 = 3
    EXPECT_EQ(b, 0x30);
    // Node 5 is past the two nodes the data holds, so the sample fails.
    Put32(d, (8 + 3) * 4, 0x80000005u); // points past the data
    EXPECT_EQ(qdSampleLightMatrix(&m, 3, 2, 3, &r, &g, &b), 0);
    // The walk meets a link again at its last level and answers 0.
    Put32(d, (8 + 3) * 4, 0x80000000u); // loops back to the root: runs out of levels
    EXPECT_EQ(qdSampleLightMatrix(&m, 3, 2, 3, &r, &g, &b), 0);
}

namespace
{
// A packaged light matrix: the 32-byte header, then the payload.
std::vector<uint8_t> Image(uint32_t kind, uint32_t w, uint32_t h, uint32_t d, std::vector<uint8_t> payload,
                           uint32_t t0 = 0, uint32_t t1 = 0, uint32_t t2 = 0)
{
    // Bytes 16 to 19 of the header stay zero. t0 to t2 go into the last three words.
    std::vector<uint8_t> image(QD_LIGHT_MATRIX_HEADER);
    Put32(image, 0, kind);
    Put32(image, 4, w);
    Put32(image, 8, h);
    Put32(image, 12, d);
    Put32(image, 20, t0);
    Put32(image, 24, t1);
    Put32(image, 28, t2);
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

// Two zeroed nodes. Node 0's child 0 is the colour 0x112233, and its child 1 holds the given
// value.
std::vector<uint8_t> Octree(uint32_t link)
{
    std::vector<uint8_t> d(2 * 8 * 4);
    Put32(d, 0, 0x00112233u);
    Put32(d, 4, link);
    return d;
}

class LightMatrixPackageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Language 1 and non-headless loading are set before any package is processed, along with
        // the light matrix load and release handlers.
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        qkSetResourceLoadHandler(QD_RES_LIGHT_MATRIX, qdFixupLightMatrix);
        qkSetResourceReleaseHandler(QD_RES_LIGHT_MATRIX, qdReleaseLightMatrix);
    }
    void TearDown() override
    {
        // Releases whatever each named entry left behind, record then image, before the handlers
        // are removed.
        for (uint32_t name : names)
            if (QkResourceRecord* r = qkFindResource(name, QD_RES_LIGHT_MATRIX, 0))
            {
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
        qkSetResourceLoadHandler(QD_RES_LIGHT_MATRIX, nullptr);
        qkSetResourceReleaseHandler(QD_RES_LIGHT_MATRIX, nullptr);
        qkClearResources();
    }
    std::vector<uint32_t> names;
};
} // namespace

TEST_F(LightMatrixPackageTest, EntriesRoundTripAndDamagedOnesAreRefused)
{
    // A 2 by 2 by 2 grid of 3-byte cells: 24 bytes.
    std::vector<uint8_t> grid(2 * 2 * 2 * 3);
    grid[21] = 1, grid[22] = 2, grid[23] = 3; // cell (1, 1, 1): 1 + (1 + 1 * 2) * 2 = 7
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        bool accepted;
    };
    // Depth 3 would need 36 bytes but the payload has 24. Link 0x80000002 names node 2 of two
    // nodes. A side of 3 is not a power of two.
    const Case cases[] = {
        {"grid", Image(QD_LIGHT_MATRIX_GRID_RGB, 2, 2, 2, grid), true},
        {"octree", Image(QD_LIGHT_MATRIX_OCTREE, 2, 2, 2, Octree(0x80000001u)), true},
        {"grid larger than its payload", Image(QD_LIGHT_MATRIX_GRID_RGB, 2, 2, 3, grid), false},
        {"565 grid of zero depth", Image(QD_LIGHT_MATRIX_GRID_565, 2, 2, 0, grid), false},
        {"octree link past its nodes", Image(QD_LIGHT_MATRIX_OCTREE, 2, 2, 2, Octree(0x80000002u)), false},
        {"octree side not a power of two", Image(QD_LIGHT_MATRIX_OCTREE, 3, 3, 3, Octree(0x00FFFFFFu)), false},
        {"unknown kind", Image(3, 1, 1, 1, grid), false},
        {"header cut short", std::vector<uint8_t>(20, 0), false},
    };
    PackageBuilder builder(16);
    for (const Case& c : cases)
    {
        names.push_back(qkNameHash(c.name));
        // All cases go into one package, and each entry is accepted or refused on its own.
        builder.Add(names.back(), "LTMX", c.image);
    }
    auto loaded = LoadPackageFromBytes(builder.Build(), "lights.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    qkProcessPackage(loaded->package, "PAKLOADED");
    for (const Case& c : cases)
    {
        const LightMatrix* m = qdLightMatrixOfRecord(qkFindResource(qkNameHash(c.name), QD_RES_LIGHT_MATRIX, 0));
        // Refused entries leave no record, so qdLightMatrixOfRecord gets null and answers null.
        EXPECT_EQ(m != nullptr, c.accepted) << c.name;
    }
    uint8_t r = 0, g = 0, b = 0;
    const LightMatrix* m = qdLightMatrixOfRecord(qkFindResource(qkNameHash("grid"), QD_RES_LIGHT_MATRIX, 0));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(qdSampleLightMatrix(m, 1, 1, 1, &r, &g, &b), 1);
    // The cell stored 1, 2 and 3, so the sum is 6.
    EXPECT_EQ(r + g + b, 6);
    m = qdLightMatrixOfRecord(qkFindResource(qkNameHash("octree"), QD_RES_LIGHT_MATRIX, 0));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(qdSampleLightMatrix(m, 0, 0, 0, &r, &g, &b), 1);
    // (0, 0, 0) takes child 0 of node 0, which is 0x112233.
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(qdSampleLightMatrix(m, 1, 0, 0, &r, &g, &b), 0); // a link at the last level is no colour
    EXPECT_EQ(qdLightMatrixOfRecord(nullptr), nullptr);
}

TEST_F(LightMatrixPackageTest, TextureKindsResolveTheirSlots)
{
    // Texture records of the current language and of any language; the third slot names none held.
    QkResourceRecord english, anyLanguage;
    english.type = anyLanguage.type = 0;
    english.nameHash = qkNameHash("sky_red");
    anyLanguage.nameHash = qkNameHash("sky_green");
    // Stack records marked not owned. The test adds and releases them itself.
    english.flags = anyLanguage.flags = QK_RESF_NOT_OWNED;
    // Mask 1u << 1 marks the record for language 1, the one SetUp selects. Mask 0 adds a record
    // for any language.
    qkAddResource(&english, 0, 0, 1u << 1);
    qkAddResource(&anyLanguage, 0, 0, 0);
    names = {qkNameHash("one"), qkNameHash("three")};
    auto loaded = LoadPackageFromBytes(PackageBuilder(16)
                                           .Add(names[0], "LTMX",
                                                Image(QD_LIGHT_MATRIX_TEXTURE, 1, 1, 1, {}, english.nameHash))
                                           .Add(names[1], "LTMX",
                                                Image(QD_LIGHT_MATRIX_TEXTURES, 1, 1, 1, {}, english.nameHash,
                                                      anyLanguage.nameHash, qkNameHash("missing")))
                                           .Build(),
                                       "lights.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    qkProcessPackage(loaded->package, "PAKLOADED");
    const LightMatrix* one = qdLightMatrixOfRecord(qkFindResource(names[0], QD_RES_LIGHT_MATRIX, 0));
    const LightMatrix* three = qdLightMatrixOfRecord(qkFindResource(names[1], QD_RES_LIGHT_MATRIX, 0));
    ASSERT_TRUE(one && three);
    EXPECT_EQ(one->textures[0], &english);
    EXPECT_EQ(one->textures[1], nullptr); // kind 8 reads one slot only
    EXPECT_EQ(three->textures[0], &english);
    EXPECT_EQ(three->textures[1], &anyLanguage);
    EXPECT_EQ(three->textures[2], nullptr);
    uint8_t r;
    // Texture kinds hold no colour grid, so sampling answers 0 even with their slots resolved.
    EXPECT_EQ(qdSampleLightMatrix(three, 0, 0, 0, &r, &r, &r), 0);
    // The two stack records are released before they go out of scope.
    qkReleaseResource(&english);
    qkReleaseResource(&anyLanguage);
}
