// Ring buffers: background file fills through the file system, consumer reads, producer writes.
#include "kernel/services/qkRingBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"

namespace
{
// Each ring's event name takes a distinct number from this counter; because of fetch_add(1) + 1
// the first ring is named "_RingBuffer00000001".
std::atomic<uint32_t> g_ringCounter{0};
std::mutex g_releasedLock;
// Rings handed to qkRingBufferRelease wait here, guarded by g_releasedLock, until no read they
// queued is still counted.
std::vector<RingBuffer*> g_released;
// A reader blocked on an empty ring calls this between its 1 ms sleeps; when it is null the reader
// only sleeps.
std::atomic<void (*)()> g_serviceHook{nullptr};

uint64_t NowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Rates are recomputed only once more than 500 ms have passed; until then the byte counts keep
// adding up. Rate is bytes since the last measure * 1000 / elapsed ms, so 300000 bytes over 600 ms
// gives 500000. Fill level and its peak are tracked only for write-fed rings.
void UpdateStats(RingBuffer* r)
{
    uint64_t now = NowMs();
    uint64_t elapsed = now - r->lastMeasureMs;
    if (elapsed <= 500)
        return;
    r->readRate = r->readSince * 1000 / elapsed;
    r->readPeak = std::max(r->readPeak, r->readRate);
    if (r->flags & QK_RING_WRITE_FED)
    {
        r->writeRate = r->writeSince * 1000 / elapsed;
        r->writePeak = std::max(r->writePeak, r->writeRate);
        r->fill = r->totalWritten - r->totalRead;
        r->fillPeak = std::max(r->fillPeak, r->fill);
    }
    r->readSince = r->writeSince = 0;
    r->lastMeasureMs = now;
}

// Rounds up to whole blocks: a total of 10000 with blockSize 4096 gives 3. A negative total means
// the length is unknown, and UINT64_MAX keeps every end-of-stream test from firing.
uint64_t StreamBlocks(const RingBuffer* r)
{
    return r->total < 0 ? UINT64_MAX : (uint64_t(r->total) + r->blockSize - 1) / r->blockSize;
}

// Completion callback for each queued read. The first file handle a read opens is kept so that
// later reads from Fill reuse it. A failed or cancelled read gives back its inFlight count without
// adding data, and only a failure sets QK_RING_READ_FAILED. A success consumes readSizes[0] and
// treats completions as arriving in queue order: slot 1 moves down to slot 0.
void OnReadDone(const char*, const char*, const QkFileCompletion& block, void* user)
{
    auto* r = static_cast<RingBuffer*>(user);
    {
        std::lock_guard<std::recursive_mutex> lock(r->lock);
        if (block.file)
        {
            if (!r->file)
                r->file = block.file;
            else if (block.file != r->file)
                std::fclose(block.file); // a second read opened its own handle
        }
        if (block.status != QK_FS_DONE)
        {
            if (r->inFlight > 0)
                r->inFlight--;
            if (block.status != QK_FS_CANCELLED)
                r->flags |= QK_RING_READ_FAILED;
        }
        else if (r->inFlight > 0)
        {
            uint64_t size = r->readSizes[0];
            // A looping ring rounds a short final read up to a whole block so writeBlock stays
            // block-aligned. For example, with blockSize 4096, 1808 bytes count as 4096, and the
            // padding counts as held.
            if ((r->flags & QK_RING_LOOP) && size % r->blockSize)
                size = (size + r->blockSize - 1) / r->blockSize * r->blockSize;
            r->held = std::min(r->held + size, r->bufferSize);
            r->totalWritten += size;
            r->writeBlock = uint32_t((r->writeBlock + size / r->blockSize) % r->blockCount);
            r->readSizes[0] = r->readSizes[1];
            r->readSizes[1] = 0;
            r->inFlight--;
        }
    }
    // This counts every queued read whatever its outcome, unlike inFlight, which CancelReads
    // zeroes. Release waits for it to reach zero.
    r->outstanding--;
}
} // namespace

void qkSetRingBufferServiceHook(void (*hook)())
{
    g_serviceHook = hook;
}

// A caller's record is reset by destroying it and constructing it again in place. Otherwise the
// ring is heap-allocated and marked QK_RING_ALLOCATED so that destruction deletes it. If the event
// client cannot be registered, the call returns null and deletes only what it allocated.
RingBuffer* qkCreateRingBuffer(RingBuffer* record)
{
    RingBuffer* r = record ? record : new (std::nothrow) RingBuffer();
    if (!r)
        return nullptr;
    if (record)
    {
        r->~RingBuffer();
        new (r) RingBuffer();
    }
    else
        r->flags = QK_RING_ALLOCATED;
    std::snprintf(r->eventName, sizeof r->eventName, "_RingBuffer%08x", g_ringCounter.fetch_add(1) + 1);
    if (!qkAddFileEventClient(r->eventName, OnReadDone, r))
    {
        if (!record)
            delete r;
        return nullptr;
    }
    return r;
}

