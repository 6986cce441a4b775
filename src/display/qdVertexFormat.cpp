// Vertex formats: stock tables, building device declarations from element descriptions, vertex read and
// write.
#include "display/qdVertexFormat.h"

#include "display/qdDevice_local.h"
#include "display/qdDisplayState.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// Bit in VertexFormat::resourceFlags that FreeRecord checks; a record with it set is never handed
// to qkFree, even by qdDestroyVertexFormat.
constexpr uint8_t kStaticRecord = 0x20;

// Vertex size in bytes for each stock id, indexed directly by id and returned as is by
// qdGetVertexFormatStride; 0 for ids with no size. Entries for ids in kStockDefs match that def's
// vertexSize, e.g. id 0 is 36 in both.
constexpr uint16_t kStockSize[QD_STOCK_FORMAT_COUNT] = {
    36,  24, 20,  44, 32,  52,  40,  60, 48,  60, 68,  76, 84, 16, 8,  0,  544, 544,
    544, 0,  544, 0,  544, 0,   544, 0,  544, 0,  544, 48, 52, 76, 24, 72, 76,  0,
    0,   0,  0,   36, 16,  544, 544, 84, 36,  60, 0,   0,  0,  0,  24, 52};

// position, normal, colour, texcoord 0..3; -1 absent. Row 51 follows its description.
constexpr int8_t kStockOffsets[QD_STOCK_FORMAT_COUNT][7] = {
    {0, 12, 24, 28, -1, -1, -1},  {0, -1, 12, 16, -1, -1, -1},  {0, -1, -1, 12, -1, -1, -1},
    {0, 12, 24, 28, 36, -1, -1},  {0, -1, 12, 16, 24, -1, -1},  {0, 12, 24, 28, 36, 44, -1},
    {0, -1, 12, 16, 24, 32, -1},  {0, 12, 24, 28, 36, 44, 52},  {0, -1, 12, 16, 24, 32, 40},
    {0, 36, 48, 52, -1, -1, -1},  {0, 36, 48, 52, 60, -1, -1},  {0, 36, 48, 52, 60, 68, -1},
    {0, 36, 48, 52, 60, 68, 76},  {0, -1, 12, -1, -1, -1, -1},  {0, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1}, {24, 12, 8, 0, -1, -1, -1},
    {0, 12, 24, 28, 36, -1, -1},  {0, 36, 48, 52, -1, -1, -1},  {0, 12, -1, -1, -1, -1, -1},
    {0, -1, -1, -1, -1, -1, -1},  {0, 12, 24, 36, -1, -1, -1},  {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {0, 12, 24, 28, -1, -1, -1},  {0, -1, 12, -1, -1, -1, -1},  {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {0, 36, 48, 52, -1, -1, -1},  {0, 12, 24, 28, -1, -1, -1},
    {0, 12, 24, 28, 36, 44, -1},  {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1}, {0, 12, 24, 28, 36, -1, -1},
    {0, 12, 24, 28, 36, -1, -1},
};

// Element shorthand: stream, offset, components, flags, kind, usage, semantic.
constexpr VertexElementDesc P = {0, 0, 3, 0, QD_KIND_FLOAT, QD_USAGE_POSITION, 0};
// Normal element: three floats on stream 0 at the given byte offset, usage QD_USAGE_NORMAL,
// semantic value 2.
constexpr VertexElementDesc N(uint8_t off)
{
    return {0, off, 3, 0, QD_KIND_FLOAT, QD_USAGE_NORMAL, 2};
}
// Colour element with four components; TranslateType maps QD_KIND_COLOUR to the device Color type
// only when there are exactly 4.
constexpr VertexElementDesc C(uint8_t off)
{
    return {0, off, 4, 0, QD_KIND_COLOUR, QD_USAGE_COLOUR0, 6};
}
// Texture coordinate tc goes to usage QD_USAGE_TEXCOORD0 + tc. For example T(2, 44, 2, 12) is
// usage 6, two floats at byte 44 of stream 0. Only id 14 passes a kind and stream, putting four
// halves on streams 1 to 4.
constexpr VertexElementDesc T(int tc, uint8_t off, uint8_t comps, int32_t semantic,
                              int32_t kind = QD_KIND_FLOAT, uint8_t stream = 0)
{
    return {stream, off, comps, 0, kind, QD_USAGE_TEXCOORD0 + tc, semantic};
}

// Compact source for one stock description, which StockTable expands into a full VertexFormatDesc.
// Only the first count entries of elements are used. Strides not listed in the braces are zero by
// aggregate initialisation.
struct StockDef
{
    // Used directly as an index into the stock table, so it must stay below QD_STOCK_FORMAT_COUNT.
    int id;
    uint8_t vertexSize;
    uint8_t strides[5];
    uint8_t count;
    VertexElementDesc elements[9];
};

// The stock ids with an element description.
const StockDef kStockDefs[] = {
    {0, 36, {36}, 4, {P, N(12), C(24), T(0, 28, 2, 10)}},
    {1, 24, {24}, 3, {P, C(12), T(0, 16, 2, 10)}},
    {2, 20, {20}, 2, {P, T(0, 12, 2, 10)}},
    {3, 44, {44}, 5, {P, N(12), C(24), T(0, 28, 2, 10), T(1, 36, 2, 11)}},
    {5, 52, {52}, 6, {P, N(12), C(24), T(0, 28, 2, 10), T(1, 36, 2, 11), T(2, 44, 2, 12)}},
    {7, 60, {60}, 7, {P, N(12), C(24), T(0, 28, 2, 10), T(1, 36, 2, 11), T(2, 44, 2, 12), T(3, 52, 2, 13)}},
    {9, 60, {60}, 6, {P, N(36), C(48), T(0, 52, 2, 10), T(1, 24, 3, 9), T(2, 12, 3, 8)}},
    {10, 68, {68}, 7, {P, N(36), C(48), T(0, 52, 2, 10), T(1, 60, 2, 11), T(2, 24, 3, 9), T(3, 12, 3, 8)}},
    {11,
     76,
     {76},
     8,
     {P, N(36), C(48), T(0, 52, 2, 10), T(1, 60, 2, 11), T(2, 68, 2, 12), T(3, 24, 3, 9), T(4, 12, 3, 8)}},
    {12,
     84,
     {84},
     9,
     {P, N(36), C(48), T(0, 52, 2, 10), T(1, 60, 2, 11), T(2, 68, 2, 12), T(3, 76, 2, 13), T(4, 24, 3, 9),
      T(5, 12, 3, 8)}},
    {13, 16, {16}, 2, {P, C(12)}},
    {14,
     20,
     {20, 4, 4, 4, 4},
     6,
     {P, T(0, 12, 2, 10), T(1, 0, 4, 0, QD_KIND_HALF, 1), T(2, 0, 4, 27, QD_KIND_HALF, 2),
      T(3, 0, 4, 28, QD_KIND_HALF, 3), T(4, 0, 4, 31, QD_KIND_HALF, 4)}},
    {30, 52, {52}, 5, {P, N(12), C(24), T(0, 28, 2, 10), T(1, 36, 4, 4)}},
    {31, 76, {76}, 7, {P, N(36), C(48), T(0, 52, 2, 10), T(1, 24, 3, 9), T(2, 12, 3, 8), T(3, 60, 4, 4)}},
    {32, 24, {24}, 2, {P, N(12)}},
    // Texcoord 2 sits where its description puts it (24), the same place as texcoord 1.
    {33, 72, {72}, 5, {P, T(0, 12, 3, 31), T(1, 24, 4, 31), T(2, 24, 4, 31), T(3, 56, 4, 31)}},
    {34,
     76,
     {76},
     8,
     {P, N(12), C(24), T(0, 36, 2, 10), T(1, 28, 4, 31, QD_KIND_COLOUR), T(2, 32, 4, 31, QD_KIND_COLOUR),
      T(3, 44, 4, 31), T(4, 60, 4, 31)}},
    {40, 16, {16}, 2, {P, C(12)}},
    {43,
     84,
     {84},
     8,
     {P, N(36), C(48), T(0, 52, 2, 10), T(1, 60, 2, 11), T(2, 24, 3, 9), T(3, 12, 3, 8), T(4, 68, 4, 4)}},
    {44, 36, {36}, 4, {P, N(12), C(24), T(0, 28, 2, 10)}},
    {45, 60, {60}, 6, {P, N(12), C(24), T(0, 28, 2, 10), T(1, 36, 2, 11), T(2, 44, 4, 4)}},
    {51, 52, {52}, 5, {P, N(12), C(24), T(0, 28, 2, 10), T(1, 36, 4, 4)}},
};

// Per-id stock state. desc is built once by StockTable. plain and instanced are created by
// qdCreateStockVertexFormats and reset to null by qdReleaseStockVertexFormats.
struct StockEntry
{
    // Stays false for ids absent from kStockDefs. Those ids get no records, and
    // qdGetStockVertexFormatDesc returns null for them.
    bool hasDesc;
    VertexFormatDesc desc;
    VertexFormat* plain;
    VertexFormat* instanced;
};

// Builds the table on the first call. The function-local statics start zeroed, so ids without a
// def keep hasDesc false and null record pointers.
StockEntry* StockTable()
{
    static StockEntry table[QD_STOCK_FORMAT_COUNT];
    static bool built = false;
    if (!built)
    {
        built = true;
        for (const StockDef& d : kStockDefs)
        {
            StockEntry& e = table[d.id];
            e.hasDesc = true;
            // Zeroes the padding and every element past count, so an expanded description encodes
            // the same way as a decoded one.
            std::memset(&e.desc, 0, sizeof(e.desc));
            e.desc.vertexSize = d.vertexSize;
            // Only five strides come from the def; streams 5 to 7 stay zero from the memset above.
            for (int s = 0; s < 5; ++s)
                e.desc.streamStride[s] = d.strides[s];
            e.desc.elementCount = d.count;
            for (int i = 0; i < d.count; ++i)
                e.desc.elements[i] = d.elements[i];
        }
    }
    return table;
}

// Maps kind, component count and flags to a device declaration type. A false result makes
// qdBuildVertexFormat reject the whole format. Example: a short with 4 components and flags 3
// (normalised and unsigned) gives UShort4N. With flags 1 alone it gives Short4, because the
// unsigned bit only counts when normalised.
bool TranslateType(const VertexElementDesc& e, plGfxDeclType* out)
{
    bool norm = (e.typeFlags & 2) != 0, uns = (e.typeFlags & 1) != 0;
    switch (e.dataKind)
    {
    case QD_KIND_COLOUR:
        if (e.components != 4)
            return false;
        *out = plGfxDeclType::Color;
        return true;
    case QD_KIND_UBYTE:
        if (e.components != 4)
            return false;
        *out = norm ? plGfxDeclType::UByte4N : plGfxDeclType::UByte4;
        return true;
    case QD_KIND_SHORT:
        if (e.components == 2)
            *out = !norm ? plGfxDeclType::Short2 : (uns ? plGfxDeclType::UShort2N : plGfxDeclType::Short2N);
        else if (e.components == 4)
            *out = !norm ? plGfxDeclType::Short4 : (uns ? plGfxDeclType::UShort4N : plGfxDeclType::Short4N);
        else
            return false;
        return true;
    // A single packed 32-bit value. Here only the unsigned bit matters: flags 1 gives UDec3,
    // anything else gives Dec3N.
    case QD_KIND_DEC3:
        if (e.components != 1)
            return false;
        *out = uns ? plGfxDeclType::UDec3 : plGfxDeclType::Dec3N;
        return true;
    case QD_KIND_HALF:
        if (e.components == 2)
            *out = plGfxDeclType::Float16x2;
        else if (e.components == 4)
            *out = plGfxDeclType::Float16x4;
        else
            return false;
        return true;
    // Relies on Float1 to Float4 being consecutive in plGfxDeclType; 3 components gives Float1 +
    // 2.
    case QD_KIND_FLOAT:
        if (e.components < 1 || e.components > 4)
            return false;
        *out = static_cast<plGfxDeclType>(static_cast<uint8_t>(plGfxDeclType::Float1) + e.components - 1);
        return true;
    default:
        return false;
    }
}

// Accepts usages 0 to 19. Usages 2 and 3 become Color with index 0 or 1; usages 4 to 19 become
// TexCoord with index 0 to 15, e.g. usage 9 gives TexCoord 5.
bool TranslateUsage(int32_t usage, plGfxDeclUsage* out, uint8_t* index)
{
    if (usage < 0 || usage > 19)
        return false;
    if (usage == QD_USAGE_POSITION)
        *out = plGfxDeclUsage::Position, *index = 0;
    else if (usage == QD_USAGE_NORMAL)
        *out = plGfxDeclUsage::Normal, *index = 0;
    else if (usage <= QD_USAGE_COLOUR1)
        *out = plGfxDeclUsage::Color, *index = static_cast<uint8_t>(usage - QD_USAGE_COLOUR0);
    else
        *out = plGfxDeclUsage::TexCoord, *index = static_cast<uint8_t>(usage - QD_USAGE_TEXCOORD0);
    return true;
}

// Ignores null and records flagged static; everything else came from qkAllocate in
// qdBuildVertexFormat.
void FreeRecord(VertexFormat* format)
{
    if (format && !(format->resourceFlags & kStaticRecord))
        qkFree(format);
}

// Creates the device declaration of a built record; false when the device refused it.
bool CreateDeclaration(VertexFormat* f)
{
    // A zero handle from the device counts as refusal. With no live device the record keeps
    // declaration 0, and qdResumeStockVertexDeclarations can create it later for stock records.
    plGfxDevice* device = qdLiveDevice();
    if (!device)
        return true; // made when a device exists
    f->declaration = device->CreateVertexDeclaration(f->elements, f->elementCount);
    return f->declaration != 0;
}

// Stored size of one element, used for raw masked copies and for the bounds check when loading.
// Examples: four halves give 8 bytes, and colour is always 4 whatever its component count. A DEC3
// with its single component gives 4; unknown kinds give 1.
uint32_t RawBytes(int32_t kind, uint32_t components)
{
    switch (kind)
    {
    case QD_KIND_COLOUR:
        return 4;
    case QD_KIND_UBYTE:
        return components;
    case QD_KIND_SHORT:
    case QD_KIND_HALF:
        return 2 * components;
    case QD_KIND_DEC3:
    case QD_KIND_FLOAT:
        return 4 * components;
    default:
        return 1;
    }
}

// Decodes IEEE binary16. For a normal value it computes (mant | 0x400) * 2^(exp - 25); for 0x3C00,
// exp is 15 and mant is 0, so 1024 * 2^-10 = 1.0. When exp is 0 the value is subnormal, mant *
// 2^-24.
float HalfToFloat(uint16_t h)
{
    uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
    float v;
    if (exp == 0)
        v = std::ldexp(static_cast<float>(mant), -24);
    else if (exp == 31)
        v = mant ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mant | 0x400), static_cast<int>(exp) - 25);
    return sign ? -v : v;
}

