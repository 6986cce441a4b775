// Vertex formats: the stored 528-byte element description, the 52 stock formats, custom formats and vertex
// access.
#pragma once

#include "kernel/qmTypes.h"
#include "platform/gfx/plGfxTypes.h"

#include <cstddef>
#include <cstdint>

struct AllocDesc;

constexpr uint32_t QD_STOCK_FORMAT_COUNT = 52;
constexpr int32_t QD_CUSTOM_FORMAT_ID = 127;
constexpr uint32_t QD_MAX_ELEMENTS = 32;
constexpr uint32_t QD_USAGE_SLOTS = 21;
constexpr size_t QD_VERTEX_FORMAT_DESC_SIZE = 528;
constexpr uint32_t QD_VERTEX_FORMAT_RESOURCE_TYPE = 23;

// dataKind values.
enum : int32_t
{
    QD_KIND_COLOUR = 1,
    QD_KIND_UBYTE = 2,
    QD_KIND_SHORT = 3,
    QD_KIND_DEC3 = 5,
    QD_KIND_HALF = 7,
    QD_KIND_FLOAT = 8,
};

// usage values.
enum : int32_t
{
    QD_USAGE_POSITION = 0,
    QD_USAGE_NORMAL = 1,
    QD_USAGE_COLOUR0 = 2,
    QD_USAGE_COLOUR1 = 3,
    QD_USAGE_TEXCOORD0 = 4, // texture coordinate n is 4 + n, up to 19
};

// Stored element, 16 bytes little-endian.
struct VertexElementDesc
{
    uint8_t stream;
    uint8_t offset;
    uint8_t components;
    uint8_t typeFlags; // bit 0 unsigned, bit 1 normalised
    int32_t dataKind;
    int32_t usage;
    int32_t semantic;
};

// Stored description, 528 bytes little-endian; the payload of a packaged vertex format.
struct VertexFormatDesc
{
    uint8_t vertexSize;
    uint8_t streamStride[8];
    uint8_t elementCount;
    uint8_t zero[6];
    VertexElementDesc elements[QD_MAX_ELEMENTS];
};
static_assert(sizeof(VertexElementDesc) == 16 && sizeof(VertexFormatDesc) == QD_VERTEX_FORMAT_DESC_SIZE);

struct VertexUsageSlot
{
    int16_t offset; // -1 when absent
    uint8_t components;
    uint8_t stream;
    int32_t dataKind; // 0 when absent
    int32_t semantic;
};

struct VertexFormat
{
    uint32_t nameHash;
    uint32_t resourceType;
    uint8_t resourceFlags; // 0x20: static record, never freed
    uint8_t streamStride[8];
    uint8_t vertexSize;
    uint8_t elementCount;
    uint8_t streamCount;
    int32_t formatId;
    VertexUsageSlot usageSlots[QD_USAGE_SLOTS];
    int32_t vertexSize32;
    int32_t elementCount32;
    plGfxVertexElement* elements; // the record's own trailing array, elementCount + 1 entries
    plGfxHandle declaration;
};

struct VertexArray
{
    const VertexFormat* format;
    uint32_t stride;
    const uint8_t* base;
};

struct VertexWriter
{
    const VertexFormat* format;
    Vec4 values[QD_USAGE_SLOTS];
    uint32_t stride;
    uint32_t written;
    uint8_t* write;
};

// Stored form: decode checks the sizes and zero padding is not required; encode writes all 528 bytes.
bool qdDecodeVertexFormatDesc(const uint8_t* bytes, size_t size, VertexFormatDesc* out);
void qdEncodeVertexFormatDesc(const VertexFormatDesc& desc, uint8_t out[QD_VERTEX_FORMAT_DESC_SIZE]);

// The stock description of an id, or null when the id has none.
const VertexFormatDesc* qdGetStockVertexFormatDesc(uint32_t stockId);
VertexFormat* qdGetStockVertexFormat(uint32_t stockId, int instanced);
void qdCreateStockVertexFormats();
void qdReleaseStockVertexFormats();
void qdReleaseStockVertexDeclarations();
void qdResumeStockVertexDeclarations();

// allocDesc null: "Shared Package Data Delayed Freed"; a given descriptor is copied with "no pool" added.
VertexFormat* qdBuildVertexFormat(const VertexFormatDesc* desc, int32_t formatId, int instanced,
                                  const AllocDesc* allocDesc);
VertexFormat* qdCreateVertexFormat(const VertexFormatDesc* desc, int32_t formatId, int instanced,
                                   const AllocDesc* allocDesc);
int qdDestroyVertexFormat(VertexFormat* format);
void qdReleaseVertexDeclaration(VertexFormat* format);
int qdSetVertexFormat(VertexFormat* format, int force);
uint32_t qdVertexFormatGetStride(const VertexFormat* format);
// An instanced layout: a per-instance matrix stream (stride 64) after the vertex streams.
bool qdVertexFormatIsInstanced(const VertexFormat* format);
int32_t qdVertexFormatGetOffset(const VertexFormat* format, uint32_t usage);
int32_t qdVertexFormatGetKind(const VertexFormat* format, uint32_t usage);
uint32_t qdVertexFormatGetComponents(const VertexFormat* format, uint32_t usage);
int qdVertexFormatFindSemantic(const VertexFormat* format, int32_t semantic, uint32_t* usage);
uint32_t qdGetVertexFormatStride(uint32_t stockId);
void qdGetVertexFormatOffsets(uint32_t stockId, int32_t* position, int32_t* normal, int32_t* texcoord0,
                              int32_t* colour, int32_t* texcoord1, int32_t* texcoord2, int32_t* texcoord3);
void qdReadVertex(const VertexArray& array, uint32_t index, Vec4 out[QD_USAGE_SLOTS], uint32_t maskLow,
                  uint32_t maskHigh);
void qdWriteVertex(VertexWriter& writer, uint32_t maskLow, uint32_t maskHigh);
// Loads a packaged format image: 48-byte header, 528-byte description at 48, 32-bit formatId at 576.
VertexFormat* qdLoadVertexFormatResource(const uint8_t* image, size_t size, uint32_t nameHash);
