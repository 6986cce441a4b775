// Decides which of the wanted music cues plays: each requester asks for a cue and later releases it; the
// cue of the highest priority plays, and another wanted cue follows when the playing one is released.
#pragma once

#include <cstdint>
#include <vector>

class MusicChooser
{
  public:
    virtual ~MusicChooser() = default;

    virtual void Request(int32_t cue);
    virtual void Release(int32_t cue);
    // Forget every wanted cue and stop the music at once or faded over 30 frames.
    virtual void StopNow();
    virtual void StopFaded();
    // The game audio's music volume, start and stop.
    virtual void SetVolume(float volume);
    virtual void StartTrack(int32_t cue);
    virtual void StopTrack(int32_t fadeFrames);

    // 0 for the cues 23-25, 4 for the others.
    static int32_t Priority(int32_t cue);

    int32_t Current() const { return m_current; }
    const std::vector<int32_t>& Wanted() const { return m_wanted; }

  private:
    int32_t BestWanted() const;

    int32_t m_current = -1;
    std::vector<int32_t> m_wanted; // in the order first requested, no repeats
};

// The game's chooser, owned here from its registration until DestroyMusicChooser; null before.
MusicChooser* GetMusicChooser();
void RegisterMusicChooser(MusicChooser* chooser);
void DestroyMusicChooser();
