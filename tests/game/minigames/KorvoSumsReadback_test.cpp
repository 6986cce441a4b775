// korvo in this process playing Sums, its screen read back as it plays (under a private X server when there
// is one): the question box drops onto its place, the arrows move the selection on, Enter on the logged
// answer lands the tick (its cues in order, the points raised) and a question left alone ends with the
// time-out mark at 15 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../KorvoScreenRead.h"
#include "../KorvoXvfb.h"
#include "KorvoPlayByKeys.h"
#include "app/Application.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "display/qdScreenshot.h"
#include "game/flow/GameSession.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerCompanion.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/AnswerStand.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameScreen.h"
#include "game/play/MiniGame.h"
#include "game/play/PropContainer.h"
#include "game/play/PropMotion.h"
#include "game/play/PropTriple.h"
#include "game/play/QuestionText.h"
#include "game/play/ResultMarker.h"
#include "game/play/ScreenViewInterface.h"
#include "game/play/SymbolText.h"
#include "kernel/qkMemory.h"
#include "support/ScopedEnv.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr int32_t kSrGame = 9;
constexpr int kSrWidth = 1280, kSrHeight = 720;
constexpr int32_t kSrIceberg = 6; // a scene prop that comes in from below onto the sea
constexpr float kSrFrameSeconds = 2.0f / 60.0f; // the play's seconds in a frame
const Vec3 kSrSky = {-150.0f, 330.0f, 590.0f};  // high in the sky, off every prop's way

enum class SrStep
{
    Entry,     // the props coming in before the first question
    Drop,      // the question box dropping
    FirstStand,
    NextStand,
    Pick,      // to the logged answer, then Enter
    Tick,
    TimeOut,
    Done,
};

// A place read on two screens, and what was seen there.
struct SrPixel
{
    int x = -1, y = -1;
    uint32_t from = 0, to = 0;
};

// What the run keeps. The frame call runs inside the kernel's heaps: the image room is taken before the run.
struct SrPlay
{
    KpkPlay keys;
    SrStep step = SrStep::Entry;
    std::vector<uint8_t> before; // the earlier screen of the step being read
    std::vector<uint8_t> now;
    uint16_t w = 0, h = 0;
    bool haveBefore = false;
    int32_t waited = 0;

    // The prop that comes in: its place, a backdrop place nothing covers, the seconds it took.
    SrPixel entry, backdrop;
    float entrySeconds = -1.0f;
    bool entryInIntro = false; // the iceberg stood while the props' entry still ran
    float entryLitY = 0.0f, entryRestY = 0.0f; // its height when the first screen was lit, and at rest
    // The question box: its middle, and the dark (text) pixels on its face before and after the drop.
    SrPixel box;
    int boxDarkBefore = -1, boxDarkAfter = -1, boxArea = 0;
    // The stands: the selected one's place before the arrow, and the next one's.
    int32_t firstStand = -1, nextStand = -1;
    Vec3 firstPlace{};
    SrPixel standFirst, standNext;
    int standFirstChanged = -1, standNextChanged = -1; // pixels that changed colour over each stand's stick
    // The next stand on the screen, and its arrow hung from the stick's foot, standing up along the stick.
    bool nextOnScreen = false, arrowOnStick = false;
    Vec3 nextFoot{}, nextArrow{};
    // Answers whose text stands on its stick's text node, on the screen, with black ink round it.
    int answers = 0, answerTextsPlaced = 0, answerTextsInked = 0;
    bool tickOnFoot = false;
    // The front end's header over the game: its alpha (-1: not found).
    int headerAlpha = -1;
    // The pick and the marks.
    int32_t pointsBefore = -1, pointsAfter = -1;
    int32_t firstResult = -1, secondResult = -1;
    float rightElapsed = -1.0f, secondElapsed = -1.0f;
    SrPixel tick, timeOut;
    int32_t lastState = -1;
    std::string failure;
};

