// The video-stream group manager.
#include "app/managers/VideoStreamManager.h"

#include "app/StartupOptions.h"
#include "app/managers/DisplayManager.h"
#include "app/managers/StreamGroups.h"
#include "display/qdVideo.h"
#include "kernel/qkNameHash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Shared by the create, destroy and get functions; null until CreateVideoStreamManager runs.
VideoStreamManager* g_videoManager = nullptr;

void VideoLayerClose(void* stream)
{
    qdVideoCloseStream(static_cast<VideoStream*>(stream));
}
void VideoLayerPause(void* stream, int paused)
{
    qdVideoPause(static_cast<VideoStream*>(stream), paused);
}
// Any non-null stream counts as playing; Advance uses this to add play time.
int VideoLayerPlaying(void* stream)
{
    return stream != nullptr;
}
} // namespace

VideoStreamManager::VideoStreamManager() : m_ops{VideoLayerClose, VideoLayerPause, VideoLayerPlaying} {}

VideoStreamManager::~VideoStreamManager()
{
    // Only records in use have their streams closed; groups are then deleted without their records
    // being stopped.
    for (VideoRecord& r : records)
        if (r.flags & STREAM_IN_USE)
            Close(&r);
    for (VideoGroup* g : groups)
        delete g;
}

void VideoStreamManager::Init()
{
    Init(StartupOptionInt("maxstreams"));
}

void VideoStreamManager::Init(int32_t count)
{
    // A count of zero or below leaves no records. The playing count is reset, but the groups are
    // kept.
    records.assign(count > 0 ? (size_t)count : 0, VideoRecord{});
    playing = 0;
}

uint32_t VideoStreamManager::GroupKey(const char* name)
{
    // A null name gives key 0.
    return name ? qkCrc32(name, strlen(name)) : 0;
}

VideoGroup* VideoStreamManager::FindGroup(uint32_t key)
{
    return FindStreamGroup(groups, key);
}

void VideoStreamManager::Close(VideoRecord* r)
{
    // The stream is forgotten even when no close operation is set.
    if (r->stream && m_ops.close)
        m_ops.close(r->stream);
    r->stream = nullptr;
}

void VideoStreamManager::Pause(VideoGroup* g)
{
    // holds counts nested pauses: only the step from 0 to 1 pauses the current stream, and
    // ResumeGroup resumes it when the count returns to 0.
    if (++g->holds == 1 && g->current && g->current->stream && m_ops.pause)
        m_ops.pause(g->current->stream, 1);
}

void VideoStreamManager::Recount(VideoGroup* g)
{
    // pending becomes the number of queued records at the group's present depth, and counting them
    // clears their requeue flag.
    g->pending = 0;
    for (VideoRecord& r : records)
        if ((r.flags & STREAM_IN_USE) && r.group == g && r.state == STREAM_QUEUED && r.level == g->depth)
        {
            ++g->pending;
            r.flags &= ~STREAM_REQUEUE;
        }
}

void VideoStreamManager::FreeRecord(VideoRecord* r)
{
    // A record leaving while its video still runs closes it, so no stream is left without an owner.
    Close(r);
    *r = VideoRecord{};
}

int VideoStreamManager::StopRecord(VideoRecord* r, float fadeTime, int32_t requeue)
{
    // m_stopping blocks re-entry, so a StopRecord reached from a callback during a stop answers 0.
    if (!r || m_stopping || !(r->flags & STREAM_IN_USE))
        return 0;
    m_stopping = true;
    if (requeue)
        r->flags |= STREAM_REQUEUE;
    else
        r->flags &= ~STREAM_REQUEUE;
    switch (r->state)
    {
    case STREAM_FREE:
    case STREAM_QUEUED:
        Close(r);
        break;
    case STREAM_STARTED_PAUSED:
    case STREAM_WAITING:
        Close(r);
        --playing;
        r->state = STREAM_FREE;
        break;
    case STREAM_PLAYING:
        // With a fade the record only starts fading out and returns; Advance stops it for good
        // once the volume drops below 0. Example: fadeTime 0.5 gives rate 2, about half a second
        // of frames.
        if (fadeTime > 0.0f)
        {
            r->state = STREAM_FADING_OUT;
            r->fadeRate = 1.0f / fadeTime;
            m_stopping = false;
            return 1;
        }
        Close(r);
        --playing;
        r->state = STREAM_FREE;
        break;
    default: // fading in or out: left to run
        break;
    }
    VideoGroup* g = r->group;
    // When the current record stops while the next waits, the next starts fading in, unless the
    // current held the group; then the group is paused once and the hold flag cleared.
    if (g && g->current == r && g->next && g->next->state == STREAM_WAITING)
    {
        if (r->flags & STREAM_HOLD_GROUP)
        {
            Pause(g);
            r->flags &= ~STREAM_HOLD_GROUP;
        }
        else
            g->next->state = STREAM_FADING_IN;
    }
    if (r->callback)
        r->callback(r, 0, r->argument);
    // A requeued record becomes queued again only if it was current or next; a next record moves
    // up into current.
    if (r->flags & STREAM_REQUEUE)
    {
        if (g && LeaveStreamGroupPair(g, r))
            r->state = STREAM_QUEUED;
    }
    else
    {
        // A freed record outside the pair lowers pending by one when pending is above 0.
        if (g && !LeaveStreamGroupPair(g, r) && g->pending > 0)
            --g->pending;
        FreeRecord(r);
    }
    m_stopping = false;
    return 1;
}

