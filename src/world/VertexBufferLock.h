// A vertex buffer with a lock count: nested locks lock the device buffer once and share its pointer.
#pragma once

#include <cstdint>

struct VertexBuffer;

class VertexBufferLock
{
  public:
    explicit VertexBufferLock(VertexBuffer* buffer = nullptr) : buffer(buffer) {}
    // The buffer's memory; the first lock locks the device buffer (null when that fails, the count
    // then unchanged).
    void* Lock();
    // The last unlock unlocks the device buffer; an unlock without a lock does nothing.
    void Unlock();
    int32_t Count() const { return count; }

    // The device calls (null: the display layer's); for tools and tests.
    using LockFn = void* (*)(VertexBuffer* buffer);
    using UnlockFn = void (*)(VertexBuffer* buffer);
    static void SetDeviceCalls(LockFn lock, UnlockFn unlock);

    VertexBuffer* buffer;

  private:
    int32_t count = 0;
    void* pointer = nullptr;
};
