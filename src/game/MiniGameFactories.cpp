// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

const MiniGameFactories& GetMiniGameFactories()
{
    static const MiniGameFactories factories = {};
    return factories;
}