VideoGroup* VideoStreamManager::PushGroup(const char* name, float fadeTime, int32_t)
{
    uint32_t key = GroupKey(name);
    if (VideoGroup* g = FindGroup(key))
    {
        // Pushing an existing group raises its depth and stops its pair with requeue; a waiting
        // next record makes the current stop without a fade. Recount then counts queued records at
        // the new depth.
        ++g->depth;
        bool hadNext = g->next != nullptr;
        bool nextWaiting = hadNext && g->next->state == STREAM_WAITING;
        if (g->next)
            StopRecord(g->next, 0.0f, 1);
        if (g->current)
            StopRecord(g->current, nextWaiting ? 0.0f : fadeTime, 1);
        Recount(g);
        return g;
    }
    // A new group starts at depth 1 and volume 127 with no holds.
    auto* g = new VideoGroup{};
    snprintf(g->name, sizeof(g->name), "%s", name ? name : "");
    g->key = key;
    g->depth = 1;
    g->volume = 127;
    groups.push_back(g);
    return g;
}

void VideoStreamManager::StopGroup(uint32_t key, float fadeTime)
{
    VideoGroup* g = FindGroup(key);
    if (!g)
        return;
    // Only records at the current depth stop, with the given fade and no requeue; holds drop to 0
    // without a paused stream being resumed.
    for (VideoRecord& r : records)
        if ((r.flags & STREAM_IN_USE) && r.group == g && r.level == g->depth)
            StopRecord(&r, fadeTime, 0);
    g->holds = 0;
}

void VideoStreamManager::PopGroup(uint32_t key, float fadeTime)
{
    VideoGroup* g = FindGroup(key);
    if (!g)
        return;
    StopGroup(key, fadeTime);
    // The depth drops and the pair is clamped to it; while the depth stays above 0, pending is
    // recounted at that depth.
    --g->depth;
    ClampStreamGroupPair(g);
    if (g->depth > 0)
    {
        Recount(g);
        return;
    }
    // Records still fading in the group go with it.
    for (VideoRecord& r : records)
        if ((r.flags & STREAM_IN_USE) && r.group == g)
        {
            if (r.state >= STREAM_STARTED_PAUSED)
                --playing;
            FreeRecord(&r);
        }
    groups.erase(std::find(groups.begin(), groups.end(), g));
    delete g;
}

void VideoStreamManager::PauseGroup(const char* name)
{
    if (VideoGroup* g = FindGroup(GroupKey(name)))
        Pause(g);
}

int VideoStreamManager::ResumeGroup(const char* name)
{
    VideoGroup* g = FindGroup(GroupKey(name));
    // Answers 0 for a missing group or one that is not held.
    if (!g || g->holds == 0)
        return 0;
    if (--g->holds == 0 && g->current && g->current->stream && m_ops.pause)
        m_ops.pause(g->current->stream, 0);
    return 1;
}

void VideoStreamManager::PopAllGroups(float fadeTime)
{
    // Keys are copied first because PopGroup can erase entries from groups.
    std::vector<uint32_t> keys;
    for (VideoGroup* g : groups)
        keys.push_back(g->key);
    for (uint32_t key : keys)
        PopGroup(key, fadeTime);
}

VideoRecord* VideoStreamManager::FindQueuedRecord(uint32_t key)
{
    VideoGroup* g = FindGroup(key);
    return g ? QueuedAtDepth(g) : nullptr;
}

VideoRecord* VideoStreamManager::QueuedAtDepth(VideoGroup* g)
{
    for (VideoRecord& r : records)
        if ((r.flags & STREAM_IN_USE) && r.group == g && r.state == STREAM_QUEUED && r.level == g->depth)
            return &r;
    return nullptr;
}

