// The engine's type table: telling rows, families, layouts, defaults and the descriptor operations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/EngineTypes.h"
#include "world/types/MassiveAdvert.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "support/RecordImage.h"
#include "world/CFEntityClass.h"

namespace
{

// True on 64-bit builds, where fields holding addresses widen from 4 to 8 bytes; the tables below
// use it to pick the native size the compiled record should report, for example 224 rather than
// 164 for WorldNode.
constexpr bool k64 = sizeof(void*) == 8;

// Looks a class up by the hash of its name. On a miss it records a test failure but still returns
// row 0, so callers get a usable reference instead of indexing the table at -1.
const TypeTableRecord& Record(const char* name)
{
    const int row = FindEngineTypeRow(qkNameHash(name));
    EXPECT_GE(row, 0) << name;
    return EngineTypeTable()[row < 0 ? 0 : row];
}

// A fresh instance of the class with its defaults set; released by the caller.
CFEntityClass* Make(const char* name)
{
    // Allocates through the record's own create hook, passing the record's alignment and the
    // entity header size plus the compiled data size. Defaults are applied only when create
    // returned an instance.
    const TypeTableRecord& r = Record(name);
    CFEntityClass* e = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
    if (e)
        e->SetDefaults(nullptr);
    return e;
}

// Owns one instance made by Make and releases it on destruction; tests check e.e against null
// before using operator->.
struct Instance
{
    explicit Instance(const char* name) : e(Make(name)) {}
    ~Instance()
    {
        if (e)
            e->Release();
    }
    CFEntityClass* operator->() const { return e; }
    // Copies the bytes with memcpy rather than casting the pointer, so offsets not aligned for T
    // still read correctly. For example, At<float>(p[2].offset) reads the 4 bytes of the third
    // compiled parameter.
    template <class T> T At(uint32_t offset) const
    {
        T v;
        memcpy(&v, e->ParamData() + offset, sizeof v);
        return v;
    }
    CFEntityClass* e;
};

// A record's own compiled parameters sit in one shared array starting at FirstParam, and
// ParamCount entries belong to it. The TellingRows test checks that this count equals the class's
// own parameters, with inherited ones not counted.
const CompiledParam* Params(const TypeTableRecord& r)
{
    return EngineTypeParams() + r.FirstParam();
}

class EngineTypesTest : public ::testing::Test
{
  protected:
    // Each test starts with an empty type registry and with the entity-class hooks installed.
    void SetUp() override
    {
        ClearTypeRegistry();
        WorldInstallEntityClassHooks();
    }
    // The engine table is static and outlives each test. Zeroing refKey and refDataHash on every
    // row keeps reference-data keys set during one test, as RegisterRefData does below, from
    // reaching the next test.
    void TearDown() override
    {
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        for (uint32_t row = 0; row < kEngineTypeCount; ++row)
            EngineTypeTable()[row].refKey = EngineTypeTable()[row].refDataHash = 0;
    }
};

} // namespace

