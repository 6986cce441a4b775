// Ring buffers of equal blocks, filled in the background from a file or fed by a producer's writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

struct QkFileCompletion;

// Ring flags.
enum : uint32_t
{
    QK_RING_LOOP = 0x01,
    QK_RING_FILL_ON_OPEN = 0x02,
    QK_RING_WRITE_FED = 0x04,
    QK_RING_CUT_LAST_BLOCK = 0x08,
    QK_RING_READ_FAILED = 0x08000000,
    QK_RING_ALLOCATED = 0x10000000,
    QK_RING_CALLER_BUFFER = 0x20000000,
    QK_RING_LOCKED_READ = 0x40000000,
    QK_RING_ENDED = 0x80000000,
};

struct RingBuffer
{
    std::recursive_mutex lock; // between the consumer, a producer and the completion callback
    char eventName[64] = {};
    char fileName[128] = {};
    int64_t start = 0;
    int64_t total = 0; // -1: endless
    uint32_t blockSize = 0;
    uint32_t blockCount = 0;
    uint64_t bufferSize = 0;
    uint8_t* buffer = nullptr;
    uint64_t held = 0;
    uint64_t totalRead = 0;
    uint64_t totalWritten = 0;
    uint64_t readOffset = 0;
    uint64_t writeOffset = 0;
    uint32_t writeBlock = 0;
    uint32_t refillThreshold = 0;
    uint32_t refillCount = 0;
    uint64_t nextFileBlock = 0;
    uint64_t nextFilePosition = 0;
    uint64_t readSizes[2] = {};
    int inFlight = 0;
    std::atomic<int> outstanding{0}; // requests the background thread still holds; destruction waits
    std::atomic<uint32_t> flags{0};
    int slot = 0;
    FILE* file = nullptr;
    // Rate statistics.
    uint64_t lastMeasureMs = 0;
    uint64_t readSince = 0, writeSince = 0;
    uint64_t readRate = 0, readPeak = 0, writeRate = 0, writePeak = 0, fill = 0, fillPeak = 0;
};

// Makes a ring (in record, or allocated when null) with its own completion event.
RingBuffer* qkCreateRingBuffer(RingBuffer* record);
int qkRingBufferOpen(RingBuffer* ring, const char* fileName, int64_t position, int64_t totalLength,
                     uint32_t blockSize, uint32_t blockCount, uint32_t refillThreshold, uint32_t refillCount,
                     uint8_t* buffer, uint32_t flags, uint32_t startBlock, int slot = 0);
int qkRingBufferOpenForWrites(RingBuffer* ring, uint8_t* buffer, uint32_t size);
int qkRingBufferFill(RingBuffer* ring, uint32_t blocks);
uint64_t qkRingBufferRead(RingBuffer* ring, void* destination, uint64_t length);
uint64_t qkRingBufferWrite(RingBuffer* ring, const void* source, uint64_t length);
bool qkRingBufferCanWrite(RingBuffer* ring, uint64_t length);
const uint8_t* qkRingBufferLockRead(RingBuffer* ring, uint64_t* length);
void qkRingBufferUnlockRead(RingBuffer* ring);
void qkRingBufferSetEnd(RingBuffer* ring);
int qkRingBufferCancelReads(RingBuffer* ring);
int qkRingBufferRelease(RingBuffer* ring);
void qkProcessReleasedRingBuffers();
void qkDestroyReleasedRingBuffers();
int qkReleasedRingBufferCount(); // released and not yet destroyed
void qkDestroyRingBuffer(RingBuffer* ring);
void qkPathToForwardSlashes(const char* path, char* out, size_t length);

// Run by a waiting reader between its looks (the kernel's service step).
void qkSetRingBufferServiceHook(void (*hook)());
