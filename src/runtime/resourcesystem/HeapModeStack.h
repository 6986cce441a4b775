// Allocation-mode words of heaps and the short stack of saved words that loads and fix-ups nest in.
#pragma once

#include <cstdint>

struct KernelHeap;

// Modes the package handler gives a heap while the loader or a fix-up allocates into it.
enum : uint32_t
{
    HEAP_MODE_PACKAGE = 0x4000000, // a load being started, and a fix-up
    HEAP_MODE_RESIDENT = 0,        // fix-up of a resident context, and keeping a context
};

// The heap's allocation-mode word (0 until set). A null heap stands for the loader's default heap.
uint32_t GetHeapAllocMode(const KernelHeap* heap);
void SetHeapAllocMode(const KernelHeap* heap, uint32_t mode);
// Drops the word of a heap that is going away.
void ForgetHeapAllocMode(const KernelHeap* heap);

// Up to nine saved {heap, word} pairs, restored last saved first.
class HeapModeStack
{
  public:
    static constexpr int kDepth = 9;

    // Saves the heap's word and sets mode. False, changing nothing, when nine words are saved already.
    bool Push(const KernelHeap* heap, uint32_t mode);
    // Restores the last saved word. False when nothing is saved.
    bool Pop();
    int Depth() const { return m_depth; }

  private:
    struct Saved
    {
        const KernelHeap* heap;
        uint32_t word;
    };
    Saved m_saved[kDepth] = {};
    int m_depth = 0;
};
