// The symbol text on a stand-in prop factory: which glyph props it makes and where, when it rebuilds them
// and in which order it lets them go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/play/GlyphProp.h"
#include "game/play/GlyphPropFactory.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropContainer.h"
#include "game/play/SymbolText.h"

namespace
{
// Collects what the fake factory sees: each glyph creation with its parameter and variant, and the
// codes of destroyed props in the order they went.
struct GlyphCounts
{
    int created = 0;
    std::u16string destroyed; // codes, in order; the root writes '#'
    std::vector<int32_t> parameters;
    std::vector<int32_t> variants;
};

// A prop without a world node that notes its end.
class CountedGlyph : public PropContainer
{
  public:
    // The base gets -1, "none", nullptr and 1, so the prop has no world node; the counts must
    // outlive it, which holds here because the factory is a fixture member and each text is a
    // local of the test body.
    CountedGlyph(GlyphCounts* counts, char16_t code)
        : PropContainer(-1, "none", nullptr, 1), m_counts(counts), m_code(code)
    {
    }
    // Appending the code on destruction is what lets the tests read the order in which props are
    // let go.
    ~CountedGlyph() override { m_counts->destroyed += m_code; }
    char16_t Code() const { return m_code; }

  private:
    GlyphCounts* m_counts;
    char16_t m_code;
};

class CountingGlyphFactory : public GlyphPropFactory
{
  public:
    // Every root is marked '#', so its destruction shows up in the same string as the glyphs'.
    std::unique_ptr<PropContainer> CreateRoot(ScreenViewInterface*) override
    {
        return std::make_unique<CountedGlyph>(&counts, u'#');
    }
    // Each call is counted and its parameter and variant are pushed in call order, so entry i
    // matches glyph i of a single build.
    std::unique_ptr<PropContainer> CreateGlyph(char16_t code, ScreenViewInterface*, int32_t parameter,
                                               int32_t variant) override
    {
        ++counts.created;
        counts.parameters.push_back(parameter);
        counts.variants.push_back(variant);
        return std::make_unique<CountedGlyph>(&counts, code);
    }
    GlyphCounts counts;
};

class SymbolTextOnFakes : public ::testing::Test
{
  protected:
    // Builds a black text over the fixture's factory with the given size, alignment and wrap box;
    // the second alignment value and the variant are 0.
    std::unique_ptr<SymbolText> Make(float size = 1.0f, int32_t alignment = kTextAlignLeft,
                                     TextWrapBox box = {})
    {
        return std::make_unique<SymbolText>(SymbolColour(kSymbolColourBlack), box, size,
                                            TextAlignment{alignment, 0}, nullptr, 0, &factory);
    }
    // Reads the glyph codes back in index order; the cast holds because this factory makes only
    // CountedGlyph props.
    std::u16string Codes(const SymbolText& text) const
    {
        std::u16string codes;
        for (uint32_t i = 0; i < text.GetGlyphCount(); ++i)
            codes += static_cast<CountedGlyph*>(text.GetGlyph(i))->Code();
        return codes;
    }
    CountingGlyphFactory factory;
    // Positions below are written as multiples of u, so at size 2 they double.
    const float u = LayoutScale(5.0f); // the unit at size 1
};
} // namespace

