// String table resources: the fix-up and release handlers the resource table installs for type 4.
#pragma once

#include <cstdint>

struct QkPackage;
struct QkResourceRecord;
struct StringTable;

// Decodes the entry's image into a table; the image stays with the record while the table points into it.
QkResourceRecord* qkStringTableFixUpHandler(QkPackage* package, const char* eventName, uint32_t nameHash,
                                            int* keep, void* data);
// Frees the slot table (clearing its pointer), then the table and the record; answers 1. The table
// is decoded beside the image, so it cannot outlive the image the kernel frees after this.
int qkStringTableReleaseHandler(QkResourceRecord* record);
// A record's table fixed up again (its slot table dropped by qkReleaseStringTableSlots): the slot
// table is rebuilt only under the kernel start-up flag QK_KERNEL_REBUILD_STRING_SLOTS. Answers 1
// when the table answers look-ups.
int qkStringTableRecordFixUpAgain(QkResourceRecord* record);

// The table of a record made by the handler above; null for a null record or one of another type.
StringTable* qkStringTableOfRecord(const QkResourceRecord* record);
