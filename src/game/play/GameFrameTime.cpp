// The frame time of the game's play objects.
#include "game/play/GameFrameTime.h"

#include "game/play/GameScreen.h"

float GetGameFrameTime()
{
    GameScreenInterface* screen = GetGameScreen();
    return screen ? screen->GetFrameTime() : 0.0f;
}
