// Bone mask bit operations and the run scan.
#include "animgraph/AnimBoneMask.h"

namespace
{
constexpr uint8_t kDeBruijnPosition[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                           31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

// Mask of the bits in the final word that hold bones: 40 bones leave 8 bits, giving 0xFF, and an
// exact multiple of 32 keeps all 32 bits.
uint32_t LastWordMask(uint32_t boneCount)
{
    const uint32_t rest = boneCount & 31;
    return rest ? (1u << rest) - 1 : 0xFFFFFFFFu;
}

// Scans for a bit equal to want; words past the bone count hold nothing.
int32_t NextBit(const BoneMask& mask, uint32_t from, bool want)
{
    const uint32_t count = mask.boneCount;
    if (!mask.words || from >= count)
        return -1;
    const uint32_t wordCount = BoneMaskWords(count);
    uint32_t index = from >> 5;
    uint32_t word = want ? mask.words[index] : ~mask.words[index];
    // Bits below from in the first word are dropped so the scan starts at from; from 37 keeps bits
    // 5 and up of word 1.
    word &= 0xFFFFFFFFu << (from & 31);
    for (;;)
    {
        // Padding past the bone count is masked off in the last word. This matters when scanning
        // for clear bits, where the inverted padding would otherwise read as set.
        if (index == wordCount - 1)
            word &= LastWordMask(count);
        if (word)
            return static_cast<int32_t>((index << 5) + LowestSetBit(word));
        if (++index >= wordCount)
            return -1;
        word = want ? mask.words[index] : ~mask.words[index];
    }
}
} // namespace

int32_t LowestSetBit(uint32_t word)
{
    // word & (0 - word) keeps only the lowest set bit, so 12 gives 4. The multiply puts a distinct
    // pattern in the top five bits for each single bit, and that pattern indexes the table. A zero
    // word maps to 0, the same as bit 0, so callers test for zero first.
    return kDeBruijnPosition[((word & (0u - word)) * 0x077CB531u) >> 27];
}

void BoneMaskInit(BoneMask& mask, uint32_t* words, uint32_t boneCount)
{
    mask.words = words;
    // Capacity is whole words counted in bits, so 40 bones give 64.
    mask.capacity = BoneMaskWords(boneCount) * 32;
    mask.boneCount = boneCount;
    BoneMaskSetAll(mask);
}

void BoneMaskSetAll(BoneMask& mask)
{
    const uint32_t n = BoneMaskWords(mask.boneCount);
    if (!mask.words || !n)
        return;
    for (uint32_t i = 0; i < n; ++i)
        mask.words[i] = 0xFFFFFFFFu;
    // Trimming the last word keeps padding bits clear, so scans and word-wise operations never see
    // bones past the count.
    mask.words[n - 1] = LastWordMask(mask.boneCount);
}

void BoneMaskClearAll(BoneMask& mask)
{
    for (uint32_t i = 0; mask.words && i < BoneMaskWords(mask.boneCount); ++i)
        mask.words[i] = 0;
}

bool BoneMaskTest(const BoneMask& mask, uint32_t bone)
{
    return mask.words && bone < mask.boneCount && (mask.words[bone >> 5] >> (bone & 31) & 1u);
}

void BoneMaskSet(BoneMask& mask, uint32_t bone, bool on)
{
    if (!mask.words || bone >= mask.boneCount)
        return;
    if (on)
        mask.words[bone >> 5] |= 1u << (bone & 31);
    else
        mask.words[bone >> 5] &= ~(1u << (bone & 31));
}

namespace
{
template <typename Op> void WordWise(BoneMask& dst, const BoneMask& src, Op op)
{
    if (!dst.words || !src.words)
        return;
    const uint32_t a = BoneMaskWords(dst.boneCount), b = BoneMaskWords(src.boneCount);
    const uint32_t n = a < b ? a : b;
    for (uint32_t i = 0; i < n; ++i)
        dst.words[i] = op(dst.words[i], src.words[i]);
    // Padding is trimmed only when every dst word was combined. When src is shorter, the dst words
    // past it stay as they were.
    if (n == a && a)
        dst.words[a - 1] &= LastWordMask(dst.boneCount);
}
} // namespace

void BoneMaskCopy(BoneMask& dst, const BoneMask& src)
{
    WordWise(dst, src, [](uint32_t, uint32_t s) { return s; });
}
void BoneMaskAnd(BoneMask& dst, const BoneMask& src)
{
    WordWise(dst, src, [](uint32_t d, uint32_t s) { return d & s; });
}
void BoneMaskOr(BoneMask& dst, const BoneMask& src)
{
    WordWise(dst, src, [](uint32_t d, uint32_t s) { return d | s; });
}

int32_t BoneMaskNextSet(const BoneMask& mask, uint32_t from)
{
    return NextBit(mask, from, true);
}
int32_t BoneMaskNextClear(const BoneMask& mask, uint32_t from)
{
    return NextBit(mask, from, false);
}