TEST_F(EngineTypesTest, TellingRows)
{
    // One expected row: stored and native data sizes, the count of the class's own parameters, the
    // parent name, the runtime class and the layout hash an instance carries.
    struct Row
    {
        const char* name;
        // Rows without address fields keep one size on both builds; the render-state blocks stay
        // at 48 bytes. WorldNode grows by 224 − 164 = 60 bytes on 64-bit.
        uint32_t storedSize; // as stored: 32-bit fields
        uint32_t nativeSize; // on this build (fields holding addresses widened)
        uint32_t own;
        const char* parent;
        // A null runtime means the instance must carry 0, "#" means any nonzero hash, and any
        // other string must hash to the instance's value.
        const char* runtime; // "#" for a class known by hash only
        uint32_t layout;
    } rows[] = {
        {"BaseNode", 48, k64 ? 56u : 48u, 6, nullptr, nullptr, 0x54d59c56},
        {"WorldNode", 164, k64 ? 224u : 164u, 15, "BaseNode", "CFBehaviour", 0xe0065ac4},
        {"WorldNodeAdvanced", 244, k64 ? 304u : 244u, 23, "WorldNode", "#", 0xaafb9c43},
        {"WorldNodeLitMesh", 292, k64 ? 352u : 292u, 12, "WorldNodeAdvanced", "CFBehaviourProp", 0x4247034d},
        {"WorldNodeProp", 388, k64 ? 448u : 388u, 12, "WorldNodeLitMesh", "CFBehaviourProp", 0x225fc263},
        {"WorldNodeSector", 328, k64 ? 392u : 328u, 30, "WorldNode", "#", 0x3cd8258d},
        {"WorldNodeJoint", 252, k64 ? 312u : 252u, 18, "WorldNode", "CFBehaviourJoint", 0x467731fd},
        {"WorldNodeJoint_Hinge", 260, k64 ? 320u : 260u, 2, "WorldNodeJoint", "CFBehaviourJoint", 0x1e4f572f},
        {"WorldNodeTriggerBox", 256, k64 ? 320u : 256u, 3, "WorldNodeAdvanced", "CFBehaviourTriggerBox",
         0xd346214b},
        {"WorldNodeOverlay", 268, k64 ? 328u : 268u, 23, "WorldNode", "tarsktech::overlay::BehaviourOverlay",
         0x5437fe90},
        {"StaticLightNode", 48, k64 ? 56u : 48u, 0, "BaseNode", nullptr, 0x4be05735},
        {"StaticOmniLight", 48, k64 ? 56u : 48u, 0, "StaticLightNode", nullptr, 0xd70fd08d},
        {"BaseRenderStateBlock", 48, 48, 34, nullptr, nullptr, 0x8c169596},
        {"PropRenderStateBlock", 48, 48, 0, "BaseRenderStateBlock", nullptr, 0x9ded9d5f},
        {"AnimGraphComponent Base", 36, 36, 2, nullptr, nullptr, 0xdbb72046},
        {"AnimGraphComponent Base Input", 0, 0, 0, nullptr, nullptr, 0x4f6293e7},
        {"AnimGraphComponent Anim", 256, 256, 9, "AnimGraphComponent Base", "CFDesignerGraphNodeAnim",
         0xa87aea96},
        {"AnimGraphComponent 2BoneIK", 152, 152, 4, "AnimGraphComponent IK", "CFDesignerGraphNode2BoneIK",
         0x996c7487},
        {"DefaultParticleSystem", 224, k64 ? 232u : 224u, 52, nullptr, "CFBehaviourParticleSystem", 0x16175228},
        {"ec_stock_multi_method_particle_system", 224, k64 ? 232u : 224u, 0, "DefaultParticleSystem",
         "tarsktech::engine::render::MultiMethodParticleSystem", 0x58b0bb02},
        {"ec_stock_lit_particle_system", 224, k64 ? 232u : 224u, 0, "ec_stock_multi_method_particle_system",
         "tarsktech::lighting::LitParticleSystem", 0xcb97f314},
        {"ec_stock_Point_Light", 364, k64 ? 448u : 364u, 3, "ec_stock_Conventional_Light",
         "tarsktech::lighting::PointLightBehaviour", 0xd8c56e16},
        {"event_stock_Click", 16, 16, 1, nullptr, nullptr, 0x0f3008d1},
        {"event_stock_Reset", 0, 0, 0, nullptr, nullptr, 0xab90b838},
        {"SimItem", 12, 12, 67, nullptr, nullptr, 0x5e1737ef},
        {"SimBody", 104, 104, 27, "SimItem", nullptr, 0x2bda3050},
        {"SimBodyBox", 128, 128, 1, "SimBody", nullptr, 0x629adf91},
        {"OnlineMenuSectorBase", 0, 0, 0, nullptr, nullptr, 0x15828cba},
        {"OnlineMenuSectorSteam", 228, 228, 19, "OnlineMenuSectorBase", nullptr, 0xd80c6c91},
        {"Controller Inputs", 20, k64 ? 24u : 20u, 5, nullptr, nullptr, 0xb056e859},
        {"MassiveAdvert", 148, 148, 5, nullptr, "#", 0xa7b50570},
        {"GlentRollerBall", 16, 16, 2, nullptr, "CFBehaviourRollerBall", 0x489abf36},
    };
    for (const Row& t : rows)
    {
        SCOPED_TRACE(t.name);
        const int row = FindEngineTypeRow(qkNameHash(t.name));
        ASSERT_GE(row, 0);
        const TypeTableRecord& r = EngineTypeTable()[row];
        // The stored size is read from the raw row, while DataSize comes from the compiled record,
        // which is where the widening shows.
        EXPECT_EQ(kEngineTypeRows[row].storedSize, t.storedSize);
        EXPECT_EQ(r.DataSize(), t.nativeSize);
        EXPECT_EQ(r.ParamCount(), t.own);
        EXPECT_EQ(r.parentHash, t.parent ? qkNameHash(t.parent) : 0u);
        // A real instance is made so that the header fields filled in by create and SetDefaults
        // can be checked against the row.
        Instance e(t.name);
        ASSERT_NE(e.e, nullptr);
        if (!t.runtime)
            EXPECT_EQ(e->runtimeClassHash, 0u);
        else if (t.runtime[0] == '#')
            EXPECT_NE(e->runtimeClassHash, 0u);
        else
            EXPECT_EQ(e->runtimeClassHash, qkNameHash(t.runtime));
        EXPECT_EQ(e->layoutHash, t.layout);
        EXPECT_EQ(e->classHash, qkNameHash(t.name));
        EXPECT_STREQ(e->className, t.name);
        // A freshly made instance is neither shared nor zeroed, so no flag bits may be set.
        EXPECT_EQ(e->flags, 0u);
    }
}

