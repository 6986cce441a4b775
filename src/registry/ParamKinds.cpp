// The global parameter kind table.
#include "registry/ParamKinds.h"

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"

namespace
{

// One source row of the kind table: a null name means the kind's hash is printedHash as written,
// while a named kind keeps printedHash only for the names table.
struct KindSource
{
    const char* name;
    uint32_t printedHash;
    uint32_t valueClass;
    uint16_t size;
    uint16_t alignment;
};

// Pointer width of this build, so kinds that hold pointers change size between 32- and 64-bit
// builds while their stored kind indices stay the same.
constexpr uint16_t kPtr = sizeof(void*);

// Kinds that hold pointers take their native size here; the others keep their stored sizes.
const KindSource kKinds[PK_COUNT] = {
    {"Float", ParamKindHash::Float, 6, 4, 4},
    {nullptr, ParamKindHash::Byte, 10, 1, 1},
    {"Int8", ParamKindHash::Int8, 0, 1, 1},
    {"UInt8", ParamKindHash::UInt8, 1, 1, 1},
    {"Int16", ParamKindHash::Int16, 2, 2, 2},
    {"UInt16", ParamKindHash::UInt16, 3, 2, 2},
    {"Int32", ParamKindHash::Int32, 4, 4, 4},
    {"UInt32", ParamKindHash::UInt32, 5, 4, 4},
    {nullptr, ParamKindHash::FlagWord, 12, 4, 4},
    {nullptr, ParamKindHash::FlagBit, 13, 4, 4},
    {"String", ParamKindHash::String, 9, 1, 1},
    {nullptr, ParamKindHash::NameHash, 5, 4, 4},
    {"ActionList", ParamKindHash::ActionList, 16, kPtr, kPtr},
    {"Colour", ParamKindHash::Colour, 17, 4, 1},
    {"Vector3", ParamKindHash::Vector3, 11, 16, 4},
    {"Enum", ParamKindHash::Enum, 5, 4, 4},
    {nullptr, ParamKindHash::HashArray, 12, 4, 4},
    {nullptr, ParamKindHash::OpaqueWord, 13, 4, 4},
    {"Node", ParamKindHash::Node, 17, sizeof(NodeReference), alignof(NodeReference)},
    {nullptr, ParamKindHash::NameHashSkip, 5, 4, 4},
    {nullptr, ParamKindHash::NodeIndex, 17, sizeof(NodeIndexValue), alignof(NodeIndexValue)},
    {nullptr, ParamKindHash::NodeName, 17, sizeof(NodeNameValue), alignof(NodeNameValue)},
    {"EntityClass", ParamKindHash::EntityClass, 17, sizeof(EntityClassRef), alignof(EntityClassRef)},
    {nullptr, ParamKindHash::Resource, 17, sizeof(ResourceRef), alignof(ResourceRef)},
    {nullptr, ParamKindHash::HashPair, 17, 8, 4},
    {nullptr, ParamKindHash::NamedValue, 17, 64, 4},
    {nullptr, ParamKindHash::CountedHashes, 5, 4, 4},
    {nullptr, ParamKindHash::ScriptObject, 16, kPtr, kPtr},
    {nullptr, ParamKindHash::EntityClassList, 16, kPtr, kPtr},
    {"Transform", ParamKindHash::Transform, 16, kPtr, kPtr},
    {"Quaternion", ParamKindHash::Quaternion, 17, 16, 4},
    {nullptr, ParamKindHash::FloatB, 6, 4, 4},
    {nullptr, ParamKindHash::FloatsInts, 17, 16, 4},
    {nullptr, ParamKindHash::VectorInts, 17, 24, 4},
    {"Plane", ParamKindHash::Plane, 17, 20, 4},
    // A condition expression: five 32-bit words and the child-buffer pointer.
    {"Expression", ParamKindHash::Expression, 17, 5 * 4 + 4 + kPtr, kPtr},
    {"Pointer", ParamKindHash::Pointer, 16, kPtr, kPtr},
    {nullptr, ParamKindHash::Curve, 17, sizeof(CurveRef), alignof(CurveRef)},
};

// Built once from kKinds; kinds and names share the kind index, so entry i of each describes kind
// i.
struct KindTable
{
    ReflectedParamKind kinds[PK_COUNT];
    ParamKindName names[PK_COUNT];

    KindTable()
    {
        for (int i = 0; i < PK_COUNT; ++i)
        {
            const KindSource& s = kKinds[i];
            // A named kind's hash is computed from its name.
            uint32_t hash = s.name ? qkCrc32(s.name, strlen(s.name)) : s.printedHash;
            // Class, size and alignment are copied unchanged; only the hash can differ from the
            // source row.
            kinds[i] = {hash, s.valueClass, s.size, s.alignment};
            // The printed hash is kept beside the name even when it was not used, so a named
            // kind's computed and printed hashes can be compared.
            names[i] = {s.name, s.printedHash};
        }
    }
};

// The function-local static is constructed on the first call, once even with concurrent callers,
// so any lookup finds the table filled without relying on global constructor order.
const KindTable& Table()
{
    static const KindTable table;
    return table;
}

} // namespace

const ReflectedParamKind* GetParamKindTable()
{
    return Table().kinds;
}

const ParamKindName* GetParamKindNames()
{
    return Table().names;
}

// Linear search over all PK_COUNT kinds; the first index whose hash matches wins, and -1 reports a
// hash that no kind has.
int FindParamKind(uint32_t kindHash)
{
    const ReflectedParamKind* kinds = GetParamKindTable();
    for (int i = 0; i < PK_COUNT; ++i)
        if (kinds[i].kindHash == kindHash)
            return i;
    return -1;
}

// Flags matter only for resources and curves; for every other kind the table size is returned
// whatever the flags.
uint32_t ParamElementSize(uint32_t kindIndex, uint32_t flags)
{
    if (kindIndex >= PK_COUNT)
        return 0;
    // ResourceRefSize picks the plain or extended layout, adds the 32-byte name for flag 0x20 and
    // rounds up to the extended layout's alignment.
    if (kindIndex == PK_RESOURCE)
        return ResourceRefSize(flags);
    // Bit 0x20 on a curve means a second CurveRef follows, so one element is twice
    // sizeof(CurveRef).
    if (kindIndex == PK_CURVE && (flags & kParamFlagCurvePair))
        return 2 * uint32_t(sizeof(CurveRef));
    return GetParamKindTable()[kindIndex].size;
}
