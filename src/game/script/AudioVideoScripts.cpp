// Music, speech, sound and video-settings actions. The achievements and leaderboards overlays keep the
// records' empty handler; the software keyboard is the name entry's (game/app).
#include "game/script/AudioVideoScripts.h"

#include <algorithm>

#include "app/CFMode.h"
#include "app/contexts/CFSoundContext.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/level/GameLevelMode.h"
#include "game/script/DisplayModeList.h"
#include "game/script/SceneScriptParams.h"
#include "game/script/tables/GameScriptTables.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
constexpr uint32_t kMusicKey = 0x2C444DD0u;       // "m_music"
constexpr uint32_t kFadeFramesKey = 0x449754D7u;  // "m_fade_in_frames"
constexpr uint32_t kSpeechKey = 0x019B2319u;      // "m_speech"
constexpr uint32_t kSoundNameKey = 0xE076B76Du;   // "m_sound_name"
constexpr uint32_t kSoundVolumeKey = 0x34273EB9u; // "m_sound_volume"
constexpr uint32_t kButtonTypeKey = 0x36781712u;  // "m_button_type"

int PlayMusic(CFActionListEntry* entry)
{
    char name[65];
    if (GameAudio* audio = GetGameAudio())
        audio->PlayMusicByName(ScriptParamText(entry, kMusicKey, name, sizeof name));
    return 0;
}

int StopMusic(CFActionListEntry* entry)
{
    if (GameAudio* audio = GetGameAudio())
        audio->StopMusic(int32_t(ScriptParam<uint32_t>(entry, kFadeFramesKey, 0)));
    return 0;
}

// The speech's volume parameter is not used: every speech plays at full volume.
int SaySomething(CFActionListEntry* entry)
{
    char name[65];
    if (GameAudio* audio = GetGameAudio())
        audio->PlaySpeechByName(ScriptParamText(entry, kSpeechKey, name, sizeof name));
    return 0;
}

int PlaySound(CFActionListEntry* entry)
{
    GameLevelMode* level = GetGameLevelMode();
    CFSoundContext* context = level ? level->soundContext : nullptr;
    // The sound parameter is a pair of words: the package's, then the sound's name hash.
    const auto* pair = static_cast<const uint32_t*>(ScriptParamValue(entry, kSoundNameKey));
    if (!context || !pair)
        return 0;
    ContextSound* sound = context->PlaySound3D(0, pair[1], nullptr, 0);
    if (!sound)
        return 0;
    sound->SetVolume(GameAudioVolume127(ScriptParam<uint8_t>(entry, kSoundVolumeKey, 255)));
    context->StartSound(sound);
    sound->Release(); // the context keeps it while it plays
    return 0;
}

int ConfigureVideoSettings(CFActionListEntry* entry)
{
    if (GetDisplayModeList())
        return 0;
    Sector* sector = ScriptPageSector(entry);
    ConfigureDisplayModeList(sector ? sector->FindNodeByName("CP_030_Resolution_Value") : nullptr);
    return 0;
}

int VideoSettingsButtonPressed(CFActionListEntry* entry)
{
    DisplayModeList* modes = GetDisplayModeList();
    if (!modes)
        return 0;
    const uint32_t button = ScriptParam<uint32_t>(entry, kButtonTypeKey, 0);
    if (button == 0)
        modes->Next();
    else if (button == 1)
        modes->Previous();
    return 0;
}

} // namespace

void RegisterAudioVideoScriptHandlers()
{
    SetGameScriptHandler("korvo_play_music", PlayMusic);
    SetGameScriptHandler("korvo_stop_music", StopMusic);
    SetGameScriptHandler("Korvo_say_something", SaySomething);
    SetGameScriptHandler("korvo_play_sound", PlaySound);
    SetGameScriptHandler("korvo_settings_configure_video_settings", ConfigureVideoSettings);
    SetGameScriptHandler("korvo_settings_video_settings_button_pressed", VideoSettingsButtonPressed);
}
