// The per-model, per-pass table of shader-constant keys and their uses, read by the per-frame constant
// setters.
#pragma once

#include <cstdint>

struct ShaderRecord;

// A mesh part: the shaders whose constant blocks it carries (side 0 and side 1; either may be null).
struct ConstantKeyPart
{
    const ShaderRecord* blocks[2];
    const void* part;
};

// Head {16-bit key count, 16-bit use count}; key slots {32-bit key, 16-bit first use, 16-bit use count},
// keys ascending; then the uses {16-bit register relative to the block's first, 16-bit side << 14 | size,
// 4 bytes zero, the part}, grouped by key and in part order within a key.
constexpr uint32_t CKT_HEAD = 4, CKT_SLOT = 8, CKT_USE = 8 + sizeof(void*);

// Pass types 2-4 only (else 0); answers the size, writing when room allows.
uint32_t BuildConstantKeyTable(const ConstantKeyPart* parts, uint32_t partCount, uint32_t passType,
                               uint8_t* out, uint32_t room);
