// Symbol rows: making rows, choosing and applying change rules, comparing, and the board props.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../../SeededGameTest.h"
#include "game/play/GlyphPropFactory.h"
#include "game/play/PropContainer.h"
#include "game/play/scenes/SymbolSet.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
class SymbolSetTest : public SeededGameTest
{
  protected:
    // Reseeds the library generator with 5 before every test, so new rows and rule picks repeat on
    // every run.
    void SetUp() override { qkSeedLibraryRandom(5); }

    // A row of exactly the given slots.
    static void Fill(SymbolSet& set, const std::vector<SymbolSet::Slot>& slots)
    {
        // Slots past the given list become empty shapes with colour 9, the same marking that a new
        // row gives its empty slots.
        for (int32_t i = 0; i < SymbolSet::kSlotCount; ++i)
            set.SetSlot(i, i < int32_t(slots.size()) ? slots[size_t(i)]
                                                     : SymbolSet::Slot{SymbolSet::kEmptyShape, 9});
    }
};

constexpr int32_t kNoShape = SymbolSet::kEmptyShape;

// Records the code, parameter and variant of every glyph that BuildProps asks for, in call order.
// It returns bare containers, so no screen is needed.
class RecordingSymbolGlyphs : public GlyphPropFactory
{
  public:
    std::unique_ptr<PropContainer> CreateRoot(ScreenViewInterface*) override
    {
        // The root is a bare container and is not recorded, so the recorded lists hold glyphs
        // only.
        return std::make_unique<PropContainer>(-1, "none", nullptr, 1);
    }
    std::unique_ptr<PropContainer> CreateGlyph(char16_t code, ScreenViewInterface*, int32_t parameter,
                                               int32_t variant) override
    {
        codes.push_back(code);
        parameters.push_back(parameter);
        variants.push_back(variant);
        return std::make_unique<PropContainer>(-1, "none", nullptr, 1);
    }
    std::vector<char16_t> codes;
    std::vector<int32_t> parameters, variants;
};
} // namespace

TEST_F(SymbolSetTest, ANewRowSpreadsItsSymbolsOverTheFiveSlotsWithWhiteEmptySlots)
{
    bool spread = false;
    // Over 50 new two-symbol rows, every symbol must have shape 0 to 2 and colour 2 to 7. At least
    // one symbol must land in slot 2 or later.
    for (int32_t k = 0; k < 50; ++k)
    {
        SymbolSet set(2, 2);
        EXPECT_EQ(set.CountSymbols(), 2);
        for (int32_t i = 0; i < SymbolSet::kSlotCount; ++i)
        {
            const SymbolSet::Slot& s = set.GetSlot(i);
            if (s.shape == kNoShape)
                EXPECT_EQ(s.colour, 9);
            else
            {
                EXPECT_GE(s.shape, 0);
                EXPECT_LE(s.shape, 2);
                EXPECT_GE(s.colour, 2);
                EXPECT_LE(s.colour, 7);
                spread |= i >= 2;
            }
        }
    }
    EXPECT_TRUE(spread) << "the shuffle moves symbols out of the first slots";
}

