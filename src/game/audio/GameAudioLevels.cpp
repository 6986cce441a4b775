// korvo's audio levels applied to its sound.
#include "game/audio/GameAudioLevels.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/GlobalManagers.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"

namespace
{
// Indexes into the framework's levels array, in the order master, effects, music, speech.
enum
{
    kLevelMaster,
    kLevelEffects,
    kLevelMusic,
    kLevelSpeech
};

// The owner is the GameAudioLevels given at Subscribe, so each OptionValuesChanged applies its
// stored levels again.
void GalChanged(const FrameworkEvent*, void* owner)
{
    static_cast<const GameAudioLevels*>(owner)->ApplyLevels();
}

FrameworkManager* GalCreate(CFMode* owner)
{
    return NewFrameworkObject<GameAudioLevels>(kPoolAudioLevels, owner);
}
} // namespace

GameAudioLevels::GameAudioLevels(CFMode* ownerMode) : AudioLevelsManager(ownerMode)
{
    gameListener = CreateEventListener(kPoolAudioLevels, 1);
    if (gameListener)
    {
        gameListener->priority = 1; // after the manager's listener (2)
        gameListener->Subscribe<OptionValuesChanged>(GalChanged, this);
        // Without CoreChannel the listener is made but never hears a change, so only direct
        // ApplyLevels calls reach the audio.
        if (CoreChannel)
            CoreChannel->AddListener(gameListener, 0);
    }
    ApplyLevels(); // the defaults until a save says otherwise
}

GameAudioLevels::~GameAudioLevels()
{
    if (CoreChannel)
        CoreChannel->RemoveListener(gameListener);
    // Removed from the channel before being destroyed, so the channel never calls a freed
    // listener.
    DestroyEventListener(gameListener);
}

void GameAudioLevels::ApplyLevels() const
{
    GameAudio* audio = GetGameAudio();
    if (!audio)
        return;
    // Master goes first because SetMasterVolume applies the old music, effects and speech levels
    // again; the three calls after it then set each from the stored levels.
    audio->SetMasterVolume(levels[kLevelMaster]);
    audio->SetMusicVolume(levels[kLevelMusic]);
    audio->SetEffectsVolume(levels[kLevelEffects]);
    audio->SetSpeechVolume(levels[kLevelSpeech]);
}

void InstallGameAudioLevels()
{
    // GalCreate makes the manager from the kPoolAudioLevels pool when the Global mode asks for it.
    SetGlobalManagerCreator(kManagerAudioLevels, GalCreate);
}