int qkRingBufferOpen(RingBuffer* r, const char* fileName, int64_t position, int64_t totalLength,
                     uint32_t blockSize, uint32_t blockCount, uint32_t refillThreshold, uint32_t refillCount,
                     uint8_t* buffer, uint32_t flags, uint32_t startBlock, int slot)
{
    if (!r || blockSize == 0 || blockCount == 0 || slot < 0 || slot >= QK_FS_SLOTS)
        return 0;
    if ((flags & QK_RING_WRITE_FED) && !buffer)
        return 0;
    std::unique_lock<std::recursive_mutex> lock(r->lock);
    // Reopening while reads are pending is refused, because their completions would write into the
    // buffer and counters being replaced here.
    if (r->inFlight > 0 || r->outstanding > 0)
    {
        qkLog("qkRingBufferOpen: %s still has reads in flight\n", r->eventName);
        return 0;
    }
    uint64_t size = uint64_t(blockSize) * blockCount;
    if (size > (1ull << 31))
        return 0;
    if (r->buffer && !(r->flags & QK_RING_CALLER_BUFFER))
        qkFreeAligned(r->buffer);
    r->buffer = nullptr;
    if (r->file)
        std::fclose(r->file);
    r->file = nullptr;
    // Only QK_RING_ALLOCATED survives a reopen; of the caller's flags, just the low four bits are
    // kept.
    uint32_t keep = r->flags & QK_RING_ALLOCATED;
    std::snprintf(r->fileName, sizeof r->fileName, "%s", fileName ? fileName : "");
    r->start = position;
    r->total = totalLength;
    r->blockSize = blockSize;
    r->blockCount = blockCount;
    r->bufferSize = size;
    r->held = r->totalRead = r->totalWritten = r->readOffset = r->writeOffset = 0;
    r->writeBlock = 0;
    r->refillThreshold = refillThreshold;
    r->refillCount = refillCount;
    r->readSizes[0] = r->readSizes[1] = 0;
    r->inFlight = 0;
    r->slot = slot;
    r->flags = keep | (flags & 0x0F);
    r->nextFileBlock = startBlock;
    // With a known length, startBlock wraps by the stream's block count: with 3 blocks, startBlock
    // 7 starts at block 1. A zero-length stream starts at 0.
    if (totalLength >= 0)
    {
        uint64_t e = StreamBlocks(r);
        r->nextFileBlock = e ? startBlock % e : 0;
    }
    r->nextFilePosition = uint64_t(blockSize) * r->nextFileBlock;
    r->lastMeasureMs = NowMs();
    r->readSince = r->writeSince = 0;
    // A caller's buffer is marked so it is never freed here; otherwise a 64-byte-aligned buffer is
    // allocated.
    if (buffer)
    {
        r->buffer = buffer;
        r->flags |= QK_RING_CALLER_BUFFER;
    }
    else if (!(r->buffer = static_cast<uint8_t*>(qkAllocAligned(size, 64))))
        return 0;
    if (flags & QK_RING_FILL_ON_OPEN)
        qkRingBufferFill(r, blockCount);
    return 1;
}

int qkRingBufferOpenForWrites(RingBuffer* ring, uint8_t* buffer, uint32_t size)
{
    // One block of size bytes, with no file and an unknown length, so data arrives only through
    // qkRingBufferWrite.
    return qkRingBufferOpen(ring, nullptr, 0, -1, size, 1, 0, 0, buffer, QK_RING_WRITE_FED, 0);
}

