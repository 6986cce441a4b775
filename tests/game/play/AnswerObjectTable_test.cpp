// The answer object table and its prop wrappers on a stand-in prop factory: where each setter files its
// entry, what the question box and arrow setters do besides, and which nodes and texts the wrappers use.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeAnswerProps.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/PropTriple.h"
#include "support/LogCapture.h"

namespace
{
class AnswerTableOnFakes : public ::testing::Test
{
  protected:
    // Every call passes the same colour, an empty wrap box, scale 1, alignment {2, 0} and a
    // trailing 0, so the tests below differ only in the text itself.
    void SetText(AnswerBox& box, const std::u16string& text)
    {
        box.SetText(text, SymbolColourBytes{0, 0, 0, 191}, TextWrapBox{}, 1.0f, TextAlignment{2, 0}, 0);
    }
    FakeAnswerPropFactory factory;
    AnswerObjectTable table;
};

// Walks all kEntryCount entries and returns -1 when none is set, the index when exactly one is
// set, and -2 as soon as a second one turns up, so a setter that fills two entries can never match
// an expected index.
int32_t FilledIndex(const AnswerObjectTable& table)
{
    int32_t found = -1;
    for (int32_t i = 0; i < AnswerObjectTable::kEntryCount; ++i)
        if (table.GetEntry(i))
        {
            if (found != -1)
                return -2;
            found = i;
        }
    return found;
}
} // namespace

TEST_F(AnswerTableOnFakes, EachSetterFillsItsOwnEntryAndMinusOneMeansPositionZero)
{
    AnswerBox box(1, "ANSWERBOX01", nullptr, &factory);
    PropTriple::Source sources[3] = {{1, "Tick01"}, {1, "Cross01"}, {1, "TimeOut01"}};
    PropTriple marker(sources, nullptr, &factory);
    struct Case
    {
        const char* name;
        void (*set)(AnswerObjectTable&, AnswerBox*, PropTriple*);
        int32_t entry;
    };
    // Each position group holds twelve entries and -1 files like position 0: sticks 0..11, pointer
    // sticks 12..23, strings 24..35, answer boxes 36..47, the question box 48, arrows 49..60,
    // markers 61..72, then the single stick 73 and the single marker 74; for example, string
    // position 11 lands at 24 + 11 = 35.
    const Case cases[] = {
        {"position stick 3",
         [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetPositionStick(b, 3); }, 3},
        {"pointer stick -1",
         [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetPointerStick(b, -1); }, 12},
        {"string 11", [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetString(b, 11); }, 35},
        {"answer box -1", [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetAnswerBox(b, -1); }, 36},
        {"question box", [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetQuestionBox(b); }, 48},
        {"arrow 0", [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetArrow(b, 0); }, 49},
        {"arrow 11", [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetArrow(b, 11); }, 60},
        {"marker -1", [](AnswerObjectTable& t, AnswerBox*, PropTriple* m) { t.SetPositionMarker(m, -1); },
         61},
        {"marker 11", [](AnswerObjectTable& t, AnswerBox*, PropTriple* m) { t.SetPositionMarker(m, 11); },
         72},
        {"single stick", [](AnswerObjectTable& t, AnswerBox* b, PropTriple*) { t.SetSingleStick(b); }, 73},
        {"single marker", [](AnswerObjectTable& t, AnswerBox*, PropTriple* m) { t.SetSingleMarker(m); }, 74},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The table is emptied before each case so FilledIndex sees only what this one setter
        // wrote.
        table.Clear();
        EXPECT_EQ(FilledIndex(table), -1);
        c.set(table, &box, &marker);
        EXPECT_EQ(FilledIndex(table), c.entry);
    }
    // Reading back with -1 and with 0 gives the same box, so -1 names position 0 for the getters
    // as well as the setters.
    table.Clear();
    table.SetAnswerBox(&box, -1);
    EXPECT_EQ(table.GetAnswerBox(-1), &box);
    EXPECT_EQ(table.GetAnswerBox(0), &box);
}

