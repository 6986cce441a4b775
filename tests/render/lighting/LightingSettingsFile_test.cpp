// The world's lighting settings as a world file carries them: the header's world-class record, written in
// both forms, read back by the lit mode through the class's reference data into the same settings, flags
// and passes as the in-memory settings; other layouts and other classes leave the mode plain; a damaged
// pass table draws nothing for the slot, with one log line.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "display/qdMaterial.h"
#include "display/qdPostProcess.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"
#include "registry/WorldSystem.h"
#include "render/RenderLayer.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/MainPasses.h"
#include "render/lighting/ShadowFilterObjects.h"
#include "render/lighting/ShadowMapPass.h"
#include "support/LightingSettingsRecord.h"
#include "support/LoadedPackage.h"
#include "support/LogCapture.h"
#include "support/PackageBuilder.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/WorldNodePools.h"
#include "world/types/EngineTypes.h"

namespace lit = tarsktech::lighting;

namespace
{
// Every value the reader keeps, in one list, so that two settings compare field by field.
std::vector<uint32_t> LsfSettingsValues(const lit::WorldLightingSettings& s)
{
    // Each colour is folded into one value through lighting_record::Colour. passMask and passTable
    // are left out and checked on their own by the tests.
    std::vector<uint32_t> v = {s.lightingOn,
                               s.mainClearGiven,
                               lighting_record::Colour(s.mainClear),
                               lighting_record::Colour(s.accumulationClear),
                               s.shadowMapsWanted,
                               s.shadowFilterKind,
                               s.shadowAssistantMaterialHash,
                               s.assistantIterations,
                               s.assistantTargetPrecision,
                               s.assistantTargetFilter,
                               s.shadowFilterBlur,
                               s.shadowBlurMaterialHash,
                               s.shadowMapSize,
                               s.shadowTargetOption,
                               s.shadowStreams,
                               s.streamBufferK,
                               s.streamRecordK,
                               s.prePass.clearFirst,
                               s.prePass.clearSecond,
                               s.forwardMain,
                               s.deferred[0],
                               s.deferred[1],
                               s.matrixLights,
                               s.screenShadows,
                               s.screenShadowBuffers,
                               s.screenShadowGrouping,
                               s.screenShadowBlurMaterialHash,
                               s.reducedAllowed,
                               s.screenShadowsReduced,
                               s.matrixReduced,
                               s.reductionMode,
                               s.maxReducedWidth,
                               s.maxReducedHeight,
                               s.reducedMaterialHash[0],
                               s.reducedMaterialHash[1],
                               s.reducedMaterialHash[2],
                               s.reducedMaterialHash[3],
                               s.viewportManagerEnabled,
                               s.lightBufferMode,
                               s.lightBufferFormat,
                               s.explicitSizeGiven,
                               s.explicitWidth,
                               s.explicitHeight,
                               s.postProcessingOn,
                               s.postChainHash,
                               s.postTextureHash[0],
                               s.postTextureHash[1]};
    return v;
}

lit::WorldLightingSettings LsfLitOn()
{
    // Only lightingOn is set and every other field keeps its default, so each case changes just
    // the fields it names.
    lit::WorldLightingSettings s;
    s.lightingOn = 1;
    return s;
}

class LightingSettingsFile : public NullDisplayTest
{
  protected:
    // Builds what the reader needs in this order: display, config store, node pools, behaviour
    // table, the prop class and a 640x480 display size, then a registry holding only the engine
    // type table, with entity-class hooks and reflection handlers. Last comes the settings class's
    // reference data.
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        ConfigStore::Create();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(16);
        lit::RegisterPropBehaviourClass(false);
        lit::LitWorldMode::SetDisplaySizeOverride(640, 480);
        ClearTypeRegistry();
        uint32_t rows = 0;
        TypeTableRecord* records = EngineTypeTable(&rows);
        RegisterTypeTable(rows, records, EngineTypeParams(nullptr));
        WorldInstallEntityClassHooks();
        InstallReflectionDataHandlers();
        const char* cls = lit::kLightingSettingsClass;
        // The package holds one REFD entry, stored under the class's layout hash and built from
        // the record's reference-data parameters.
        refs = LoadPackageFromBytes(PackageBuilder(16)
                                        .Add(RefDataHash(cls, lit::kLightingSettingsLayout), "REFD",
                                             RefDataImage(cls, lighting_record::RefDataParams()))
                                        .Build(),
                                    "lightrefs.pc");
        ASSERT_EQ(refs->status, QK_PAK_OK);
        // Once the package is processed as loaded, the next assertion requires the reference data
        // to be findable before any test runs.
        qkProcessPackage(refs->package, "PAKLOADED");
        ASSERT_NE(qkFindResource(RefDataHash(cls, lit::kLightingSettingsLayout), kReflectionDataType, 0),
                  nullptr);
    }
    void TearDown() override
    {
        // The reference data is released, and its image dropped, only if it is still registered.
        // The rest of teardown runs roughly in the reverse order of SetUp.
        if (QkResourceRecord* r =
                qkFindResource(RefDataHash(lit::kLightingSettingsClass, lit::kLightingSettingsLayout),
                               kReflectionDataType, 0))
        {
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
        refs.reset();
        ResetReflectionDataHandlers();
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        uint32_t rows = 0;
        // The engine rows are written through the pointer EngineTypeTable returns, so the keys
        // that registration placed in them are zeroed before the next test's SetUp.
        for (TypeTableRecord *r = EngineTypeTable(&rows), *end = r + rows; r != end; ++r)
            r->refKey = r->refDataHash = 0;
        // Sizes of 0, 0 undo the 640x480 override set in SetUp.
        lit::LitWorldMode::SetDisplaySizeOverride(0, 0);
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ConfigStore::Destroy();
        NullDisplayTest::TearDown();
    }
    // A world file whose header carries the record (none: "<noentclass>"), opened by the mode.
    static void Open(lit::LitWorldMode& mode, const TokenWrite& record, bool text)
    {
        // The header carries a region size of 64 and the record; settings, a sector head and an
        // empty node list follow. The same content is then written in text or binary form.
        WorldFileBuilder b;
        b.Header(221, 2, 64, -1, 800.0f, 600.0f, record).Settings({}).SectorHead({}).NoNodes().End();
        const std::vector<uint8_t> bytes = b.Form(text);
        ASSERT_EQ(mode.OpenWorldFile(bytes.data(), bytes.size(), 0), 1);
        EXPECT_EQ(mode.defaultRegionSize, 64) << "the stream stays in step past the record";
    }
    static std::vector<uint32_t> LayerHashes(lit::LitWorldMode& mode)
    {
        std::vector<uint32_t> out;
        // Collects the name hash of each viewport layer in order, so that the layer setups of two
        // modes can be compared.
        for (uint32_t i = 0; i < mode.viewport.LayerCount(); ++i)
            out.push_back(mode.viewport.Layer(i)->nameHash);
        return out;
    }
    std::unique_ptr<LoadedPackage> refs;
};
} // namespace

