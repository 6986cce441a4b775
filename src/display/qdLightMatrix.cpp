// Light matrix sampling: 24-bit and 565 grids, and octrees of colours.
#include "display/qdLightMatrix.h"

#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

#include <new>

namespace
{
// Each colour output is optional; a null pointer simply gets nothing.
void Put(uint8_t* out, uint8_t v)
{
    if (out)
        *out = v;
}
} // namespace

int qdSampleLightMatrix(const LightMatrix* m, uint32_t x, uint32_t y, uint32_t z, uint8_t* red,
                        uint8_t* green, uint8_t* blue)
{
    // All three coordinates are checked against the sizes before any byte is read, for every kind.
    if (!m || !m->data || x >= m->width || y >= m->height || z >= m->depth)
        return 0;
    if (m->kind == QD_LIGHT_MATRIX_GRID_RGB || m->kind == QD_LIGHT_MATRIX_GRID_565)
    {
        // Cells are laid out with x fastest, then z, then y. With width 4 and depth 3, cell (x 1,
        // y 2, z 1) is 1 + (1 + 2*3)*4 = 29, so its RGB bytes start at 87. The arithmetic is
        // 64-bit so the product cannot wrap.
        uint64_t cell = x + (static_cast<uint64_t>(z) + static_cast<uint64_t>(y) * m->depth) * m->width;
        uint32_t size = m->kind == QD_LIGHT_MATRIX_GRID_RGB ? 3 : 2;
        // A cell whose bytes would run past the payload answers 0 instead of being read.
        if ((cell + 1) * size > m->dataBytes)
            return 0;
        const uint8_t* p = m->data + cell * size;
        if (size == 3)
        {
            Put(red, p[0]), Put(green, p[1]), Put(blue, p[2]);
            return 1;
        }
        // A little-endian 565 value has red in the top 5 bits, green in the middle 6 and blue in
        // the low 5. Each is shifted to the top of a byte with zero low bits, so 0xFFFF gives
        // 0xF8, 0xFC, 0xF8.
        uint32_t v = p[0] | (p[1] << 8);
        Put(red, static_cast<uint8_t>((v >> 8) & 0xF8));
        Put(green, static_cast<uint8_t>((v >> 3) & 0xFC));
        Put(blue, static_cast<uint8_t>((v & 0x1F) * 8));
        return 1;
    }
    if (m->kind != QD_LIGHT_MATRIX_OCTREE)
        return 0;
    // levels is the smallest power of two not below width, capped at 31: width 16 gives 4. Width 1
    // gives 0, so the loop never runs and the sample answers 0.
    uint32_t levels = 0;
    while ((1u << levels) < m->width && levels < 31)
        ++levels;
    uint32_t node = 0;
    for (uint32_t level = levels; level-- > 0;)
    {
        // The child index takes this level's bit of x as 1, of z as 2 and of y as 4. Each node is
        // 8 slots of 4 bytes, so node n starts at byte n*32.
        uint32_t child = ((x >> level) & 1) + 2 * ((z >> level) & 1) + 4 * ((y >> level) & 1);
        uint64_t at = (static_cast<uint64_t>(node) * 8 + child) * 4;
        if (at + 4 > m->dataBytes)
            return 0;
        uint32_t slot = qkLoadU32(m->data + at);
        // A slot with the top bit clear is a leaf holding the colour in its low three bytes; with
        // it set, the low 31 bits name the next node.
        if (!(slot & 0x80000000u))
        {
            Put(red, static_cast<uint8_t>(slot >> 16)), Put(green, static_cast<uint8_t>(slot >> 8));
            Put(blue, static_cast<uint8_t>(slot));
            return 1;
        }
        // The walk follows the link, but the loop runs at most levels times, so a link back to an
        // earlier node cannot cycle for ever.
        node = slot & 0x7FFFFFFFu;
    }
    return 0; // no leaf by the last level
}

namespace
{
// The largest side accepted on any axis. It keeps a grid's cell count, at most 4096 cubed, well
// inside 64 bits.
constexpr uint32_t kMaxSide = 4096;

// The matrix sits after the common record header; qdLightMatrixOfRecord casts back to this type
// only for records of type 13.
struct LightMatrixRecord : QkResourceRecord
{
    LightMatrix matrix{};
};

// Every slot of every whole 32-byte node is scanned, and bytes after the last whole node are
// ignored. A link must name a node below the node count; leaves are not checked.
bool OctreeLinksInside(const uint8_t* data, size_t bytes)
{
    uint64_t nodes = bytes / 32;
    for (uint64_t word = 0; word < nodes * 8; ++word)
    {
        uint32_t slot = qkLoadU32(data + word * 4);
        if ((slot & 0x80000000u) && (slot & 0x7FFFFFFFu) >= nodes)
            return false;
    }
    return true;
}
} // namespace

