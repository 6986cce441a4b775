// The sound manager: stream records, groups with push depths and holds, fades, starts and emitters.
#include "app/managers/SoundManager.h"

#include "app/StartupOptions.h"
#include "app/managers/DisplayManager.h"
#include "app/managers/StreamGroups.h"
#include "audio/qAudio.h"
#include "audio/qsAudioStream.h"
#include "display/qdDisplay.h"
#include "kernel/qkNameHash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Set by CreateSoundManager and cleared by DestroySoundManager; the layer's event and release
// callbacks reach the manager only through it, and do nothing while it is null.
SoundManager* g_soundManager = nullptr;

bool LayerOn()
{
    return qIsAudioEnabled() != 0;
}
// The current language's stream, else the one of no language.
void* LayerFind(uint32_t hash)
{
    QkResourceRecord* r = qkFindResourceCurrentLanguage(hash, 7);
    return r ? r : qkFindResource(hash, 7, 0);
}
void LayerInfo(void* stream, SoundStreamInfo* out)
{
    auto* h = static_cast<AudioStreamHeader*>(stream);
    *out = SoundStreamInfo{h->rate, h->sampleCount, (int32_t)h->channelCount,
                           (h->flags & QS_STREAM_LOOP) != 0, (h->flags & 0x1) != 0};
}
// The layer hands back the argument given at play time, which LayerPlay sets to the record's
// address, so each event finds its own record.
void LayerEvent(AudioStreamHeader*, int event, const void* data, uintptr_t argument)
{
    if (g_soundManager)
        g_soundManager->StreamEvent(reinterpret_cast<StreamRecord*>(argument), event, data);
}
int LayerPlay(void* stream, uint32_t flags, int volume, uint32_t rate, StreamRecord* record, int32_t start,
              uint32_t)
{
    return qsPlayAudioStream(static_cast<AudioStreamHeader*>(stream), flags, volume, 0, rate, LayerEvent,
                             reinterpret_cast<uintptr_t>(record), start, nullptr);
}
void LayerStop(void* stream)
{
    qsStopAudioStream(static_cast<AudioStreamHeader*>(stream));
}
void LayerPause(void* stream, int paused)
{
    if (paused)
        qsSetAudioStreamFlags(static_cast<AudioStreamHeader*>(stream), QS_STREAM_PAUSED);
    else
        qsClearAudioStreamFlags(static_cast<AudioStreamHeader*>(stream), QS_STREAM_PAUSED);
}
// A negative channel, as sent for mono streams, is passed to the layer as channel 0.
void LayerVolume(void* stream, int volume, int pan, int channel)
{
    qsSetAudioStreamVolume(static_cast<AudioStreamHeader*>(stream), volume, pan, channel < 0 ? 0 : channel);
}
void LayerFrequency(void* stream, uint32_t hz)
{
    qsSetAudioStreamFrequency(static_cast<AudioStreamHeader*>(stream), hz);
}
// A stream that is not playing reports -1, which Advance reads as no new position; otherwise the
// layer's position is scaled by 0.001 into seconds.
float LayerPosition(void* stream)
{
    auto* h = static_cast<AudioStreamHeader*>(stream);
    if (qsGetAudioStreamState(h) != QS_STATE_PLAYING)
        return -1.0f;
    return qsGetAudioStreamPosition(h) * 0.001f;
}
void LayerPrime(void* stream)
{
    qsPrimeAudioStream(static_cast<AudioStreamHeader*>(stream));
}
bool LayerListener(Matrix44* view)
{
    *view = qdDisplay.transforms.view;
    return true;
}
} // namespace

// The table is filled by position, so its order must match the fields of SoundAudioOps.
SoundAudioOps SoundAudioLayerOps()
{
    return SoundAudioOps{LayerOn,     LayerFind,      LayerInfo,     LayerPlay,  LayerStop,    LayerPause,
                         LayerVolume, LayerFrequency, LayerPosition, LayerPrime, LayerListener};
}

SoundManager::SoundManager() : m_ops(SoundAudioLayerOps()) {}

SoundManager::~SoundManager()
{
    Shutdown();
}

void SoundManager::Init()
{
    Init(StartupOptionInt("maxstreams"));
}

// A zero or negative count leaves no records, so every QueueStream then fails for want of a free
// slot.
void SoundManager::Init(int32_t count)
{
    records.assign(count > 0 ? (size_t)count : 0, StreamRecord{});
    playing = 0;
}

StreamGroup* SoundManager::FindGroup(uint32_t key)
{
    return FindStreamGroup(groups, key);
}

