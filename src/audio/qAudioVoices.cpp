// Voices: 48 playing copies of samples in 2D, software 3D or hardware 3D, the listener and the
// per-frame voice service.
#include "audio/qAudio_local.h"

#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"

#include <cmath>
#include <new>

namespace
{
// Compared with qAudioNowMs() - startMs in qServiceVoice before a non-playing buffer is released.
constexpr double kFreeAfterMs = 100.0;

// An index is usable only inside Q_MAX_VOICES and while the voice array exists; after qFreeVoices
// every index fails, so the voice calls become no-ops.
bool ValidVoice(int v)
{
    return v >= 0 && v < Q_MAX_VOICES && qAudio().voices;
}

// Euclidean distance over x, y and z; w is ignored.
float Distance(const Vec4& a, const Vec4& b)
{
    float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

plAudioVec ToVec(const Vec4& v)
{
    return plAudioVec{v.x, v.y, v.z};
}

// The first of the rules 0x1, 0x2, 0x4, 0x8 present; false rejects the start.
bool PrepareVoiceForSample(uint32_t flags, const SoundSample* sample)
{
    AudioState& a = qAudio();
    // Only one branch runs, so flags holding both STOP_SAME and UNIQUE just stop matching voices
    // and never reject. Each loop services the voice first, so a voice that has finished already
    // counts as free (state 0).
    if (flags & Q_PLAY_STOP_SAME)
    {
        for (int v = 0; v < Q_MAX_VOICES; ++v)
        {
            qServiceVoice(v);
            if (a.voiceState[v] && a.voices[v].sample == sample)
                qStopSample(v);
        }
    }
    else if (flags & Q_PLAY_UNIQUE)
    {
        for (int v = 0; v < Q_MAX_VOICES; ++v)
        {
            qServiceVoice(v);
            // Any active voice with this sample, playing or paused, rejects the start and ends the
            // search.
            if (a.voiceState[v] && a.voices[v].sample == sample)
                return false;
        }
    }
    else if (flags & Q_PLAY_STOP_ALL)
    {
        for (int v = 0; v < Q_MAX_VOICES; ++v)
        {
            qServiceVoice(v);
            // Voices with no sample are left running.
            if (a.voiceState[v] && a.voices[v].sample)
                qStopSample(v);
        }
    }
    else if (flags & Q_PLAY_ONLY_ONE)
    {
        for (int v = 0; v < Q_MAX_VOICES; ++v)
        {
            qServiceVoice(v);
            // Any active voice at all blocks the start, whatever its sample.
            if (a.voiceState[v])
                return false;
        }
    }
    return true;
}

uint32_t SampleRate(const SoundVoice& s)
{
    // An explicit base frequency wins; without one the sample's own rate is used, and 0 when there
    // is no sample.
    return s.baseFrequency ? s.baseFrequency : (s.sample ? s.sample->rate : 0);
}

// Frequency for the voice's pitch range at a distance ratio.
void ApplyPitchByRatio(int v, float ratio)
{
    SoundVoice& s = qAudio().voices[v];
    // Linear blend: ratio 0 gives nearPitch and 1 gives farPitch; near 1.0 and far 0.5 at ratio
    // 0.5 give 0.75. The shifted rate is clamped before it reaches the voice.
    float pitch = s.nearPitch + (s.farPitch - s.nearPitch) * ratio;
    qSetVoiceFrequency(v, qClampFrequency(uint32_t(qPitchShiftFrequency(float(SampleRate(s)), pitch))));
}

// A fresh voice record for a start on voice v.
void ResetVoice(int v, SoundSample* sample, uint32_t flags)
{
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    // qPlaySample and qPlaySample3D set buffer, playFlags, startMs and hardware3D just before this
    // runs, so they are carried over the reset; dropping the buffer handle would leave the
    // duplicated buffer unreachable.
    plAudioHandle buffer = s.buffer;
    uint32_t playFlags = s.playFlags;
    double start = s.startMs;
    bool hardware = s.hardware3D;
    s = SoundVoice{};
    s.buffer = buffer;
    s.playFlags = playFlags;
    s.startMs = start;
    s.hardware3D = hardware;
    s.sample = sample;
    // Both rates start at the sample rate; callers replace frequency when one was requested.
    s.baseFrequency = sample->rate;
    s.frequency = sample->rate;
    // The flag word is rebuilt from the caller's unresolved flags, so tracked, hardware, no-pan
    // and part bits from an earlier use are cleared.
    a.voiceFlags[v] = (flags & Q_PLAY_SECOND_VOLUME) ? uint32_t(Q_VOICE_SECOND_VOLUME) : 0u;
}

int Start2D(SoundSample* sample, int volume, int pan, uint32_t frequency, uint32_t flags, int v)
{
    // Playback uses the resolved flags, while ResetVoice reads the raw flags for the second-volume
    // bit.
    uint32_t resolved = qResolvePlayFlags(flags, sample);
    // qPlaySample must run first: it fills the buffer and timing fields that ResetVoice keeps.
    if (!qPlaySample(sample, volume, pan, frequency, resolved, v))
        return -1;
    ResetVoice(v, sample, flags);
    SoundVoice& s = qAudio().voices[v];
    s.pan = int16_t(pan);
    s.baseVolume = s.volume = uint16_t(volume);
    // 256 is unity in the >> 8 scaling used by the 3D paths.
    s.distanceFactor = 256;
    if (frequency)
        s.frequency = qClampFrequency(frequency);
    return v;
}

int Start3D(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency, uint32_t flags,
            bool tracked, QVoicePositionFn callback, uintptr_t argument, float minimum, float maximum,
            int voice)
{
    AudioState& a = qAudio();
    if (!a.enabled || !sample || !position)
        return -1;
    uint32_t resolved = qResolvePlayFlags(flags, sample);
    // Hardware 3D is used only for mono samples with effects active; everything else is panned and
    // attenuated in software.
    bool hardware = a.effectsActive && sample->channels == 1;
    int distanceVolume = 0, pan = 0;
    float ratio = 0.0f;
    if (!hardware)
    {
        ratio = qComputeDistanceAttenuation(*position, minimum, maximum, &distanceVolume, &pan);
        // An untracked start whose attenuated level (volume * distanceVolume >> 8) would be 0 is
        // refused with -2; for example, volume 200 at distanceVolume 1 gives 200 < 256. Tracked
        // voices start anyway, since each frame recomputes their level.
        if (!tracked && volume * distanceVolume < 256)
            return -2;
    }
    int v = voice;
    if (v < 0)
    {
        // With no voice given, one is picked by the start rules and the first free slot.
        if (!a.voices || (v = qFindFreeVoice(resolved, sample)) < 0)
            return -1;
    }
    else if (!ValidVoice(v))
        return -1;
    else
    {
        qStopVoice(v); // the caller freed it; a buffer still held is let go
        a.voiceState[v] = 0;
    }
    if (hardware)
    {
        if (!qPlaySample3D(sample, position, volume, frequency, resolved, v, minimum, maximum))
            return -1;
        ResetVoice(v, sample, flags);
        SoundVoice& s = a.voices[v];
        s.pan = 0;
        s.distanceFactor = 256;
        s.baseVolume = s.volume = uint16_t(volume);
        // This flag makes qUpdateVoices3D hand the voice's position to the device instead of
        // recomputing volume and pan.
        a.voiceFlags[v] |= Q_VOICE_HARDWARE;
    }
    else
    {
        // Example: volume 255 at distanceVolume 128 plays at 127.
        int applied = (volume * distanceVolume) >> 8;
        if (!qPlaySample(sample, applied, pan, frequency, resolved, v))
            return -1;
        ResetVoice(v, sample, flags);
        SoundVoice& s = a.voices[v];
        s.baseVolume = uint16_t(volume);
        s.volume = uint16_t(applied);
        // A tracked voice keeps unity here; qUpdateVoices3D overwrites it with the real factor
        // each frame.
        s.distanceFactor = uint16_t(tracked ? 256 : distanceVolume);
        s.pan = int16_t((tracked && (resolved & Q_PLAY_NO_PAN)) ? 0 : pan);
    }
    SoundVoice& s = a.voices[v];
    s.minDistance = minimum;
    s.maxDistance = maximum;
    s.position = *position;
    // previous starts at the start position, so the first hardware update's velocity is the
    // movement since the start.
    s.previous = *position;
    if (frequency)
        s.frequency = qClampFrequency(frequency);
    (void)ratio;
    if (tracked)
    {
        a.voiceFlags[v] |= Q_VOICE_TRACKED;
        if (resolved & Q_PLAY_NO_PAN)
            a.voiceFlags[v] |= Q_VOICE_NO_PAN;
        s.callback = callback;
        s.argument = argument;
        // Without a callback the caller's Vec4 is read every frame, so it must stay valid while
        // the voice is tracked; qStopSample drops the pointer.
        s.positionSource = callback ? nullptr : position;
    }
    // Returns the voice index; -1 for any failure to start, and -2 only for an untracked software
    // voice whose level would be 0.
    return v;
}
} // namespace

void qAllocateVoices()
{
    AudioState& a = qAudio();
    // The array is allocated once; later calls only reset the entries. If allocation fails, voices
    // stays null and ValidVoice rejects every index.
    if (!a.voices)
        a.voices = new (std::nothrow) SoundVoice[64];
    if (a.voices)
        for (int v = 0; v < 64; ++v)
            a.voices[v] = SoundVoice{};
    // State and flag words are cleared even when allocation failed.
    for (int v = 0; v < 64; ++v)
    {
        a.voiceState[v] = 0;
        a.voiceFlags[v] = 0;
    }
}

void qFreeVoices()
{
    AudioState& a = qAudio();
    delete[] a.voices;
    a.voices = nullptr;
}

uint32_t qResolvePlayFlags(uint32_t flags, const SoundSample* sample)
{
    // XOR: without a force flag, a flag set both by the caller and in the sample's defaults ends
    // up cleared, so a looping default plus a caller LOOP plays once. FORCE_LOOP wins when both
    // force flags are given.
    uint32_t f = flags ^ (sample ? sample->defaultFlags : 0);
    if (flags & Q_PLAY_FORCE_LOOP)
        f |= Q_PLAY_LOOP;
    else if (flags & Q_PLAY_FORCE_ONCE)
        f &= ~uint32_t(Q_PLAY_LOOP);
    return f;
}

void qServiceVoice(int v)
{
    if (!ValidVoice(v))
        return;
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    // With no buffer or no device the slot is simply marked free.
    if (!s.buffer || !a.device)
    {
        a.voiceState[v] = 0;
        s.buffer = 0;
        return;
    }
    // State 2 is a pause; its buffer was stopped on purpose and must not be freed.
    if (a.voiceState[v] == 2)
        return;
    uint32_t status = 0;
    // A failed status read falls through and is treated like a stopped buffer.
    if (a.device->GetStatus(s.buffer, &status) == PL_AUDIO_OK && (status & PL_AUDIO_STATUS_PLAYING))
        return;
    // A buffer that has not started within its first 100 ms is kept.
    if (qAudioNowMs() - s.startMs > kFreeAfterMs)
    {
        // Example: started at 1000 ms and silent at 1050 it is kept; at 1150 it is stopped and
        // released.
        qStopVoice(v);
        a.voiceState[v] = 0;
    }
}

// Releases the device buffer but leaves voiceState to the caller.
void qStopVoice(int v)
{
    if (!ValidVoice(v))
        return;
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    if (s.buffer && a.device)
    {
        a.device->Stop(s.buffer);
        a.device->ReleaseBuffer(s.buffer);
    }
    s.buffer = 0;
    s.hardware3D = false;
}

int qFindFreeVoice(uint32_t flags, const SoundSample* sample)
{
    AudioState& a = qAudio();
    // The start rules run first and may stop voices, which then become candidates below.
    if (!a.voices || !PrepareVoiceForSample(flags, sample))
        return -1;
    for (int v = 0; v < Q_MAX_VOICES; ++v)
    {
        qServiceVoice(v);
        // The lowest free index wins; voices marked part are never handed out here.
        if (a.voiceState[v] == 0 && !(a.voiceFlags[v] & Q_VOICE_PART))
            return v;
    }
    return -1;
}

void qApplyVoiceVolumePan(int v)
{
    if (!ValidVoice(v) || !qAudioPlaying())
        return;
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    if (!s.buffer)
        return;
    // Volume uses the voice's current, distance-scaled level, and the flag word is passed so the
    // second-volume bit can change the factor.
    a.device->SetPan(s.buffer, qPanToMillibels(s.pan));
    a.device->SetVolume(s.buffer, qScaledVolume(s.volume, qSampleVolumeFactor(s.sample, a.voiceFlags[v])));
}

void qSetVoiceFrequency(int v, uint32_t hz)
{
    if (!ValidVoice(v))
        return;
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    // Stored even without a buffer; the device only receives it while something plays.
    s.frequency = hz;
    if (s.buffer && qAudioPlaying())
        a.device->SetFrequency(s.buffer, hz);
}

// ---- starts ----

int qPlaySample(SoundSample* sample, int volume, int pan, uint32_t frequency, uint32_t flags, int v)
{
    AudioState& a = qAudio();
    if (!qAudioPlaying() || !ValidVoice(v) || !sample || !sample->buffer)
        return 0;
    SoundVoice& s = a.voices[v];
    qStopVoice(v);
    // Each voice plays its own duplicate of the sample buffer, so one sample can sound on several
    // voices at once.
    plAudioResult r = a.device->DuplicateBuffer(sample->buffer, &s.buffer);
    if (r != PL_AUDIO_OK)
    {
        qkLog("qPlaySample: Could not duplicate sound buffer '%s\n", plAudioResultText(r));
        s.buffer = 0;
        return 0;
    }
    a.device->SetPan(s.buffer, qPanToMillibels(pan));
    // Group 0 uses the master volume; any other group uses its own entry.
    int factor = sample->group ? a.groupVolumes[sample->group] : a.masterVolume;
    a.device->SetVolume(s.buffer, qScaledVolume(volume, factor));
    // 0 leaves the buffer's own rate.
    if (frequency)
        a.device->SetFrequency(s.buffer, qClampFrequency(frequency));
    a.device->Play(s.buffer, (flags & Q_PLAY_LOOP) != 0);
    a.voiceState[v] = 1;
    // Counts the starts on this slot; read back through qGetVoiceStartCount.
    ++a.voiceStarts[v];
    s.playFlags = flags;
    s.startMs = qAudioNowMs();
    s.hardware3D = false;
    // Returns 1 or 0, not a voice index.
    return 1;
}

int qPlaySample3D(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency, uint32_t flags,
                  int v, float minimum, float maximum)
{
    AudioState& a = qAudio();
    if (!qAudioPlaying() || !ValidVoice(v) || !sample || !position)
        return 0;
    if (!sample->buffer3D)
    {
        qkLog("qPlaySample3D: sound has no 3D soundbuffer already created\n");
        return 0;
    }
    SoundVoice& s = a.voices[v];
    int startVolume = volume;
    // Culling is decided anew on each start: a sound farther than maximum from the listener starts
    // silent and marked, and qUpdateVoice3D restores its level once it comes into range.
    flags &= ~uint32_t(Q_PLAY_CULLED);
    if ((flags & Q_PLAY_CULL) && Distance(*position, a.listenerPosition) > maximum)
    {
        startVolume = 0;
        flags |= Q_PLAY_CULLED;
    }
    qStopVoice(v);
    plAudioResult r = a.device->DuplicateBuffer(sample->buffer3D, &s.buffer);
    if (r != PL_AUDIO_OK)
    {
        qkLog("qPlaySample3D: Could not duplicate EAX sound buffer '%s\n", plAudioResultText(r));
        s.buffer = 0;
        return 0;
    }
    int factor = sample->group ? a.groupVolumes[sample->group] : a.masterVolume;
    a.device->SetVolume(s.buffer, qScaledVolume(startVolume, factor));
    if (frequency)
        a.device->SetFrequency(s.buffer, qClampFrequency(frequency));
    a.device->Set3DPosition(s.buffer, ToVec(*position), true);
    a.device->Set3DVelocity(s.buffer, plAudioVec{}, true);
    // The device never gets a minimum below 1.0.
    a.device->Set3DDistances(s.buffer, minimum < 1.0f ? 1.0f : minimum, maximum, true);
    // Position, velocity and distances are committed before Play so the sound starts where it
    // belongs.
    a.device->CommitDeferred();
    a.device->Play(s.buffer, (flags & Q_PLAY_LOOP) != 0);
    a.voiceState[v] = 1;
    ++a.voiceStarts[v];
    s.playFlags = flags;
    s.startMs = qAudioNowMs();
    s.hardware3D = true;
    return 1;
}

int qPlaySampleOnFreeVoice(SoundSample* sample, int volume, int pan, uint32_t frequency, uint32_t flags)
{
    AudioState& a = qAudio();
    if (!a.enabled || !a.voices || !sample)
        return -1;
    // The search uses resolved flags; Start2D resolves the raw flags again itself.
    int v = qFindFreeVoice(qResolvePlayFlags(flags, sample), sample);
    return v < 0 ? -1 : Start2D(sample, volume, pan, frequency, flags, v);
}

int qPlaySampleOnVoice(SoundSample* sample, int volume, int pan, uint32_t frequency, uint32_t flags,
                       int voice)
{
    if (!qAudio().enabled || !ValidVoice(voice) || !sample)
        return -1;
    return Start2D(sample, volume, pan, frequency, flags, voice);
}

int qPlaySample3DOnFreeVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                             uint32_t flags, float minimum, float maximum)
{
    return Start3D(sample, position, volume, frequency, flags, false, nullptr, 0, minimum, maximum, -1);
}

