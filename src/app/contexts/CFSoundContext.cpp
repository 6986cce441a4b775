// Sound contexts: context sounds with random start delays, repeats and fades.
#include "app/contexts/CFSoundContext.h"

#include "audio/qAudio.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkSharedRandom.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Plays named samples and streams for a context, with random start delays, repeat counts and
// volume fades. All audio calls go through a table of operations, filled by default from the audio
// layer and replaceable as a whole. A ContextSound is armed by Start and played by Update once its
// delay has passed. It is confirmed once its voice is seen playing, then repeated or stopped when
// the voice ends. CFSoundContext keeps its sounds on a circular list with one reference each, and
// one-off plays go through a record built on the stack.
bool SoundLayerOn()
{
    return qIsAudioEnabled() != 0;
}
// The current language's record, else the one of no language (samples and streams are mostly unlocalised).
void* SoundLayerFind(uint32_t hash, int type)
{
    QkResourceRecord* r = qkFindResourceCurrentLanguage(hash, type);
    return r ? r : qkFindResource(hash, type, 0);
}
void* SoundLayerSample(uint32_t hash)
{
    return SoundLayerFind(hash, 2);
}
void* SoundLayerStream(uint32_t hash)
{
    return SoundLayerFind(hash, 12);
}
// A positional play uses the sound's distances. Either way the voice starts at appliedVolume,
// which Play sets to 0 when a fade-in is set.
int32_t SoundLayerPlay(ContextSound* s, uint32_t playFlags, const Vec4* position)
{
    auto* sample = static_cast<SoundSample*>(s->sample);
    if (!sample)
        return -1; // the sound-bank patches of type 12 are played by the sound event player
    if (position)
        return qPlaySample3DOnFreeVoice(sample, position, s->appliedVolume, 0, playFlags, s->minDistance,
                                        s->maxDistance);
    return qPlaySampleOnFreeVoice(sample, s->appliedVolume, 0, 0, playFlags);
}
// A handle of -1 means there is no voice, so the sound counts as not playing.
bool SoundLayerPlaying(const ContextSound* s)
{
    return s->handle >= 0 && qGetVoiceState(s->handle) != 0;
}
void SoundLayerStop(ContextSound* s)
{
    if (s->handle >= 0)
        qStopSample(s->handle);
}
void SoundLayerPause(ContextSound* s, int paused)
{
    if (s->handle >= 0)
        qPauseSample(s->handle, paused);
}
void SoundLayerVolume(ContextSound* s, int32_t volume)
{
    if (s->handle >= 0)
        qSetVoiceVolume(s->handle, volume);
}
double SoundLayerNow()
{
    return qkTicksToMilliseconds(qkGetTicks());
}
bool SoundLayerListener(Vec4* position)
{
    return qGetListenerPosition(position) != 0;
}

// The default table sends every operation to the audio layer. SetContextSoundOps copies a whole
// replacement over it, and every use in this file checks the entry for null first.
ContextSoundOps g_contextSoundOps = {SoundLayerOn,    SoundLayerSample,  SoundLayerStream,
                                     SoundLayerPlay,  SoundLayerPlaying, SoundLayerStop,
                                     SoundLayerPause, SoundLayerVolume,  SoundLayerNow,
                                     SoundLayerListener};

const ContextSoundOps& Ops()
{
    return g_contextSoundOps;
}

double Now()
{
    // Without a clock entry, every time reads as 0.
    return Ops().nowMs ? Ops().nowMs() : 0.0;
}

// The name, then the name with ".wav".
void* FindSound(const char* name, bool* isStream)
{
    if (!name)
        return nullptr;
    // A name too long for the buffer is cut short by snprintf, so its .wav form hashes a truncated
    // string.
    char wav[260];
    snprintf(wav, sizeof(wav), "%s.wav", name);
    for (uint32_t hash : {qkNameHash(name), qkNameHash(wav)})
    {
        // For each hash a stream is preferred over a sample, and the plain name is tried in full
        // before the .wav form.
        if (void* stream = Ops().findStream ? Ops().findStream(hash) : nullptr)
        {
            *isStream = true;
            return stream;
        }
        if (void* sample = Ops().findSample ? Ops().findSample(hash) : nullptr)
        {
            *isStream = false;
            return sample;
        }
    }
    return nullptr;
}