TEST_F(SymbolTextOnFakes, GlyphsArePlacedScaledOrderedAndShown)
{
    auto text = Make();
    EXPECT_FLOAT_EQ(text->GetUnitSize(), 5.0f * 4.513850212097168f);
    // The two codes between 'A' and 0x4000 make no glyph of their own, so three glyphs come back;
    // the factory still gets parameter 1 for 'A' and 3 for the two later glyphs, as checked below.
    text->SetText({u'A', 0x4803, 0x480C, 0x4000, u'B'});
    ASSERT_EQ(text->GetGlyphCount(), 3u);
    EXPECT_EQ(Codes(*text), std::u16string({u'A', 0x4000, u'B'}));
    const PropContainer* a = text->GetGlyph(0);
    const PropContainer* sym = text->GetGlyph(1);
    const PropContainer* b = text->GetGlyph(2);
    // The three glyphs sit at 6u, 12u and 19u on the first line, which lies at y = 0.
    EXPECT_FLOAT_EQ(a->GetPosition().x, 6 * u);
    EXPECT_FLOAT_EQ(sym->GetPosition().x, 12 * u);
    EXPECT_FLOAT_EQ(b->GetPosition().x, 19 * u);
    EXPECT_EQ(a->GetPosition().y, 0.0f);
    EXPECT_FLOAT_EQ(a->GetScale(), u);
    // The prop keeps order + 1: letters base + 1, symbols the base (2 here).
    EXPECT_EQ(a->GetDrawOrder(), 2);
    EXPECT_EQ(sym->GetDrawOrder(), 3);
    EXPECT_EQ(b->GetDrawOrder(), 4);
    EXPECT_EQ(factory.counts.parameters, (std::vector<int32_t>{1, 3, 3}));
    EXPECT_FALSE(text->AreGlyphsHidden());
    text->GetGlyph(0)->Hide();
    // AreGlyphsHidden turns true only once all three glyphs are hidden.
    EXPECT_FALSE(text->AreGlyphsHidden()) << "only when every glyph is";
    text->GetGlyph(1)->Hide();
    text->GetGlyph(2)->Hide();
    EXPECT_TRUE(text->AreGlyphsHidden());
}

TEST_F(SymbolTextOnFakes, AnEmptyTextMakesNothingAndTheSameTextRebuildsNothing)
{
    auto text = Make();
    // With no glyphs at all AreGlyphsHidden already reports true.
    EXPECT_TRUE(text->AreGlyphsHidden()) << "no glyphs";
    text->SetText(u"");
    EXPECT_EQ(factory.counts.created, 0);
    text->SetText(u"AB");
    // Setting the same text again creates nothing, so the count stays at 2.
    text->SetText(u"AB");
    EXPECT_EQ(factory.counts.created, 2);
    EXPECT_EQ(factory.counts.destroyed, u"");
    // A changed text drops all old glyphs, last first, then makes all new ones: 2 + 3 = 5 created.
    text->SetText(u"ABC");
    EXPECT_EQ(factory.counts.destroyed, u"BA") << "the last first";
    EXPECT_EQ(factory.counts.created, 5);
}

TEST_F(SymbolTextOnFakes, ChangedSettingsRebuildWithTheKeptText)
{
    auto text = Make();
    text->SetText(u"AB");
    // Each setter below gets the value the text already has, so none of them rebuilds.
    text->SetTint(SymbolColour(kSymbolColourBlack));
    text->SetSize(1.0f);
    text->SetAlignment({kTextAlignLeft, 0});
    text->SetWrapBox({});
    EXPECT_EQ(factory.counts.created, 2) << "the same values change nothing";

    // A changed setting rebuilds from the kept text: both glyphs go and two new ones are made, 2
    // created per change.
    text->SetTint(SymbolColour(kSymbolColourRed));
    EXPECT_EQ(factory.counts.created, 4);
    EXPECT_EQ(text->GetText(), u"AB");
    text->SetSize(2.0f);
    EXPECT_EQ(factory.counts.created, 6);
    EXPECT_FLOAT_EQ(text->GetGlyph(0)->GetPosition().x, 12 * u);
    text->SetAlignment({kTextAlignCentre, 0});
    EXPECT_EQ(factory.counts.created, 8);
    // Centring shifts the line left by half its width: at size 2 the first glyph moves from 12u to
    // -12u, so "AB" spans 48u.
    EXPECT_FLOAT_EQ(text->GetGlyph(0)->GetPosition().x, -12 * u);
    text->SetAlignment({kTextAlignCentre, 1});
    EXPECT_EQ(factory.counts.created, 10) << "the second value counts too";
    text->SetWrapBox({1000.0f, 1000.0f});
    EXPECT_EQ(factory.counts.created, 12);
    EXPECT_EQ(text->GetText(), u"AB");
    // Five rebuilds, each destroying B before A.
    EXPECT_EQ(factory.counts.destroyed, u"BABABABABA");
}

