// The games' small helpers: four-byte colours and the stock colour table, inline arrays at their edges,
// and the fixed-point sine table and atan2 at the quadrant edges.
#include <gtest/gtest.h>

#include "game/core/ColourRGBA8.h"
#include "game/core/FixedAngles.h"
#include "game/core/InlineArrays.h"
#include "game/core/SymbolColour.h"

TEST(ColourRGBA8, UnitFloatsTruncateToBytes)
{
    struct Case
    {
        float r, g, b, a;
        uint8_t br, bg, bb, ba;
    };
    const Case cases[] = {{0.9f, 0.33f, 0.75f, 1.0f, 229, 84, 191, 255},
                          {0.0f, 1.0f, 0.5f, 0.0f, 0, 255, 127, 0},
                          {-1.0f, 2.0f, 0.999f, 0.004f, 0, 255, 254, 1}};
    for (const Case& c : cases)
    {
        const ColourRGBA8 colour(c.r, c.g, c.b, c.a);
        EXPECT_EQ(colour.r, c.br);
        EXPECT_EQ(colour.g, c.bg);
        EXPECT_EQ(colour.b, c.bb);
        EXPECT_EQ(colour.a, c.ba);
    }
    const ColourRGBA8 bytes = ColourRGBA8::FromBytes(255, 0, 51, 102);
    EXPECT_FLOAT_EQ(bytes.Red(), 1.0f);
    EXPECT_FLOAT_EQ(bytes.Green(), 0.0f);
    EXPECT_FLOAT_EQ(bytes.Blue(), 0.2f);
    EXPECT_FLOAT_EQ(bytes.Alpha(), 0.4f);
}

