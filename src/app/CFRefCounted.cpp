// Reference counting of the engine's shared objects.
#include "app/CFRefCounted.h"

#include "kernel/qkNameHash.h"

CFRefCounted::CFRefCounted(const char* className) : m_nameHash(qkNameHash(className)) {}

void CFRefCounted::DeleteThis()
{
    delete this;
}

int32_t CFRefCounted::Release()
{
    int32_t count = --m_refCount;
    if (count == 0)
        DeleteThis();
    return count;
}

int32_t CFRefCounted::ReleaseLast()
{
    // At a count of 1 the object is destroyed without lowering the count first; any higher count
    // is simply decremented and returned, as in Release.
    if (m_refCount == 1)
    {
        DeleteThis();
        return 0;
    }
    return --m_refCount;
}