// Rebiases the exponent from 127 to 15. For 1.0f the bits are 0x3F800000: exp becomes 15 and mant
// 0, giving 15 << 10 = 0x3C00. Float infinity and NaN keep their class, with 0x200 set for NaN.
// Too-large values become infinity.
uint16_t FloatToHalf(float f)
{
    uint32_t x = std::bit_cast<uint32_t>(f);
    uint32_t sign = (x >> 16) & 0x8000;
    int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = x & 0x7FFFFF;
    if (((x >> 23) & 0xFF) == 0xFF)
        return static_cast<uint16_t>(sign | 0x7C00 | (mant ? 0x200 : 0));
    if (exp >= 31)
        return static_cast<uint16_t>(sign | 0x7C00);
    // The result is subnormal. The implicit bit is restored and the value shifted by 14 - exp. For
    // 2^-15, exp is 0 and the shift is 14, so 0x800000 >> 14 = 0x200, which is 512 * 2^-24. The
    // dropped bit just below the result rounds up.
    if (exp <= 0)
    {
        if (exp < -10)
            return static_cast<uint16_t>(sign);
        mant |= 0x800000;
        uint32_t shift = static_cast<uint32_t>(14 - exp);
        uint32_t half = mant >> shift;
        if ((mant >> (shift - 1)) & 1)
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    // The exponent goes in bits 10 to 14, above the top ten mantissa bits. A rounding carry out of
    // the mantissa moves into the exponent.
    uint32_t half = sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13);
    if (mant & 0x1000)
        ++half; // round half up
    return static_cast<uint16_t>(half);
}
} // namespace

