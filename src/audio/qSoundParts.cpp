// Parts and sequences: the pools, starting patches under owner keys, the per-frame step with polyphony
// and voice taking, and control by key.
#include "audio/qSoundParts_local.h"

#include "kernel/services/qkLog.h"
#include "kernel/services/qkSharedRandom.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qsnd
{
// Fixed pools sized by qResetSoundPools. Slots are reused in place, so element pointers stay valid
// until the pools are reset or freed.
std::vector<SoundPart> g_parts;
std::vector<SoundSequence> g_sequences;
// Must match the number of non-free slots; qUpdateSounds stops scanning once they reach 0.
int g_liveParts = 0, g_liveSequences = 0;
uint32_t g_nextKey = 1;
// Starts fail and per-frame work is skipped until qResetSoundPools has built the pools.
bool g_poolsMade = false;

// Hands out the current key and advances, wrapping from 0xFFFFFFFF back to 1. Key 0 is never
// issued, because 0 matches every sound in MatchKey and is the failure answer of a start.
uint32_t NextKey()
{
    uint32_t key = g_nextKey;
    g_nextKey = g_nextKey == 0xFFFFFFFFu ? 1u : g_nextKey + 1u;
    return key;
}

int Draw()
{
    return qkSharedRandom();
}

// One further step: + when bit 16 of the new state is set.
int RandomSign()
{
    return (qkSharedRandom() & 1) ? 1 : -1;
}

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float ClampF(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// NaN and negative values become 0, and values above 4e9 are capped, so the cast to uint32_t stays
// in range before qClampFrequency.
float DeviceClamp(float hz)
{
    if (!(hz >= 0.0f))
        hz = 0.0f; // NaN from bad modulator data too
    if (hz > 4.0e9f)
        hz = 4.0e9f;
    return float(qClampFrequency(uint32_t(hz)));
}

// A float from modulation, clamped before it becomes an integer (NaN gives the low end).
int ClampToInt(float v, int lo, int hi)
{
    if (!(v >= float(lo)))
        return lo;
    if (v > float(hi))
        return hi;
    return int(v);
}

uint32_t Tracks(const SoundSequence& s)
{
    return std::min<uint32_t>(s.patch->entryCount, kMaxTracks);
}

void DecrementPatch(SoundBankPatch* patch)
{
    if (patch && patch->activeCount > 0)
        --patch->activeCount;
}

// Frees a part at once: its voice stopped and released to the free list, counts down.
void FreePart(SoundPart& p)
{
    AudioState& a = qAudio();
    if (p.voice >= 0 && p.voice < Q_MAX_VOICES && a.voices)
    {
        qStopSample(p.voice);
        a.voiceFlags[p.voice] &= ~uint32_t(Q_VOICE_PART);
    }
    // A counter is incremented only once UpdatePart takes a part out of STARTING. A part freed
    // while still STARTING therefore must not count down.
    if (p.counter && *p.counter > 0 && p.state != STARTING)
        --*p.counter;
    if (g_liveParts > 0)
        --g_liveParts;
    DecrementPatch(p.patch);
    p = SoundPart{};
}

void FreeSequence(SoundSequence& s)
{
    if (g_liveSequences > 0)
        --g_liveSequences;
    DecrementPatch(s.patch);
    s = SoundSequence{};
}

// A sequence takes one slot and waits in STARTING. A patch of parts takes one part slot per entry,
// and all of them share one key. Answers the key, or 0 when nothing was taken.
uint32_t StartPatchKeyed(SoundBankPatch* patch, int volume, int pan, uint32_t frequency, uint32_t flags,
                         const Sound3DBlock* block, int* counter, uint32_t key)
{
    if (!patch || !qAudio().enabled || !g_poolsMade)
        return 0;
    if (patch->isSequence)
    {
        SoundSequence* s = nullptr;
        for (SoundSequence& q : g_sequences)
            if (q.state == FREE)
            {
                s = &q;
                break;
            }
        // With no free slot, a live sequence whose priority is no higher than the new one is
        // evicted. The lowest priority goes first, and among equal priorities the earliest start.
        if (!s)
        {
            // A running sequence of no higher priority: the lowest priority, then the oldest.
            for (SoundSequence& q : g_sequences)
            {
                if (q.state < PLAYING || q.state > ENDING || q.patch->priority > patch->priority)
                    continue;
                if (!s || q.patch->priority < s->patch->priority ||
                    (q.patch->priority == s->patch->priority && q.startTime < s->startTime))
                    s = &q;
            }
            if (!s)
                return 0;
            // Stops everything under the victim's key, then frees the slot if it is still live.
            qStopSounds(s->key);
            if (s->state != FREE)
                FreeSequence(*s);
        }
        *s = SoundSequence{};
        s->key = key ? key : NextKey();
        s->patch = patch;
        s->state = STARTING;
        if (block)
            s->block = *block;
        s->flags = flags;
        s->frequency = frequency;
        s->pan = pan;
        s->volume = volume;
        ++g_liveSequences;
        ++patch->activeCount;
        return s->key;
    }
    // The key is read without advancing so every entry shares it. It is advanced once below, even
    // when no part was taken.
    uint32_t newKey = key ? key : g_nextKey;
    bool taken = false;
    for (uint32_t e = 0; e < patch->entryCount; ++e)
    {
        SoundPart* p = nullptr;
        for (SoundPart& q : g_parts)
            if (q.state == FREE)
            {
                p = &q;
                break;
            }
        // When the pool is full, the remaining entries are skipped and the start is partial.
        if (!p)
            break;
        const SoundPartEntry& entry = patch->entries[e];
        if (!entry.sample)
            continue; // taken and freed again at once
        *p = SoundPart{};
        p->state = STARTING;
        p->entry = &entry;
        p->patch = patch;
        p->key = newKey;
        p->counter = counter;
        if (block)
            p->block = *block;
        p->baseVolume = volume;
        p->basePan = pan;
        p->baseFrequency = frequency;
        p->flags2D = flags;
        if (patch->patchFlags & Q_PATCH_PLAY_0x200)
        {
            p->flags2D |= 0x200;
            p->block.flags3D |= 0x200;
        }
        p->voice = -1;
        p->sample = entry.sample;
        ++g_liveParts;
        ++patch->activeCount;
        taken = true;
    }
    if (!key)
        NextKey();
    return taken ? newKey : 0;
}
} // namespace qsnd

using namespace qsnd;

namespace
{
bool Live(const SoundPart& p)
{
    return p.state >= PLAYING && p.state <= ENDING;
}

// Runs on a part's first frame. Mode 0 caps activeCount, which counts one per started entry
// including this part, so with limit 2 a third part refuses. Mode 1 refuses while the same entry
// plays, and mode 2 stops that sound by key instead. Modes 3 and 4 do the same for any other key's
// part in the same group. Unknown modes allow the part.
bool CheckPartLimit(SoundPart& self)
{
    const SoundBankPatch* patch = self.patch;
    switch (patch->mode)
    {
    case 0:
        return patch->limit == 0 || patch->activeCount <= patch->limit;
    case 1:
        for (const SoundPart& p : g_parts)
            if (&p != &self && Live(p) && p.patch == patch && p.entry == self.entry)
                return false;
        return true;
    case 2:
        for (SoundPart& p : g_parts)
            if (&p != &self && Live(p) && p.patch == patch && p.entry == self.entry)
                qStopSounds(p.key);
        return true;
    case 3:
        for (const SoundPart& p : g_parts)
            if (&p != &self && Live(p) && p.key != self.key && p.patch->group == patch->group)
                return false;
        return true;
    case 4:
        for (SoundPart& p : g_parts)
            if (&p != &self && Live(p) && p.key != self.key && p.patch->group == patch->group)
                qStopSounds(p.key);
        return true;
    default:
        return true;
    }
}

// A voice from a part of no higher priority, the longest playing of the lowest priority first.
bool StealPartVoice(SoundPart& self)
{
    SoundPart* victim = nullptr;
    for (SoundPart& p : g_parts)
    {
        if (&p == &self || !Live(p) || p.voice < 0 || p.patch->priority > self.patch->priority)
            continue;
        if (!victim || p.patch->priority < victim->patch->priority ||
            (p.patch->priority == victim->patch->priority && p.elapsed > victim->elapsed))
            victim = &p;
    }
    if (!victim)
        return false;
    // The victim's voice index is kept before FreePart stops it, so the retry plays on that voice
    // directly.
    self.voice = victim->voice;
    FreePart(*victim);
    return true;
}

// Plays at appliedFrequency, on p.voice when one is held and on a free voice otherwise. Mode 1
// scales curVolume by volume3D, so 128 with 255 gives 127. Mode 2 passes the tracked source and
// then sets the voice's pitch range.
int TryStartVoice(SoundPart& p)
{
    const Sound3DBlock& b = p.block;
    uint32_t loop = (p.patch->patchFlags & Q_PATCH_LOOP) ? uint32_t(Q_PLAY_LOOP) : 0u;
    int applied = int(p.appliedFrequency);
    int v = p.voice;
    switch (b.mode)
    {
    case 0:
        return v >= 0 ? qPlaySampleOnVoice(p.sample, p.curVolume, p.curPan, uint32_t(applied),
                                           p.flags2D | loop, v)
                      : qPlaySampleOnFreeVoice(p.sample, p.curVolume, p.curPan, uint32_t(applied),
                                               p.flags2D | loop);
    case 1:
    {
        int volume = (p.curVolume * b.volume3D) >> 8;
        return v >= 0 ? qPlaySample3DOnVoice(p.sample, &b.position, volume, uint32_t(applied),
                                             b.flags3D | loop, v, b.minimumDistance, b.maximumDistance)
                      : qPlaySample3DOnFreeVoice(p.sample, &b.position, volume, uint32_t(applied),
                                                 b.flags3D | loop, b.minimumDistance, b.maximumDistance);
    }
    default:
    {
        // With a callback, the block's own copy of the position is passed; otherwise the caller's
        // source pointer is passed.
        const Vec4* source = b.callback ? &b.position : b.positionSource;
        int r = v >= 0 ? qPlaySample3DTrackedOnVoice(p.sample, source, b.volume3D, uint32_t(applied),
                                                     b.flags3D | loop, b.callback, b.argument, v,
                                                     b.minimumDistance, b.maximumDistance)
                       : qPlaySample3DTrackedOnFreeVoice(p.sample, source, b.volume3D, uint32_t(applied),
                                                         b.flags3D | loop, b.callback, b.argument,
                                                         b.minimumDistance, b.maximumDistance);
        if (r >= 0)
            qSetVoicePitchRange(r, b.nearPitch, b.farPitch);
        return r;
    }
    }
}

bool StartPartVoice(SoundPart& p)
{
    p.appliedFrequency = DeviceClamp(qPitchShiftFrequency(p.curFrequency, p.pitchOffset));
    int r = TryStartVoice(p);
    // Only -1 leads to taking another part's voice; other negative results fail at once.
    if (r == -1 && StealPartVoice(p))
        r = TryStartVoice(p);
    if (r < 0)
    {
        p.voice = -1;
        return false;
    }
    p.voice = r;
    // Marks the voice as a part's, so FreePart can clear the mark.
    qAudio().voiceFlags[r] |= Q_VOICE_PART;
    return true;
}

// Pushes modulated values onto the voice every frame. In 2D, 255 * 128 / 255 gives 128. Mode 1
// also scales by the voice's distance factor and base volume, so 256 * 255 * 128 >> 16 gives 127.
// Tracked hardware voices take curVolume as it is.
void ApplyPartParameters(SoundPart& p)
{
    AudioState& a = qAudio();
    if (p.voice < 0 || !a.voices)
        return;
    SoundVoice& v = a.voices[p.voice];
    p.appliedFrequency = DeviceClamp(qPitchShiftFrequency(p.curFrequency, p.pitchOffset));
    bool hardware = (a.voiceFlags[p.voice] & Q_VOICE_HARDWARE) != 0;
    switch (p.block.mode)
    {
    case 0:
        v.volume = uint16_t(p.baseVolume * p.curVolume / 255);
        v.pan = int16_t(Clamp(p.basePan + p.curPan, -255, 255));
        break;
    case 1:
        v.volume = uint16_t((v.distanceFactor * v.baseVolume * p.curVolume) >> 16);
        v.pan = int16_t(Clamp(v.pan + p.curPan, -255, 255));
        break;
    default:
        if (hardware)
            v.volume = uint16_t(p.curVolume);
        else
        {
            v.volume = uint16_t((v.volume * p.curVolume) >> 8);
            v.pan = int16_t(Clamp(v.pan + p.curPan, -255, 255));
        }
        break;
    }
    qSetVoiceFrequency(p.voice, uint32_t(p.appliedFrequency));
    qApplyVoiceVolumePan(p.voice);
}

// Where the part's sample has got to; false when its voice has no buffer.
bool ReadProgress(SoundPart& p, float* progress)
{
    AudioState& a = qAudio();
    if (p.voice < 0 || !a.voices || !a.voices[p.voice].buffer || !a.device)
        return false;
    plAudioHandle buffer = a.voices[p.voice].buffer;
    uint32_t cursor = 0, size = 0;
    // On a device error the previous progress is reported and true is returned, so the part goes
    // on rather than ending.
    if (a.device->GetSize(buffer, &size) != PL_AUDIO_OK ||
        a.device->GetCurrentPosition(buffer, &cursor) != PL_AUDIO_OK || size == 0)
    {
        qkLog("[*] - error in GetCurrentPosition\n");
        *progress = p.progress;
        return true;
    }
    *progress = float(cursor) / float(size);
    return true;
}

// One part's step per frame. PAUSED only moves lastTime so no time passes. ENDING waits until the
// device stops reporting its buffer as playing, then frees the part. STARTING randomises, counts
// the part on its counter, checks limits and gets a voice. PLAYING follows the buffer cursor to
// loop or end. Both then re-modulate and apply parameters.
void UpdatePart(SoundPart& p, double now)
{
    if (p.state == PAUSED)
    {
        p.lastTime = now;
        return;
    }
    if (p.state == ENDING)
    {
        AudioState& a = qAudio();
        if (p.voice >= 0 && qGetVoiceState(p.voice) == 1)
        {
            uint32_t status = 0;
            if (a.device && a.voices[p.voice].buffer &&
                a.device->GetStatus(a.voices[p.voice].buffer, &status) == PL_AUDIO_OK &&
                (status & PL_AUDIO_STATUS_PLAYING))
                return;
        }
        FreePart(p);
        return;
    }
    bool starting = p.state == STARTING;
    if (starting)
    {
        RandomisePart(p);
        p.startTime = p.lastTime = now;
        p.elapsed = p.clock = p.progress = 0.0f;
        p.curVolume = p.randVolume;
        p.curFrequency = p.randFrequency;
        p.curPan = p.randPan;
        p.voice = -1;
        if (p.counter)
            ++*p.counter;
    }
    float dt = float(now - p.lastTime);
    p.elapsed += dt;
    if (p.entry->rate)
        p.clock += dt * p.appliedFrequency / float(p.entry->rate);
    p.lastTime = now;
    if (!starting)
    {
        float progress = 0.0f;
        if (!ReadProgress(p, &progress))
        {
            p.state = ENDING;
            return;
        }
        // A cursor back at (or behind) where it was: the sample wrapped or ended.
        if (progress < p.progress || (progress == 0.0f && p.progress > 0.0f))
            progress = 1.0f;
        p.progress = progress;
        if (p.progress >= 1.0f)
        {
            bool loops =
                (p.sample && (p.sample->defaultFlags & Q_PLAY_LOOP)) || (p.patch->patchFlags & Q_PATCH_LOOP);
            // Looping resets elapsed, clock and progress, so envelopes start over with each cycle.
            if (loops)
            {
                p.startTime = now;
                p.elapsed = p.clock = p.progress = 0.0f;
            }
            else
            {
                p.progress = 1.0f;
                p.state = ENDING;
                return;
            }
        }
    }
    Modulate(p);
    if (starting)
    {
        // Checked after Modulate, so the voice starts with the first frame's values.
        if (!CheckPartLimit(p) || !StartPartVoice(p))
        {
            if (p.counter && *p.counter > 0)
                --*p.counter;
            p.state = ENDING; // not counted twice below
            p.counter = nullptr;
            FreePart(p);
            return;
        }
    }
    ApplyPartParameters(p);
    p.state = PLAYING;
}

// Key 0 matches every sound.
bool MatchKey(uint32_t key, uint32_t of)
{
    return key == 0 || key == of;
}
} // namespace

// ---- pools ----

void qResetSoundPools()
{
    // Live sounds are stopped first, so their voices are released before the slots are replaced.
    if (g_poolsMade)
        qStopSounds(0);
    AudioState& a = qAudio();
    g_parts.assign(size_t(qSoundPoolSize(a.maxParts)), SoundPart{});
    g_sequences.assign(size_t(qSoundPoolSize(a.maxSeqs)), SoundSequence{});
    g_liveParts = g_liveSequences = 0;
    g_poolsMade = true;
}

void qFreeSoundPools()
{
    if (g_poolsMade)
        qStopSounds(0);
    g_parts.clear();
    g_parts.shrink_to_fit();
    g_sequences.clear();
    g_sequences.shrink_to_fit();
    g_liveParts = g_liveSequences = 0;
    g_poolsMade = false;
}

int qGetLiveParts()
{
    return g_liveParts;
}

int qGetLiveSequences()
{
    return g_liveSequences;
}

void qSetNextSoundKey(uint32_t key)
{
    g_nextKey = key ? key : 1;
}

// Writes at most max voices.
int qGetSoundVoices(uint32_t key, int* voices, int max)
{
    int n = 0;
    for (const SoundPart& p : g_parts)
        if (p.state != FREE && p.key == key && p.voice >= 0 && n < max)
            voices[n++] = p.voice;
    return n;
}

void qFreePartsOfSample(const SoundSample* sample)
{
    for (SoundPart& p : g_parts)
        if (p.state != FREE && p.sample == sample)
            FreePart(p);
}

// ---- starts ----

uint32_t qStartPatch(SoundBankPatch* patch, int volume, int pan, uint32_t frequency, uint32_t flags,
                     const Sound3DBlock* block, int* counter)
{
    return StartPatchKeyed(patch, volume, pan, frequency, flags, block, counter, 0);
}

// Refuses a start farther than maximum from the listener. For example, a listener at the origin
// and a sound at (30,40,0) are 50 apart, so a maximum of 40 refuses. The caller's volume goes into
// the 3D block, and the 2D volume passed on is 255.
uint32_t qStartPatch3D(SoundBankPatch* patch, const Vec4* position, int volume, uint32_t frequency,
                       uint32_t flags, float minimum, float maximum)
{
    AudioState& a = qAudio();
    if (!position)
        return 0;
    float x = position->x - a.listenerPosition.x, y = position->y - a.listenerPosition.y,
          z = position->z - a.listenerPosition.z;
    if (std::sqrt(x * x + y * y + z * z) > maximum)
        return 0;
    Sound3DBlock b;
    b.position = *position;
    b.minimumDistance = minimum;
    b.maximumDistance = maximum;
    b.flags3D = flags;
    b.volume3D = volume;
    b.frequency = frequency;
    b.mode = 1;
    return qStartPatch(patch, 255, 0, frequency, flags, &b, nullptr);
}

uint32_t qStartPatch3DTracked(SoundBankPatch* patch, const Vec4* positionSource, int volume,
                              uint32_t frequency, uint32_t flags, QVoicePositionFn callback,
                              uintptr_t argument, float minimum, float maximum)
{
    // The position is copied once here; later positions come from the source or the callback.
    if (!positionSource)
        return 0;
    Sound3DBlock b;
    b.position = *positionSource;
    b.positionSource = positionSource;
    b.minimumDistance = minimum;
    b.maximumDistance = maximum;
    b.flags3D = flags;
    b.volume3D = volume;
    b.frequency = frequency;
    b.mode = 2;
    b.callback = callback;
    b.argument = argument;
    return qStartPatch(patch, 255, 0, frequency, flags, &b, nullptr);
}

// ---- per frame ----

int qUpdateSounds(uint32_t nowMs)
{
    // Sequences are served before parts. Answers how many parts were serviced.
    if (!qAudio().enabled || !g_poolsMade)
        return 0;
    double now = double(nowMs);
    for (SoundSequence& s : g_sequences)
    {
        // A slot freed during the scan lowers the count, which can end the scan early.
        if (g_liveSequences == 0)
            break;
        if (s.state != FREE)
            UpdateSequence(s, now);
    }
    int serviced = 0;
    for (SoundPart& p : g_parts)
    {
        if (g_liveParts == 0)
            break;
        if (p.state == FREE)
            continue;
        UpdatePart(p, now);
        ++serviced;
    }
    return serviced;
}

// ---- by key ----

int qStopSounds(uint32_t key)
{
    // Answers how many sequences and parts were freed.
    int n = 0;
    for (SoundSequence& s : g_sequences)
        if (s.state != FREE && MatchKey(key, s.key))
        {
            FreeSequence(s);
            ++n;
        }
    for (SoundPart& p : g_parts)
        if (p.state != FREE && MatchKey(key, p.key))
        {
            FreePart(p);
            ++n;
        }
    return n;
}

int qPauseSounds(uint32_t key, int pause)
{
    AudioState& a = qAudio();
    int n = 0;
    for (SoundSequence& s : g_sequences)
    {
        if (s.state == FREE || !MatchKey(key, s.key))
            continue;
        // pausedState keeps the state to return to. Pausing an already paused sound does nothing
        // and is not counted.
        if (pause && s.state != PAUSED)
        {
            s.pausedState = s.state;
            s.state = PAUSED;
            ++n;
        }
        else if (!pause && s.state == PAUSED)
        {
            s.state = s.pausedState;
            ++n;
        }
    }
    for (SoundPart& p : g_parts)
    {
        if (p.state == FREE || !MatchKey(key, p.key))
            continue;
        bool hasVoice = p.voice >= 0 && a.voices && a.voices[p.voice].buffer && a.device;
        if (pause && p.state != PAUSED)
        {
            p.pausedState = p.state;
            p.state = PAUSED;
            if (hasVoice)
            {
                a.device->Stop(a.voices[p.voice].buffer);
                a.voiceState[p.voice] = 2;
            }
            ++n;
        }
        else if (!pause && p.state == PAUSED)
        {
            p.state = p.pausedState;
            if (hasVoice)
            {
                // Resumes with the loop flag the voice was started with.
                a.device->Play(a.voices[p.voice].buffer, (a.voices[p.voice].playFlags & Q_PLAY_LOOP) != 0);
                a.voiceState[p.voice] = 1;
            }
            ++n;
        }
    }
    return n;
}

// Answers 0 when nothing has the key, 3 when the sequence or every part of the key is paused, and
// 2 otherwise. A sequence with the key decides before parts are looked at.
int qGetSoundState(uint32_t key)
{
    for (const SoundSequence& s : g_sequences)
        if (s.state != FREE && s.key == key)
            return s.state == PAUSED ? 3 : 2;
    int parts = 0, paused = 0;
    for (const SoundPart& p : g_parts)
        if (p.state != FREE && p.key == key)
        {
            ++parts;
            paused += p.state == PAUSED;
        }
    if (parts == 0)
        return 0;
    return paused == parts ? 3 : 2;
}

void qSetSoundVolume(uint32_t key, int volume)
{
    int state = qGetSoundState(key);
    if (state != 2 && state != 3)
        return;
    AudioState& a = qAudio();
    // Sequences take the new volume only while STARTING.
    for (SoundSequence& s : g_sequences)
        if (s.state == STARTING && s.key == key)
            s.volume = volume;
    for (SoundPart& p : g_parts)
    {
        if (p.key != key || p.state == FREE)
            continue;
        if (p.state == STARTING)
            p.baseVolume = volume;
        else if (p.state == PLAYING || p.state == PAUSED)
        {
            p.baseVolume = volume;
            // Recomputed without the random range that RandomisePart adds: volume 255 with entry
            // volume 200 gives 199.
            p.randVolume = (volume * p.entry->volume) >> 8;
            if (p.block.mode == 2 && p.voice >= 0 && a.voices)
                a.voices[p.voice].baseVolume = uint16_t(volume);
        }
    }
}

void qSetSoundPitch(uint32_t key, float semitones)
{
    int state = qGetSoundState(key);
    if (state != 2 && state != 3)
        return;
    for (SoundSequence& s : g_sequences)
        if (s.key == key && s.state >= STARTING && s.state <= PAUSED)
            s.pitchOffset = semitones;
    for (SoundPart& p : g_parts)
        if (p.key == key && p.state >= STARTING && p.state <= PAUSED)
            p.pitchOffset = semitones;
}

void qSetSoundPitchRange(uint32_t key, float nearPitch, float farPitch)
{
    int state = qGetSoundState(key);
    if (state != 2 && state != 3)
        return;
    AudioState& a = qAudio();
    for (SoundPart& p : g_parts)
    {
        if (p.key != key || (p.state != PLAYING && p.state != PAUSED) || p.voice < 0 || !a.voices)
            continue;
        SoundVoice& v = a.voices[p.voice];
        v.nearPitch = nearPitch;
        v.farPitch = farPitch;
        Vec4 position = (v.positionSource && !v.callback) ? *v.positionSource : v.position;
        int volume = 0, pan = 0;
        float ratio = qComputeDistanceAttenuation(position, v.minDistance, v.maxDistance, &volume, &pan);
        // The shift is interpolated by the returned ratio. Near 0, far -2 and ratio 0.5 give -1
        // semitone, applied by ApplyPartParameters on the next frame.
        p.pitchOffset = nearPitch + (farPitch - nearPitch) * ratio;
    }
}

void qSetSoundDistances(uint32_t key, float minimum, float maximum)
{
    int state = qGetSoundState(key);
    if (state != 2 && state != 3)
        return;
    for (SoundPart& p : g_parts)
        if (p.key == key && (p.state == PLAYING || p.state == PAUSED) && p.voice >= 0)
            qSetVoiceDistances(p.voice, minimum, maximum);
}

int qStopSoundsOfPatch(SoundBankPatch* patch)
{
    // An activeCount of 0 means nothing of the patch is running, so the scans are skipped.
    if (!patch || patch->activeCount == 0)
        return 0;
    int n = 0;
    if (patch->isSequence)
    {
        for (SoundSequence& s : g_sequences)
            if (s.state != FREE && s.patch == patch)
            {
                uint32_t key = s.key;
                FreeSequence(s);
                // Counts the sequence plus everything else stopped under its key.
                n += 1 + qStopSounds(key);
            }
        return n;
    }
    for (SoundPart& p : g_parts)
        if (p.state != FREE && p.patch == patch)
        {
            FreePart(p);
            ++n;
        }
    return n;
}
