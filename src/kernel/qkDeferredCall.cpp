// Deferred calls: two banks of three slots, so a queued call runs on the second flush after it.
#include "kernel/qkDeferredCall.h"

#include "kernel/qkMemory.h"

#include <pthread.h>

#include <cstring>

namespace
{

// A slot's entries live in a singly linked chain of these chunks, filled at the tail; a new chunk
// is started only when the tail holds all 63 entries.
constexpr uint32_t kChunkEntries = 63;

struct DeferredEntry
{
    void* pointer;
    QkDeferredCallback callback;
    void* argument;
};

struct DeferredChunk
{
    DeferredEntry entries[kChunkEntries];
    uint32_t count;
    DeferredChunk* next;
};

// Each bank rotates three slots. New calls go to the current slot. A flush of the bank moves
// current on by one and runs the slot two steps ahead of the new current. Example: with slot 0
// current, one flush makes 1 current and runs 2; the next makes 2 current and runs 0. pending
// counts the entries of all three slots together.
struct DeferredCallBank
{
    DeferredChunk* heads[3];
    DeferredChunk* tails[3];
    uint32_t current;
    uint32_t pending;
};

// sReceiving picks the bank that qkDeferCall fills. A flush flips it before running the noted
// bank, so callbacks that queue more calls fill the other bank.
DeferredCallBank sBanks[2];
int sReceiving = 0;
pthread_mutex_t sDeferredMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// The pointer is freed when there is no callback or the callback answers non-zero; a zero answer
// leaves the pointer to the callback.
void runEntry(const DeferredEntry& entry)
{
    if (!entry.callback || entry.callback(entry.pointer, entry.argument))
        qkFree(entry.pointer, 2, nullptr, 0, 1);
}

// The slot run is never the bank's current slot, so no new entries join this chain while it runs.
// pending drops chunk by chunk, under the lock, only after that chunk's entries have run.
void runSlot(DeferredCallBank& bank, uint32_t slot)
{
    DeferredChunk* chunk = bank.heads[slot];
    bank.heads[slot] = nullptr;
    bank.tails[slot] = nullptr;
    while (chunk)
    {
        for (uint32_t i = 0; i < chunk->count; ++i)
            runEntry(chunk->entries[i]);
        pthread_mutex_lock(&sDeferredMutex);
        bank.pending -= chunk->count;
        pthread_mutex_unlock(&sDeferredMutex);
        DeferredChunk* next = chunk->next;
        qkFree(chunk, 0, nullptr, 0, 1);
        chunk = next;
    }
}

} // namespace

void qkInitDeferredCalls()
{
    pthread_mutex_lock(&sDeferredMutex);
    memset(sBanks, 0, sizeof(sBanks));
    sReceiving = 0;
    pthread_mutex_unlock(&sDeferredMutex);
}

int qkDeferCall(void* pointer, QkDeferredCallback callback, void* argument, int noImmediate)
{
    if (!pointer)
        return 0;
    DeferredChunk* spare = nullptr;
    for (;;)
    {
        // Every pass looks the bank and slot up afresh, because the lock was dropped while a chunk
        // was allocated.
        pthread_mutex_lock(&sDeferredMutex);
        DeferredCallBank& bank = sBanks[sReceiving];
        uint32_t slot = bank.current;
        DeferredChunk* tail = bank.tails[slot];
        if (!tail || tail->count == kChunkEntries)
        {
            if (!spare)
            {
                // The chunk is allocated outside the queue's lock: a heap's free may queue under its
                // own lock, so the queue never waits on a heap.
                pthread_mutex_unlock(&sDeferredMutex);
                AllocDesc desc{nullptr, nullptr, QK_ALLOC_LOCK | QK_ALLOC_NO_POOL, 1, QK_PLACE_AUTO, nullptr};
                spare = static_cast<DeferredChunk*>(
                    qkAllocate(sizeof(DeferredChunk), &desc, QK_KIND_RAW, 8, "Deferred calls", 0, 1));
                if (!spare)
                {
                    if (!noImmediate)
                        runEntry({pointer, callback, argument});
                    return 0;
                }
                continue; // the banks may have moved on meanwhile
            }
            spare->count = 0;
            spare->next = nullptr;
            if (tail)
                tail->next = spare;
            else
                bank.heads[slot] = spare;
            bank.tails[slot] = spare;
            tail = spare;
            spare = nullptr;
        }
        tail->entries[tail->count++] = {pointer, callback, argument};
        ++bank.pending;
        pthread_mutex_unlock(&sDeferredMutex);
        // spare is still set here only when a later pass found room in the tail, so the chunk
        // allocated for it goes unused.
        qkFree(spare, 0, nullptr, 0, 1);
        return 1;
    }
}

void qkFlushDeferredCalls()
{
    // Two passes flip sReceiving twice, so each bank advances at most once per call and the
    // receiving bank ends as it began.
    for (int pass = 0; pass < 2; ++pass)
    {
        pthread_mutex_lock(&sDeferredMutex);
        int noted = sReceiving;
        sReceiving = 1 - sReceiving;
        DeferredCallBank& bank = sBanks[noted];
        // A bank with nothing pending does not rotate, so an idle bank keeps its slots where they
        // are.
        bool pending = bank.pending != 0;
        uint32_t oldest = 0;
        if (pending)
        {
            uint32_t slot = bank.current;
            bank.current = (slot + 1) % 3;
            oldest = (slot + 2) % 3;
        }
        pthread_mutex_unlock(&sDeferredMutex);
        if (pending)
            runSlot(bank, oldest);
    }
}

uint32_t qkGetPendingDeferredCalls()
{
    pthread_mutex_lock(&sDeferredMutex);
    uint32_t pending = sBanks[0].pending + sBanks[1].pending;
    pthread_mutex_unlock(&sDeferredMutex);
    return pending;
}

void qkProcessDeferredCalls(int drain)
{
    qkFlushDeferredCalls();
    // A drained queue empties within three flushes unless the calls keep queueing more.
    for (int round = 0; drain && round < 64 && qkGetPendingDeferredCalls(); ++round)
        qkFlushDeferredCalls();
}