int qPlaySample3DOnVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                         uint32_t flags, int voice, float minimum, float maximum)
{
    if (!ValidVoice(voice))
        return -1;
    return Start3D(sample, position, volume, frequency, flags, false, nullptr, 0, minimum, maximum, voice);
}

int qPlaySample3DTrackedOnFreeVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                                    uint32_t flags, QVoicePositionFn callback, uintptr_t argument,
                                    float minimum, float maximum)
{
    return Start3D(sample, position, volume, frequency, flags, true, callback, argument, minimum, maximum,
                   -1);
}

int qPlaySample3DTrackedOnVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                                uint32_t flags, QVoicePositionFn callback, uintptr_t argument, int voice,
                                float minimum, float maximum)
{
    if (!ValidVoice(voice))
        return -1;
    return Start3D(sample, position, volume, frequency, flags, true, callback, argument, minimum, maximum,
                   voice);
}

// ---- control ----

int qStopSample(int v)
{
    if (!ValidVoice(v))
        return 0;
    AudioState& a = qAudio();
    qServiceVoice(v);
    // Servicing first means a finished voice is already 0 and is left alone.
    if (a.voiceState[v] != 0)
    {
        qStopVoice(v);
        a.voiceState[v] = 0;
        // Clearing sample keeps start rules such as STOP_SAME and UNIQUE from matching this slot;
        // clearing positionSource stops reads of the caller's Vec4.
        a.voices[v].sample = nullptr;
        a.voices[v].positionSource = nullptr;
    }
    // Reports 1 for any valid index, whether it was stopped or already idle.
    return 1;
}

