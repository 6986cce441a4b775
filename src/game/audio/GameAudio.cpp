// The game audio: cues, music with its marker loop, speech and the volume levels.
#include "game/audio/GameAudio.h"

#include "app/contexts/CFSoundContext.h"
#include "app/managers/SoundManager.h"
#include "audio/qAudio.h"
#include "audio/qsAudioStream.h"
#include "game/audio/GameAudioHolder.h"
#include "game/core/GameCueNames.h"
#include "game/core/GameStageMode.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

#include <algorithm>
#include <cstdio>

namespace
{
// The fade time given to PushGroup when either group is made.
constexpr float kGaGroupFade = 0.5f;   // seconds
constexpr float kGaMusicFadeIn = 1.0f; // seconds: fades in at rate 1.0
// The follow mode is used only for a music start that fades in; the full mode is used for loop
// restarts and speech.
constexpr int32_t kGaPlayFollow = 0;   // start modes of the sound manager
constexpr int32_t kGaPlayFull = 2;

// Both hashes are computed once, at static initialisation. GaMarker compares against the end key,
// and Track looks up the start marker.
const uint32_t kGaLoopStartKey = qkNameHash("loop_start");
const uint32_t kGaLoopEndKey = qkNameHash("loop_end");

// Marker events of the music: "loop_end" asks the current game audio to start the loop again.
void GaMarker(StreamRecord*, int32_t event, void*, const void* data)
{
    // Only event 3 carrying the "loop_end" key counts. The restart itself waits for Update, set
    // through whatever GetGameAudio returns rather than through the callback's argument.
    if (event != 3 || !data || qsAudioStreamMarkerKey(data) != kGaLoopEndKey)
        return;
    if (GameAudio* audio = GetGameAudio())
        audio->SetRestartPending();
}

// The game screen's rate, as the screen gives it; 60 until then.
int32_t g_frameRate = 60;
} // namespace

void SetGameAudioFrameRate(int32_t rate)
{
    // A zero or negative rate falls back to 60, so FramesToSeconds never divides by zero; at 30,
    // 15 frames are 0.5 s.
    g_frameRate = rate > 0 ? rate : 60;
}

const char* CueName(int32_t cue)
{
    // An out-of-range cue gives null, which turns into key 0 in CueKey and a null record from
    // PlayMusic or PlaySpeech.
    return cue >= 0 && size_t(cue) < kGameCueCount ? kGameCueNames[cue] : nullptr;
}

uint32_t CueKey(int32_t cue)
{
    const char* name = CueName(cue);
    return name ? qkNameHash(name) : 0;
}

uint32_t LoopStartMarkerKey()
{
    return kGaLoopStartKey;
}

uint32_t LoopEndMarkerKey()
{
    return kGaLoopEndKey;
}

float FramesToSeconds(int32_t frames)
{
    return float(frames) / float(g_frameRate);
}

float FramesToMilliseconds(int32_t frames)
{
    return FramesToSeconds(frames) * 1000.0f;
}

float VolumeToUnit(int32_t volume)
{
    return float(volume) / 255.0f;
}

int32_t GameAudioLevel(float level, float master)
{
    // Truncates, then clamps to 0..255; level 0.5 with master 1 gives int(127.5) = 127.
    return std::clamp(int32_t(level * master * 255.0f), 0, 255);
}

int32_t GameAudioVolume127(int32_t level255)
{
    // Rescales to 0..127 with integer division: 255 gives 127 and 100 gives 49.
    return std::clamp(level255, 0, 255) * 127 / 255;
}

GameAudio::GameAudio()
{
    m_musicGroup = qkNameHash("streams_group");
    m_speechGroup = qkNameHash("speech_group");
    // While the sound is off this does nothing; each music or speech start and each volume setter
    // tries again.
    EnsureGroups();
}

GameAudio::~GameAudio() = default;

// The groups are found first (the levels manager may have made them), else made while the sound is on.
void GameAudio::EnsureGroups()
{
    SoundManager* sound = GetSoundManager();
    if (!sound || !sound->On())
        return;
    // The music group starts at full level 127, whatever the stored music volume and master are,
    // until SetMusicVolume applies them; the speech group gets its stored level at once.
    if (!sound->FindGroup(m_musicGroup) && sound->PushGroup("streams_group", kGaGroupFade, 0))
        sound->SetGroupVolume(m_musicGroup, GameAudioVolume127(255));
    if (!sound->FindGroup(m_speechGroup) && sound->PushGroup("speech_group", kGaGroupFade, 0))
        ApplyGroup(m_speechGroup, m_speechVolume);
}

void GameAudio::ApplyGroup(uint32_t key, float level)
{
    if (SoundManager* sound = GetSoundManager())
        sound->SetGroupVolume(key, GameAudioVolume127(GameAudioLevel(level, m_master)));
}

void GameAudio::NoteUnplayed(uint32_t key, const char* why)
{
    // Each key is logged once for the object's life; the list grows by one entry per distinct key.
    if (std::find(m_unplayed.begin(), m_unplayed.end(), key) != m_unplayed.end())
        return;
    m_unplayed.push_back(key);
    qkLog("sound: 0x%08X not played (%s)\n", key, why);
}

