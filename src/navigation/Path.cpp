// Knot defaults and the path family's type-id counter.
#include "navigation/Path.h"

#include <cstdint>
#include <mutex>

namespace tarsktech::gameai
{

namespace
{

// The lock covers both the counter and the slot that is read and written.
std::mutex sTypeIdLock;
int32_t sNextTypeId = 0;

} // namespace

void PathKnotClear(PathKnot* knot)
{
    *knot = PathKnot{{0, 0, 0}, {0, 0, 0}, -1, 0, 0};
}

// All bits set, so the value differs from null, and unset can be told apart from none.
const void* PathUnsetPointer()
{
    return reinterpret_cast<const void*>(~uintptr_t(0));
}

// A slot gets the next id only while it is negative. Later calls return the stored id, so each
// slot keeps one id.
int32_t PathTakeTypeId(int32_t* slot)
{
    std::lock_guard<std::mutex> hold(sTypeIdLock);
    if (*slot < 0)
        *slot = sNextTypeId++;
    return *slot;
}

int32_t Path::ClassTypeId()
{
    static int32_t id = -1;
    return PathTakeTypeId(&id);
}

} // namespace tarsktech::gameai