TEST_F(LightingSettingsFile, EveryFieldRoundTripsInBothForms)
{
    lit::WorldLightingSettings s = LsfLitOn();
    uint32_t next = 1;
    // Distinct values within each field's kind.
    auto byte = [&]() { return uint8_t(++next & 0xFF); };
    s.mainClearGiven = byte();
    for (int i = 0; i < 3; ++i)
        s.mainClear[i] = byte(), s.accumulationClear[i] = byte();
    // Wider fields get values past 16 bits (0x10001, 70000) or at the 16-bit top (65535), so any
    // narrowing on the way through the file would show.
    s.shadowMapsWanted = byte(), s.shadowFilterKind = 0x10001, s.shadowAssistantMaterialHash = 0xA1A2A3A4;
    s.assistantIterations = byte(), s.assistantTargetPrecision = byte(), s.assistantTargetFilter = byte();
    s.shadowFilterBlur = byte(), s.shadowBlurMaterialHash = 0xB1B2B3B4, s.shadowMapSize = 2048;
    s.shadowTargetOption = byte(), s.shadowStreams = byte(), s.streamBufferK = 70000, s.streamRecordK = 9;
    s.prePass = {byte(), byte()};
    s.forwardMain = byte(), s.deferred[0] = byte(), s.deferred[1] = byte(), s.matrixLights = byte();
    s.screenShadows = byte(), s.screenShadowBuffers = byte(), s.screenShadowGrouping = byte();
    s.screenShadowBlurMaterialHash = 0xC1C2C3C4, s.reducedAllowed = byte(), s.screenShadowsReduced = byte();
    s.matrixReduced = byte(), s.reductionMode = 2, s.maxReducedWidth = 60000, s.maxReducedHeight = 1234;
    for (uint32_t i = 0; i < 4; ++i)
        s.reducedMaterialHash[i] = 0xD0D0D0D0 + i;
    s.viewportManagerEnabled = 0x20003, s.lightBufferMode = 0x30004, s.lightBufferFormat = 0x40005;
    s.explicitSizeGiven = byte(), s.explicitWidth = 1920, s.explicitHeight = 65535;
    s.postProcessingOn = 0x50006, s.postChainHash = 0xE1E2E3E4;
    s.postTextureHash[0] = 0xF1F2F3F4, s.postTextureHash[1] = 0x01020304;
    s.passMask = 0x3FFFFF; // every slot of every pass
    // Every slot gets nonzero masks that differ by pass and slot. For example, pass 2 slot 1 gets
    // buckets 0x203 and layers 0x20002.
    for (uint32_t p = 0; p < lit::PASS_NAME_COUNT; ++p)
        for (uint32_t slot = 0; slot < 2; ++slot)
            s.passTable[p][slot][0] = 0x100 * p + slot + 1, s.passTable[p][slot][1] = 0x10000 * p + slot + 1;

    for (bool text : {false, true})
    {
        SCOPED_TRACE(text ? "text" : "binary");
        lit::LitWorldMode mode;
        // The record built from s goes into the world header, and the mode reads it back while
        // opening the file.
        Open(mode, lighting_record::Record(s), text);
        EXPECT_EQ(LsfSettingsValues(mode.settings), LsfSettingsValues(s));
        EXPECT_EQ(mode.settings.passMask, s.passMask);
        // Every pass gets a link with both slots, in pass-table order, and the slot masks must
        // come back exactly as written.
        ASSERT_EQ(mode.settings.links.passCount, lit::PASS_NAME_COUNT);
        for (uint32_t p = 0; p < lit::PASS_NAME_COUNT; ++p)
        {
            const lit::PassSettings& pass = mode.settings.links.passes[p];
            EXPECT_EQ(pass.passIndex, p);
            ASSERT_EQ(pass.layerCount, 2u);
            for (uint32_t slot = 0; slot < 2; ++slot)
            {
                EXPECT_EQ(pass.layers[slot].slot, slot);
                EXPECT_EQ(pass.layers[slot].bucketMask, s.passTable[p][slot][0]);
                EXPECT_EQ(pass.layers[slot].layerMask, s.passTable[p][slot][1]);
            }
        }
        // The pre-pass link must point at settings that carry the clearSecond written above.
        ASSERT_NE(mode.settings.links.prePass, nullptr);
        EXPECT_EQ(mode.settings.links.prePass->clearSecond, s.prePass.clearSecond);
    }
}