// Missing info leaves channels at 0, which the clamp raises to 1; more than SOUND_MAX_CHANNELS is
// cut to the size of the per-channel arrays.
int32_t SoundManager::Channels(StreamRecord* r)
{
    SoundStreamInfo info = {};
    if (r->resource && m_ops.info)
        m_ops.info(r->resource, &info);
    return std::clamp(info.channels, 1, SOUND_MAX_CHANNELS);
}

StreamRecord* SoundManager::FreeSlot()
{
    for (StreamRecord& r : records)
        if (!(r.flags & SOUND_STREAM_IN_USE))
            return &r;
    return nullptr;
}

// A queued record waits in state 1; matching level to the group's depth ignores records queued
// before the last PushGroup until PopGroup restores their depth.
StreamRecord* SoundManager::QueuedAtDepth(StreamGroup* g)
{
    for (StreamRecord& r : records)
        if ((r.flags & SOUND_STREAM_IN_USE) && r.group == g && r.state == 1 && r.level == g->depth)
            return &r;
    return nullptr;
}

StreamRecord* SoundManager::FindQueuedRecord(uint32_t key)
{
    StreamGroup* g = FindGroup(key);
    return g ? QueuedAtDepth(g) : nullptr;
}

// Counts from scratch, so after a depth change pending again equals the records QueuedAtDepth
// could return.
void SoundManager::Recount(StreamGroup* g)
{
    g->pending = 0;
    for (StreamRecord& r : records)
        if ((r.flags & SOUND_STREAM_IN_USE) && r.group == g && r.state == 1 && r.level == g->depth)
            ++g->pending;
}

StreamRecord* SoundManager::QueueStream(const char* name, uint32_t groupKey, int32_t startMode,
                                        uint32_t flags, float fadeTime, float pitch,
                                        void (*callback)(StreamRecord*, int32_t, void*, const void*),
                                        void* callbackArg,
                                        int32_t startPosition, uint32_t extra)
{
    if (!On())
        return nullptr;
    StreamGroup* g = FindGroup(groupKey);
    // A record needs a group to be started, stopped and freed through.
    if (!g)
        return nullptr;
    // Unless flag 0x40 is given, the group's streams at the current depth are stopped first, so
    // the new stream replaces them instead of queueing behind.
    if (!(flags & 0x40))
        StopGroup(groupKey, fadeTime);
    void* resource = name && m_ops.find ? m_ops.find(qkNameHash(name)) : nullptr;
    if (!resource)
        return nullptr;
    // Start modes 0 and 1 begin silent and fade in: a fade time of 2 gives a rate of 0.5, which
    // Advance adds per unit of frame time until the volume reaches 1; with no fade time the rate
    // is 0 and Advance jumps to full.
    float volume = (startMode == 0 || startMode == 1) ? 0.0f : 1.0f;
    float rate = (startMode == 0 || startMode == 1) && fadeTime > 0.0f ? 1.0f / fadeTime : 0.0f;
    StreamRecord* r = FreeSlot();
    if (!r)
        return nullptr;
    // With another stream already current and nothing pending, the stream queued behind it is
    // primed now so it can follow without a gap.
    if (g->current && g->pending == 0 && (flags & 0x40) && m_ops.prime)
        m_ops.prime(resource);
    // Raised here and lowered by Update when it starts the record.
    ++g->pending;
    SoundStreamInfo info = {};
    if (m_ops.info)
        m_ops.info(resource, &info);
    *r = StreamRecord{};
    r->group = g;
    r->level = g->depth;
    r->callback = callback;
    r->resource = resource;
    r->argument = callbackArg;
    r->startMode = startMode;
    r->state = 1;
    r->volume = volume;
    r->fadeRate = rate;
    r->pitch = pitch > 0.0f ? pitch : 1.0f;
    // Caller flags are translated, not copied: 0x82 gives 0x400 (0x200 absent), 0x41 (0x80
    // present) and 0x2 kept by the 0x926 mask, so 0x443.
    uint32_t stored = 0;
    if (flags & 0x1600)
        stored |= 0x1000;
    if (!(flags & 0x200))
        stored |= 0x400;
    stored |= (flags & 0x80) ? 0x41 : 0x1;
    r->flags = stored | (flags & 0x926);
    r->startPosition = startPosition;
    // Length uses the resource's own rate, before pitch: 44100 samples at 22050 Hz give 2000 ms.
    r->lengthMs = info.rate ? (float)info.samples * 1000.0f / (float)info.rate : 0.0f;
    // Every channel starts at full level and centred, so only callers that want otherwise need
    // SetChannelLevel.
    for (int c = 0; c < SOUND_MAX_CHANNELS; ++c)
    {
        r->channelLevel[c] = r->channelTarget[c] = 1.0f;
        r->channelPan[c] = 0.0f;
    }
    r->extra = extra;
    return r;
}

