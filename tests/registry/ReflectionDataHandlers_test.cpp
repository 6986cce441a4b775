// Resource type 10: reflection records loaded from packages and laid out against the type registry.
#include <gtest/gtest.h>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "support/RecordImage.h"

namespace
{

// Factory hash written into the texture entry's metadata. No callback answers to it until the test
// registers one under this value.
const uint32_t kCustomFactory = 0xC96EEA9Fu;

// Reads the entry's 16-bit offset from the loaded record, four bytes into the entry, at the same
// position the entry has in the image. It therefore sees what layout wrote in place. memcpy keeps
// the read valid at any alignment.
uint16_t Offset(const RecordImage& image, const QkResourceRecord* record, uint32_t entry)
{
    uint16_t v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(record) + image.EntryAt(entry) + 4, 2);
    return v;
}

// Rounds v up to a multiple of a, which must be nonzero: RoundUp(17, 8) is 24, and RoundUp(16, 8)
// stays 16.
uint32_t RoundUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

class ReflectionDataTest : public ::testing::Test
{
  protected:
    // Each test starts from an empty resource table and registry. The handlers are installed
    // before the type table is registered, and both are in place before any Load.
    void SetUp() override
    {
        qkClearResources();
        ClearTypeRegistry();
        InstallReflectionDataHandlers();
        RegisterTypeTable(2, records, params);
    }
    // Undoes SetUp in reverse: the test's records are released while their packages are still
    // loaded, then the packages, handlers and registry go.
    void TearDown() override
    {
        ReleaseAll();
        packages.clear();
        ResetReflectionDataHandlers();
        ClearTypeRegistry();
        qkClearResources();
    }

    // Loads the images as type-10 entries of one package and runs its fix-up pass.
    void Load(const std::vector<std::pair<uint32_t, const RecordImage*>>& images)
    {
        PackageBuilder builder(16);
        for (const auto& [hash, image] : images)
        {
            builder.Add(hash, "REFD", image->bytes);
            // Every hash is kept, refused ones too; ReleaseAll skips any it cannot find.
            held.push_back(hash);
        }
        packages.push_back(LoadPackageFromBytes(builder.Build(), "reflection.pc"));
        // A failed load returns from Load alone and skips processing. The calling test goes on and
        // fails at its own checks.
        ASSERT_EQ(packages.back()->status, QK_PAK_OK);
        // The PAKLOADED event runs the pass that lays the type-10 records out against the
        // registered types.
        qkProcessPackage(packages.back()->package, "PAKLOADED");
    }

    void ReleaseAll()
    {
        for (uint32_t hash : held)
            if (QkResourceRecord* r = qkFindResource(hash, kReflectionDataType, 0))
            {
                // Each record still in the table is released, and releasing its image must report
                // 1.
                qkReleaseResource(r);
                EXPECT_EQ(qkReleaseResourceImage(r), 1);
            }
        held.clear();
    }

    // Compiled fields as name hash, kind and byte offset. m_mismatch is compiled as INT32, so a
    // record declaring it as FLOAT cannot take this offset.
    CompiledParam params[3] = {
        {qkNameHash("m_base"), PK_INT32, 0},
        {qkNameHash("m_child"), PK_FLOAT, 4},
        {qkNameHash("m_mismatch"), PK_INT32, 8},
    };
    // TestChild names TestBase by hash, so its records also take the ancestor's m_base offset. The
    // tests treat TestChild as 12 compiled bytes, after which data-only entries go.
    TypeTableRecord records[2] = {
        {nullptr, (4u << 16) | 4u, "TestBase", (1u << 16) | 0u, 0, 0, 0, nullptr},
        {nullptr, (4u << 16) | 12u, "TestChild", (2u << 16) | 1u, qkNameHash("TestBase"), 0, 0, nullptr},
    };
    std::vector<uint32_t> held;
    std::vector<std::unique_ptr<LoadedPackage>> packages;
};

} // namespace

