// The game screen: the 16:9 play area on displays of every shape, the screen's fixed answers and its
// holder, which makes a new screen after DestroyGameScreen.
#include <gtest/gtest.h>

#include "app/managers/DisplayManager.h"
#include "display/qdDisplayState.h"
#include "display/qdTestDisplay.h"
#include "game/play/GameScreen.h"

TEST(GameScreenPlayArea, TheLargestSixteenByNineAreaThatFits)
{
    struct Case
    {
        int32_t w, h;
        PlayArea want;
    } cases[] = {
        {1024, 768, {0, 96, 1024, 575}},   // 1024 / (16/9 as a float) is just below 576
        {1280, 1024, {0, 152, 1280, 719}}, // likewise just below 720
        {800, 600, {0, 75, 800, 449}},
        {1920, 1080, {0, 0, 1920, 1080}}, // the ratio equals the constant: the wide branch, nothing lost
        {2560, 1080, {320, 0, 1920, 1080}},
        {1366, 768, {0, 0, 1365, 768}},
    };
    for (const Case& c : cases)
    {
        const PlayArea a = ComputePlayArea(c.w, c.h);
        EXPECT_EQ(a.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(a.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(a.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(a.height, c.want.height) << c.w << "x" << c.h;
    }
}

class GameScreenTest : public NullDisplayTest
{
  protected:
    GameScreenTest()
    {
        width = 1024;
        height = 768;
    }
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        DestroyGameScreen(); // made here from this display, whatever ran before
    }
    void TearDown() override
    {
        DestroyGameScreen();
        NullDisplayTest::TearDown();
    }
};

TEST_F(GameScreenTest, TheScreenTakesTheDisplaysModeAndKeepsItsView)
{
    GameScreenInterface* screen = GetGameScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetGameScreen(), screen) << "made once";
    EXPECT_EQ(screen->GetWidth(), 1024);
    EXPECT_EQ(screen->GetHeight(), 575);
    EXPECT_EQ(screen->GetAspect(), 1.7777778f);
    EXPECT_EQ(screen->GetFrameRate(), 60);
    const float saved = FrameDeltaTime;
    FrameDeltaTime = 0.025f;
    EXPECT_EQ(screen->GetFrameTime(), 0.025f);
    FrameDeltaTime = saved;
    ScreenViewInterface* view = screen->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetX(), 0u);
    EXPECT_EQ(view->GetY(), 96u);
    EXPECT_EQ(view->GetWidth(), 1024u);
    EXPECT_EQ(view->GetHeight(), 575u);
}

TEST_F(GameScreenTest, DestroyingTheScreenMakesTheNextOneFromTheDisplayAsItIsThen)
{
    ASSERT_NE(GetGameScreen(), nullptr);
    qdDisplay.width = 2560;
    qdDisplay.height = 1080;
    EXPECT_EQ(GetGameScreen()->GetWidth(), 1024) << "the screen is kept until destroyed";
    DestroyGameScreen();
    GameScreenInterface* screen = GetGameScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetWidth(), 1920);
    EXPECT_EQ(screen->GetHeight(), 1080);
    ASSERT_NE(screen->GetView(), nullptr);
    EXPECT_EQ(screen->GetView()->GetX(), 320u);
}