void SoundManager::StopAtOnce(StreamRecord* r)
{
    // States 2 and up were handed to the layer and are counted in playing; lower states only lose
    // their state.
    if (r->state >= 2)
    {
        // The layer reports the stop while stopping: the record is out of the playing states by then.
        r->state = 0;
        --playing;
        if (r->resource && m_ops.stop)
            m_ops.stop(r->resource);
    }
    r->state = 0;
}

void SoundManager::FreeRecord(StreamRecord* r)
{
    *r = StreamRecord{};
}

// Returns 1 whenever the record was in use, even when only a fade-out was begun; 0 with audio off
// or a record not in use.
int SoundManager::StopStream(StreamRecord* r, float fadeTime, int32_t requeue)
{
    if (!On() || !r || !(r->flags & SOUND_STREAM_IN_USE))
        return 0;
    switch (r->state)
    {
    // Started but not yet heard, 2 waiting for the layer and 3 waiting behind the current, so they
    // stop at once with nothing to fade.
    case 2:
    case 3:
        StopAtOnce(r);
        break;
    case 4:
    case 6:
        // A fade turns the record to state 5 and returns; Advance lowers its volume and calls
        // StopStream again without a fade once it drops below 0, keeping the requeue choice in
        // SOUND_STREAM_REQUEUE.
        if (fadeTime > 0.0f)
        {
            r->state = 5;
            r->fadeRate = 1.0f / fadeTime;
            r->flags = requeue ? (r->flags | SOUND_STREAM_REQUEUE) : (r->flags & ~SOUND_STREAM_REQUEUE);
            return 1;
        }
        StopAtOnce(r);
        break;
    case 5:
        // Already fading out: a new fade time only changes the speed, and the record will no
        // longer be requeued.
        if (fadeTime > 0.0f)
        {
            r->fadeRate = 1.0f / fadeTime;
            r->flags &= ~SOUND_STREAM_REQUEUE;
            return 1;
        }
        StopAtOnce(r);
        break;
    default:
        break;
    }
    r->flags = requeue ? (r->flags | SOUND_STREAM_REQUEUE) : (r->flags & ~SOUND_STREAM_REQUEUE);
    StreamGroup* g = r->group;
    // When the current record stops while a next one waits in state 3, the next is promoted: the
    // group is held if it asked for that, else it is unpaused to fade in, and its callback gets
    // event 0 as for a layer start.
    if (g && g->current == r && g->next && g->next->state == 3)
    {
        StreamRecord* n = g->next;
        if (n->flags & SOUND_STREAM_HOLD_GROUP)
        {
            n->flags &= ~SOUND_STREAM_HOLD_GROUP;
            HoldGroup(g->key);
        }
        else
        {
            if (n->resource && m_ops.pause)
                m_ops.pause(n->resource, 0);
            n->state = 4;
        }
        if (n->callback)
            n->callback(n, 0, n->argument, nullptr);
    }
    // A requeued record keeps its slot; it returns to state 1, for Update to start again, only
    // when LeaveStreamGroupPair returns true.
    if (requeue)
    {
        if (g && LeaveStreamGroupPair(g, r))
            r->state = 1;
        return 1;
    }
    // A record still queued at the current depth gives back its count in pending, which is not
    // lowered past 0 here.
    if (g && !LeaveStreamGroupPair(g, r) && r->state == 1 && r->level == g->depth && g->pending > 0)
        --g->pending;
    if (r->state >= 2)
        StopAtOnce(r);
    FreeRecord(r);
    return 1;
}

void SoundManager::ForgetStream(const void* resource)
{
    if (!resource)
        return;
    for (StreamRecord& r : records)
        if ((r.flags & SOUND_STREAM_IN_USE) && r.resource == resource)
        {
            r.resource = nullptr; // already stopped by the layer; never told again
            // With the resource cleared, the stop and free make no layer call for this record.
            StopStream(&r, 0.0f, 0);
        }
}

StreamGroup* SoundManager::PushGroup(const char* name, float fadeTime, int32_t primeFlag)
{
    if (!On() || !name)
        return nullptr;
    uint32_t key = qkNameHash(name);
    // Pushing an existing group raises its depth: records queued at the old depth keep their slots
    // but are ignored until PopGroup, and the current and next streams are stopped with requeue.
    if (StreamGroup* g = FindGroup(key))
    {
        ++g->depth;
        bool nextWaiting = g->next && g->next->state == 3;
        if (g->next)
            StopStream(g->next, 0.0f, 1);
        // If a next stream was waiting, the current one stops at once instead of fading.
        if (g->current)
            StopStream(g->current, nextWaiting ? 0.0f : fadeTime, 1);
        Recount(g);
        return g;
    }
    // A new group starts at depth 1 and full volume, 127 being the top of the group range; it
    // lives until PopGroup takes its depth to 0 or Shutdown.
    auto* g = new StreamGroup{};
    snprintf(g->name, sizeof(g->name), "%s", name);
    g->key = key;
    g->depth = 1;
    g->volume = 127;
    g->prime = primeFlag;
    groups.push_back(g);
    return g;
}

