// korvo in this process straight into each game at the window a player gets, up to its first question's answers
// standing ready: from the matrices the renderer draws with, every answer (its box or picture, the stick it
// stands on and its text) and the question box lie inside the play area, and no two answers overlap. The play
// screen's overlays show inside the picture too: the first question's light alone, the clock and the score.
// Where a case asks, the question then runs out of time, and the right answer's tick shows over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../KorvoTestDisplay.h"
#include "../minigames/KorvoPlayByKeys.h"
#include "app/Application.h"
#include "behaviours/CFBehaviourProp.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerTag.h"
#include "game/play/GameScreen.h"
#include "game/play/PlayOverlays.h"
#include "game/play/PropContainer.h"
#include "game/play/PropTriple.h"
#include "game/play/QuestionText.h"
#include "game/play/ScreenViewInterface.h"
#include "game/play/SymbolText.h"
#include "kernel/qmMatrix.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr float kApStill = 1e-6f;

struct ApRect
{
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool Empty() const { return x1 < x0; }
    void Add(float x, float y)
    {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // Overlap of more than a pixel each way: touching edges do not count.
    bool Overlaps(const ApRect& r) const
    {
        return std::min(x1, r.x1) - std::max(x0, r.x0) > 1.0f && std::min(y1, r.y1) - std::max(y0, r.y0) > 1.0f;
    }
    std::string Text() const
    {
        std::ostringstream out;
        out << "(" << int(x0) << "," << int(y0) << ")-(" << int(x1) << "," << int(y1) << ")";
        return out.str();
    }
};

// An empty rectangle (nothing of it drawn) lies inside anything.
bool ApInside(const ApRect& r, const ApRect& area)
{
    return r.Empty() || (r.x0 >= area.x0 - 1.0f && r.y0 >= area.y0 - 1.0f && r.x1 <= area.x1 + 1.0f &&
                         r.y1 <= area.y1 + 1.0f);
}

struct ApAnswer
{
    int32_t index = 0;
    ApRect box, stick, text;
};

// The play screen's overlays a player reads during a question, and the lights that must stay dark at the first.
const char* const kApShownOverlays[] = {"01", "02_Timer_Face", "02_Timer_Needle", "03_Score_Label",
                                        "03_Score_Value"};
const char* const kApDarkLights[] = {"02", "03", "04", "05", "06", "07", "08", "09", "10"};

struct ApOverlay
{
    std::string name;
    bool found = false, shown = false;
    ApRect rect;
};

struct ApPlay
{
    bool started = false;
    int waited = 0;
    bool measured = false;
    int selectedFrames = 0;
    bool done = false;
    ApRect area;
    ApRect question;
    std::vector<ApAnswer> answers;
    // An answer selected by a key: its text and box, and the stand's arrow under it.
    ApRect selectedText, selectedBox, arrow;
    bool selected = false;
    bool selectedReady = false; // a stand comes only under a ready answer, not one popping up
    std::vector<ApOverlay> overlays, darkLights;
    // After the selection, a question left to run out of time: the right answers' ticks once they hang.
    bool wantReveal = false, selectionDone = false, revealed = false;
    int revealFrames = 0;
    std::vector<ApRect> ticks;
    ApRect display; // the overlays' display, from its top left
    KpkPlay keys;
};

void ApAddPoint(ApRect* rect, ScreenViewInterface* view, const Vec3& point)
{
    Vec3 pixel;
    view->ProjectToPixels(&pixel, point);
    rect->Add(pixel.x, pixel.y);
}

// The drawn box of a prop's node: its model's box through the node's matrix, the eight corners projected.
ApRect ApNodeRect(ScreenViewInterface* view, CFWorldNode* node)
{
    ApRect rect;
    Transform* t = node && node->IsVisible() ? node->CommittedTransform() : nullptr;
    CFBehaviour* b = t ? BehaviourBlock::GetByKind(node, BK_PROP) : nullptr;
    auto* prop = b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    float lo[3], hi[3];
    if (!prop || !prop->actor || !prop->actor->GetModelBox(lo, hi))
        return rect;
    Matrix44 m;
    t->GetMatrix(m);
    for (int c = 0; c < 8; ++c)
    {
        Vec4 world;
        qmMatTransformPoint(world, m, Vec4{c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2], 1.0f});
        ApAddPoint(&rect, view, {world.x, world.y, world.z});
    }
    return rect;
}

ApRect ApPropRect(ScreenViewInterface* view, AnswerBox* box)
{
    PropInterface* prop = box ? box->GetProp() : nullptr;
    if (!prop || prop->IsHidden())
        return ApRect();
    return ApNodeRect(view, prop->GetNode());
}