// The light classes: parents, sizes and the parameters the deferred lights read, each found by its hash
// in every class that inherits it, at its stored offset.
TEST_F(EngineTypesTest, LightClassesCarryTheirParametersByHash)
{
    // The light hierarchy: Light at the root, Conventional_Light under it, and the four concrete
    // lights below. Only stored sizes are checked here, because the native sizes depend on the
    // build.
    const struct
    {
        const char* name;
        const char* parent;
        uint32_t storedSize, own;
        const char* runtime;
    } rows[] = {
        {"ec_stock_Light", nullptr, 112, 18, "tarsktech::lighting::LightBehaviour"},
        {"ec_stock_Conventional_Light", "ec_stock_Light", 352, 63, "tarsktech::lighting::ConventionalLightBehaviour"},
        {"ec_stock_Dir_Light", "ec_stock_Conventional_Light", 372, 5, "tarsktech::lighting::DirLightBehaviour"},
        {"ec_stock_Point_Light", "ec_stock_Conventional_Light", 364, 3, "tarsktech::lighting::PointLightBehaviour"},
        {"ec_stock_Spot_Light", "ec_stock_Conventional_Light", 376, 6, "tarsktech::lighting::SpotLightBehaviour"},
        {"ec_stock_Matrix_Light", "ec_stock_Light", 124, 1, "tarsktech::lighting::MatrixLightBehaviour"},
    };
    for (const auto& t : rows)
    {
        SCOPED_TRACE(t.name);
        const int row = FindEngineTypeRow(qkNameHash(t.name));
        ASSERT_GE(row, 0);
        const TypeTableRecord& r = EngineTypeTable()[row];
        EXPECT_EQ(kEngineTypeRows[row].storedSize, t.storedSize);
        EXPECT_EQ(r.ParamCount(), t.own);
        EXPECT_EQ(r.parentHash, t.parent ? qkNameHash(t.parent) : 0u);
        Instance e(t.name);
        ASSERT_NE(e.e, nullptr);
        EXPECT_EQ(e->runtimeClassHash, qkNameHash(t.runtime));
    }
    // (class, hash, stored offset, kind)
    const struct
    {
        const char* owner;
        uint32_t hash;
        uint16_t offset;
        uint8_t kind;
    } params[] = {
        {"ec_stock_Light", 0x30eddda8, 0, PK_COLOUR},          {"ec_stock_Light", 0x6e22906c, 4, PK_FLOAT},
        {"ec_stock_Light", 0x374504c8, 8, PK_UINT8},           {"ec_stock_Light", 0xb55a7f9f, 16, PK_RESOURCE},
        {"ec_stock_Light", 0x0342893b, 44, PK_NAME_HASH},      {"ec_stock_Light", 0x1fd07319, 88, PK_NODE},
        {"ec_stock_Light", 0xee259014, 108, PK_FLOAT},         {"ec_stock_Conventional_Light", 0xf4e207f9, 116, PK_FLOAT},
        {"ec_stock_Conventional_Light", 0xcae2cdf5, 124, PK_BYTE},
        {"ec_stock_Conventional_Light", 0x68830339, 128, PK_ENUM},
        {"ec_stock_Conventional_Light", 0x36151116, 168, PK_BYTE},
        {"ec_stock_Conventional_Light", 0x0c358d0f, 170, PK_UINT8},
        {"ec_stock_Conventional_Light", 0xe461a53e, 188, PK_BYTE},
        {"ec_stock_Conventional_Light", 0x260da50a, 208, PK_ENUM},
        {"ec_stock_Conventional_Light", 0x9c36fd63, 316, PK_FLOAT},
        {"ec_stock_Dir_Light", 0xe3af3c68, 352, PK_BYTE},      {"ec_stock_Dir_Light", 0xf7b20624, 364, PK_FLOAT},
        {"ec_stock_Point_Light", 0x977b3fd7, 352, PK_FLOAT},   {"ec_stock_Point_Light", 0x4013663d, 360, PK_FLOAT},
        {"ec_stock_Spot_Light", 0xfe900dfd, 352, PK_FLOAT},    {"ec_stock_Spot_Light", 0x56bae418, 360, PK_FLOAT},
        {"ec_stock_Spot_Light", 0xd0e827bd, 372, PK_FLOAT},    {"ec_stock_Matrix_Light", 0x3b5b7645, 112, PK_RESOURCE},
    };
    // Every owner named here is one of the rows asserted present in the loop above, so the row
    // lookup is used directly as an index.
    for (const auto& p : params)
    {
        SCOPED_TRACE(p.hash);
        const EngineTypeRow& r = kEngineTypeRows[FindEngineTypeRow(qkNameHash(p.owner))];
        int found = -1;
        // Scans only the owner's own field range [firstField, firstField + fieldCount) and keeps
        // the last field whose key matches.
        for (uint32_t i = r.firstField; i < uint32_t(r.firstField) + r.fieldCount; ++i)
            if (EngineTypeFieldKey(kEngineTypeFields[i]) == p.hash)
                found = int(i);
        ASSERT_GE(found, 0);
        EXPECT_EQ(kEngineTypeFields[found].storedOffset, p.offset);
        EXPECT_EQ(kEngineTypeFields[found].kind, p.kind);
    }
}

