// The frame time the game's play objects advance by: the game screen's.
#pragma once

// Seconds of this frame; 0 when the game screen could not be made.
float GetGameFrameTime();