// Reads the 528-byte layout: byte 0 is the vertex size, bytes 1 to 8 the stream strides, byte 9
// the element count, and element i sits at 16 + 16 * i. Bytes 10 to 15 are not read, so out->zero
// stays zero. Every one of the 32 element slots is decoded even past the count. Only a count above
// QD_MAX_ELEMENTS fails after the size check.
bool qdDecodeVertexFormatDesc(const uint8_t* bytes, size_t size, VertexFormatDesc* out)
{
    if (!bytes || !out || size < QD_VERTEX_FORMAT_DESC_SIZE)
        return false;
    std::memset(out, 0, sizeof(*out));
    out->vertexSize = bytes[0];
    std::memcpy(out->streamStride, bytes + 1, 8);
    out->elementCount = bytes[9];
    if (out->elementCount > QD_MAX_ELEMENTS)
        return false;
    for (uint32_t i = 0; i < QD_MAX_ELEMENTS; ++i)
    {
        const uint8_t* e = bytes + 16 + 16 * i;
        VertexElementDesc& d = out->elements[i];
        d.stream = e[0];
        d.offset = e[1];
        d.components = e[2];
        d.typeFlags = e[3];
        d.dataKind = static_cast<int32_t>(qkLoadU32(e + 4));
        d.usage = static_cast<int32_t>(qkLoadU32(e + 8));
        d.semantic = static_cast<int32_t>(qkLoadU32(e + 12));
    }
    return true;
}