TEST_F(SymbolTextOnFakes, ClearingDestroysFromTheLastAndTheTextGoesLast)
{
    auto text = Make();
    text->SetText(u"ABC");
    // ClearGlyphs also empties the kept text, and the text reads as hidden again like a new one.
    text->ClearGlyphs();
    EXPECT_EQ(factory.counts.destroyed, u"CBA");
    EXPECT_EQ(text->GetText(), u"");
    EXPECT_EQ(text->GetGlyphCount(), 0u);
    EXPECT_TRUE(text->AreGlyphsHidden());
    text->SetText(u"DE");
    // Destroying the text lets "DE" go last first, then its root.
    text.reset();
    EXPECT_EQ(factory.counts.destroyed, u"CBAED#") << "the glyphs, then the root";
}

TEST_F(SymbolTextOnFakes, LinesAreCentredVerticallyAndTheWrapBoxBreaksThem)
{
    auto text = Make();
    text->SetText(u"A\nB");
    EXPECT_FLOAT_EQ(text->GetGlyph(0)->GetPosition().y, 9 * u);
    EXPECT_FLOAT_EQ(text->GetGlyph(1)->GetPosition().y, -9 * u);

    // "one two" is 64 units wide, "one two three" 111: the box holds the first two words.
    auto wrapped = Make(1.0f, kTextAlignLeft, {70.0f * u, 100.0f});
    // Glyphs 0 to 6 are "one two" on the first line; the space before "three" is dropped and glyph
    // 7 starts the second line.
    wrapped->SetText(u"one two three");
    ASSERT_EQ(wrapped->GetGlyphCount(), 12u) << "the breaking space is no glyph";
    EXPECT_FLOAT_EQ(wrapped->GetGlyph(0)->GetPosition().y, 9 * u);
    EXPECT_FLOAT_EQ(wrapped->GetGlyph(6)->GetPosition().y, 9 * u);
    EXPECT_FLOAT_EQ(wrapped->GetGlyph(7)->GetPosition().y, -9 * u);
    EXPECT_FLOAT_EQ(wrapped->GetGlyph(7)->GetPosition().x, 4 * u) << "'t' at the start of its line";

    auto unwrapped = Make(1.0f, kTextAlignLeft, {70.0f * u, 2147483648.0f});
    unwrapped->SetText(u"one two three");
    EXPECT_EQ(unwrapped->GetGlyphCount(), 13u) << "a box half unset does not wrap";
}

TEST_F(SymbolTextOnFakes, AVeryLongTextCountsNoBreaksAndKeepsTwoHundredGlyphs)
{
    auto text = Make();
    // 8202 characters in all, with a single line break.
    std::u16string longText = u"A\n" + std::u16string(8200, u'i');
    text->SetText(longText);
    EXPECT_EQ(text->GetGlyphCount(), 200u);
    EXPECT_EQ(text->GetGlyph(0)->GetPosition().y, 0.0f) << "the first line starts at 0, not 9 units up";
    // With no vertical centring the second line sits one line height, 18u, below the first at 0.
    EXPECT_FLOAT_EQ(text->GetGlyph(1)->GetPosition().y, -18 * u);
}

TEST_F(SymbolTextOnFakes, TheVariantAndParametersReachTheFactory)
{
    // Built with kGlyphVariantOutline; each glyph the factory makes is expected to get variant 2.
    auto text = std::make_unique<SymbolText>(SymbolColour(0), TextWrapBox{}, 1.0f, TextAlignment{}, nullptr,
                                             kGlyphVariantOutline, &factory);
    // Only the two 0x4001 codes become glyphs; the first is made with parameter 5 and the one
    // after the break with 1.
    text->SetText({0x4805, 0x4001, u'\n', 0x4001});
    EXPECT_EQ(factory.counts.variants, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(factory.counts.parameters, (std::vector<int32_t>{5, 1})) << "parameter 1 again on a new line";
}
