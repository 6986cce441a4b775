// The framework data types: the generated rows against the extract, layouts, defaults, type tests,
// registration and the binding of reference data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/data/FrameworkAssetHolders.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/data/FrameworkSettingsTypes.h"
#include "framework/data/FrameworkTypeRows.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"
#include "runtime/resourcesystem/CFResource.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "support/RecordImage.h"
#include "world/CFEntityClass.h"

#ifndef TT_SOURCE_DIR
#define TT_SOURCE_DIR "."
#endif

namespace
{

// Looks up the generated row by the name's hash. A missing name records a failure that names the
// type, then falls back to row 0, so callers get a real record instead of indexing the table at
// -1; their own checks on that record will then fail as well.
const TypeTableRecord& TypeRecord(const char* name)
{
    const int row = FindFrameworkTypeRow(qkNameHash(name));
    EXPECT_GE(row, 0) << name;
    return FrameworkTypeTable()[row < 0 ? 0 : row];
}

// Points into the one shared compiled-parameter array at this type's first own parameter. Index 0
// is the first parameter the type itself declares. Inherited parameters sit in the parent's slice,
// which is why the tests call OwnParams on the parent to reach them.
const CompiledParam* OwnParams(const char* name)
{
    return FrameworkTypeParams() + TypeRecord(name).FirstParam();
}

// Owns one entity class of a framework type for the length of a test. It is built through the
// record's create function, given its defaults and released on destruction. e stays null if create
// fails, so tests that depend on it assert on it first.
struct TypeInstance
{
    explicit TypeInstance(const char* name)
    {
        const TypeTableRecord& r = TypeRecord(name);
        // The allocation holds the CFEntityClass header followed by DataSize bytes of parameter
        // data, aligned as the record asks.
        e = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
        if (e)
            e->SetDefaults(nullptr);
    }
    ~TypeInstance()
    {
        if (e)
            e->Release();
    }
    // Reads a value of type T at a compiled offset relative to ParamData. memcpy avoids misaligned
    // or type-punned loads, since offsets need not suit T.
    template <class T> T At(uint32_t offset) const
    {
        T v;
        std::memcpy(&v, e->ParamData() + offset, sizeof v);
        return v;
    }
    CFEntityClass* e = nullptr;
};

// The extract, read the way the generator reads it.
struct ExtractedType
{
    std::string name, parent;
    // Parsed from the extract's hexadecimal column.
    uint32_t layout = 0;
    // A member is empty when the extract gives '-', meaning no member name is known for that hash.
    std::vector<std::pair<uint32_t, std::string>> params; // hash, member
    // Kind words, in the same order as params.
    std::vector<std::string> kinds;
};

// Parses the TSV and skips blank lines and '#' lines. A "T" row starts a type: name, parent ('-'
// for none) and hex layout hash. Each "P" row adds to the most recent type: hex hash, member ('-'
// for none) and kind word. For example, a layout cell "51F54DB9" becomes 0x51F54DB9. If the file
// cannot be opened, the result is empty and the first test's size assertion fails.
std::vector<ExtractedType> ReadTypeExtract()
{
    std::ifstream in(std::string(TT_SOURCE_DIR) + "/src/framework/data/tables/data_types.tsv");
    std::vector<ExtractedType> types;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');)
            f.push_back(cell);
        if (f[0] == "T")
            types.push_back({f[1], f[2] == "-" ? "" : f[2], uint32_t(std::stoul(f[3], nullptr, 16)), {}, {}});
        else if (f[0] == "P")
        {
            types.back().params.emplace_back(uint32_t(std::stoul(f[1], nullptr, 16)),
                                             f[2] == "-" ? "" : f[2]);
            types.back().kinds.push_back(f[3]);
        }
    }
    return types;
}

// Each test starts with an empty type registry and the entity-class hooks installed.
class FrameworkDataTypesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearTypeRegistry();
        WorldInstallEntityClassHooks();
    }
    // The rows returned by FrameworkTypeTable persist from test to test. Their refKey and
    // refDataHash are zeroed here so values set while reference data was bound do not carry into
    // the next test.
    void TearDown() override
    {
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
            FrameworkTypeTable()[row].refKey = FrameworkTypeTable()[row].refDataHash = 0;
    }
};

} // namespace