void SoundManager::StopGroup(uint32_t key, float fadeTime)
{
    StreamGroup* g = FindGroup(key);
    if (!g)
        return;
    // Only records at the current depth are stopped; those queued under earlier depths survive.
    // Holds are cleared so the group can start streams again.
    for (StreamRecord& r : records)
        if ((r.flags & SOUND_STREAM_IN_USE) && r.group == g && r.level == g->depth)
            StopStream(&r, fadeTime, 0);
    g->holds = 0;
}

void SoundManager::PopGroup(uint32_t key, float fadeTime)
{
    StreamGroup* g = FindGroup(key);
    if (!g || !On())
        return;
    StopGroup(key, fadeTime);
    --g->depth;
    ClampStreamGroupPair(g);
    // While depth stays above 0 the group lives on: pending is recounted for the restored depth,
    // and records waiting there lose SOUND_STREAM_REQUEUE so an end event or finished fade frees
    // them rather than queueing them again.
    if (g->depth > 0)
    {
        Recount(g);
        for (StreamRecord& r : records)
            if ((r.flags & SOUND_STREAM_IN_USE) && r.group == g && r.state == 1 && r.level == g->depth)
                r.flags &= ~SOUND_STREAM_REQUEUE;
        return;
    }
    // Records still fading in the group go with it, so none points at a freed group.
    for (StreamRecord& r : records)
        if ((r.flags & SOUND_STREAM_IN_USE) && r.group == g)
        {
            StopAtOnce(&r);
            FreeRecord(&r);
        }
    groups.erase(std::find(groups.begin(), groups.end(), g));
    delete g;
}

void SoundManager::HoldGroup(uint32_t key)
{
    StreamGroup* g = FindGroup(key);
    // Holds nest: only the first hold pauses anything, and Update skips the group while holds is
    // positive.
    if (!g || ++g->holds != 1)
        return;
    if (StreamRecord* c = g->current)
    {
        // A current stream still waiting in state 3 goes back to the queue instead of being
        // paused; a next stream in state 2 has not started and is left alone.
        if (c->state == 3)
            StopStream(c, 0.0f, 1);
        else if (c->resource && m_ops.pause)
            m_ops.pause(c->resource, 1);
    }
    if (g->next && g->next->state != 2 && g->next->resource && m_ops.pause)
        m_ops.pause(g->next->resource, 1);
}

void SoundManager::SetGroupVolume(uint32_t key, int32_t volume)
{
    if (StreamGroup* g = FindGroup(key))
        g->volume = volume;
}

// Seconds at the current pitch: 44100 samples at 22050 Hz and pitch 2 give 1 second; 0 for a null
// record, no resource or no info.
float SoundManager::GetStreamDuration(const StreamRecord* r)
{
    SoundStreamInfo info = {};
    if (!r || !r->resource || !m_ops.info)
        return 0.0f;
    m_ops.info(r->resource, &info);
    float rate = (float)info.rate * r->pitch;
    return rate > 0.0f ? (float)info.samples / rate : 0.0f;
}

// A negative channel sets every channel. A fade time of 0 or less sets the level at once;
// otherwise ApplyStreamLevels moves it toward the target by 1/fadeTime per unit of frame time.
void SoundManager::SetChannelLevel(StreamRecord* r, float level, int32_t channel, float fadeTime)
{
    for (int c = 0; c < SOUND_MAX_CHANNELS; ++c)
        if (channel < 0 || channel == c)
        {
            r->channelTarget[c] = level;
            if (fadeTime <= 0.0f)
            {
                r->channelLevel[c] = level;
                r->channelRate[c] = 0.0f;
            }
            else
                r->channelRate[c] = 1.0f / fadeTime;
        }
}

// The fade time is ignored; pan is always set at once.
void SoundManager::SetChannelPan(StreamRecord* r, float pan, int32_t channel, float)
{
    for (int c = 0; c < SOUND_MAX_CHANNELS; ++c)
        if (channel < 0 || channel == c)
            r->channelPan[c] = pan;
}