bool AudioOn()
{
    return Ops().initialised && Ops().initialised();
}

void StopNow(ContextSound* s)
{
    // The voice is stopped only if the sound had started. The sound stays on its context's list
    // and Start can arm it again; paused, positional and other caller flags are kept.
    if (Ops().stop && (s->flags & CONTEXT_SOUND_STARTED))
        Ops().stop(s);
    s->handle = -1;
    s->flags &=
        ~(CONTEXT_SOUND_ACTIVE | CONTEXT_SOUND_STARTED | CONTEXT_SOUND_CONFIRMED | CONTEXT_SOUND_FADING_OUT);
    s->fadeOutStart = 0.0;
}

// A one-off play through a record on the stack; -1 with audio off or nothing of the name.
int32_t PlayOnce(const char* name, int32_t volume, float minDistance, float maxDistance, uint32_t flags,
                 const Vec4* position)
{
    if (!AudioOn())
        return -1;
    bool isStream = false;
    void* resource = FindSound(name, &isStream);
    if (!resource)
        return -1;
    // The record links to itself, so it forms a list on its own. The caller gets the voice handle,
    // and nothing keeps the record after the return.
    ContextSound once;
    once.next = once.prev = &once;
    (isStream ? once.stream : once.sample) = resource;
    once.appliedVolume = once.targetVolume = volume;
    once.minDistance = minDistance;
    once.maxDistance = maxDistance;
    return Ops().play ? Ops().play(&once, flags, position) : -1;
}
} // namespace

void SetContextSoundOps(const ContextSoundOps& ops)
{
    g_contextSoundOps = ops;
}

const ContextSoundOps& GetContextSoundOps()
{
    return g_contextSoundOps;
}

// An idle sound becomes active with no voice, resets its repeat count and draws a start delay. An
// active sound that is fading out is turned back into a fade-in instead of starting over. An
// active sound with remaining at 0 is then left as it is.
void ContextSound::Start()
{
    double now = Now();
    if (flags & CONTEXT_SOUND_ACTIVE)
    {
        if (flags & CONTEXT_SOUND_FADING_OUT)
        {
            // The volume carries on from where the fade-out had taken it.
            double elapsed = fadeOutStart > 0.0 ? (now - fadeOutStart) * 0.001 : 0.0;
            // For example, with fadeOut 2 s, 0.5 s into it, and fadeIn 1 s, part is 0.75 and
            // playStartTick moves 750 ms back. The fade-in then reads as three quarters done and
            // continues from the volume already reached.
            double part = fadeOut > 0.0f ? 1.0 - std::min(1.0, elapsed / fadeOut) : 1.0;
            playStartTick = now - fadeIn * 1000.0 * part;
            fadeOutStart = 0.0;
            flags &= ~CONTEXT_SOUND_FADING_OUT;
            flags |= CONTEXT_SOUND_STARTED;
        }
        if (remaining == 0)
            return;
    }
    else
    {
        flags |= CONTEXT_SOUND_ACTIVE;
        flags &= ~(CONTEXT_SOUND_STARTED | CONTEXT_SOUND_CONFIRMED);
    }
    remaining = playCount;
    startTick = now;
    // Delays are given in seconds and kept in milliseconds. With delayMin 1, delayMax 3 and a
    // random value of half of 32767, the delay is 2000 ms. When delayMin is not below delayMax,
    // only delayMax counts.
    if (delayMin < delayMax)
    {
        double r = (double)qkSharedRandom() / 32767.0;
        delayMs = (delayMin + r * (delayMax - delayMin)) * 1000.0;
    }
    else
        delayMs = delayMax * 1000.0;
}

void ContextSound::Play()
{
    // A paused sound, or one with neither resource, never calls play.
    if ((flags & CONTEXT_SOUND_PAUSED) || (!sample && !stream))
        return;
    // The fade-in clock restarts at the first play after each arming, because Update clears
    // STARTED before a repeat.
    if (!(flags & CONTEXT_SOUND_STARTED))
        playStartTick = Now();
    uint32_t playFlags = flags & (0x200 | 0x8 | 0x20);
    if (fadeIn > 0.0f)
        appliedVolume = 0;
    const Vec4* at = nullptr;
    if (flags & CONTEXT_SOUND_POSITIONAL)
        at = follow ? follow : &position;
    flags |= CONTEXT_SOUND_STARTED;
    handle = Ops().play ? Ops().play(this, playFlags, at) : -1;
    if (handle < 0)
        flags &= ~CONTEXT_SOUND_STARTED;
}

