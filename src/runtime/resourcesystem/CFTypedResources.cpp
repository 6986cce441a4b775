// Typed resources over one package record: lookup at bind, copy at clone.
#include "runtime/resourcesystem/CFTypedResources.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "actor/qActorModel.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

namespace
{
// Incremented once per string-table bind, atomically, so concurrent binds still get distinct
// serials; the first bind gets 1, which leaves 0 in m_serial for a table that was never bound
// (until the counter wraps).
std::atomic<uint32_t> g_stringTableSerial{0};
} // namespace

QkResourceRecord* FindTypedRecord(uint32_t nameHash, int type)
{
    // The current language's record wins; only when there is none is the lookup repeated with
    // language argument 0.
    if (QkResourceRecord* r = qkFindResourceCurrentLanguage(nameHash, type))
        return r;
    return qkFindResource(nameHash, type, 0);
}

int CFRecordResource::BindWarehouse(QkPackage* context)
{
    CFResource::BindWarehouse(context);
    // The base bind runs first; a failed lookup overwrites any earlier record with null, and only
    // a found record answers 1.
    m_record = FindTypedRecord(m_nameHash, m_type);
    return m_record ? 1 : 0;
}

CFResource* CFRecordResource::Clone(CFResource* target)
{
    // With no target and no RESF_SHARED flag, a fresh object of the caller's own class comes from
    // MakeEmpty; otherwise the base Clone is handed the target as given.
    if (!target && !(m_flags & RESF_SHARED))
        target = MakeEmpty();
    CFResource* out = CFResource::Clone(target);
    // When the base hands back this object, nothing is copied; the cast also skips targets of an
    // unrelated class.
    if (out != this)
        if (auto* t = dynamic_cast<CFRecordResource*>(out))
            CopyFields(t);
    return out;
}

const char* CFStringTableResource::s_missingString = "NO STRING";

CFStringTableResource::CFStringTableResource()
{
    m_flags |= RESF_NO_EXIST_CHECK;
}

CFStringTableResource::CFStringTableResource(uint32_t package, uint32_t nameHash)
    : CFRecordResource(package, nameHash, QK_RES_STRINGTABLE)
{
    s_missingString = "NO STRING";
    m_flags |= RESF_NO_EXIST_CHECK;
}

int CFStringTableResource::BindWarehouse(QkPackage* context)
{
    // The serial is taken before the lookup, so a failed bind still uses one up.
    m_serial = ++g_stringTableSerial;
    CFResource::BindWarehouse(context);
    m_record = FindTypedRecord(m_nameHash, m_type);
    // Unlike the base bind, a record without data counts as a failure.
    return m_record && m_record->data ? 1 : 0;
}

CFAnimDataResource::CFAnimDataResource()
{
    m_type = RES_TYPE_ANIM_DATA;
    m_flags |= RESF_NO_EXIST_CHECK;
}

CFAnimDataResource::CFAnimDataResource(uint32_t package, uint32_t nameHash)
    : CFRecordResource(package, nameHash, RES_TYPE_ANIM_DATA)
{
    m_flags |= RESF_NO_EXIST_CHECK;
}

CFAnimDataResource::CFAnimDataResource(uint32_t package, const char* name)
    : CFRecordResource(package, name, RES_TYPE_ANIM_DATA)
{
    m_flags |= RESF_NO_EXIST_CHECK;
}

int CFAnimDataResource::BindWarehouse(QkPackage* context)
{
    CFResource::BindWarehouse(context);
    // Looks up the type 1 (actor) record under its own name hash, not a record of its own type;
    // success depends on getting a model from it.
    m_record = FindTypedRecord(m_nameHash, RES_TYPE_ACTOR);
    m_model = qActorModelOfRecord(m_record);
    m_animSet = m_model;
    return m_model ? 1 : 0;
}