// Levels step toward their targets without passing them, and a rate of 0 jumps straight there;
// only the channels the stream has are stepped.
void SoundManager::ApplyStreamLevels(StreamRecord* r)
{
    if (!r->resource)
        return;
    const float group = r->group ? (float)r->group->volume : 127.0f;
    const int32_t channels = Channels(r);
    for (int c = 0; c < channels; ++c)
    {
        float& level = r->channelLevel[c];
        float target = r->channelTarget[c];
        float step = r->channelRate[c] * RealFrameTime;
        if (level < target)
            level = std::min(target, step > 0.0f ? level + step : target);
        else if (level > target)
            level = std::max(target, step > 0.0f ? level - step : target);
    }
    // Volume is record volume × channel level × group volume × master: 1 × 0.5 × 127 × 1 gives 63
    // after truncation. A mono stream gets one call on channel -1; pan ±1 becomes ±255.
    if (m_ops.setVolume)
    {
        if (channels == 1)
            m_ops.setVolume(r->resource, (int)(r->volume * r->channelLevel[0] * group * masterVolume), 0, -1);
        else
            for (int c = 0; c < channels; ++c)
                m_ops.setVolume(r->resource, (int)(r->volume * r->channelLevel[c] * group * masterVolume),
                                (int)(r->channelPan[c] * 255.0f), c);
    }
    SoundStreamInfo info = {};
    if (m_ops.info)
        m_ops.info(r->resource, &info);
    // Frequency follows pitch, and the display's time scale when that is enabled and the record
    // has SOUND_STREAM_TIME_FACTOR.
    float hz = (float)info.rate * r->pitch;
    DisplayManager* d = GetDisplayManager();
    if (d && d->timeScaleEnabled && (r->flags & SOUND_STREAM_TIME_FACTOR))
        hz *= d->timeScale;
    if (m_ops.setFrequency)
        m_ops.setFrequency(r->resource, (uint32_t)hz);
}

void SoundManager::StreamEvent(StreamRecord* r, int32_t event, const void* data)
{
    // An event for a slot no longer in use does nothing.
    if (!r || !(r->flags & SOUND_STREAM_IN_USE))
        return;
    StreamGroup* g = r->group;
    if (event == 0)
    {
        // Event 0: the current stream goes to state 4 to fade in and is unpaused unless the group
        // is held; any other record is a next stream and waits in state 3 until StopStream
        // promotes it.
        if (g && g->current == r)
        {
            r->state = 4;
            if (g->holds == 0 && r->resource && m_ops.pause)
                m_ops.pause(r->resource, 0);
        }
        else
            r->state = 3;
    }
    else if (event == 1)
    {
        if (r->state == 0)
            return; // the manager's own stop, under way
        // End event: the stream counts as fully played and stops without a fade, requeued if it
        // carries SOUND_STREAM_REQUEUE.
        r->playedFraction = 1.0f;
        StopStream(r, 0.0f, (r->flags & SOUND_STREAM_REQUEUE) ? 1 : 0);
    }
    else if (r->callback)
        r->callback(r, event, r->argument, data);
}

void SoundManager::Advance(StreamGroup* g, StreamRecord* r, bool current)
{
    // Only the current record reads the layer's position; a negative position keeps the last one
    // and skips the level update.
    if (current && m_ops.position && r->resource)
    {
        float position = m_ops.position(r->resource);
        if (position >= 0.0f)
        {
            r->position = position;
            // Seconds are scaled by pitch: 4000 ms at pitch 2 last 2 s, so position 1 gives
            // playedFraction 0.5.
            float seconds = r->lengthMs * 0.001f / r->pitch;
            r->playedFraction = seconds > 0.0f ? position / seconds : 0.0f;
            ApplyStreamLevels(r);
        }
    }
    if (r->state == 4)
    {
        r->volume += r->fadeRate * RealFrameTime;
        if (r->fadeRate <= 0.0f || r->volume >= 1.0f)
        {
            r->volume = 1.0f;
            r->state = 6;
        }
    }
    else if (r->state == 5)
    {
        r->volume -= r->fadeRate * RealFrameTime;
        // Below 0 the record is stopped outright, then StopStream finishes it; a record requeued
        // at the current depth and waiting again raises pending, which the requeue path leaves
        // unchanged.
        if (r->volume < 0.0f)
        {
            bool requeue = (r->flags & SOUND_STREAM_REQUEUE) != 0;
            bool atDepth = r->level == g->depth;
            StopAtOnce(r);
            StopStream(r, 0.0f, requeue);
            if (requeue && atDepth && (r->flags & SOUND_STREAM_IN_USE) && r->state == 1)
                ++g->pending;
        }
    }
    else if (current && r->state == 6)
    {
        // The fade-out begins early so it ends with the stream: a 10 s stream with fadeRate 0.5
        // has fadeTime 2 and ends at position 8; a positive stopAt or stopAtFraction can end it
        // sooner.
        float fadeTime = r->fadeRate > 0.0f ? 1.0f / r->fadeRate : 0.0f;
        float remaining = r->lengthMs * 0.001f / r->pitch - r->position;
        bool looping = (r->flags & SOUND_STREAM_LOOPING) != 0;
        bool end = (r->stopAt > 0.0f && r->position >= r->stopAt) ||
                   (r->stopAtFraction > 0.0f && r->playedFraction >= r->stopAtFraction) ||
                   (!looping && r->lengthMs > 0.0f && remaining <= fadeTime);
        if (!end)
            return;
        if (!looping || (r->flags & 0x80))
        {
            // Fading modes, or a stream with another queued at its depth, fade out, with a fade
            // time of 1 when none was set; otherwise the stream is cut. A looping stream is
            // requeued instead.
            if (r->startMode == 0 || r->startMode == 1 || QueuedAtDepth(g))
                StopStream(r, fadeTime > 0.0f ? fadeTime : 1.0f, 0);
            else
                StopStream(r, 0.0f, 0);
        }
        else
            StopStream(r, 0.0f, 1); // queued again with its own parameters
    }
}

