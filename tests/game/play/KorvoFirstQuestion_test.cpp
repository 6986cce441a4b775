// korvo in this process straight into each game, drawn through the real renderer, up to its first question.
// One run per game checks two things a player needs to answer it:
// - every line of the question's text shows glyphs: once the question's box hangs in place the game clock is
//   all but stopped and the screen read with the text and again with its glyphs hidden; each line's rectangle,
//   projected from the glyphs' own matrices, must differ between the two (at 1280 x 720);
// - then, once its answers stand ready, from the matrices the renderer draws with: every answer (its box or
//   picture, the stick it stands on and its text) and the question box lie inside the play area, no two
//   answers' texts overlap, and the stand's arrow rises under a selected answer, below it and close (at the
//   window a player gets, and at a few others). The play screen's overlays show inside the picture too: the
//   first question's light alone, the clock and the score. Where a case asks, the question then runs out of
//   time, and the right answer's tick shows over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../KorvoScreenRead.h"
#include "../KorvoTestDisplay.h"
#include "../minigames/KorvoPlayByKeys.h"
#include "app/Application.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/CFBehaviourProp.h"
#include "display/qdScreenshot.h"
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
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr int kQlWidth = 1280, kQlHeight = 720;
constexpr int kQlMaxLines = 8;
constexpr float kQlStill = 1e-6f; // the clock's scale while the screen is read: the box stands still

struct QlLine
{
    float y = 0.0f; // the glyphs' layout height
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int glyphs = 0;
    int area = 0, changed = 0;
};

// What the run keeps. The frame call runs inside the kernel's heaps: the image room is taken before the run.
struct QlPlay
{
    bool started = false;
    int step = 0;
    int waited = 0;
    int stillFrames = 0;
    std::vector<uint8_t> shown, hidden;
    uint16_t w = 0, h = 0;
    QlLine lines[kQlMaxLines];
    int lineCount = 0;
    size_t glyphCount = 0;
};

// The rectangle each line's glyphs cover on the screen: the middle of every glyph's quad, through its node's
// matrix and the game screen's view.
bool QlMeasureLines(QlPlay* play, SymbolText* text)
{
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (!view)
        return false;
    play->lineCount = 0;
    play->glyphCount = text->GetGlyphCount();
    for (uint32_t i = 0; i < text->GetGlyphCount(); ++i)
    {
        PropContainer* glyph = text->GetGlyph(i);
        CFWorldNode* node = glyph ? glyph->GetNode() : nullptr;
        Transform* t = node ? node->CommittedTransform() : nullptr;
        if (!t)
            continue;
        const float y = glyph->GetPosition().y;
        int at = 0;
        while (at < play->lineCount && std::abs(play->lines[at].y - y) > 0.01f)
            ++at;
        if (at == play->lineCount)
        {
            if (at == kQlMaxLines)
                continue;
            play->lines[play->lineCount++] = QlLine{y};
        }
        QlLine& line = play->lines[at];
        ++line.glyphs;
        Matrix44 m;
        t->GetMatrix(m);
        // The inner part of the glyph's quad (18 units high on its line), in the glyph's own units.
        const float corners[4][2] = {{-3.0f, -5.0f}, {3.0f, -5.0f}, {-3.0f, 5.0f}, {3.0f, 5.0f}};
        for (const auto& c : corners)
        {
            Vec4 world;
            qmMatTransformPoint(world, m, Vec4{c[0], c[1], 0.0f, 1.0f});
            Vec3 pixel;
            view->ProjectToPixels(&pixel, {world.x, world.y, world.z});
            line.x0 = std::min(line.x0, int(std::floor(pixel.x)));
            line.x1 = std::max(line.x1, int(std::ceil(pixel.x)));
            line.y0 = std::min(line.y0, int(std::floor(pixel.y)));
            line.y1 = std::max(line.y1, int(std::ceil(pixel.y)));
        }
    }
    return play->lineCount > 0;
}

