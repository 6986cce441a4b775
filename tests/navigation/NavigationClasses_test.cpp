// Registration of the navigation classes: the parameter table, the entity classes and their defaults,
// the behaviour classes and their type test, and pool 4.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkTaskPool.h"
#include "navigation/NavigationBehaviours.h"
#include "navigation/NavigationParams.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "world/CFEntityClass.h"

namespace
{

using namespace tarsktech::gameai;

// Each row checks one entry of the table by index for its name hash and kind.
TEST(NavigationClasses, ParameterTable)
{
    struct Row
    {
        uint32_t index;
        uint32_t hash;
        uint16_t kind;
    };
    const Row rows[] = {
        {0, 0x1DDCA813, PK_INT16},  {3, 0x262FEDE1, PK_VECTOR3}, {4, 0x6579BC61, PK_NODE},
        {12, 0xD9B7FDAF, PK_FLAG_WORD}, {13, 0xDFCF03D2, PK_FLAG_BIT}, {44, 0xB2F7D4A0, PK_FLAG_BIT},
        {45, 0x018EFF44, PK_FLAG_WORD}, {46, 0x34C15852, PK_FLAG_BIT}, {77, 0x84B604E8, PK_FLAG_BIT},
        {78, 0x527C1A90, PK_UINT8}, {80, 0x861C3C53, PK_FLOAT},    {88, 0xDB2ED530, PK_INT32},
        {90, 0x2594D2F2, PK_UINT32}, {91, 0x682A84AA, PK_NODE},    {94, 0x7881C1EA, PK_ENUM},
        {96, 0x6C0DB9F4, PK_NODE},  {99, 0x861C3C53, PK_FLOAT},
    };
    const CompiledParam* table = NavigationParamTable();
    for (const Row& r : rows)
    {
        EXPECT_EQ(table[r.index].nameHash, r.hash) << r.index;
        EXPECT_EQ(table[r.index].kind, r.kind) << r.index;
    }
    // The bits share their word's offset.
    EXPECT_EQ(table[13].offset, table[12].offset);
    EXPECT_EQ(table[46].offset, table[45].offset);
    // Word 12 is the builder's collisionMask, and bit 13 shares its offset.
    EXPECT_EQ(table[12].offset, offsetof(RecastBuilderParams, collisionMask));
    // Keys as printed even where the name hashes otherwise.
    EXPECT_NE(qkNameHash("m_MaxPlugins"), 0x1DDCA813u);

    // The records split the table without gaps: the builder takes 0 to 90, the jump link 91 to 95
    // (91 + 5 = 96) and the path finder 96 to 99.
    const TypeTableRecord* records = NavigationTypeRecords();
    EXPECT_STREQ(records[0].name, "RecastBuilder");
    EXPECT_EQ(records[0].FirstParam(), 0u);
    EXPECT_EQ(records[0].ParamCount(), 91u);
    EXPECT_EQ(records[1].FirstParam(), 91u);
    EXPECT_EQ(records[1].ParamCount(), 5u);
    EXPECT_EQ(records[2].FirstParam(), 96u);
    EXPECT_EQ(records[2].ParamCount(), 4u);
}

TEST(NavigationClasses, EntityClassesCarryTheirIdentityAndDefaults)
{
    struct Row
    {
        uint32_t record;
        uint32_t layout, classHash;
        const char* behaviour;
    };
    const Row rows[] = {
        {0, 0x2296DA65, 0x49CD362C, "tarsktech::gameai::BehaviourRecastBuilder"},
        {1, 0x08491673, 0x2904741F, "tarsktech::gameai::BehaviourRecastJumpLink"},
        {2, 0x821E0143, 0xB30071A3, "tarsktech::gameai::BehaviourRecastPathFinder"},
    };
    for (const Row& r : rows)
    {
        const TypeTableRecord& rec = NavigationTypeRecords()[r.record];
        // Each class is created with no owner, its record's alignment, and room for the class plus
        // its parameter data.
        CFEntityClass* e = rec.create(nullptr, rec.Alignment(), uint32_t(sizeof(CFEntityClass)) + rec.DataSize());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->layoutHash, r.layout);
        EXPECT_EQ(e->classHash, r.classHash);
        EXPECT_EQ(e->runtimeClassHash, qkNameHash(r.behaviour)) << "the computed hash of the full type name";
        EXPECT_EQ(e->GetSize(), sizeof(CFEntityClass) + rec.DataSize());
        if (r.record == 0)
        {
            // Filling the block with 0xCD first means each checked default must have been written
            // by SetDefaults.
            std::memset(e->ParamData(), 0xCD, rec.DataSize());
            e->SetDefaults(nullptr);
            const auto* p = reinterpret_cast<const RecastBuilderParams*>(e->ParamData());
            EXPECT_EQ(p->worldSize[0], 100.0f);
            EXPECT_EQ(p->tileSize, 1000.0f);
            EXPECT_EQ(p->cellSize, 20.0f);
            EXPECT_EQ(p->maxVertsPerPoly, 3);
            EXPECT_EQ(p->trianglesPerCheck, 64);
            EXPECT_EQ(p->useTask, 1);
            // The simulation reference defaults to handle 0xFFFF.
            EXPECT_EQ(p->simulation.handle, 0xFFFFu);
        }
        // Each created class is released in the loop.
        e->Release();
    }
}