int qdDecodeLightMatrix(const uint8_t* image, size_t size, LightMatrix* out)
{
    if (!image || !out || size < QD_LIGHT_MATRIX_HEADER)
        return 0;
    LightMatrix m{};
    // The header fields sit at bytes 0, 4, 8 and 12, and the texture names at 20, 24 and 28. Byte
    // 16 is not read.
    m.kind = qkLoadU32(image);
    m.width = qkLoadU32(image + 4);
    m.height = qkLoadU32(image + 8);
    m.depth = qkLoadU32(image + 12);
    for (int i = 0; i < 3; ++i)
        m.textureNames[i] = qkLoadU32(image + 20 + 4 * i);
    m.data = image + QD_LIGHT_MATRIX_HEADER;
    m.dataBytes = size - QD_LIGHT_MATRIX_HEADER;
    switch (m.kind)
    {
    case QD_LIGHT_MATRIX_GRID_RGB:
    case QD_LIGHT_MATRIX_GRID_565:
    {
        if (m.width == 0 || m.height == 0 || m.depth == 0 || m.width > kMaxSide || m.height > kMaxSide ||
            m.depth > kMaxSide)
            return 0;
        // For grid kinds, the payload must hold every cell at 3 or 2 bytes; a larger payload is
        // accepted.
        uint64_t cells = uint64_t(m.width) * m.height * m.depth;
        if (cells * (m.kind == QD_LIGHT_MATRIX_GRID_RGB ? 3 : 2) > m.dataBytes)
            return 0;
        break;
    }
    case QD_LIGHT_MATRIX_OCTREE:
        // A cube of side width, a power of two; every link names a node of the payload.
        if (m.width == 0 || m.width > kMaxSide || (m.width & (m.width - 1)) || m.height == 0 ||
            m.depth == 0 || m.height > m.width || m.depth > m.width || m.dataBytes < 32 ||
            !OctreeLinksInside(m.data, m.dataBytes))
            return 0;
        break;
    // Texture kinds take any sizes. Sampling answers 0 for them.
    case QD_LIGHT_MATRIX_TEXTURE:
    case QD_LIGHT_MATRIX_TEXTURES:
        break;
    default:
        return 0;
    }
    *out = m;
    return 1;
}

// An entry whose size reads as 0 is refused with the same log line as a damaged image.
QkResourceRecord* qdFixupLightMatrix(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    LightMatrix matrix;
    if (!size || !qdDecodeLightMatrix(static_cast<const uint8_t*>(data), size, &matrix))
    {
        qkLog("qdFixupLightMatrix: light matrix 0x%08X refused\n", nameHash);
        return nullptr;
    }
    // Kind 8 resolves only slot 0, kind 16 all three, and the grid and octree kinds none.
    int slots = matrix.kind == QD_LIGHT_MATRIX_TEXTURE ? 1 : matrix.kind == QD_LIGHT_MATRIX_TEXTURES ? 3 : 0;
    for (int i = 0; i < slots; ++i)
    {
        uint32_t name = matrix.textureNames[i];
        const QkResourceRecord* texture = qkFindResourceCurrentLanguage(name, 0);
        if (!texture)
            texture = qkFindResource(name, 0, 0);
        matrix.textures[i] = texture;
        if (!texture)
            qkLog("qdFixupLightMatrix: light matrix 0x%08X: texture 0x%08X is not loaded\n", nameHash, name);
    }
    // A failed allocation answers null with no log line.
    auto* record = new (std::nothrow) LightMatrixRecord();
    if (!record)
        return nullptr;
    record->matrix = matrix;
    if (keep)
        *keep = 1; // the payload stays in the entry's memory, which the record now owns
    return record;
}

// The record is deleted through its own type. The payload it borrows is not freed here.
int qdReleaseLightMatrix(QkResourceRecord* record)
{
    delete static_cast<LightMatrixRecord*>(record);
    return 1;
}

const LightMatrix* qdLightMatrixOfRecord(const QkResourceRecord* record)
{
    if (!record || record->type != QD_RES_LIGHT_MATRIX)
        return nullptr;
    return &static_cast<const LightMatrixRecord*>(record)->matrix;
}
