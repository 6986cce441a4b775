// korvo in this process straight into the IQ exam at 1280 x 720 (under a private X server when there is one),
// drawn through the real renderer. On the first page every text (the title, the question and each answer's
// label) inks the screen where its glyphs stand: the screen is read with the texts and again with their glyphs
// hidden, and each text's rectangle, projected from its glyphs' own matrices, must differ between the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../KorvoScreenRead.h"
#include "../KorvoStderr.h"
#include "../KorvoTestDisplay.h"
#include "KorvoPlayByKeys.h"
#include "app/managers/DisplayManager.h"
#include "display/qdScreenshot.h"
#include "game/core/GameNames.h"
#include "game/level/GameFlowOps.h"
#include "game/minigames/iqtest/ExamPage.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/minigames/iqtest/GameExamWorld.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/play/GameScreen.h"
#include "game/play/PropContainer.h"
#include "game/play/ScreenViewInterface.h"
#include "game/play/SymbolText.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "platform/input/plInput.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr int kIepWidth = 1280, kIepHeight = 720;
constexpr int kIepTexts = 6; // the title, the question, four answer labels

struct IepRect
{
    int glyphs = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int area = 0, changed = 0;
};

// What the run keeps; the image room is taken before the run (the frame call runs in the kernel's heaps).
struct IepPlay
{
    int step = 0;
    int waited = 0;
    int reads = 0; // a loaded machine may bind the glyphs' copies late: the page is read again, a few times
    std::vector<uint8_t> shown, hidden;
    uint16_t w = 0, h = 0;
    IepRect rects[kIepTexts];
    int32_t style = -1;
};

IqTestLevel* IepExam()
{
    return dynamic_cast<IqTestLevel*>(GameFlowIqTest());
}

GameExamWorld* IepWorld(IqTestLevel* exam)
{
    return exam ? dynamic_cast<GameExamWorld*>(exam->GetWorld()) : nullptr;
}

SymbolText* IepText(GameExamWorld* world, int i)
{
    if (i == 0)
        return world->GetSheetText("Title");
    if (i == 1)
        return world->GetSheetText("Question");
    return world->GetAnswerLabel(i - 2);
}

void IepShowGlyphs(GameExamWorld* world, bool shown)
{
    for (int i = 0; i < kIepTexts; ++i)
        if (SymbolText* text = IepText(world, i))
            for (uint32_t g = 0; g < text->GetGlyphCount(); ++g)
                shown ? text->GetGlyph(g)->Show() : text->GetGlyph(g)->Hide();
}

// The middle of each glyph's quad through its node's matrix and the game screen's view.
void IepMeasure(IepPlay* play, GameExamWorld* world)
{
    ScreenViewInterface* view = GetGameScreen() ? GetGameScreen()->GetView() : nullptr;
    for (int i = 0; i < kIepTexts && view; ++i)
    {
        SymbolText* text = IepText(world, i);
        IepRect& r = play->rects[i];
        for (uint32_t g = 0; text && g < text->GetGlyphCount(); ++g)
        {
            CFWorldNode* node = text->GetGlyph(g)->GetNode();
            Transform* t = node ? node->CommittedTransform() : nullptr;
            if (!t)
                continue;
            ++r.glyphs;
            Matrix44 m;
            t->GetMatrix(m);
            const float corners[4][2] = {{-3.0f, -5.0f}, {3.0f, -5.0f}, {-3.0f, 5.0f}, {3.0f, 5.0f}};
            for (const auto& c : corners)
            {
                Vec4 at;
                qmMatTransformPoint(at, m, Vec4{c[0], c[1], 0.0f, 1.0f});
                Vec3 pixel;
                view->ProjectToPixels(&pixel, {at.x, at.y, at.z});
                r.x0 = std::min(r.x0, int(std::floor(pixel.x)));
                r.x1 = std::max(r.x1, int(std::ceil(pixel.x)));
                r.y0 = std::min(r.y0, int(std::floor(pixel.y)));
                r.y1 = std::max(r.y1, int(std::ceil(pixel.y)));
            }
        }
    }
}

void IepCountChanged(IepPlay* play)
{
    for (IepRect& r : play->rects)
        for (int y = std::max(r.y0, 0); y <= std::min(r.y1, int(play->h) - 1); ++y)
            for (int x = std::max(r.x0, 0); x <= std::min(r.x1, int(play->w) - 1); ++x)
            {
                ++r.area;
                const uint32_t a = KorvoCapturedPixel(play->shown.data(), play->w, play->h, x, y);
                const uint32_t b = KorvoCapturedPixel(play->hidden.data(), play->w, play->h, x, y);
                int most = 0;
                for (int shift : {0, 8, 16})
                    most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
                r.changed += most > 24 ? 1 : 0;
            }
}

