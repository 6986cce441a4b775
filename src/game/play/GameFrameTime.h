// The frame time the game's play objects advance by: the display's frame time until the game screen
// has its own.
#pragma once

// Seconds of this frame.
float GetGameFrameTime();
