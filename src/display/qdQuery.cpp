// Occlusion queries and GPU timers.
#include "display/qdQuery.h"

#include "display/qdDisplayState.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstring>
#include <new>

namespace
{
// Sentinel of a circular doubly linked list, in field order keep, pixels, next, prev, flags,
// query, frame. When the list is empty, next and prev point back at the sentinel. New records are
// linked just before it, at the tail. Every walk stops when it comes back to it.
OcclusionQuery g_queries = {0, 0, &g_queries, &g_queries, 0, 0, 0}; // sentinel
// Two timer blocks of g_timerCount records each. g_current picks the block being filled this
// frame, and g_inUse counts the records claimed in each block.
GpuTimer* g_blocks[2] = {};
uint32_t g_inUse[2] = {};
uint32_t g_current = 0;
// Records per block. The count survives qdFreeGpuTimers, so the next qdCreateGpuTimers allocates
// the same number; a new count takes effect only then.
uint32_t g_timerCount = 16;
uint64_t g_frequency = 0;
// Bounds ReadQuery's retries, so a query that never becomes ready gives up after 1000 non-flushing
// polls instead of blocking forever.
constexpr uint32_t kPolls = 1000;

plGfxDevice* QueryDevice()
{
    // Null when there is no device or it is not yet created, so each caller skips its device calls
    // before creation and after loss.
    return qdDisplay.device && qdDisplay.device->IsCreated() ? qdDisplay.device : nullptr;
}

// Flushes, then polls a bounded number of times while the device says "not ready".
bool ReadQuery(plGfxDevice* d, plGfxHandle q, uint64_t* out)
{
    // The first read flushes so the query reaches the GPU. A result of 1 means data, 0 means not
    // ready and polls again, and any other result ends the loop and reports failure.
    int r = d->GetQueryData(q, out, 8, true);
    for (uint32_t i = 0; r == 0 && i < kPolls; ++i)
        r = d->GetQueryData(q, out, 8, false);
    return r == 1;
}

void ReleaseTimerQueries()
{
    plGfxDevice* d = qdDisplay.device;
    // Handles are zeroed even without a device, so a later CreateTimerQueries starts from empty
    // records.
    for (GpuTimer* block : g_blocks)
        if (block)
            for (uint32_t i = 0; i < g_timerCount; ++i)
            {
                if (d && block[i].beginQuery)
                    d->ReleaseQuery(block[i].beginQuery);
                if (d && block[i].endQuery)
                    d->ReleaseQuery(block[i].endQuery);
                block[i].beginQuery = block[i].endQuery = 0;
            }
}

bool CreateTimerQueries()
{
    plGfxDevice* d = QueryDevice();
    if (!d)
        return false;
    // Stops at the first failed creation and leaves the pairs made before it; those are released
    // by the next free or suspend.
    for (GpuTimer* block : g_blocks)
        for (uint32_t i = 0; block && i < g_timerCount; ++i)
        {
            block[i].beginQuery = d->CreateQuery(plGfxQueryKind::Timestamp);
            block[i].endQuery = d->CreateQuery(plGfxQueryKind::Timestamp);
            if (!block[i].beginQuery || !block[i].endQuery)
                return false;
        }
    return true;
}
} // namespace

OcclusionQuery* qdCreateOcclusionQuery(int mustBeZero)
{
    plGfxDevice* d = QueryDevice();
    // Any non-zero argument refuses the request, as does a missing device.
    if (mustBeZero || !d)
        return nullptr;
    auto* q = new (std::nothrow) OcclusionQuery();
    if (!q)
        return nullptr;
    q->frame = qdDisplay.frameCounter;
    q->query = d->CreateQuery(plGfxQueryKind::Occlusion);
    if (!q->query)
    {
        delete q;
        return nullptr;
    }
    // Tail insert before the sentinel. For an empty list, q.prev and q.next both become the
    // sentinel, and the sentinel's next and prev become q.
    q->prev = g_queries.prev;
    q->next = &g_queries;
    g_queries.prev->next = q;
    g_queries.prev = q;
    return q;
}

void qdBeginOcclusionQuery(OcclusionQuery* q)
{
    if (q && q->query && QueryDevice())
        QueryDevice()->IssueQuery(q->query, true);
}