// Mirrors the decoder byte for byte and writes all 32 element slots whatever the count, so
// decoding its output gives back the same description.
void qdEncodeVertexFormatDesc(const VertexFormatDesc& desc, uint8_t out[QD_VERTEX_FORMAT_DESC_SIZE])
{
    std::memset(out, 0, QD_VERTEX_FORMAT_DESC_SIZE);
    out[0] = desc.vertexSize;
    std::memcpy(out + 1, desc.streamStride, 8);
    out[9] = desc.elementCount;
    for (uint32_t i = 0; i < QD_MAX_ELEMENTS; ++i)
    {
        uint8_t* e = out + 16 + 16 * i;
        const VertexElementDesc& d = desc.elements[i];
        e[0] = d.stream;
        e[1] = d.offset;
        e[2] = d.components;
        e[3] = d.typeFlags;
        qkStoreU32(e + 4, static_cast<uint32_t>(d.dataKind));
        qkStoreU32(e + 8, static_cast<uint32_t>(d.usage));
        qkStoreU32(e + 12, static_cast<uint32_t>(d.semantic));
    }
}

// The pointer is into the static table and stays valid for the life of the program; the first call
// builds the table.
const VertexFormatDesc* qdGetStockVertexFormatDesc(uint32_t stockId)
{
    if (stockId >= QD_STOCK_FORMAT_COUNT)
        return nullptr;
    StockEntry& e = StockTable()[stockId];
    return e.hasDesc ? &e.desc : nullptr;
}

// Null until qdCreateStockVertexFormats has built this record, when that build failed, and after
// qdReleaseStockVertexFormats.
VertexFormat* qdGetStockVertexFormat(uint32_t stockId, int instanced)
{
    if (stockId >= QD_STOCK_FORMAT_COUNT)
        return nullptr;
    StockEntry& e = StockTable()[stockId];
    return instanced ? e.instanced : e.plain;
}

