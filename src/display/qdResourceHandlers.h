// Packaged vertex formats, vertex/index buffers and light matrices: the resource table handlers of types
// 23, 29, 30 and 13.
#pragma once

#include <cstdint>

struct QkResourceRecord;
struct VertexFormat;
struct VertexBuffer;
struct IndexBuffer;

constexpr int QD_RES_VERTEX_FORMAT = 23;
constexpr int QD_RES_VERTEX_BUFFER = 29;
constexpr int QD_RES_INDEX_BUFFER = 30;

// Display start-up installs the handlers. Shut-down removes the load handlers, destroys the formats
// still held by records and detaches the buffers (freed with every other buffer); the release handlers
// stay so those records are still freed when their packages go.
void qdRegisterResourceHandlers();
void qdUnregisterResourceHandlers();

// The object a record made by these handlers serves; null for a null record, another type or a detached one.
VertexFormat* qdVertexFormatOfRecord(const QkResourceRecord* record);
VertexBuffer* qdVertexBufferOfRecord(const QkResourceRecord* record);
IndexBuffer* qdIndexBufferOfRecord(const QkResourceRecord* record);
