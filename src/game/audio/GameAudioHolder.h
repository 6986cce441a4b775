// The current game audio, owned here from its registration until DestroyGameAudio.
#pragma once

class GameAudio;

// The current game audio, or null.
GameAudio* GetGameAudio();
// Takes the audio over, deleting the one held before.
void RegisterGameAudio(GameAudio* audio);
// Stops every sound of the audio and deletes it.
void DestroyGameAudio();
