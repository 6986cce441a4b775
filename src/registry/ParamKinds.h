// The 38 parameter kinds: index (stored in data), kind hash, value class, size and alignment.
#pragma once

#include <cstdint>

// Kind indices; the order is part of every stored format.
enum ParamKind : uint8_t
{
    PK_FLOAT = 0,
    PK_BYTE = 1,
    PK_INT8 = 2,
    PK_UINT8 = 3,
    PK_INT16 = 4,
    PK_UINT16 = 5,
    PK_INT32 = 6,
    PK_UINT32 = 7,    // read as hexadecimal
    PK_FLAG_WORD = 8, // word whose bits are kind-9 parameters
    PK_FLAG_BIT = 9,  // one bit of a kind-8 word
    PK_STRING = 10,
    PK_NAME_HASH = 11,
    PK_ACTION_LIST = 12,
    PK_COLOUR = 13,
    PK_VECTOR3 = 14,
    PK_ENUM = 15,
    PK_HASH_ARRAY = 16,
    PK_OPAQUE_WORD = 17,    // never read from streams
    PK_NODE = 18,           // NodeReference
    PK_NAME_HASH_SKIP = 19, // name hash followed by a discarded integer
    PK_NODE_INDEX = 20,     // NodeIndexValue
    PK_NODE_NAME = 21,      // NodeNameValue
    PK_ENTITY_CLASS = 22,   // EntityClassRef
    PK_RESOURCE = 23,       // ResourceRef
    PK_HASH_PAIR = 24,
    PK_NAMED_VALUE = 25, // name hash and 60 characters
    PK_COUNTED_HASHES = 26,
    PK_SCRIPT_OBJECT = 27, // object created by the reader
    PK_ENTITY_CLASS_LIST = 28,
    PK_TRANSFORM = 29,
    PK_QUATERNION = 30,
    PK_FLOAT_B = 31,
    PK_FLOATS_INTS = 32, // two floats, two integers
    PK_VECTOR_INTS = 33, // three floats (w 1), two integers
    PK_PLANE = 34,       // two floats, two spare words, an integer
    PK_EXPRESSION = 35,  // condition expression
    PK_POINTER = 36,
    PK_CURVE = 37, // CurveRef
    PK_COUNT = 38,
};

// Kind hashes: the case-kept CRC-32 of the kind's name where it has one.
namespace ParamKindHash
{
constexpr uint32_t Float = 0x0c7d2f6c;
constexpr uint32_t Byte = 0xef5161d8;
constexpr uint32_t Int8 = 0x7516cc1a;
constexpr uint32_t UInt8 = 0x99f72546;
constexpr uint32_t Int16 = 0x7758ce20;
constexpr uint32_t UInt16 = 0x66142f3d;
constexpr uint32_t Int32 = 0xc4ae26f3;
constexpr uint32_t UInt32 = 0xd5e2c7ee;
constexpr uint32_t FlagWord = 0xf8d7dd4b;
constexpr uint32_t FlagBit = 0x492f6769;
constexpr uint32_t String = 0x637bdb3e;
constexpr uint32_t NameHash = 0xc67272a8;
constexpr uint32_t ActionList = 0x093ec16b;
constexpr uint32_t Colour = 0xb5f2bd7a;
constexpr uint32_t Vector3 = 0x3ae35ad1;
constexpr uint32_t Enum = 0x4d4219a5;
constexpr uint32_t HashArray = 0x38984f42;
constexpr uint32_t OpaqueWord = 0xdc36c4cf;
constexpr uint32_t Node = 0x31472831;
constexpr uint32_t NameHashSkip = 0xda07d608;
constexpr uint32_t NodeIndex = 0xc166a94d;
constexpr uint32_t NodeName = 0x351e576a;
constexpr uint32_t EntityClass = 0x06923fc3;
constexpr uint32_t Resource = 0xb4eb7047;
constexpr uint32_t HashPair = 0xf900ecbe;
constexpr uint32_t NamedValue = 0x49349512;
constexpr uint32_t CountedHashes = 0xd79f5004;
constexpr uint32_t ScriptObject = 0xcf14cf39;
constexpr uint32_t EntityClassList = 0x27d4a3f7;
constexpr uint32_t Transform = 0xc3363515;
constexpr uint32_t Quaternion = 0x83cddacd;
constexpr uint32_t FloatB = 0x2e73d16f;
constexpr uint32_t FloatsInts = 0x83933d08;
constexpr uint32_t VectorInts = 0x6f44efd3;
constexpr uint32_t Plane = 0xc200193c;
constexpr uint32_t Expression = 0xa82cbfa3;
constexpr uint32_t Pointer = 0x1529c234;
constexpr uint32_t Curve = 0x754cc0ec;
} // namespace ParamKindHash

// A type id with no table record: 4-byte elements, known to element access, readers and copies.
constexpr uint32_t kParamTypeWord4 = 0x2c7e054b;

struct ReflectedParamKind
{
    uint32_t kindHash;
    uint32_t valueClass; // 0-6 numeric classes of the token stream, 9-17 the others
    uint16_t size;       // in-memory bytes of one element on this build
    uint16_t alignment;
};

// The global kind table (PK_COUNT entries), filled on first use and never changed.
const ReflectedParamKind* GetParamKindTable();
// Index of a kind hash in the table, or -1.
int FindParamKind(uint32_t kindHash);
// Bytes of one element of a parameter of that kind index under its parameter flags: the kind's size,
// but resource references and curves grow with the flags that add to their layout. 0 for an unknown
// kind index.
uint32_t ParamElementSize(uint32_t kindIndex, uint32_t flags);

// Kind names (null where the kind has none) and the hashes printed for them, for checking.
struct ParamKindName
{
    const char* name;
    uint32_t printedHash;
};
const ParamKindName* GetParamKindNames();