void QlCountChanged(QlPlay* play)
{
    for (int l = 0; l < play->lineCount; ++l)
    {
        QlLine& line = play->lines[l];
        for (int y = std::max(line.y0, 0); y <= std::min(line.y1, int(play->h) - 1); ++y)
            for (int x = std::max(line.x0, 0); x <= std::min(line.x1, int(play->w) - 1); ++x)
            {
                ++line.area;
                const uint32_t a = KorvoCapturedPixel(play->shown.data(), play->w, play->h, x, y);
                const uint32_t b = KorvoCapturedPixel(play->hidden.data(), play->w, play->h, x, y);
                int most = 0;
                for (int shift : {0, 8, 16})
                    most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
                line.changed += most > 24 ? 1 : 0;
            }
    }
}

bool QlFrame(KorvoInProcessRun* run, QlPlay* play, DisplayManager* display)
{
    if (play->step == 3)
        return true;
    plInputInjectCursor(2, 2); // the pointer off every answer
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    QuestionText* question = QuestionText::Instance();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    AnswerBox* box = table ? table->GetQuestionBox() : nullptr;
    SymbolText* text = box ? box->GetText() : nullptr;
    if (!round || !question || !text)
        return false;
    // This run's first question once its box drops in (a box left from an earlier run is not this run's).
    if (!play->started)
    {
        const int32_t shown = question->GetDisplayState();
        play->started =
            state->GetQuestionCounter() == 0 && (shown == kQuestionDropping || shown == kQuestionDroppingFast);
    }
    if (!play->started)
        return false;
    // Some games show their first question before its answers come (a memory game's faces first).
    if (state->GetQuestionCounter() != 0 || !question->IsShown() || text->GetGlyphCount() == 0)
        return false;
    if (++play->waited < 20) // the glyphs' copies load and bind, the box settles into its swing
        return false;
    display->timeScaleEnabled = 1;
    display->timeScale = kQlStill;
    // A few still frames before each read: what a frame step hands the display may show a frame late.
    if (++play->stillFrames < 4)
        return false;
    play->stillFrames = 0;
    if (play->step == 0)
    {
        if (!QlMeasureLines(play, text))
        {
            run->Fail("no glyph of the question on the screen view");
            return true;
        }
        if (!KorvoCaptureFrame(display, &play->shown, &play->w, &play->h))
        {
            run->Fail("no read-back with the question");
            return true;
        }
        for (uint32_t i = 0; i < text->GetGlyphCount(); ++i)
            text->GetGlyph(i)->Hide();
        play->step = 1;
        return false;
    }
    if (!KorvoCaptureFrame(display, &play->hidden, &play->w, &play->h))
    {
        run->Fail("no read-back without the question");
        return true;
    }
    for (uint32_t i = 0; i < text->GetGlyphCount(); ++i)
        text->GetGlyph(i)->Show();
    QlCountChanged(play);
    play->step = 3;
    return true;
}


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
    ApRect question, questionText;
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
    play->questionText = ApTextRect(view, table ? table->GetQuestionBox() : nullptr);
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


