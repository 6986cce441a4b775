// The game's one front for sound: cues by number through the stage mode's sound context, music and speech
// as streams in two stream groups, a music stream kept looping between its "loop_start" and "loop_end"
// markers, and the four volume levels. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class ContextSound;
struct StreamRecord;

constexpr int32_t kNoCue = -1;
constexpr float kNoLoopStart = 2147483648.0f; // seconds: the music has no loop marker

// What a played cue is handed to: it takes over the reference to the sound it is given (null when
// nothing played) and can give the sound back.
class GameSoundObject
{
  public:
    virtual ~GameSoundObject() = default;
    virtual ContextSound* GetSound() const = 0;
    virtual int32_t Attach(ContextSound* sound) = 0;
};

class GameAudio
{
  public:
    // Volumes 1.0; finds or makes the stream groups "streams_group" and "speech_group".
    GameAudio();
    virtual ~GameAudio();

    // Starts the music again from its loop start once its "loop_end" marker has passed.
    virtual void Update();
    // Cue -1 plays nothing and answers -1; else the object's answer to the sound it was handed.
    virtual int32_t PlayCueOnObject(int32_t cue, GameSoundObject* object);
    virtual void PlayCue(int32_t cue, float volume);
    virtual StreamRecord* PlayMusic(int32_t cue);
    virtual StreamRecord* PlaySpeech(int32_t cue);
    // 0 frames stops at once; more fade the sound out over that many frames.
    virtual void StopSound(GameSoundObject* object, int32_t fadeFrames);
    virtual void StopMusic(int32_t fadeFrames);
    virtual void SetSoundVolume(GameSoundObject* object, float volume);
    virtual void SetMusicVolume(float volume);
    virtual void PauseAll(int32_t ignored);
    virtual void ResumeAll();
    virtual void StopAll();
    virtual void PlayCueByKey(uint32_t key, float volume);
    virtual void SetSpeechVolume(float volume);
    virtual void SetEffectsVolume(float volume);
    // Applies music, effects and speech again, in that order.
    virtual void SetMasterVolume(float volume);

    StreamRecord* PlayMusicByName(const char* name);
    StreamRecord* PlaySpeechByName(const char* name);
    // A playing instance of the cue's stream in the music group, tracked as the current music.
    StreamRecord* FindMusic(int32_t cue);

    // The marker callback's note that "loop_end" passed.
    void SetRestartPending() { m_restartPending = true; }

    int32_t CurrentMusicKey() const { return m_currentKey; }
    float LoopStart() const { return m_loopStart; }
    bool RestartPending() const { return m_restartPending; }
    StreamRecord* CurrentMusic() const { return m_music; }
    float MasterVolume() const { return m_master; }
    float MusicVolume() const { return m_musicVolume; }
    float SpeechVolume() const { return m_speechVolume; }
    float EffectsVolume() const { return m_effectsVolume; }

  private:
    StreamRecord* BeginMusic(const char* name, int32_t cue);
    StreamRecord* StartMusic(const char* name, int32_t startMode, float fadeTime, int32_t startSample);
    void Track(StreamRecord* record);
    bool StillPlays(const StreamRecord* record) const;
    void EnsureGroups();
    void ApplyGroup(uint32_t key, float level);
    // Notes a key that could not be played, once.
    void NoteUnplayed(uint32_t key, const char* why);

    int32_t m_currentKey = -1;
    uint32_t m_musicGroup = 0;
    float m_loopStart = kNoLoopStart;
    bool m_restartPending = false;
    StreamRecord* m_music = nullptr;
    void* m_musicStream = nullptr; // the audio stream the tracked record plays
    uint32_t m_speechGroup = 0;
    float m_master = 1.0f;
    float m_musicVolume = 1.0f;
    float m_speechVolume = 1.0f;
    float m_effectsVolume = 1.0f;
    int32_t m_currentCue = kNoCue;
    char m_musicName[64] = {};
    std::vector<uint32_t> m_unplayed;
};

// The cue's name (null outside the table) and key (0 for none).
const char* CueName(int32_t cue);
uint32_t CueKey(int32_t cue);
// The name hashes of "loop_start" and "loop_end".
uint32_t LoopStartMarkerKey();
uint32_t LoopEndMarkerKey();

// Frames of the game screen's rate as seconds and milliseconds; the screen gives its rate when it is made
// (a rate of 0 or less means 60).
void SetGameAudioFrameRate(int32_t rate);
float FramesToSeconds(int32_t frames);
float FramesToMilliseconds(int32_t frames);
float VolumeToUnit(int32_t volume);
// A level (0..1) times master on the full scale 0..255, and that scale on the stream groups' and context
// sounds' 0..127.
int32_t GameAudioLevel(float level, float master);
int32_t GameAudioVolume127(int32_t level255);
