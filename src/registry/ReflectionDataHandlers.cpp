// Resource type 10: reflection records opened against the type registry and laid out in place.
#include "registry/ReflectionDataHandlers.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionRecord.h"
#include "registry/TypeRegistry.h"

// Loads reflection records for the resource kernel. LoadReflectionData checks the incoming bytes
// and finds the compiled class by the hash at byte 52, falling back to the generic record. It then
// opens the record with that class's size and alignment, writes the compiled offset of every
// ancestor's parameters, and lays out the remaining entries. Last, it constructs the kernel's
// resource record over the first header bytes. Because that resource record sits at the record
// start, the accessors read the reflection words from the resource record's own address. Release
// only tells a single global listener.
static_assert(sizeof(QkResourceRecord) <= kReflectionResourceBytes, "resource record must fit the header");
static_assert(std::is_trivially_destructible_v<QkResourceRecord>, "the record is dropped with its memory");

namespace
{

const uint8_t* RecordBytes(const QkResourceRecord* record)
{
    // Only records of the reflection type qualify; null or any other type gives nullptr, so every
    // accessor below answers an empty list or 0.
    if (!record || record->type != kReflectionDataType)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(record);
}

// The resource record takes the header's first bytes once the record loads: entries, index and
// metadata must lie past the header.
bool OutsideHeader(const ReflectionRecordView& view)
{
    // With no entries the view's list pointers are null and there is nothing to check.
    if (view.entryCount == 0)
        return true;
    const uint8_t* end = view.record + kReflectionHeaderSize;
    // The placement new at the end overwrites the header start, so any table starting before byte
    // 88 (kReflectionHeaderSize) is refused.
    if (view.list.entries < end || view.list.hashIndex < end)
        return false;
    for (uint32_t i = 0; i < view.entryCount; ++i)
    {
        // Metadata is checked here too: OpenReflectionRecord bounds and aligns it against the
        // record but not against the header.
        const void* extra = GetRecordEntry(&view, i).extra;
        if (extra && static_cast<const uint8_t*>(extra) < end)
            return false;
    }
    return true;
}

} // namespace

QkResourceRecord* LoadReflectionData(QkPackage* package, const char*, uint32_t nameHash, int* keep,
                                     void* data)
{
    const uint32_t size = data ? qkResourceEntrySize(package, data) : 0;
    if (!data || size < kReflectionHeaderSize)
    {
        qkLog("LoadReflectionData: ERROR - record 0x%08x of %u bytes refused\n", nameHash, size);
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    const CompiledParam* params = nullptr;
    // The hash at byte 52 lies past the 48 resource bytes. An unregistered class leaves type and
    // params null, and the generic record then supplies the compiled size and alignment.
    TypeTableRecord* type = FindTypeRecord(qkLoadU32(bytes + kReflectionClassHashAt), &params);
    TypeTableRecord* layout = type ? type : GetGenericTypeRecord();

    ReflectionRecordView view{};
    if (!OpenReflectionRecord(&view, bytes, size, GetParamKindTable(), layout->DataSize(),
                              layout->Alignment()))
        return nullptr;
    if (!OutsideHeader(view))
    {
        qkLog("LoadReflectionData: ERROR - record 0x%08x refused: its tables overlap the header\n", nameHash);
        return nullptr;
    }
    // Each ancestor with params marks its compiled fields. The kind goes in the low 16 bits and
    // the offset in the high 16 bits: kind 3 at offset 0x20 gives 0x00200003. A refused match is
    // ignored, so that entry keeps its offset and is placed by LayoutReflectionRecord.
    ForEachTypeAncestor(type, params,
                        [&](TypeTableRecord* r, const CompiledParam* p)
                        {
                            if (!p)
                                return;
                            for (uint32_t i = r->FirstParam(), end = i + r->ParamCount(); i < end; ++i)
                                SetCompiledOffset(&view, p[i].nameHash,
                                                  p[i].kind | uint32_t(p[i].offset) << 16);
                        });
    // Resource references keep their factory hash; the callback is looked up when they bind.
    if (!LayoutReflectionRecord(&view))
        return nullptr;

    if (keep)
        *keep = 1; // the record is the entry's memory
    // Reached only after every check passed, so a refused record never gets a resource record
    // built over its header.
    return new (bytes) QkResourceRecord();
}

namespace
{
ReflectionReleaseListener g_releaseListener = nullptr;
}

void SetReflectionReleaseListener(ReflectionReleaseListener listener)
{
    g_releaseListener = listener;
}

int ReleaseReflectionData(QkResourceRecord* record)
{
    // Runs before the kernel frees the entry's memory, so the listener can still read the record;
    // the answer is 1 either way.
    if (g_releaseListener && record)
        g_releaseListener(record);
    return 1;
}

void InstallReflectionDataHandlers()
{
    qkSetResourceLoadHandler(kReflectionDataType, LoadReflectionData);
    qkSetResourceReleaseHandler(kReflectionDataType, ReleaseReflectionData);
}

void ResetReflectionDataHandlers()
{
    qkSetResourceLoadHandler(kReflectionDataType, nullptr);
    qkSetResourceReleaseHandler(kReflectionDataType, nullptr);
}

ReflectedParamList ReflectionRecordParams(const QkResourceRecord* record)
{
    ReflectedParamList list{};
    const uint8_t* bytes = RecordBytes(record);
    if (!bytes)
        return list;
    // Checked when the record loaded.
    const uint32_t count = qkLoadU32(bytes + kReflectionEntryCountAt);
    // The kinds table and record pointer are set even for an empty list, where entries and
    // hashIndex stay null.
    list.kinds = GetParamKindTable();
    list.record = bytes;
    if (!count)
        return list;
    // All stored offsets count from the record start, which is also the resource record's address.
    list.entries = const_cast<uint8_t*>(bytes) + qkLoadU32(bytes + kReflectionEntriesAt);
    list.count = count;
    list.hashIndex = bytes + qkLoadU32(bytes + kReflectionHashIndexAt);
    list.slotCount = qkLoadU32(bytes + kReflectionSlotCountAt);
    return list;
}

uint32_t ReflectionRecordDataSize(const QkResourceRecord* record)
{
    const uint8_t* bytes = RecordBytes(record);
    return bytes ? qkLoadU32(bytes + kReflectionDataSizeAt) : 0;
}

uint32_t ReflectionRecordAlignment(const QkResourceRecord* record)
{
    const uint8_t* bytes = RecordBytes(record);
    return bytes ? qkLoadU32(bytes + kReflectionDataAlignAt) : 0;
}

uint32_t ReflectionRecordFlags(const QkResourceRecord* record)
{
    const uint8_t* bytes = RecordBytes(record);
    return bytes ? qkLoadU32(bytes + kReflectionFlagsAt) : 0;
}

uint32_t ResourceRefFactoryHash(const void* metadata)
{
    // Byte 8 is the factory word inside the 12 metadata bytes that OpenReflectionRecord requires
    // for resource kinds.
    return metadata ? qkLoadU32(static_cast<const uint8_t*>(metadata) + 8) : 0;
}
