// Glyph mesh names, the symbol colours and the layout-to-world scale.
#include <gtest/gtest.h>

#include "game/play/GlyphProp.h"
#include "game/core/LayoutUnits.h"
#include "game/core/SymbolColour.h"

TEST(GlyphProp, MeshNamesOfEveryKindOfCharacter)
{
    struct Case
    {
        char16_t code;
        const char* name;
    };
    // Symbol codes from 0x4000 are numbered from 01, so 0x404A is 75. From 0x404B, each group of
    // three codes cycles the first number, so the ninth, 0x4053, is Hat_03_03. Digits take Num_,
    // and lower-case letters take Low_ plus the capital. Unlisted punctuation, 0xE9 and 0x3FFF
    // fall back to QuestionMark.
    const Case cases[] = {
        {0x4000, "M_Sym_01"},
        {0x4009, "M_Sym_10"},
        {0x404A, "M_Sym_75"},
        {0x404B, "Hat_01_01"},
        {0x404C, "Hat_02_01"},
        {0x404E, "Hat_01_02"},
        {0x4053, "Hat_03_03"},
        {0x4054, "Waist_01_01"},
        {0x405D, "Shoe_01_L_01"},
        {0x4066, "Shoe_01_R_01"},
        {0x406E, "Shoe_03_R_03"},
        {0x406F, "QuestionMark"},
        {0x407A, "QuestionMark"},
        {0x407B, "QuestionMark2"},
        {u'0', "Num_0"},
        {u'7', "Num_7"},
        {u'A', "A"},
        {u'Q', "Q"},
        {u'Z', "Z"},
        {u'a', "Low_A"},
        {u'q', "Low_Q"},
        {u' ', "Space"},
        {u'!', "ExMark"},
        {u'%', "Percent"},
        {u'\'', "Apostrophe"},
        {u'(', "L_Bracket"},
        {u')', "R_Bracket"},
        {u'*', "Multiply"},
        {u'+', "Add"},
        {u',', "Comma"},
        {u'-', "Minus"},
        {u'.', "FullStop"},
        {u'/', "F_Slash"},
        {u'=', "Equals"},
        {u'?', "QuestionMark"},
        {u'\\', "Divide"},
        {u'#', "QuestionMark"},
        {0xE9, "QuestionMark"},
        {0x3FFF, "QuestionMark"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlyphMeshName(c.code), c.name) << std::hex << int(c.code);
}

TEST(SymbolColour, EachParametersColourAndWhiteOutsideTheTable)
{
    struct Case
    {
        int32_t index;
        uint8_t r, g, b, a;
    };
    // Alpha is 255 for every listed index, and both 9 and -1 give the same white as index 0.
    const Case cases[] = {
        {0, 255, 255, 255, 255}, {1, 0, 0, 0, 255},       {2, 255, 0, 0, 255},      {3, 0, 229, 0, 255},
        {4, 84, 84, 255, 255},   {5, 255, 191, 0, 255},   {6, 0, 255, 255, 255},    {7, 255, 0, 255, 255},
        {8, 255, 255, 0, 255},   {9, 255, 255, 255, 255}, {-1, 255, 255, 255, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        const SymbolColourBytes got = SymbolColour(c.index);
        EXPECT_EQ(got.r, c.r);
        EXPECT_EQ(got.g, c.g);
        EXPECT_EQ(got.b, c.b);
        EXPECT_EQ(got.a, c.a);
    }
    float red[4];
    // Red's bytes 255 and 0, with alpha 255, come out as 1.0, 0.0 and 1.0.
    SymbolColourFloats(kSymbolColourRed, red);
    EXPECT_EQ(red[0], 1.0f);
    EXPECT_EQ(red[1], 0.0f);
    EXPECT_EQ(red[3], 1.0f);
}

TEST(LayoutUnits, LayoutToWorldRoundsAtEachStep)
{
    // Exact equality pins the float result, so any change in where the value is rounded fails even
    // with the same factor; the negative case shows the sign is kept.
    EXPECT_EQ(LayoutToWorld(2.0f), 902.77001953125f);
    EXPECT_EQ(LayoutToWorld(0.0f), 0.0f);
    EXPECT_EQ(LayoutHundred(0.864f), 0.864f * 100.0f);
    EXPECT_EQ(LayoutScale(1.0f), 4.51385f);
    EXPECT_NEAR(LayoutToWorld(-0.864f), -390.0f, 0.01f);
}