TEST_F(EngineTypesTest, FamiliesByParent)
{
    uint32_t count = 0;
    // The count comes back through the out-parameter; 264 must match the world system's registered
    // count checked later.
    const TypeTableRecord* records = EngineTypeTable(&count);
    ASSERT_EQ(count, 264u);
    std::map<uint32_t, int> children;
    int roots = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Every compiled alignment must be a multiple of 4.
        EXPECT_EQ(records[i].Alignment() % 4, 0u) << records[i].name;
        if (records[i].parentHash)
        {
            // Every nonzero parent hash must resolve to a row in the same table, so no class names
            // a missing parent.
            EXPECT_GE(FindEngineTypeRow(records[i].parentHash), 0) << records[i].name;
            // Counts direct children only. WorldNodeProp counts toward WorldNodeLitMesh, not
            // toward WorldNodeAdvanced.
            ++children[records[i].parentHash];
        }
        else
            ++roots;
    }
    EXPECT_EQ(roots, 71);
    struct Family
    {
        const char* parent;
        int children;
    } families[] = {{"WorldNode", 18}, {"WorldNodeAdvanced", 20},  {"BaseNode", 5}, {"StaticLightNode", 7},
                    {"SimBody", 8},    {"BaseRenderStateBlock", 6}};
    for (const Family& f : families)
        EXPECT_EQ(children[qkNameHash(f.parent)], f.children) << f.parent;

    // Anim-graph components come in pairs with parallel parents.
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::string name = records[i].name;
        // An rfind at position 0 is a prefix test. Input classes are skipped here because they are
        // reached through their partner.
        if (name.rfind("AnimGraphComponent ", 0) != 0 ||
            (name.size() > 6 && name.substr(name.size() - 6) == " Input"))
            continue;
        // Record fails the test if a component has no " Input" partner.
        const TypeTableRecord& input = Record((name + " Input").c_str());
        // Parents must run in parallel. "AnimGraphComponent Anim" has parent "AnimGraphComponent
        // Base", so "AnimGraphComponent Anim Input" must have parent "AnimGraphComponent Base
        // Input". A root component needs a root input.
        const int parentRow = FindEngineTypeRow(records[i].parentHash);
        if (parentRow < 0)
            EXPECT_EQ(input.parentHash, 0u) << name;
        else
            EXPECT_EQ(input.parentHash, qkNameHash((std::string(records[parentRow].name) + " Input").c_str()))
                << name;
    }
}

