// The start game a test run may choose: the IQ test in play mode 4, the mini-games in play mode 6,
// anything else refused with the choice left as it was.
#include <gtest/gtest.h>

#include "game/flow/StartGameChoice.h"
#include "support/LogCapture.h"

TEST(StartGameChoice, IdsChooseTheirPlayModeAndOthersAreRefused)
{
    struct Case
    {
        int32_t id;
        bool taken;
        int32_t gameId, playMode; // the choice afterwards
    };
    const Case cases[] = {{2, true, 2, 4}, {9, true, 9, 6},  {29, true, 29, 6}, {30, false, 29, 6},
                          {3, true, 3, 6}, {1, false, 3, 6}, {-1, false, 3, 6}, {7, true, 7, 6}};
    ClearStartGameChoice();
    StartGameChoice none = {-5, -5};
    EXPECT_FALSE(GetStartGameChoice(&none));
    EXPECT_EQ(none.gameId, -5);
    LogCapture log;
    for (const Case& c : cases)
    {
        EXPECT_EQ(ChooseStartGame(c.id), c.taken) << c.id;
        StartGameChoice choice = {0, 0};
        EXPECT_TRUE(GetStartGameChoice(&choice));
        EXPECT_EQ(choice.gameId, c.gameId) << c.id;
        EXPECT_EQ(choice.playMode, c.playMode) << c.id;
    }
    EXPECT_NE(log.Text().find("StartGameChoice: game 30 refused"), std::string::npos) << log.Text();
    ClearStartGameChoice();
    EXPECT_FALSE(GetStartGameChoice(nullptr));
}
