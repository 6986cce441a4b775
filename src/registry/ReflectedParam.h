// Reflected parameters: the descriptor of one parameter and the two stores that describe them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "registry/ParamKinds.h"

// A view of one parameter, filled on demand and owned by the caller.
struct ReflectedParam
{
    uint32_t nameHash;
    void* value;       // instance data base + the parameter's offset
    uint32_t count;    // elements; the character capacity of a string
    const void* extra; // kind-specific metadata, or null
    uint32_t flags;    // 0x10: not stored in streams
    uint32_t bitMask;  // 0xFFFFFFFF, or the bit of a one-bit flag
    uint32_t indirect; // nonzero: value holds a pointer to the value
    uint32_t kindHash;
    uint32_t valueClass;
    uint32_t sizeAlign; // low 16 bits size, high 16 bits alignment

    uint32_t Size() const { return sizeAlign & 0xFFFF; }
    // Address of the first element, following an indirect value.
    void* Element() const { return indirect ? *static_cast<void**>(value) : value; }
};

constexpr uint32_t kParamFlagNotStored = 0x10;

struct ReflectedParamIterator
{
    uint32_t nextIndex;
    uint32_t kindFilter; // 0: every kind
    ReflectedParam current;
};

// Fills the kind words of a descriptor from the kind table; false for an unknown kind index.
bool FillParamKind(ReflectedParam* out, uint32_t kindIndex);

// --- Compiled parameter table of action, condition and script-function classes ----------------------

struct ReflectedParamEntry
{
    uint32_t nameHash; // computed from name when the table is built
    uint16_t offset;   // in the instance's parameter data
    uint16_t size;
    uint8_t kind;
    uint8_t reserved;
    uint16_t descriptor;
    const char* name;
};

struct ReflectedParamDescriptor
{
    uint32_t bitMask;
    uint32_t count;
    uint32_t flags;
    const void* extra;
};

// One table serves every class; each class owns a contiguous run of entries.
struct ReflectedParamTable
{
    int16_t* hashIndex; // slots: entry index or -1
    uint32_t indexMask; // slot count - 1 (a power of two minus one)
    ReflectedParamEntry* entries;
    uint32_t entryCount;
    const ReflectedParamDescriptor* descriptors;
    uint32_t descriptorCount;
};

// Computes entry hashes from names and fills the hash index. False (with a log line) when the
// index is too small, or an entry names a kind or descriptor that does not exist.
bool BuildReflectedParamTable(ReflectedParamTable* table);

// One class's run of entries [first, end).
struct ReflectedParamView
{
    const ReflectedParamTable* table;
    uint32_t first;
    uint32_t end;

    int Find(ReflectedParam* out, uint32_t nameHash, void* dataBase) const;
    // Past the run, index is reduced by the run's length and 0 returned, so that the caller can go
    // on in a base class's view.
    int GetByIndex(ReflectedParam* out, uint32_t& index, void* dataBase) const;
    uint32_t Count() const { return end - first; }
};

// --- Parameter list of an entity class, inside its loaded reflection record -------------------------

// Stored entry (20 bytes, little-endian): hash, offset (0xFFFF until placed), kind, reserved,
// flags, count, bit index (255 whole value), reserved, extra (offset from the record start, 0 none).
constexpr uint32_t kReflectionEntrySize = 20;
constexpr uint16_t kUnplacedOffset = 0xFFFF;

struct ReflectedParamList
{
    uint8_t* entries;
    uint32_t count;
    const uint8_t* hashIndex; // i16 slots, -1 empty
    uint32_t slotCount;       // a power of two
    const ReflectedParamKind* kinds;
    const uint8_t* record; // base of the extra offsets

    int FindByHash(ReflectedParam* out, uint32_t nameHash, void* dataBase) const;
    int GetByIndex(ReflectedParam* out, uint32_t index, void* dataBase) const;
};

// --- The reflectable interface ----------------------------------------------------------------------

class CFReflectable
{
  public:
    // Generic form: GetParamByIndex for 0, 1, 2... until a name hash matches or an index fails.
    virtual int FindParam(uint32_t nameHash, ReflectedParam* out);
    // Next parameter whose kind passes the iterator's filter; 0 at the end.
    virtual int IterateParams(ReflectedParamIterator* iterator);
    virtual ~CFReflectable() = default;
    virtual int GetParamByIndex(uint32_t index, ReflectedParam* out) = 0;
};