TEST_F(AnswerTableOnFakes, ClearStringsEmptiesOnlyTheStrings)
{
    AnswerBox box(1, "STRING01", nullptr, &factory);
    for (int32_t i = 0; i < AnswerObjectTable::kPositionCount; ++i)
    {
        table.SetString(&box, i);
        table.SetAnswerBox(&box, i);
        table.SetPositionStick(&box, i);
    }
    // Entry 73 is filled as well, to show that ClearStrings leaves the single entries alone.
    table.SetSingleStick(&box);
    table.ClearStrings();
    for (int32_t i = 0; i < AnswerObjectTable::kEntryCount; ++i)
    {
        // Strings occupy 24..35; sticks (0..11), answer boxes (36..47) and the single stick (73)
        // were filled and must survive.
        const bool isString = i >= 24 && i < 36;
        const bool wasFilled = i < 12 || (i >= 36 && i < 48) || i == 73;
        EXPECT_EQ(table.GetEntry(i) != nullptr, wasFilled && !isString) << "entry " << i;
    }
    // Clear then empties everything that ClearStrings kept.
    table.Clear();
    EXPECT_EQ(FilledIndex(table), -1);
}

TEST_F(AnswerTableOnFakes, ArrowHangsOnThePointerSticksProp00Node)
{
    StickProp stick(1, "Stick01", nullptr, &factory);
    ArrowProp lone(1, "ARROW01", nullptr, &factory);
    ArrowProp arrow(1, "ARROW01", nullptr, &factory);

    table.SetArrow(&lone, 4); // no pointer stick there
    EXPECT_TRUE(factory.attachments.empty());

    // With a pointer stick at 5, the arrow for position 5 is attached as a child of that stick's
    // prop, at the node the stick's prop reports for "PROP00".
    table.SetPointerStick(&stick, 5);
    table.SetArrow(&arrow, 5);
    ASSERT_EQ(factory.attachments.size(), 1u);
    EXPECT_EQ(factory.attachments[0].parent, stick.GetProp());
    EXPECT_EQ(factory.attachments[0].child, arrow.GetProp());
    EXPECT_EQ(factory.attachments[0].nodeId, stick.GetProp()->GetNodeIdByName("PROP00"));
    EXPECT_EQ(table.GetArrow(5), &arrow);
}

TEST_F(AnswerTableOnFakes, TakingTheQuestionBoxAwayRemovesItsTextButReplacingItDoesNot)
{
    QuestionBoxProp first(1, "QuestionBox01", nullptr, &factory);
    QuestionBoxProp second(1, "QuestionBox01", nullptr, &factory);
    SetText(first, u"7 + 5");
    ASSERT_NE(first.GetText(), nullptr);

    // Putting the second box in place of the first leaves the first box's text attached.
    table.SetQuestionBox(&first);
    table.SetQuestionBox(&second);
    EXPECT_NE(first.GetText(), nullptr);
    EXPECT_EQ(table.GetQuestionBox(), &second);

    // The first box is made current again so that the null that follows removes it, which drops
    // its text and records a detachment from its prop.
    table.SetQuestionBox(&first);
    table.SetQuestionBox(nullptr);
    EXPECT_EQ(first.GetText(), nullptr);
    EXPECT_EQ(table.GetQuestionBox(), nullptr);
    ASSERT_FALSE(factory.detachments.empty());
    EXPECT_EQ(factory.detachments.back().parent, first.GetProp());
}