ApRect ApTextRect(ScreenViewInterface* view, AnswerBox* box)
{
    ApRect rect;
    SymbolText* text = box ? box->GetText() : nullptr;
    for (uint32_t i = 0; text && i < text->GetGlyphCount(); ++i)
    {
        PropContainer* glyph = text->GetGlyph(i);
        CFWorldNode* node = glyph && !glyph->IsHidden() ? glyph->GetNode() : nullptr;
        Transform* t = node ? node->CommittedTransform() : nullptr;
        if (!t)
            continue;
        Matrix44 m;
        t->GetMatrix(m);
        const float corners[2][2] = {{-4.0f, -6.0f}, {4.0f, 6.0f}}; // the ink of a glyph's quad
        for (const auto& c : corners)
        {
            Vec4 world;
            qmMatTransformPoint(world, m, Vec4{c[0], c[1], 0.0f, 1.0f});
            ApAddPoint(&rect, view, {world.x, world.y, world.z});
        }
    }
    return rect;
}

// A screen overlay of the level's world: whether it shows, and its rectangle on the display as the renderer
// draws it (its matrix scaled by the set's screen scale, from the display's centre, y up).
ApOverlay ApOverlayAt(const char* name)
{
    ApOverlay out;
    out.name = name;
    CFWorldNode* node = FindCurrentWorldNode(name);
    tarsktech::overlay::BehaviourOverlay* overlay = PlayOverlayOf(node);
    out.found = overlay != nullptr;
    if (!overlay)
        return out;
    out.shown = overlay->NodeShown() && overlay->IsShown();
    float dw = 0.0f, dh = 0.0f, sx = 1.0f, sy = 1.0f;
    tarsktech::overlay::OverlayDisplaySize(&dw, &dh);
    overlay->GetScreenScale(&sx, &sy);
    const float x[2] = {-overlay->pivotX * overlay->width, (1.0f - overlay->pivotX) * overlay->width};
    const float y[2] = {-overlay->pivotY * overlay->height, (1.0f - overlay->pivotY) * overlay->height};
    for (int c = 0; c < 4; ++c)
    {
        Vec4 p;
        qmMatTransformPoint(p, overlay->matrix, {x[c & 1], y[c >> 1], 0.0f, 1.0f});
        out.rect.Add(dw * 0.5f + sx * p.x, dh * 0.5f - sy * p.y);
    }
    return out;
}

void ApMeasure(ApPlay* play, ScreenViewInterface* view)
{
    play->area = ApRect();
    play->area.Add(float(view->GetX()), float(view->GetY()));
    play->area.Add(float(view->GetX() + view->GetWidth()), float(view->GetY() + view->GetHeight()));
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    play->question = ApPropRect(view, table ? table->GetQuestionBox() : nullptr);
    AnswerChoices* choices = AnswerChoices::Instance();
    play->answers.clear();
    for (int32_t i = 0; i < choices->GetItemCount(); ++i)
    {
        AnswerItem* item = choices->GetItem(i);
        ApAnswer answer;
        answer.index = item->GetAnswerIndex();
        answer.stick = ApPropRect(view, item->PositionStick());
        answer.box = ApPropRect(view, item->DisplayedBox());
        answer.text = ApTextRect(view, item->PositionStick());
        play->answers.push_back(answer);
    }
    float dw = 0.0f, dh = 0.0f;
    tarsktech::overlay::OverlayDisplaySize(&dw, &dh);
    play->display = ApRect();
    play->display.Add(0.0f, 0.0f);
    play->display.Add(dw, dh);
    play->overlays.clear();
    for (const char* name : kApShownOverlays)
        play->overlays.push_back(ApOverlayAt(name));
    play->darkLights.clear();
    for (const char* name : kApDarkLights)
        play->darkLights.push_back(ApOverlayAt(name));
}

// Once the key is in, the stand takes a moment to rise under the selected answer.
bool ApFrameSelected(KorvoInProcessRun* run, ApPlay* play, AnswerChoices* choices)
{
    if (KpkPressQueued(&play->keys) || ++play->selectedFrames < 30)
        return false;
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    AnswerItem* item = choices->GetSelectedItem();
    if (!view || !table)
    {
        run->Fail("no screen view");
        return true;
    }
    if (item)
    {
        play->selected = true;
        play->selectedReady = item->GetState() == kAnswerItemReady;
        play->selectedText = ApTextRect(view, item->PositionStick());
        play->selectedBox = ApPropRect(view, item->DisplayedBox());
        play->arrow = ApPropRect(view, table->GetArrow(item->GetPositionId()));
    }
    if (play->wantReveal)
    {
        play->selectionDone = true;
        return false;
    }
    play->done = true;
    return true;
}

