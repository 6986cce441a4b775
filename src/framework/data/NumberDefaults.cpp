// Numeric parameter defaults shared by the data types and the action classes.
#include "framework/data/NumberDefaults.h"

#include <cstring>

#include "registry/ParamKinds.h"

// Only plain number kinds are written; the bytes copied are the low ones of a, which fits a
// little-endian target.
bool WriteNumberDefault(uint32_t kind, uint32_t a, float f, uint8_t* at)
{
    switch (kind)
    {
    case PK_FLOAT:
        std::memcpy(at, &f, 4);
        return true;
    // All single-byte kinds keep only the low 8 bits of a: a = 0x1FF writes 0xFF, and an int8
    // default of -1 (a = 0xFFFFFFFF) also writes 0xFF.
    case PK_BYTE:
    case PK_INT8:
    case PK_UINT8:
        *at = uint8_t(a);
        return true;
    case PK_UINT16:
    {
        // Truncated to the low 16 bits, and copied with memcpy because at carries no alignment
        // guarantee.
        const uint16_t v = uint16_t(a);
        std::memcpy(at, &v, 2);
        return true;
    }
    case PK_INT32:
    case PK_UINT32:
    case PK_NAME_HASH:
    case PK_ENUM:
    case PK_COLOUR:
        std::memcpy(at, &a, 4);
        return true;
    default:
        return false;
    }
}
