// Block clear, copy and move routines for blocks of any alignment, and the rule for choosing them.
#include "qkMemPrimitives.h"

#include <cstdint>
#include <cstring>

namespace
{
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

void CopyForward(unsigned char* d, const unsigned char* s, size_t size)
{
    if (size < 16)
    {
        while (size--)
            *d++ = *s++;
        return;
    }
    uintptr_t da = reinterpret_cast<uintptr_t>(d);
    uintptr_t sa = reinterpret_cast<uintptr_t>(s);
    if ((da & 1) && (sa & 1))
    {
        *d++ = *s++;
        --size;
    }
    da = reinterpret_cast<uintptr_t>(d);
    sa = reinterpret_cast<uintptr_t>(s);
    if ((da & 3) == 2 && (sa & 3) == 2)
    {
        std::memcpy(d, s, 2);
        d += 2, s += 2, size -= 2;
    }
    da = reinterpret_cast<uintptr_t>(d);
    sa = reinterpret_cast<uintptr_t>(s);
    if ((da & 7) == 4 && (sa & 7) == 4)
    {
        std::memcpy(d, s, 4);
        d += 4, s += 4, size -= 4;
    }
    uintptr_t common = (reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 7;
    if (common == 0)
        CopyUnits<uint64_t>(d, s, size);
    else if ((common & 1) == 0)
        CopyUnits<uint16_t>(d, s, size);
    while (size--)
        *d++ = *s++;
}
} // namespace

void* qkMemClear(void* dst, size_t size)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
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
    uintptr_t da = reinterpret_cast<uintptr_t>(d);
    uintptr_t sa = reinterpret_cast<uintptr_t>(s);
    if ((da & 1) && (sa & 1))
    {
        *--d = *--s;
        --size;
    }
    da = reinterpret_cast<uintptr_t>(d);
    sa = reinterpret_cast<uintptr_t>(s);
    if ((da & 3) == 2 && (sa & 3) == 2)
    {
        d -= 2, s -= 2, size -= 2;
        std::memmove(d, s, 2);
    }
    da = reinterpret_cast<uintptr_t>(d);
    sa = reinterpret_cast<uintptr_t>(s);
    if ((da & 7) == 4 && (sa & 7) == 4)
    {
        d -= 4, s -= 4, size -= 4;
        std::memmove(d, s, 4);
    }
    uintptr_t common = (reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 7;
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
        qkMemMoveBackward(size, dst, src);
    }
    return dst;
}

void qkBlockClear(void* dst, size_t size)
{
    if ((reinterpret_cast<uintptr_t>(dst) & 127) != 0 && size <= 3072)
        qkMemClear(dst, size);
    else
        std::memset(dst, 0, size);
}

void qkBlockCopy(void* dst, const void* src, size_t size)
{
    uintptr_t d = reinterpret_cast<uintptr_t>(dst) & 127;
    uintptr_t s = reinterpret_cast<uintptr_t>(src) & 127;
    if (size <= 3072 && d == s && d != 0)
        qkMemCopy(dst, src, size);
    else
        std::memcpy(dst, src, size);
}