TEST_F(AnswerTableOnFakes, WrappersStartHiddenAndLookUpTheirNodes)
{
    QuestionBoxProp question(1, "QuestionBox01", nullptr, &factory);
    StickProp stick(1, "Stick01", nullptr, &factory);
    CornerBoxProp box(1, "ANSWERBOX01", nullptr, false, &factory);
    CornerBoxProp string(1, "STRING01", nullptr, true, &factory);
    AnswerBox plain(1, "ANSWERBOX01", nullptr, &factory);
    // Every expected node id below is looked up through the stick's prop, so these checks hold
    // only while the fake factory gives a name the same id on each prop.
    PropInterface* p = stick.GetProp();

    for (AnswerBox* b : {static_cast<AnswerBox*>(&question), static_cast<AnswerBox*>(&stick),
                         static_cast<AnswerBox*>(&box), static_cast<AnswerBox*>(&string), &plain})
    {
        EXPECT_TRUE(b->IsHidden());
        EXPECT_EQ(b->GetTextMode(), kAnswerTextModeAuto);
    }
    EXPECT_EQ(question.GetTextNode(), p->GetNodeIdByName("TEXT00"));
    EXPECT_EQ(question.GetNodeIndex(1), 0);
    EXPECT_EQ(stick.GetNodeIndex(0), p->GetNodeIdByName(""));
    EXPECT_EQ(stick.GetNodeIndex(1), p->GetNodeIdByName("PROP00"));
    EXPECT_EQ(stick.GetTextNode(), p->GetNodeIdByName("PROP01"));
    EXPECT_EQ(box.GetNodeIndex(1), p->GetNodeIdByName("TL"));
    EXPECT_EQ(box.GetNodeIndex(2), p->GetNodeIdByName("BR"));
    // A corner box built with false has text node 0 and corner nodes "TL" and "BR"; built with
    // true, its nodes become "STRINGPROP01" and "STRINGPROP02".
    EXPECT_EQ(box.GetTextNode(), 0);
    EXPECT_EQ(string.GetNodeIndex(1), p->GetNodeIdByName("STRINGPROP01"));
    EXPECT_EQ(string.GetNodeIndex(2), p->GetNodeIdByName("STRINGPROP02"));
    EXPECT_EQ(plain.GetNodeIndex(2), 0);

    // Settle is what makes a wrapper visible; until then it stays hidden.
    plain.Settle();
    EXPECT_FALSE(plain.IsHidden());
}

TEST_F(AnswerTableOnFakes, TextHangsOnTheTextNodeAndAnEmptyTextOnABareBoxChangesNothing)
{
    StickProp stick(1, "Stick01", nullptr, &factory);
    // On a stick that has no text yet, an empty string creates nothing, attaches nothing and
    // detaches nothing.
    SetText(stick, u"");
    EXPECT_TRUE(factory.texts.empty());
    EXPECT_TRUE(factory.attachments.empty());
    EXPECT_TRUE(factory.detachments.empty());
    EXPECT_EQ(stick.GetText(), nullptr);

    // The first non-empty text creates one text object and attaches it at the stick's "PROP01"
    // node.
    SetText(stick, u"12");
    ASSERT_NE(stick.GetText(), nullptr);
    ASSERT_EQ(factory.attachments.size(), 1u);
    EXPECT_EQ(factory.attachments[0].nodeId, stick.GetProp()->GetNodeIdByName("PROP01"));
    EXPECT_EQ(stick.GetText()->GetText(), u"12");

    SetText(stick, u"13"); // the same text object again
    EXPECT_EQ(factory.texts.size(), 1u);
    EXPECT_EQ(stick.GetText()->GetText(), u"13");

    // An empty string on a stick that already has text removes that text.
    SetText(stick, u"");
    EXPECT_EQ(stick.GetText(), nullptr);
}

