// The answer-choice set driven through the input chain: injected keys, clicks and cursor reach the
// game's first player, whose pointer is tested against the answer boxes' corners. The boxes are fake
// props whose corners lie on one horizontal line, so only the generous test of the selected item
// (0.05 above and below) hits a pointer just off it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AnswerTestDoubles.h"
#include "FakeAnswerProps.h"
#include "display/qdDisplayState.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/play/AnswerBox.h"
#include "game/play/ButtonState.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "input/qiInputCodes.h"
#include "input/qiTestSupport.h"

namespace
{
// Normalised projection: x a quarter of the world's, y as it is. Pixels: the world's x and y.
class NormalisedView : public ScreenView
{
  public:
    NormalisedView() : ScreenView(0, 0, 800, 600) {}
    void ProjectNormalised(Vec3* out, const Vec3& point) override { *out = {point.x * 0.25f, point.y, 0.0f}; }
    void ProjectToPixels(Vec3* out, const Vec3& point) override { *out = {point.x, point.y, 0.0f}; }
};

// Box i spans normalised x -0.6 + 0.6 i +- 0.125 on the line y 0: pixels 160, 400 and 640 are their
// centres, 110..210, 350..450 and 590..690 their widths.
const float kBoxCentres[] = {-2.4f, 0.0f, 2.4f};
const float kItemPixels[] = {160.0f, 400.0f, 640.0f};

class AnswerChoicesInput : public qitest::InputTest
{
  protected:
    void SetUp() override
    {
        InputTest::SetUp();
        std::memcpy(&m_savedDisplay, &qdDisplay, sizeof(DisplayState));
        qdDisplay.width = 800;
        qdDisplay.height = 600;
        StartGameState(*GameState::Instance(), nullptr);
        GamePadSet::Instance();
        PadButtons::Instance();
        GameInputService::Instance();

        set.SetBoard(&board);
        set.SetScreenView(&view);
        set.SetSoundPlayer(&sound);
        set.SetObjectTable(&objects);
        // Three answers across the middle line.
        for (int32_t i = 0; i < 3; ++i)
        {
            boxes.push_back(std::make_unique<CornerBoxProp>(-1, "ANSWERBOX01", nullptr, false, &factory));
            objects.SetAnswerBox(boxes.back().get(), i);
            set.AddTextItem(std::u16string(1, char16_t(u'a' + i)), 1.0f);
        }
        set.SetUpSingle(false, 1);
        for (int32_t i = 0; i < 3; ++i)
        {
            // The fake's corner nodes sit at the prop's x + 101 and x + 102.
            Matrix44 m;
            qmMatrix44Identity(m);
            m.m[3][0] = kBoxCentres[i] - 0.5f - 101.0f;
            m.m[3][1] = 0.0f;
            boxes[i]->SetTransform(m);
            set.GetItem(i)->SetState(kAnswerItemArriving);
            set.GetItem(i)->SetState(kAnswerItemReady);
            set.GetItem(i)->SetTarget({kItemPixels[i], 300.0f, 0.0f});
        }
        Frame();
    }
    void TearDown() override
    {
        set.Release();
        DestroyGameInputService();
        DestroyPadButtons();
        DestroyGamePadSet();
        EndGameState(*GameState::Instance());
        std::memcpy(&qdDisplay, &m_savedDisplay, sizeof(DisplayState));
        InputTest::TearDown();
    }

    // One game frame: the input layer, the pad set, the pad buttons, the game input; then the check.
    int32_t Frame()
    {
        InputTest::Frame();
        GamePadSet::Instance()->Update();
        PadButtons::Instance()->Update();
        GetGameInput()->Update();
        return set.CheckSelection(0);
    }
    // A key pressed for one frame, then released for one.
    int32_t Tap(int32_t key)
    {
        plInputInjectKey(key, true);
        const int32_t result = Frame();
        plInputInjectKey(key, false);
        Frame();
        return result;
    }