TEST_F(FrameworkDataTypesTest, RowsMatchTheExtractAndEveryHashIsComputed)
{
    // The counts must agree before the rows are matched to the extract by name.
    const std::vector<ExtractedType> extract = ReadTypeExtract();
    ASSERT_EQ(extract.size(), kFrameworkTypeCount);
    std::map<std::string, const ExtractedType*> byName;
    for (const ExtractedType& t : extract)
        byName[t.name] = &t;

    // Maps the extract's kind words to the numeric kinds stored in CompiledParam. at() throws on
    // an unknown word, which fails the test.
    const std::map<std::string, uint32_t> kindOf = {
        {"float", 0}, {"bool", 1},   {"uint8", 3},       {"uint16", 5},     {"int32", 6},
        {"hash", 7},  {"chars", 10}, {"actionlist", 12}, {"colour", 13},    {"int", 15},
        {"node", 18}, {"asset", 23}, {"text", 24},       {"condition", 35}, {"pointer", 36}};
    // next tracks where each row's parameters should start. The rows own consecutive slices of one
    // array, so, for example, if row 0 has 3 parameters and row 1 has 2, row 1 starts at 3 and row
    // 2 at 5.
    uint32_t total = 0, next = 0;
    for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
    {
        const FrameworkTypeRow& r = kFrameworkTypeRows[row];
        const TypeTableRecord& rec = FrameworkTypeTable()[row];
        SCOPED_TRACE(r.name);
        if (row > 0)
        {
            // A strictly ascending order also makes a duplicate name fail.
            EXPECT_LT(std::strcmp(kFrameworkTypeRows[row - 1].name, r.name), 0); // ascending byte order
        }
        EXPECT_EQ(r.nameHash, qkNameHash(r.name));
        EXPECT_EQ(rec.name, r.name);
        if (r.parent)
        {
            EXPECT_EQ(r.parentHash, qkNameHash(r.parent));
        }
        EXPECT_EQ(rec.parentHash, r.parentHash);
        if (r.runtimeClass)
        {
            EXPECT_EQ(r.runtimeClassHash, qkNameHash(r.runtimeClass));
        }
        EXPECT_EQ(rec.FirstParam(), next);
        next += rec.ParamCount();
        const ExtractedType* t = byName[r.name];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(r.layoutHash, t->layout);
        EXPECT_EQ(t->parent, r.parent ? r.parent : "");
        ASSERT_EQ(rec.ParamCount(), t->params.size());
        // Stored offsets start at 0. Native offsets start where this type's own data begins, after
        // anything inherited.
        uint32_t storedEnd = 0, nativeEnd = FrameworkTypeOwnStart(row);
        for (uint32_t i = 0; i < rec.ParamCount(); ++i)
        {
            const FrameworkParamRow& p = kFrameworkParamRows[rec.FirstParam() + i];
            const CompiledParam& c = FrameworkTypeParams()[rec.FirstParam() + i];
            EXPECT_EQ(p.hash, t->params[i].first);
            EXPECT_EQ(c.nameHash, p.hash);
            EXPECT_EQ(c.kind, kindOf.at(t->kinds[i]));
            // When the extract gives a member name, the parameter hash must be the hash of "m_"
            // followed by that name.
            if (!t->params[i].second.empty())
            {
                EXPECT_EQ(p.hash, qkNameHash(("m_" + t->params[i].second).c_str())) << t->params[i].second;
            }
            // declaration order: ascending offsets, stored and in memory
            EXPECT_GE(p.storedOffset, storedEnd);
            EXPECT_GE(c.offset, nativeEnd);
            storedEnd = p.storedOffset + p.storedSize;
            // The end in memory passes 0x20 to ParamElementSize for a resource that carries an
            // inline name and 0 otherwise. A string spans count elements; every other kind spans
            // one.
            nativeEnd = c.offset + ParamElementSize(c.kind, p.kind == PK_RESOURCE && p.count ? 0x20 : 0) *
                                       (p.kind == PK_STRING ? p.count : 1);
        }
        // The last parameter must fit inside the type's data, and every type is aligned to at
        // least 4 bytes.
        EXPECT_LE(nativeEnd, rec.DataSize());
        EXPECT_GE(rec.Alignment(), 4u);
        total += rec.ParamCount();
    }
    // Every parameter belongs to exactly one row.
    EXPECT_EQ(total, kFrameworkParamCount);
}