uint32_t SrAt(const std::vector<uint8_t>& image, uint16_t w, uint16_t h, int x, int y)
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0xFFFFFFFF;
    return KorvoCapturedPixel(image.data(), w, h, x, y);
}

int SrChannel(uint32_t rgb, int shift)
{
    return int(rgb >> shift & 0xFF);
}

// Near in every channel.
bool SrSameColour(uint32_t a, uint32_t b, int within = 24)
{
    for (int shift : {0, 8, 16})
        if (std::abs(SrChannel(a, shift) - SrChannel(b, shift)) > within)
            return false;
    return true;
}

bool SrGreen(uint32_t rgb)
{
    return SrChannel(rgb, 8) > SrChannel(rgb, 16) + 40 && SrChannel(rgb, 8) > SrChannel(rgb, 0) + 40;
}

int SrBrightness(uint32_t rgb)
{
    return SrChannel(rgb, 0) + SrChannel(rgb, 8) + SrChannel(rgb, 16);
}

bool SrAmber(uint32_t rgb)
{
    return SrChannel(rgb, 16) > 180 && SrChannel(rgb, 8) > 120 && SrChannel(rgb, 0) < 110;
}

// Draws a frame and reads it into *into; false when the screen could not be read.
bool SrCapture(SrPlay* play, DisplayManager* display, std::vector<uint8_t>* into)
{
    ApplicationFrameStep(display);
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return false;
    const size_t size = size_t(w) * h * 3;
    const bool fits = size <= into->capacity();
    if (fits)
    {
        into->resize(size);
        std::memcpy(into->data(), image, size);
        play->w = w, play->h = h;
    }
    qkFree(image);
    return fits;
}

// The screen pixel of a world point, by the game screen's view.
bool SrProject(const Vec3& world, int* x, int* y)
{
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (!view)
        return false;
    Vec3 pixels;
    view->ProjectToPixels(&pixels, world);
    *x = int(pixels.x), *y = int(pixels.y);
    return true;
}

bool SrNodePlace(PropInterface* prop, Vec3* out)
{
    CFWorldNode* node = prop ? prop->GetNode() : nullptr;
    Transform* t = node ? node->CommittedTransform() : nullptr;
    if (!t)
        return false;
    *out = {t->position.x, t->position.y, t->position.z};
    return true;
}

// The pixel at a world point on the earlier and the current screen.
bool SrReadBoth(SrPlay* play, const Vec3& world, SrPixel* pixel)
{
    if (!SrProject(world, &pixel->x, &pixel->y))
        return false;
    pixel->from = SrAt(play->before, play->w, play->h, pixel->x, pixel->y);
    pixel->to = SrAt(play->now, play->w, play->h, pixel->x, pixel->y);
    return true;
}

// Dark pixels in the rectangle of half size (hw, hh) world units round a world point.
int SrDarkAround(const std::vector<uint8_t>& image, uint16_t w, uint16_t h, const Vec3& centre, float hw, float hh,
                 int* area)
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!SrProject({centre.x - hw, centre.y + hh, centre.z}, &x0, &y0) ||
        !SrProject({centre.x + hw, centre.y - hh, centre.z}, &x1, &y1))
        return -1;
    int dark = 0;
    *area = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const uint32_t p = SrAt(image, w, h, x, y);
            if (p == 0xFFFFFFFF)
                continue;
            ++*area;
            dark += SrChannel(p, 0) + SrChannel(p, 8) + SrChannel(p, 16) < 300 ? 1 : 0;
        }
    return dark;
}

// Pixels in the rectangle of half size (hw, hh) world units round a point whose colour changed between the two
// screens.
int SrChangedAround(const SrPlay* play, const Vec3& centre, float hw, float hh, int* area)
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    *area = 0;
    if (!SrProject({centre.x - hw, centre.y + hh, centre.z}, &x0, &y0) ||
        !SrProject({centre.x + hw, centre.y - hh, centre.z}, &x1, &y1))
        return -1;
    int changed = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const uint32_t a = SrAt(play->before, play->w, play->h, x, y), b = SrAt(play->now, play->w, play->h, x, y);
            if (a == 0xFFFFFFFF || b == 0xFFFFFFFF)
                continue;
            ++*area;
            changed += SrSameColour(a, b, 40) ? 0 : 1;
        }
    return changed;
}