// Trace: m_base takes 0 from the ancestor and m_child takes 4. m_mismatch is refused and placed at
// 12, after the compiled bytes. m_extra goes at 16, then m_texture at 17 rounded up to the
// resource kind's alignment.
TEST_F(ReflectionDataTest, CompiledOffsetsOfTheClassAndItsAncestorsThenTheDataOnlyEntries)
{
    RecordImage image({{"m_base", PK_INT32, 1, 255, 0, false},
                       {"m_child", PK_FLOAT, 1, 255, 0, false},
                       {"m_mismatch", PK_FLOAT, 1, 255, 0, false}, // kind differs from the compiled one
                       {"m_extra", PK_UINT8, 1, 255, 0, false},
                       {"m_texture", PK_RESOURCE, 1, 255, 0, true}},
                      8, "TestChild");
    // Writes the factory hash eight bytes into the texture entry's metadata block.
    image.Put32(image.ExtraAt(4) + 8, kCustomFactory);
    // Sets the record's flag word, which ReflectionRecordFlags reads back unchanged.
    image.Put32(kReflectionFlagsAt, 1);
    const uint32_t hash = qkNameHash("refdata_TestChild_0x00000001");
    Load({{hash, &image}});

    const QkResourceRecord* record = qkFindResource(hash, kReflectionDataType, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Offset(image, record, 0), 0);  // the ancestor's parameter
    EXPECT_EQ(Offset(image, record, 1), 4);  // the class's own
    EXPECT_EQ(Offset(image, record, 2), 12); // placed after the 12 compiled bytes
    EXPECT_EQ(Offset(image, record, 3), 16);
    const ReflectedParamKind& res = GetParamKindTable()[PK_RESOURCE];
    // With an alignment of 8, for example, this is 24; with 4 it would be 20.
    const uint32_t resAt = RoundUp(17, res.alignment);
    EXPECT_EQ(Offset(image, record, 4), resAt);
    // The record alignment is the larger of the float's 4 and the resource kind's alignment.
    EXPECT_EQ(ReflectionRecordAlignment(record), std::max<uint32_t>(4, res.alignment));
    // The data size is the end of the last entry rounded up to the record alignment.
    EXPECT_EQ(ReflectionRecordDataSize(record), RoundUp(resAt + res.size, ReflectionRecordAlignment(record)));
    EXPECT_EQ(ReflectionRecordFlags(record), 1u);

    // The parameter list reads the laid-out entries.
    ReflectedParamList list = ReflectionRecordParams(record);
    EXPECT_EQ(list.count, 5u);
    // The 64-byte buffer stands for an object; FindByHash points the found value at data plus the
    // entry's offset.
    uint8_t data[64] = {};
    ReflectedParam p{};
    ASSERT_TRUE(list.FindByHash(&p, qkNameHash("m_extra"), data));
    EXPECT_EQ(p.value, data + 16);

    // The resource reference keeps its factory hash; the callback is looked up when it binds.
    ASSERT_TRUE(list.FindByHash(&p, qkNameHash("m_texture"), data));
    EXPECT_EQ(ResourceRefFactoryHash(p.extra), kCustomFactory);
    // The action registries are set up only for this lookup and shut down at the end, so no
    // callback outlives the test.
    InitActionRegistries();
    EXPECT_EQ(FindFactoryCallback(ResourceRefFactoryHash(p.extra)), nullptr);
    FactoryCallback callback = [](const void*, int, uint32_t) -> void* { return nullptr; };
    RegisterFactoryCallback(kCustomFactory, callback);
    EXPECT_EQ(FindFactoryCallback(ResourceRefFactoryHash(p.extra)), callback);
    ShutdownActionRegistries();
}

