// The game's save buffer (6048 bytes), which the profiles hand to the framework's save step. Game data
// goes in from byte 32 on; the first 32 bytes stay the save header's.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSaveTransferBlockSize = 6048;
constexpr size_t kSaveTransferDataOffset = 32;

uint8_t* GetSaveTransferBlock();
// Both copy n bytes at byte 32 of the block; false (nothing copied) when n would run past its end.
bool CopyToSaveTransferBlock(const void* data, size_t n);
bool CopyFromSaveTransferBlock(void* data, size_t n);