bool SoundManager::StartRecord(StreamGroup* g, StreamRecord* r)
{
    SoundStreamInfo info = {};
    if (m_ops.info)
        m_ops.info(r->resource, &info);
    // Bits 0x40, 0x100 and 0x400 of the record pass to the layer, with looping added from the
    // record or the resource.
    uint32_t playFlags = r->flags & (0x40 | 0x100 | 0x400);
    if ((r->flags & SOUND_STREAM_LOOPING) || info.looping)
        playFlags |= QS_STREAM_LOOP;
    int volume = 0;
    // Fading modes start at group volume scaled by the record's volume, 0 until Advance fades it
    // in; mode 3 starts at group volume but paused; mode 2 starts at 0 and gets its levels right
    // after the start.
    if (r->startMode == 0 || r->startMode == 1)
        volume = (int)((float)g->volume * r->volume);
    else if (r->startMode == 3)
    {
        volume = g->volume;
        playFlags |= QS_STREAM_START_PAUSED;
    }
    uint32_t rate = (uint32_t)((float)info.rate * r->pitch);
    // A failed start frees the record through StopStream from state 1, so playing is not raised.
    if (!m_ops.play || !m_ops.play(r->resource, playFlags, volume, rate, r, r->startPosition, r->extra))
    {
        r->state = 1;
        StopStream(r, 0.0f, 0);
        return false;
    }
    ++playing;
    if (r->startMode == 2)
        ApplyStreamLevels(r);
    return true;
}

