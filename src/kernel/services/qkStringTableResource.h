// String table resources: the fix-up and release handlers the resource table installs for type 4.
#pragma once

#include <cstdint>

struct QkPackage;
struct QkResourceRecord;
struct StringTable;

// Decodes the entry's image into a table; the image stays with the record while the table points into it.
QkResourceRecord* qkStringTableFixUpHandler(QkPackage* package, const char* eventName, uint32_t nameHash,
                                            int* keep, void* data);
// Frees the table and the record; answers 1.
int qkStringTableReleaseHandler(QkResourceRecord* record);

// The table of a record made by the handler above; null for a null record or one of another type.
StringTable* qkStringTableOfRecord(const QkResourceRecord* record);