int qPauseSample(int v, int pause)
{
    if (!ValidVoice(v))
        return 0;
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    if (a.voiceState[v] == 0 || !s.buffer || !a.device)
        return 0;
    // Only 1 pauses; any other value resumes, replaying with the loop flag stored at start.
    if (pause == 1)
    {
        a.device->Stop(s.buffer);
        // State 2 keeps qServiceVoice from freeing the stopped buffer.
        a.voiceState[v] = 2;
    }
    else
    {
        a.device->Play(s.buffer, (s.playFlags & Q_PLAY_LOOP) != 0);
        a.voiceState[v] = 1;
    }
    return 1;
}

int qSetVoiceVolume(int v, int volume)
{
    if (!ValidVoice(v))
        return 0;
    SoundVoice& s = qAudio().voices[v];
    // Clamped to 0..255 and written to both base and current volume, so distance scaling is lost
    // until qSetVoiceDistances or, for a tracked voice, the next frame recomputes it.
    s.baseVolume = s.volume = uint16_t(volume < 0 ? 0 : (volume > 255 ? 255 : volume));
    qApplyVoiceVolumePan(v);
    return 1;
}

int qSetVoicePan(int v, int pan)
{
    if (!ValidVoice(v))
        return 0;
    // Clamped to -255..255.
    qAudio().voices[v].pan = int16_t(pan < -255 ? -255 : (pan > 255 ? 255 : pan));
    qApplyVoiceVolumePan(v);
    return 1;
}