void ContextSound::SetVolume(int32_t volume)
{
    targetVolume = volume;
    double now = Now();
    // Mid fade-in, the new volume is scaled by how far the fade has run: 0.5 s into a 2 s fade-in,
    // a volume of 100 applies as 25.
    if ((flags & CONTEXT_SOUND_STARTED) && fadeIn > 0.0f && (now - playStartTick) * 0.001 < fadeIn)
    {
        double elapsed = (now - playStartTick) * 0.001;
        SetAppliedVolume(std::min(volume, (int32_t)(volume * elapsed / fadeIn)));
    }
    else if ((flags & CONTEXT_SOUND_FADING_OUT) && fadeOutStart > 0.0 && fadeOut > 0.0f)
    {
        // During a fade-out, the part of the fade still left scales the volume, down to 0.
        double f = 1.0 - (now - fadeOutStart) * 0.001 / fadeOut;
        SetAppliedVolume(f > 0.0 ? (int32_t)(volume * f) : 0);
    }
    else
        SetAppliedVolume(volume);
}

void ContextSound::SetAppliedVolume(int32_t volume)
{
    appliedVolume = volume;
    // The voice is changed only once the sound has started; before that the value is kept for the
    // play call.
    if ((flags & CONTEXT_SOUND_STARTED) && Ops().setVolume)
        Ops().setVolume(this, volume);
}

void ContextSound::SetDistances(float minimum, float maximum)
{
    minDistance = minimum;
    maxDistance = maximum;
    flags |= CONTEXT_SOUND_RANGE;
}

void ContextSound::SetCone(float a, float b)
{
    cone[0] = a;
    cone[1] = b;
}

void ContextSound::SetPosition(const Vec4& p)
{
    position = p;
    follow = nullptr;
    flags |= CONTEXT_SOUND_POSITIONAL;
}

void ContextSound::SetTransform(const Vec4* p)
{
    follow = p;
    flags |= CONTEXT_SOUND_POSITIONAL;
}

void ContextSound::Release()
{
    // Drops one reference and deletes the sound at zero or below.
    if (--refCount <= 0)
        delete this;
}

void ContextSound::Stop()
{
    // A started sound with a fade-out only gets the fading flag. Update then fades and stops it,
    // unless Start turns it back first.
    if ((flags & CONTEXT_SOUND_STARTED) && fadeOut > 0.0f)
    {
        flags |= CONTEXT_SOUND_FADING_OUT; // the update fades it, then stops it
        return;
    }
    StopNow(this);
}

CFSoundContext::CFSoundContext() : CFRefCounted("CFSoundContext") {}

CFSoundContext::~CFSoundContext()
{
    // Each sound is stopped at once, without a fade, before the context's reference is dropped. A
    // sound still referenced elsewhere outlives this and is left without an owner.
    while (sounds.next != &sounds)
    {
        ContextSound* s = sounds.next;
        StopNow(s);
        RemoveSound(s);
    }
}

int32_t CFSoundContext::PlaySample(const char* name, int32_t volume, uint32_t playFlags, CFMode*)
{
    // The mode argument is ignored, and only one caller flag bit is carried into the play flags.
    return PlayOnce(name, volume, 0.0f, 0.0f, (playFlags & 0x8) ? 0x200u : 0u, nullptr);
}

int32_t CFSoundContext::PlaySample3D(const char* name, int32_t volume, const Vec4* position,
                                     float minDistance, float maxDistance, uint32_t playFlags, CFMode*)
{
    // A null position returns -1 without looking the name up.
    if (!position)
        return -1;
    return PlayOnce(name, volume, minDistance, maxDistance,
                    ((playFlags & 0x8) ? 0x200u : 0u) | (playFlags & 0x10), position);
}

void CFSoundContext::AddSound(ContextSound* s)
{
    // A sound already in this context is not added twice. Otherwise it is appended at the tail
    // with one more reference.
    if (!s || s->owner == this)
        return;
    ++s->refCount;
    s->owner = this;
    s->prev = sounds.prev;
    s->next = &sounds;
    sounds.prev->next = s;
    sounds.prev = s;
}