MiniGame* SrGame()
{
    return dynamic_cast<MiniGame*>(GameSession::Instance()->GetMiniGame(kSrGame));
}

// The pixel on the mark's disc: up from its middle, where a tick or a clock's hands never reach and a
// wobble about Y or Z keeps it on the disc.
bool SrReadMark(SrPlay* play, SrPixel* pixel)
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    PropTriple* marks = table ? table->GetSingleMarker() : nullptr;
    ResultMarker* marker = ResultMarker::Instance();
    Vec3 at;
    if (!marks || !marker || !SrNodePlace(marks->Get(marker->GetMark()), &at))
        return false;
    at.y += 29.0f;
    return SrReadBoth(play, at, pixel);
}


bool SrNear(const Vec3& a, const Vec3& b)
{
    return std::abs(a.x - b.x) < 0.5f && std::abs(a.y - b.y) < 0.5f && std::abs(a.z - b.z) < 0.5f;
}

bool SrOnScreen(const Vec3& world)
{
    int x = 0, y = 0;
    return SrProject(world, &x, &y) && x >= 0 && y >= 0 && x < kSrWidth && y < kSrHeight;
}

// Near-black pixels (ink, not the dark sea) in the rectangle of half size (hw, hh) world units round a point.
int SrInkAround(const SrPlay* play, const Vec3& centre, float hw, float hh)
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!SrProject({centre.x - hw, centre.y + hh, centre.z}, &x0, &y0) ||
        !SrProject({centre.x + hw, centre.y - hh, centre.z}, &x1, &y1))
        return -1;
    int ink = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const uint32_t p = SrAt(play->now, play->w, play->h, x, y);
            ink += p != 0xFFFFFFFF && SrChannel(p, 0) < 48 && SrChannel(p, 8) < 48 && SrChannel(p, 16) < 48 ? 1 : 0;
        }
    return ink;
}

// Each answer's text on its position stick: on the stick's text node, on the screen, inked.
void SrReadAnswerTexts(SrPlay* play, AnswerChoices* choices, AnswerObjectTable* table)
{
    play->answers = choices->GetItemCount();
    for (int32_t i = 0; i < play->answers; ++i)
    {
        AnswerBox* stick = table->GetPositionStick(i);
        SymbolText* text = stick ? stick->GetText() : nullptr;
        Vec3 at, node;
        if (!text || !SrNodePlace(text->GetRoot(), &at))
            continue;
        stick->GetNodePosition(&node, 2);
        if (SrNear(at, node) && SrOnScreen(at))
            ++play->answerTextsPlaced;
        if (SrInkAround(play, at, 30.0f, 15.0f) > 20)
            ++play->answerTextsInked;
    }
}

// The alpha of the front end's header line, -1 when it is not found.
int SrHeaderAlpha()
{
    ModeStack* stack = GetApplicationModeStack();
    auto* menu = stack ? dynamic_cast<CFMode_World*>(stack->FindModeByName("Menu", true, true)) : nullptr;
    CFWorldNode* node = menu ? menu->FindNodeByName("FE_000_Head_String", 0) : nullptr;
    CFBehaviour* b = node ? BehaviourBlock::GetByKind(node, BK_OVERLAY) : nullptr;
    return b ? int(static_cast<tarsktech::overlay::BehaviourOverlay*>(b)->colour[3]) : -1;
}

