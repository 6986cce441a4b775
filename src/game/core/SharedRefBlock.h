// The reference block behind the game's shared handles: an alive flag and two counts. A handle may
// outlive its object; the block goes only once the object and every handle are gone. Main thread only.
#pragma once

#include <cstdint>

#include "game/core/OwnedPtr.h"

class SharedRefBlock
{
  public:
    // Alive, no references. Null when the engine heap has no room.
    static SharedRefBlock* Create();

    bool IsAlive() const { return m_alive != 0; }
    void AddRef() { ++m_blockRefs; }
    // Frees the block when this was the last handle of a dead object; the caller must not touch it after.
    void Release();
    void AddStrong() { ++m_strongRefs; }
    // The owner deletes the object once HasStrongRefs turns false.
    void ReleaseStrong() { --m_strongRefs; }
    bool HasStrongRefs() const { return m_strongRefs > 0; }
    uint32_t StrongCount() const { return m_strongRefs; }
    uint32_t BlockRefCount() const { return m_blockRefs; }
    bool CanFree() const { return !m_alive && !m_blockRefs; }
    // Frees the block when CanFree.
    void FreeIfUnused();
    // Called by the owning object's destructor: dead, and freed at once when no handle is left.
    void MarkDead();

  private:
    SharedRefBlock() = default;
    ~SharedRefBlock() = default;
    static void Free(SharedRefBlock* block);

    uint8_t m_alive = 1;
    uint32_t m_blockRefs = 0;
    uint32_t m_strongRefs = 0;
};

// Mixed in (as a virtual base) by every object a shared handle can point at. The block is freed by its
// own rules, never by the holder.
class SharedObject
{
  public:
    // Takes a block from the engine heap under "Unknown"; without room the object has none.
    SharedObject();
    // Marks the block dead.
    virtual ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // Null when the block could not be made.
    virtual SharedRefBlock* GetRefBlock() const { return m_block.Get(); }

  private:
    UnownedPtr<SharedRefBlock> m_block;
};

// A weak handle: the object's block, one block reference, and the object. It never keeps the object
// alive; Get answers null once the object is gone (or when it never had a block).
template <class T> class SharedHandle
{
  public:
    SharedHandle() = default;
    explicit SharedHandle(T* object) { Take(object ? object->GetRefBlock() : nullptr, object); }
    SharedHandle(const SharedHandle& other) { Take(other.m_block, other.m_object); }
    SharedHandle& operator=(const SharedHandle& other)
    {
        if (this != &other)
        {
            SharedRefBlock* block = other.m_block;
            T* object = other.m_object;
            if (block)
                block->AddRef(); // before the release: both may be the same block
            Reset();
            m_block = block;
            m_object = object;
        }
        return *this;
    }
    ~SharedHandle() { Reset(); }

    // Drops the block reference and clears both pointers.
    void Reset()
    {
        SharedRefBlock* block = m_block;
        m_block = nullptr;
        m_object = nullptr;
        if (block)
            block->Release();
    }
    bool IsValid() const { return m_block && m_block->IsAlive(); }
    T* Get() const { return IsValid() ? m_object : nullptr; }
    // The object pointed at, alive or not (for comparing entries).
    T* Target() const { return m_object; }

  private:
    void Take(SharedRefBlock* block, T* object)
    {
        m_block = block;
        m_object = object;
        if (m_block)
            m_block->AddRef();
    }

    SharedRefBlock* m_block = nullptr;
    T* m_object = nullptr;
};
