// The front end's music: its state changes (FrontEndStateChanged) asking the music chooser for the lobby
// music when the front end is uncovered, and fading it out when the front end is left.
#pragma once

#include <cstdint>

class FrameworkEvent;

constexpr int32_t kLobbyMusicCue = 11;

// 1 (uncovered) requests the lobby music; 3 (leaving) stops the music faded; other states nothing.
void FrontEndMusicState(int32_t state);
// The listener callback for FrontEndStateChanged.
void FrontEndMusicEvent(const FrameworkEvent* event, void* owner);
