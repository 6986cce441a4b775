// The layout of marked-up texts into glyph records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/play/GlyphLayout.h"
#include "game/core/LayoutUnits.h"
#include "game/data/TextMarkup.h"

namespace
{
// A record with places and scale in layout units.
struct WantedGlyph
{
    // One expected record in layout units: the loop multiplies x, y and scale by the unit before
    // comparing, while code, parameter and drawOrder are compared as they stand.
    char16_t code;
    float x, y, scale;
    int32_t parameter;
    int32_t drawOrder;
};

struct LayoutCase
{
    const char* name;
    std::u16string text;
    int32_t alignment;
    float startY; // in layout units
    std::vector<WantedGlyph> want;
};

// Puts a pen move of -2.75 after A and a vertical move of 2 after B. The expected records show B
// at 19 - 2.75 = 16.25 and C at y -2. The A after the break is at the plain -18, so the vertical
// move is not carried to the next line.
std::u16string WithPenMoves()
{
    std::u16string t = u"A";
    AppendTextXOffsetCode(t, -2.75f);
    t += u'B';
    AppendTextYOffsetCode(t, 2.0f);
    t += u"C\nA";
    return t;
}
} // namespace

TEST(GlyphLayout, RecordsOfEachCase)
{
    // Across the cases, a left line puts A at 6 and B at 19. Centring moves both by 12 and right
    // alignment by 24. Each line break steps y down by 18, so CR then LF puts B at -36. The string
    // built with length 3 keeps B after the NUL, so B's absence shows that the NUL ends layout.
    const std::vector<LayoutCase> cases = {
        {"AB", u"AB", kTextAlignLeft, 0, {{u'A', 6, 0, 1, 1, 1}, {u'B', 19, 0, 1, 1, 1}}},
        {"AB centred", u"AB", kTextAlignCentre, 0, {{u'A', -6, 0, 1, 1, 1}, {u'B', 7, 0, 1, 1, 1}}},
        {"AB right", u"AB", kTextAlignRight, 0, {{u'A', -18, 0, 1, 1, 1}, {u'B', -5, 0, 1, 1, 1}}},
        {"two lines", u"A\nB", kTextAlignLeft, -9, {{u'A', 6, 9, 1, 1, 1}, {u'B', 7, -9, 1, 1, 1}}},
        {"CR LF is two breaks",
         u"A\r\nB",
         kTextAlignLeft,
         0,
         {{u'A', 6, 0, 1, 1, 1}, {u'B', 7, -36, 1, 1, 1}}},
        {"scale 4 carries to the next line",
         {0x5800, u'i', u'i', u'\n', u'i'},
         kTextAlignLeft,
         0,
         {{u'i', 12, 0, 4, 1, 1}, {u'i', 28, 0, 4, 1, 1}, {u'i', 12, -18, 4, 1, 1}}},
        {"centred lines are measured from scale 1",
         {0x5800, u'i', u'\n', u'A', u'A'},
         kTextAlignCentre,
         0,
         {{u'i', -8 + 3 * 4, 0, 4, 1, 1},
          {u'A', -12 + 6 * 4, -18, 4, 1, 1},
          {u'A', -12 + 18 * 4, -18, 4, 1, 1}}},
        {"pen moves; a vertical one lasts to the line's end",
         WithPenMoves(),
         kTextAlignLeft,
         0,
         {{u'A', 6, 0, 1, 1, 1},
          {u'B', 16.25f, 0, 1, 1, 1},
          {u'C', 27.25f, -2, 1, 1, 1},
          {u'A', 6, -18, 1, 1, 1}}},
        {"a symbol shares its pen with the letter after it",
         {0x4802, 0x480D, 0x4001, u'A', u'\n', u'B'},
         kTextAlignLeft,
         0,
         {{0x4001, 0, 0, 1, 2, 3}, {u'A', 6, 0, 1, 2, 4}, {u'B', 7, -18, 1, 1, 1}}},
        {"codes without effect",
         {0x488A, u'A', 0x4FFF, u'B'},
         kTextAlignLeft,
         0,
         {{u'A', 6, 0, 1, 1, 1}, {u'B', 19, 0, 1, 1, 1}}},
        {"the end of text ends it", std::u16string(u"A\0B", 3), kTextAlignLeft, 0, {{u'A', 6, 0, 1, 1, 1}}},
    };
    // Every wanted place and scale, and startY too, is multiplied by this unit, so the table stays
    // in small layout numbers.
    const float u = LayoutScale(5.0f);
    // One layout object serves every case, so each call must clear what the previous case wrote;
    // the unfilled-slot checks below depend on it.
    auto layout = std::make_unique<GlyphLayout>();
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LayoutGlyphs(layout.get(), c.text, 0.0f, c.startY * u, u, {c.alignment, 0});
        ASSERT_EQ(layout->count, int32_t(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i)
        {
            SCOPED_TRACE(i);
            const GlyphRecord& r = layout->records[i];
            const WantedGlyph& w = c.want[i];
            EXPECT_EQ(r.code, w.code);
            EXPECT_NEAR(r.x, w.x * u, 1e-3f);
            EXPECT_NEAR(r.y, w.y * u, 1e-3f);
            EXPECT_EQ(r.z, 0.0f);
            EXPECT_FLOAT_EQ(r.scale, w.scale * u);
            EXPECT_EQ(r.parameter, w.parameter);
            EXPECT_EQ(r.drawOrder, w.drawOrder);
        }
        // The slot just past the last record must still hold the empty-record values, which
        // catches records left from a longer earlier case.
        const GlyphRecord& unfilled = layout->records[c.want.size()];
        EXPECT_EQ(unfilled.code, 0);
        EXPECT_EQ(unfilled.x, 2147483648.0f);
        EXPECT_EQ(unfilled.y, 2147483648.0f);
        EXPECT_EQ(unfilled.scale, 2147483648.0f);
        EXPECT_EQ(unfilled.parameter, 9);
        EXPECT_EQ(unfilled.drawOrder, 0);
    }
}

TEST(GlyphLayout, TheTwoHundredAndFirstGlyphIsDropped)
{
    auto layout = std::make_unique<GlyphLayout>();
    LayoutGlyphs(layout.get(), std::u16string(201, u'i'), 0.0f, 0.0f, 1.0f, {});
    EXPECT_EQ(layout->count, 200);
    // At scale 1 the first i sits at 3 and each i advances 4, so the last kept glyph, index 199,
    // is at 199 * 4 + 3 = 799.
    EXPECT_EQ(layout->records[199].x, 199.0f * 4.0f + 3.0f);
    // A later layout starts from empty records.
    LayoutGlyphs(layout.get(), u"i", 0.0f, 0.0f, 1.0f, {});
    EXPECT_EQ(layout->count, 1);
    EXPECT_EQ(layout->records[1].code, 0);
}