// Every text with glyphs inks a share of its rectangle (the rule the test holds them to).
bool IepAllShown(const IepPlay* play)
{
    for (const IepRect& r : play->rects)
        if (r.glyphs > 0 && r.changed * 20 <= r.area)
            return false;
    return true;
}

bool IepFrame(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* play = static_cast<IepPlay*>(run->user);
    plInputInjectFocus(true);
    IqTestLevel* exam = IepExam();
    GameExamWorld* world = IepWorld(exam);
    if (!exam || !world || !exam->GetPage())
        return false;
    if (play->step == 0)
    {
        plInputInjectCursor(2, 2); // the pointer off every button
        if (++play->waited < 60)   // the page's copies load and bind
            return false;
        play->style = exam->GetQuestion(0)->GetStyle();
        IepMeasure(play, world);
        if (!KorvoCaptureFrame(display, &play->shown, &play->w, &play->h))
        {
            run->Fail("no read-back with the texts");
            return true;
        }
        IepShowGlyphs(world, false);
        play->step = 1;
        return false;
    }
    if (play->step == 1)
    {
        if (!KorvoCaptureFrame(display, &play->hidden, &play->w, &play->h))
        {
            run->Fail("no read-back without the texts");
            return true;
        }
        IepShowGlyphs(world, true);
        IepCountChanged(play);
        play->step = 2;
        if (++play->reads < 8 && !IepAllShown(play))
        {
            // Not every text drew yet: measure and read again a little later.
            for (IepRect& r : play->rects)
                r = IepRect();
            play->step = 0;
            play->waited = 30;
        }
        return false;
    }
    return true;
}
} // namespace

TEST(KorvoIqExamPage, EveryTextOfTheFirstPageShows)
{
    KorvoTestDisplay screen(kIepWidth, kIepHeight);
    if (!screen.Usable())
        GTEST_SKIP() << "no X server and no SDL_VIDEODRIVER set for a display";

    static IepPlay play;
    play = IepPlay();
    play.shown.reserve(size_t(kIepWidth) * kIepHeight * 3);
    play.hidden.reserve(size_t(kIepWidth) * kIepHeight * 3);
    KorvoInProcessRun run;
    run.frame = IepFrame;
    run.user = &play;
    run.seconds = 90;
    run.window = {"fullscreen=0", "xres=" + std::to_string(kIepWidth), "yres=" + std::to_string(kIepHeight)};
    // A fixed seed: the same first page whatever ran before in this process. The heaps' last words come
    // after the log file closed: on the standard error stream.
    const std::string caughtPath =
        (std::filesystem::temp_directory_path() / ("korvo-iqexampage-" + std::to_string(getpid()) + ".txt")).string();
    StderrToFile caught(caughtPath);
    const std::string log = KpkRunGameLogged(kGameIdIqTest, &run, {"seed=1"});
    const std::string shutDown = caught.Take();
    std::filesystem::remove(caughtPath);
    // The glyphs drawn with tints of their own leave no block behind in the heap.
    EXPECT_EQ(shutDown.find("allocations live"), std::string::npos) << shutDown;
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(log.find("no glyph mesh"), std::string::npos);
    EXPECT_EQ(log.find("couldnt find sector"), std::string::npos);
    ASSERT_EQ(play.w, kIepWidth);
    ASSERT_NE(play.style, kExamStyleNumber) << "the first page is never a number question";
    const char* const names[kIepTexts] = {"title", "question", "answer A", "answer B", "answer C", "answer D"};
    for (int i = 0; i < kIepTexts; ++i)
    {
        const IepRect& r = play.rects[i];
        if (i == 5 && play.style == 5) // the three-answer sheet
            continue;
        ASSERT_GT(r.glyphs, 0) << names[i] << " has no glyphs";
        ASSERT_GT(r.area, 0) << names[i] << " lies off the screen";
        // Glyphs a reader can see: a few pixels high at least, and inking a share of their rectangle.
        EXPECT_GE(r.y1 - r.y0, 6) << names[i] << " is " << r.y1 - r.y0 << " pixels high";
        EXPECT_GT(r.changed * 20, r.area) << names[i] << " (" << r.glyphs << " glyphs at " << r.x0 << "," << r.y0
                                          << " - " << r.x1 << "," << r.y1 << "): " << r.changed << " of " << r.area
                                          << " pixels drawn";
    }
}