// Creates a plain and an instanced record for each described id. Existing records are skipped, so
// a repeated call only retries the ones still null.
void qdCreateStockVertexFormats()
{
    StockEntry* table = StockTable();
    for (uint32_t id = 0; id < QD_STOCK_FORMAT_COUNT; ++id)
    {
        StockEntry& e = table[id];
        if (!e.hasDesc)
            continue;
        if (!e.plain)
            e.plain = qdCreateVertexFormat(&e.desc, static_cast<int32_t>(id), 0, nullptr);
        if (!e.instanced)
            e.instanced = qdCreateVertexFormat(&e.desc, static_cast<int32_t>(id), 1, nullptr);
    }
}

// qdDestroyVertexFormat ignores null, so ids without records pass through. The pointers are
// cleared so a later create builds again.
void qdReleaseStockVertexFormats()
{
    StockEntry* table = StockTable();
    for (uint32_t id = 0; id < QD_STOCK_FORMAT_COUNT; ++id)
    {
        qdDestroyVertexFormat(table[id].plain);
        qdDestroyVertexFormat(table[id].instanced);
        table[id].plain = table[id].instanced = nullptr;
    }
}

// Drops only the device declarations and keeps the records and their device element arrays, which
// qdResumeStockVertexDeclarations uses to create them again.
void qdReleaseStockVertexDeclarations()
{
    StockEntry* table = StockTable();
    for (uint32_t id = 0; id < QD_STOCK_FORMAT_COUNT; ++id)
    {
        qdReleaseVertexDeclaration(table[id].plain);
        qdReleaseVertexDeclaration(table[id].instanced);
    }
}

// The result of CreateDeclaration is ignored. A refused declaration stays 0 and is tried again on
// the next call.
void qdResumeStockVertexDeclarations()
{
    StockEntry* table = StockTable();
    for (uint32_t id = 0; id < QD_STOCK_FORMAT_COUNT; ++id)
        for (VertexFormat* f : std::initializer_list<VertexFormat*>{table[id].plain, table[id].instanced})
            if (f && !f->declaration)
                CreateDeclaration(f);
}

// Steps: copy the description, optionally append the instance stream, allocate the record with its
// device element array, fill the usage slots, translate the elements and create the declaration.
// Any failure releases and frees the record and returns null.
VertexFormat* qdBuildVertexFormat(const VertexFormatDesc* desc, int32_t formatId, int instanced,
                                  const AllocDesc* allocDesc)
{
    if (!desc || desc->elementCount > QD_MAX_ELEMENTS)
        return nullptr;
    VertexFormatDesc work = *desc;
    // Appends four float4 rows on the stream after the highest used one. The limit of 28 keeps the
    // count within 32. Stock id 0 has only texcoord 0, so the rows take usages 5 to 8 on stream 1,
    // with stride 64 (4 rows of 16 bytes). qdVertexFormatIsInstanced checks for exactly this.
    if (instanced && work.elementCount <= 28)
    {
        int highestStream = 0, highestTex = -1;
        for (uint32_t i = 0; i < work.elementCount; ++i)
        {
            const VertexElementDesc& e = work.elements[i];
            highestStream = e.stream > highestStream ? e.stream : highestStream;
            if (e.usage >= QD_USAGE_TEXCOORD0 && e.usage <= 19 && e.usage - QD_USAGE_TEXCOORD0 > highestTex)
                highestTex = e.usage - QD_USAGE_TEXCOORD0;
        }
        uint8_t stream = static_cast<uint8_t>(highestStream + 1);
        // When stream 7 is already used, the new stream is 8. Its stride is not set, and the slot
        // loop marks the appended elements invalid, so the build fails. A highest texcoord above
        // 11 fails the same way, since usages would pass 19.
        if (stream < 8)
            work.streamStride[stream] = 64;
        for (int k = 0; k < 4; ++k)
            work.elements[work.elementCount++] = {stream,        static_cast<uint8_t>(16 * k), 4, 0,
                                                  QD_KIND_FLOAT, highestTex + 5 + k,           0};
    }

    const uint32_t count = work.elementCount;
    // One allocation holds the record and count + 1 device elements; the extra entry is the end
    // marker written below.
    size_t bytes = sizeof(VertexFormat) + sizeof(plGfxVertexElement) * (count + 1);
    AllocDesc where = allocDesc ? *allocDesc : *qkAllocDesc(QK_AD_SHARED_PACKAGE_DATA_DELAYED_FREED);
    if (allocDesc)
        where.flags |= QK_ALLOC_NO_POOL;
    VertexFormat* f =
        static_cast<VertexFormat*>(qkAllocate(bytes, &where, QK_KIND_RAW, 16, "qdBuildVertexFormat", 0));
    if (!f)
        return nullptr;
    // Zeroing leaves resourceFlags, nameHash and declaration at 0, so a built record is never
    // static and starts with no declaration.
    std::memset(f, 0, bytes);
    f->resourceType = QD_VERTEX_FORMAT_RESOURCE_TYPE;
    f->elements = reinterpret_cast<plGfxVertexElement*>(f + 1);
    f->elementCount = static_cast<uint8_t>(count);
    f->elementCount32 = static_cast<int32_t>(count);
    f->vertexSize = work.vertexSize;
    f->vertexSize32 = work.vertexSize;
    // An offset of -1 marks usages the description does not supply; readers, writers and the
    // offset query treat them as absent.
    for (VertexUsageSlot& s : f->usageSlots)
        s.offset = -1;
    // Starts at 1 and grows to the highest stream + 1. An instanced stock id 0 ends with 2, and
    // the stride of stream 1 is the 64 that qdVertexFormatIsInstanced checks.
    f->streamCount = 1;
    bool valid = true;
    // Each element fills the slot of its usage, so a later element with the same usage overwrites
    // an earlier one. An element with dataKind 0 leaves its slot absent. A bad usage or stream
    // marks the build invalid but the loop carries on.
    for (uint32_t i = 0; i < count; ++i)
    {
        const VertexElementDesc& e = work.elements[i];
        if (e.usage < 0 || e.usage > 19 || e.stream >= 8)
        {
            valid = false;
            continue;
        }
        VertexUsageSlot& s = f->usageSlots[e.usage];
        s.offset = e.dataKind == 0 ? -1 : e.offset;
        s.components = e.dataKind == 0 ? 0 : e.components;
        s.stream = e.stream;
        s.dataKind = e.dataKind;
        s.semantic = e.semantic;
        if (e.stream + 1 > f->streamCount)
            f->streamCount = static_cast<uint8_t>(e.stream + 1);
    }
    std::memcpy(f->streamStride, work.streamStride, 8);
    f->formatId = formatId;

    // Translation stops at the first element whose type or usage cannot be mapped, and the build
    // then fails.
    for (uint32_t i = 0; i < count && valid; ++i)
    {
        const VertexElementDesc& e = work.elements[i];
        plGfxVertexElement& out = f->elements[i];
        if (e.components == 0)
            continue; // keeps an all-zero entry
        plGfxDeclUsage usage;
        uint8_t index;
        if (!TranslateType(e, &out.type) || !TranslateUsage(e.usage, &usage, &index))
        {
            valid = false;
            break;
        }
        out.stream = e.stream;
        out.offset = e.offset;
        out.usage = usage;
        out.usageIndex = index;
    }
    // End marker after the count entries, with stream 0xFF and type Unused; it is written even for
    // an invalid build.
    f->elements[count] = {0xFF, 0, plGfxDeclType::Unused, plGfxDeclUsage::Position, 0};
    // On both failure paths the declaration is still 0, so the release only clears state before
    // the non-static record is freed.
    if (!valid || !CreateDeclaration(f))
    {
        qdReleaseVertexDeclaration(f);
        FreeRecord(f);
        return nullptr;
    }
    return f;
}