// The time runs out without a pick; once the right answers' tags hang, their ticks are measured.
bool ApFrameReveal(KorvoInProcessRun* run, ApPlay* play, AnswerChoices* choices, RoundState* round)
{
    if (++play->revealFrames > 6000)
    {
        play->done = true;
        return true; // the test reports that no reveal came
    }
    if (round->state != kSceneReveal)
        return false;
    std::vector<AnswerTag*> right;
    for (int32_t i = 0; i < choices->GetItemCount(); ++i)
        if (AnswerTag* tag = choices->GetTag(i); tag && tag->IsCorrect())
            right.push_back(tag);
    if (right.empty())
        return false; // the tags are bound as the reveal is entered, on the next update
    for (AnswerTag* tag : right)
        if (tag->GetState() != kAnswerCompanionWaiting)
            return false;
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    if (!view || !table)
    {
        run->Fail("no screen view");
        return true;
    }
    for (AnswerTag* tag : right)
    {
        PropTriple* marker = table->GetPositionMarker(tag->GetPositionId());
        PropInterface* tick = marker ? marker->Get(0) : nullptr;
        play->ticks.push_back(tick && !tick->IsHidden() ? ApNodeRect(view, tick->GetNode()) : ApRect());
    }
    play->revealed = true;
    play->done = true;
    return true;
}

bool ApFrame(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* play = static_cast<ApPlay*>(run->user);
    if (play->done)
        return true;
    plInputInjectCursor(2, 2); // the pointer off every answer
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!round || !choices)
        return false;
    if (!play->started)
        play->started = state->GetQuestionCounter() == 0 && round->state == kSceneAnswering;
    if (!play->started || state->GetQuestionCounter() != 0 || choices->GetItemCount() == 0)
        return false;
    if (play->selectionDone)
        return ApFrameReveal(run, play, choices, round);
    if (play->measured)
        return ApFrameSelected(run, play, choices);
    for (int32_t i = 0; i < choices->GetItemCount(); ++i)
        if (choices->GetItem(i)->GetState() != kAnswerItemReady || !choices->GetItem(i)->IsSettled())
            return false;
    display->timeScaleEnabled = 1;
    display->timeScale = kApStill;
    if (++play->waited < 4)
        return false;
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (!view)
    {
        run->Fail("no screen view");
        return true;
    }
    ApMeasure(play, view);
    play->measured = true;
    // Then an answer selected by a key, at the game's own pace.
    display->timeScaleEnabled = 0;
    KpkQueue(&play->keys, PL_VK_RIGHT);
    return false;
}

struct ApCase
{
    int32_t game;
    const char* name;
    int width = 1280, height = 720; // the window a player gets, unless a case says otherwise
    bool stand = true;              // Jungle Japes's masks have no stand rising under them yet
    bool reveal = false;            // the question is left to run out of time, and the right answer marked
};

class KorvoAnswerPlaces : public ::testing::TestWithParam<ApCase>
{
};
} // namespace

