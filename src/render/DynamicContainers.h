// Shared per-frame vertex and index containers: counted acquire, a lock per frame, bump reservations.
#pragma once

#include <cstdint>

struct IndexBuffer;
struct VertexBuffer;
struct VertexFormat;
struct VertexFormatDesc;

constexpr uint32_t DYNAMIC_CONTAINER_COUNT = 2;
constexpr uint32_t FORMAT_CONTAINER_COUNT = 11;
constexpr uint32_t FORMAT_CONTAINER_NONE = 11; // a renderer that uses no container
constexpr uint32_t DYNAMIC_INDEX_CONTAINER = 0;
constexpr uint32_t QUAD_INDEX_CONTAINER = 1;

struct DynamicContainer
{
    uint32_t wantedCount;
    uint32_t currentCount;
    uint32_t usedCount;
    IndexBuffer* buffer;
    uint16_t* locked;
};

struct FormatContainer
{
    uint32_t wantedCount;
    uint32_t currentCount;
    uint32_t usedCount;
    VertexBuffer* buffer[2];
    uint8_t* locked[2];
};

extern DynamicContainer g_dynamicContainers[DYNAMIC_CONTAINER_COUNT];
extern FormatContainer g_formatContainers[FORMAT_CONTAINER_COUNT];

void AcquireDynamicContainers();
void ReleaseDynamicContainers();
void AcquireFormatContainers();
void ReleaseFormatContainers();
void ReadDynamicContainerSizes();
void ReadFormatContainerSizes();
void LockDynamicContainers(uint32_t n);
void UnlockDynamicContainers(uint32_t n);
void LockFormatContainers();
void UnlockFormatContainers();

int32_t DynamicContainerAcquireCount();
int32_t FormatContainerAcquireCount();
// Sets a wanted size; the change is built at the next lock or first acquire.
void SetDynamicContainerWanted(uint32_t container, uint32_t count);
void SetFormatContainerWanted(uint32_t format, uint32_t count);

// The fixed description of a container format, and the display-layer format made from it (null while the
// vertex family is unacquired).
const VertexFormatDesc& FormatContainerDesc(uint32_t format);
VertexFormat* FormatContainerVertexFormat(uint32_t format);
uint32_t FormatContainerStride(uint32_t format, uint32_t stream);

// Reserves n vertices of a format: the write pointer of the first on `stream` (usedCount x stride
// past the locked memory), or null, changing nothing, when the container lacks room or is not locked.
// firstVertex (optional) receives the container index of the first vertex.
uint8_t* ReserveFormatVertices(uint32_t format, uint32_t n, uint32_t* firstVertex = nullptr);
// The write pointer of a reserved vertex on a stream (1 for the second stream of formats 8 and 9).
uint8_t* FormatContainerVertex(uint32_t format, uint32_t stream, uint32_t vertex);
