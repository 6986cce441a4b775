// Bone masks: one bit per bone, walked in runs of set and clear bits.
#pragma once

#include <cstdint>

struct BoneMask
{
    uint32_t* words = nullptr;
    uint32_t capacity = 0;  // bits: the bone count up to the next multiple of 32
    uint32_t boneCount = 0;
    void* owner = nullptr;
};

constexpr uint32_t BoneMaskWords(uint32_t bits)
{
    return (bits + 31) / 32;
}
constexpr uint32_t BoneMaskBytes(uint32_t bits)
{
    return 4 * BoneMaskWords(bits);
}

// Points the mask at words (BoneMaskWords(boneCount) of them) and sets every bone.
void BoneMaskInit(BoneMask& mask, uint32_t* words, uint32_t boneCount);
// Every bit below the bone count set, the rest of the last word cleared.
void BoneMaskSetAll(BoneMask& mask);
void BoneMaskClearAll(BoneMask& mask);
bool BoneMaskTest(const BoneMask& mask, uint32_t bone);
void BoneMaskSet(BoneMask& mask, uint32_t bone, bool on);
// Word-wise copy, AND and OR over the words both masks hold.
void BoneMaskCopy(BoneMask& dst, const BoneMask& src);
void BoneMaskAnd(BoneMask& dst, const BoneMask& src);
void BoneMaskOr(BoneMask& dst, const BoneMask& src);

// Index of the lowest set bit of a non-zero word (multiply-and-lookup scan).
int32_t LowestSetBit(uint32_t word);
// The next set (clear) bone at or after from, below the bone count; -1 when none.
int32_t BoneMaskNextSet(const BoneMask& mask, uint32_t from);
int32_t BoneMaskNextClear(const BoneMask& mask, uint32_t from);

// Calls fn(start, stop) for every run of set bones (every bone when mask is null).
template <typename Fn> void ForEachMaskRun(const BoneMask* mask, uint32_t boneCount, Fn&& fn)
{
    if (!mask)
    {
        if (boneCount)
            fn(0u, boneCount);
        return;
    }
    const uint32_t count = mask->boneCount < boneCount ? mask->boneCount : boneCount;
    uint32_t from = 0;
    while (from < count)
    {
        const int32_t start = BoneMaskNextSet(*mask, from);
        if (start < 0 || static_cast<uint32_t>(start) >= count)
            return;
        const int32_t clear = BoneMaskNextClear(*mask, static_cast<uint32_t>(start));
        uint32_t stop = clear < 0 ? count : static_cast<uint32_t>(clear);
        stop = stop > count ? count : stop;
        fn(static_cast<uint32_t>(start), stop);
        from = stop;
    }
}

// The same for runs of clear bones.
template <typename Fn> void ForEachClearRun(const BoneMask& mask, uint32_t boneCount, Fn&& fn)
{
    const uint32_t count = mask.boneCount < boneCount ? mask.boneCount : boneCount;
    uint32_t from = 0;
    while (from < count)
    {
        const int32_t start = BoneMaskNextClear(mask, from);
        if (start < 0 || static_cast<uint32_t>(start) >= count)
            return;
        const int32_t set = BoneMaskNextSet(mask, static_cast<uint32_t>(start));
        const uint32_t stop = set < 0 ? count : static_cast<uint32_t>(set);
        fn(static_cast<uint32_t>(start), stop);
        from = stop;
    }
}