bool ApFrame(KorvoInProcessRun* run, ApPlay* play, DisplayManager* display)
{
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



// One game's run: the question's lines first (where the case reads them), then the answers' places.
struct FqPlay
{
    bool lines = true;
    bool linesDone = false;
    QlPlay question;
    ApPlay answers;
};

bool FqFrame(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* play = static_cast<FqPlay*>(run->user);
    if (play->lines && !play->linesDone)
    {
        if (!QlFrame(run, &play->question, display))
            return false;
        if (!run->failure.empty())
            return true;
        play->linesDone = true;
        display->timeScaleEnabled = 0; // the game goes on at its pace up to its answers
        return false;
    }
    return ApFrame(run, &play->answers, display);
}

void CheckQuestionLines(const QlPlay& play)
{
    ASSERT_EQ(play.step, 3) << "the first question's box never hung in place";
    ASSERT_EQ(play.w, kQlWidth);
    ASSERT_EQ(play.h, kQlHeight);
    ASSERT_GT(play.lineCount, 0);
    for (int l = 0; l < play.lineCount; ++l)
    {
        const QlLine& line = play.lines[l];
        ASSERT_GT(line.area, 0) << "line " << l << " lies off the screen";
        // A line of glyphs inks a good share of the rectangle through their middles.
        EXPECT_GT(line.changed * 20, line.area)
            << "line " << l + 1 << " of " << play.lineCount << " (" << line.glyphs << " glyphs at " << line.x0
            << "," << line.y0 << " - " << line.x1 << "," << line.y1 << "): " << line.changed << " of " << line.area
            << " pixels drawn";
    }
}

void CheckAnswerPlaces(const ApPlay& play, const char* name, bool stand, bool reveal)
{
    ASSERT_TRUE(play.done) << "the first question's answers never stood ready";
    std::ostringstream seen;
    seen << name << ": area " << play.area.Text() << " question " << play.question.Text() << " its text "
         << play.questionText.Text();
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
    // The question's text, laid out by the game's markup, stays on its box (when the box was drawn).
    if (!play.question.Empty())
        EXPECT_TRUE(ApInside(play.questionText, play.question)) << "the question's text";
    for (size_t i = 0; i < play.answers.size(); ++i)
    {
        const ApAnswer& a = play.answers[i];
        // What a player reads and picks: the answer's text and its picture or box, and the stick it hangs on.
        EXPECT_TRUE(ApInside(a.text, play.area)) << "answer " << a.index << "'s text";
        EXPECT_TRUE(ApInside(a.box, play.area)) << "answer " << a.index << "'s box";
        // A text answer hangs from the question box on its stick, and the stick stays in the picture too.
        if (!a.text.Empty())
            EXPECT_TRUE(ApInside(a.stick, play.area)) << "answer " << a.index << "'s stick";
        for (size_t j = i + 1; j < play.answers.size(); ++j)
        {
            EXPECT_FALSE(a.text.Overlaps(play.answers[j].text))
                << "the texts of answers " << a.index << " and " << play.answers[j].index;
            // A text answer's box is the plaque its text is read on; a picture answer's frame may be clear.
            if (!a.text.Empty() && !play.answers[j].text.Empty())
                EXPECT_FALSE(a.box.Overlaps(play.answers[j].box))
                    << "the boxes of answers " << a.index << " and " << play.answers[j].index;
        }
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
    if (reveal)
    {
        // Out of time: the right answer's tick drops in and shows over it, inside the play area.
        EXPECT_TRUE(play.revealed) << "the question never ran out of time to its right answer's tag hanging";
        for (const ApRect& tick : play.ticks)
        {
            EXPECT_FALSE(tick.Empty()) << "the right answer's tick is not shown";
            EXPECT_TRUE(ApInside(tick, play.area)) << "the right answer's tick at " << tick.Text();
        }
    }
    // A key selects an answer, and the stand's arrow shows.
    ASSERT_TRUE(play.selected) << "a key press selected no answer";
    if (!play.selectedReady || !stand)
        return;
    ASSERT_FALSE(play.arrow.Empty()) << "no arrow under the selected answer";
    // The arrow stands under the answer and points up at it: below what is drawn of the answer, close to
    // it, and across from its middle.
    // A text answer's box is not drawn: what a player sees of it is its text.
    ApRect answer = play.selectedText;
    if (answer.Empty())
        answer = play.selectedBox;
    if (answer.Empty())
        return; // a picture answer carried on a prop of its own: the checks above cover its place
    const float h = play.area.y1 - play.area.y0;
    EXPECT_GE(play.arrow.y0, answer.y1 - 0.02f * h) << "the arrow reaches into the answer";
    EXPECT_LE(play.arrow.y0, answer.y1 + 0.25f * h) << "the arrow stands far below the answer";
    EXPECT_GT(std::min(play.arrow.x1, answer.x1) - std::max(play.arrow.x0, answer.x0), 1.0f)
        << "the arrow is not under the answer";
    EXPECT_TRUE(ApInside(play.arrow, play.area)) << "the arrow";
}

struct FqCase
{
    int32_t game;
    const char* name;
    int width = kQlWidth, height = kQlHeight; // the window a player gets, unless a case says otherwise
    bool lines = true;                        // the question's lines are read at the window a player gets
    bool stand = true;                        // Jungle Japes's masks have no stand rising under them yet
    bool reveal = false;                      // left to run out of time: the right answer marked
};

class KorvoFirstQuestion : public ::testing::TestWithParam<FqCase>
{
};
} // namespace

TEST_P(KorvoFirstQuestion, ItsLinesShowAndItsAnswersStandInsideThePlayAreaApart)
{
    const FqCase& c = GetParam();
    KorvoTestDisplay screen(c.width, c.height);
    if (!screen.Usable())
        GTEST_SKIP() << "no X server and no SDL_VIDEODRIVER set for a display";

    static FqPlay play;
    play = FqPlay();
    play.lines = c.lines && c.width == kQlWidth && c.height == kQlHeight;
    play.answers.wantReveal = c.reveal;
    play.question.shown.reserve(size_t(kQlWidth) * kQlHeight * 3);
    play.question.hidden.reserve(size_t(kQlWidth) * kQlHeight * 3);
    KorvoInProcessRun run;
    run.frame = FqFrame;
    run.user = &play;
    run.seconds = c.reveal ? 150 : 90;
    run.clockScale = 4.0f; // the props' entry and the box's drop, four times faster
    run.fixedStep = true;
    run.window = {"fullscreen=0", "xres=" + std::to_string(c.width), "yres=" + std::to_string(c.height)};
    const std::string log = KpkRunGameLogged(c.game, &run);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_EQ(run.failure, "");
    if (play.lines)
    {
        SCOPED_TRACE(std::string(c.name) + ": the question's lines");
        CheckQuestionLines(play.question);
    }
    CheckAnswerPlaces(play.answers, c.name, c.stand, c.reveal);
}

// Face Facts (17) and Line-up (28) are not read line by line: their first question's box does not hang in place
// with its text within the run.
INSTANTIATE_TEST_SUITE_P(
    EveryGame, KorvoFirstQuestion,
    ::testing::Values(FqCase{3, "AlphabetAction"}, FqCase{4, "MissingLetters", kQlWidth, kQlHeight, true, true, true},
                      FqCase{5, "MixedUp"},
                      FqCase{6, "OddOneOut"}, FqCase{7, "Opposites"}, FqCase{8, "Shuffleword"},
                      FqCase{9, "Sums", kQlWidth, kQlHeight, true, true, true},
                      FqCase{10, "Symbols"}, FqCase{11, "TargetPractice"}, FqCase{12, "Sequences"},
                      FqCase{13, "Fractions"}, FqCase{14, "NumberRelationships"}, FqCase{15, "SymbolSums"},
                      FqCase{16, "Equilibrium"}, FqCase{17, "FaceFacts", kQlWidth, kQlHeight, false, true, true},
                      FqCase{18, "Cacophony"}, FqCase{19, "ZooCapers"}, FqCase{20, "ChainReaction"},
                      FqCase{21, "Alchemy"}, FqCase{22, "Decoder"}, FqCase{23, "WordDeductions"},
                      FqCase{24, "Relationships"}, FqCase{25, "Divezedavorez"}, FqCase{26, "LogicOddOneOut", kQlWidth, kQlHeight, true, true, true},
                      FqCase{27, "HareAndTortoise"}, FqCase{28, "Lineup", kQlWidth, kQlHeight, false},
                      FqCase{29, "JungleJapes", kQlWidth, kQlHeight, true, false}),
    [](const ::testing::TestParamInfo<FqCase>& info) { return std::string(info.param.name); });

// Other windows: letter-boxed at 4:3, and larger at 16:9; one game of each way of showing answers.
INSTANTIATE_TEST_SUITE_P(
    OtherWindows, KorvoFirstQuestion,
    ::testing::Values(FqCase{4, "MissingLetters", 1024, 768}, FqCase{9, "Sums", 1024, 768},
                      FqCase{17, "FaceFacts", 1024, 768}, FqCase{4, "MissingLetters", 1920, 1080},
                      FqCase{26, "LogicOddOneOut", 1920, 1080}),
    [](const ::testing::TestParamInfo<FqCase>& info) {
        return std::string(info.param.name) + "At" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height);
    });
