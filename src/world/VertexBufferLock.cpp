// The counted vertex-buffer lock.
#include "world/VertexBufferLock.h"

#include "display/qdBuffers.h"

namespace
{
// Shared by every lock; while null, Lock falls back to the display layer's vertex-buffer call, and
// Unlock does the same while sUnlock is null.
VertexBufferLock::LockFn sLock = nullptr;
VertexBufferLock::UnlockFn sUnlock = nullptr;
} // namespace

void VertexBufferLock::SetDeviceCalls(LockFn lock, UnlockFn unlock)
{
    sLock = lock;
    sUnlock = unlock;
}

void* VertexBufferLock::Lock()
{
    if (count == 0)
    {
        // Only the first lock reaches the device. A failed lock returns before the count rises, so
        // the next call tries again.
        pointer = sLock ? sLock(buffer) : (buffer ? qdLockVertexBuffer(buffer, 0) : nullptr);
        if (!pointer)
            return nullptr;
    }
    ++count;
    return pointer;
}

void VertexBufferLock::Unlock()
{
    if (count <= 0)
        return;
    if (count == 1)
    {
        if (sUnlock)
            sUnlock(buffer);
        else if (buffer)
            qdVertexBufferUnlock(buffer, 0, 0);
        // Cleared at the last unlock, so a later first lock fetches a fresh pointer.
        pointer = nullptr;
    }
    --count;
}
