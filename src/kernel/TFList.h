// Circular doubly linked list with a sentinel; nodes come from the list's own allocation descriptor.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "qkHeapAllocator.h"

struct TFListLink
{
    TFListLink* prev;
    TFListLink* next;
};

template <typename T> class TFList
{
    static_assert(std::is_trivially_copyable_v<T>, "TFList holds plain elements");

  public:
    struct Node : TFListLink
    {
        T value;
    };

    TFList() { Reset(); }
    explicit TFList(const AllocDesc* desc) : m_allocator(desc) { Reset(); }
    TFList(const TFList&) = delete;
    TFList& operator=(const TFList&) = delete;
    ~TFList() { Clear(); }

    bool Empty() const { return m_sentinel.next == &m_sentinel; }
    Node* First() { return Empty() ? nullptr : static_cast<Node*>(m_sentinel.next); }
    Node* Last() { return Empty() ? nullptr : static_cast<Node*>(m_tail); }
    // The node after n, or null at the end.
    Node* Next(Node* n) { return n->next == &m_sentinel ? nullptr : static_cast<Node*>(n->next); }

    // Null when no node could be allocated.
    Node* PushBack(const T& value) { return InsertAfter(m_sentinel.prev, value); }
    Node* PushFront(const T& value) { return InsertAfter(&m_sentinel, value); }

    void Remove(Node* n)
    {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        m_tail = m_sentinel.prev;
        HeapAllocator::Free(n);
    }

    // Frees every node and points the sentinel and the tail back at the sentinel.
    void Clear()
    {
        TFListLink* n = m_sentinel.next;
        while (n != &m_sentinel)
        {
            TFListLink* next = n->next;
            HeapAllocator::Free(n);
            n = next;
        }
        Reset();
    }

    uint32_t Count() const
    {
        uint32_t count = 0;
        for (const TFListLink* n = m_sentinel.next; n != &m_sentinel; n = n->next)
            ++count;
        return count;
    }

  private:
    void Reset()
    {
        m_sentinel.prev = m_sentinel.next = &m_sentinel;
        m_tail = &m_sentinel;
    }

    Node* InsertAfter(TFListLink* at, const T& value)
    {
        AllocResult r = m_allocator.Allocate(sizeof(Node));
        if (!r.pointer)
            return nullptr;
        Node* n = new (r.pointer) Node;
        n->value = value;
        n->prev = at;
        n->next = at->next;
        at->next->prev = n;
        at->next = n;
        m_tail = m_sentinel.prev;
        return n;
    }

    HeapAllocator m_allocator;
    TFListLink m_sentinel;
    TFListLink* m_tail;
};