// Queues at most two reads per call, one for each readSizes slot, and none while any read is in
// flight. Each read is a contiguous run limited by free blocks, by the buffer's wrap point and by
// the stream's end. For example, with blockCount 8, writeBlock 6 and 4 wanted, it reads 2 blocks
// into 6-7, then 2 into 0-1.
int qkRingBufferFill(RingBuffer* r, uint32_t blocks)
{
    if (!r || (r->flags & QK_RING_WRITE_FED))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    if ((r->flags & QK_RING_ENDED) || r->inFlight > 0 || !r->buffer)
        return 0;
    // Free space counts only whole blocks; a partial block's worth of room is left unused.
    uint64_t freeBlocks = (r->bufferSize - r->held) / r->blockSize;
    uint64_t wanted = std::min<uint64_t>(blocks, freeBlocks);
    uint64_t e = StreamBlocks(r);
    bool loop = r->flags & QK_RING_LOOP;
    if (r->total >= 0)
    {
        if (r->nextFileBlock >= e && !loop)
        {
            r->flags |= QK_RING_ENDED;
            return 0;
        }
        if (e)
            r->nextFileBlock %= e;
    }
    uint32_t writeBlock = r->writeBlock;
    int queued = 0;
    while (wanted > 0 && queued < 2 && !(r->total >= 0 && r->nextFileBlock >= e))
    {
        uint64_t run = std::min<uint64_t>(wanted, r->blockCount - writeBlock);
        if (r->total >= 0)
            run = std::min<uint64_t>(run, e - r->nextFileBlock);
        uint64_t bytes = run * r->blockSize;
        uint64_t filePos = r->nextFileBlock * r->blockSize;
        // The last read asks only for the bytes that remain, yet the block slot it fills still
        // advances writeBlock by a full block.
        if (r->total >= 0 && filePos + bytes > uint64_t(r->total))
            bytes = uint64_t(r->total) - filePos; // the last block stops at the stream's end
        QkReadParams p;
        p.slot = r->slot;
        p.destination = r->buffer + uint64_t(writeBlock) * r->blockSize;
        p.destinationSize = bytes;
        p.file = r->file;
        p.fileName = r->file ? nullptr : r->fileName;
        p.value = uintptr_t(r);
        p.position = r->start + int64_t(filePos);
        p.byteCount = bytes;
        p.flags = QK_FR_CALLER_MEMORY | QK_FR_KEEP_OPEN | QK_FR_NO_SIZE_CHECK | QK_FR_COUNT_BYTES;
        p.eventName = r->eventName;
        // The read is counted before it is queued, so the count already covers it by the time it
        // can complete.
        r->outstanding++;
        if (!qkQueueRead(p))
        {
            r->outstanding--;
            return 0;
        }
        r->readSizes[queued++] = bytes;
        r->inFlight++;
        writeBlock = uint32_t((writeBlock + run) % r->blockCount);
        r->nextFileBlock += run;
        // A looping stream starts over at file block 0 once the last block has been requested.
        if (r->total >= 0 && r->nextFileBlock >= e && loop)
            r->nextFileBlock = 0;
        r->nextFilePosition = r->nextFileBlock * r->blockSize;
        wanted -= run;
    }
    if (r->total >= 0 && r->nextFileBlock >= e && !loop)
        r->flags |= QK_RING_ENDED; // the last block has been requested
    return queued;
}