// The record still plays the stream it was tracked with: records are reused once freed.
bool GameAudio::StillPlays(const StreamRecord* record) const
{
    SoundManager* sound = GetSoundManager();
    if (!sound || !record || sound->records.empty())
        return false;
    // The pointer is range-checked against the manager's record array before it is read, so a
    // pointer outside the current array is refused.
    const StreamRecord* first = sound->records.data();
    if (record < first || record >= first + sound->records.size())
        return false;
    // A freed record reused for another stream has a different resource, so no loop restart goes
    // to the wrong music.
    return (record->flags & SOUND_STREAM_IN_USE) && record->resource == m_musicStream;
}

void GameAudio::Track(StreamRecord* record)
{
    m_music = record;
    m_musicStream = record ? record->resource : nullptr;
    if (!record)
        return;
    // The marker callback is set again here, so a record adopted by FindMusic also reaches
    // GaMarker.
    record->callback = GaMarker;
    record->argument = this;
    const auto* header = static_cast<const AudioStreamHeader*>(record->resource);
    if (const void* marker = qsFindAudioStreamMarker(header, kGaLoopStartKey))
        m_loopStart = qsAudioStreamMarkerTime(marker) * 0.001f;
}

StreamRecord* GameAudio::StartMusic(const char* name, int32_t startMode, float fadeTime, int32_t startSample)
{
    EnsureGroups();
    SoundManager* sound = GetSoundManager();
    StreamRecord* record = sound ? sound->QueueStream(name, m_musicGroup, startMode, 0, fadeTime, 1.0f,
                                                      GaMarker, this, startSample, 0)
                                 : nullptr;
    // A failed queue still calls Track with null, which clears the tracked record and stream so
    // Update will not restart anything.
    if (!record)
        NoteUnplayed(qkNameHash(name), "no music stream");
    Track(record);
    return record;
}

StreamRecord* GameAudio::BeginMusic(const char* name, int32_t cue)
{
    if (!name || !*name)
        return nullptr;
    // The loop start is unknown until Track finds the marker, and any pending restart is dropped.
    // The name is copied (truncated to the buffer) because Update restarts the music by name.
    m_loopStart = kNoLoopStart;
    m_currentKey = int32_t(qkNameHash(name));
    m_currentCue = cue;
    m_restartPending = false;
    std::snprintf(m_musicName, sizeof m_musicName, "%s", name);
    qkLog("music: cue %d %s\n", cue, m_musicName);
    return StartMusic(m_musicName, kGaPlayFollow, kGaMusicFadeIn, 0);
}

StreamRecord* GameAudio::PlayMusicByName(const char* name)
{
    return BeginMusic(name, kNoCue);
}

StreamRecord* GameAudio::PlayMusic(int32_t cue)
{
    return BeginMusic(CueName(cue), cue);
}

StreamRecord* GameAudio::FindMusic(int32_t cue)
{
    SoundManager* sound = GetSoundManager();
    const char* name = CueName(cue);
    if (!sound || !name)
        return nullptr;
    // Adopts a stream of this cue already playing in the music group, making it current without
    // restarting it.
    for (StreamRecord& record : sound->records)
        if ((record.flags & SOUND_STREAM_IN_USE) && record.group && record.group->key == m_musicGroup &&
            record.resource &&
            static_cast<const AudioStreamHeader*>(record.resource)->nameHash == qkNameHash(name))
        {
            m_currentCue = cue;
            m_currentKey = int32_t(qkNameHash(name));
            std::snprintf(m_musicName, sizeof m_musicName, "%s", name);
            Track(&record);
            return &record;
        }
    return nullptr;
}

void GameAudio::Update()
{
    // A key of -1 means the music is stopped. The flag is cleared before the checks, so one marker
    // brings at most one restart.
    if (!m_restartPending || m_currentKey == -1)
        return;
    m_restartPending = false;
    // Restarts only when a loop start is known, the tracked record still plays the same stream,
    // and its position has moved past zero.
    if (m_loopStart == kNoLoopStart || !StillPlays(m_music) || !(m_music->position > 0.0f))
        return;
    const auto* header = static_cast<const AudioStreamHeader*>(m_musicStream);
    const float loopMs = m_loopStart * 1000.0f;
    const int32_t sample = int32_t(qsAudioStreamTimeToSample(header, loopMs));
    qkLog("music: cue %d from %d ms\n", m_currentCue, int32_t(loopMs + 0.5f));
    // Starts again at the loop start's sample with no fade: 12.5 s becomes 12500 ms, then the
    // stream's own sample; Track then follows the new record.
    StartMusic(m_musicName, kGaPlayFull, 0.0f, sample);
}