TEST(AnswerTextGlyphParameter, AutomaticModeFollowsTheGameAndThePlayerCount)
{
    struct Case
    {
        int32_t mode;
        bool multiplayer;
        int32_t gameId;
        int32_t expected;
    };
    // In mode 7 single-player, games 4, 5, 9, 10..13, 25 and 28 give 1 and games 0, 6, 14 and 26
    // give 0. Mode 7 multiplayer gives 0, and modes 3 and 0 come back as they are in the cases
    // listed.
    const Case cases[] = {
        {7, false, 9, 1},  {7, true, 9, 0},   {7, false, 4, 1},  {7, false, 5, 1},
        {7, false, 10, 1}, {7, false, 11, 1}, {7, false, 12, 1}, {7, false, 13, 1},
        {7, false, 25, 1}, {7, false, 28, 1}, {7, false, 0, 0},  {7, false, 6, 0},
        {7, false, 14, 0}, {7, false, 26, 0}, {3, true, 9, 3},   {0, false, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerTextGlyphParameter(c.mode, c.multiplayer, c.gameId), c.expected)
            << "mode " << c.mode << " multiplayer " << c.multiplayer << " game " << c.gameId;
}

TEST_F(AnswerTableOnFakes, PropTripleMakesThreeHiddenPropsAndShowsOne)
{
    PropTriple::Source sources[3] = {{1, "Tick01"}, {1, "Cross01"}, {1, "TimeOut01"}};
    PropTriple marker(sources, nullptr, &factory);
    // The factory makes one prop per source, in source order, and each one starts hidden.
    ASSERT_EQ(factory.made.size(), 3u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(marker.Get(i)->IsHidden());
    // ShowOne(1) shows only the prop at index 1; HideAll hides it again.
    marker.ShowOne(1);
    EXPECT_TRUE(marker.Get(0)->IsHidden());
    EXPECT_FALSE(marker.Get(1)->IsHidden());
    marker.HideAll();
    EXPECT_TRUE(marker.Get(1)->IsHidden());
}

// Positions beyond 0..11 (and below -1) are refused by every setter, each with a log line, and read
// as empty by every getter: the table never reaches past its entries.
TEST_F(AnswerTableOnFakes, PositionsOutsideTheTableAreRefusedAndReadAsEmpty)
{
    CornerBoxProp box(1, "ANSWERBOX01", nullptr, false, &factory);
    const PropTriple::Source marks[3] = {{1, "Tick01"}, {1, "Cross01"}, {1, "TimeOut01"}};
    PropTriple marker(marks, nullptr, &factory);
    for (int32_t position : {12, 13, 40, -2, -100})
    {
        SCOPED_TRACE(position);
        LogCapture log;
        table.SetPositionStick(&box, position);
        table.SetPointerStick(&box, position);
        table.SetString(&box, position);
        table.SetAnswerBox(&box, position);
        table.SetArrow(&box, position);
        table.SetPositionMarker(&marker, position);
        EXPECT_EQ(FilledIndex(table), -1);
        // Every refused setter logs a line that starts with this prefix. The loop counts matches,
        // starting each new search one character past the last match.
        const std::string want = "AnswerObjectTable: position " + std::to_string(position) + " is beyond";
        size_t lines = 0;
        for (size_t at = LogCapture::Text().find(want); at != std::string::npos;
             at = LogCapture::Text().find(want, at + 1))
            ++lines;
        EXPECT_EQ(lines, 6u) << LogCapture::Text();
        EXPECT_EQ(table.GetPositionStick(position), nullptr);
        EXPECT_EQ(table.GetPointerStick(position), nullptr);
        EXPECT_EQ(table.GetString(position), nullptr);
        EXPECT_EQ(table.GetAnswerBox(position), nullptr);
        EXPECT_EQ(table.GetArrow(position), nullptr);
        EXPECT_EQ(table.GetPositionMarker(position), nullptr);
    }
    // The single entries after the groups are not reached by position 12 of the markers.
    table.SetSingleStick(&box);
    // The single stick sits in entry 73, which is exactly where marker position 12 would land (61
    // + 12); the getter still reads it as empty.
    EXPECT_EQ(table.GetPositionMarker(12), nullptr);
    EXPECT_EQ(table.GetPositionMarker(11), nullptr);
}
