// The navigation entity classes: their data, defaults and the shared parameter table.
#include "navigation/NavigationParams.h"

#include <cstddef>
#include <new>

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "world/CFEntityClass.h"

namespace tarsktech::gameai
{

namespace
{

// The bits of the collision mask and group, bit 0 first: keys as printed.
constexpr uint32_t kMaskBits[32] = {
    0xDFCF03D2, 0x29BA4515, 0xED279FE8, 0xBCECAEF7, 0x71E7F351, 0xFB982FE3, 0x1806C5A8, 0x20497815,
    0x248865A2, 0x5D384CFE, 0x59F95149, 0x54BA7790, 0x507B6A27, 0x4E3C3A22, 0x4AFD2795, 0x47BE014C,
    0xD57A1DD4, 0xD8393B0D, 0xDCF826BA, 0xC2BF76BF, 0xC67E6B08, 0xCB3D4DD1, 0xCFFC5066, 0xF7B3EDDB,
    0xF372F06C, 0xA8719912, 0xACB084A5, 0xA1F3A27C, 0xA532BFCB, 0xBB75EFCE, 0xBFB4F279, 0xB2F7D4A0};
// Like kMaskBits, this holds one key per bit of collisionGroup, bit 0 first.
constexpr uint32_t kGroupBits[32] = {
    0x34C15852, 0x39827E8B, 0x3D43633C, 0x23043339, 0x27C52E8E, 0x2A860857, 0x2E4715E0, 0x1608A85D,
    0x12C9B5EA, 0xD25C24DC, 0xD69D396B, 0xDBDE1FB2, 0xDF1F0205, 0xC1585200, 0xC5994FB7, 0xC8DA696E,
    0x4F46CBE9, 0x4205ED30, 0x46C4F087, 0x5883A082, 0x5C42BD35, 0x51019BEC, 0x55C0865B, 0x6D8F3BE6,
    0x694E2651, 0x9E30495A, 0x9AF154ED, 0x97B27234, 0x93736F83, 0x8D343F86, 0x89F52231, 0x84B604E8};

// Each macro gives a field's byte offset within its class data, stored as the row's 16-bit offset.
#define NP_B(field) uint16_t(offsetof(RecastBuilderParams, field))
#define NP_J(field) uint16_t(offsetof(RecastJumpLinkParams, field))
#define NP_P(field) uint16_t(offsetof(RecastPathFinderParams, field))

// Rows are filled in call order, and that order must match the record ranges in the header. The
// builder has 13 rows before the mask bits, 32 mask-bit rows, 1 group word, 32 group-bit rows and
// 13 more rows, making 91. The jump link adds 5 and the path finder 4, for kNavigationParamCount
// (100).
struct NpTable
{
    CompiledParam rows[kNavigationParamCount];
    NpTable()
    {
        int n = 0;
        auto add = [&](uint32_t hash, uint16_t kind, uint16_t offset) { rows[n++] = CompiledParam{hash, kind, offset}; };
        add(0x1DDCA813, PK_INT16, NP_B(maxPlugins));
        add(0x378B77E2, PK_INT16, NP_B(maxJumpLinks));
        add(0xB75274D3, PK_INT16, NP_B(maxAreas));
        add(0x262FEDE1, PK_VECTOR3, NP_B(worldSize));
        add(0x6579BC61, PK_NODE, NP_B(simulation));
        add(0x7724889D, PK_FLOAT, NP_B(tileSize));
        add(0x1E198209, PK_FLOAT, NP_B(cellSize));
        add(0x3CB5CAA2, PK_FLOAT, NP_B(cellHeight));
        add(0x0DDF1ADF, PK_FLOAT, NP_B(actorHeight));
        add(0x347D8BF8, PK_FLOAT, NP_B(actorRadius));
        add(0x1B2FE47B, PK_FLOAT, NP_B(actorMaxClimb));
        add(0xC70A4038, PK_FLOAT, NP_B(actorMaxSlope));
        add(0xD9B7FDAF, PK_FLAG_WORD, NP_B(collisionMask));
        // Each bit row shares the offset of its word row and addresses one bit of it, in kMaskBits
        // order.
        for (uint32_t bit : kMaskBits)
            add(bit, PK_FLAG_BIT, NP_B(collisionMask));
        add(0x018EFF44, PK_FLAG_WORD, NP_B(collisionGroup));
        for (uint32_t bit : kGroupBits)
            add(bit, PK_FLAG_BIT, NP_B(collisionGroup));
        add(0x527C1A90, PK_UINT8, NP_B(useTask));
        add(0x960353B3, PK_UINT8, NP_B(useBudget));
        add(0x861C3C53, PK_FLOAT, NP_B(budget));
        add(0xFBF41EC0, PK_UINT8, NP_B(continuousUpdate));
        add(0x14D81D56, PK_INT32, NP_B(maxEdgeLength));
        add(0x431977DF, PK_FLOAT, NP_B(detailSampleMaxError));
        add(0x48CD708C, PK_FLOAT, NP_B(detailSampleDist));
        add(0xABCCB13A, PK_FLOAT, NP_B(maxSimplificationError));
        add(0xC1330369, PK_INT32, NP_B(minRegionSize));
        add(0x24622BC5, PK_INT32, NP_B(mergeRegionSize));
        add(0xDB2ED530, PK_INT32, NP_B(maxVertsPerPoly));
        add(0x6A7FB3B1, PK_INT32, NP_B(trianglesPerCheck));
        add(0x2594D2F2, PK_UINT32, NP_B(debugFlags));
        add(0x682A84AA, PK_NODE, NP_J(targetLink));
        add(0x6C0DB9F4, PK_NODE, NP_J(recastBuilder));
        add(0x977B3FD7, PK_FLOAT, NP_J(radius));
        add(0x7881C1EA, PK_ENUM, NP_J(direction));
        add(0x6687A767, PK_ENUM, NP_J(areaType));
        // Some keys repeat between classes, such as this one with the jump link's row. Rows are
        // told apart by the class's record range, not by key.
        add(0x6C0DB9F4, PK_NODE, NP_P(recastBuilder));
        add(0x527C1A90, PK_UINT8, NP_P(useTask));
        add(0x960353B3, PK_UINT8, NP_P(useBudget));
        add(0x861C3C53, PK_FLOAT, NP_P(budget));
    }
};

// The table is built on first call; the C++ function-local static initialisation is thread-safe.
const NpTable& NpParams()
{
    static const NpTable table;
    return table;
}

struct NpClass
{
    const char* name;
    uint32_t layoutHash;
    uint32_t classHash;
    const char* behaviourName;
};

// The index into this table is the Row template argument used by NpCreate and by
// NavigationTypeRecords.
constexpr NpClass kClasses[3] = {
    {"RecastBuilder", 0x2296DA65u, 0x49CD362Cu, "tarsktech::gameai::BehaviourRecastBuilder"},
    {"RecastJumpLink", 0x08491673u, 0x2904741Fu, "tarsktech::gameai::BehaviourRecastJumpLink"},
    {"RecastPathFinder", 0x821E0143u, 0xB30071A3u, "tarsktech::gameai::BehaviourRecastPathFinder"},
};

// SetDefaults placement-constructs P over the class data, restoring every field to its default.
// GetSize counts the header plus the data.
template <class P, int Row> class NavEntityClass final : public CFEntityClass
{
  public:
    void SetDefaults(void*) override { new (ParamData()) P(); }
    uint32_t GetSize() override { return uint32_t(sizeof(CFEntityClass) + sizeof(P)); }
};

template <class P, int Row> CFEntityClass* NpCreate(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    const uint32_t wanted = uint32_t(sizeof(CFEntityClass) + sizeof(P));
    // At least header plus data is requested, even when the caller asks for less. On allocation
    // failure the answer is null.
    void* memory = AllocateEntityClass(desc, alignment, size < wanted ? wanted : size);
    if (!memory)
        return nullptr;
    CFEntityClass* e = new (memory) NavEntityClass<P, Row>();
    new (e->ParamData()) P();
    e->className = kClasses[Row].name;
    e->classHash = kClasses[Row].classHash;
    e->layoutHash = kClasses[Row].layoutHash;
    // The behaviour-class hash is the name hash of the behaviour's full type name.
    e->runtimeClassHash = qkNameHash(kClasses[Row].behaviourName);
    e->dataSize = uint32_t(sizeof(P));
    // The class keeps its own factory, so more classes of its kind can be made from it.
    e->create = NpCreate<P, Row>;
    return e;
}

template <class P> uint32_t NpSizeAlign()
{
    // Size sits in the low 16 bits and alignment in the high 16. For example, size 8 with
    // alignment 4 gives 0x00040008.
    return uint32_t(sizeof(P)) | uint32_t(alignof(P)) << 16;
}

} // namespace

const CompiledParam* NavigationParamTable()
{
    return NpParams().rows;
}

TypeTableRecord* NavigationTypeRecords()
{
    // The fourth field packs the first row in its low 16 bits and the row count in its high 16.
    // That gives rows 0 to 90 for the builder, 91 to 95 for the jump link (91 plus 5) and 96 to 99
    // for the path finder (96 plus 4).
    static TypeTableRecord records[3] = {
        {NpCreate<RecastBuilderParams, 0>, NpSizeAlign<RecastBuilderParams>(), kClasses[0].name, 0u | 91u << 16, 0, 0,
         0, nullptr},
        {NpCreate<RecastJumpLinkParams, 1>, NpSizeAlign<RecastJumpLinkParams>(), kClasses[1].name, 91u | 5u << 16, 0,
         0, 0, nullptr},
        {NpCreate<RecastPathFinderParams, 2>, NpSizeAlign<RecastPathFinderParams>(), kClasses[2].name,
         96u | 4u << 16, 0, 0, 0, nullptr},
    };
    return records;
}

} // namespace tarsktech::gameai