StreamRecord* GameAudio::PlaySpeechByName(const char* name)
{
    EnsureGroups();
    SoundManager* sound = GetSoundManager();
    // Speech gets no marker callback and is not tracked; a null name returns null without a log
    // line.
    StreamRecord* record = sound && name ? sound->QueueStream(name, m_speechGroup, kGaPlayFull, 0, 0.0f, 1.0f,
                                                              nullptr, nullptr, 0, 0)
                                         : nullptr;
    if (!record && name)
        NoteUnplayed(qkNameHash(name), "no speech stream");
    return record;
}

StreamRecord* GameAudio::PlaySpeech(int32_t cue)
{
    return PlaySpeechByName(CueName(cue));
}

void GameAudio::StopMusic(int32_t fadeFrames)
{
    // Tracking is cleared before the stop so that a pending loop restart cannot bring the music
    // back; 30 frames at 60 fps fade out over 0.5 s.
    m_restartPending = false;
    m_currentKey = -1;
    m_currentCue = kNoCue;
    m_music = nullptr;
    m_musicStream = nullptr;
    qkLog("music: stop, %d frames\n", fadeFrames);
    if (SoundManager* sound = GetSoundManager())
        sound->StopGroup(m_musicGroup, FramesToSeconds(fadeFrames));
}

void GameAudio::PlayCueByKey(uint32_t key, float volume)
{
    CFSoundContext* context = GetGameStageSoundContext();
    ContextSound* sound = context ? context->PlaySound3D(0, key, nullptr, 0) : nullptr;
    if (!sound)
    {
        NoteUnplayed(key, context ? "no sound of the key" : "no stage mode");
        return;
    }
    // The volume runs 0..1, then 0..255, then 0..127: 0.5 gives 127, then 63.
    sound->SetVolume(GameAudioVolume127(std::clamp(int32_t(volume * 255.0f), 0, 255)));
    context->StartSound(sound);
    sound->Release(); // the context keeps it while it plays
}

void GameAudio::PlayCue(int32_t cue, float volume)
{
    if (cue == kNoCue)
        return;
    PlayCueByKey(CueKey(cue), volume);
}

int32_t GameAudio::PlayCueOnObject(int32_t cue, GameSoundObject* object)
{
    // Returns -1 for no cue or no object; otherwise it returns Attach's result, and Attach
    // receives null when the sound could not play.
    if (cue == kNoCue)
        return -1;
    const uint32_t key = CueKey(cue);
    CFSoundContext* context = GetGameStageSoundContext();
    ContextSound* sound = context ? context->PlaySound3D(0, key, nullptr, 0) : nullptr;
    if (sound)
    {
        sound->SetVolume(GameAudioVolume127(255));
        context->StartSound(sound);
    }
    else
        NoteUnplayed(key, context ? "no sound of the key" : "no stage mode");
    if (!object)
    {
        if (sound)
            sound->Release();
        return -1;
    }
    return object->Attach(sound);
}

void GameAudio::StopSound(GameSoundObject* object, int32_t fadeFrames)
{
    ContextSound* sound = object ? object->GetSound() : nullptr;
    if (!sound || !sound->owner)
        return; // no sound, or its context let it go already
    // Zero frames stops the sound at once; any other count is converted at the screen's rate.
    sound->fadeOut = fadeFrames == 0 ? 0.0f : FramesToSeconds(fadeFrames);
    sound->owner->StopSound(sound);
}

void GameAudio::SetSoundVolume(GameSoundObject* object, float volume)
{
    if (ContextSound* sound = object ? object->GetSound() : nullptr)
        sound->SetVolume(GameAudioVolume127(std::clamp(int32_t(volume * 255.0f), 0, 255)));
}

void GameAudio::PauseAll(int32_t)
{
    if (CFSoundContext* context = GetGameStageSoundContext())
        context->PauseAll();
}

void GameAudio::ResumeAll()
{
    if (CFSoundContext* context = GetGameStageSoundContext())
        context->ResumeAll();
}

void GameAudio::StopAll()
{
    CFSoundContext* context = GetGameStageSoundContext();
    if (!context)
        return;
    for (ContextSound* s = context->sounds.next; s != &context->sounds;)
    {
        // The next link is read before StopSound, which may unlink s from the list.
        ContextSound* next = s->next;
        context->StopSound(s);
        s = next;
    }
}

void GameAudio::SetMusicVolume(float volume)
{
    m_musicVolume = volume;
    EnsureGroups();
    ApplyGroup(m_musicGroup, volume);
}

void GameAudio::SetSpeechVolume(float volume)
{
    m_speechVolume = volume;
    EnsureGroups();
    ApplyGroup(m_speechGroup, volume);
}

void GameAudio::SetEffectsVolume(float volume)
{
    m_effectsVolume = volume;
    // Effects go through the samples' master volume rather than a group, still scaled by the
    // master level.
    qSetSampleMasterVolume(GameAudioLevel(volume, m_master));
}

void GameAudio::SetMasterVolume(float volume)
{
    // Every applied level is level times master, so changing the master reapplies all three stored
    // levels.
    m_master = volume;
    SetMusicVolume(m_musicVolume);
    SetEffectsVolume(m_effectsVolume);
    SetSpeechVolume(m_speechVolume);
}