TEST_F(EngineTypesTest, EveryLayoutFitsItsKindsAndPointerFreeClassesKeepTheStoredOne)
{
    const ReflectedParamKind* kinds = GetParamKindTable();
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
    {
        const EngineTypeRow& src = kEngineTypeRows[row];
        const TypeTableRecord& r = EngineTypeTable()[row];
        SCOPED_TRACE(src.name);
        bool holdsAddresses = false;
        // Walks from the row up through the parent indices until -1. The chain counts as holding
        // addresses when any field's kind is pointer-aligned, which can only happen on 64-bit; on
        // 32-bit every offset must equal its stored one.
        for (int p = int(row); p >= 0; p = kEngineTypeRows[p].parent)
            for (uint32_t i = kEngineTypeRows[p].firstField;
                 i < kEngineTypeRows[p].firstField + kEngineTypeRows[p].fieldCount; ++i)
                holdsAddresses |= kinds[kEngineTypeFields[i].kind].alignment == sizeof(void*) && k64;
        // A class's own fields are laid out after its parent's native data, so the overlap check
        // starts at the parent's DataSize.
        const uint32_t parentSize = src.parent >= 0 ? EngineTypeTable()[src.parent].DataSize() : 0;
        uint32_t end = parentSize;
        // Starting at -1 makes the first field always take the overlap check.
        int32_t lastOffset = -1;
        for (uint32_t i = 0; i < r.ParamCount(); ++i)
        {
            const CompiledParam& p = Params(r)[i];
            const EngineTypeField& f = kEngineTypeFields[r.FirstParam() + i];
            EXPECT_EQ(p.nameHash, EngineTypeFieldKey(f));
            EXPECT_EQ(p.kind, f.kind);
            const ReflectedParamKind& k = kinds[p.kind];
            EXPECT_EQ(p.offset % k.alignment, 0u) << f.name;
            // Fields that repeat the previous offset share storage on purpose, so only a new
            // offset must clear the end of the earlier fields.
            if (p.offset != lastOffset)
            {
                EXPECT_GE(p.offset, end) << f.name; // no overlap with the previous field
            }
            lastOffset = p.offset;
            // A count of 0 means one element. A kind of size 4 with count 3 at offset 16 pushes
            // end to 28.
            end = std::max<uint32_t>(end, p.offset + k.size * (f.count ? f.count : 1));
            if (!holdsAddresses)
            {
                EXPECT_EQ(p.offset, f.storedOffset) << f.name;
            }
        }
        // All fields, inherited space included, must fit inside the compiled data size.
        EXPECT_LE(end, r.DataSize());
        if (!holdsAddresses)
        {
            EXPECT_EQ(r.DataSize(), src.storedSize);
        }
    }
}

TEST_F(EngineTypesTest, CompiledParametersAndDefaults)
{
    struct Expect
    {
        const char* name;
        // Expected kind codes of the class's own compiled parameters, in declaration order.
        std::vector<uint16_t> kinds;
    } kindsOf[] = {
        {"BaseNode", {8, 9, 15, 10, 1, 27}},
        {"Controller Inputs", {28, 1, 0, 0, 5}},
        {"Input Channel Bindings", {15, 15, 7, 1, 1}},
        {"event_stock_Click", {14}},
        {"AnimGraphComponent Base", {10, 6}},
        {"WorldNode", {1, 1, 18, 1, 1, 1, 15, 18, 18, 18, 1, 15, 15, 1, 26}},
    };
    for (const Expect& x : kindsOf)
    {
        const TypeTableRecord& r = Record(x.name);
        ASSERT_EQ(r.ParamCount(), x.kinds.size()) << x.name;
        for (uint32_t i = 0; i < r.ParamCount(); ++i)
            EXPECT_EQ(Params(r)[i].kind, x.kinds[i]) << x.name << " " << i;
    }

    {
        Instance c("Controller Inputs");
        // Reads go through compiled offsets, because this class widens on 64-bit (20 bytes stored,
        // 24 native) and its stored offsets no longer apply.
        const CompiledParam* p = Params(Record("Controller Inputs"));
        EXPECT_EQ(c.At<uint64_t>(p[0].offset), 0u);
        EXPECT_EQ(c.At<uint8_t>(p[1].offset), 0u);
        EXPECT_FLOAT_EQ(c.At<float>(p[2].offset), 0.3f);
        EXPECT_FLOAT_EQ(c.At<float>(p[3].offset), 0.5f);
        EXPECT_EQ(c.At<uint16_t>(p[4].offset), 32760u);
    }
    {
        Instance click("event_stock_Click");
        // event_stock_Click is 16 bytes on both builds, so fixed offsets equal the compiled ones
        // here.
        EXPECT_FLOAT_EQ(click.At<float>(0), 0.0f);
        EXPECT_FLOAT_EQ(click.At<float>(8), 0.0f);
        EXPECT_FLOAT_EQ(click.At<float>(12), 1.0f);
    }
    {
        Instance bindings("Input Channel Bindings");
        for (uint32_t i = 0; i < 14; ++i)
            EXPECT_EQ(bindings.At<uint8_t>(i), 0u) << i;
    }
    {
        Instance base("AnimGraphComponent Base");
        EXPECT_EQ(base.At<char>(0), 0);
        // Offset 32 is the last 4-byte word of this 36-byte class.
        EXPECT_EQ(base.At<int32_t>(32), 4);
    }
    {
        // The inherited fields are set first: a prop carries the world node's defaults.
        Instance prop("WorldNodeProp");
        // A prop's data begins with BaseNode's fields and then WorldNode's, so the ancestors'
        // compiled offsets index straight into the prop's data.
        const CompiledParam* node = Params(Record("WorldNode"));
        const CompiledParam* baseNode = Params(Record("BaseNode"));
        EXPECT_EQ(prop.At<uint32_t>(baseNode[0].offset), 0u);
        EXPECT_EQ(prop.At<char>(baseNode[3].offset), 0);
        EXPECT_EQ(prop.At<uint8_t>(node[0].offset), 1u);
        EXPECT_EQ(prop.At<uint8_t>(node[1].offset), 1u);
        EXPECT_EQ(prop.At<uint32_t>(node[6].offset), 1u);
        EXPECT_EQ(prop.At<uint32_t>(node[11].offset), 0u);
        EXPECT_EQ(prop.At<uint32_t>(node[14].offset), 0u);
        if (k64)
        {
            // Widened fields earlier in the chain shift this one by 92 − 68 = 24 bytes.
            EXPECT_EQ(node[6].offset, 92u); // word 68 of the stored layout
        }
    }
}

