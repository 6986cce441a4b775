// korvo's audio levels applied to its sound.
#include "game/GameAudioLevels.h"

#include "app/managers/SoundManager.h"
#include "audio/qAudio.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/GlobalManagers.h"
#include "kernel/qkNameHash.h"

namespace
{
// Indices into the inherited levels array.
enum
{
    kLevelMaster,
    kLevelEffects,
    kLevelMusic,
    kLevelSpeech
};

constexpr float kStreamGroupFull = 127.0f; // the stream manager's full group volume

void GalChanged(const FrameworkEvent*, void* owner)
{
    // The owner is the manager that was passed when subscribing in the constructor.
    static_cast<const GameAudioLevels*>(owner)->ApplyLevels();
}

void GalSetGroup(SoundManager* sound, const char* name, float level)
{
    // Groups are found by name hash, and a missing one is created only while the sound manager is
    // on, so with sound off the level is dropped until a later apply.
    StreamGroup* group = sound->FindGroup(qkNameHash(name));
    if (!group && sound->On())
        group = sound->PushGroup(name, 0.5f, 0);
    // For example, music 0.5 with master 0.8 gives 0.4 times 127 = 50.8, which truncates to 50.
    if (group)
        sound->SetGroupVolume(group->key, int32_t(level * kStreamGroupFull));
}

FrameworkManager* GalCreate(CFMode* owner)
{
    // The Global mode's creator for this slot; the object comes from kPoolAudioLevels.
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
        // Without CoreChannel the listener exists but hears nothing, so levels then change only
        // through direct ApplyLevels calls.
        if (CoreChannel)
            CoreChannel->AddListener(gameListener, 0);
    }
    ApplyLevels(); // the defaults until a save says otherwise
}

GameAudioLevels::~GameAudioLevels()
{
    // The listener is removed before it is destroyed so the channel keeps no pointer to freed
    // memory.
    if (CoreChannel)
        CoreChannel->RemoveListener(gameListener);
    DestroyEventListener(gameListener);
}

void GameAudioLevels::ApplyLevels() const
{
    const float master = levels[kLevelMaster];
    // For example, effects 0.5 with master 1.0 gives 127.5, which truncates to 127.
    qSetSampleMasterVolume(int(levels[kLevelEffects] * master * 255.0f));
    if (SoundManager* sound = GetSoundManager())
    {
        GalSetGroup(sound, "streams_group", levels[kLevelMusic] * master);
        GalSetGroup(sound, "speech_group", levels[kLevelSpeech] * master);
    }
}

void InstallGameAudioLevels()
{
    SetGlobalManagerCreator(kManagerAudioLevels, GalCreate);
}
