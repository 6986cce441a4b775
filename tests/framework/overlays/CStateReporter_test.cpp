// The state reporter: set-up, line numbers, the copies of the template, bounded text, and the layout of
// the visible lines and the background measured with the overlay font's string size.
#include "framework/overlays/FrameworkOverlayFixture.h"

#include <string>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "display/qdFont.h"
#include "display/qdTexture.h"
#include "framework/overlays/CStateReporter.h"
#include "framework/overlays/StateReportList.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::overlays::CStateReporter;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::OVERLAY_POSITION_Y;
using tarsktech::overlay::OVERLAY_SCALE_X;
using tarsktech::overlay::OVERLAY_SCALE_Y;

namespace
{
// Keys for the reporter data's template and background node parameters, bound with SetNode in
// SetUp.
constexpr uint32_t kTemplateParam = 0xB33A264Fu;
constexpr uint32_t kBackgroundParam = 0x5493CB7Fu;

class StateReporter : public FrameworkOverlayFixture
{
  protected:
    void SetUp() override
    {
        FrameworkOverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Backs the test font's glyph atlas.
        texture = qdCreateTexture(nullptr, 256, 16, 1, 1, 0, 1, nullptr);
        font.fontType = 1;
        font.height = 10.0f;
        font.texture = texture;
        // Narrow lower case and wide upper case, so the average character width depends on the text.
        for (uint16_t c = 32; c < 127; ++c)
            font.glyphs.push_back({c, uint16_t((c - 32) * 2), 0, uint8_t(c >= 'A' && c <= 'Z' ? 12 : 6), 10});
        // Wraps the fixture's font; TearDown releases it only after the line copies that use it
        // are gone.
        fontResource = new CFFontResource(0, qkNameHash("reporterfont"));
        fontResource->SetFont(&font);

        CFWorldNode* setNode = nullptr;
        MakeSet(&setNode);
        // A 200x20 string overlay that is copied for each report line; its glyph scales of 1.5 and
        // 2.0 carry into each copy's measured size, which Measure repeats.
        templ = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", setNode, 200.0f, 20.0f);
        templ->SetFont(fontResource);
        templ->glyphScaleX = 1.5f;
        templ->glyphScaleY = 2.0f;
        // The copies' node names are derived from this hash, as the ReplicaNameHash check shows.
        templ->node->NameHash() = qkNameHash("Line");
        // A 50x40 background, so its scale is the size it covers divided by these numbers: a
        // covered width w gives an X scale of w / 50.
        background = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", setNode, 50.0f, 40.0f);
        CFWorldNode* own = Node(setNode);
        CFEntityClass* data = MakeData("Framework_StateReporter");
        ASSERT_NE(data, nullptr);
        SetNode(data, kTemplateParam, templ->node);
        SetNode(data, kBackgroundParam, background->node);
        GiveData(own, data);
        // Added but not initialised, so each test chooses when stage 9 runs; until then AddLine
        // returns 0.
        reporter = Add<CStateReporter>(own);
    }
    void TearDown() override
    {
        // The copies go with their nodes before the font they use.
        for (CFBehaviour* b : reporter->lineOverlays)
            if (b)
            {
                CFWorldNode* n = b->node;
                n->Behaviours().RemoveBehaviour(b);
                delete b;
                n->Release();
            }
        // Emptied so the reporter holds no pointer to a deleted copy when the base fixture tears
        // down.
        reporter->lineOverlays.Clear();
        FrameworkOverlayFixture::TearDown();
        fontResource->Release();
        qdReleaseTexture(texture);
    }

    BehaviourStringOverlay* LineOverlay(int32_t line)
    {
        // Line numbers start at 1, so line n is entry n-1.
        return static_cast<BehaviourStringOverlay*>(reporter->lineOverlays[uint32_t(line - 1)]);
    }
    // The width and height layout gives a line: scaled string size, widened by two average characters.
    void Measure(const char16_t* text, float* w, float* h)
    {
        // n counts UTF-16 units and also divides the width into an average: a string 20 wide over
        // 4 characters scales to 30 and gains 30 / 4 * 2 = 15, giving 45.
        const uint32_t n = uint32_t(std::u16string(text).size());
        qdGetStringSize(&font, text, n, w, h, nullptr, nullptr);
        *w *= 1.5f;
        *h *= 2.0f;
        *w += *w / float(n) * 2.0f;
    }