void SoundManager::UpdateEmitters()
{
    Matrix44 view;
    bool haveView = m_ops.listener && m_ops.listener(&view);
    for (SoundEmitter* e : std::vector<SoundEmitter*>(emitters))
    {
        Vec4 p = {0.0f, 0.0f, 0.0f, 1.0f};
        // Distance defaults past maxDistance, so an emitter that is disabled, not positional or
        // without a position is out of range.
        float distance = e->maxDistance + 1.0f;
        if (e->enabled && (e->flags & 0x1) && e->position) // a disabled emitter counts as out of range
        {
            const Vec4& w = *e->position;
            if (haveView)
            {
                // World position times the view matrix, row-vector style with translation in row
                // 3.
                p.x = w.x * view.m[0][0] + w.y * view.m[1][0] + w.z * view.m[2][0] + view.m[3][0];
                p.y = w.x * view.m[0][1] + w.y * view.m[1][1] + w.z * view.m[2][1] + view.m[3][1];
                p.z = w.x * view.m[0][2] + w.y * view.m[1][2] + w.z * view.m[2][2] + view.m[3][2];
            }
            else
                p = w;
            distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        }
        if (distance < e->maxDistance)
        {
            // Linear falloff between the two distances: min 10, max 50 and distance 30 give
            // (30−50)/(10−50) = 0.5; within min the gain is 1.
            float gain = distance <= e->minDistance
                             ? 1.0f
                             : (distance - e->maxDistance) / (e->minDistance - e->maxDistance);
            float level = gain * e->volume * e->volumeFactor * e->secondVolume;
            if (!(e->flags & 0x2))
            {
                // With flag 0x40 an emitter reuses the record of another playing emitter of the
                // same sound instead of starting its own.
                SoundEmitter* other = (e->flags & 0x40) ? FindEmitterBySound(e->soundKey, e) : nullptr;
                if (other && other->record && (other->flags & 0x2))
                {
                    e->shared = other;
                    e->record = other->record;
                }
                else
                {
                    StreamGroup* g = FindGroup(e->groupKey);
                    StreamRecord* r = g ? FreeSlot() : nullptr;
                    void* resource = m_ops.find ? m_ops.find(e->soundKey) : nullptr;
                    // Without a slot, group or resource the emitter stays not playing and is tried
                    // again on the next update.
                    if (!r || !resource)
                        continue;
                    StopGroup(e->groupKey, 0.0f);
                    *r = StreamRecord{};
                    r->resource = resource;
                    r->group = g;
                    r->level = g->depth;
                    r->state = 1;
                    r->volume = 1.0f;
                    r->pitch = 1.0f;
                    // Flag 0x80 starts paused as mode 3, else at once as mode 2; the record loops,
                    // goes straight to state 6 and becomes current if the group has none.
                    r->startMode = (e->flags & 0x80) ? 3 : 2;
                    r->flags = SOUND_STREAM_IN_USE | SOUND_STREAM_LOOPING;
                    SoundStreamInfo info = {};
                    if (m_ops.info)
                        m_ops.info(resource, &info);
                    r->lengthMs = info.rate ? (float)info.samples * 1000.0f / (float)info.rate : 0.0f;
                    if (!g->current)
                        g->current = r;
                    r->state = 6;
                    if (!StartRecord(g, r))
                        continue;
                    e->record = r;
                    e->shared = nullptr;
                }
                // Every channel is silenced, then only the emitter's channel gets its level, so
                // each emitter sounds on one channel of the stream.
                SetChannelLevel(e->record, 0.0f, -1, 0.0f);
                SetChannelLevel(e->record, level, e->channel, 0.0f);
                e->flags |= 0x2;
            }
            else if (e->record)
            {
                if (e->flags & 0x4)
                    SetChannelLevel(e->record, level, e->channel, 0.0f);
                if (e->flags & 0x8)
                {
                    // Pan from direction: atan2(x, z) wrapped into 0..2π; a source straight to the
                    // right (x>0, z=0) has angle π/2 and pan 1, one straight ahead pans 0.
                    float angle = std::atan2(p.x, p.z);
                    if (angle < 0.0f)
                        angle += 6.2831855f;
                    SetChannelPan(e->record, std::sin(angle), e->channel, 0.0f);
                }
            }
        }
        else if (e->flags & 0x2)
        {
            // A sharer only silences its channel; an owner stops the record unless another playing
            // emitter still uses it. Either way, emitters sharing this one are detached.
            if (e->shared)
            {
                if (e->record)
                    SetChannelLevel(e->record, 0.0f, e->channel, 0.0f);
            }
            else if (e->record)
            {
                bool used = false;
                for (SoundEmitter* o : emitters)
                    used |= o != e && o->record == e->record && (o->flags & 0x2);
                if (!used)
                    StopStream(e->record, 0.0f, 0);
            }
            DetachSharers(e);
            e->record = nullptr;
            e->shared = nullptr;
            e->flags &= ~0x2u;
        }
    }
}

// Fades advance first, then emitters, then queued records start within the stream limit.
void SoundManager::Update()
{
    if (!On())
        return;
    for (StreamGroup* g : std::vector<StreamGroup*>(groups))
    {
        if (g->holds > 0)
            continue;
        if (g->current)
            Advance(g, g->current, true);
        if (g->next && (g->next->state == 4 || g->next->state == 5))
            Advance(g, g->next, false);
    }
    UpdateEmitters();
    // At most 1 stream plays while loading, else 2.
    const int32_t limit = m_loading ? 1 : 2;
    StreamRecord* evict = nullptr;
    // At the limit, a primed record started but not yet heard (state 2 or 3) may be evicted to
    // make room; with none, nothing new starts this update.
    if (playing >= limit)
    {
        for (StreamRecord& r : records)
            if ((r.flags & SOUND_STREAM_IN_USE) && (r.flags & SOUND_STREAM_PRIMED) &&
                (r.state == 2 || r.state == 3))
            {
                evict = &r;
                break;
            }
        if (!evict)
            return;
    }
    for (StreamGroup* g : std::vector<StreamGroup*>(groups))
    {
        // A group starts at most one record per update, and only when it has no next and is not
        // held.
        if (g->pending <= 0 || g->next || g->holds > 0)
            continue;
        StreamRecord* r = QueuedAtDepth(g);
        if (!r)
            continue;
        int32_t state = 0;
        switch (r->startMode)
        {
        // Mode 0 crossfades: it becomes next while the current fades out, current when there is
        // none, and otherwise waits.
        case 0:
            if (g->current && g->current->state == 5)
                g->next = r;
            else if (!g->current)
                g->current = r;
            else
                continue;
            state = 4;
            break;
        case 1:
        case 2:
            // Modes 1 and 2 wait until the group has no current.
            if (g->current)
                continue;
            g->current = r;
            state = r->startMode == 1 ? 4 : 6;
            break;
        default:
            if (!g->current)
                g->current = r;
            else
                g->next = r;
            // Mode 3 and any other mode start in state 2 and move on through the layer's event 0.
            state = 2;
            break;
        }
        if (evict)
        {
            // The evicted record is requeued, not freed, and only once, just before the first
            // start.
            StopStream(evict, 0.0f, 1);
            evict = nullptr;
        }
        --g->pending;
        r->state = state;
        if (!StartRecord(g, r))
            continue;
        // A hold is taken only after a successful start.
        if (r->flags & SOUND_STREAM_HOLD_GROUP)
            HoldGroup(g->key);
        if (playing >= limit)
            break;
    }
}