TEST_F(EngineTypesTest, SizesIsAAndDefaultObjects)
{
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
    {
        const TypeTableRecord& r = EngineTypeTable()[row];
        Instance e(r.name);
        ASSERT_NE(e.e, nullptr) << r.name;
        // An instance's size is always the header plus the compiled data size.
        EXPECT_EQ(e->GetSize(), sizeof(CFEntityClass) + r.DataSize()) << r.name;
        // IsA tests ancestors only. It returns 0 for the class's own hash and 1 for its direct
        // parent.
        EXPECT_EQ(e->IsA(qkNameHash(r.name)), 0) << r.name;
        if (r.parentHash)
        {
            EXPECT_EQ(e->IsA(r.parentHash), 1) << r.name;
        }
        // Only MassiveAdvert hands out a default object. For every other class the pointer is null
        // and the delete does nothing.
        void* object = e->CreateDefaultObject();
        EXPECT_EQ(object != nullptr, strcmp(r.name, "MassiveAdvert") == 0) << r.name;
        delete static_cast<EntityDefaultObject*>(object);
    }
    // Classes with no data, stored size 0, are exactly one header in size.
    EXPECT_EQ(Instance("event_stock_Reset")->GetSize(), sizeof(CFEntityClass));
    EXPECT_EQ(Instance("OnlineMenuSectorBase")->GetSize(), sizeof(CFEntityClass));

    Instance prop("WorldNodeProp");
    // IsA follows the whole ancestor chain. All four ancestors match, while the class itself, an
    // unrelated root and the C++ base class name do not.
    for (const char* yes : {"WorldNodeLitMesh", "WorldNodeAdvanced", "WorldNode", "BaseNode"})
        EXPECT_EQ(prop->IsA(qkNameHash(yes)), 1) << yes;
    for (const char* no : {"WorldNodeProp", "StaticLightNode", "CFEntityClass"})
        EXPECT_EQ(prop->IsA(qkNameHash(no)), 0) << no;

    Instance advert("MassiveAdvert");
    auto* object = static_cast<MassiveAdvertDefaultObject*>(advert->CreateDefaultObject());
    ASSERT_NE(object, nullptr);
    // The default object reports a fixed type hash, and its fields start at the values checked
    // below.
    EXPECT_EQ(object->TypeHash(), 0xF4161EEEu);
    EXPECT_EQ(object->owner, nullptr);
    EXPECT_EQ(object->mode, 4u);
    EXPECT_STREQ(object->comment, "comment");
    EXPECT_STREQ(object->placement, "");
    EXPECT_EQ(object->enabled, 1u);
    EXPECT_EQ(object->Reserved5(), 0);
    object->ReleaseParamRefs(advert.e); // no reference data: nothing to touch
    delete object;
}