int qSetVoiceFrequencyHz(int v, uint32_t hz)
{
    if (!ValidVoice(v))
        return 0;
    SoundVoice& s = qAudio().voices[v];
    // 0 restores the sample's own rate.
    if (hz == 0)
        hz = s.sample ? s.sample->rate : 0;
    // This becomes the base that pitch ranges shift from.
    s.baseFrequency = qClampFrequency(hz);
    qSetVoiceFrequency(v, s.baseFrequency);
    return 1;
}

int qSetVoicePitchRange(int v, float nearPitch, float farPitch)
{
    if (!ValidVoice(v))
        return 0;
    SoundVoice& s = qAudio().voices[v];
    s.nearPitch = nearPitch;
    s.farPitch = farPitch;
    // A tracked voice without a callback is read from the caller's Vec4; otherwise the last stored
    // position is used.
    Vec4 p = (s.positionSource && !s.callback) ? *s.positionSource : s.position;
    int volume = 0, pan = 0;
    // Only the ratio is needed here; volume and pan are discarded.
    float ratio = qComputeDistanceAttenuation(p, s.minDistance, s.maxDistance, &volume, &pan);
    ApplyPitchByRatio(v, ratio);
    return 1;
}

int qSetVoiceDistances(int v, float minimum, float maximum)
{
    if (!ValidVoice(v))
        return 0;
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    s.minDistance = minimum;
    s.maxDistance = maximum;
    if ((a.voiceFlags[v] & Q_VOICE_HARDWARE) && s.buffer && qAudioPlaying())
    {
        a.device->Set3DDistances(s.buffer, minimum < 1.0f ? 1.0f : minimum, maximum, true);
        a.device->CommitDeferred();
    }
    // Tracked voices get new volume, pan and pitch from qUpdateVoices3D on the next frame.
    if (a.voiceFlags[v] & Q_VOICE_TRACKED)
        return 1;
    int volume = 0, pan = 0;
    float ratio = qComputeDistanceAttenuation(s.position, minimum, maximum, &volume, &pan);
    ApplyPitchByRatio(v, ratio);
    // Recomputed from the stored position; for example, base 200 at factor 128 gives volume 100.
    s.distanceFactor = uint16_t(volume);
    s.volume = uint16_t((s.baseVolume * volume) >> 8);
    s.pan = int16_t((a.voiceFlags[v] & Q_VOICE_NO_PAN) ? 0 : pan);
    qApplyVoiceVolumePan(v);
    return 1;
}