TEST_F(FrameworkDataTypesTest, PrintedHashesAndSizes)
{
    EXPECT_EQ(qkNameHash("Framework_Strings"), kFrameworkStringsHash);
    EXPECT_EQ(qkNameHash("m_SkipFrontEnd"), 0x7DFCECD4u);
    const struct
    {
        const char* name;
        uint32_t hash;
    } printed[] = {{"Framework_MenuPage", 0x2D3D174B},      {"Framework_Menu_Properties", 0x91324875},
                   {"Framework_Menu_Sector", 0xE4A512AB},   {"Framework_MenuPage_OnlinePage", 0xB7499929},
                   {"Framework_Menu_MenuFlow", 0x01126852}, {"Framework_MenuButton_ImageList", 0xE3CC2FF2}};
    // Each fixed hash must find a row with exactly that name.
    for (const auto& p : printed)
    {
        const int row = FindFrameworkTypeRow(p.hash);
        ASSERT_GE(row, 0) << p.name;
        EXPECT_STREQ(kFrameworkTypeRows[row].name, p.name);
    }
    // The sixteen parameter types in use and their stored sizes.
    const std::map<uint32_t, uint32_t> storedSize = {{0, 4},   {1, 1},   {3, 1},  {5, 2},   {6, 4},
                                                     {7, 4},   {11, 4},  {12, 4}, {13, 4},  {15, 4},
                                                     {18, 12}, {23, 12}, {24, 8}, {35, 24}, {36, 4}};
    // A string stores count bytes and a resource stores 12 bytes plus its inline name; any other
    // kind has a fixed size. For example, the straps images below have count 32, so they store 44
    // bytes.
    for (uint32_t i = 0; i < kFrameworkParamCount; ++i)
    {
        const FrameworkParamRow& p = kFrameworkParamRows[i];
        const uint32_t expected = p.kind == PK_STRING     ? p.count
                                  : p.kind == PK_RESOURCE ? 12u + p.count // the inline name, when given
                                                          : storedSize.at(p.kind);
        EXPECT_EQ(p.storedSize, expected) << i;
    }
    // The fifth own parameter of this type is the one resource with an inline name checked here.
    const TypeTableRecord& straps = TypeRecord("Framework_BootState_StrapsWarning");
    const FrameworkParamRow& images = kFrameworkParamRows[straps.FirstParam() + 4];
    EXPECT_EQ(images.hash, 0x08A7447Du);
    EXPECT_EQ(images.count, 32u);
    EXPECT_STREQ(images.inlineName, "WiiStrapImages");
}

TEST_F(FrameworkDataTypesTest, TypeTestsAndSizes)
{
    // The slider bar's chain runs through the value item up to the menu item.
    TypeInstance slider("Framework_MenuItem_SliderBar");
    ASSERT_NE(slider.e, nullptr);
    EXPECT_TRUE(IsOfDataType(slider.e, "Framework_MenuItem"));
    EXPECT_TRUE(IsOfDataType(slider.e, "Framework_MenuItem_ValueItem"));
    EXPECT_TRUE(IsOfDataType(slider.e, "Framework_MenuItem_SliderBar"));
    EXPECT_FALSE(IsOfDataType(slider.e, "Framework_MenuComponent"));
    EXPECT_FALSE(slider.e->IsA(qkNameHash("Framework_MenuItem_SliderBar"))); // never the type itself
    EXPECT_FALSE(IsOfDataType(nullptr, "Framework_MenuItem"));
    EXPECT_EQ(slider.e->layoutHash, 0x51F54DB9u);
    EXPECT_EQ(slider.e->runtimeClassHash, qkNameHash("tarsktech::framework::menu::MenuItem_SliderBar"));

    TypeInstance title("Framework_MenuPage_TitlePage");
    // A type with no parameters of its own has exactly its parent's data size.
    EXPECT_EQ(TypeRecord("Framework_MenuPage_TitlePage").ParamCount(), 0u);
    EXPECT_EQ(TypeRecord("Framework_MenuPage_TitlePage").DataSize(),
              TypeRecord("Framework_MenuPage").DataSize());
    EXPECT_TRUE(IsOfDataType(title.e, "Framework_MenuPage"));

    TypeInstance root("Framework_Base_Mode");
    EXPECT_FALSE(root.e->IsA(qkNameHash("Framework_Base_Mode")));
    // The base mode holds two resources: in memory they take two resource elements after the
    // header, and stored they take 24 bytes, 12 each with no inline name.
    EXPECT_EQ(root.e->GetSize(), sizeof(CFEntityClass) + 2 * ParamElementSize(PK_RESOURCE, 0));
    EXPECT_EQ(kFrameworkTypeRows[FindFrameworkTypeRow(qkNameHash("Framework_Base_Mode"))].storedSize, 24u);

    // The parent is not a framework row, yet the type's own data still begins at a nonzero offset
    // after the inherited part, and its first own parameter defaults to 1.
    TypeInstance online("Framework_MenuOnlineNode"); // its parent is an engine type
    EXPECT_TRUE(IsOfDataType(online.e, "OnlineMenuBase"));
    EXPECT_EQ(OwnParams("Framework_MenuOnlineNode")[0].offset,
              FrameworkTypeOwnStart(uint32_t(FindFrameworkTypeRow(qkNameHash("Framework_MenuOnlineNode")))));
    EXPECT_GT(FrameworkTypeOwnStart(uint32_t(FindFrameworkTypeRow(qkNameHash("Framework_MenuOnlineNode")))),
              0u);
    EXPECT_EQ(online.At<uint8_t>(OwnParams("Framework_MenuOnlineNode")[0].offset), 1);
}