    DisplayState m_savedDisplay;
    LinearBoard board;
    NormalisedView view;
    RecordingSound sound;
    AnswerObjectTable objects;
    FakeAnswerPropFactory factory;
    std::vector<std::unique_ptr<AnswerBox>> boxes;
    AnswerChoices set;
};

TEST_F(AnswerChoicesInput, ArrowsMoveThePointerTakesOverAndEnterPicks)
{
    // Right with nothing selected: the item nearest the bottom-right corner.
    Tap(PL_VK_RIGHT);
    EXPECT_EQ(set.GetSelection(), 2);
    Tap(PL_VK_LEFT);
    EXPECT_EQ(set.GetSelection(), 1);

    // The cursor onto item 0's box: it takes the selection.
    plInputInjectCursor(160, 300);
    Frame();
    EXPECT_EQ(set.GetSelection(), 0);
    EXPECT_TRUE(set.IsPointerSelection());

    // Just below the line: the selected item's generous box still holds it.
    plInputInjectCursor(160, 320);
    Frame();
    EXPECT_EQ(set.GetSelection(), 0);
    // Moving to item 1's x at the same height: not selected, so its box is tested strictly.
    plInputInjectCursor(400, 320);
    Frame();
    EXPECT_FALSE(set.HasSelection());

    // A button press hands over; the resting pointer over item 1 does not take it back.
    plInputInjectCursor(400, 300);
    Frame();
    EXPECT_EQ(set.GetSelection(), 1);
    Tap(PL_VK_RIGHT);
    EXPECT_EQ(set.GetSelection(), 2);
    Frame();
    EXPECT_EQ(set.GetSelection(), 2);

    // Enter picks item 2: the wrong answer, after the two cues.
    sound.cues.clear();
    EXPECT_EQ(Tap(PL_VK_RETURN), 2);
    EXPECT_EQ(sound.cues, (std::vector<int32_t>{kCueButtonSelect, kCueAnswerSelect}));
    EXPECT_TRUE(set.GetItem(2)->HasWrongMark());
}

TEST_F(AnswerChoicesInput, SpaceAndAClickPickTheRightAnswer)
{
    Tap(PL_VK_LEFT);
    EXPECT_EQ(set.GetSelection(), 0);
    Tap(PL_VK_RIGHT);
    EXPECT_EQ(set.GetSelection(), 1);
    EXPECT_EQ(Tap(PL_VK_SPACE), 1);
    EXPECT_EQ(set.GetFoundCount(), 1);

    // The next question asks for item 1 again: a click on it picks it (the click's select lands in the
    // press frame or the one after).
    set.SetUpSingle(false, 1);
    sound.cues.clear();
    plInputInjectCursor(400, 300);
    Frame();
    EXPECT_EQ(set.GetSelection(), 1);
    plInputInjectMouseButton(0, true);
    const int32_t pressed = Frame();
    plInputInjectMouseButton(0, false);
    const int32_t released = Frame();
    EXPECT_EQ(pressed + released, 1);
    EXPECT_EQ(sound.cues, (std::vector<int32_t>{kCueButtonSelect, kCueAnswerSelect}));
    EXPECT_FALSE(set.GetItem(1)->HasWrongMark());
}

TEST_F(AnswerChoicesInput, HitTestsOnlyReadyItemsUnlessPopUp)
{
    plInputInjectCursor(160, 300);
    Frame();
    AnswerItem* item = set.GetItem(0);
    EXPECT_TRUE(item->HitTest(0, false));
    item->SetState(kAnswerItemDeparting);
    EXPECT_FALSE(item->HitTest(0, false));
    set.SetMode(kAnswerModePopUp);
    EXPECT_TRUE(item->HitTest(0, false));
    // Off the line only the generous test hits.
    plInputInjectCursor(160, 320);
    Frame();
    EXPECT_FALSE(item->HitTest(0, false));
    EXPECT_TRUE(item->HitTest(0, true));
    // A player that does not exist hits nothing.
    EXPECT_FALSE(item->HitTest(9, true));
}
} // namespace
