// Block clear, copy and move routines for blocks of any alignment, and the rule for choosing them.
#pragma once

#include <cstddef>

// Zero-fills size bytes; returns dst.
void* qkMemClear(void* dst, size_t size);
// Copies a non-overlapping block in the widest unit the two addresses' common alignment allows.
void qkMemCopy(void* dst, const void* src, size_t size);
// Copies from the end; for dst above src.
void qkMemMoveBackward(size_t size, void* dst, const void* src);
// Overlap-safe move; returns dst.
void* qkMemMove(void* dst, const void* src, size_t size);

// The routine choice: unaligned blocks up to about 3 KB use the kernel routines, the rest the platform's.
void qkBlockClear(void* dst, size_t size);
void qkBlockCopy(void* dst, const void* src, size_t size);