    TextureHandle* texture = nullptr;
    Font font;
    CFFontResource* fontResource = nullptr;
    BehaviourStringOverlay* templ = nullptr;
    BehaviourOverlay* background = nullptr;
    CStateReporter* reporter = nullptr;
};

TEST_F(StateReporter, NothingIsAddedBeforeSetUpOrForStateZeroOrLineZero)
{
    // Before any stage AddLine gives 0, and SetLineText is ignored.
    EXPECT_EQ(reporter->AddLine(1, 11, "early %d", 1), 0);
    reporter->SetLineText(1, "early");
    // Stage 0 does not do it; stage 9 reads the data and enables the reporter.
    reporter->InitialiseStage(nullptr, 0);
    EXPECT_EQ(reporter->AddLine(1, 11, "still early"), 0);
    reporter->InitialiseStage(nullptr, 9);
    EXPECT_EQ(reporter->enabled, 1);
    EXPECT_EQ(reporter->templateOverlay, templ);
    EXPECT_EQ(reporter->backgroundOverlay, background);
    // Room for 8 line copies to start with.
    EXPECT_EQ(reporter->lineOverlays.Capacity(), 8u);
    // The template itself stays hidden; only its copies show.
    EXPECT_EQ(Alpha(templ), 0);
    EXPECT_TRUE(reporter->phaseFlags & PHASE_UPDATE);
    // State 0 adds nothing, and any other state gives line numbers from 1 in the order the lines
    // are added.
    EXPECT_EQ(reporter->AddLine(0, 11, "state zero"), 0);
    EXPECT_EQ(reporter->AddLine(2, 11, "first"), 1);
    EXPECT_EQ(reporter->AddLine(1, 11, "second"), 2);
    reporter->SetLineText(0, "no line");
    reporter->SetLineText(3, "no line");
    EXPECT_EQ(reporter->reportList->Count(), 2u);
}

TEST_F(StateReporter, LinesAreCopiesOfTheTemplateWithBoundedText)
{
    reporter->InitialiseStage(nullptr, 9);
    // 2000 characters plus a tail: the stored text is cut to 127 units, so the tail never appears.
    const std::string longText(2000, 'x');
    EXPECT_EQ(reporter->AddLine(1, 11, "%s%s", longText.c_str(), "tail"), 1);
    // The format arguments are applied, and %.2d pads 2 and 3 to 02 and 03.
    EXPECT_EQ(reporter->AddLine(4, 11, "Running Time %d:%.2d.%.2d", 1, 2, 3), 2);
    ASSERT_EQ(reporter->lineOverlays.Count(), 2u);
    for (int32_t line = 1; line <= 2; ++line)
    {
        BehaviourStringOverlay* copy = LineOverlay(line);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, templ);
        EXPECT_NE(copy->node, templ->node);
        EXPECT_EQ(copy->node->NameHash(), CFWorldNode::ReplicaNameHash(qkNameHash("Line"), "CopyOf%s", -1));
        EXPECT_EQ(Alpha(copy), 127);
    }
    StateReportLine* first = reporter->reportList->Line(1);
    EXPECT_EQ(std::u16string(first->text), std::u16string(127, u'x'));
    EXPECT_EQ(std::u16string(reporter->reportList->Line(2)->text), u"Running Time 1:02.03");
    // Lines added with states 1 and 4 both come out visible.
    EXPECT_EQ(first->visible, 1);
    EXPECT_EQ(reporter->reportList->Line(2)->visible, 1);
}

