// A second thread that allocates and frees on the default heap until the object goes, for tests of code that
// shares that heap with the file system's thread. The thread is busy before the constructor returns.
#pragma once

#include "kernel/qkMemory.h"

#include <atomic>
#include <thread>

class DefaultHeapChurn
{
public:
    DefaultHeapChurn()
        : m_thread(
              [this]
              {
                  void* held[8] = {};
                  for (unsigned n = 0; !m_stop.load(std::memory_order_relaxed); ++n)
                  {
                      m_turns.store(n, std::memory_order_relaxed);
                      void*& slot = held[n % 8];
                      qkFree(slot);
                      slot = qkAllocate(64 + (n % 5) * 200, qkAllocDesc(QK_AD_PACKAGE_DATA), QK_KIND_RAW, 16);
                  }
                  for (void* p : held)
                      qkFree(p);
              })
    {
        while (m_turns.load(std::memory_order_relaxed) < 16)
            std::this_thread::yield();
    }
    ~DefaultHeapChurn() { Stop(); }
    DefaultHeapChurn(const DefaultHeapChurn&) = delete;
    DefaultHeapChurn& operator=(const DefaultHeapChurn&) = delete;

    // Joins the thread; its blocks are all freed when this returns.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_turns{0};
    std::thread m_thread;
};
