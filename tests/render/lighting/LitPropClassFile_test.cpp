// A lit prop's shadow source as a world file carries it: the prop node's class record of the lit prop class,
// written in both forms, read back through the class's reference data into the prop's flags and caster mesh
// index at stage 0. Another layout of the class, another class with words at the same places, or no class
// give no shadow source.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/ConfigStore.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "support/LitPropRecord.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "support/PropRecordWriter.h"
#include "world/BehaviourTypeTable.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/EngineTypes.h"

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint32_t kLpOldLayout = 0x0ad756f7u; // the placeholder layout of one float
constexpr const char* kLpOtherClass = "ec_stock_multi_method_prop";
constexpr uint32_t kLpOtherLayout = 0x6e21243bu;

class LitPropClassFile : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        ConfigStore::Create();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        WorldNodeHooks hooks{};
        hooks.destroyBehaviours = DestroyNodeBehaviours;
        InstallWorldNodeHooks(hooks);
        CreateBehaviourFactoryTable(16);
        FillBehaviourTypeHashes();
        lit::RegisterPropBehaviourClass(true);
        ClearTypeRegistry();
        uint32_t rows = 0;
        TypeTableRecord* records = EngineTypeTable(&rows);
        RegisterTypeTable(rows, records, EngineTypeParams(nullptr));
        WorldInstallEntityClassHooks();
        InstallReflectionDataHandlers();
        // The old layout and another class get reference data of the same two words, so that only the
        // reader's choice keeps them out.
        const std::vector<RefDataParam> params = lit_prop_record::RefDataParams();
        PackageBuilder package(16);
        for (const RefKey& k : kLpRefKeys)
            package.Add(RefDataHash(k.cls, k.layout), "REFD", RefDataImage(k.cls, params));
        refs = LoadPackageFromBytes(package.Build(), "litproprefs.pc");
        ASSERT_EQ(refs->status, QK_PAK_OK);
        qkProcessPackage(refs->package, "PAKLOADED");
    }
    void TearDown() override
    {
        for (const RefKey& k : kLpRefKeys)
            if (QkResourceRecord* r = qkFindResource(RefDataHash(k.cls, k.layout), kReflectionDataType, 0))
            {
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
        refs.reset();
        ResetReflectionDataHandlers();
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        uint32_t rows = 0;
        for (TypeTableRecord *r = EngineTypeTable(&rows), *end = r + rows; r != end; ++r)
            r->refKey = r->refDataHash = 0;
        CreateBehaviourFactoryTable(0);
        for (BehaviourTypeRow* row = BehaviourTypeTable; row->kind != kBehaviourKindNone; ++row)
            row->typeHash = row->classHash = 0;
        ResetWorldNodeHooks();
        WorldNodePoolsShutdown();
        ConfigStore::Destroy();
        NullDisplayTest::TearDown();
    }

    // A world of one prop node "box" with the class record (none: "<noentclass>"), read by the mode and
    // taken to stage 0. The prop, or null.
    static lit::LitProp* OpenProp(lit::LitWorldMode& mode, const TokenWrite& record, bool text)
    {
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({}).Int(1).Int(1);
        WorldNodeDataDesc box;
        box.drawable = 1;
        box.entityClass = record;
        box.behaviourData = [](TokenWriter& w) { WritePropRecord(w); };
        b.TypedNode("prop", "box", box, 0);
        b.End();
        const std::vector<uint8_t> bytes = b.Form(text);
        EXPECT_EQ(mode.OpenWorldFile(bytes.data(), bytes.size(), 0), 1);
        EXPECT_EQ(mode.ReadWorldChunks(), 1);
        CFWorldNode* node = mode.FindNode(qkNameHash("box"), nullptr, nullptr, 0);
        if (!node)
            return nullptr;
        auto* prop = dynamic_cast<lit::LitProp*>(node->Behaviours().GetAt(0));
        if (prop)
            prop->InitialiseStage(&mode, 0);
        return prop;
    }

    struct RefKey
    {
        const char* cls;
        uint32_t layout;
    };
    static constexpr RefKey kLpRefKeys[] = {
        {lit::kLitPropClass, lit::kLitPropLayout},
        {lit::kLitPropClass, kLpOldLayout},
        {kLpOtherClass, kLpOtherLayout},
    };
    std::unique_ptr<LoadedPackage> refs;
};
} // namespace

TEST_F(LitPropClassFile, TheClassRecordGivesTheShadowSourceInBothForms)
{
    const struct
    {
        const char* what;
        TokenWrite record;
        bool source;
        lit::ShadowSource want;
    } cases[] = {
        {"casts", lit_prop_record::Record(lit::kCastsShadows, 0), true, {lit::kCastsShadows, 0}},
        {"casts with the base state from mesh 2",
         lit_prop_record::Record(lit::kCastsShadows | lit::kCasterBaseState, 2),
         true,
         {3, 2}},
        {"does not cast", lit_prop_record::Record(0, 5), true, {0, 5}},
        {"the placeholder layout",
         lit_prop_record::Record(1, 2, lit::kLitPropClass, kLpOldLayout),
         false,
         {}},
        {"another class", lit_prop_record::Record(1, 2, kLpOtherClass, kLpOtherLayout), false, {}},
        {"no class", nullptr, false, {}},
    };
    for (const auto& c : cases)
        for (bool text : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (text ? ", text" : ", binary"));
            lit::LitWorldMode mode;
            lit::LitProp* prop = OpenProp(mode, c.record, text);
            ASSERT_NE(prop, nullptr);
            EXPECT_EQ(prop->hasShadowSource, c.source);
            if (c.record)
            {
                // The words did reach the class's data: only the reader's choice keeps them out.
                CFEntityClass* cls = prop->GetEntityClass(1);
                ASSERT_NE(cls, nullptr);
                ASSERT_GE(cls->dataSize, 8u);
            }
            if (!c.source)
                continue;
            EXPECT_EQ(prop->shadowSource.flags, c.want.flags);
            EXPECT_EQ(prop->shadowSource.meshIndex, c.want.meshIndex);
        }
}

// The class's row: 8 bytes under the second layout's hash, the flags and the mesh index at their stored
// offsets, both 0 unless given (a prop that gives nothing casts nothing).
TEST(LitPropRow, TheRowHoldsTheFlagsAndTheMeshIndex)
{
    EXPECT_EQ(qkNameHash("ec_stock_LitProp_v2"), lit::kLitPropLayout);
    const int row = FindEngineTypeRow(qkNameHash(lit::kLitPropClass));
    ASSERT_GE(row, 0);
    const EngineTypeRow& r = kEngineTypeRows[row];
    EXPECT_EQ(r.layoutHash, lit::kLitPropLayout);
    EXPECT_EQ(r.storedSize, lit::kLitPropSize);
    EXPECT_EQ(EngineTypeDataSize(uint32_t(row)), lit::kLitPropSize);
    ASSERT_EQ(r.fieldCount, 2u);
    const CompiledParam* params = EngineTypeParams(nullptr);
    const struct
    {
        const char* name;
        uint16_t offset;
    } want[] = {{"m_flags", 0}, {"m_meshIndex", 4}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const EngineTypeField& f = kEngineTypeFields[r.firstField + i];
        EXPECT_STREQ(f.name, want[i].name);
        EXPECT_EQ(f.kind, PK_UINT32) << f.name;
        EXPECT_EQ(f.storedOffset, want[i].offset) << f.name;
        EXPECT_EQ(params[r.firstField + i].offset, want[i].offset) << f.name;
        EXPECT_EQ(f.defaultBits, 0u) << f.name;
    }
}