int qGetVoiceState(int v)
{
    if (!ValidVoice(v))
        return 0;
    qServiceVoice(v);
    // Serviced first, so a voice that has finished reports 0.
    return qAudio().voiceState[v];
}

plAudioHandle qGetVoiceBuffer(int v)
{
    return ValidVoice(v) ? qAudio().voices[v].buffer : 0;
}

uint32_t qGetVoiceStartCount(int v)
{
    return ValidVoice(v) ? qAudio().voiceStarts[v] : 0;
}

uint32_t qGetVoiceFlagWord(int v)
{
    return ValidVoice(v) ? qAudio().voiceFlags[v] : 0;
}

void qStopAllVoices()
{
    if (!qAudio().voices)
        return;
    for (int v = 0; v < Q_MAX_VOICES; ++v)
        qStopSample(v);
}

int qStopVoicesOfSample(const SoundSample* sample)
{
    AudioState& a = qAudio();
    if (!a.voices || !sample)
        return 0;
    int n = 0;
    for (int v = 0; v < Q_MAX_VOICES; ++v)
    {
        // Only voices holding this sample are touched.
        if (a.voices[v].sample != sample)
            continue;
        qServiceVoice(v);
        // Counted only if the voice is still active after servicing.
        if (a.voiceState[v])
            ++n;
        qStopSample(v);
        qStopVoice(v); // a stopped copy still held in its first 100 ms goes too
        a.voices[v].sample = nullptr;
    }
    return n;
}

