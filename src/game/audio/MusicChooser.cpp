/*
 * Keeps the wanted music cues and the one playing, asking the registered game audio to start or
 * stop music; without game audio the bookkeeping still changes but nothing is heard. Requests join
 * the wanted list once each, releasing the playing cue starts the best remaining one or fades out,
 * and the chooser itself is a global that registering another replaces and deletes.
 */
#include "game/audio/MusicChooser.h"

#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"

#include <algorithm>

namespace
{
constexpr int32_t kMcFadeFrames = 30;

MusicChooser* g_musicChooser = nullptr;
} // namespace

int32_t MusicChooser::Priority(int32_t cue)
{
    // For example cue 24 gives 0 and cue 11 gives 4, so the cues 23-25 never displace another
    // playing cue.
    return cue >= 23 && cue <= 25 ? 0 : 4;
}

// The last of the wanted cues of the highest priority.
int32_t MusicChooser::BestWanted() const
{
    int32_t best = -1, bestPriority = 0;
    // Ties go to the later cue because of >=: wanted [24, 11, 12] gives 12.
    for (int32_t cue : m_wanted)
        if (Priority(cue) >= bestPriority)
        {
            best = cue;
            bestPriority = Priority(cue);
        }
    return best;
}

void MusicChooser::Request(int32_t cue)
{
    if (std::find(m_wanted.begin(), m_wanted.end(), cue) == m_wanted.end())
        m_wanted.push_back(cue);
    // Only a higher-priority current cue keeps playing: with 11 playing, a request for 24 is only
    // noted as wanted, while one for 12 switches the music to 12; the same cue is not restarted.
    if (m_current != -1 && (m_current == cue || Priority(m_current) > Priority(cue)))
        return;
    StartTrack(cue);
    m_current = cue;
}

void MusicChooser::Release(int32_t cue)
{
    auto it = std::find(m_wanted.begin(), m_wanted.end(), cue);
    if (it != m_wanted.end())
        m_wanted.erase(it);
    // Releasing a cue that is not playing only takes it off the wanted list.
    if (cue != m_current)
        return;
    // The next track comes from the remaining wanted cues; with none left the music fades over 30
    // frames.
    if (!m_wanted.empty())
    {
        const int32_t next = BestWanted();
        StartTrack(next);
        m_current = next;
        return;
    }
    StopTrack(kMcFadeFrames);
    m_current = -1;
}

void MusicChooser::StopNow()
{
    m_wanted.clear();
    StopTrack(0);
    m_current = -1;
}

void MusicChooser::StopFaded()
{
    m_wanted.clear();
    StopTrack(kMcFadeFrames);
    m_current = -1;
}

void MusicChooser::SetVolume(float volume)
{
    if (GameAudio* audio = GetGameAudio())
        audio->SetMusicVolume(volume);
}

void MusicChooser::StartTrack(int32_t cue)
{
    if (GameAudio* audio = GetGameAudio())
        audio->PlayMusic(cue);
}

void MusicChooser::StopTrack(int32_t fadeFrames)
{
    if (GameAudio* audio = GetGameAudio())
        audio->StopMusic(fadeFrames);
}

MusicChooser* GetMusicChooser()
{
    return g_musicChooser;
}

void RegisterMusicChooser(MusicChooser* chooser)
{
    if (chooser == g_musicChooser)
        return;
    delete g_musicChooser;
    g_musicChooser = chooser;
}

void DestroyMusicChooser()
{
    delete g_musicChooser;
    g_musicChooser = nullptr;
}