// The in-memory cases of the lit mode: read from the file they give the same flags and the same passes.
TEST_F(LightingSettingsFile, FileSettingsGiveTheFlagsAndPassesOfTheSameSettingsInMemory)
{
    // Each case turns on one configuration on top of lighting being on.
    struct Case
    {
        const char* what;
        void (*set)(lit::WorldLightingSettings&);
    };
    const Case cases[] = {
        {"forward, clear colour given", [](lit::WorldLightingSettings& s)
         { s.forwardMain = 1, s.mainClearGiven = 1, s.mainClear[0] = 0x11; }},
        {"forward with a viewport manager",
         [](lit::WorldLightingSettings& s) { s.forwardMain = 1, s.viewportManagerEnabled = 1; }},
        {"deferred and forward",
         [](lit::WorldLightingSettings& s) { s.forwardMain = 1, s.deferred[0] = s.deferred[1] = 1; }},
        {"deferred with matrix lights and post-processing", [](lit::WorldLightingSettings& s)
         { s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.postProcessingOn = 1; }},
        {"reduced matrix lights",
         [](lit::WorldLightingSettings& s) {
             s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.reducedAllowed = 1, s.matrixReduced = 1;
         }},
        {"shadow maps and screen-space shadows",
         [](lit::WorldLightingSettings& s)
         {
             s.deferred[0] = s.deferred[1] = 1, s.screenShadows = 1, s.screenShadowBuffers = 2;
             s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 512, s.shadowStreams = 1;
         }},
        {"light buffer mode 1, format 1", [](lit::WorldLightingSettings& s)
         { s.deferred[0] = s.deferred[1] = 1, s.lightBufferMode = 1, s.lightBufferFormat = 1; }},
    };
    for (const Case& c : cases)
        for (bool text : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (text ? ", text" : ", binary"));
            lit::WorldLightingSettings s = LsfLitOn();
            c.set(s);
            lit::LitWorldMode memory;
            // The in-memory mode is the reference: its settings are applied directly, then its
            // world stage is initialised.
            memory.ApplyLightingSettings(s);
            memory.InitialiseWorldStage(0);

            lit::LitWorldMode file;
            Open(file, lighting_record::Record(s), text);
            // Before its stage is initialised, the file-read mode must already hold the same
            // values and lit flags; after initialisation it must have the same viewport layers.
            EXPECT_EQ(LsfSettingsValues(file.settings), LsfSettingsValues(s));
            EXPECT_EQ(file.litFlags, memory.litFlags);
            EXPECT_TRUE(file.LightingOn());
            file.InitialiseWorldStage(0);
            EXPECT_EQ(LayerHashes(file), LayerHashes(memory));
            for (lit::LightingPass* p : file.passes)
            {
                // Only the main deferred and main forward passes are checked; these two indices
                // are cast to SolidAlphaPass.
                if (p->passIndex != lit::PASS_MAIN_DEFERRED && p->passIndex != lit::PASS_MAIN_FORWARD)
                    continue;
                auto* main = static_cast<lit::SolidAlphaPass*>(p);
                // These masks are the same in every case, although no case sets the pass table.
                EXPECT_EQ(main->solidBucketMask, 0x05E0u);
                EXPECT_EQ(main->alphaBucketMask, 0x0A60u);
                EXPECT_EQ(main->solidLayerMask, 0xFFFFFFu);
            }
            // Both modes release their passes before the next case builds new ones.
            file.ReleasePasses();
            memory.ReleasePasses();
        }
}

