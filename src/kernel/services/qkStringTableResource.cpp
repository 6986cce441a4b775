// String table resources: records that hold a table decoded from a package entry.
#include "kernel/services/qkStringTableResource.h"

#include "kernel/qkKernel.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

#include <new>

namespace
{
// The handlers below and qkStringTableOfRecord cast a record to this type; the cast is valid only
// for records this file's fix-up handler made.
struct StringTableRecord : QkResourceRecord
{
    StringTable* table = nullptr;
};
} // namespace

QkResourceRecord* qkStringTableFixUpHandler(QkPackage* package, const char*, uint32_t nameHash, int* keep,
                                            void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    // A zero-sized entry is refused without attempting to decode it.
    StringTable* table = size ? qkFixUpStringTable(data, size) : nullptr;
    if (!table)
    {
        qkLog("qkFixUpStringTable: string table 0x%08X refused\n", nameHash);
        return nullptr;
    }
    auto* record = new (std::nothrow) StringTableRecord();
    if (!record)
    {
        // The decoded table is released when the record cannot be allocated, so a failed fix-up
        // leaks nothing.
        qkReleaseStringTable(table);
        return nullptr;
    }
    record->table = table;
    if (keep)
        *keep = 1; // the table's texts point into the image
    return record;
}

int qkStringTableReleaseHandler(QkResourceRecord* record)
{
    auto* r = static_cast<StringTableRecord*>(record);
    // The slot table goes first because it belongs to the table freed on the next line.
    qkReleaseStringTableSlots(r->table);
    qkReleaseStringTable(r->table);
    r->table = nullptr;
    delete r;
    return 1;
}

StringTable* qkStringTableOfRecord(const QkResourceRecord* record)
{
    // The type check is what makes the static_cast below valid.
    if (!record || record->type != QK_RES_STRINGTABLE)
        return nullptr;
    return static_cast<const StringTableRecord*>(record)->table;
}

int qkStringTableRecordFixUpAgain(QkResourceRecord* record)
{
    StringTable* table = qkStringTableOfRecord(record);
    // A record with no table answers 0 without touching the kernel flags.
    return table ? qkFixUpStringTableAgain(table, qkGetKernelFlags()) : 0;
}