void VideoStreamManager::Advance(VideoRecord* r, VideoGroup* g, bool current)
{
    // Play time grows only for the current record while it fades in and its stream reports
    // playing.
    if (current && r->stream && m_ops.playing && r->state == STREAM_FADING_IN && m_ops.playing(r->stream))
        r->playTime += RealFrameTime;
    if (r->state == STREAM_FADING_IN)
    {
        r->volume += r->fadeRate * RealFrameTime;
        // A rate of zero or below completes the fade at once.
        if (r->fadeRate <= 0.0f || r->volume >= 1.0f)
        {
            r->volume = 1.0f;
            r->state = STREAM_PLAYING;
        }
    }
    else if (r->state == STREAM_FADING_OUT)
    {
        r->volume -= r->fadeRate * RealFrameTime;
        if (r->volume < 0.0f)
        {
            // Requeue and depth are read before the stop changes the record; a record requeued at
            // the group's depth is counted pending here, since StopRecord does not count it.
            bool requeue = (r->flags & STREAM_REQUEUE) != 0;
            bool atDepth = r->level == g->depth;
            Close(r);
            --playing;
            r->state = STREAM_FREE;
            // With the state already free, StopRecord only closes, so playing is not lowered
            // twice.
            StopRecord(r, 0.0f, requeue);
            if (requeue && atDepth && (r->flags & STREAM_IN_USE) && r->state == STREAM_QUEUED)
                ++g->pending;
        }
    }
    else if (current && r->state == STREAM_PLAYING && !(r->flags & STREAM_LOOPING))
    {
        // A non-looping current record fades out when its own start mode is 0, or when no next is
        // set and the queued record at this depth has start mode 0. A rate of 0 or below becomes
        // 1, about one second.
        VideoRecord* queued = g->next ? nullptr : QueuedAtDepth(g);
        if (r->startMode == 0 || (queued && queued->startMode == 0))
        {
            r->state = STREAM_FADING_OUT;
            if (r->fadeRate <= 0.0f)
                r->fadeRate = 1.0f;
        }
    }
}

void VideoStreamManager::Update()
{
    for (VideoGroup* g : std::vector<VideoGroup*>(groups))
    {
        // Held groups neither fade nor advance.
        if (g->holds > 0)
            continue;
        if (g->current)
            Advance(g->current, g, true);
        if (g->next && (g->next->state == STREAM_FADING_IN || g->next->state == STREAM_FADING_OUT))
            Advance(g->next, g, false);
    }
    // At most 3 records play while loading and 4 otherwise. At the limit, a start needs the first
    // primed record that is started-paused or waiting to evict; without one the update ends.
    const int32_t limit = m_loading ? 3 : 4;
    VideoRecord* evict = nullptr;
    if (playing >= limit)
    {
        for (VideoRecord& r : records)
            if ((r.flags & STREAM_IN_USE) && (r.flags & STREAM_PRIMED) &&
                (r.state == STREAM_STARTED_PAUSED || r.state == STREAM_WAITING))
            {
                evict = &r;
                break;
            }
        if (!evict)
            return;
    }
    for (VideoGroup* g : std::vector<VideoGroup*>(groups))
    {
        if (g->pending <= 0 || g->next)
            continue;
        VideoRecord* r = QueuedAtDepth(g);
        // Held groups start only mode-2 records, and a primed record cannot start while an
        // eviction is pending.
        if (!r || (g->holds > 0 && r->startMode != 2) || (evict && (r->flags & STREAM_PRIMED)))
            continue;
        bool started = false;
        // Mode 1 plays at once, but only with no current record; mode 2 starts paused as current
        // or next; mode 0 fades in, but only with no current record.
        if (r->startMode == 1 && !g->current)
        {
            g->current = r;
            r->state = STREAM_PLAYING;
            started = true;
        }
        else if (r->startMode == 2)
        {
            if (!g->current)
                g->current = r;
            else
                g->next = r;
            r->state = STREAM_STARTED_PAUSED;
            started = true;
        }
        else if (r->startMode == 0 && !g->current)
        {
            g->current = r;
            r->state = STREAM_FADING_IN;
            started = true;
        }
        if (!started)
            continue;
        if (evict)
        {
            // The evicted record is stopped with requeue, at most one per update.
            StopRecord(evict, 0.0f, 1);
            evict = nullptr;
        }
        ++playing;
        --g->pending;
        if (r->flags & STREAM_HOLD_GROUP)
            Pause(g);
        // Starting stops once the limit is reached again.
        if (playing >= limit)
            break;
    }
}

VideoStreamManager* GetVideoStreamManager()
{
    return g_videoManager;
}

void CreateVideoStreamManager()
{
    // Any existing manager is destroyed first, so only one exists at a time.
    DestroyVideoStreamManager();
    g_videoManager = new VideoStreamManager();
}

void DestroyVideoStreamManager()
{
    delete g_videoManager;
    g_videoManager = nullptr;
}