TEST_F(EngineTypesTest, InstantiateSharesSharedInstancesAndClonesTheOthers)
{
    Instance shared("WorldNodeProp");
    // Marking the instance shared makes both Instantiate calls hand back the same pointer and add
    // a reference each time, rather than copying.
    shared->flags = kEntityClassShared;
    const uint16_t refs = shared->refCount;
    EXPECT_EQ(CFEntityClass::Instantiate(shared.e, nullptr, nullptr, nullptr), shared.e);
    EXPECT_EQ(shared->refCount, refs + 1);
    EXPECT_EQ(CFEntityClass::InstantiateDefaults(shared.e, nullptr), shared.e);
    EXPECT_EQ(shared->refCount, refs + 2);
    // Restoring the count by hand leaves the single reference that the Instance destructor drops.
    shared->refCount = refs;
    EXPECT_EQ(CFEntityClass::Instantiate(nullptr, nullptr, nullptr, nullptr), nullptr);

    // A non-shared source is cloned: Instantiate keeps the current values (0.75 written below),
    // while InstantiateDefaults starts again from the class defaults (0.3).
    Instance source("Controller Inputs");
    const CompiledParam* p = Params(Record("Controller Inputs"));
    const float deadZone = 0.75f;
    memcpy(source->ParamData() + p[2].offset, &deadZone, 4);
    CFEntityClass* copy = CFEntityClass::Instantiate(source.e, nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source.e);
    EXPECT_EQ(copy->classHash, source->classHash);
    EXPECT_EQ(copy->GetSize(), source->GetSize());
    float read;
    memcpy(&read, copy->ParamData() + p[2].offset, 4);
    EXPECT_FLOAT_EQ(read, 0.75f);
    CFEntityClass* fresh = CFEntityClass::InstantiateDefaults(source.e, nullptr);
    ASSERT_NE(fresh, nullptr);
    memcpy(&read, fresh->ParamData() + p[2].offset, 4);
    EXPECT_FLOAT_EQ(read, 0.3f);
    // Both new instances belong to the test and are released here.
    copy->Release();
    fresh->Release();
}

TEST_F(EngineTypesTest, WorldSystemRegistersTheTableAndHandsOutInstances)
{
    // The world system is started first, then the engine table is installed into it, then stock
    // actions are registered.
    InitWorldSystem();
    InstallEngineTypeTable();
    RegisterStockActions();
    // The hash holds 264 entries in 1024 slots.
    EXPECT_EQ(TypeHashCapacity(), 1024u);
    EXPECT_EQ(TypeHashCount(), 264u);
    const uint32_t prop = qkNameHash("WorldNodeProp");
    // The lookup returns the table's own row, not a copy, so the addresses compare equal.
    EXPECT_EQ(FindTypeRecord(prop), &Record("WorldNodeProp"));

    EntityClassRegistry* global = GetGlobalEntityClassRegistry();
    // Repeated requests for a shared instance return one object. Its refCount of 3 covers the
    // record's own hold plus a and b, and the two low flag bits are set.
    CFEntityClass* a = global->GetShared(prop);
    CFEntityClass* b = global->GetShared(prop);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->flags & 3u, 3u);
    EXPECT_EQ(a->refCount, 3);
    EXPECT_EQ(a->dataSize, Record("WorldNodeProp").DataSize());
    a->Release();
    b->Release();

    // With the second argument 1, the instance is unshared, with both low flag bits clear, and
    // carries kEntityClassZeroed.
    CFEntityClass* unshared = global->CreateInstance(prop, 1);
    ASSERT_NE(unshared, nullptr);
    EXPECT_EQ(unshared->flags & 3u, 0u);
    EXPECT_NE(unshared->flags & kEntityClassZeroed, 0u);
    unshared->Release();

    EntityClassRegistry world(16);
    // The name has no engine row, so instances fall back to a bare CFEntityClass: the requested
    // class hash, the base class name and a header-only size.
    world.RegisterRefData("DesignerOnlyClass", 3);
    CFEntityClass* plain = world.CreateInstance(qkNameHash("DesignerOnlyClass"));
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->className, "CFEntityClass");
    EXPECT_EQ(plain->classHash, qkNameHash("DesignerOnlyClass"));
    EXPECT_EQ(plain->GetSize(), sizeof(CFEntityClass));
    plain->Release();
    CFEntityClass* sharedPlain = world.GetShared(qkNameHash("DesignerOnlyClass"));
    ASSERT_NE(sharedPlain, nullptr);
    EXPECT_EQ(sharedPlain->classHash, qkNameHash("DesignerOnlyClass"));
    sharedPlain->Release();
    // Drops the shared instances this local registry handed out before it goes out of scope.
    world.ReleaseShared();

    // After shutdown the hash lookup fails and the record no longer points at a shared instance.
    ShutdownWorldSystem(); // releases the record's shared instance
    EXPECT_EQ(FindTypeRecord(prop), nullptr);
    EXPECT_EQ(Record("WorldNodeProp").shared, nullptr);
    // Installs an empty stock table so that later tests start without one.
    SetStockTypeTable(0, nullptr, nullptr);
}

