// Allocation-mode words of heaps, kept beside the heaps in a table keyed by the heap's address.
#include "runtime/resourcesystem/HeapModeStack.h"

#include <mutex>
#include <unordered_map>

#include "kernel/services/qkLog.h"

namespace
{
std::mutex g_lock;
std::unordered_map<const KernelHeap*, uint32_t>& Words()
{
    static std::unordered_map<const KernelHeap*, uint32_t> words;
    return words;
}

// With the last word gone the table's buckets go too: the heaps may close after it.
void ForgetLocked(const KernelHeap* heap)
{
    Words().erase(heap);
    if (Words().empty())
        std::unordered_map<const KernelHeap*, uint32_t>().swap(Words());
}
} // namespace

uint32_t GetHeapAllocMode(const KernelHeap* heap)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = Words().find(heap);
    return it == Words().end() ? 0u : it->second;
}

void SetHeapAllocMode(const KernelHeap* heap, uint32_t mode)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (mode)
        Words()[heap] = mode;
    else
        ForgetLocked(heap); // 0 is the word of every heap not in the table
}

void ForgetHeapAllocMode(const KernelHeap* heap)
{
    std::lock_guard<std::mutex> lock(g_lock);
    ForgetLocked(heap);
}

bool HeapModeStack::Push(const KernelHeap* heap, uint32_t mode)
{
    if (m_depth >= kDepth)
    {
        qkLog("Heap mode stack full: mode 0x%x not set", mode);
        return false;
    }
    m_saved[m_depth++] = {heap, GetHeapAllocMode(heap)};
    SetHeapAllocMode(heap, mode);
    return true;
}

bool HeapModeStack::Pop()
{
    if (m_depth <= 0)
        return false;
    const Saved& s = m_saved[--m_depth];
    SetHeapAllocMode(s.heap, s.word);
    return true;
}