VertexFormat* qdCreateVertexFormat(const VertexFormatDesc* desc, int32_t formatId, int instanced,
                                   const AllocDesc* allocDesc)
{
    return qdBuildVertexFormat(desc, formatId, instanced, allocDesc);
}

// Releases the declaration, which also unbinds it when this is the current format. It then clears
// the current format even when there was no declaration, and frees the record unless it is static.
// Returns 1 for a record and 0 for null.
int qdDestroyVertexFormat(VertexFormat* format)
{
    if (!format)
        return 0;
    qdReleaseVertexDeclaration(format);
    if (qdDisplay.currentFormat == format)
        qdDisplay.currentFormat = nullptr;
    FreeRecord(format);
    return 1;
}

// When this format is current and bound, the device binding and the cached handle are reset, so
// the next qdSetVertexFormat cannot wrongly skip the device call. The handle ends at 0, so a
// second call does nothing to the device.
void qdReleaseVertexDeclaration(VertexFormat* format)
{
    if (!format)
        return;
    plGfxDevice* device = qdLiveDevice();
    if (qdDisplay.currentFormat == format && format->declaration)
    {
        if (qdDisplay.currentDeclaration && device)
            device->SetVertexDeclaration(0);
        qdDisplay.currentDeclaration = 0;
        qdDisplay.currentFormat = nullptr;
    }
    if (format->declaration && device)
        device->ReleaseVertexDeclaration(format->declaration);
    format->declaration = 0;
}

// Calls the device only when the handle differs from the cached one or force is set. A null format
// binds 0. The current format is recorded every time, even with no live device. Always returns 0.
int qdSetVertexFormat(VertexFormat* format, int force)
{
    plGfxHandle declaration = format ? format->declaration : 0;
    if (declaration != qdDisplay.currentDeclaration || force)
    {
        if (plGfxDevice* device = qdLiveDevice())
            device->SetVertexDeclaration(declaration);
        qdDisplay.currentDeclaration = declaration;
    }
    qdDisplay.currentFormat = format;
    return 0;
}

uint32_t qdVertexFormatGetStride(const VertexFormat* format)
{
    return format ? format->vertexSize : 0;
}

// Passes for 2 to 8 streams whose last stride is 64, as qdBuildVertexFormat makes them. A plain
// description whose last stream stride is 64 passes too.
bool qdVertexFormatIsInstanced(const VertexFormat* format)
{
    return format && format->streamCount >= 2 && format->streamCount <= 8 &&
           format->streamStride[format->streamCount - 1] == 64;
}