// ---- 3D ----

float qComputeDistanceAttenuation(const Vec4& position, float minimum, float maximum, int* volume, int* pan)
{
    AudioState& a = qAudio();
    // Past maximum the sound is silent and centered, and the ratio is 0.
    float d = Distance(a.listenerPosition, position);
    if (d > maximum)
    {
        *volume = 0;
        *pan = 0;
        return 0.0f;
    }
    Matrix44 view, rotation;
    Vec4 camera;
    // Pan comes from the current view, not from the stored listener matrix.
    qAudioCurrentView(&view, &rotation, &camera);
    Vec4 p{position.x, position.y, position.z, 1.0f}, t;
    qmMatTransformPoint(t, view, p);
    float length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    // The lateral factor runs from -1 to 1: view-space x over length, and 0 when the point sits at
    // the eye.
    float factor = length < QM_SMALL ? 0.0f : t.x / length;
    float quarter = maximum / 4.0f;
    // Inside a quarter of maximum the pan fades linearly toward center; with maximum 100 and d 10
    // it is scaled by 0.4, so a fully lateral sound pans to 102.
    if (d < quarter)
        factor *= d / quarter;
    *pan = int(factor * 255.0f);
    // Equal distances would divide by zero; the sound instead plays at full volume with ratio 1.
    if (minimum == maximum)
    {
        *volume = 255;
        return 1.0f;
    }
    float excess = d - minimum;
    // Example: minimum 10, maximum 110 and d 60 give ratio 0.5 and volume 255 - 127 = 128; inside
    // minimum the ratio stays 0.
    float ratio = (excess > 0.0f ? excess : 0.0f) / (maximum - minimum);
    *volume = 255 - int(ratio * 255.0f);
    return ratio;
}

