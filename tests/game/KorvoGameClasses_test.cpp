// korvo's framework modes are the game's own classes: the framework creates them by its names and gets
// the game's subclasses, on the way to the main menus and, with "SkipFrontEnd", to the game.
#include <gtest/gtest.h>

#include "KorvoInProcess.h"
#include "framework/mode/FrameworkModes.h"
#include "game/GameModes.h"

namespace
{
using namespace tarsktech::framework::mode;

// For each class: seen at all, and seen as the game's class.
struct Seen
{
    bool bootLoad = false, bootLoadIsGames = false;
    bool global = false, globalIsGames = false;
    bool frontEnd = false, frontEndIsGames = false;
    bool game = false, gameIsGames = false;
};

template <class Framework, class Games> void Note(bool* seen, bool* isGames)
{
    if (Framework* mode = Framework::Instance())
    {
        *seen = true;
        *isGames = dynamic_cast<Games*>(mode) != nullptr;
    }
}

bool NoteModes(KorvoInProcessRun* run, int, DisplayManager*)
{
    Seen* seen = static_cast<Seen*>(run->user);
    if (!seen->bootLoad)
        Note<BootLoad, GameBootLoadMode>(&seen->bootLoad, &seen->bootLoadIsGames);
    Note<Global, GameGlobalMode>(&seen->global, &seen->globalIsGames);
    Note<FrontEnd, GameFrontEndMode>(&seen->frontEnd, &seen->frontEndIsGames);
    Note<Game, GameMode>(&seen->game, &seen->gameIsGames);
    return seen->bootLoad && seen->global && (seen->frontEnd || seen->game);
}
} // namespace

TEST(KorvoGameClasses, TheFrameworkModesAreTheGamesClasses)
{
    Seen menus;
    KorvoInProcessRun toMenus;
    toMenus.user = &menus;
    toMenus.frame = NoteModes;
    ASSERT_TRUE(RunKorvoInProcess(&toMenus, {})) << "no window";
    EXPECT_EQ(toMenus.failure, "");
    EXPECT_TRUE(menus.bootLoad && menus.bootLoadIsGames);
    EXPECT_TRUE(menus.global && menus.globalIsGames);
    EXPECT_TRUE(menus.frontEnd && menus.frontEndIsGames);

    Seen game;
    KorvoInProcessRun toGame;
    toGame.user = &game;
    toGame.frame = NoteModes;
    ASSERT_TRUE(RunKorvoInProcess(&toGame, {"SkipFrontEnd"})) << "no window";
    EXPECT_EQ(toGame.failure, "");
    EXPECT_TRUE(game.game && game.gameIsGames);
    EXPECT_FALSE(game.frontEnd);
}