TEST(NavigationClasses, BehavioursAnswerTheirOwnTypeAndTheBaseOnly)
{
    const uint32_t base = qkNameHash("CFBehaviour");
    BehaviourRecastBuilder builder(nullptr);
    BehaviourRecastJumpLink link(nullptr);
    BehaviourRecastPathFinder finder(nullptr);
    CFBehaviour* all[3] = {&builder, &link, &finder};
    const char* names[3] = {"tarsktech::gameai::BehaviourRecastBuilder", "tarsktech::gameai::BehaviourRecastJumpLink",
                            "tarsktech::gameai::BehaviourRecastPathFinder"};
    // Each behaviour has its own kind; the builder and path finder also have phase flags, checked
    // below.
    const uint8_t kinds[3] = {29, 1, 30};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(all[i]->kind, kinds[i]);
        EXPECT_TRUE(all[i]->IsA(base));
        // Each behaviour answers true for its own full type name's hash only, never for another
        // navigation behaviour.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(all[i]->IsA(qkNameHash(names[j])), i == j) << i << " " << j;
        // The record name's hash is not a type any behaviour answers to.
        EXPECT_FALSE(all[i]->IsA(qkNameHash("RecastBuilder")));
    }
    EXPECT_TRUE(builder.phaseFlags != 0) << "the builder updates";
    EXPECT_EQ(link.phaseFlags, 0) << "the jump link does not";
}

TEST(NavigationClasses, RegisteringTwiceMakesOnePool)
{
    ASSERT_EQ(qkInitTaskSystem(64, 8, 8), 1);
    InitWorldSystem();
    // Pool 4 does not exist before the first registration, which creates it; the second
    // registration still returns 1 and keeps the same pool.
    EXPECT_FALSE(qkTaskPoolExists(4));
    EXPECT_EQ(RegisterNavigationClasses(), 1);
    TaskPool* pool = qkGetTaskPool(4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(RegisterNavigationClasses(), 1);
    EXPECT_EQ(qkGetTaskPool(4), pool);
    // Record 0 is found by its class hash, and the jump link's behaviour class by its full type
    // name's hash.
    EXPECT_NE(FindTypeRecord(0x49CD362Cu), nullptr);
    EXPECT_NE(FindBehaviourClass(qkNameHash("tarsktech::gameai::BehaviourRecastJumpLink")), nullptr);
    // The world system is shut down before the task system that holds pool 4.
    ShutdownWorldSystem();
    qkShutdownTaskSystem();
}

} // namespace
