// LuaScript resources (type 27, tag LUAS): a 56-byte record whose script text follows it in the entry.
#pragma once

#include <cstdint>

struct QkPackage;
struct QkResourceRecord;

constexpr int kLuaScriptType = 27;
constexpr uint32_t kLuaScriptRecordBytes = 56;
constexpr uint32_t kLuaScriptNameAt = 28;   // u32 offset of the name text from the record, 0: none
constexpr uint32_t kLuaScriptTextAt = 48;   // u32 offset of the script text from the record, 0: none
constexpr uint32_t kLuaScriptLengthAt = 52; // u32 length of the text (may count a final terminator)
// Where a loaded record keeps the name offset: the kernel's record takes the first 40 bytes.
constexpr uint32_t kLuaScriptOwnNameAt = 40;

// The load handler: checks the offsets against the entry (a name or text outside it is refused with a
// log line), then the entry's memory becomes the record. The offsets stay offsets.
QkResourceRecord* LoadLuaScript(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                void* data);
// Nothing to undo; the memory may be freed (1).
int ReleaseLuaScript(QkResourceRecord* record);

// The text and its length of a loaded record; null (length 0) for none or another type.
const char* LuaScriptText(const QkResourceRecord* record, uint32_t* length);
// The record's own name, else the dictionaries' name for its hash, else null.
const char* LuaScriptName(const QkResourceRecord* record);
