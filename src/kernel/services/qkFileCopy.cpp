// File copies through the background thread: chunked reads into one buffer, each followed by a write.
#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"

namespace
{
// One chunk: the size of the single buffer, and the most that each read or write moves.
constexpr uint32_t kChunk = 0x40000;

// The one copy in progress. Reads and writes alternate through buffer: inFlight stays true from a
// queued read until its write completes, so no read lands in the buffer while a write uses it. The
// counters let qkWaitFileSystemIdle tell whether every queued read and write has reported back.
struct FileCopy
{
    std::mutex lock;
    FILE* source = nullptr;
    FILE* destination = nullptr;
    uint8_t* buffer = nullptr;
    uint64_t size = 0;
    uint64_t next = 0; // next byte to read
    std::atomic<bool> inFlight{false};
    std::atomic<int64_t> pendingWrite{-1}; // a chunk read whose write the pool did not take yet
    std::atomic<bool> failed{false};
    std::atomic<uint32_t> readsQueued{0}, readsDone{0}, writesQueued{0}, writesDone{0};
    bool active = false;
} g_copy;

// Completion of a chunk's write; clearing inFlight lets the next qkFileCopyStep queue the
// following read.
void OnWritten(const char*, const char*, const QkFileCompletion& block, void*)
{
    if (block.status != QK_FS_DONE)
        g_copy.failed = true;
    g_copy.writesDone++;
    g_copy.inFlight = false;
}

// The chunk at position is min(kChunk, size - position) bytes, so with size 0x50000 the chunk at
// 0x40000 writes 0x10000 bytes.
bool QueueWrite(int64_t position)
{
    uint64_t bytes = std::min<uint64_t>(kChunk, g_copy.size - uint64_t(position));
    return qkQueueWrite(0, g_copy.buffer, g_copy.destination, position, bytes, 0, "fileCopyWrite", 0) != 0;
}

// Completion of a chunk read, on the background thread. block.value carries the read's start
// offset, set from next in qkFileCopyStep, and it becomes the write position.
void OnRead(const char*, const char*, const QkFileCompletion& block, void*)
{
    g_copy.readsDone++;
    if (block.status != QK_FS_DONE)
    {
        g_copy.failed = true;
        g_copy.inFlight = false;
        return;
    }
    g_copy.writesQueued++;
    // When no request is free, the write is parked in pendingWrite while inFlight stays set, so no
    // further read starts ahead of it.
    if (!QueueWrite(int64_t(block.value)))
        g_copy.pendingWrite = int64_t(block.value); // retried by the next step: this thread frees the pool
}
} // namespace

bool qkFileCopyCountersMatch()
{
    return g_copy.readsDone == g_copy.readsQueued && g_copy.writesDone == g_copy.writesQueued;
}

// Answers 0 when a copy is already active, a path is null, a file cannot be opened or the buffer
// cannot be allocated. The source's size is taken by seeking to its end.
int qkBeginFileCopy(const char* source, const char* destination)
{
    std::lock_guard<std::mutex> lock(g_copy.lock);
    if (g_copy.active || !source || !destination)
        return 0;
    g_copy.source = std::fopen(source, "rb");
    g_copy.destination = g_copy.source ? std::fopen(destination, "wb") : nullptr;
    g_copy.buffer = static_cast<uint8_t*>(std::malloc(kChunk));
    if (!g_copy.source || !g_copy.destination || !g_copy.buffer || fseeko(g_copy.source, 0, SEEK_END) != 0)
    {
        qkLog("qkBeginFileCopy: %s to %s could not start\n", source, destination);
        if (g_copy.source)
            std::fclose(g_copy.source);
        if (g_copy.destination)
            std::fclose(g_copy.destination);
        std::free(g_copy.buffer);
        g_copy.source = g_copy.destination = nullptr;
        g_copy.buffer = nullptr;
        return 0;
    }
    g_copy.size = uint64_t(ftello(g_copy.source));
    g_copy.next = 0;
    g_copy.failed = false;
    g_copy.inFlight = false;
    g_copy.pendingWrite = -1;
    g_copy.active = true;
    // These two event names tie the background thread's completions to OnRead and OnWritten.
    qkAddFileEventClient("fileCopyRead", OnRead, nullptr);
    qkAddFileEventClient("fileCopyWrite", OnWritten, nullptr);
    return 1;
}

// Meant to be called repeatedly. Each call queues at most one thing: a parked write first,
// otherwise the next chunk read when nothing is in flight. An empty source never queues a read.
void qkFileCopyStep()
{
    std::lock_guard<std::mutex> lock(g_copy.lock);
    int64_t pending = g_copy.pendingWrite;
    if (g_copy.active && pending >= 0)
    {
        if (QueueWrite(pending))
            g_copy.pendingWrite = -1;
        return;
    }
    if (!g_copy.active || g_copy.inFlight || g_copy.failed || g_copy.next >= g_copy.size)
        return;
    QkReadParams p;
    p.destination = g_copy.buffer;
    p.destinationSize = kChunk;
    p.file = g_copy.source;
    // value and position both hold the chunk's offset; OnRead reads it back from value.
    p.value = uintptr_t(g_copy.next);
    p.position = int64_t(g_copy.next);
    p.byteCount = std::min<uint64_t>(kChunk, g_copy.size - g_copy.next);
    p.flags = QK_FR_KEEP_OPEN | QK_FR_COUNT_BYTES;
    p.eventName = "fileCopyRead";
    g_copy.inFlight = true;
    g_copy.readsQueued++;
    // When the read is refused, the counter and inFlight are rolled back and next is left
    // unchanged, so the same chunk is tried at the next step.
    if (!qkQueueRead(p))
    {
        g_copy.readsQueued--;
        g_copy.inFlight = false;
        return;
    }
    g_copy.next += p.byteCount;
}

// False once the copy has failed, or once every chunk has been read and its write has completed.
bool qkFileCopyActive()
{
    std::lock_guard<std::mutex> lock(g_copy.lock);
    return g_copy.active && !g_copy.failed && (g_copy.inFlight || g_copy.next < g_copy.size);
}

bool qkFileCopyFailed()
{
    return g_copy.failed;
}

// Does nothing without an active copy; otherwise closes both files whether or not the copy
// finished.
void qkEndFileCopy()
{
    std::lock_guard<std::mutex> lock(g_copy.lock);
    if (!g_copy.active)
        return;
    qkRemoveFileEventClient("fileCopyRead", OnRead, nullptr);
    qkRemoveFileEventClient("fileCopyWrite", OnWritten, nullptr);
    std::fclose(g_copy.source);
    std::fclose(g_copy.destination);
    std::free(g_copy.buffer);
    g_copy.source = g_copy.destination = nullptr;
    g_copy.buffer = nullptr;
    g_copy.active = false;
}
