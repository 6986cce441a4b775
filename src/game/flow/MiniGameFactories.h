// The factories of the session's game components: one per mini-game id, and the IQ test's. Each answers
// its component or null; a null entry leaves the game's session entry empty.
#pragma once

#include <cstdint>

#include "game/core/GameNames.h"

class GameComponent;
class GameEventQueue;
class MiniGameLookup;
class MusicChooser;
class ScreenViewInterface;

// gameContext: the game's music chooser; screenView: the game screen's view.
using MiniGameFactory = GameComponent* (*)(MusicChooser* gameContext, ScreenViewInterface* screenView);
// The IQ test also takes the sub-mode context, the game event queue its pages post into, and the session
// whose games generate its questions.
using IqTestFactory = GameComponent* (*)(MusicChooser* gameContext, ScreenViewInterface* screenView,
                                         GameEventQueue* subModeContext, MiniGameLookup* session);

struct MiniGameFactories
{
    MiniGameFactory games[kGameIdCount]; // by game id; 0..2 are never used
    IqTestFactory iqTest;
};

// The game's own table; entries are null until their games exist.
const MiniGameFactories& GetMiniGameFactories();
