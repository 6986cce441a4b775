// Sequences: tracks started at their times, events after their delays, and choices that start patches
// under the sequence's own key.
#include "audio/qSoundParts_local.h"

#include <cmath>

namespace qsnd
{
namespace
{
// Returns 0 when the maximum delay is not positive or either bound is not finite. Otherwise it
// adds a whole-number random offset, smaller than the span, to the minimum. For example, minimum
// 100 and maximum 300 give n = 200, so a non-negative draw yields a delay from 100 to 299.
float EventDelay(const SoundEvent& e)
{
    if (!(e.maximumDelay > 0.0f) || !std::isfinite(e.maximumDelay) || !std::isfinite(e.minimumDelay))
        return 0.0f;
    int n = ClampToInt(e.maximumDelay - e.minimumDelay, 0, 0x7FFFFFFF);
    return n > 0 ? e.minimumDelay + float(Draw() % n) : e.minimumDelay;
}

// The caller must keep eventIndex below the track's eventCount. Every per-event counter is rewound
// here, so the delay and the choice windows start over for the new event.
void ResetTrackEvent(TrackState& t)
{
    t.event = &t.track->events[t.eventIndex];
    t.choicesFired = 0;
    t.eventElapsed = -0.001f; // a choice at time 0 fires at the first step, as a track at 0 starts
    t.previousEventElapsed = 0.0f;
    t.delayLeft = EventDelay(*t.event);
}

// With exactly one option, that option always plays; with no options and no silent weight, nothing
// plays. Otherwise a draw falls in optionCount + silentWeight, and a draw at optionCount or above
// is a silent pick. A draw equal to lastChosen is redrawn up to kMaxRedraws times. For example, 3
// options, silent weight 1 and lastChosen 2 give range 4; a draw of 2 is drawn again.
void FireChoice(SoundSequence& s, TrackState& t, SoundChoice& c)
{
    int index = -1;
    if (c.optionCount == 1)
        index = 0;
    else if (c.optionCount == 0 && c.silentWeight == 0)
        index = -1;
    else
    {
        int range = c.optionCount + c.silentWeight;
        int draws = 0;
        do
        {
            index = Draw() % range;
        } while ((index & 0xFF) == c.lastChosen && ++draws < kMaxRedraws);
        // If every redraw repeated, 3 options with lastChosen 2 give (2 + 1) % 3 = 0.
        if ((index & 0xFF) == c.lastChosen && c.optionCount)
            index = (c.lastChosen + 1) % c.optionCount; // the redraw gave up: the option after it
    }
    // Silent picks and null options start nothing and leave lastChosen as it was, but the caller
    // still counts them as fired.
    if (index >= 0 && index < c.optionCount)
    {
        c.lastChosen = uint8_t(index);
        if (SoundBankPatch* option = c.options[size_t(index)])
        {
            const Sound3DBlock* block = s.block.mode != 0 ? &s.block : nullptr;
            // The volume is scaled by track volume / 256, so track 128 and sequence 200 give 100.
            // The parts count into t.liveParts, which holds the event until they end, and they
            // share the sequence's key.
            uint32_t key = StartPatchKeyed(option, (t.track->volume * s.volume) >> 8, s.pan, s.frequency,
                                           s.flags, block, &t.liveParts, s.key);
            // A key of 0 means the start failed, so no pitch is applied.
            if (key)
                qSetSoundPitch(key, s.pitchOffset);
        }
    }
}
} // namespace

// A STARTING record sets itself up and plays in the same call. A paused record only moves
// lastTime, so the paused span never enters dt.
void UpdateSequence(SoundSequence& s, double now)
{
    if (s.state == STARTING)
    {
        s.startTime = s.lastTime = now;
        s.elapsed = -0.001f;
        s.previousElapsed = 0.0f;
        // Each track restarts with only its track pointer; every other field takes its default.
        for (uint32_t i = 0; i < Tracks(s); ++i)
            s.tracks[i] = TrackState{&s.patch->tracks[i]};
        s.state = PLAYING;
    }
    if (s.state == PAUSED)
    {
        s.lastTime = now;
        return;
    }
    if (s.state == ENDING)
    {
        FreeSequence(s);
        return;
    }
    s.previousElapsed = s.elapsed;
    float dt = float(now - s.lastTime);
    s.elapsed += dt;
    s.lastTime = now;
    bool allFinished = true;
    for (uint32_t i = 0; i < Tracks(s); ++i)
    {
        TrackState& t = s.tracks[i];
        if (t.finished)
            continue;
        allFinished = false;
        // A track starts when its startTime falls in (previousElapsed, elapsed]. Because elapsed
        // begins at -0.001, a startTime of 0 fires on the first step. A track with no events
        // finishes at once.
        if (!t.started)
        {
            if (t.track->startTime > s.previousElapsed && t.track->startTime <= s.elapsed &&
                t.eventIndex < t.track->eventCount)
            {
                t.started = true;
                ResetTrackEvent(t);
            }
            else if (t.track->eventCount == 0)
                t.finished = true;
            continue;
        }
        // An event moves on only after every choice has fired and every part it started has ended.
        if (t.choicesFired >= t.event->choiceCount && t.liveParts == 0)
        {
            if (++t.eventIndex >= t.track->eventCount)
            {
                t.finished = true;
                continue;
            }
            ResetTrackEvent(t);
        }
        // The delay counts down before the event clock runs; any overshoot of the last step is
        // dropped.
        if (t.delayLeft > 0.0f)
        {
            t.delayLeft -= dt;
            continue;
        }
        t.previousEventElapsed = t.eventElapsed;
        t.eventElapsed += dt;
        for (uint32_t c = 0; c < t.event->choiceCount; ++c)
        {
            SoundChoice& choice = t.event->choices[c];
            // Each choice fires once, in the step whose (previousEventElapsed, eventElapsed]
            // window holds its time.
            if (choice.time > t.previousEventElapsed && choice.time <= t.eventElapsed)
            {
                FireChoice(s, t, choice);
                ++t.choicesFired;
            }
        }
    }
    // An ENDING record is freed on the next call.
    if (allFinished)
        s.state = ENDING;
}
} // namespace qsnd