SoundEmitter* SoundManager::AddEmitter(const Vec4* position, uint32_t soundKey, uint32_t groupKey,
                                       int32_t channel, float minDistance, float maxDistance)
{
    auto* e = new SoundEmitter{};
    e->position = position;
    e->volume = 1.0f;
    e->volumeFactor = 1.0f;
    e->minDistance = minDistance;
    e->maxDistance = maxDistance;
    e->soundKey = soundKey;
    e->groupKey = groupKey;
    e->channel = channel;
    // Flag 0x1 only with a position; 0x4 always, so the level follows distance each update.
    e->flags = (position ? 0x1u : 0u) | 0x4u;
    emitters.push_back(e);
    return e;
}

SoundEmitter* SoundManager::StartEmitter(const Vec4* position, uint32_t streamHash, uint32_t bankHash,
                                         int32_t mode, float minDistance, float maxDistance)
{
    if (!On() || !streamHash || !(m_ops.find && m_ops.find(streamHash)))
        return nullptr;
    // The mode is clamped to a channel: 9 gives 7, −1 gives 0.
    const int32_t channel = mode < 0 ? 0 : (mode >= SOUND_MAX_CHANNELS ? SOUND_MAX_CHANNELS - 1 : mode);
    return AddEmitter(position, streamHash, bankHash, channel, minDistance, maxDistance);
}

// Sharers lose their borrowed record and playing flag, so the next update starts or shares again.
void SoundManager::DetachSharers(SoundEmitter* e)
{
    for (SoundEmitter* o : emitters)
        if (o->shared == e)
        {
            o->shared = nullptr;
            o->record = nullptr;
            o->flags &= ~0x2u;
        }
}

void SoundManager::RemoveEmitter(SoundEmitter* e)
{
    auto it = std::find(emitters.begin(), emitters.end(), e);
    if (it == emitters.end())
        return;
    // Only an emitter that owns its playing record stops it.
    if ((e->flags & 0x2) && !e->shared && e->record)
        StopStream(e->record, 0.0f, 0);
    DetachSharers(e);
    emitters.erase(it);
    delete e;
}

SoundEmitter* SoundManager::FindEmitterBySound(uint32_t key, const SoundEmitter* except)
{
    for (SoundEmitter* e : emitters)
        if (e != except && e->soundKey == key)
            return e;
    return nullptr;
}

// records is emptied too, so QueueStream finds no slot until Init runs again.
void SoundManager::Shutdown()
{
    for (StreamRecord& r : records)
        if (r.flags & SOUND_STREAM_IN_USE)
        {
            StopAtOnce(&r);
            FreeRecord(&r);
        }
    for (SoundEmitter* e : emitters)
        delete e;
    emitters.clear();
    for (StreamGroup* g : groups)
        delete g;
    groups.clear();
    records.clear();
    playing = 0;
}

SoundManager* GetSoundManager()
{
    return g_soundManager;
}

void CreateSoundManager()
{
    // Any existing manager is destroyed first; the release listener passes every released stream
    // to ForgetStream.
    DestroySoundManager();
    g_soundManager = new SoundManager();
    qsSetAudioStreamReleaseListener(
        [](AudioStreamHeader* header)
        {
            if (g_soundManager)
                g_soundManager->ForgetStream(static_cast<QkResourceRecord*>(header));
        });
}

void DestroySoundManager()
{
    // The listener is cleared before the delete, so a release during teardown cannot reach the
    // freed manager.
    qsSetAudioStreamReleaseListener(nullptr);
    delete g_soundManager;
    g_soundManager = nullptr;
}