// The stock colours are the symbol colours: 1..8 black to yellow, anything else white.
TEST(StockColours, OneToEightThenWhite)
{
    struct Case
    {
        int32_t index;
        ColourRGBA8 colour;
    };
    const Case cases[] = {
        {1, {0.0f, 0.0f, 0.0f, 1.0f}},   {2, {1.0f, 0.0f, 0.0f, 1.0f}},  {3, {0.0f, 0.9f, 0.0f, 1.0f}},
        {4, {0.33f, 0.33f, 1.0f, 1.0f}}, {5, {1.0f, 0.75f, 0.0f, 1.0f}}, {6, {0.0f, 1.0f, 1.0f, 1.0f}},
        {7, {1.0f, 0.0f, 1.0f, 1.0f}},   {8, {1.0f, 1.0f, 0.0f, 1.0f}},  {0, {1.0f, 1.0f, 1.0f, 1.0f}},
        {9, {1.0f, 1.0f, 1.0f, 1.0f}},   {-1, {1.0f, 1.0f, 1.0f, 1.0f}}, {1000, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        const SymbolColourBytes s = SymbolColour(c.index);
        EXPECT_EQ(s.r, c.colour.r) << c.index;
        EXPECT_EQ(s.g, c.colour.g) << c.index;
        EXPECT_EQ(s.b, c.colour.b) << c.index;
        EXPECT_EQ(s.a, c.colour.a) << c.index;
    }
}

TEST(InlineArrays, CapacityIsAHardLimitAndEdgesDoNothing)
{
    InlineStringArray names;
    EXPECT_EQ(InlineStringArray::Capacity(), 5u);
    for (const char* s : {"a", "b", "c", "d", "e"})
        EXPECT_TRUE(names.TryPushBack(s));
    EXPECT_FALSE(names.TryPushBack("f"));
    ASSERT_EQ(names.Size(), 5u);
    EXPECT_EQ(names.At(0), "a");
    EXPECT_EQ(names.At(4), "e");
    // The plain insert of a full array is refused, never written past the end.
    names.InsertAt("g", 2);
    EXPECT_EQ(names.Size(), 5u);
    EXPECT_EQ(names.At(2), "c");

    InlineStringArray copy = names;
    names.EraseAt(0);
    EXPECT_EQ(names.Size(), 4u);
    EXPECT_EQ(names.At(0), "b");
    EXPECT_EQ(copy.Size(), 5u);
    EXPECT_EQ(copy.At(0), "a");

    InlineWStringArray rows;
    EXPECT_EQ(InlineWStringArray::Capacity(), 4u);
    rows.EraseAt(0); // empty: nothing
    EXPECT_EQ(rows.Size(), 0u);
    rows.Fill(u"row");
    EXPECT_EQ(rows.Size(), 4u);
    for (uint32_t i = 0; i < rows.Size(); ++i)
        EXPECT_EQ(rows.At(i), u"row");
    rows.InsertAt(u"x", 0);
    EXPECT_EQ(rows.Size(), 4u);
    rows.EraseAt(3);
    rows.PushFront(u"first");
    EXPECT_EQ(rows.At(0), u"first");
    EXPECT_EQ(rows.At(1), u"row");
    rows.EraseAt(9); // beyond the end: nothing
    EXPECT_EQ(rows.Size(), 4u);
}

TEST(FixedAngles, SineTableAndQuadrantEdges)
{
    EXPECT_EQ(SineTableEntry(0), 0);
    EXPECT_EQ(SineTableEntry(1024), kFixedOne);
    EXPECT_EQ(SineTableEntry(1025), kFixedOne);
    EXPECT_EQ(SineTableEntry(512), int32_t(0.70710677f * float(kFixedOne)));
    EXPECT_EQ(SineTableEntry(1026), 0);
    EXPECT_EQ(kFixedTurn, 1 << 28);

    struct Case
    {
        int32_t angle, sine, cosine;
    };
    const Case cases[] = {{0, 0, kFixedOne},
                          {kFixedQuarterTurn, kFixedOne, 0},
                          {2 * kFixedQuarterTurn, 0, -kFixedOne},
                          {3 * kFixedQuarterTurn, -kFixedOne, 0},
                          {kFixedTurn, 0, kFixedOne},
                          {-kFixedQuarterTurn, -kFixedOne, 0},
                          {kFixedTurn + kFixedQuarterTurn, kFixedOne, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(FixedSin(c.angle), c.sine) << c.angle;
        EXPECT_EQ(FixedCos(c.angle), c.cosine) << c.angle;
        int32_t s = 7, co = 7;
        FixedSinCos(c.angle, &s, &co);
        EXPECT_EQ(s, c.sine) << c.angle;
        EXPECT_EQ(co, c.cosine) << c.angle;
    }
    // An eighth of a turn reads the middle of the table in every quadrant, with the quadrant's signs.
    const int32_t eighth = kFixedQuarterTurn / 2, half = SineTableEntry(512);
    EXPECT_EQ(FixedSin(eighth), half);
    EXPECT_EQ(FixedSin(3 * eighth), half);
    EXPECT_EQ(FixedSin(5 * eighth), -half);
    EXPECT_EQ(FixedCos(5 * eighth), -half);
}

TEST(FixedAngles, Atan2OnTheAxesDiagonalsAndMaskedIntoOneTurn)
{
    const int32_t q = kFixedQuarterTurn, e = kFixedQuarterTurn / 2;
    struct Case
    {
        int32_t x, y, angle;
    };
    const Case cases[] = {{5, 0, 0},      {0, 5, q},       {-5, 0, 2 * q},        {0, -5, 3 * q},
                          {0, 0, 0},      {7, 7, e},       {-7, 7, 3 * e},        {-7, -7, 5 * e},
                          {7, -7, 7 * e}, {1 << 30, 0, 0}, {-(1 << 30), 1, 2 * q}};
    for (const Case& c : cases)
        EXPECT_EQ(FixedAtan2(c.x, c.y), c.angle) << c.x << ", " << c.y;
    // Just below the positive x axis: the angle is near a full turn, never negative.
    const int32_t below = FixedAtan2(100, -10);
    EXPECT_GT(below, kFixedTurn - kFixedTurn / 8);
    EXPECT_LT(below, kFixedTurn);
    // Between the table's steps: 1 / 128 of the way up is one table step.
    EXPECT_GT(FixedAtan2(128, 1), 0);
    EXPECT_LT(FixedAtan2(128, 1), FixedAtan2(128, 2));
}