void qdEndOcclusionQuery(OcclusionQuery* q)
{
    if (!q || !q->query || !QueryDevice())
        return;
    QueryDevice()->IssueQuery(q->query, false);
    // Bit 0 lets qdOcclusionQueryReady read the result; the frame stamp records the end.
    q->flags |= 1;
    q->frame = qdDisplay.frameCounter;
}

int qdOcclusionQueryReady(OcclusionQuery* q)
{
    if (!q || !(q->flags & 1) || !q->query)
        return 0;
    plGfxDevice* d = QueryDevice();
    uint64_t pixels = 0;
    // With no device, r is -1. That counts as finished: bit 0 is cleared and 1 is returned, but
    // pixels keeps its last value. A result of 0 keeps bit 0 set so a later call tries again.
    const int r = d ? d->GetQueryData(q->query, &pixels, 8, false) : -1;
    if (r == 0)
        return 0;
    if (r == 1)
        q->pixels = static_cast<uint32_t>(pixels);
    q->flags &= ~1u;
    return 1;
}

void qdDestroyOcclusionQuery(OcclusionQuery* q)
{
    if (!q)
    {
        // Removes the head record repeatedly until only the sentinel remains; the sentinel itself
        // is never deleted.
        while (g_queries.next != &g_queries)
            qdDestroyOcclusionQuery(g_queries.next);
        return;
    }
    if (q == &g_queries)
        return;
    q->prev->next = q->next;
    q->next->prev = q->prev;
    if (q->query && qdDisplay.device)
        qdDisplay.device->ReleaseQuery(q->query);
    delete q;
}

void qdSuspendOcclusionQueries()
{
    // Before a reset, device queries are released but the records stay linked so Resume can
    // recreate them. Any pending results are dropped.
    for (OcclusionQuery* q = g_queries.next; q != &g_queries; q = q->next)
    {
        if (q->query && qdDisplay.device)
            qdDisplay.device->ReleaseQuery(q->query);
        q->query = 0;
        q->flags &= ~1u;
    }
}

void qdResumeOcclusionQueries()
{
    plGfxDevice* d = QueryDevice();
    for (OcclusionQuery* q = g_queries.next; q != &g_queries; q = q->next)
    {
        q->frame = qdDisplay.frameCounter;
        // Records with keep set stay at query 0, so Begin, End and Ready skip them.
        if (!q->keep && d)
            q->query = d->CreateQuery(plGfxQueryKind::Occlusion);
    }
}

uint32_t qdOcclusionQueryCount()
{
    uint32_t n = 0;
    for (OcclusionQuery* q = g_queries.next; q != &g_queries; q = q->next)
        ++n;
    return n;
}

int qdCreateGpuTimers()
{
    if (g_blocks[0] || g_blocks[1])
        qdFreeGpuTimers();
    // Runs after the old blocks are freed, so a count of 0 or above 1024 leaves no blocks and the
    // timers off.
    if (g_timerCount == 0 || g_timerCount > 1024)
        return 0;
    for (uint16_t b = 0; b < 2; ++b)
    {
        // Value-initialised, so flags, times and handles start at zero.
        g_blocks[b] = new (std::nothrow) GpuTimer[g_timerCount]();
        if (!g_blocks[b])
        {
            qdFreeGpuTimers();
            return 0;
        }
        for (uint32_t i = 0; i < g_timerCount; ++i)
            g_blocks[b][i].index = static_cast<uint16_t>(i), g_blocks[b][i].block = b;
        g_inUse[b] = 0;
    }
    g_current = 0;
    plGfxDevice* d = QueryDevice();
    if (!d)
        return 0;
    // A test timestamp query checks for support. On this or any later failure, the blocks stay
    // allocated without queries, and callers check the handles before issuing.
    plGfxHandle test = d->CreateQuery(plGfxQueryKind::Timestamp);
    if (!test)
        return 0;
    d->ReleaseQuery(test);
    plGfxHandle f = d->CreateQuery(plGfxQueryKind::TimestampFrequency);
    if (!f)
        return 0;
    uint64_t frequency = 0;
    // The frequency query is only ended, then read through ReadQuery's flush and polls. A
    // frequency of zero counts as failure.
    d->IssueQuery(f, false);
    const bool read = ReadQuery(d, f, &frequency);
    d->ReleaseQuery(f);
    if (!read || !frequency)
        return 0;
    g_frequency = frequency;
    return CreateTimerQueries() ? 1 : 0;
}