// One step of the play, after each frame; true once everything is read.
bool SrFrame(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* play = static_cast<SrPlay*>(run->user);
    // A sixtieth of a second a frame, twice over: the play's seconds take half as many frames.
    display->fixedStep = 1;
    display->targetRate = 60.0f;
    display->timeScaleEnabled = 1;
    display->timeScale = kSrFrameSeconds * 60.0f;
    plInputInjectCursor(2, 2); // the pointer off every answer, so that only the keys select
    // Keys are pressed over several frames; the steps that only watch go on meanwhile.
    const bool pressing = KpkPressQueued(&play->keys);
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    MiniGame* game = SrGame();
    AnswerChoices* choices = AnswerChoices::Instance();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    GamePlayerBase* player = state->GetActivePlayer();
    if (!round || !game || !choices || !table || !player)
        return false;
    const int32_t question = state->GetQuestionCounter();
    const bool entered = round->state != play->lastState;
    play->lastState = round->state;
    auto fail = [&](const char* why)
    {
        run->Fail(why);
        play->step = SrStep::Done;
        return true;
    };

    switch (play->step)
    {
    case SrStep::Entry:
    {
        // The first screen of the props' way in that is not black (the level shows black for its first frames),
        // then the one where the iceberg stands in place.
        PropMotion* motion = nullptr;
        AnswerSlotBoard* board = AnswerSlotBoard::Instance();
        for (int32_t i = 0; board && i < board->GetPropMotionCount(); ++i)
            if (board->GetPropMotion(i)->GetPropIndex() == kSrIceberg)
                motion = board->GetPropMotion(i);
        if (!play->haveBefore)
        {
            if (round->state != kScenePropsEntering || question != 0)
                return false;
            if (motion && motion->GetState() == 2)
                return fail("the iceberg stood before the first screen that is not black");
            if (!SrCapture(play, display, &play->before))
                return fail("no read-back at the props' entry");
            int x = 0, y = 0;
            const uint32_t sky = SrProject(kSrSky, &x, &y) ? SrAt(play->before, play->w, play->h, x, y) : 0;
            play->haveBefore = SrChannel(sky, 0) + SrChannel(sky, 8) + SrChannel(sky, 16) > 6;
            Vec3 ice;
            if (play->haveBefore && SrNodePlace(game->GetProp(kSrIceberg), &ice))
                play->entryLitY = ice.y;
            return false;
        }
        ++play->waited;
        if (!motion || motion->GetState() != 2)
            return false;
        play->entrySeconds = float(play->waited) * kSrFrameSeconds;
        play->entryInIntro = round->state == kScenePropsEntering;
        play->waited = 0;
        if (!SrCapture(play, display, &play->now))
            return fail("no read-back once the iceberg stood");
        Vec3 at;
        if (!SrNodePlace(game->GetProp(kSrIceberg), &at) || !SrReadBoth(play, at, &play->entry))
            return fail("no place for the iceberg");
        play->entryRestY = at.y;
        SrReadBoth(play, kSrSky, &play->backdrop);
        play->haveBefore = false;
        play->step = SrStep::Drop;
        return false;
    }

    case SrStep::Drop:
    {
        QuestionText* text = QuestionText::Instance();
        AnswerBox* box = table->GetQuestionBox();
        if (!text || !box || question != 0)
            return false;
        if (!play->haveBefore)
        {
            if (text->GetDisplayState() != kQuestionDropping)
                return false;
            if (!SrCapture(play, display, &play->before))
                return fail("no read-back as the box began to drop");
            play->haveBefore = true;
            return false;
        }
        if (!text->IsShown() || ++play->waited < 10)
            return false;
        play->waited = 0;
        if (!SrCapture(play, display, &play->now))
            return fail("no read-back of the dropped box");
        Vec3 at;
        if (!SrNodePlace(box->GetProp(), &at) || !SrReadBoth(play, at, &play->box))
            return fail("no place for the question box");
        play->boxDarkBefore = SrDarkAround(play->before, play->w, play->h, at, 190.0f, 30.0f, &play->boxArea);
        play->boxDarkAfter = SrDarkAround(play->now, play->w, play->h, at, 190.0f, 30.0f, &play->boxArea);
        play->haveBefore = false;
        play->step = SrStep::FirstStand;
        return false;
    }

    case SrStep::FirstStand:
        // Right wakes the selection; its stand rises under it.
        if (pressing || round->state != kSceneAnswering || question != 0)
            return false;
        if (!choices->HasSelection())
        {
            KpkQueue(&play->keys, PL_VK_RIGHT);
            return false;
        }
        play->firstStand = choices->GetSelection();
        if (AnswerStand* stand = choices->GetStand(play->firstStand);
            !stand || stand->GetState() != kAnswerCompanionWaiting)
            return false;
        if (!SrCapture(play, display, &play->before))
            return fail("no read-back of the first stand");
        if (AnswerBox* stick = table->GetPointerStick(play->firstStand);
            !stick || !SrNodePlace(stick->GetProp(), &play->firstPlace))
            return fail("no place for the first stand");
        play->haveBefore = true;
        // The next item to the right, or the first when the last is selected.
        play->nextStand = (play->firstStand + 1) % choices->GetItemCount();
        KpkQueue(&play->keys, play->nextStand > play->firstStand ? PL_VK_RIGHT : PL_VK_LEFT);
        play->step = SrStep::NextStand;
        return false;

    case SrStep::NextStand:
    {
        if (pressing)
            return false;
        if (round->state != kSceneAnswering)
            return fail("the question ended before the stand moved");
        // The arrow's neighbour depends on the answers' layout: whichever item it selected.
        if (!choices->HasSelection() || choices->GetSelection() == play->firstStand)
            return false;
        play->nextStand = choices->GetSelection();
        AnswerStand* next = choices->GetStand(play->nextStand);
        if (!next || next->GetState() != kAnswerCompanionWaiting)
            return false;
        if (!SrCapture(play, display, &play->now))
            return fail("no read-back of the next stand");
        Vec3 nextPlace;
        if (AnswerBox* stick = table->GetPointerStick(play->nextStand);
            !stick || !SrNodePlace(stick->GetProp(), &nextPlace))
            return fail("no place for the next stand");
        SrReadBoth(play, play->firstPlace, &play->standFirst);
        SrReadBoth(play, nextPlace, &play->standNext);
        int area = 0;
        play->standFirstChanged = SrChangedAround(play, play->firstPlace, 12.0f, 80.0f, &area) * 100 / std::max(area, 1);
        play->standNextChanged = SrChangedAround(play, nextPlace, 12.0f, 80.0f, &area) * 100 / std::max(area, 1);
        play->nextOnScreen = SrOnScreen(nextPlace);
        Vec3 foot, arrowAt;
        table->GetPointerStick(play->nextStand)->GetNodePosition(&foot, 1);
        AnswerBox* arrow = table->GetArrow(play->nextStand);
        play->nextFoot = foot;
        // The stick sways a little about its foot, so the arrow above it leans by a few units.
        play->arrowOnStick = arrow && SrNodePlace(arrow->GetProp(), &arrowAt) &&
                             std::abs(arrowAt.x - foot.x) < 8.0f && arrowAt.y > foot.y &&
                             arrowAt.y < foot.y + 140.0f && SrOnScreen(arrowAt);
        play->nextArrow = arrowAt;
        SrReadAnswerTexts(play, choices, table);
        play->haveBefore = false;
        play->pointsBefore = player->GetPoints() + player->GetBonus();
        play->step = SrStep::Pick;
        return false;
    }

    case SrStep::Pick:
        if (round->state == kSceneAnswering)
        {
            if (pressing)
                return false;
            const int32_t right = choices->FindItemListedFor(0);
            const int32_t at = choices->HasSelection() ? choices->GetSelection() : -1;
            KpkQueue(&play->keys, at == right ? PL_VK_RETURN : at < right ? PL_VK_RIGHT : PL_VK_LEFT);
            return false;
        }
        if (round->state != kSceneResult)
            return false;
        play->firstResult = round->result;
        play->rightElapsed = round->elapsed;
        play->step = SrStep::Tick;
        [[fallthrough]];

    case SrStep::Tick:
    case SrStep::TimeOut:
    {
        const bool tick = play->step == SrStep::Tick;
        if (!tick && question != 1)
            return false;
        if (!tick && entered && round->state == kSceneResult)
            play->secondResult = round->result, play->secondElapsed = round->elapsed;
        ResultMarker* marker = ResultMarker::Instance();
        if (!marker)
            return fail("no result marker");
        if (!play->haveBefore)
        {
            // The screen as the mark sets off, before it lands.
            if (!marker->IsActive() || marker->GetPhase() != 0)
                return false;
            if (!SrCapture(play, display, &play->before))
                return fail("no read-back as the mark set off");
            play->haveBefore = true;
            return false;
        }
        if (marker->GetPhase() != 1)
            return false;
        if (!SrCapture(play, display, &play->now) || !SrReadMark(play, tick ? &play->tick : &play->timeOut))
            return fail("no read-back of the landed mark");
        if (tick)
        {
            play->headerAlpha = SrHeaderAlpha();
            // The mark hangs on the single stick's foot.
            AnswerBox* single = table->GetSingleStick();
            Vec3 foot, mark;
            if (single && SrNodePlace(table->GetSingleMarker()->Get(kResultTick), &mark))
            {
                single->GetNodePosition(&foot, 1);
                play->tickOnFoot = SrNear(mark, foot);
            }
        }
        play->haveBefore = false;
        if (tick)
        {
            play->step = SrStep::TimeOut;
            return false;
        }
        play->step = SrStep::Done;
        return true;
    }

    case SrStep::Done:
        return true;
    }
    return false;
}