// Two shown lines and a held one between them: the shown ones stack downward 1.1 line heights apart
// and the background covers the widest plus two of its average characters, over both lines.
TEST_F(StateReporter, LayoutStacksVisibleLinesAndFitsTheBackground)
{
    reporter->InitialiseStage(nullptr, 9);
    ASSERT_EQ(reporter->AddLine(1, 11, "abc"), 1);
    // State 2 makes a held line, which gets a copy at alpha 0 and takes no vertical space.
    ASSERT_EQ(reporter->AddLine(2, 11, "HELD BACK AND VERY WIDE"), 2);
    ASSERT_EQ(reporter->AddLine(1, 11, "ABCDEF"), 3);
    // Update lays the lines out and clears layoutDirty.
    reporter->Update();
    EXPECT_EQ(reporter->layoutDirty, 0);
    float w1, h1, w3, h3;
    Measure(u"abc", &w1, &h1);
    Measure(u"ABCDEF", &w3, &h3);
    ASSERT_GT(w3, w1);
    EXPECT_EQ(std::u16string(LineOverlay(1)->Text()), u"abc");
    EXPECT_EQ(std::u16string(LineOverlay(3)->Text()), u"ABCDEF");
    EXPECT_EQ(LineOverlay(1)->values[OVERLAY_POSITION_Y].value, 0.0f);
    EXPECT_FLOAT_EQ(LineOverlay(3)->values[OVERLAY_POSITION_Y].value, -1.1f * h1);
    EXPECT_EQ(Alpha(LineOverlay(1)), 127);
    EXPECT_EQ(Alpha(LineOverlay(2)), 0);
    EXPECT_EQ(Alpha(LineOverlay(3)), 127);
    // The width of the widest shown line already includes its two average characters and is
    // divided by the background's 50.
    EXPECT_FLOAT_EQ(background->values[OVERLAY_SCALE_X].value, w3 / 50.0f);
    // For example, with h1 = h3 = h the background spans 2.2h, divided by its height of 40.
    EXPECT_FLOAT_EQ(background->values[OVERLAY_SCALE_Y].value, (1.1f * h1 + 1.1f * h3) / 40.0f);
}

TEST_F(StateReporter, OnlyAVisibleLinesNewTextLaysOutAgain)
{
    reporter->InitialiseStage(nullptr, 9);
    const int32_t shown = reporter->AddLine(1, 11, "shown");
    const int32_t held = reporter->AddLine(2, 11, "held");
    reporter->Update();
    ASSERT_EQ(reporter->layoutDirty, 0);
    // A held line's text is stored but does not mark the layout dirty.
    reporter->SetLineText(held, "held %d", 2);
    EXPECT_EQ(reporter->layoutDirty, 0);
    EXPECT_EQ(std::u16string(reporter->reportList->Line(held)->text), u"held 2");
    // A visible line's new text marks the layout dirty; the next Update copies it into the overlay
    // and resizes the background.
    reporter->SetLineText(shown, "%s", "shown again");
    EXPECT_EQ(reporter->layoutDirty, 1);
    reporter->Update();
    EXPECT_EQ(std::u16string(LineOverlay(shown)->Text()), u"shown again");
    float w, h;
    Measure(u"shown again", &w, &h);
    EXPECT_FLOAT_EQ(background->values[OVERLAY_SCALE_X].value, w / 50.0f);
}

// The build lines through the real reporter: two shown, four held, the running time replaced.
TEST_F(StateReporter, TakesTheBuildInformationLines)
{
    reporter->InitialiseStage(nullptr, 9);
    StateReporterLines* lines = reporter->Lines();
    BuildLines build;
    // Writes the build lines into the reporter's line interface and records which line holds the
    // running time.
    WriteBuildInformation(lines, nullptr, &build);
    ASSERT_EQ(reporter->reportList->Count(), 6u);
    // The running time is the sixth and last line.
    EXPECT_EQ(build.runningTimeLine, 6);
    int visible = 0;
    for (int32_t i = 1; i <= 6; ++i)
        visible += reporter->reportList->Line(i)->visible;
    EXPECT_EQ(visible, 2);
    // Rewritten through the line interface, it lands in the same report list.
    lines->SetLineText(build.runningTimeLine, "Running Time 0:00.05");
    EXPECT_EQ(std::u16string(reporter->reportList->Line(6)->text), u"Running Time 0:00.05");
}
} // namespace