void CFAnimDataResource::Unload()
{
    CFResource::Unload();
    // These point into the record and are not owned, so they are only cleared after the base
    // unload.
    m_record = nullptr;
    m_model = nullptr;
    m_animSet = nullptr;
}

void CFAnimDataResource::CopyFields(CFRecordResource* target) const
{
    CFRecordResource::CopyFields(target);
    if (auto* t = dynamic_cast<CFAnimDataResource*>(target))
    {
        t->m_model = m_model;
        t->m_animSet = m_animSet;
    }
}

CFDataResource::CFDataResource()
{
    m_type = QK_RES_DATA;
}

CFDataResource::CFDataResource(uint32_t package, uint32_t nameHash) : CFResource(package, nameHash, QK_RES_DATA)
{
}

CFDataResource::CFDataResource(uint32_t package, const char* name) : CFResource(package, name, QK_RES_DATA) {}

CFDataResource::~CFDataResource()
{
    FreeData();
}

CFDataResource* CFDataResource::ForWorld(uint32_t package, const char* worldName)
{
    char name[256];
    // A null name gives -1; snprintf returns the full length, so a 251-character name gives 256
    // and is refused, while a 250-character name gives 255 and fits.
    int n = worldName ? std::snprintf(name, sizeof name, "%s.fetm", worldName) : -1;
    if (n <= 0 || n >= int(sizeof name))
    {
        qkLogPrint(7, 0, 0, "CFDataResource::ForWorld: ERROR - Bad world name\n");
        return nullptr;
    }
    return new CFDataResource(package, name);
}

void CFDataResource::FreeData()
{
    // Safe to call twice: the pointer and size are always reset.
    if (m_data)
        qkFreeAligned(m_data);
    m_data = nullptr;
    m_size = 0;
}

int CFDataResource::BindWarehouse(QkPackage* context)
{
    CFResource::BindWarehouse(context);
    // Freed first, so a rebind never keeps the old buffer and a failed bind leaves none.
    FreeData();
    if (!context)
        return 0;
    int index = qkFindPackageEntry(context, m_nameHash);
    QkPakEntry entry;
    if (index < 0 || !qkPackageEntry(context, uint32_t(index), &entry))
        return 0;
    // Always into a buffer of our own: an entry held in memory belongs to the package.
    auto* buffer = static_cast<uint8_t*>(qkAllocAligned(uint64_t(entry.unpackedSize) + 1, 16));
    // The size was widened to 64 bits before adding 1, so an entry of 0xFFFFFFFF bytes cannot wrap
    // to 0.
    if (!buffer)
    {
        qkLogPrint(7, 0, 0, "CFDataResource::BindWarehouse: ERROR - Out of memory\n");
        return 0;
    }
    uint32_t size = 0, type = 0;
    // Success only when the loader filled this buffer; any other returned pointer frees it; m_size
    // then comes from the loader, not from the entry's unpacked size.
    if (qkArchiveLoadEntry(context, m_nameHash, buffer, &size, &type, 0) != buffer)
    {
        qkFreeAligned(buffer);
        return 0;
    }
    m_data = buffer;
    m_size = size;
    return 1;
}

void CFDataResource::Unload()
{
    CFResource::Unload();
    FreeData();
}

CFResource* CFDataResource::Clone(CFResource* target)
{
    auto copyFields = [this](CFDataResource* t)
    {
        // Copies only when this resource has data and the target has none; a target's existing
        // buffer is kept.
        if (!m_data || t->m_data)
            return;
        // The clone gets its own copy: the buffer goes with whichever resource unloads first.
        t->m_data = static_cast<uint8_t*>(qkAllocAligned(m_size ? m_size : 1, 16));
        // An empty source still gets a 1-byte buffer so the clone has a non-null pointer; if
        // allocation fails the clone simply has no data.
        if (t->m_data)
        {
            std::memcpy(t->m_data, m_data, m_size);
            t->m_size = m_size;
        }
    };
    return CloneAs<CFDataResource>(target, copyFields);
}