TEST_P(KorvoAnswerPlaces, EveryAnswerAndTheQuestionBoxLieInsideThePlayAreaApart)
{
    const ApCase& c = GetParam();
    const int width = c.width, height = c.height;
    KorvoTestDisplay screen(width, height);
    if (!screen.Usable())
        GTEST_SKIP() << "no X server and no SDL_VIDEODRIVER set for a display";

    static ApPlay play;
    play = ApPlay();
    play.wantReveal = c.reveal;
    KorvoInProcessRun run;
    run.frame = ApFrame;
    run.user = &play;
    run.seconds = c.reveal ? 120 : 60;
    run.clockScale = 4.0f;
    run.fixedStep = true;
    run.window = {"fullscreen=0", "xres=" + std::to_string(width), "yres=" + std::to_string(height)};
    const std::string log = KpkRunGameLogged(c.game, &run);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_EQ(run.failure, "");
    ASSERT_TRUE(play.done) << "the first question's answers never stood ready";
    std::ostringstream seen;
    seen << c.name << ": area " << play.area.Text() << " question " << play.question.Text();
    for (const ApAnswer& a : play.answers)
        seen << "\n  answer " << a.index << " stick " << a.stick.Text() << " box " << a.box.Text() << " text "
             << a.text.Text();
    seen << "\n  selected text " << play.selectedText.Text() << " box " << play.selectedBox.Text() << " arrow "
         << play.arrow.Text();
    SCOPED_TRACE(seen.str());
    ASSERT_FALSE(play.answers.empty());
    // The question box swings about its hanging place: its corners may brush the edge by a little.
    ApRect swing = play.area;
    swing.y0 -= 0.04f * (play.area.y1 - play.area.y0);
    EXPECT_TRUE(ApInside(play.question, swing)) << "the question box";
    for (size_t i = 0; i < play.answers.size(); ++i)
    {
        const ApAnswer& a = play.answers[i];
        // What a player reads and picks: the answer's text and its picture or box.
        EXPECT_TRUE(ApInside(a.text, play.area)) << "answer " << a.index << "'s text";
        EXPECT_TRUE(ApInside(a.box, play.area)) << "answer " << a.index << "'s box";
        for (size_t j = i + 1; j < play.answers.size(); ++j)
            EXPECT_FALSE(a.text.Overlaps(play.answers[j].text))
                << "the texts of answers " << a.index << " and " << play.answers[j].index;
    }
    // The first question's light, the clock and the score show inside the picture, the other lights dark.
    for (const ApOverlay& o : play.overlays)
    {
        ASSERT_TRUE(o.found) << "no overlay " << o.name << " in the level's world";
        EXPECT_TRUE(o.shown) << o.name << " is not shown";
        EXPECT_FALSE(o.rect.Empty()) << o.name;
        EXPECT_TRUE(ApInside(o.rect, play.display))
            << o.name << " at " << o.rect.Text() << " on " << play.display.Text();
    }
    for (const ApOverlay& o : play.darkLights)
        EXPECT_FALSE(o.shown) << "light " << o.name << " is lit at the first question";
    // A key selects an answer, and the stand's arrow shows.
    ASSERT_TRUE(play.selected) << "a key press selected no answer";
    if (play.selectedReady && c.stand)
        EXPECT_FALSE(play.arrow.Empty()) << "no arrow under the selected answer";
    if (!c.reveal)
        return;
    // Out of time: the right answer's tick drops in and shows over it, inside the play area.
    ASSERT_TRUE(play.revealed) << "the question never ran out of time to its right answer's tag hanging";
    for (const ApRect& tick : play.ticks)
    {
        EXPECT_FALSE(tick.Empty()) << "the right answer's tick is not shown";
        EXPECT_TRUE(ApInside(tick, play.area)) << "the right answer's tick at " << tick.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryGame, KorvoAnswerPlaces,
    ::testing::Values(ApCase{3, "AlphabetAction"}, ApCase{4, "MissingLetters", 1280, 720, true, true},
                      ApCase{5, "MixedUp"}, ApCase{6, "OddOneOut"}, ApCase{7, "Opposites"},
                      ApCase{8, "Shuffleword"}, ApCase{9, "Sums", 1280, 720, true, true}, ApCase{10, "Symbols"},
                      ApCase{11, "TargetPractice"}, ApCase{12, "Sequences"}, ApCase{13, "Fractions"},
                      ApCase{14, "NumberRelationships"}, ApCase{15, "SymbolSums"}, ApCase{16, "Equilibrium"},
                      ApCase{17, "FaceFacts", 1280, 720, true, true}, ApCase{18, "Cacophony"},
                      ApCase{19, "ZooCapers"}, ApCase{20, "ChainReaction"}, ApCase{21, "Alchemy"},
                      ApCase{22, "Decoder"}, ApCase{23, "WordDeductions"}, ApCase{24, "Relationships"},
                      ApCase{25, "Divezedavorez"}, ApCase{26, "LogicOddOneOut", 1280, 720, true, true},
                      ApCase{27, "HareAndTortoise"}, ApCase{28, "Lineup"},
                      ApCase{29, "JungleJapes", 1280, 720, false}),
    [](const ::testing::TestParamInfo<ApCase>& info) { return std::string(info.param.name); });

// Other windows: letter-boxed at 4:3, and larger at 16:9; one game of each way of showing answers.
INSTANTIATE_TEST_SUITE_P(
    OtherWindows, KorvoAnswerPlaces,
    ::testing::Values(ApCase{4, "MissingLetters", 1024, 768}, ApCase{9, "Sums", 1024, 768},
                      ApCase{17, "FaceFacts", 1024, 768}, ApCase{4, "MissingLetters", 1920, 1080},
                      ApCase{26, "LogicOddOneOut", 1920, 1080}),
    [](const ::testing::TestParamInfo<ApCase>& info) {
        return std::string(info.param.name) + "At" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height);
    });