void qUpdateVoice3D(int v, const Vec4& previous, const Vec4& position)
{
    AudioState& a = qAudio();
    SoundVoice& s = a.voices[v];
    if (!s.buffer || !qAudioPlaying())
        return;
    // The level mixes the master volume with the voice volume set at start or by qSetVoiceVolume.
    int32_t level = qScaledVolume(a.masterVolume, s.volume);
    if (s.playFlags & Q_PLAY_CULL)
    {
        if (Distance(position, a.listenerPosition) > s.maxDistance)
        {
            // Out of range, a culled voice is set to -10000 and marked; back in range, its level
            // is restored and the mark cleared.
            a.device->SetVolume(s.buffer, -10000);
            s.playFlags |= Q_PLAY_CULLED;
        }
        else
        {
            a.device->SetVolume(s.buffer, level);
            s.playFlags &= ~uint32_t(Q_PLAY_CULLED);
        }
    }
    else
        a.device->SetVolume(s.buffer, level);
    a.device->Set3DPosition(s.buffer, ToVec(position), true);
    // Velocity is the position change since the previous update, per call rather than per second.
    a.device->Set3DVelocity(
        s.buffer, plAudioVec{position.x - previous.x, position.y - previous.y, position.z - previous.z},
        true);
}

void qUpdateListener()
{
    AudioState& a = qAudio();
    // Without effect objects the listener is never sent.
    if (!qAudioPlaying() || !a.effectsObjects)
        return;
    plAudioListener l;
    l.position = ToVec(a.listenerPosition);
    Vec4 front{0.0f, 0.0f, 1.0f, 0.0f}, top{0.0f, 1.0f, 0.0f, 0.0f}, f, t;
    qmMatRotateVector(f, a.listenerRotation, front);
    qmMatRotateVector(t, a.listenerRotation, top);
    // The x components of both axes are negated before they go to the device; the position is sent
    // as it is.
    l.front = plAudioVec{-f.x, f.y, f.z};
    l.top = plAudioVec{-t.x, t.y, t.z};
    a.device->SetListener(l, true);
    a.device->CommitDeferred();
}