TEST_F(EngineTypesTest, ReferenceDataLaysTheInstanceOut)
{
    qkClearResources();
    // The reflection handlers must be installed before the package is processed so that REFD
    // entries become findable reflection records. The table is registered directly, without the
    // world system.
    InstallReflectionDataHandlers();
    uint32_t count = 0;
    TypeTableRecord* table = EngineTypeTable(&count);
    RegisterTypeTable(count, table, EngineTypeParams());
    const TypeTableRecord& controller = Record("Controller Inputs");
    const uint32_t h = qkNameHash("Controller Inputs");

    // The class's own reference data adds a data-only entry; another class's is smaller than the
    // compiled data and must not shrink the instance.
    RecordImage own({{"m_deadZone", PK_FLOAT, 1, 255, 0, false}, {"m_extra", PK_INT32, 1, 255, 0, false}}, 4,
                    "Controller Inputs");
    RecordImage other({{"m_tiny", PK_UINT8, 1, 255, 0, false}}, 2, "NoSuchClass");
    // Index 1 and index 2 give this class two distinct reference-data keys; RegisterRefData below
    // uses the same indices.
    const uint32_t ownHash = RefDataHash("Controller Inputs", 1),
                   otherHash = RefDataHash("Controller Inputs", 2);
    auto package = LoadPackageFromBytes(
        PackageBuilder(16).Add(ownHash, "REFD", own.bytes).Add(otherHash, "REFD", other.bytes).Build(),
        "ref.pc");
    ASSERT_EQ(package->status, QK_PAK_OK);
    // Processing the loaded package makes both images findable by hash as kReflectionDataType
    // resources.
    qkProcessPackage(package->package, "PAKLOADED");
    const QkResourceRecord* ownRecord = qkFindResource(ownHash, kReflectionDataType, 0);
    ASSERT_NE(ownRecord, nullptr);

    EntityClassRegistry world(4);
    world.RegisterRefData("Controller Inputs", 1); // the record takes the first key
    world.RegisterRefData("Controller Inputs", 2); // the world's registry the second
    // The global registry uses the record's key, so the instance takes the own image. Its data
    // grows to that record's size, and m_deadZone, matched by name to the compiled dead-zone
    // parameter, keeps its default of 0.3.
    CFEntityClass* a = GetGlobalEntityClassRegistry()->CreateInstance(h);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->refData, ownRecord);
    EXPECT_EQ(a->dataSize, ReflectionRecordDataSize(ownRecord));
    EXPECT_GT(a->dataSize, controller.DataSize());
    ReflectedParam p{};
    ASSERT_TRUE(a->FindParam(qkNameHash("m_deadZone"), &p));
    EXPECT_EQ(p.value, a->ParamData() + Params(controller)[2].offset);
    EXPECT_FLOAT_EQ(*static_cast<float*>(p.value), 0.3f);
    ASSERT_TRUE(a->FindParam(qkNameHash("m_extra"), &p));
    // The field the compiled data lacks is placed right after it, at offset 20 on 32-bit or 24 on
    // 64-bit.
    EXPECT_EQ(p.value, a->ParamData() + controller.DataSize());

    // The local registry holds the second key. Its smaller image leaves dataSize at the compiled
    // size, and m_tiny, known to no compiled parameter, lands at the start of the data.
    CFEntityClass* b = world.CreateInstance(h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->refData, qkFindResource(otherHash, kReflectionDataType, 0));
    EXPECT_EQ(b->dataSize, controller.DataSize());
    ASSERT_TRUE(b->FindParam(qkNameHash("m_tiny"), &p));
    EXPECT_EQ(p.value, b->ParamData());
    a->Release();
    b->Release();

    // Releases each record and its image if still present, then removes the handlers and the
    // resources so later tests start empty.
    for (uint32_t hash : {ownHash, otherHash})
        if (QkResourceRecord* r = qkFindResource(hash, kReflectionDataType, 0))
        {
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
    ResetReflectionDataHandlers();
    qkClearResources();
}
