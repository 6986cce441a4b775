// The frame time of the game's play objects.
#include "game/play/GameFrameTime.h"

#include "app/managers/DisplayManager.h"

float GetGameFrameTime()
{
    return FrameDeltaTime;
}