TEST_F(FrameworkDataTypesTest, DefaultsInheritedFirst)
{
    TypeInstance video("Framework_Transition_Video");
    ASSERT_NE(video.e, nullptr);
    EXPECT_TRUE(IsOfDataType(video.e, "Framework_Transition"));
    const CompiledParam* base = OwnParams("Framework_Transition");
    const CompiledParam* own = OwnParams("Framework_Transition_Video");
    // Inherited data is laid out before the type's own, so even the parent's eighth parameter
    // comes before the child's first.
    EXPECT_LT(base[7].offset, own[0].offset); // the transition's parameters come first
    EXPECT_FLOAT_EQ(video.At<float>(base[1].offset), 3.0f);
    EXPECT_EQ(video.At<int32_t>(base[4].offset), 0); // MenuPage
    EXPECT_EQ(base[4].nameHash, 0xC9601229u);
    EXPECT_EQ(video.At<uint8_t>(base[5].offset), 1);
    EXPECT_FLOAT_EQ(video.At<float>(base[7].offset), 0.5f);
    EXPECT_EQ(video.At<char>(own[0].offset), '\0');
    EXPECT_EQ(video.At<uint8_t>(own[1].offset), 1);

    TypeInstance boot("Framework_BootLoad_Mode");
    const CompiledParam* b = OwnParams("Framework_BootLoad_Mode");
    // A resource default keeps a zero name hash and no loaded resource, but its packageWord is
    // set.
    const ResourceRef asset = boot.At<ResourceRef>(OwnParams("Framework_Base_Mode")[0].offset);
    EXPECT_EQ(asset.nameHash, 0u);
    EXPECT_EQ(asset.packageWord, 4u);
    EXPECT_EQ(asset.resource, nullptr);
    const NodeReference fade = boot.At<NodeReference>(b[0].offset);
    EXPECT_EQ(fade.nameHash, 0x4AD548EFu);
    EXPECT_EQ(fade.handle, 0u);
    EXPECT_EQ(boot.At<NodeReference>(b[2].offset).nameHash, qkNameHash("Controller"));
    EXPECT_EQ(boot.At<int32_t>(b[1].offset), 3);

    TypeInstance save("Framework_GameSave_Properties");
    const CompiledParam* s = OwnParams("Framework_GameSave_Properties");
    // A text parameter is stored as two words, the table hash and then the string id.
    EXPECT_EQ(save.At<uint32_t>(s[8].offset), kFrameworkStringsHash); // texts: {table, id}
    EXPECT_EQ(save.At<uint32_t>(s[8].offset + 4), 0xE1460FB2u);
    EXPECT_EQ(save.At<void*>(s[1].offset), nullptr);

    TypeInstance straps("Framework_BootState_StrapsWarning");
    const CompiledParam* w = OwnParams("Framework_BootState_StrapsWarning");
    // With the named flag, ResourceRefName reads the inline name kept beside the reference.
    EXPECT_STREQ(ResourceRefName(straps.e->ParamData() + w[4].offset, kParamFlagResourceNamed),
                 "WiiStrapImages");
    EXPECT_EQ(straps.At<ResourceRef>(w[4].offset).nameHash, 0x0737D2ECu);

    TypeInstance debug("Framework_DebugSettings");
    const CompiledParam* d = OwnParams("Framework_DebugSettings");
    EXPECT_EQ(d[1].nameHash, 0x7DFCECD4u);
    EXPECT_EQ(debug.At<int32_t>(d[2].offset), 9);
    EXPECT_EQ(debug.At<uint8_t>(d[3].offset), 1);

    // Settings read by hash, through the type chain.
    using namespace FrameworkSettings;
    // FrameworkDataValue finds a parameter by hash anywhere along the entity's type chain and
    // returns the given fallback when the hash is absent, as the -7 below shows.
    EXPECT_EQ(FrameworkDataValue<uint8_t>(debug.e, kDebugSkipPlayerCount, 0), 1);
    EXPECT_EQ(FrameworkDataValue<int32_t>(debug.e, kDebugThirdValue, 0), 9);
    EXPECT_EQ(FrameworkDataValue<int32_t>(debug.e, 0x12345678u, -7), -7);
    EXPECT_EQ(FrameworkDataValue<int32_t>(boot.e, kBootLoadEndTransition, 0), 3);
    EXPECT_EQ(FrameworkDataValue<uint32_t>(boot.e, 0xD11B1879u, 1), 0u); // the base mode's asset hash
    // A hash declared only on another type gives no parameter, and so does a null entity.
    EXPECT_EQ(FrameworkDataParam(boot.e, kDebugSkipFrontEnd), nullptr);
    EXPECT_EQ(FrameworkDataParam(nullptr, kDebugSkipFrontEnd), nullptr);
    TypeInstance project(kProjectSettings);
    EXPECT_EQ(FrameworkDataValue<uint32_t>(project.e, kProjectValue, 0), 0xAu);
    EXPECT_EQ(FrameworkDataValue<uint8_t>(project.e, kProjectBytes[1], 0), 32);
    TypeInstance defaults(kDefaultSettings);
    EXPECT_FLOAT_EQ(FrameworkDataValue<float>(defaults.e, kDefaultLevels[2], 0.0f), 0.6f);
}

