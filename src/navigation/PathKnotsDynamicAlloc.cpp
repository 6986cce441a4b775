// Growing knot storage of a path.
#include "navigation/PathKnotsDynamicAlloc.h"

#include <algorithm>
#include <cstring>

#include "kernel/qkMemory.h"
#include "navigation/RecastBuildContext.h"

namespace tarsktech::gameai
{

PathKnotsDynamicAlloc::PathKnotsDynamicAlloc() : allocDesc(PathingAllocDesc()) {}

PathKnotsDynamicAlloc::~PathKnotsDynamicAlloc()
{
    // Frees the stores without the cancel that FreeStorage performs.
    ReleaseStores();
}

int32_t PathKnotsDynamicAlloc::ClassTypeId()
{
    static int32_t id = -1;
    return PathTakeTypeId(&id);
}

void PathKnotsDynamicAlloc::ReleaseStores()
{
    qkFree(knotStore);
    qkFree(lengthStore);
    knotStore = lengthStore = nullptr;
    knots = cumulative = nullptr;
    capacity = 0;
    // Without storage no knot may be read.
    knotCount = 0;
    length = 0.0f;
    lengthDirty = 0;
}

void PathKnotsDynamicAlloc::FreeStorage()
{
    Reset(1);
    ReleaseStores();
}

void PathKnotsDynamicAlloc::SetStorage(uint8_t freeOnClearIn, uint16_t growthIn, uint16_t maxKnotsIn,
                                       const AllocDesc* desc)
{
    // Existing knots are dropped; the new growth and limit apply from the next Grow.
    FreeStorage();
    freeOnClear = freeOnClearIn;
    maxKnots = maxKnotsIn;
    growth = growthIn;
    allocDesc = desc ? desc : PathingAllocDesc();
}

void PathKnotsDynamicAlloc::ClearKnots()
{
    PathKnots::ClearKnots();
    // With freeOnClear the memory is returned at once, and the next AddKnot regrows from capacity
    // 0.
    if (freeOnClear)
        ReleaseStores();
}

bool PathKnotsDynamicAlloc::Grow()
{
    // Summed in 32 bits so that capacity plus growth cannot wrap. Capacity 16, growth 16 and
    // maxKnots 40 give 32, then 40, then no growth. A growth of 0 never grows.
    const uint32_t wanted = std::min<uint32_t>(uint32_t(capacity) + growth, maxKnots);
    if (wanted <= capacity)
        return false;
    auto* newKnots =
        static_cast<float*>(qkAllocate(sizeof(float) * 3 * wanted, allocDesc, QK_KIND_RAW, 0, nullptr, 0, 1));
    auto* newLengths =
        static_cast<float*>(qkAllocate(sizeof(float) * wanted, allocDesc, QK_KIND_RAW, 0, nullptr, 0, 1));
    // After a failed allocation the old stores and capacity stay as they were.
    if (!newKnots || !newLengths)
    {
        qkFree(newKnots);
        qkFree(newLengths);
        return false;
    }
    // Zeroed first, then the old contents are copied over the first capacity entries.
    std::memset(newKnots, 0, sizeof(float) * 3 * wanted);
    std::memset(newLengths, 0, sizeof(float) * wanted);
    if (knotStore)
        std::memcpy(newKnots, knotStore, sizeof(float) * 3 * capacity);
    if (lengthStore)
        std::memcpy(newLengths, lengthStore, sizeof(float) * capacity);
    qkFree(knotStore);
    qkFree(lengthStore);
    knotStore = knots = newKnots;
    lengthStore = cumulative = newLengths;
    capacity = uint16_t(wanted);
    return true;
}

int32_t PathKnotsDynamicAlloc::AddKnot(const PathKnot& knot)
{
    if (knotCount > 0)
    {
        const float* last = knots + 3 * (knotCount - 1);
        if (last[0] == knot.position[0] && last[1] == knot.position[1] && last[2] == knot.position[2])
            return PATH_KNOT_SAME;
    }
    // A merge moves the last knot and needs no new room.
    if (Collinear(knot))
    {
        std::memcpy(knots + 3 * (knotCount - 1), knot.position, sizeof(float) * 3);
        return PATH_KNOT_MERGED;
    }
    // Grow's result is ignored; the next check decides whether room exists.
    if (knotCount >= capacity && capacity < maxKnots)
        Grow();
    if (knotCount >= capacity)
        return PATH_KNOT_FULL;
    // cumulative is not updated here; Length rebuilds it once the caller marks the length dirty.
    std::memcpy(knots + 3 * knotCount, knot.position, sizeof(float) * 3);
    ++knotCount;
    return PATH_KNOT_APPENDED;
}

} // namespace tarsktech::gameai
