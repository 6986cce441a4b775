// Bitmap scans shared by every paged pool.
#include "kernel/pools/PoolPageCore.h"

// When the bit at from itself is clear it is the answer at once, without walking the bytes.
uint32_t qPoolBitmapNextClear(const uint8_t* bitmap, uint32_t from, uint32_t capacity)
{
    if (from >= capacity)
        return capacity;
    if (!qPoolBitmapTest(bitmap, from))
        return from;
    const uint32_t bytes = qPoolBitmapBytes(capacity);
    for (uint32_t byte = from >> 3; byte < bytes; ++byte)
    {
        // Bits below from in its own byte are not candidates.
        uint32_t clear = ~uint32_t(bitmap[byte]) & 0xFFu;
        // The mask drops only the bits below from in its own byte. For example, from 11 starts at
        // byte 1 and masks out slots 8..10; later bytes are taken whole.
        if (byte == from >> 3)
            clear &= ~((1u << (from & 7)) - 1);
        if (clear == 0)
            continue;
        const uint32_t slot = byte * 8 + uint32_t(__builtin_ctz(clear));
        // A clear padding bit in the last byte maps to capacity. With capacity 10, slots 10..15 of
        // byte 1 are never answered.
        return slot < capacity ? slot : capacity;
    }
    return capacity;
}

uint32_t qPoolBitmapCount(const uint8_t* bitmap, uint32_t capacity)
{
    uint32_t n = 0;
    const uint32_t full = capacity / 8;
    for (uint32_t byte = 0; byte < full; ++byte)
        n += uint32_t(__builtin_popcount(bitmap[byte]));
    // The last partial byte is masked to its low capacity & 7 bits, so padding bits never count.
    // With capacity 10, only bits 0..1 of byte 1 are counted.
    if (capacity & 7)
        n += uint32_t(__builtin_popcount(bitmap[full] & ((1u << (capacity & 7)) - 1)));
    return n;
}
