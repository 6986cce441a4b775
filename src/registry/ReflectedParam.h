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

    // Element `index` when the view is of that type id and the index is below the count, else null:
    // the index-th stored pointer of an indirect view, else address + index x element size.
    void* ElementOf(uint32_t typeId, uint32_t index) const
    {
        if (kindHash != typeId || index >= count || !value)
            return nullptr;
        if (indirect)
            return static_cast<void**>(value)[index];
        const uint32_t size = typeId == kParamTypeWord4 ? 4 : Size();
        return static_cast<uint8_t*>(value) + size_t(index) * size;
    }

    // Typed element access, one per type id (none for the opaque word and the curve).
    float* GetFloat(uint32_t i) const { return static_cast<float*>(ElementOf(ParamKindHash::Float, i)); }
    uint8_t* GetByte(uint32_t i) const { return static_cast<uint8_t*>(ElementOf(ParamKindHash::Byte, i)); }
    int8_t* GetInt8(uint32_t i) const { return static_cast<int8_t*>(ElementOf(ParamKindHash::Int8, i)); }
    uint8_t* GetUInt8(uint32_t i) const { return static_cast<uint8_t*>(ElementOf(ParamKindHash::UInt8, i)); }
    int16_t* GetInt16(uint32_t i) const { return static_cast<int16_t*>(ElementOf(ParamKindHash::Int16, i)); }
    uint16_t* GetUInt16(uint32_t i) const
    {
        return static_cast<uint16_t*>(ElementOf(ParamKindHash::UInt16, i));
    }
    int32_t* GetInt32(uint32_t i) const { return static_cast<int32_t*>(ElementOf(ParamKindHash::Int32, i)); }
    uint32_t* GetUInt32(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::UInt32, i));
    }
    uint32_t* GetFlagWord(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::FlagWord, i));
    }
    uint32_t* GetFlagBits(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::FlagBit, i));
    }
    char* GetString(uint32_t i) const { return static_cast<char*>(ElementOf(ParamKindHash::String, i)); }
    uint32_t* GetNameHash(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::NameHash, i));
    }
    void** GetActionList(uint32_t i) const
    {
        return static_cast<void**>(ElementOf(ParamKindHash::ActionList, i));
    }
    uint8_t* GetColour(uint32_t i) const
    {
        return static_cast<uint8_t*>(ElementOf(ParamKindHash::Colour, i));
    }
    float* GetVector3(uint32_t i) const { return static_cast<float*>(ElementOf(ParamKindHash::Vector3, i)); }
    uint32_t* GetEnum(uint32_t i) const { return static_cast<uint32_t*>(ElementOf(ParamKindHash::Enum, i)); }
    uint32_t* GetHashArray(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::HashArray, i));
    }
    struct NodeReference* GetNodeReference(uint32_t i) const
    {
        return static_cast<struct NodeReference*>(ElementOf(ParamKindHash::Node, i));
    }
    uint32_t* GetNameHashSkip(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::NameHashSkip, i));
    }
    struct NodeIndexValue* GetNodeIndex(uint32_t i) const
    {
        return static_cast<struct NodeIndexValue*>(ElementOf(ParamKindHash::NodeIndex, i));
    }
    struct NodeNameValue* GetNodeName(uint32_t i) const
    {
        return static_cast<struct NodeNameValue*>(ElementOf(ParamKindHash::NodeName, i));
    }
    struct EntityClassRef* GetEntityClassReference(uint32_t i) const
    {
        return static_cast<struct EntityClassRef*>(ElementOf(ParamKindHash::EntityClass, i));
    }
    struct ResourceRef* GetResourceReference(uint32_t i) const
    {
        return static_cast<struct ResourceRef*>(ElementOf(ParamKindHash::Resource, i));
    }
    uint32_t* GetHashPair(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::HashPair, i));
    }
    uint8_t* GetNamedValue(uint32_t i) const
    {
        return static_cast<uint8_t*>(ElementOf(ParamKindHash::NamedValue, i));
    }
    uint32_t* GetCountedHashes(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::CountedHashes, i));
    }
    void** GetScriptObject(uint32_t i) const
    {
        return static_cast<void**>(ElementOf(ParamKindHash::ScriptObject, i));
    }
    void** GetEntityClassList(uint32_t i) const
    {
        return static_cast<void**>(ElementOf(ParamKindHash::EntityClassList, i));
    }
    void** GetTransform(uint32_t i) const
    {
        return static_cast<void**>(ElementOf(ParamKindHash::Transform, i));
    }
    float* GetQuaternion(uint32_t i) const
    {
        return static_cast<float*>(ElementOf(ParamKindHash::Quaternion, i));
    }
    float* GetFloatB(uint32_t i) const { return static_cast<float*>(ElementOf(ParamKindHash::FloatB, i)); }
    uint32_t* GetFloatsInts(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::FloatsInts, i));
    }
    uint32_t* GetVectorInts(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::VectorInts, i));
    }
    uint32_t* GetPlane(uint32_t i) const
    {
        return static_cast<uint32_t*>(ElementOf(ParamKindHash::Plane, i));
    }
    void* GetExpression(uint32_t i) const { return ElementOf(ParamKindHash::Expression, i); }
    void** GetPointer(uint32_t i) const { return static_cast<void**>(ElementOf(ParamKindHash::Pointer, i)); }
    uint32_t* GetWord4(uint32_t i) const { return static_cast<uint32_t*>(ElementOf(kParamTypeWord4, i)); }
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