TEST_F(ReflectionDataTest, UnknownClassIsLaidOutByItsDataAlone)
{
    // With no compiled type, m_a takes byte 0 and m_b is aligned up from 1 to 4, so the data is 8
    // bytes at alignment 4.
    RecordImage image({{"m_a", PK_UINT8, 1, 255, 0, false}, {"m_b", PK_FLOAT, 1, 255, 0, false}}, 4,
                      "NoSuchClass");
    const uint32_t hash = qkNameHash("refdata_NoSuchClass_0x00000001");
    Load({{hash, &image}});
    const QkResourceRecord* record = qkFindResource(hash, kReflectionDataType, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Offset(image, record, 0), 0);
    EXPECT_EQ(Offset(image, record, 1), 4);
    EXPECT_EQ(ReflectionRecordDataSize(record), 8u);
    EXPECT_EQ(ReflectionRecordAlignment(record), 4u);
}

TEST_F(ReflectionDataTest, DamagedRecordsAreRefused)
{
    // Three damaged records share one package. Each must be refused without stopping the others,
    // so none is found afterwards.
    RecordImage shortRecord({}, 0);
    // One byte short of the fixed header.
    shortRecord.bytes.resize(kReflectionHeaderSize - 1);
    RecordImage badIndex({{"m_a", PK_UINT8, 1, 255, 0, false}}, 4, "TestChild");
    // A hash-index slot count of 3, which is not a power of two.
    badIndex.Put32(kReflectionSlotCountAt, 3);
    // Metadata inside the header, where the loaded record keeps its resource record.
    RecordImage metadataInHeader({{"m_texture", PK_RESOURCE, 1, 255, 0, true}}, 2, "TestChild");
    // Points the texture entry's metadata at byte 8, inside the header.
    metadataInHeader.Put32(metadataInHeader.EntryAt(0) + 16, 8);
    const uint32_t a = qkNameHash("short"), b = qkNameHash("badindex"), c = qkNameHash("inheader");
    Load({{a, &shortRecord}, {b, &badIndex}, {c, &metadataInHeader}});
    EXPECT_EQ(qkFindResource(a, kReflectionDataType, 0), nullptr);
    EXPECT_EQ(qkFindResource(b, kReflectionDataType, 0), nullptr);
    EXPECT_EQ(qkFindResource(c, kReflectionDataType, 0), nullptr);
    // Queries on a null record answer zero and an empty list.
    EXPECT_EQ(ReflectionRecordDataSize(nullptr), 0u);
    EXPECT_EQ(ReflectionRecordParams(nullptr).count, 0u);
}

TEST_F(ReflectionDataTest, ShutDownLeavesPackagesUnloadingLaterNothingFreedToTouch)
{
    // InitWorldSystem takes over from SetUp here. The handlers and registry are reset first, so
    // the world system's own install can be checked.
    ResetReflectionDataHandlers();
    ClearTypeRegistry();
    InitWorldSystem();
    RegisterTypeTable(2, records, params);
    // InitWorldSystem has installed the type-10 load handler.
    EXPECT_EQ(qkGetResourceLoadHandler(kReflectionDataType), LoadReflectionData);
    RecordImage image({{"m_child", PK_FLOAT, 1, 255, 0, false}, {"m_new", PK_INT32, 1, 255, 0, false}}, 4,
                      "TestChild");
    const uint32_t hash = qkNameHash("refdata_TestChild_0x00000002");
    Load({{hash, &image}});
    ASSERT_NE(qkFindResource(hash, kReflectionDataType, 0), nullptr);

    // Shutting the world down removes the load handler and empties the type, action, factory and
    // behaviour tables, while the record is still loaded.
    ShutdownWorldSystem();
    EXPECT_NE(qkGetResourceLoadHandler(kReflectionDataType), LoadReflectionData);
    EXPECT_EQ(FindTypeRecord(qkNameHash("TestChild")), nullptr);
    EXPECT_EQ(FindAction(1, 0), nullptr);
    EXPECT_EQ(FindFactoryCallback(kCustomFactory), nullptr);
    EXPECT_EQ(GetBehaviourFactoryTable(), nullptr);
    // The package unloads afterwards through the default release handler.
    ReleaseAll();
    packages.clear();
}
