// korvo's framework modes are the game's own classes: the framework creates them by its names and gets
// the game's subclasses, on the way to the main menus and, with "SkipFrontEnd", to the game.
#include <gtest/gtest.h>

#include "KorvoInProcess.h"
#include "framework/mode/FrameworkModes.h"
#include "game/app/GameModes.h"

namespace
{
namespace fm = tarsktech::framework::mode;

// For each class: seen at all, and seen as the game's class.
struct GameClassesSeen
{
    bool bootLoad = false, bootLoadIsGames = false;
    bool global = false, globalIsGames = false;
    bool frontEnd = false, frontEndIsGames = false;
    bool game = false, gameIsGames = false;
};

template <class Framework, class Games> void NoteGameClass(bool* seen, bool* isGames)
{
    if (Framework* mode = Framework::Instance())
    {
        *seen = true;
        *isGames = dynamic_cast<Games*>(mode) != nullptr;
    }
}

bool NoteGameModes(KorvoInProcessRun* run, int, DisplayManager*)
{
    GameClassesSeen* seen = static_cast<GameClassesSeen*>(run->user);
    if (!seen->bootLoad)
        NoteGameClass<fm::BootLoad, GameBootLoadMode>(&seen->bootLoad, &seen->bootLoadIsGames);
    NoteGameClass<fm::Global, GameGlobalMode>(&seen->global, &seen->globalIsGames);
    NoteGameClass<fm::FrontEnd, GameFrontEndMode>(&seen->frontEnd, &seen->frontEndIsGames);
    NoteGameClass<fm::Game, GameMode>(&seen->game, &seen->gameIsGames);
    return seen->bootLoad && seen->global && (seen->frontEnd || seen->game);
}
} // namespace

TEST(KorvoGameClasses, TheFrameworkModesAreTheGamesClasses)
{
    GameClassesSeen menus;
    KorvoInProcessRun toMenus;
    toMenus.nullDevice = true; // reads the game, not the screen
    toMenus.user = &menus;
    toMenus.frame = NoteGameModes;
    ASSERT_TRUE(RunKorvoInProcess(&toMenus, {})) << "no window";
    EXPECT_EQ(toMenus.failure, "");
    EXPECT_TRUE(menus.bootLoad && menus.bootLoadIsGames);
    EXPECT_TRUE(menus.global && menus.globalIsGames);
    EXPECT_TRUE(menus.frontEnd && menus.frontEndIsGames);

    GameClassesSeen game;
    KorvoInProcessRun toGame;
    toGame.nullDevice = true; // reads the game, not the screen
    toGame.user = &game;
    toGame.frame = NoteGameModes;
    ASSERT_TRUE(RunKorvoInProcess(&toGame, {"SkipFrontEnd"})) << "no window";
    EXPECT_EQ(toGame.failure, "");
    EXPECT_TRUE(game.game && game.gameIsGames);
    EXPECT_FALSE(game.frontEnd);
}
