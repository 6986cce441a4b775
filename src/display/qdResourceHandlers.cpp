// Adapters between the resource table's fix-up pass and the display's packaged-image loaders.
#include "display/qdResourceHandlers.h"

#include "display/qdBuffers.h"
#include "display/qdLightMatrix.h"
#include "display/qdVertexFormat.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace
{
// Package flag bit tested in LoadVertexFormat: with it set the handler reports keep as 1,
// otherwise 0.
constexpr uint32_t kPackageKeepsImages = 0x100;

// The static casts in TakeObject, ObjectOf and the release handlers rely on every record of the
// vertex format, vertex buffer and index buffer types having come from MakeRecord.
struct ObjectRecord : QkResourceRecord
{
    // Set to null by TakeObject and by qdUnregisterResourceHandlers, after which ObjectOf answers
    // null for this record.
    void* object = nullptr;
};

// Records that still own a display object, so shut-down can let go of them.
std::mutex g_liveLock;
// Guarded by g_liveLock; a record is listed from MakeRecord until TakeObject removes it or
// shut-down swaps the whole list out.
std::vector<ObjectRecord*> g_live;

// Uses nothrow new, so an allocation failure answers null instead of throwing; callers then
// destroy the object themselves, since no record owns it yet.
QkResourceRecord* MakeRecord(void* object)
{
    auto* record = new (std::nothrow) ObjectRecord();
    if (!record)
        return nullptr;
    record->object = object;
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.push_back(record);
    return record;
}

// Forgets the record and answers the object it still owned (null when detached).
void* TakeObject(QkResourceRecord* record)
{
    auto* r = static_cast<ObjectRecord*>(record);
    std::lock_guard<std::mutex> lock(g_liveLock);
    // Erase-remove drops every entry for this record; when shut-down has already emptied the list
    // it removes nothing, and the object read next is already null.
    g_live.erase(std::remove(g_live.begin(), g_live.end(), r), g_live.end());
    void* object = r->object;
    r->object = nullptr;
    return object;
}

void* ObjectOf(const QkResourceRecord* record, int type)
{
    // The type is checked before the cast, so a record of another type, including the light matrix
    // records, never has its memory read as an ObjectRecord.
    if (!record || record->type != type)
        return nullptr;
    return static_cast<const ObjectRecord*>(record)->object;
}

QkResourceRecord* LoadVertexFormat(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    // A zero size skips the loader entirely and is logged as a refusal like a failed load.
    uint32_t size = qkResourceEntrySize(package, data);
    VertexFormat* format =
        size ? qdLoadVertexFormatResource(static_cast<const uint8_t*>(data), size, nameHash) : nullptr;
    if (!format)
    {
        qkLog("qdLoadVertexFormatResource: vertex format 0x%08X refused\n", nameHash);
        return nullptr;
    }
    // Without a record nothing would ever free the format, so it is destroyed here before
    // answering null.
    QkResourceRecord* record = MakeRecord(format);
    if (!record)
    {
        qdDestroyVertexFormat(format);
        return nullptr;
    }
    // keep may be null; only a non-null pointer is written.
    if (keep)
        *keep = (qkPackageFlags(package) & kPackageKeepsImages) ? 1 : 0; // the built format owns its copy
    return record;
}

int ReleaseVertexFormat(QkResourceRecord* record)
{
    qdDestroyVertexFormat(static_cast<VertexFormat*>(TakeObject(record)));
    delete static_cast<ObjectRecord*>(record);
    return 1;
}

QkResourceRecord* LoadVertexBuffer(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    VertexBuffer* buffer =
        size ? qdLoadVertexBufferResource(static_cast<const uint8_t*>(data), size) : nullptr;
    if (!buffer)
    {
        qkLog("qdLoadVertexBufferResource: vertex buffer 0x%08X refused\n", nameHash);
        return nullptr;
    }
    buffer->nameHash = nameHash;
    // A zero format hash means no lookup, and the buffer keeps whatever format its loader set.
    if (buffer->formatNameHash)
    {
        // The current language's format, else the one stored for every language.
        QkResourceRecord* held = qkFindResourceCurrentLanguage(buffer->formatNameHash, QD_RES_VERTEX_FORMAT);
        // qdVertexFormatOfRecord answers null for a null record, so when neither lookup finds a
        // loaded format the buffer's format stays unchanged; the format must therefore be fixed up
        // before the buffer to be attached.
        VertexFormat* format = qdVertexFormatOfRecord(
            held ? held : qkFindResource(buffer->formatNameHash, QD_RES_VERTEX_FORMAT, 0));
        if (format)
            buffer->format = format;
    }
    QkResourceRecord* record = MakeRecord(buffer);
    if (!record)
    {
        qdDestroyVertexBuffer(buffer);
        return nullptr;
    }
    if (keep)
        *keep = 1; // the stored copies are uploaded again after a device loss
    return record;
}

int ReleaseVertexBuffer(QkResourceRecord* record)
{
    if (auto* buffer = static_cast<VertexBuffer*>(TakeObject(record)))
        qdDestroyVertexBuffer(buffer);
    delete static_cast<ObjectRecord*>(record);
    return 1;
}

QkResourceRecord* LoadIndexBuffer(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    IndexBuffer* buffer = size ? qdLoadIndexBufferResource(static_cast<const uint8_t*>(data), size) : nullptr;
    if (!buffer)
    {
        qkLog("qdLoadIndexBufferResource: index buffer 0x%08X refused\n", nameHash);
        return nullptr;
    }
    buffer->nameHash = nameHash;
    // Same ownership rule as the vertex buffer: a failed record destroys the buffer so it does not
    // leak.
    QkResourceRecord* record = MakeRecord(buffer);
    if (!record)
    {
        qdDestroyIndexBuffer(buffer);
        return nullptr;
    }
    if (keep)
        *keep = 1;
    return record;
}

int ReleaseIndexBuffer(QkResourceRecord* record)
{
    if (auto* buffer = static_cast<IndexBuffer*>(TakeObject(record)))
        qdDestroyIndexBuffer(buffer);
    delete static_cast<ObjectRecord*>(record);
    return 1;
}
} // namespace

