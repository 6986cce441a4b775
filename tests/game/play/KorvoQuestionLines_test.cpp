// korvo in this process straight into each game at 1280 x 720 (under a private X server when there is one),
// drawn through the real renderer: once the first question's box hangs in place, every line of its text shows
// glyphs. The game clock is all but stopped, the screen read with the text and again with its glyphs hidden;
// each line's rectangle, projected from the glyphs' own matrices, must differ between the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../KorvoScreenRead.h"
#include "../KorvoTestDisplay.h"
#include "../minigames/KorvoPlayByKeys.h"
#include "app/Application.h"
#include "app/managers/DisplayManager.h"
#include "display/qdScreenshot.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/GameScreen.h"
#include "game/play/PropContainer.h"
#include "game/play/QuestionText.h"
#include "game/play/ScreenViewInterface.h"
#include "game/play/SymbolText.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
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

bool QlFrame(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* play = static_cast<QlPlay*>(run->user);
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

struct QlCase
{
    int32_t game;
    const char* name;
};

class KorvoQuestionLines : public ::testing::TestWithParam<QlCase>
{
};
} // namespace

TEST_P(KorvoQuestionLines, EveryLineOfTheFirstQuestionShowsItsGlyphs)
{
    const QlCase& c = GetParam();
    KorvoTestDisplay screen(kQlWidth, kQlHeight);
    if (!screen.Usable())
        GTEST_SKIP() << "no X server and no SDL_VIDEODRIVER set for a display";

    static QlPlay play;
    play = QlPlay();
    play.shown.reserve(size_t(kQlWidth) * kQlHeight * 3);
    play.hidden.reserve(size_t(kQlWidth) * kQlHeight * 3);
    KorvoInProcessRun run;
    run.frame = QlFrame;
    run.user = &play;
    run.seconds = 60;
    run.clockScale = 4.0f; // the props' entry and the box's drop, four times faster
    run.fixedStep = true;
    run.window = {"fullscreen=0", "xres=" + std::to_string(kQlWidth), "yres=" + std::to_string(kQlHeight)};
    const std::string log = KpkRunGameLogged(c.game, &run);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_EQ(run.failure, "");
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
            << c.name << ": line " << l + 1 << " of " << play.lineCount << " (" << line.glyphs << " glyphs at "
            << line.x0 << "," << line.y0 << " - " << line.x1 << "," << line.y1 << "): " << line.changed << " of "
            << line.area << " pixels drawn";
    }
}

// Face Facts (17) and Line-up (28) are left out: their first question's box does not hang in place with its
// text within the run's minute.
INSTANTIATE_TEST_SUITE_P(
    EveryGame, KorvoQuestionLines,
    ::testing::Values(QlCase{3, "AlphabetAction"}, QlCase{4, "MissingLetters"}, QlCase{5, "MixedUp"},
                      QlCase{6, "OddOneOut"}, QlCase{7, "Opposites"}, QlCase{8, "Shuffleword"}, QlCase{9, "Sums"},
                      QlCase{10, "Symbols"}, QlCase{11, "TargetPractice"}, QlCase{12, "Sequences"},
                      QlCase{13, "Fractions"}, QlCase{14, "NumberRelationships"}, QlCase{15, "SymbolSums"},
                      QlCase{16, "Equilibrium"}, QlCase{18, "Cacophony"},
                      QlCase{19, "ZooCapers"}, QlCase{20, "ChainReaction"}, QlCase{21, "Alchemy"},
                      QlCase{22, "Decoder"}, QlCase{23, "WordDeductions"}, QlCase{24, "Relationships"},
                      QlCase{25, "Divezedavorez"}, QlCase{26, "LogicOddOneOut"}, QlCase{27, "HareAndTortoise"},
                      QlCase{29, "JungleJapes"}),
    [](const ::testing::TestParamInfo<QlCase>& info) { return std::string(info.param.name); });