// Slots run from 0 to 20, but the builder only fills usages up to 19, so slot 20 always reads as
// absent.
int32_t qdVertexFormatGetOffset(const VertexFormat* format, uint32_t usage)
{
    return format && usage < QD_USAGE_SLOTS ? format->usageSlots[usage].offset : -1;
}

int32_t qdVertexFormatGetKind(const VertexFormat* format, uint32_t usage)
{
    return format && usage < QD_USAGE_SLOTS ? format->usageSlots[usage].dataKind : 0;
}

uint32_t qdVertexFormatGetComponents(const VertexFormat* format, uint32_t usage)
{
    return format && usage < QD_USAGE_SLOTS ? format->usageSlots[usage].components : 0;
}

// Returns the lowest present usage whose semantic matches, writing it to usage when that is
// non-null; 0 when none matches.
int qdVertexFormatFindSemantic(const VertexFormat* format, int32_t semantic, uint32_t* usage)
{
    if (!format)
        return 0;
    for (uint32_t u = 0; u < QD_USAGE_SLOTS; ++u)
        if (format->usageSlots[u].dataKind != 0 && format->usageSlots[u].semantic == semantic)
        {
            if (usage)
                *usage = u;
            return 1;
        }
    return 0;
}

// QD_CUSTOM_FORMAT_ID reports the format last set with qdSetVertexFormat, or 0 when none is set.
// Other ids use kStockSize, and out-of-range ids give 0.
uint32_t qdGetVertexFormatStride(uint32_t stockId)
{
    if (stockId == static_cast<uint32_t>(QD_CUSTOM_FORMAT_ID))
        return qdDisplay.currentFormat ? qdDisplay.currentFormat->vertexSize : 0;
    return stockId < QD_STOCK_FORMAT_COUNT ? kStockSize[stockId] : 0;
}

// kStockOffsets columns put colour before texcoord 0, while the parameters put texcoord 0 before
// colour; outs is ordered by column so each value lands in its own parameter. For the custom id,
// colour comes from slot 2 and texcoords 0 to 3 from slots 4 to 7; with no current format every
// output is -1.
void qdGetVertexFormatOffsets(uint32_t stockId, int32_t* position, int32_t* normal, int32_t* texcoord0,
                              int32_t* colour, int32_t* texcoord1, int32_t* texcoord2, int32_t* texcoord3)
{
    int32_t v[7] = {-1, -1, -1, -1, -1, -1, -1}; // position, normal, colour, tex0..3
    if (stockId == static_cast<uint32_t>(QD_CUSTOM_FORMAT_ID))
    {
        const VertexFormat* f = qdDisplay.currentFormat;
        static const uint32_t usage[7] = {0, 1, 2, 4, 5, 6, 7};
        for (int i = 0; i < 7 && f; ++i)
            v[i] = f->usageSlots[usage[i]].offset;
    }
    else if (stockId < QD_STOCK_FORMAT_COUNT)
        for (int i = 0; i < 7; ++i)
            v[i] = kStockOffsets[stockId][i];
    int32_t* outs[7] = {position, normal, colour, texcoord0, texcoord1, texcoord2, texcoord3};
    for (int i = 0; i < 7; ++i)
        if (outs[i])
            *outs[i] = v[i];
}

// Zeroes every output and then reads the present usages of the vertex at base + index * stride.
// Semantics with their bit set in maskHigh:maskLow are copied raw, up to 16 bytes, with no
// conversion; maskLow 4 copies the 12 normal bytes of a stock normal as is.
void qdReadVertex(const VertexArray& array, uint32_t index, Vec4 out[QD_USAGE_SLOTS], uint32_t maskLow,
                  uint32_t maskHigh)
{
    for (uint32_t u = 0; u < QD_USAGE_SLOTS; ++u)
        out[u] = {0, 0, 0, 0};
    const VertexFormat* f = array.format;
    if (!f || !array.base)
        return;
    const uint64_t mask = (static_cast<uint64_t>(maskHigh) << 32) | maskLow;
    const uint8_t* vertex = array.base + static_cast<size_t>(index) * array.stride;
    uint32_t seen = 0;
    // seen lets the walk end once elementCount present slots are read. Absent or overwritten
    // elements still count in elementCount, so the walk may run to the last slot.
    for (uint32_t u = 0; u < QD_USAGE_SLOTS && seen < f->elementCount; ++u)
    {
        const VertexUsageSlot& s = f->usageSlots[u];
        if (s.dataKind == 0 || s.offset < 0)
            continue;
        ++seen;
        const uint8_t* p = vertex + s.offset;
        float* o = &out[u].x;
        if (s.semantic >= 0 && s.semantic < 64 && (mask >> s.semantic & 1))
        {
            uint32_t n = RawBytes(s.dataKind, s.components);
            std::memcpy(o, p, n > 16 ? 16 : n);
            continue;
        }
        switch (s.dataKind)
        {
        // For example a byte of 0xFF reads as 127 / 255.
        case QD_KIND_COLOUR: // bytes B, G, R, A; engine channels are half the byte
            o[0] = static_cast<float>(p[2] >> 1) / 255.0f;
            o[1] = static_cast<float>(p[1] >> 1) / 255.0f;
            o[2] = static_cast<float>(p[0] >> 1) / 255.0f;
            o[3] = static_cast<float>(p[3] >> 1) / 255.0f;
            break;
        case QD_KIND_UBYTE:
            for (uint32_t c = 0; c < 4; ++c)
                o[c] = c < s.components ? static_cast<float>(p[c]) : 0.0f;
            break;
        // Missing float or half components read as 0, except w, which reads as 1, so a three-float
        // position reads as (x, y, z, 1). Short and DEC3 slots stay zero.
        case QD_KIND_HALF:
        case QD_KIND_FLOAT:
            for (uint32_t c = 0; c < 4; ++c)
            {
                if (c < s.components)
                {
                    if (s.dataKind == QD_KIND_HALF)
                    {
                        uint16_t h;
                        std::memcpy(&h, p + 2 * c, 2);
                        o[c] = HalfToFloat(h);
                    }
                    else
                        std::memcpy(&o[c], p + 4 * c, 4);
                }
                else
                    o[c] = c == 3 ? 1.0f : 0.0f;
            }
            break;
        default:
            break;
        }
    }
}