// Points after the first question, read once the second one runs (the first's points are in by then).
bool SrFrameAndPoints(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* play = static_cast<SrPlay*>(run->user);
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    if (play->pointsBefore >= 0 && play->pointsAfter < 0 && player && GameState::Instance()->GetQuestionCounter() == 1)
        play->pointsAfter = player->GetPoints() + player->GetBonus();
    return SrFrame(run, frame, display);
}

// The numbers of the "sound player: cue N" lines from `from` on, up to `to`.
std::vector<int> SrCues(const std::string& log, size_t from, size_t to)
{
    std::vector<int> cues;
    const std::string mark = "sound player: cue ";
    for (size_t at = log.find(mark, from); at != std::string::npos && at < to; at = log.find(mark, at + 1))
        cues.push_back(std::atoi(log.c_str() + at + mark.size()));
    return cues;
}

// Where `want` appears in order within `cues` (each after the one before); false when one is missing.
bool SrInOrder(const std::vector<int>& cues, std::initializer_list<int> want)
{
    size_t i = 0;
    for (int cue : want)
    {
        while (i < cues.size() && cues[i] != cue)
            ++i;
        if (i == cues.size())
            return false;
        ++i;
    }
    return true;
}
} // namespace

TEST(KorvoSumsReadback, ThePlayShowsOnTheScreenAndItsCuesSoundInOrder)
{
    // A real X server when there is one, so that the window gets the size asked for; else the test display.
    KorvoXvfb server((std::to_string(kSrWidth) + "x" + std::to_string(kSrHeight) + "x24").c_str());
    std::optional<ScopedEnv> display, driver;
    if (!server.Display().empty())
    {
        display.emplace("DISPLAY", server.Display().c_str());
        driver.emplace("SDL_VIDEODRIVER", "x11");
    }

    static SrPlay play;
    play = SrPlay();
    play.before.reserve(size_t(kSrWidth) * kSrHeight * 3);
    play.now.reserve(size_t(kSrWidth) * kSrHeight * 3);
    KorvoInProcessRun run;
    run.frame = SrFrameAndPoints;
    run.user = &play;
    run.seconds = 90;
    run.window = {"fullscreen=0", "xres=" + std::to_string(kSrWidth), "yres=" + std::to_string(kSrHeight)};
    const std::string log = KpkRunGameLogged(kSrGame, &run);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(play.step, SrStep::Done) << "the play stopped at step " << int(play.step);
    EXPECT_EQ(play.w, kSrWidth);
    EXPECT_EQ(play.h, kSrHeight);

    // The iceberg came up onto its rest place within the props' entry: still below it on the first screen that
    // is not black, the ice over the sea there at rest, brighter than the sky read on the same screen.
    EXPECT_LT(play.entryLitY, play.entryRestY - 1.0f);
    EXPECT_TRUE(play.entryInIntro) << play.entrySeconds << " s";
    EXPECT_GT(SrBrightness(play.entry.to), SrBrightness(play.backdrop.to))
        << std::hex << play.entry.to << " against the sky's " << play.backdrop.to;

    // The question box came down onto its place: its face is where the sea and sky were, and the question's
    // ink stands on the face's middle.
    EXPECT_FALSE(SrSameColour(play.box.from, play.box.to, 40)) << std::hex << play.box.from << " -> " << play.box.to;
    EXPECT_GT(play.boxDarkAfter, play.boxArea / 20) << play.boxDarkAfter << " of " << play.boxArea;
    EXPECT_LT(play.boxDarkAfter, play.boxArea / 2) << play.boxDarkAfter << " of " << play.boxArea;

    // The arrow moved the selected stand: the first one's stick went from its place and the next one's came.
    EXPECT_GT(play.standFirstChanged, 25) << "% of the first stand's stick";
    EXPECT_GT(play.standNextChanged, 25) << "% of the next stand's stick";

    // The next stand rose on the screen under its answer, its arrow on its stick; every answer's text hangs on
    // its stick, on the screen, in black.
    EXPECT_TRUE(play.nextOnScreen);
    EXPECT_TRUE(play.arrowOnStick) << play.nextArrow.x << ", " << play.nextArrow.y << ", " << play.nextArrow.z << " on "
                                  << play.nextFoot.x << ", " << play.nextFoot.y << ", " << play.nextFoot.z;
    EXPECT_EQ(play.answers, 4);
    EXPECT_EQ(play.answerTextsPlaced, play.answers);
    EXPECT_EQ(play.answerTextsInked, play.answers);

    // The front end's header, never entered in a run straight into the game, stays clear over it.
    EXPECT_EQ(play.headerAlpha, 0);

    // Enter on the logged answer: right, 100 points and the time bonus, the tick on the screen.
    EXPECT_EQ(play.firstResult, kRoundResultCorrect);
    ASSERT_GE(play.rightElapsed, 0.0f);
    EXPECT_EQ(play.pointsAfter - play.pointsBefore, 100 + AnswerTimeBonus(play.rightElapsed, 15.0f));
    EXPECT_TRUE(SrGreen(play.tick.to)) << std::hex << play.tick.to;
    EXPECT_TRUE(play.tickOnFoot);

    // The question left alone timed out at 15 s, its mark on the screen.
    EXPECT_EQ(play.secondResult, kRoundResultTimedOut);
    EXPECT_NEAR(play.secondElapsed, 15.0f, 0.1f);
    EXPECT_TRUE(SrAmber(play.timeOut.to)) << std::hex << play.timeOut.to;

    // The cues: the pick's select and answer cues, then the tick's landing; the time-out's landing next.
    const std::vector<std::string> answers = KpkQuestions(log, kSrGame, "NUM_SUMS");
    ASSERT_GE(answers.size(), 2u) << log;
    const size_t first = log.find("question NUM_SUMS: ");
    const size_t second = log.find("question NUM_SUMS: ", first + 1);
    const std::vector<int> firstCues = SrCues(log, first, second), secondCues = SrCues(log, second, log.size());
    EXPECT_TRUE(SrInOrder(firstCues, {56, 54, 50})) << ::testing::PrintToString(firstCues);
    for (int wrong : {52, 53})
        EXPECT_EQ(std::count(firstCues.begin(), firstCues.end(), wrong), 0) << wrong;
    EXPECT_TRUE(SrInOrder(secondCues, {53})) << ::testing::PrintToString(secondCues);
}
