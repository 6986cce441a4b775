// The state of one portal walk.
#include "render/lighting/PortalVisibility.h"

#include <cstring>

namespace tarsktech::lighting
{
namespace
{
const AllocDesc* SpatialDesc()
{
    // Every allocation of the walk state uses this descriptor.
    return qkAllocDesc(QK_AD_SPATIAL);
}
} // namespace

BitArray::~BitArray()
{
    qkFree(words);
}

bool BitArray::Init(uint32_t bits, const AllocDesc* d)
{
    // Frees any earlier words first, so Init can be called again. Example: 40 bits take 2 words,
    // so capacityBits is 64 and bitCount is 40. With 0 bits no array is made and every Set is
    // ignored.
    qkFree(words);
    words = nullptr;
    capacityBits = bitCount = 0;
    desc = d;
    const uint32_t nWords = (bits + 31) / 32;
    if (nWords == 0)
        return true;
    words = static_cast<uint32_t*>(qkAllocate(nWords * 4u, d, QK_KIND_RAW, 4, "BitArray", 0));
    if (!words)
        return false;
    std::memset(words, 0, nWords * 4u);
    capacityBits = nWords * 32;
    bitCount = bits;
    return true;
}

void BitArray::ClearAll()
{
    // Clears the whole rounded-up capacity, capacityBits / 8 bytes.
    if (words)
        std::memset(words, 0, capacityBits / 8);
}

void BitArray::Set(uint32_t bit)
{
    if (bit < bitCount)
        words[bit >> 5] |= 1u << (bit & 31);
}

void BitArray::Reset(uint32_t bit)
{
    if (bit < bitCount)
        words[bit >> 5] &= ~(1u << (bit & 31));
}

bool BitArray::Test(uint32_t bit) const
{
    // The range check comes first, so an out-of-range bit, or an array that was never allocated,
    // is not read.
    return bit < bitCount && (words[bit >> 5] >> (bit & 31)) & 1u;
}

PortalVisibility::PortalVisibility() : rooms(SpatialDesc())
{
    frustum.Clear();
}

bool PortalVisibility::Init(uint32_t planeCapacity, uint32_t roomCount, uint32_t portals)
{
    // All three are attempted even when an earlier one fails; the result is false if any failed.
    const bool planesOk = planeSet.Init(planeCapacity, SpatialDesc());
    const bool roomsOk = rooms.Reserve(roomCount);
    const bool bitsOk = portalStack.Init(portals, SpatialDesc());
    return planesOk && roomsOk && bitsOk;
}

PlaneList PortalVisibility::Begin(const LightFrustum& view)
{
    // Clearing the planes before adding the frustum puts it at plane 0 and makes every list from
    // the previous walk invalid.
    portalStack.ClearAll();
    rooms.Resize(0);
    planeSet.Clear();
    PlaneList list = {0, 0};
    planeSet.AddFrustum(list, view, false, nullptr, 1.0f);
    return list;
}

void PortalVisibility::MergeRoomList(uint32_t roomKey, const PlaneList& list)
{
    // Linear search by key. When a stored list is found, the incoming list replaces it if it is
    // empty, and is ignored if it is itself empty. Otherwise it is chained after the stored list's
    // last group, but only when it starts later (links run forward) and the combined total fits in
    // 16 bits. Failing that, the stored list stays as it was. An unseen key gets a new entry.
    for (RoomPlaneList& r : rooms)
    {
        if (r.roomKey != roomKey)
            continue;
        if (r.list.total == 0)
        {
            r.list = list;
            return;
        }
        if (list.total == 0)
            return;
        const uint32_t last = planeSet.LastGroup(r.list);
        if (last < list.first && static_cast<uint32_t>(r.list.total) + list.total <= 0xFFFF &&
            planeSet.Link(last, list.first))
            r.list.total = static_cast<uint16_t>(r.list.total + list.total);
        return;
    }
    rooms.PushBack({roomKey, list});
}

PlaneList PortalVisibility::RoomList(uint32_t roomKey) const
{
    // Linear search; the first entry with the key wins.
    for (const RoomPlaneList& r : rooms)
        if (r.roomKey == roomKey)
            return r.list;
    return {0, 0};
}
} // namespace tarsktech::lighting
