// The time-left indicator base.
#include "game/play/TimeLeftIndicator.h"

#include <algorithm>

#include "game/play/SoundPlayer.h"

TimeLeftIndicator::~TimeLeftIndicator()
{
    StopWarning();
}

void TimeLeftIndicator::Show()
{
    // Show resets the fraction but leaves a playing warning alone.
    m_shown = 1;
    m_fraction = 0.0f;
}

void TimeLeftIndicator::Hide()
{
    m_shown = 0;
    StopWarning();
}

void TimeLeftIndicator::SetFraction(float fraction)
{
    m_fraction = std::clamp(fraction, 0.0f, 1.0f);
    SoundPlayer* player = GetGameMusicPlayer();
    if (!player)
        return;
    // Only exactly 1 stops the warning, but after the clamp an input of 1.2 also counts as 1.
    if (m_fraction == 1.0f)
        player->StopSound(&m_warning);
    else if (m_fraction >= kWarningFraction && !player->IsPlaying(&m_warning))
        player->Play(kWarningCue, &m_warning, 1.0f);
}

void TimeLeftIndicator::StopWarning()
{
    if (!m_warning.GetSound())
        return; // nothing started: no player needs making
    if (SoundPlayer* player = GetGameMusicPlayer())
        player->StopSound(&m_warning);
}