void CFSoundContext::RemoveSound(ContextSound* s)
{
    // Only the owning context removes a sound. The sound is unlinked to itself before its
    // reference is dropped, which may delete it.
    if (!s || s->owner != this)
        return;
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->next = s->prev = s;
    s->owner = nullptr;
    if (--s->refCount <= 0)
        delete s;
}

void CFSoundContext::StartSound(ContextSound* s)
{
    // With audio off the sound is not armed, so Update never plays it.
    if (s && AudioOn())
        s->Start();
}

ContextSound* CFSoundContext::CreateSound(const char* name, int32_t volume, int32_t playCount, float delayMin,
                                          float delayMax, float fadeIn, float fadeOut, uint32_t soundFlags)
{
    if (!AudioOn())
        return nullptr;
    bool isStream = false;
    void* resource = FindSound(name, &isStream);
    if (!resource)
        return nullptr;
    auto* s = new ContextSound();
    (isStream ? s->stream : s->sample) = resource;
    // The key is the hash of the name as given, so StopByName matches it with or without the .wav
    // form.
    s->key = qkNameHash(name);
    s->targetVolume = s->appliedVolume = volume;
    s->playCount = playCount;
    s->delayMin = delayMin;
    s->delayMax = delayMax;
    s->fadeIn = fadeIn;
    s->fadeOut = fadeOut;
    // Caller flags are kept but the state bits are cleared. The sound is added without being
    // armed, so StartSound must be called before it plays.
    s->flags = soundFlags & ~(CONTEXT_SOUND_ACTIVE | CONTEXT_SOUND_STARTED | CONTEXT_SOUND_CONFIRMED);
    AddSound(s);
    --s->refCount; // the context's reference is the only one
    return s;
}

ContextSound* CFSoundContext::PlaySound3D(int32_t, uint32_t nameHash, const Vec4* follow, uint32_t soundFlags)
{
    if (!AudioOn() || !nameHash)
        return nullptr;
    // Only the exact hash is looked up, with no .wav retry. A stream is preferred, and samples are
    // not searched once one is found. The first argument is unused.
    void* stream = Ops().findStream ? Ops().findStream(nameHash) : nullptr;
    void* sample = stream ? nullptr : (Ops().findSample ? Ops().findSample(nameHash) : nullptr);
    if (!stream && !sample)
        return nullptr;
    auto* s = new ContextSound();
    s->stream = stream;
    s->sample = sample;
    s->key = nameHash;
    s->flags = soundFlags & ~(CONTEXT_SOUND_ACTIVE | CONTEXT_SOUND_STARTED | CONTEXT_SOUND_CONFIRMED);
    if (follow)
        s->SetTransform(follow);
    AddSound(s); // the context's reference beside the caller's
    return s;
}

bool CFSoundContext::GetListener(Vec4* position)
{
    return AudioOn() && Ops().listener && Ops().listener(position);
}

int CFSoundContext::StopByName(const char* name)
{
    if (!name)
        return 0;
    char wav[260];
    snprintf(wav, sizeof(wav), "%s.wav", name);
    uint32_t a = qkNameHash(name), b = qkNameHash(wav);
    // Only the first matching sound is stopped, whereas StopByKey stops every match.
    for (ContextSound* s = sounds.next; s != &sounds; s = s->next)
        if (s->key == a || s->key == b)
        {
            StopSound(s);
            return 1;
        }
    return 0;
}

void CFSoundContext::StopSound(ContextSound* s)
{
    if (s)
        s->Stop();
}

int32_t CFSoundContext::StopByKey(uint32_t key)
{
    int32_t count = 0;
    for (ContextSound* s = sounds.next; s != &sounds; s = s->next)
        if (s->key == key)
        {
            StopSound(s);
            ++count;
        }
    return count;
}

void CFSoundContext::PauseAll()
{
    for (ContextSound* s = sounds.next; s != &sounds; s = s->next)
    {
        if ((s->flags & CONTEXT_SOUND_STARTED) && Ops().pause)
            Ops().pause(s, 1);
        // The paused flag is set even on sounds not yet started, so Play refuses them until
        // ResumeAll clears it. Only started sounds have their voices paused.
        s->flags |= CONTEXT_SOUND_PAUSED;
    }
}