// The count is kept, so that a device created again times its frames too.
void qdFreeGpuTimers()
{
    ReleaseTimerQueries();
    for (GpuTimer*& block : g_blocks)
    {
        delete[] block;
        block = nullptr;
    }
    g_inUse[0] = g_inUse[1] = 0;
}

GpuTimer* qdGpuTimer(const char* name)
{
    // Searches only the current block. It first looks for an in-use record with the same name
    // hash, so a name asked for twice in a frame gets one record. Otherwise it claims and counts
    // the first free record. It returns null when every record is in use under other names.
    GpuTimer* block = g_blocks[g_current];
    if (!block || !name)
        return nullptr;
    const uint32_t h = qkNameHash(name);
    GpuTimer* t = nullptr;
    for (uint32_t i = 0; i < g_timerCount && !t; ++i)
        if ((block[i].flags & QD_GPU_TIMER_IN_USE) && block[i].nameHash == h)
            t = &block[i];
    for (uint32_t i = 0; i < g_timerCount && !t; ++i)
        if (!(block[i].flags & QD_GPU_TIMER_IN_USE))
        {
            t = &block[i];
            t->flags |= QD_GPU_TIMER_IN_USE;
            ++g_inUse[g_current];
        }
    if (!t)
        return nullptr;
    t->frame = qdDisplay.frameCounter;
    t->nameHash = h;
    std::strncpy(t->name, name, 31);
    t->name[31] = 0;
    return t;
}

void qdSwitchGpuTimerBlock()
{
    // Blocks alternate 0, 1, 0, and so on. The newly current block's records lose their low four
    // flag bits, which frees them and drops their valid bit; their query handles are kept.
    g_current = (g_current + 1) % 2;
    if (GpuTimer* block = g_blocks[g_current])
        for (uint32_t i = 0; i < g_timerCount; ++i)
            block[i].flags &= ~0xFu;
    g_inUse[g_current] = 0;
}

void qdCollectGpuTimers()
{
    GpuTimer* block = g_blocks[g_current];
    plGfxDevice* d = QueryDevice();
    if (!block || !d || !g_inUse[g_current])
        return;
    for (uint32_t i = 0; i < g_timerCount; ++i)
    {
        GpuTimer& t = block[i];
        if (!(t.flags & QD_GPU_TIMER_IN_USE) || !t.beginQuery || !t.endQuery)
            continue;
        // Both reads must succeed for the valid bit; if either fails, both times are zeroed. Each
        // read may poll up to 1000 times.
        if (ReadQuery(d, t.beginQuery, &t.beginTime) && ReadQuery(d, t.endQuery, &t.endTime))
            t.flags |= QD_GPU_TIMER_VALID;
        else
            t.beginTime = t.endTime = 0;
    }
}

void qdSuspendGpuTimers()
{
    ReleaseTimerQueries();
}

void qdResumeGpuTimers()
{
    // Recreates only when both blocks exist, and a failure goes unreported.
    if (g_blocks[0] && g_blocks[1])
        CreateTimerQueries();
}

uint32_t qdGpuTimerCount()
{
    return g_timerCount;
}

void qdSetGpuTimerCount(uint32_t count)
{
    g_timerCount = count;
}

uint32_t qdGpuTimerBlock()
{
    return g_current;
}

uint32_t qdGpuTimersInUse()
{
    return g_inUse[g_current];
}

uint64_t qdGpuTimerFrequency()
{
    return g_frequency;
}

void qdGpuTimersBeforePresent()
{
    // The end timestamp of the current block's "_frame" record, issued just before Present.
    GpuTimer* t = g_blocks[g_current] ? qdGpuTimer("_frame") : nullptr;
    if (t && t->endQuery && QueryDevice())
        QueryDevice()->IssueQuery(t->endQuery, false);
}

void qdGpuTimersAfterPresent()
{
    if (!g_blocks[g_current])
        return;
    // Reads the block whose "_frame" just ended, then switches so the next frame begins "_frame"
    // in the other block. The pair of blocks alternates frame by frame.
    qdCollectGpuTimers();
    qdSwitchGpuTimerBlock();
    GpuTimer* t = qdGpuTimer("_frame");
    if (t && t->beginQuery && QueryDevice())
        QueryDevice()->IssueQuery(t->beginQuery, false);
}