void qSetListenerMatrix(const Matrix44* matrix)
{
    AudioState& a = qAudio();
    if (!a.enabled)
        return;
    if (!matrix)
    {
        // A null matrix makes the listener follow the current view; qGetListenerPosition and
        // qUpdateVoices3D refresh it from qAudioCurrentView.
        a.listenerDisabled = true;
        return;
    }
    a.listenerDisabled = false;
    a.listenerMatrix = *matrix;
    a.listenerRotation = *matrix;
    // Rotation-only copy: the translation row is zeroed so it can turn direction vectors.
    a.listenerRotation.m[3][0] = a.listenerRotation.m[3][1] = a.listenerRotation.m[3][2] = 0.0f;
    a.listenerRotation.m[3][3] = 1.0f;
    Matrix44 inverse;
    qmMatInverseAffine(inverse, *matrix);
    // The position is the translation row of the affine inverse.
    a.listenerPosition = Vec4{inverse.m[3][0], inverse.m[3][1], inverse.m[3][2], 1.0f};
}

int qGetListenerPosition(Vec4* position)
{
    AudioState& a = qAudio();
    if (!a.enabled || !position)
        return 0;
    if (a.listenerDisabled)
        qAudioCurrentView(&a.listenerMatrix, &a.listenerRotation, &a.listenerPosition);
    *position = a.listenerPosition;
    return 1;
}

void qUpdateVoices3D()
{
    AudioState& a = qAudio();
    if (!a.enabled || !a.voices)
        return;
    if (a.listenerDisabled)
        qAudioCurrentView(&a.listenerMatrix, &a.listenerRotation, &a.listenerPosition);
    for (int v = 0; v < Q_MAX_VOICES; ++v)
    {
        // Only tracked voices are updated; untracked ones keep the volume and pan set at start.
        if (!(a.voiceFlags[v] & Q_VOICE_TRACKED))
            continue;
        qServiceVoice(v);
        // Paused and free voices are skipped.
        if (a.voiceState[v] != 1)
            continue;
        SoundVoice& s = a.voices[v];
        // The callback writes the new position into s.position, receiving 0 and the stored
        // argument.
        if (s.callback)
            s.callback(&s.position, 0, s.argument);
        else if (s.positionSource)
            s.position = *s.positionSource;
        int volume = 0, pan = 0;
        float ratio = qComputeDistanceAttenuation(s.position, s.minDistance, s.maxDistance, &volume, &pan);
        bool hardware = (a.voiceFlags[v] & Q_VOICE_HARDWARE) != 0;
        if (hardware)
        {
            // The device attenuates hardware voices itself; previous is updated afterwards so the
            // next frame's velocity is one frame's movement.
            qUpdateVoice3D(v, s.previous, s.position);
            s.previous = s.position;
        }
        else
        {
            s.volume = uint16_t((volume * s.baseVolume) >> 8);
            s.pan = int16_t((a.voiceFlags[v] & Q_VOICE_NO_PAN) ? 0 : pan);
            s.distanceFactor = uint16_t(volume);
        }
        // Pitch follows distance on both paths.
        ApplyPitchByRatio(v, ratio);
        // A hardware voice's level was set above (cut while out of range): not overwritten here.
        if (!(a.voiceFlags[v] & Q_VOICE_PART) && !hardware)
            qApplyVoiceVolumePan(v);
    }
    // The listener is sent after the voices, even when no voice is tracked.
    qUpdateListener();
}