TEST_F(SymbolSetTest, RulesApplyOnlyWhereTheirConditionHolds)
{
    // The tables list rules 0 to 8. A full row refuses 0 and 2; a one-colour row refuses 5 and 6.
    // An empty row takes only 0, 2 and 8, while 8 fits every row.
    const struct
    {
        const char* name;
        std::vector<SymbolSet::Slot> slots;
        bool applicable[9];
    } cases[] = {
        {"empty", {}, {true, false, true, false, false, false, false, false, true}},
        {"one symbol", {{0, 3}}, {true, true, true, true, true, false, false, true, true}},
        {"two colours", {{0, 3}, {1, 4}}, {true, true, true, true, true, true, true, true, true}},
        {"full, one colour", {{0, 3}, {1, 3}, {2, 3}, {0, 3}, {1, 3}},
         {false, true, false, true, true, false, false, true, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SymbolSet set(0, 0);
        Fill(set, c.slots);
        for (int32_t rule = 0; rule < 9; ++rule)
            EXPECT_EQ(set.IsRuleApplicable(rule), c.applicable[rule]) << "rule " << rule;
    }
}

TEST_F(SymbolSetTest, AFullRowNeverGetsAnAddingRuleAndARowWhereNothingFitsGetsNoChange)
{
    SymbolSet full(0, 0);
    Fill(full, {{0, 3}, {1, 3}, {2, 3}, {0, 3}, {1, 3}});
    for (int32_t k = 0; k < 200; ++k)
    {
        // Difficulty cycles through 0.0, 0.1 and so on up to 1.0. Each pick must skip the adding
        // rules and still be applicable to this row.
        const float difficulty = float(k % 11) / 10.0f;
        const int32_t rule = full.PickRule(difficulty);
        EXPECT_NE(rule, kRuleAddNewColour);
        EXPECT_NE(rule, kRuleAddSameColour);
        EXPECT_TRUE(full.IsRuleApplicable(rule));
    }
    // The top draw lands on rule 7, which every row with a symbol fits.
    for (int32_t k = 0; k < 50; ++k)
        EXPECT_EQ(full.PickRule(1.0f), kRuleReshape);

    SymbolSet empty(0, 0);
    // An empty row at mid difficulty ends on adding a symbol in a new colour.
    EXPECT_EQ(empty.PickRule(0.5f), kRuleAddNewColour);
}

TEST_F(SymbolSetTest, ADrawOfARuleThatDoesNotFitMovesOnToTheNextThatDoes)
{
    // Difficulty 0.7 draws 3..6; on a one-colour row draws of 5 and 6 move on to 7.
    SymbolSet full(0, 0);
    Fill(full, {{0, 3}, {1, 3}, {2, 3}, {0, 3}, {1, 3}});
    for (int32_t k = 0; k < 100; ++k)
    {
        // On this one-colour row, draws of 3 and 4 stay, while draws of 5 and 6 move on to 7.
        const int32_t rule = full.PickRule(0.7f);
        EXPECT_TRUE(rule == 3 || rule == 4 || rule == 7) << rule;
    }
}

TEST_F(SymbolSetTest, ANewColourOnASingleSymbolIsOneOfTheFiveOthers)
{
    std::vector<int32_t> seen;
    // Colours 2 to 7 are six, so leaving out the current 4 leaves five. One hundred changes are
    // expected to show all five, and the shape is kept.
    for (int32_t k = 0; k < 100; ++k)
    {
        SymbolSet set(0, 0);
        Fill(set, {{1, 4}});
        set.ApplyRule(kRuleNewColour);
        EXPECT_EQ(set.GetSlot(0).shape, 1);
        const int32_t c = set.GetSlot(0).colour;
        EXPECT_NE(c, 4);
        EXPECT_GE(c, 2);
        EXPECT_LE(c, 7);
        if (std::find(seen.begin(), seen.end(), c) == seen.end())
            seen.push_back(c);
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(SymbolSetTest, EachRuleMakesItsChange)
{
    for (int32_t k = 0; k < 30; ++k)
    {
        // Each rule is applied to the same two-symbol row, refilled before each one. Adding in a
        // new colour gives three colours, adding in the same colour keeps two, and removing leaves
        // one symbol, with the emptied slot keeping its colour.
        SymbolSet set(0, 0);
        Fill(set, {{0, 2}, {1, 3}});
        set.ApplyRule(kRuleAddNewColour);
        EXPECT_EQ(set.CountSymbols(), 3);
        EXPECT_EQ(set.ListColours().size(), 3u);

        Fill(set, {{0, 2}, {1, 3}});
        set.ApplyRule(kRuleAddSameColour);
        EXPECT_EQ(set.CountSymbols(), 3);
        EXPECT_EQ(set.ListColours().size(), 2u);

        Fill(set, {{0, 2}, {1, 3}});
        set.ApplyRule(kRuleRemove);
        EXPECT_EQ(set.CountSymbols(), 1);
        const bool firstGone = set.GetSlot(0).shape == kNoShape;
        EXPECT_EQ(set.GetSlot(firstGone ? 0 : 1).colour, firstGone ? 2 : 3) << "the colour stays";

        Fill(set, {{0, 2}, {1, 3}});
        // One symbol takes the other's colour and a shape different from its old one; which symbol
        // changes is drawn.
        set.ApplyRule(kRuleReshapeSameColour);
        const bool first = set.GetSlot(0).colour == 3;
        EXPECT_TRUE(first || set.GetSlot(1).colour == 2);
        EXPECT_NE(set.GetSlot(first ? 0 : 1).shape, first ? 0 : 1);

        Fill(set, {{0, 2}, {1, 3}});
        // Reshaping changes at least one shape and leaves both colours as they were.
        set.ApplyRule(kRuleReshape);
        EXPECT_TRUE(set.GetSlot(0).shape != 0 || set.GetSlot(1).shape != 1);
        EXPECT_EQ(set.GetSlot(0).colour, 2);
        EXPECT_EQ(set.GetSlot(1).colour, 3);
    }
    // An inapplicable rule and rule 8 change nothing; adding to an empty row gives a new symbol.
    SymbolSet a(0, 0), b(0, 0);
    Fill(a, {{0, 2}});
    Fill(b, {{0, 2}});
    // This rule does not fit a one-colour row, so applying it leaves the row as it was, and rule 8
    // never changes anything.
    a.ApplyRule(kRuleSameColour);
    a.ApplyRule(kRuleNone);
    EXPECT_TRUE(a.Equals(b));
    SymbolSet empty(0, 0);
    // With no colour to match, adding in the same colour still puts one symbol into the empty row.
    empty.ApplyRule(kRuleAddSameColour);
    EXPECT_EQ(empty.CountSymbols(), 1);
}

TEST_F(SymbolSetTest, TheSameSymbolsInOtherSlotsAreNotEqual)
{
    SymbolSet a(0, 0), b(0, 0);
    // Rows are compared slot by slot, so the same two symbols in swapped slots are unequal.
    // Differs gives the opposite result.
    Fill(a, {{0, 2}, {1, 3}});
    Fill(b, {{1, 3}, {0, 2}});
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.Differs(b));
    Fill(b, {{0, 2}, {1, 3}});
    EXPECT_TRUE(a.Equals(b));
    // An emptied slot still compares its colour.
    a.SetSlot(4, {kNoShape, 5});
    EXPECT_TRUE(a.Differs(b));
}

TEST_F(SymbolSetTest, PropsAreTheSymbolGlyphsInTheirColoursDrawnInSlotOrder)
{
    SymbolSet set(0, 0);
    Fill(set, {{0, 2}, {kNoShape, 9}, {2, 7}, {1, 4}});
    RecordingSymbolGlyphs glyphs;
    // Only the three filled slots get glyphs; slot 1 is skipped. The codes follow the shapes 0, 2,
    // 1, each parameter is the slot's colour, and the variant is 1.
    set.BuildProps(nullptr, nullptr, &glyphs);
    EXPECT_EQ(glyphs.codes, (std::vector<char16_t>{0x4048, 0x404A, 0x4049}));
    EXPECT_EQ(glyphs.parameters, (std::vector<int32_t>{2, 7, 4}));
    EXPECT_EQ(glyphs.variants, (std::vector<int32_t>{1, 1, 1}));
    ASSERT_EQ(set.GetPropCount(), 3u);
    // Orders 64 + slot, which the prop stores one up.
    EXPECT_EQ(set.GetPropAt(0)->GetDrawOrder(), 65);
    // The glyphs sit in slots 2 and 3, so the orders are 64 + 2 + 1 = 67 and 64 + 3 + 1 = 68.
    EXPECT_EQ(set.GetPropAt(1)->GetDrawOrder(), 67);
    EXPECT_EQ(set.GetPropAt(2)->GetDrawOrder(), 68);
    EXPECT_EQ(set.GetPropAt(2)->GetScale(), 1.0f);
}
