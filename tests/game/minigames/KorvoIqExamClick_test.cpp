// korvo in this process straight into the IQ exam at 1280 x 720, its first page (a choice page at the fixed
// seed) answered by pointer clicks: a click on a choice records that choice and nothing else happens (the
// page stays, the choice's box shows); a click on another choice replaces it. The keys still work with the
// pointer resting on an answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../KorvoTestDisplay.h"
#include "KorvoPlayByKeys.h"
#include "game/core/GameNames.h"
#include "game/level/GameFlowOps.h"
#include "game/minigames/iqtest/ExamPage.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/minigames/iqtest/GameExamWorld.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"

namespace
{
constexpr int kIecWidth = 1280, kIecHeight = 720;

// The answers' places on the sheet of the first page, in window pixels: the sheet stands in the middle of the
// desk, its four answers one under the other.
struct IecClick
{
    int x, y;
    int32_t answer;
};
constexpr IecClick kIecClicks[] = {{640, 286, 0}, {640, 509, 3}};
constexpr int kIecClickCount = int(sizeof kIecClicks / sizeof kIecClicks[0]);

// What the run saw, in plain words only: the run's heaps are not the test's.
struct IecPlay
{
    int waited = 0;
    int click = 0;      // the click under way
    int clickFrame = 0; // frames into it
    int32_t style = -1;
    int32_t answers[kIecClickCount][2] = {}; // after each click: the count of answers and the first
    int32_t index[kIecClickCount] = {};      // the page on show after each click
    bool boxShown[kIecClickCount] = {};      // the chosen answer's box after each click
    // Then Return with the pointer resting on an answer: the menu's highlighted item turns the page.
    int keyFrame = 0;
    int32_t indexAfterKeys = -1;
};

IqTestLevel* IecExam()
{
    return dynamic_cast<IqTestLevel*>(GameFlowIqTest());
}

std::string IecBoxNode(int32_t style, int32_t answer)
{
    const char* set = ExamHighlightSet(style);
    return set ? std::string(set) + "_t0" + std::to_string(answer + 1) + "b" : std::string();
}

bool IecFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<IecPlay*>(run->user);
    plInputInjectFocus(true);
    IqTestLevel* exam = IecExam();
    if (!exam || !exam->GetPage() || !exam->GetQuestion(0))
        return false;
    if (play->waited < 90) // the page comes up and its buttons open
    {
        if (++play->waited == 90)
            play->style = exam->GetQuestion(0)->GetStyle();
        plInputInjectCursor(2, 2);
        return false;
    }
    if (play->click >= kIecClickCount)
    {
        // Return held four frames; the page is read a second later.
        const int k = play->keyFrame++;
        if (k == 0 || k == 4)
            plInputInjectKey(PL_VK_RETURN, k == 0);
        if (k < 64)
            return false;
        play->indexAfterKeys = exam->GetCurrentIndex();
        return true;
    }
    const IecClick& click = kIecClicks[play->click];
    // Onto the spot from the corner, so the hover takes the button there; then down and up.
    if (play->clickFrame == 0)
        plInputInjectCursor(2, 2);
    else
        plInputInjectCursor(click.x, click.y);
    if (play->clickFrame == 8 || play->clickFrame == 12)
        plInputInjectMouseButton(0, play->clickFrame == 8);
    if (++play->clickFrame < 40)
        return false;
    const std::vector<int32_t>& answers = exam->GetQuestion(0)->GetPlayerAnswers();
    play->answers[play->click][0] = int32_t(answers.size());
    play->answers[play->click][1] = answers.empty() ? -1 : answers.front();
    play->index[play->click] = exam->GetCurrentIndex();
    const std::string box = IecBoxNode(play->style, click.answer);
    play->boxShown[play->click] = exam->GetWorld() && exam->GetWorld()->IsUiNodeVisible(box.c_str());
    play->clickFrame = 0;
    ++play->click;
    return false;
}
} // namespace

TEST(KorvoIqExamClick, AClickOnAChoiceRecordsItAndTheNextClickReplacesIt)
{
    KorvoTestDisplay screen(kIecWidth, kIecHeight);
    if (!screen.Usable())
        GTEST_SKIP() << "no X server and no SDL_VIDEODRIVER set for a display";
    static IecPlay play;
    play = IecPlay();
    KorvoInProcessRun run;
    run.frame = IecFrame;
    run.user = &play;
    run.seconds = 90;
    run.window = {"fullscreen=0", "xres=" + std::to_string(kIecWidth), "yres=" + std::to_string(kIecHeight)};
    const std::string log = KpkRunGameLogged(kGameIdIqTest, &run, {"seed=1"});
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_EQ(run.failure, "");
    // The first page at this seed is a four-answer sheet: its answers stand where the clicks go.
    ASSERT_TRUE(play.style >= 1 && play.style <= 4) << "style " << play.style;
    for (int i = 0; i < kIecClickCount; ++i)
    {
        EXPECT_EQ(play.index[i], 0) << "click " << i << " turned the page";
        EXPECT_EQ(play.answers[i][0], 1) << "click " << i;
        EXPECT_EQ(play.answers[i][1], kIecClicks[i].answer) << "click " << i;
        EXPECT_TRUE(play.boxShown[i]) << "click " << i << ": the chosen box does not show";
    }
    EXPECT_EQ(play.indexAfterKeys, 1)
        << "Return with the pointer resting on an answer does not reach the menu";
}