TEST_F(FrameworkDataTypesTest, RegistrationAndAssetHolders)
{
    // The world system is started before the types are registered and shut down at the end of the
    // test.
    InitWorldSystem();
    RegisterFrameworkDataTypes();
    for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
    {
        const CompiledParam* params = nullptr;
        // Lookup returns the row's own record in the shared table, and it sets params to the start
        // of the shared parameter array rather than to the row's slice.
        EXPECT_EQ(FindTypeRecord(kFrameworkTypeRows[row].nameHash, &params), &FrameworkTypeTable()[row]);
        EXPECT_EQ(params, FrameworkTypeParams());
    }
    EXPECT_EQ(FindAction(qkNameHash("anything"), kFrameworkTypesGroup), nullptr);
    // All four asset-holder hashes must have factory callbacks after registration.
    for (uint32_t hash : {kAssetHolderCustom, kAssetHolderTexture, kAssetHolderStringTable, kAssetHolderData})
        EXPECT_NE(FindFactoryCallback(hash), nullptr);

    // Each holder takes the package and the hash it is given.
    const struct
    {
        FactoryCallback make;
        int type;
    } holders[] = {
        {CreateTextureAssetHolder, -1}, {CreateStringTableAssetHolder, -1}, {CreateDataAssetHolder, -1}};
    for (const auto& h : holders)
    {
        // No data is passed, only package 2 and a hash. The holder must keep that hash as its
        // name, and it is deleted directly.
        auto* r = static_cast<CFResource*>(h.make(nullptr, 2, 0x1234u));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_nameHash, 0x1234u);
        delete r;
    }
    const int32_t bad = -5;
    // A negative value given to the custom holder yields no holder.
    EXPECT_EQ(CreateCustomAssetHolder(&bad, 1, 0x99u), nullptr);

    CFEntityClass* e = GetGlobalEntityClassRegistry()->CreateInstance(qkNameHash("Framework_Global_Mode"), 1);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(IsOfDataType(e, "Framework_Base_Mode"));
    // Instances made through the global registry carry the zeroed flag.
    EXPECT_NE(e->flags & kEntityClassZeroed, 0u);
    e->Release();
    ShutdownWorldSystem();
}