TEST_F(LightingSettingsFile, OtherLayoutsAndOtherClassesLeaveTheModePlain)
{
    lit::WorldLightingSettings s = LsfLitOn();
    s.forwardMain = 1;
    // Every one of these files opens, yet the mode stays plain: the settings class under a
    // different layout hash, no entity-class record at all, and a record of another class.
    const struct
    {
        const char* what;
        TokenWrite record;
    } cases[] = {
        {"the placeholder layout", lighting_record::Record(s, 0x6884d043u)},
        {"no class", nullptr},
        {"another class", [](TokenWriter& w) { w.EntityClassRecord("ec_stock_Tag", 1, 0u, 0x8a382859u, 0); }},
    };
    for (const auto& c : cases)
        for (bool text : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (text ? ", text" : ", binary"));
            lit::LitWorldMode mode;
            Open(mode, c.record, text);
            // With lighting off, no lit flags are set and initialising the stage builds no passes.
            EXPECT_FALSE(mode.LightingOn());
            EXPECT_EQ(mode.litFlags, 0u);
            mode.InitialiseWorldStage(0);
            EXPECT_EQ(mode.passes.Count(), 0u);
        }
}

TEST_F(LightingSettingsFile, ASlotWhoseBitAndMasksDisagreeDrawsNothingWithOneLogLine)
{
    // Each case breaks slot 0 of the forward pass in one way, while the overlay pass's slot 0
    // stays consistent (bit set, masks 0x0FE0 and 0xFFFFFF).
    const struct
    {
        const char* what;
        uint32_t mask;
        uint32_t buckets; // the forward pass's slot 0
    } cases[] = {
        {"bit without masks", 1u << (2 * lit::PASS_MAIN_FORWARD), 0},
        {"masks without bit", 0, 0x05E0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        lit::WorldLightingSettings s = LsfLitOn();
        s.forwardMain = 1;
        // Bit 2 * pass stands for that pass's slot 0. The forward pass's slot 1 bit is never set,
        // and its masks stay zero.
        s.passMask = c.mask | 1u << (2 * lit::PASS_OVERLAYS);
        s.passTable[lit::PASS_MAIN_FORWARD][0][0] = c.buckets;
        // The layer mask follows the bucket mask: 0xFFFFFF when buckets are given, otherwise 0.
        // The two masks are therefore either both set or both empty.
        s.passTable[lit::PASS_MAIN_FORWARD][0][1] = c.buckets ? 0xFFFFFF : 0;
        s.passTable[lit::PASS_OVERLAYS][0][0] = 0x0FE0, s.passTable[lit::PASS_OVERLAYS][0][1] = 0xFFFFFF;
        lit::LitWorldMode mode;
        LogCapture log;
        Open(mode, lighting_record::Record(s), false);
        ASSERT_TRUE(mode.LightingOn());
        mode.InitialiseWorldStage(0);
        lit::SolidAlphaPass* main = nullptr;
        for (lit::LightingPass* p : mode.passes)
            if (p->passIndex == lit::PASS_MAIN_FORWARD)
                main = static_cast<lit::SolidAlphaPass*>(p);
        ASSERT_NE(main, nullptr);
        // Either way, slot 0 ends with both masks zero, so the forward pass draws nothing from it.
        EXPECT_EQ(main->solidBucketMask, 0u);
        EXPECT_EQ(main->solidLayerMask, 0u);
        const std::string& text = LogCapture::Text();
        // Counts the mentions of the forward pass's name, searching again from one past each hit.
        size_t lines = 0;
        for (size_t at = text.find("Main Pass (Forward Lit)"); at != std::string::npos;
             at = text.find("Main Pass (Forward Lit)", at + 1))
            ++lines;
        // Slot 1 is missing too, and says so once; slot 0's disagreement is the other line.
        EXPECT_EQ(lines, 2u) << text;
        // The slot-0 line quotes the layer index and the quoted pass name.
        EXPECT_NE(text.find("layer 0 of \"Main Pass (Forward Lit)\" has"), std::string::npos) << text;
        mode.ReleasePasses();
    }
}

// The settings class's row: 464 bytes under the second layout's hash, every value at its stored offset in
// the instance's data (the reader reads the data at those offsets).
TEST(LightingSettingsRow, DataOffsetsAreTheStoredOffsets)
{
    // The layout constant is the name hash of the second layout's class name.
    EXPECT_EQ(qkNameHash("ec_stock_World_Rendering_Options_v2"), lit::kLightingSettingsLayout);
    const int row = FindEngineTypeRow(qkNameHash(lit::kLightingSettingsClass));
    ASSERT_GE(row, 0);
    // The class's row is found by the hash of its name. It must record the layout hash and the
    // stored size, and the data size the engine computes for it must match.
    const EngineTypeRow& r = kEngineTypeRows[row];
    EXPECT_EQ(r.layoutHash, lit::kLightingSettingsLayout);
    EXPECT_EQ(r.storedSize, lit::kLightingSettingsSize);
    EXPECT_EQ(EngineTypeDataSize(uint32_t(row)), lit::kLightingSettingsSize);
    ASSERT_EQ(r.fieldCount, 92u);
    const CompiledParam* params = EngineTypeParams(nullptr);
    // Each compiled parameter of the row's fields must sit at the offset stored in the field
    // table; on a mismatch the field's name is printed.
    for (uint32_t i = r.firstField; i < uint32_t(r.firstField) + r.fieldCount; ++i)
        EXPECT_EQ(params[i].offset, kEngineTypeFields[i].storedOffset) << kEngineTypeFields[i].name;
    EXPECT_STREQ(kEngineTypeFields[r.firstField + r.fieldCount - 1].name, "m_pass10slot1Layers");
    // The last field, pass 10 slot 1's layer mask, sits at 460, four bytes short of the 464-byte
    // size.
    EXPECT_EQ(kEngineTypeFields[r.firstField + r.fieldCount - 1].storedOffset, 460);
}

// What the settings name is looked up when the passes are built and kept while they exist: kind 1's blur
// takes the assistant material and its iterations, a name no resource answers to gives one log line and
// its pass runs without it, and releasing the passes lets every one go.
TEST_F(LightingSettingsFile, NamedResourcesAreHeldWhileThePassesExist)
{
    Mesh assistant, blur, screenBlur, downsize, upsize;
    PostProcPipe chain;
    QkResourceRecord texture;
    const struct
    {
        QkResourceRecord* record;
        const char* name;
        int type;
    } registered[] = {{&assistant, "assistant", 16},    {&blur, "blur", 16},
                      {&screenBlur, "screen blur", 16}, {&downsize, "downsize", 16},
                      {&upsize, "upsize", 16},          {&chain, "chain", QD_RES_POSTPROC},
                      {&texture, "texture", 0}};
    for (const auto& r : registered)
    {
        r.record->nameHash = qkNameHash(r.name);
        qkAddResourceOfType(r.record, nullptr, r.type, 0, 0, 0xFFFFFFFEu);
    }
    lit::WorldLightingSettings s = LsfLitOn();
    // Turns on every feature that names a resource: reduced matrix lights, shadow maps, screen
    // shadows and post-processing. Filter kind 1 makes the blur take the assistant material and 3
    // iterations.
    s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.reducedAllowed = 1, s.matrixReduced = 1;
    s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 256, s.shadowStreams = 1;
    s.screenShadows = 1, s.screenShadowBuffers = 1, s.postProcessingOn = 1;
    s.shadowFilterKind = 1, s.assistantIterations = 3;
    s.shadowAssistantMaterialHash = qkNameHash("assistant");
    s.shadowBlurMaterialHash = qkNameHash("blur");
    s.screenShadowBlurMaterialHash = qkNameHash("screen blur");
    s.reducedMaterialHash[0] = qkNameHash("downsize");
    // Two names have no resource: reduced slot 1 and the second post texture. Reduced slot 3 is
    // left at hash 0 and so names nothing.
    s.reducedMaterialHash[1] = qkNameHash("no restore material");
    s.reducedMaterialHash[2] = qkNameHash("upsize");
    s.postChainHash = qkNameHash("chain");
    s.postTextureHash[0] = qkNameHash("texture");
    s.postTextureHash[1] = qkNameHash("no such texture");
    lit::LitWorldMode mode;
    mode.ApplyLightingSettings(s);
    {
        LogCapture log;
        mode.InitialiseWorldStage(0);
        const std::string& text = LogCapture::Text();
        for (const char* missing : {"no restore material", "no such texture"})
        {
            char hash[16];
            // "0x%08X" writes ten characters plus the terminator, which fits the 16-byte buffer.
            snprintf(hash, sizeof hash, "0x%08X", qkNameHash(missing));
            const size_t at = text.find(hash);
            EXPECT_NE(at, std::string::npos) << missing << "\n" << text;
            // Each missing hash must appear exactly once in the log of the build.
            EXPECT_EQ(text.find(hash, at + 1), std::string::npos) << missing << " logged twice\n" << text;
        }
    }
    // Names that were found are held by pointer. Missing ones stay null while the others still
    // resolve.
    EXPECT_EQ(mode.shadowAssistantMaterial, &assistant);
    EXPECT_EQ(mode.shadowBlurMaterial, &blur);
    EXPECT_EQ(mode.screenShadowBlurMaterial, &screenBlur);
    EXPECT_EQ(mode.reducedMaterials[0], &downsize);
    EXPECT_EQ(mode.reducedMaterials[1], nullptr);
    EXPECT_EQ(mode.reducedMaterials[2], &upsize);
    EXPECT_EQ(mode.reducedMaterials[3], nullptr); // not named
    EXPECT_EQ(mode.postPipe, &chain);
    EXPECT_EQ(mode.postTextures[0], &texture);
    EXPECT_EQ(mode.postTextures[1], nullptr);
    lit::ShadowMapGenerationPass* shadows = nullptr;
    for (lit::LightingPass* p : mode.passes)
        if (p->passIndex == lit::PASS_SHADOW_MAPS)
            shadows = static_cast<lit::ShadowMapGenerationPass*>(p);
    ASSERT_NE(shadows, nullptr);
    ASSERT_NE(shadows->atlasKind, nullptr);
    // The shadow pass's atlas kind received the assistant material and the iteration count of 3.
    EXPECT_EQ(shadows->atlasKind->settings.assistantMaterial, &assistant);
    EXPECT_EQ(shadows->atlasKind->settings.blurIterations, 3u);

    // Releasing the passes drops every resource pointer the mode held.
    mode.ReleasePasses();
    EXPECT_EQ(mode.shadowAssistantMaterial, nullptr);
    EXPECT_EQ(mode.shadowBlurMaterial, nullptr);
    EXPECT_EQ(mode.screenShadowBlurMaterial, nullptr);
    EXPECT_EQ(mode.reducedMaterials[0], nullptr);
    EXPECT_EQ(mode.postPipe, nullptr);
    EXPECT_EQ(mode.postTextures[0], nullptr);

    // Screen-space shadows without their blur material say so once.
    s.screenShadowBlurMaterialHash = 0;
    lit::LitWorldMode unblurred;
    unblurred.ApplyLightingSettings(s);
    {
        LogCapture log;
        unblurred.InitialiseWorldStage(0);
        const std::string& text = LogCapture::Text();
        const size_t at = text.find("no screen shadow blur material");
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find("no screen shadow blur material", at + 1), std::string::npos) << text;
        EXPECT_EQ(unblurred.screenShadowBlurMaterial, nullptr);
    }
    unblurred.ReleasePasses();
    // The records registered by this test live on its stack, so they are released before they go
    // out of scope.
    for (const auto& r : registered)
        qkReleaseResource(r.record);
}