void CFSoundContext::ResumeAll()
{
    for (ContextSound* s = sounds.next; s != &sounds; s = s->next)
    {
        if ((s->flags & CONTEXT_SOUND_STARTED) && Ops().pause)
            Ops().pause(s, 0);
        s->flags &= ~CONTEXT_SOUND_PAUSED;
    }
}

void CFSoundContext::Update()
{
    if (!AudioOn())
        return;
    const double now = Now();
    // The next link is read before the sound is handled, and the walk goes on from that saved
    // link.
    for (ContextSound* s = sounds.next; s != &sounds;)
    {
        ContextSound* following = s->next;
        if (!(s->flags & CONTEXT_SOUND_ACTIVE))
        {
            s = following;
            continue;
        }
        if (s->flags & CONTEXT_SOUND_STARTED)
        {
            double played = (now - s->playStartTick) * 0.001;
            bool fadingIn = s->fadeIn > 0.0f && played < s->fadeIn;
            // While fading in, the volume grows from 0 to targetVolume over fadeIn seconds. Once
            // past that, a volume that differs from the target is snapped to it, unless a fade-out
            // is running.
            if (fadingIn && !(s->flags & CONTEXT_SOUND_FADING_OUT))
                s->SetAppliedVolume(
                    std::min(s->targetVolume, (int32_t)(s->targetVolume * played / s->fadeIn)));
            else if (s->fadeIn > 0.0f && s->appliedVolume != s->targetVolume &&
                     !(s->flags & CONTEXT_SOUND_FADING_OUT))
                s->SetAppliedVolume(s->targetVolume);
            // A fadeOutStart of 0 marks a fade-out that has not begun, so the first update to see
            // it stamps the current time.
            if (s->flags & CONTEXT_SOUND_FADING_OUT)
            {
                // For example, with fadeIn 2 s, 0.5 s played and fadeOut 4 s, fadeOutStart is set
                // 3000 ms back. The fade-out then reads as 75% done and starts at the 25% the
                // fade-in had reached.
                if (fadingIn)
                {
                    // A fade-in still running turns into a fade-out already as far along.
                    s->fadeOutStart = now - s->fadeOut * 1000.0 * (1.0 - played / s->fadeIn);
                    s->playStartTick = now - s->fadeIn * 1000.0;
                }
                else if (s->fadeOutStart > 0.0)
                {
                    // f is the part of the fade-out still left. At 0 or below the sound is stopped
                    // and skipped for the rest of this update.
                    double f = 1.0 - (now - s->fadeOutStart) * 0.001 / s->fadeOut;
                    if (f > 0.0)
                        s->SetAppliedVolume((int32_t)(f * s->targetVolume));
                    else
                    {
                        StopNow(s);
                        s = following;
                        continue;
                    }
                }
                else
                    s->fadeOutStart = now;
            }
            // The end of a voice is judged only after the voice has once been seen playing, so a
            // voice not yet reported as playing is not taken as finished.
            if (s->flags & CONTEXT_SOUND_CONFIRMED)
            {
                if (!(Ops().playing && Ops().playing(s)))
                {
                    // A remaining of -1 repeats forever. With playCount 3 the sound plays three
                    // times: remaining goes 3, 2, 1 across the ends, and the end at 1 stops it.
                    if (s->remaining == -1 || s->remaining > 1)
                    {
                        if (s->remaining > 0)
                            --s->remaining;
                        int32_t left = s->remaining;
                        s->flags &= ~(CONTEXT_SOUND_STARTED | CONTEXT_SOUND_CONFIRMED);
                        s->handle = -1;
                        // playCount is swapped for the call so that Start takes the decremented
                        // count, then restored for a later StartSound.
                        int32_t count = s->playCount;
                        s->playCount = left;
                        s->Start(); // a new delay
                        s->playCount = count;
                    }
                    else
                        StopNow(s);
                }
            }
            else if (Ops().playing && Ops().playing(s))
                s->flags |= CONTEXT_SOUND_CONFIRMED;
        }
        else if (now - s->startTick >= s->delayMs)
        {
            // If play fails, a stream is stopped unless it has CONTEXT_SOUND_KEEP. A sample stays
            // active and unstarted, so every later update tries it again.
            s->Play();
            if (!(s->flags & CONTEXT_SOUND_STARTED) && s->stream && !(s->flags & CONTEXT_SOUND_KEEP))
                StopNow(s);
        }
        s = following;
    }
}
