// korvo in this process playing Sums at 1280 x 720 (under a private X server when there is one): the pointer
// put on the right answer's word, projected from its text's own place, and a click of the left button answer
// the question, right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../KorvoTestDisplay.h"
#include "../minigames/KorvoPlayByKeys.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/GameScreen.h"
#include "game/play/PropContainer.h"
#include "game/play/ScreenViewInterface.h"
#include "game/play/SymbolText.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr int32_t kAcGame = 9;
constexpr int kAcWidth = 1280, kAcHeight = 720;

struct AcPlay
{
    bool started = false;
    int frame = 0;     // frames since the click began
    int x = -1, y = -1; // where the pointer went
    int32_t right = -1;
    int32_t result = -1;
    int32_t selected = -1; // what the pointer selected before the click
};

// The pixel the text of answer `index` stands on.
bool AcWordPixel(int32_t index, int* x, int* y)
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    AnswerBox* stick = table ? table->GetPositionStick(index) : nullptr;
    SymbolText* text = stick ? stick->GetText() : nullptr;
    CFWorldNode* node = text && text->GetRoot() ? text->GetRoot()->GetNode() : nullptr;
    Transform* t = node ? node->CommittedTransform() : nullptr;
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (!t || !view)
        return false;
    Vec3 pixel;
    view->ProjectToPixels(&pixel, {t->position.x, t->position.y, t->position.z});
    *x = int(pixel.x);
    *y = int(pixel.y);
    return true;
}

bool AcFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<AcPlay*>(run->user);
    plInputInjectFocus(true);
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!round || !choices)
        return false;
    if (!play->started)
    {
        plInputInjectCursor(2, 2); // off every answer until the click
        play->started = state->GetQuestionCounter() == 0 && round->state == kSceneAnswering &&
                        choices->GetItemCount() > 0 && choices->AreAllItemsSelectable();
        return false;
    }
    if (play->frame == 0)
    {
        play->right = choices->FindItemListedFor(0);
        if (!AcWordPixel(play->right, &play->x, &play->y))
        {
            run->Fail("no place for the right answer's word");
            return true;
        }
        plInputInjectCursor(play->x, play->y);
    }
    ++play->frame;
    if (play->frame == 4)
    {
        play->selected = choices->HasSelection() ? choices->GetSelection() : -1;
        plInputInjectMouseButton(0, true);
    }
    else if (play->frame == 8)
        plInputInjectMouseButton(0, false);
    if (round->state == kSceneResult)
    {
        play->result = round->result;
        return true;
    }
    return play->frame > 60;
}
} // namespace

TEST(KorvoAnswerClick, AClickOnTheRightAnswersWordAnswersTheQuestion)
{
    KorvoTestDisplay screen(kAcWidth, kAcHeight);
    if (!screen.Usable())
        GTEST_SKIP() << "no X server and no SDL_VIDEODRIVER set for a display";

    static AcPlay play;
    play = AcPlay();
    KorvoInProcessRun run;
    run.frame = AcFrame;
    run.user = &play;
    run.seconds = 60;
    run.clockScale = 4.0f;
    run.fixedStep = true;
    run.window = {"fullscreen=0", "xres=" + std::to_string(kAcWidth), "yres=" + std::to_string(kAcHeight)};
    const std::string log = KpkRunGameLogged(kAcGame, &run);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_EQ(run.failure, "");
    ASSERT_GE(play.right, 0);
    EXPECT_EQ(play.selected, play.right) << "the pointer at " << play.x << "," << play.y;
    EXPECT_EQ(play.result, kRoundResultCorrect) << "the pointer at " << play.x << "," << play.y;
}
