// Part modulation: the random variation at a part's start and the envelope and oscillator values
// applied to its volume, pitch and pan every frame.
#include "audio/qSoundParts_local.h"

#include <algorithm>
#include <cmath>

namespace qsnd
{
namespace
{
// Linear interpolation between successive (position, value) pairs, with progress clamped to 1. For
// pairs (0,0), (0.5,255), (1,0) and progress 0.25 it gives 127.5. A progress beyond every segment
// finds none and answers false, so no envelope applies; this includes exactly 1 when the last pair
// sits at 1.
bool Envelope(const SoundModulator& m, float progress, float* value)
{
    float x = std::min(progress, 1.0f);
    for (uint32_t i = 0; i + 1 < m.pointCount; ++i)
    {
        float p0 = m.points[2 * i], v0 = m.points[2 * i + 1];
        float p1 = m.points[2 * i + 2], v1 = m.points[2 * i + 3];
        if (p0 <= x && x < p1)
        {
            *value = v0 + (v1 - v0) * (x - p0) / (p1 - p0);
            return true;
        }
    }
    return false;
}

// x counts cycles since the delay, with elapsed in ms and rate per second, and raw is its
// fractional part. For example, 1250 ms at rate 2 gives x = 2.5 and raw 0.5. Waveform 0 is a sine,
// 1 a square, 2 a ramp from -1 to 1 and 3 a triangle, each scaled by depth. Times before the delay
// and unknown waveforms answer false.
bool Oscillator(const SoundModulator& m, float elapsed, float* value)
{
    if (elapsed < m.delay)
        return false;
    float x = (elapsed - m.delay) * m.rate / 1000.0f;
    float raw = x - std::floor(x);
    bool reversed = (m.flags & Q_MOD_REVERSED) != 0;
    float phase = reversed ? -raw : raw;
    float s = (m.flags & Q_MOD_NEGATED) ? -1.0f : 1.0f;
    bool absolute = (m.flags & Q_MOD_ABSOLUTE) != 0;
    float v;
    switch (m.flags & Q_MOD_WAVEFORM)
    {
    case 0:
    {
        float w = std::sin(QM_TWO_PI * phase);
        v = s * (absolute ? std::fabs(w) : w);
        break;
    }
    case 1:
    {
        float t = std::fabs(phase) > 0.5f ? -1.0f : 1.0f;
        v = s * (absolute ? 1.0f : t);
        break;
    }
    case 2:
    {
        float p = reversed ? 1.0f - raw : raw;
        float t = (p - 0.5f) * 2.0f;
        v = s * (absolute ? std::fabs(t) : t);
        break;
    }
    case 3:
    {
        float p = reversed ? 1.0f - raw : raw;
        float t = p < 0.25f ? 4.0f * p : (p < 0.75f ? -4.0f * (p - 0.5f) : -4.0f * (1.0f - p));
        v = s * (absolute ? std::fabs(t) : t);
        break;
    }
    default:
        return false;
    }
    *value = v * m.depth;
    return true;
}

// target 0 volume, 1 pitch, 2 pan.
float EvaluateModulation(const SoundPart& p, float elapsed, int target)
{
    const SoundPartEntry& e = *p.entry;
    const SoundModulator* m =
        target == 0 ? e.volumeModulator : (target == 1 ? e.pitchModulator : e.panModulator);
    // Switch bits by target: volume 0x2/0x4, pitch 0x8/0x10, pan 0x20/0x40.
    uint32_t envelopeBit = 0x2u << (2 * target), oscillatorBit = 0x4u << (2 * target);
    float env = 0.0f, osc = 0.0f;
    bool hasEnv =
        m && (m->flags & Q_MOD_ENVELOPE) && (p.switches & envelopeBit) && Envelope(*m, p.progress, &env);
    bool hasOsc =
        m && (m->flags & Q_MOD_OSCILLATOR) && (p.switches & oscillatorBit) && Oscillator(*m, elapsed, &osc);
    if (target == 0)
    {
        float v = float(p.randVolume);
        // The envelope scales volume as a fraction of 255: randVolume 200 with env 128 gives about
        // 100.4. The oscillator then adds osc * 255.
        if (hasEnv)
            v = v * env / 255.0f;
        if (hasOsc)
            v += osc * 255.0f;
        return v;
    }
    if (target == 1)
    {
        float f = p.randFrequency;
        // Envelope and oscillator values are fractions of pitchModulationRange, used as the pitch
        // shift.
        if (hasEnv)
            f = qPitchShiftFrequency(f, env * float(e.pitchModulationRange));
        if (hasOsc)
            f = qPitchShiftFrequency(f, osc * float(e.pitchModulationRange));
        return DeviceClamp(f);
    }
    float pan = float(p.randPan);
    if (hasEnv)
        pan += env;
    if (hasOsc)
        pan += osc * 255.0f;
    return pan;
}
} // namespace

void RandomisePart(SoundPart& p)
{
    const SoundPartEntry& e = *p.entry;
    int volume = (e.volume * p.baseVolume) >> 8;
    // Each switch bit in 0x7e starts on and is turned off only where both the entry's flag bit and
    // the drawn bit are set.
    p.switches = (uint32_t(e.flags) & 0x7e & uint32_t(Draw())) ^ 0x7e;
    if (e.volumeRange > 0)
    {
        // Direction 2 only lowers, 0 goes either way at random, and any other value only raises; a
        // range of 10 moves the volume by 0..10.
        int v = Draw() % (e.volumeRange + 1);
        if (e.volumeDirection == 2)
            v = -v;
        else if (e.volumeDirection == 0)
            v *= RandomSign();
        volume = Clamp(volume + v, 0, 255);
    }
    p.randVolume = volume;
    float frequency = qPitchShiftFrequency(float(e.rate), float(e.pitch) * 0.1f);
    if (e.pitchRange > 0)
    {
        float d;
        // With flag bit 0 set, the shift is a whole number from 0 to pitchRange / 10. Otherwise,
        // first 7 and second 50 give (0.5 + 7) * 0.1 = 0.75.
        if (e.flags & 0x1)
            d = float(Draw() % (e.pitchRange / 10 + 1));
        else
        {
            int first = Draw() % e.pitchRange;
            int second = Draw() % 100;
            d = (float(second) * 0.01f + float(first)) * 0.1f;
        }
        if (e.pitchDirection == 2)
            d = -d;
        else if (e.pitchDirection == 0)
            d *= float(RandomSign());
        frequency = DeviceClamp(qPitchShiftFrequency(frequency, d));
    }
    p.randFrequency = frequency;
    int pan = e.pan;
    if (e.panRange > 0)
    {
        int v = Draw() % (e.panRange + 1);
        if (e.panDirection == 2)
            v = -v;
        else if (e.panDirection == 0)
            v *= RandomSign();
        pan = Clamp(pan + v, -255, 255);
    }
    p.randPan = pan;
}

// Results are clamped to 0..255 for volume, to 100..100000 Hz and then the device range for
// frequency, and to -255..255 for pan.
void Modulate(SoundPart& p)
{
    p.curVolume = ClampToInt(EvaluateModulation(p, p.elapsed, 0), 0, 255);
    p.curFrequency = DeviceClamp(ClampF(EvaluateModulation(p, p.elapsed, 1), 100.0f, 100000.0f));
    p.curPan = ClampToInt(EvaluateModulation(p, p.elapsed, 2), -255, 255);
}
} // namespace qsnd
