// Base of the engine's reference-counted objects (cameras, controllers, contexts).
#pragma once

#include <cstdint>

class CFRefCounted
{
  public:
    CFRefCounted() = default;
    explicit CFRefCounted(const char* className); // also stores the class name's hash
    virtual ~CFRefCounted() = default;
    virtual void DeleteThis(); // delete

    void AddRef() { ++m_refCount; }
    // count - 1; deletes when the count was 1; answers the new count.
    int32_t Release();
    // When the count is 1 the object is destroyed and 0 answered (the count is not lowered first).
    int32_t ReleaseLast();

    int32_t RefCount() const { return m_refCount; }
    uint32_t NameHash() const { return m_nameHash; }

  protected:
    int32_t m_refCount = 1;
    uint32_t m_nameHash = 0;
};
