/*
 * Turns front-end state changes into music-chooser calls: uncovering requests the lobby cue,
 * leaving fades the music out, and without a chooser nothing happens.
 */
#include "game/audio/GameFrontEndMusic.h"

#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrontEndModule.h"
#include "game/audio/MusicChooser.h"

void FrontEndMusicState(int32_t state)
{
    MusicChooser* chooser = GetMusicChooser();
    if (!chooser)
        return;
    if (state == FRONTEND_UNCOVERED)
        chooser->Request(kLobbyMusicCue);
    else if (state == FRONTEND_LEAVING)
        chooser->StopFaded();
}

void FrontEndMusicEvent(const FrameworkEvent* event, void*)
{
    FrontEndMusicState(static_cast<const FrontEndStateChanged*>(event)->state);
}