// The passes are built before the world's sector packages load: what they named and did not find is taken
// up once it is served (the passes are built again), said once over every build, and a name still missing
// builds nothing again.
TEST_F(LightingSettingsFile, ANamedResourceLoadedAfterThePassesAreBuiltIsTakenUp)
{
    Mesh downsize, upsize;
    PostProcPipe chain;
    // The resources are named but not yet registered, as if their sector package had not loaded.
    downsize.nameHash = qkNameHash("late downsize");
    upsize.nameHash = qkNameHash("late upsize");
    chain.nameHash = qkNameHash("late chain");
    lit::WorldLightingSettings s = LsfLitOn();
    s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.reducedAllowed = 1, s.matrixReduced = 1;
    s.postProcessingOn = 1, s.postChainHash = chain.nameHash;
    s.reducedMaterialHash[0] = downsize.nameHash;
    s.reducedMaterialHash[2] = upsize.nameHash;
    lit::LitWorldMode mode;
    mode.ApplyLightingSettings(s);
    LogCapture log;
    // Build 1 finds none of the three names.
    mode.InitialiseWorldStage(0);
    EXPECT_EQ(mode.reducedMaterials[0], nullptr);
    EXPECT_FALSE(mode.RebuildForLoadedResources()); // nothing came since
    EXPECT_EQ(mode.passBuilds, 1u);

    // The sector's package brings the downsize material and the chain; the upsize material never comes.
    qkAddResourceOfType(&downsize, nullptr, 16, 0, 0, 0xFFFFFFFEu);
    qkAddResourceOfType(&chain, nullptr, QD_RES_POSTPROC, 0, 0, 0xFFFFFFFEu);
    // Two of the three names now resolve, so the passes are built a second time and take them up.
    // Upsize still resolves to nothing.
    EXPECT_TRUE(mode.RebuildForLoadedResources());
    EXPECT_EQ(mode.passBuilds, 2u);
    EXPECT_EQ(mode.reducedMaterials[0], &downsize);
    EXPECT_EQ(mode.postPipe, &chain);
    EXPECT_EQ(mode.reducedMaterials[2], nullptr);
    // Upsize is still missing, but nothing new has arrived, so there is no third build.
    EXPECT_FALSE(mode.RebuildForLoadedResources());
    EXPECT_EQ(mode.passBuilds, 2u);
    const std::string& text = LogCapture::Text();
    // Across both builds each name is logged once. Upsize was missing in both builds yet appears
    // only once.
    for (const char* name : {"late downsize", "late upsize", "late chain"})
    {
        char hash[16];
        snprintf(hash, sizeof hash, "0x%08X", qkNameHash(name));
        const size_t at = text.find(hash);
        EXPECT_NE(at, std::string::npos) << name << "\n" << text;
        EXPECT_EQ(text.find(hash, at + 1), std::string::npos) << name << " said twice\n" << text;
    }
    mode.ReleasePasses();
    EXPECT_FALSE(mode.RebuildForLoadedResources()); // no passes, nothing to build again
    // The two registered resources are released before the stack objects they refer to go away.
    qkReleaseResource(&downsize);
    qkReleaseResource(&chain);
}
