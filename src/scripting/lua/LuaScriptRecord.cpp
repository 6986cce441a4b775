// LuaScript records: offsets checked at load, read through accessors afterwards.
#include "scripting/lua/LuaScriptRecord.h"

#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

#include <cstring>
#include <new>
#include <type_traits>

// Placement new builds the kernel record over the entry's first bytes, so it must end by offset
// 40, where the name offset is kept after loading; its own header bytes, offset 28 among them, get
// overwritten.
static_assert(sizeof(QkResourceRecord) <= kLuaScriptOwnNameAt, "the kernel record must leave the offsets");
// No destructor ever runs: ReleaseLuaScript only returns 1, and the record goes away when its
// memory is freed.
static_assert(std::is_trivially_destructible_v<QkResourceRecord>, "the record is dropped with its memory");

namespace
{
// Reads four bytes in native byte order through memcpy, so the offset need not be aligned.
uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

// The three offsets are read before the kernel record is built, because building it overwrites
// offset 28.
QkResourceRecord* LoadLuaScript(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    const uint32_t size = data ? qkResourceEntrySize(package, data) : 0;
    if (!data || size < kLuaScriptRecordBytes)
    {
        qkLog("LoadLuaScript: ERROR - script 0x%08x of %u bytes refused\n", nameHash, size);
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    uint32_t nameAt = Read32(bytes + kLuaScriptNameAt);
    uint32_t textAt = Read32(bytes + kLuaScriptTextAt);
    uint32_t length = Read32(bytes + kLuaScriptLengthAt);
    // A name must start past the 56-byte header, inside the entry, and end in a zero within it.
    // With a size of 100 and nameAt 90, one of bytes 90 to 99 must be zero.
    if (nameAt != 0 &&
        (nameAt < kLuaScriptRecordBytes || nameAt >= size || !std::memchr(bytes + nameAt, 0, size - nameAt)))
    {
        qkLog("LoadLuaScript: ERROR - script 0x%08x refused: its name lies outside the entry\n", nameHash);
        return nullptr;
    }
    // Because textAt is checked against size first, size - textAt cannot wrap. Text may end
    // exactly at the entry's end, so textAt equal to size with length 0 passes.
    if (textAt != 0 && (textAt < kLuaScriptRecordBytes || textAt > size || length > size - textAt))
    {
        qkLog("LoadLuaScript: ERROR - script 0x%08x refused: its text lies outside the entry\n", nameHash);
        return nullptr;
    }
    if (keep)
        *keep = 1; // the record is the entry's memory
    auto* record = new (bytes) QkResourceRecord();
    record->type = kLuaScriptType;
    std::memcpy(bytes + kLuaScriptOwnNameAt, &nameAt, 4); // the kernel record now covers offset 28
    return record;
}

int ReleaseLuaScript(QkResourceRecord*)
{
    return 1;
}

// The length is zeroed first, so every null return also reports 0.
const char* LuaScriptText(const QkResourceRecord* record, uint32_t* length)
{
    if (length)
        *length = 0;
    if (!record || record->type != kLuaScriptType)
        return nullptr;
    auto* bytes = reinterpret_cast<const uint8_t*>(record);
    uint32_t textAt = Read32(bytes + kLuaScriptTextAt);
    if (textAt == 0)
        return nullptr;
    if (length)
        *length = Read32(bytes + kLuaScriptLengthAt);
    return reinterpret_cast<const char*>(bytes + textAt);
}

const char* LuaScriptName(const QkResourceRecord* record)
{
    if (!record || record->type != kLuaScriptType)
        return nullptr;
    // Reads the copy at offset 40, because offset 28 now lies inside the kernel record.
    uint32_t nameAt = Read32(reinterpret_cast<const uint8_t*>(record) + kLuaScriptOwnNameAt);
    if (nameAt)
        return reinterpret_cast<const char*>(record) + nameAt;
    if (record->displayName) // given by the package's dictionary
        return record->displayName;
    return qkLookupDictionary(record->nameHash, nullptr);
}
