// The save transfer block: one static buffer for the run.
#include "game/progress/SaveTransferBlock.h"

#include <cstring>

namespace
{
// Static storage lasts for the whole run and starts zeroed. GetSaveTransferBlock and both copy
// functions share it.
uint8_t g_saveBlock[kSaveTransferBlockSize];
}

uint8_t* GetSaveTransferBlock()
{
    return g_saveBlock;
}

bool CopyToSaveTransferBlock(const void* data, size_t n)
{
    // The limit is 6048 - 32 = 6016 bytes, so a 6017-byte request fails. The subtraction form
    // avoids overflow in n + offset.
    if (n > kSaveTransferBlockSize - kSaveTransferDataOffset)
        return false;
    // A zero-length copy succeeds without calling memcpy.
    if (n)
        std::memcpy(g_saveBlock + kSaveTransferDataOffset, data, n);
    return true;
}

bool CopyFromSaveTransferBlock(void* data, size_t n)
{
    if (n > kSaveTransferBlockSize - kSaveTransferDataOffset)
        return false;
    if (n)
        std::memcpy(data, g_saveBlock + kSaveTransferDataOffset, n);
    return true;
}