TEST_F(FrameworkDataTypesTest, ReferenceDataBindsOnlyMatchingHashAndType)
{
    // The test starts from an empty resource table with the reflection-data handlers installed,
    // and it registers the framework table and its parameters so that reference data can be
    // matched against them.
    qkClearResources();
    InstallReflectionDataHandlers();
    uint32_t count = 0;
    TypeTableRecord* table = FrameworkTypeTable(&count);
    RegisterTypeTable(count, table, FrameworkTypeParams());

    // For each type there is a reference entry that agrees with a compiled parameter in both hash
    // and kind, and another that reuses a compiled hash under a different kind.
    struct Case
    {
        const char* type;
        RecordEntryDef known;     // a compiled parameter, right hash and type
        RecordEntryDef wrongType; // a compiled hash stored with another type index
        const CompiledParam* compiledKnown;
        const CompiledParam* compiledWrong;
    } cases[] = {
        {"Framework_Base_Mode",
         {"a", PK_RESOURCE, 1, 255, 0, false, 0xD11B1879u},
         {"b", PK_INT32, 1, 255, 0, false, 0x069A6FB4u},
         &OwnParams("Framework_Base_Mode")[0],
         &OwnParams("Framework_Base_Mode")[1]},
        {"Framework_MenuItem_SliderBar",
         {"a", PK_FLOAT, 1, 255, 0, false, 0xFAACF527u},
         {"b", PK_FLOAT, 1, 255, 0, false, 0x44D45BDEu},
         &OwnParams("Framework_MenuItem_SliderBar")[1],
         &OwnParams("Framework_MenuItem_SliderBar")[2]},
        {"Framework_Transition_Video",
         {"a", PK_FLOAT, 1, 255, 0, false, 0xD9598DD3u}, // inherited
         {"b", PK_INT32, 1, 255, 0, false, 0xD9DFB223u},
         &OwnParams("Framework_Transition")[1],
         &OwnParams("Framework_Transition_Video")[1]},
    };
    // A new key per case gives each case its own RefDataHash, so resources from one case cannot
    // satisfy the next.
    uint32_t key = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // The image holds the matching entry, the mismatched entry and one hash no type declares.
        RecordImage image({c.known, c.wrongType, {"m_NotDeclaredAnywhere", PK_INT32, 1, 255, 0, false}}, 8,
                          c.type);
        const uint32_t refHash = RefDataHash(c.type, key);
        // A package with one REFD entry under refHash is loaded from memory, then processed so
        // that its resources are registered before binding.
        auto package =
            LoadPackageFromBytes(PackageBuilder(16).Add(refHash, "REFD", image.bytes).Build(), "ref.pc");
        ASSERT_EQ(package->status, QK_PAK_OK);
        qkProcessPackage(package->package, "PAKLOADED");
        EntityClassRegistry world(4);
        world.RegisterRefData(c.type, key);
        CFEntityClass* e = GetGlobalEntityClassRegistry()->CreateInstance(qkNameHash(c.type));
        ASSERT_NE(e, nullptr);
        const uint32_t compiledSize = TypeRecord(c.type).DataSize();
        ReflectedParam p{};
        // A matching hash and kind bind to the compiled slot itself.
        ASSERT_TRUE(e->FindParam(c.known.hash, &p));
        EXPECT_EQ(p.value, e->ParamData() + c.compiledKnown->offset);
        ASSERT_TRUE(e->FindParam(c.wrongType.hash, &p));
        // A mismatched kind is not bound to the compiled slot; it is placed after the compiled
        // data, just like the undeclared entry.
        EXPECT_GE(static_cast<uint8_t*>(p.value), e->ParamData() + compiledSize); // laid out after, not bound
        EXPECT_NE(p.value, e->ParamData() + c.compiledWrong->offset);
        ASSERT_TRUE(e->FindParam(qkNameHash("m_NotDeclaredAnywhere"), &p));
        EXPECT_GE(static_cast<uint8_t*>(p.value), e->ParamData() + compiledSize);
        // The instance is released first, then the shared data, then the loaded resource and its
        // image, so that each case leaves the resource table empty.
        e->Release();
        world.ReleaseShared();
        if (QkResourceRecord* r = qkFindResource(refHash, kReflectionDataType, 0))
        {
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
        ++key;
    }
    ResetReflectionDataHandlers();
    qkClearResources();
}