// Each of the four types gets a load and release pair; the light matrix pair is taken from
// qdLightMatrix as is, so its records are not tracked in g_live.
void qdRegisterResourceHandlers()
{
    qkSetResourceLoadHandler(QD_RES_VERTEX_FORMAT, LoadVertexFormat);
    qkSetResourceReleaseHandler(QD_RES_VERTEX_FORMAT, ReleaseVertexFormat);
    qkSetResourceLoadHandler(QD_RES_VERTEX_BUFFER, LoadVertexBuffer);
    qkSetResourceReleaseHandler(QD_RES_VERTEX_BUFFER, ReleaseVertexBuffer);
    qkSetResourceLoadHandler(QD_RES_INDEX_BUFFER, LoadIndexBuffer);
    qkSetResourceReleaseHandler(QD_RES_INDEX_BUFFER, ReleaseIndexBuffer);
    qkSetResourceLoadHandler(QD_RES_LIGHT_MATRIX, qdFixupLightMatrix);
    qkSetResourceReleaseHandler(QD_RES_LIGHT_MATRIX, qdReleaseLightMatrix);
}

void qdUnregisterResourceHandlers()
{
    qkSetResourceLoadHandler(QD_RES_VERTEX_FORMAT, nullptr);
    qkSetResourceLoadHandler(QD_RES_VERTEX_BUFFER, nullptr);
    qkSetResourceLoadHandler(QD_RES_INDEX_BUFFER, nullptr);
    qkSetResourceLoadHandler(QD_RES_LIGHT_MATRIX, nullptr);
    // The list is swapped out under the lock so the destroys run without holding it, and any later
    // TakeObject finds an empty list.
    std::vector<ObjectRecord*> live;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        live.swap(g_live);
    }
    for (ObjectRecord* r : live)
    {
        // Only formats are destroyed here; nulling every object makes the later release handlers
        // free just the record.
        if (r->type == QD_RES_VERTEX_FORMAT)
            qdDestroyVertexFormat(static_cast<VertexFormat*>(r->object));
        r->object = nullptr; // buffers go with the display's buffer lists
    }
}

VertexFormat* qdVertexFormatOfRecord(const QkResourceRecord* record)
{
    return static_cast<VertexFormat*>(ObjectOf(record, QD_RES_VERTEX_FORMAT));
}

VertexBuffer* qdVertexBufferOfRecord(const QkResourceRecord* record)
{
    return static_cast<VertexBuffer*>(ObjectOf(record, QD_RES_VERTEX_BUFFER));
}

IndexBuffer* qdIndexBufferOfRecord(const QkResourceRecord* record)
{
    return static_cast<IndexBuffer*>(ObjectOf(record, QD_RES_INDEX_BUFFER));
}