// While the ring is empty but reads are pending, the lock is dropped so OnReadDone can take it. It
// returns 0 only when nothing is held and nothing is pending. Copies are split at the wrap point:
// with bufferSize 8192, readOffset 6144 and n 4096, it takes 2048 bytes from the end, then 2048
// from the start. A null destination just skips the bytes. Afterwards, if fewer than
// refillThreshold whole blocks remain, refillCount more blocks are requested.
uint64_t qkRingBufferRead(RingBuffer* r, void* destination, uint64_t length)
{
    if (!r || length == 0)
        return 0;
    std::unique_lock<std::recursive_mutex> lock(r->lock);
    while (r->held == 0 && r->inFlight > 0)
    {
        lock.unlock();
        if (auto hook = g_serviceHook.load())
            hook();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    if (r->held == 0)
        return 0;
    uint64_t n = std::min(length, r->held);
    uint64_t first = std::min(n, r->bufferSize - r->readOffset);
    if (destination)
    {
        std::memcpy(destination, r->buffer + r->readOffset, size_t(first));
        std::memcpy(static_cast<uint8_t*>(destination) + first, r->buffer, size_t(n - first));
    }
    r->readOffset = (r->readOffset + n) % r->bufferSize;
    r->held -= n;
    r->totalRead += n;
    r->readSince += n;
    UpdateStats(r);
    if (!(r->flags & QK_RING_WRITE_FED) && r->held / r->blockSize < r->refillThreshold)
        qkRingBufferFill(r, r->refillCount);
    return n;
}

// Producer side: it writes at most the free space and returns the byte count written, so a write
// can be partial. It is refused once ended or while file reads are in flight.
uint64_t qkRingBufferWrite(RingBuffer* r, const void* source, uint64_t length)
{
    if (!r)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    if ((r->flags & QK_RING_ENDED) || r->inFlight > 0 || !r->buffer)
        return 0;
    uint64_t n = std::min(length, r->bufferSize - r->held);
    uint64_t first = std::min(n, r->bufferSize - r->writeOffset);
    if (source)
    {
        std::memcpy(r->buffer + r->writeOffset, source, size_t(first));
        std::memcpy(r->buffer, static_cast<const uint8_t*>(source) + first, size_t(n - first));
    }
    r->writeOffset = (r->writeOffset + n) % r->bufferSize;
    r->held += n;
    r->totalWritten += n;
    r->writeSince += n;
    UpdateStats(r);
    return n;
}

bool qkRingBufferCanWrite(RingBuffer* r, uint64_t length)
{
    if (!r)
        return false;
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    // A zero length asks only whether the ring has not ended.
    return !(r->flags & QK_RING_ENDED) && (length == 0 || r->bufferSize - r->held >= length);
}

// Exposes the buffer in place: the length is clipped to the held bytes before the wrap point.
// Neither readOffset nor held moves.
const uint8_t* qkRingBufferLockRead(RingBuffer* r, uint64_t* length)
{
    if (!r || !length)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    if (r->held == 0)
        return nullptr;
    *length = std::min({*length, r->held, r->bufferSize - r->readOffset});
    r->flags |= QK_RING_LOCKED_READ;
    return r->buffer + r->readOffset;
}

void qkRingBufferUnlockRead(RingBuffer* r)
{
    if (r)
        r->flags &= ~QK_RING_LOCKED_READ;
}

void qkRingBufferSetEnd(RingBuffer* r)
{
    if (r)
        r->flags |= QK_RING_ENDED;
}

int qkRingBufferCancelReads(RingBuffer* r)
{
    if (!r || (r->flags & QK_RING_WRITE_FED))
        return 0;
    // Not under the ring's lock: cancelled reads complete through the ring's callback, which takes it
    // inside the event lock.
    qkCancelOwnerRequests(uintptr_t(r));
    std::lock_guard<std::recursive_mutex> lock(r->lock);
    // Clearing inFlight and the sizes lets the next Fill queue again. The outstanding count is
    // left alone and drops as the cancelled completions arrive.
    r->inFlight = 0;
    r->readSizes[0] = r->readSizes[1] = 0;
    return 1;
}

// Destruction is deferred to qkProcessReleasedRingBuffers; a null ring counts as released.
int qkRingBufferRelease(RingBuffer* r)
{
    if (!r)
        return 1;
    std::lock_guard<std::mutex> lock(g_releasedLock);
    g_released.push_back(r);
    return 1;
}

void qkProcessReleasedRingBuffers()
{
    std::vector<RingBuffer*> ready;
    {
        // Once the file thread has stopped, a read still counted never completes (the stop drops it): the
        // ring must go now, or it outlives the heaps and a later run frees it into another heap.
        const bool noReads = !qkFileSystemRunning();
        std::lock_guard<std::mutex> lock(g_releasedLock);
        for (auto it = g_released.begin(); it != g_released.end();)
        {
            if ((*it)->outstanding == 0 || noReads)
            {
                ready.push_back(*it);
                it = g_released.erase(it);
            }
            else
                ++it;
        }
    }
    // Rings are destroyed after g_releasedLock is dropped, since destruction takes the event lock
    // and the ring's own lock.
    for (RingBuffer* r : ready)
        qkDestroyRingBuffer(r);
}

void qkDestroyReleasedRingBuffers()
{
    // Polls every millisecond until every released ring has been destroyed, so it waits for the
    // remaining reads to complete.
    for (;;)
    {
        qkProcessReleasedRingBuffers();
        {
            std::lock_guard<std::mutex> lock(g_releasedLock);
            if (g_released.empty())
            {
                // The list's own storage goes too: this runs as the kernel stops, before its heaps go.
                std::vector<RingBuffer*>().swap(g_released);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int qkReleasedRingBufferCount()
{
    std::lock_guard<std::mutex> lock(g_releasedLock);
    return int(g_released.size());
}

void qkDestroyRingBuffer(RingBuffer* r)
{
    if (!r)
        return;
    bool allocated;
    // The file handle is closed, and the buffer is freed unless it was the caller's. The record
    // itself is deleted only if qkCreateRingBuffer allocated it.
    qkRemoveFileEventClient(r->eventName, OnReadDone, r); // before the ring's lock (see CancelReads)
    {
        std::lock_guard<std::recursive_mutex> lock(r->lock);
        if (r->file)
            std::fclose(r->file);
        r->file = nullptr;
        if (r->buffer && !(r->flags & QK_RING_CALLER_BUFFER))
            qkFreeAligned(r->buffer);
        r->buffer = nullptr;
        allocated = r->flags & QK_RING_ALLOCATED;
    }
    if (allocated)
        delete r;
}

// Turns backslashes into forward slashes, truncating to length - 1 characters and always
// terminating the output. With length 4, "a\bc" becomes "a/b"; a null path gives an empty string.
void qkPathToForwardSlashes(const char* path, char* out, size_t length)
{
    if (!out || length == 0)
        return;
    size_t i = 0;
    for (; path && path[i] && i + 1 < length; ++i)
        out[i] = path[i] == '\\' ? '/' : path[i];
    out[i] = 0;
}
