// Block clear, copy and move routines for blocks of any alignment, and the rule for choosing them.
#include "qkMemPrimitives.h"

#include <cstdint>
#include <cstring>

namespace
{
// Moves whole units through a local via memcpy, so unaligned addresses are allowed. It advances
// the caller's pointers and size in place and leaves size below sizeof(T) for the byte tail.
template <typename T> void CopyUnits(unsigned char*& d, const unsigned char*& s, size_t& size)
{
    while (size >= sizeof(T))
    {
        T v;
        std::memcpy(&v, s, sizeof(T));
        std::memcpy(d, &v, sizeof(T));
        d += sizeof(T);
        s += sizeof(T);
        size -= sizeof(T);
    }
}

// Steps both end pointers down before each unit, loading the unit whole before storing it.
template <typename T> void CopyUnitsBackward(unsigned char*& dEnd, const unsigned char*& sEnd, size_t& size)
{
    while (size >= sizeof(T))
    {
        dEnd -= sizeof(T);
        sEnd -= sizeof(T);
        T v;
        std::memcpy(&v, sEnd, sizeof(T));
        std::memcpy(dEnd, &v, sizeof(T));
        size -= sizeof(T);
    }
}

// Moves 1, 2 then 4 bytes (forward, or backward from the ends) while both pointers share that misalignment,
// so that where they can, both reach 8-byte alignment together.
template <bool Backward> void AlignTogether(unsigned char*& d, const unsigned char*& s, size_t& size)
{
    for (size_t unit = 1; unit <= 4; unit *= 2)
    {
        // Callers guarantee at least 16 bytes, so subtracting up to 7 cannot underflow. Example:
        // d=0x1001, s=0x2003. At unit 1 both low bits are 1, so one byte moves, giving 0x1002 and
        // 0x2004. Units 2 and 4 then mismatch and are skipped.
        uintptr_t da = reinterpret_cast<uintptr_t>(d) & (2 * unit - 1);
        uintptr_t sa = reinterpret_cast<uintptr_t>(s) & (2 * unit - 1);
        if (da != unit || sa != unit)
            continue;
        if (Backward)
            d -= unit, s -= unit;
        std::memmove(d, s, unit);
        if (!Backward)
            d += unit, s += unit;
        size -= unit;
    }
}

void CopyForward(unsigned char* d, const unsigned char* s, size_t size)
{
    if (size < 16)
    {
        while (size--)
            *d++ = *s++;
        return;
    }
    AlignTogether<false>(d, s, size);
    // The OR of both low bits chooses the unit. In the example above, (0x1002|0x2004)&7 = 6, which
    // is even, so 16-bit units are used. Zero means both are 8-aligned and 64-bit units are used.
    // Odd means bytes only.
    uintptr_t common = (reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 7;
    if (common == 0)
        CopyUnits<uint64_t>(d, s, size);
    else if ((common & 1) == 0)
        CopyUnits<uint16_t>(d, s, size);
    // Tail of fewer than one unit, or the whole block when the common alignment is odd.
    while (size--)
        *d++ = *s++;
}
} // namespace

void* qkMemClear(void* dst, size_t size)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
    // Zeroes up to 7 leading bytes to reach 8-byte alignment, then whole 8-byte words, leaving the
    // bytes after them to the final loop.
    if (size >= 8)
    {
        while (reinterpret_cast<uintptr_t>(d) & 7)
        {
            *d++ = 0;
            --size;
        }
        const uint64_t zero = 0;
        for (; size >= 8; size -= 8, d += 8)
            std::memcpy(d, &zero, 8);
    }
    while (size--)
        *d++ = 0;
    return dst;
}

void qkMemCopy(void* dst, const void* src, size_t size)
{
    CopyForward(static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), size);
}

void qkMemMoveBackward(size_t size, void* dst, const void* src)
{
    unsigned char* d = static_cast<unsigned char*>(dst) + size;
    const unsigned char* s = static_cast<const unsigned char*>(src) + size;
    // A one-byte shift must go bytewise: a wider unit would read bytes it has already written.
    if (size < 32 || static_cast<unsigned char*>(dst) - static_cast<const unsigned char*>(src) == 1)
    {
        while (size--)
            *--d = *--s;
        return;
    }
    AlignTogether<true>(d, s, size);
    uintptr_t common = (reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 7;
    // `dst` lies above `src` here, so the gap is positive. Example: gap 4 with common 0 skips
    // 64-bit units and uses 16-bit ones.
    size_t gap =
        static_cast<size_t>(static_cast<unsigned char*>(dst) - static_cast<const unsigned char*>(src));
    // Each unit is loaded whole before it is stored, so units no wider than the gap are safe.
    if (common == 0 && gap >= 8)
        CopyUnitsBackward<uint64_t>(d, s, size);
    else if ((common & 1) == 0 && gap >= 2)
        CopyUnitsBackward<uint16_t>(d, s, size);
    while (size--)
        *--d = *--s;
}

void* qkMemMove(void* dst, const void* src, size_t size)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d == s || size == 0)
        return dst;
    // With `dst` below `src`, copying goes front to back. An overlap with a gap under 8 (say gap
    // 3, size 10) goes bytewise.
    if (d < s)
    {
        size_t gap = static_cast<size_t>(s - d);
        if (gap >= size || gap >= 8)
            CopyForward(d, s, size);
        else
            while (size--)
                *d++ = *s++;
    }
    else
    {
        // With `dst` above `src`, copying goes back to front, so overlapping source bytes are read
        // before they are overwritten.
        qkMemMoveBackward(size, dst, src);
    }
    return dst;
}

void qkBlockClear(void* dst, size_t size)
{
    // A block that is not 128-byte aligned and at most 3072 bytes (say offset 0x40, 1000 bytes)
    // uses qkMemClear. An aligned or larger block uses memset.
    if ((reinterpret_cast<uintptr_t>(dst) & 127) != 0 && size <= 3072)
        qkMemClear(dst, size);
    else
        std::memset(dst, 0, size);
}

void qkBlockCopy(void* dst, const void* src, size_t size)
{
    uintptr_t d = reinterpret_cast<uintptr_t>(dst) & 127;
    uintptr_t s = reinterpret_cast<uintptr_t>(src) & 127;
    // qkMemCopy is used only when both addresses share the same non-zero offset within 128 bytes
    // (say both at 8) and the block is at most 3072 bytes. Every other case goes to memcpy.
    if (size <= 3072 && d == s && d != 0)
        qkMemCopy(dst, src, size);
    else
        std::memcpy(dst, src, size);
}