// Writes each present usage from values at writer.write, then advances by stride and counts the
// vertex. Masked semantics are copied raw. Unmasked half and float slots are converted or copied
// up to their component count, and colour is packed by qdEngineColour. Other kinds leave their
// bytes untouched.
void qdWriteVertex(VertexWriter& writer, uint32_t maskLow, uint32_t maskHigh)
{
    const VertexFormat* f = writer.format;
    if (!f || !writer.write)
        return;
    const uint64_t mask = (static_cast<uint64_t>(maskHigh) << 32) | maskLow;
    for (uint32_t u = 0; u < QD_USAGE_SLOTS; ++u)
    {
        const VertexUsageSlot& s = f->usageSlots[u];
        if (s.dataKind == 0 || s.offset < 0)
            continue;
        uint8_t* p = writer.write + s.offset;
        const float* v = &writer.values[u].x;
        if (s.semantic >= 0 && s.semantic < 64 && (mask >> s.semantic & 1))
        {
            uint32_t n = RawBytes(s.dataKind, s.components);
            std::memcpy(p, v, n > 16 ? 16 : n);
            continue;
        }
        switch (s.dataKind)
        {
        case QD_KIND_HALF:
            for (uint32_t c = 0; c < s.components && c < 4; ++c)
            {
                uint16_t h = FloatToHalf(v[c]);
                std::memcpy(p + 2 * c, &h, 2);
            }
            break;
        case QD_KIND_FLOAT:
            std::memcpy(p, v, 4 * (s.components < 4 ? s.components : 4));
            break;
        case QD_KIND_COLOUR:
        {
            // Scales by 255 and truncates toward zero, keeping the low 8 bits; 0.5 gives 127.
            auto channel = [](float x)
            { return static_cast<uint32_t>(static_cast<int32_t>(255.0f * x)) & 0xFF; };
            uint32_t c = qdEngineColour(channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3]));
            std::memcpy(p, &c, 4);
            break;
        }
        default:
            break;
        }
    }
    writer.write += writer.stride;
    ++writer.written;
}

// The size check asks for 580 bytes, so the decoder always gets at least 532 and can only fail on
// the element count. Each element must end within its stream's stride. For a float3 at offset 28
// in a 36-byte stream, the end is 40, so the image is rejected. A stream with stride 0 rejects
// every element on it. The format is built plain with the default allocator, and nameHash is set
// afterwards.
VertexFormat* qdLoadVertexFormatResource(const uint8_t* image, size_t size, uint32_t nameHash)
{
    constexpr size_t kDescOffset = 48, kIdOffset = 576;
    if (!image || size < kIdOffset + 4)
    {
        qkLog("qdLoadVertexFormatResource: image too small (%zu bytes)\n", size);
        return nullptr;
    }
    VertexFormatDesc desc;
    if (!qdDecodeVertexFormatDesc(image + kDescOffset, size - kDescOffset, &desc))
    {
        qkLog("qdLoadVertexFormatResource: bad element count\n");
        return nullptr;
    }
    // Elements must lie inside their stream's vertex, or draws would read past the buffers.
    for (uint32_t i = 0; i < desc.elementCount; ++i)
    {
        const VertexElementDesc& e = desc.elements[i];
        uint32_t end = e.offset + RawBytes(e.dataKind, e.components);
        if (e.stream >= 8 || desc.streamStride[e.stream] == 0 || end > desc.streamStride[e.stream])
        {
            qkLog("qdLoadVertexFormatResource: element %u lies outside its stream\n", i);
            return nullptr;
        }
    }
    int32_t formatId = static_cast<int32_t>(qkLoadU32(image + kIdOffset));
    VertexFormat* f = qdBuildVertexFormat(&desc, formatId, 0, nullptr);
    if (!f)
    {
        qkLog("qdLoadVertexFormatResource: invalid vertex description\n");
        return nullptr;
    }
    f->nameHash = nameHash;
    return f;
}
