// World files: header checks, chunk tags, sector records, entity data, dummy node records, sliced
// loading and damaged files, each in the text and the binary form written by the same builder calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "WorldFileFixture.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeQueries.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

namespace
{

// Words whose name hashes select the three chunks that have no fixed tag word.
constexpr const char* kEntityDataTag = "chunkbpx6o49";     // 0x68ee0df3
// The tag words are written through Tag like any other word; only the hash each one yields decides
// which chunk reader the world runs. The tests below also use the node-reference tag twice in one
// file, where the second chunk must add its groups to the first rather than replace them.
constexpr const char* kNodeReferencesTag = "chunkajznjge"; // 0xc56c6255
constexpr const char* kEntityClassesTag = "chunkebq9ltn";  // 0xc8e9bcd9

// Every test here runs twice, once per form given by the suite instantiation at the end. The
// fixture's SetUp gives each run a fresh world named testworld, and the log-line counter searches
// for that name.
class WorldFile : public WorldFileFixture
{
  protected:
    WorldFile() : WorldFileFixture("testworld") {}
    // True means the text form. The same builder calls produce the binary form when false, so each
    // expectation must hold in both forms unless a case opts out.
    bool Text() const { return GetParam(); }

    // Opens and reads the file to its end; answers the number of chunk-loop calls (0: header refused).
    int Load(const std::vector<uint8_t>& bytes)
    {
        // The bytes are copied into the fixture member so the buffer outlives this call.
        // OpenWorldFile gets a pointer into that buffer, and every later ReadWorldChunks call
        // reads from it.
        data = bytes;
        if (!world->OpenWorldFile(data.data(), data.size(), 0))
            return 0;
        // This counts ReadWorldChunks calls, starting at 1 for the call in the first loop test. A
        // load that finishes at once answers 1. The cap of 100000 keeps a loader that never
        // reports the end from hanging the test; it still answers above 0, so a capped load passes
        // the open check but fails the calls-equal checks.
        int calls = 1;
        while (!world->ReadWorldChunks() && calls < 100000)
            ++calls;
        return calls;
    }
    // The stream's state after loading, and the log lines naming this world.
    int LoadCountingLogLines(const std::vector<uint8_t>& bytes)
    {
        // Capture starts before the open, so lines logged by OpenWorldFile are counted as well as
        // those from the chunk reads.
        testing::internal::CaptureStderr();
        Load(bytes);
        const std::string err = testing::internal::GetCapturedStderr();
        int lines = 0;
        // Each search restarts one byte past the last match, so every occurrence of the prefix
        // counts once, even two on the same line.
        for (size_t at = err.find("world testworld:"); at != std::string::npos;
             at = err.find("world testworld:", at + 1))
            ++lines;
        return lines;
    }
    std::vector<Sector*> Sectors() const
    {
        std::vector<Sector*> out;
        // This walks the sector list from its head in list order. The sliced-load test compares
        // sectors position by position, so the order matters there.
        for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
            out.push_back(c->sector);
        return out;
    }
    // This is the smallest file that reads without failure: header, empty settings, one sector
    // head built from the given description, no nodes, then the end tag.
    static WorldFileBuilder Minimal(const WorldSectorDesc& sector = {})
    {
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead(sector).NoNodes().End();
        return b;
    }
};

TEST_P(WorldFile, HeaderVersionsAndVariants)
{
    struct Case
    {
        int32_t version;
        int32_t variant;
        bool accepted;
        uint16_t flag;
    };
    // Only version 221 with variant 2 is accepted, and that case shows the compact-layout flag.
    // Version 222 sets the newer flag, version 220 the older flag, and variants 1 or 3 the
    // unsupported-variant flag.
    const Case cases[] = {
        {221, 2, true, TOKEN_COMPACT_LAYOUT},       {222, 2, false, TOKEN_VERSION_NEWER},
        {220, 2, false, TOKEN_VERSION_OLDER},       {221, 1, false, TOKEN_UNSUPPORTED_VARIANT},
        {221, 3, false, TOKEN_UNSUPPORTED_VARIANT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.version << "/" << c.variant);
        WorldFileBuilder b;
        b.Header(c.version, c.variant).Settings({}).SectorHead({}).NoNodes().End();
        data = b.Form(Text());
        EXPECT_EQ(world->OpenWorldFile(data.data(), data.size(), 0), c.accepted ? 1 : 0);
        EXPECT_TRUE(world->worldStream.flags & c.flag);
        // loadState 1 means the stream is open and waiting for chunks. 2 means reading has ended,
        // which a refused header reaches straight from the open.
        EXPECT_EQ(world->worldStream.loadState, c.accepted ? 1 : 2);
        // The form is detected from the bytes alone, and it must be detected right even when the
        // header is then refused.
        EXPECT_EQ(world->worldStream.IsBinary(), !Text());
        if (!c.accepted)
        {
            EXPECT_EQ(world->ReadWorldChunks(), 1); // a refused header ends the reading at once
            EXPECT_EQ(world->sectorCount, 0);
        }
    }
}

TEST_P(WorldFile, HeaderValuesAreKept)
{
    WorldFileBuilder b;
    // The values after version and variant are 48, -1, 1024 and 768. The 48 is expected back as a
    // default region size of 48000, the -1 as the region size as written, and the last two as
    // reference screen width and height.
    b.Header(221, 2, 48, -1, 1024.0f, 768.0f).Settings({}).SectorHead({}).NoNodes().End();
    ASSERT_GT(Load(b.Form(Text())), 0);
    EXPECT_EQ(world->GetDefaultRegionSize(), 48000);
    EXPECT_EQ(world->regionSize, -1);
    EXPECT_EQ(world->referenceScreen[0], 1024.0f);
    EXPECT_EQ(world->referenceScreen[1], 768.0f);
}

// This test is outside the parameterised suite because it edits text bytes directly. It therefore
// makes its own config store and world instead of using the fixture's.
TEST(WorldFileForms, TextWithoutLeadingCommentIsReadAsBinaryAndRefused)
{
    ConfigStore::Create();
    WorldFileBuilder b;
    b.Header().End();
    std::vector<uint8_t> text = b.Text();
    // This removes everything up to and including the first newline, so the file no longer starts
    // with the leading comment line. The loader then takes it for binary, and the version read
    // from text bytes fails the check.
    const size_t newline = std::string(text.begin(), text.end()).find('\n');
    text.erase(text.begin(), text.begin() + long(newline) + 1);
    CFMode_World w;
    EXPECT_EQ(w.OpenWorldFile(text.data(), text.size(), 0), 0);
    EXPECT_TRUE(w.worldStream.IsBinary());
    EXPECT_EQ(w.worldStream.loadState, 2);
    EXPECT_TRUE(w.worldStream.flags & TOKEN_VERSION_OLDER) << "the version check refuses it";
    ConfigStore::Destroy();
}

TEST_P(WorldFile, TagsDispatchAndUnknownOnesAreSkipped)
{
    WorldFileBuilder b;
    // An unknown tag before the settings and another before the end tag are skipped with no
    // failure. The three hashed tags follow with empty bodies: no node-reference groups (count 0),
    // only the entity-class terminator, and no entity-data records (count 0).
    b.Header()
        .Tag("bogus")
        .Settings({})
        .Tag(kNodeReferencesTag)
        .Int(0)
        .Tag(kEntityClassesTag)
        .Tag("<noentclass>");
    b.Tag(kEntityDataTag).Int(0).SectorHead({}).NoNodes().Tag("trailing").End();
    b.Tag("sector"); // after the end tag: never read
    ASSERT_GT(Load(b.Form(Text())), 0);
    EXPECT_EQ(world->worldStream.loadState, 2);
    EXPECT_EQ(world->fileState.failure, nullptr);
    // Exactly one sector means the skipped tags did not shift the reader onto the wrong words.
    EXPECT_EQ(world->sectorCount, 1);
    EXPECT_TRUE(world->fileState.settingsRead);
}

TEST_P(WorldFile, SectorItems)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldSectorDesc&)> edit;
        uint32_t worldFlags;
        std::function<void(const Sector&)> check;
    };
    // Each case edits a default sector description, and worldFlags feeds the settings' flag800 so
    // item 29 can be seen copying it. Traced values: J of -5 is stored as 127 and 12 is kept. Item
    // 25 (index 3) sets 0x100 and 0x200; item 24 (index 2) sets only 0x100. Item 29 at 1 always
    // sets 0x2000, while at 2 it follows the world flag.
    const Case cases[] = {
        {"J -5 stores 127", [](WorldSectorDesc& d) { d.colourGHIJ[3] = -5; }, 0,
         [](const Sector& s) { EXPECT_EQ(s.colourJ, 127); }},
        {"J 12 stays", [](WorldSectorDesc& d) { d.colourGHIJ[3] = 12; }, 0,
         [](const Sector& s) { EXPECT_EQ(s.colourJ, 12); }},
        {"item 25 sets 0x100 too", [](WorldSectorDesc& d) { d.items22to29[3] = 1; }, 0,
         [](const Sector& s) { EXPECT_EQ(s.flags & 0x300u, 0x300u); }},
        {"item 24 alone",
         [](WorldSectorDesc& d)
         {
             // The sector is renamed so it is not the root, which isolates 0x100 from the root's
             // flag bits.
             d.name = "north";
             d.items22to29[2] = 1;
         },
         0, [](const Sector& s) { EXPECT_EQ(s.flags & 0x300u, 0x100u); }},
        {"item 29 = 2 copies a set world 0x800", [](WorldSectorDesc& d) { d.items22to29[7] = 2; }, 1,
         [](const Sector& s) { EXPECT_TRUE(s.flags & 0x2000u); }},
        {"item 29 = 2 copies a clear world 0x800", [](WorldSectorDesc& d) { d.items22to29[7] = 2; }, 0,
         [](const Sector& s) { EXPECT_FALSE(s.flags & 0x2000u); }},
        {"item 29 = 1", [](WorldSectorDesc& d) { d.items22to29[7] = 1; }, 0,
         [](const Sector& s) { EXPECT_TRUE(s.flags & 0x2000u); }},
        {"low bit only",
         [](WorldSectorDesc& d)
         {
             // With flag2 at 2 and display at 3, bits 0x6 of the sector flags must read 0x4, which
             // only the low bit of the display can give.
             d.flag2 = 2;
             d.environmentDisplay = 3;
         },
         0, [](const Sector& s) { EXPECT_EQ(s.flags & 0x6u, 0x4u); }},
        {"lower-case world is no root", [](WorldSectorDesc& d) { d.name = "world"; }, 0,
         [](const Sector& s) { EXPECT_FALSE(s.flags & SECTOR_ROOT); }},
        {"World is the root", [](WorldSectorDesc&) {}, 0,
         [](const Sector& s) { EXPECT_EQ(s.flags & 0x608u, 0x608u); }},
        {"settings, colours, environment, bounds", [](WorldSectorDesc& d) { d.heapHash = 0x5150; }, 0,
         [](const Sector& s)
         {
             // These check the builder's default settings and colours as totals, so one wrong
             // field changes the sum.
             EXPECT_EQ(s.settingA + s.settingB + s.settingC, 120);
             EXPECT_EQ(s.colourD * 100 + s.colourE * 10 + s.colourF, 123);
             EXPECT_EQ(s.settingK, 7);
             EXPECT_EQ(s.environment[2], 2.0f);
             EXPECT_EQ(s.packageHeapHash, 0x5150u);
             EXPECT_EQ(s.bounds[0].z, -3.0f);
             EXPECT_EQ(s.bounds[1].x, 4.0f);
             // The package name comes from the world name set in the fixture, not from the file.
             EXPECT_EQ(std::string(s.packageName), "testworld");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // TearDown and SetUp run by hand so each case reads into a fresh world. The fixture still
        // calls TearDown once more after the test ends.
        TearDown();
        SetUp();
        WorldSectorDesc d;
        c.edit(d);
        WorldSettingsDesc settings;
        settings.flag800 = int32_t(c.worldFlags);
        WorldFileBuilder b;
        b.Header().Settings(settings).SectorHead(d).NoNodes().End();
        ASSERT_GT(Load(b.Form(Text())), 0);
        ASSERT_EQ(world->fileState.failure, nullptr);
        ASSERT_EQ(world->sectorCount, 1);
        c.check(*world->sectorHead->sector);
        // Only a sector named exactly World, which is the description's default, becomes the main
        // sector. Lower-case world does not.
        EXPECT_EQ(world->mainSector == world->sectorHead->sector, d.name == "World");
    }
}

// A sector class of its own, and one whose factory makes nothing.
class TallySector : public Sector
{
  public:
    using Sector::Sector;
    // This counts factory calls and is reset for each case, so a case that falls back to a plain
    // sector must leave it at 0.
    static int made;
};
int TallySector::made = 0;
// This factory expects the registry to pass its own entry, and it keeps the name the record gives.
// The name check below requires that name to be World.
Sector* MakeTallySector(const char* name, CFMode_World* world, const ClassFactoryEntry* entry)
{
    EXPECT_NE(entry, nullptr);
    ++TallySector::made;
    return new TallySector(name, nullptr, world);
}
// This factory declines to build anything, so the loader must make a plain sector in its place and
// go on reading.
Sector* MakeNoSector(const char*, CFMode_World*, const ClassFactoryEntry*)
{
    return nullptr;
}

// The sector class named by the record (else by its entity class) makes the sector; an unknown class or
// a factory that makes nothing leaves a plain sector, and the world reads on.
TEST_P(WorldFile, SectorClassesComeFromTheirFactoriesElseAPlainSectorStandsIn)
{
    struct Case
    {
        const char* sectorClass;
        bool ownClass;
    };
    // The empty class name, a registered class whose factory returns null, and a name never
    // registered all end with a plain sector.
    const Case cases[] = {
        {"TallySector", true}, {"EmptyHanded", false}, {"NeverRegistered", false}, {"", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sectorClass);
        TearDown();
        SetUp();
        // The table is made after SetUp and emptied with 0 straight after the load, before any
        // ASSERT can leave the test early. This keeps the registrations from outliving the case.
        CreateSectorFactoryTable(4);
        ASSERT_NE(RegisterSectorClass("TallySector", sizeof(TallySector), MakeTallySector), nullptr);
        ASSERT_NE(RegisterSectorClass("EmptyHanded", sizeof(Sector), MakeNoSector), nullptr);
        TallySector::made = 0;
        WorldSectorDesc d;
        d.sectorClass = c.sectorClass;
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead(d).NoNodes().End();
        const int loaded = Load(b.Form(Text()));
        CreateSectorFactoryTable(0);
        ASSERT_GT(loaded, 0);
        ASSERT_EQ(world->fileState.failure, nullptr);
        ASSERT_EQ(world->sectorCount, 1);
        Sector* s = world->sectorHead->sector;
        EXPECT_EQ(dynamic_cast<TallySector*>(s) != nullptr, c.ownClass);
        EXPECT_EQ(TallySector::made, c.ownClass ? 1 : 0);
        // The class factory must not change the record's name or world.
        EXPECT_STREQ(s->name, "World");
        EXPECT_EQ(s->world, world);
    }
}

// A world whose sectors hold none named "World" has no main sector; the modes that look for one would
// wait without a word, so the end of the file says it once.
TEST_P(WorldFile, AWorldWithoutAMainSectorSaysSo)
{
    struct Case
    {
        std::vector<std::string> sectors;
        bool warned;
    };
    // The warning depends only on whether some sector is named exactly World, wherever it stands
    // in the file.
    const Case cases[] = {
        {{"World"}, false},
        {{"Main"}, true},
        {{"world"}, true},
        {{"North", "World"}, false},
        {{"North", "South"}, true},
    };
    for (const Case& c : cases)
    {
        // The last name in each list identifies the case.
        SCOPED_TRACE(c.sectors.back());
        TearDown();
        SetUp();
        WorldFileBuilder b;
        WorldSettingsDesc settings;
        // The settings announce exactly as many sectors as the file holds.
        settings.expectedSectors = int32_t(c.sectors.size());
        b.Header().Settings(settings);
        for (const std::string& name : c.sectors)
        {
            WorldSectorDesc d;
            d.name = name;
            b.SectorHead(d).NoNodes();
        }
        b.End();
        testing::internal::CaptureStderr();
        ASSERT_GT(Load(b.Form(Text())), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(world->fileState.failure, nullptr);
        EXPECT_EQ(world->mainSector == nullptr, c.warned);
        const std::string line = "world testworld: no sector named \"World\"; the world has no main sector";
        EXPECT_EQ(err.find(line) != std::string::npos, c.warned) << err;
        // When find and rfind agree, the line appears at most once. When it is absent, both are
        // npos and still agree.
        EXPECT_EQ(err.find(line), err.rfind(line)) << "once: " << err;
    }
}

TEST_P(WorldFile, SettingsChunk)
{
    WorldSettingsDesc d;
    d.flag800 = 1;
    // A value of 3 sets the sector-packages flag but leaves the localised-packages flag clear.
    d.sectorPackages = 3;
    d.extent = 512.0f;
    d.vertexPools[0] = 4096;
    d.soundPackages = "one two";
    d.renderTargets = 2;
    // Two render targets are asked for, but a hash of 0 leaves the target count at 0.
    d.renderTargetHash = 0;
    d.expectedSectors = 5;
    WorldFileBuilder b;
    b.Header().Settings(d).End();
    ASSERT_GT(Load(b.Form(Text())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);
    EXPECT_TRUE(world->worldFlags & WORLD_PACKAGE_FLAG_100);
    EXPECT_TRUE(world->worldFlags & WORLD_SECTOR_PACKAGES);
    EXPECT_FALSE(world->worldFlags & WORLD_LOCALISED_PACKAGES);
    EXPECT_EQ(world->worldExtent, 512.0f);
    EXPECT_EQ(world->vertexPoolSize[0], 4096);
    EXPECT_STREQ(world->soundPackageList, "one two");
    EXPECT_EQ(world->fileState.renderTargetCount, 0); // hash 0: no targets
    EXPECT_EQ(world->fileState.expectedSectorCount, 5);
    EXPECT_EQ(world->fileState.recordBlock, nullptr); // g = 0 allocates no block
}

TEST_P(WorldFile, SpriteBatchesFillTheSizedBlocks)
{
    WorldSettingsDesc d;
    // With these sizes, two batches of two and one sprites fill the three sprite slots exactly.
    d.records[0] = 1;
    d.records[1] = 3;
    d.records[2] = 2;
    WorldFileBuilder ok;
    // The sector head announces two batches. The second batch passes 0 as its extra argument, and
    // the checks read its sprite hash and the first batch's package key.
    ok.Header().Settings(d).SectorHead({}, 2).SpriteBatch(2).SpriteBatch(1, 0).NoNodes().End();
    ASSERT_GT(Load(ok.Form(Text())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);
    EXPECT_EQ(world->fileState.batchesUsed, 2);
    EXPECT_EQ(world->fileState.spritesUsed, 3);
    EXPECT_EQ(world->fileState.batches[0].packageKey, 3);
    EXPECT_EQ(world->fileState.batches[1].sprites[0].hash, 0xABCD0000u);
    EXPECT_EQ(world->fileState.batches[0].sprites[1].position[0], 1.0f);

    // One sprite more than the settings sized stops the load.
    TearDown();
    SetUp();
    WorldFileBuilder over;
    // Two batches of two need four sprites, one more than the three sized. The first batch fits,
    // so spritesUsed stops at 2 when the second batch overflows.
    over.Header().Settings(d).SectorHead({}, 2).SpriteBatch(2).SpriteBatch(2).NoNodes().End();
    Load(over.Form(Text()));
    EXPECT_EQ(world->worldStream.loadState, 2);
    EXPECT_NE(world->fileState.failure, nullptr);
    EXPECT_EQ(world->fileState.spritesUsed, 2);
}

TEST_P(WorldFile, EntityDataSkipsUnknownClassesAndSorts)
{
    WorldFileBuilder b;
    b.Header().Settings({}).Tag(kEntityDataTag).Int(4);
    // Each writes raw tokens in the order the entity-data reader expects, without the builder's
    // own record layout.
    b.Each(
        [](TokenWriter& w)
        {
            // Named class unknown to the registry: the rest of the record is skipped whole.
            w.String("zeta").EntityClassRecord("NoSuchClass", 5, "", 0x77, 0);
            // These eight values belong to zeta's record. If the reader took any of them as the
            // next record's start, every later record and the sector head would be misread.
            w.Hex(1).Hex(2).Hex(0x77).Int(3).Int(10).Float(2.5f).Hex(0x99).Hex(0xA11C);
            // No class: the record ends with its class item.
            w.String("alpha").String("<noentclass>");
            // Kind 0 and unknown: ends there too.
            w.String("mid").EntityClassRecord("AlsoMissing", 0, "", 0, 0);
            // This is an unknown class of kind 2. The five values after it are the rest of its
            // record and must be skipped with it.
            w.String("beta").EntityClassRecord("Missing", 2, "", 0, 0);
            w.Hex(0).Hex(0).Hex(0).Int(0).Hex(0);
        });
    b.SectorHead({}).NoNodes().End();
    ASSERT_GT(Load(b.Form(Text())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);
    EXPECT_EQ(world->sectorCount, 1); // the records after the skipped one were read in step
    const WorldFileState& f = world->fileState;
    // All four names get an entry even though no class was found. The entries come out in rising
    // name-hash order whatever the file order was, and each object stays null.
    ASSERT_EQ(f.entityDataCount, 4);
    for (int32_t i = 1; i < f.entityDataCount; ++i)
        EXPECT_LT(f.entityData[i - 1].nameHash, f.entityData[i].nameHash);
    for (const char* name : {"zeta", "alpha", "mid", "beta"})
    {
        const EntityDataEntry* e = FindEntityData(f, qkNameHash(name));
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->object, nullptr);
    }
    // A name that was never written is not found.
    EXPECT_EQ(FindEntityData(f, qkNameHash("gamma")), nullptr);
}

TEST_P(WorldFile, NodeReferenceGroupsAreKeptUntilResolved)
{
    WorldNodeReferenceDesc shared;
    shared.target = 0x5150u;
    shared.shared = 1;
    shared.poolKey = 0xF00Du;
    shared.renderMask = 0xABCDu; // only the low 12 bits are render-mask bits
    shared.room = "Hall";
    WorldNodeReferenceDesc plain; // no target: the owner itself
    plain.position[0] = -7.5f;
    plain.scale[2] = 3.0f;
    plain.rotation[3] = 0.5f;
    WorldFileBuilder b;
    b.Header().Settings({}).SectorHead({}).NoNodes();
    // Two chunks carry three groups: crate with two references and empty with none in the first,
    // barrel in the second.
    b.NodeReferences(kNodeReferencesTag, {{qkNameHash("crate"), {shared, plain}}, {qkNameHash("empty"), {}}});
    b.NodeReferences(kNodeReferencesTag, {{qkNameHash("barrel"), {plain}}}).End();
    ASSERT_GT(Load(b.Form(Text())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);
    EXPECT_TRUE(world->worldFlags & WORLD_RESOLVE_NODE_REFERENCES);
    const WorldFileState& f = world->fileState;
    ASSERT_EQ(f.referenceGroupCount, 3); // a second chunk adds to the first
    const NodeReferenceGroup& crate = f.referenceGroups[0];
    EXPECT_EQ(crate.ownerHash, qkNameHash("crate"));
    ASSERT_EQ(crate.count, 2);
    const NodeReferenceRecord& r0 = crate.records[0];
    EXPECT_EQ(r0.sourceNameHash, 0x5150u);
    // The flags are the shared bit plus 0xBCD, the low 12 bits of 0xABCD.
    EXPECT_EQ(r0.flags, kNodeReferenceShared | 0xBCDu);
    EXPECT_EQ(r0.poolKey, 0xF00Du);
    EXPECT_EQ(r0.room, qkNameHash("Hall"));
    EXPECT_EQ(r0.position[2], 3.0f);
    EXPECT_EQ(r0.entityClass, nullptr);
    const NodeReferenceRecord& r1 = crate.records[1];
    // With no target, the source name is the group's owner, so the plain reference under crate
    // points at crate and the one under barrel at barrel.
    EXPECT_EQ(r1.sourceNameHash, qkNameHash("crate"));
    EXPECT_EQ(r1.flags, 0u);
    EXPECT_EQ(r1.room, 0u);
    EXPECT_EQ(r1.position[0], -7.5f);
    EXPECT_EQ(r1.scale[2], 3.0f);
    EXPECT_EQ(r1.rotation[3], 0.5f);
    EXPECT_EQ(f.referenceGroups[1].count, 0);
    // A group of zero references keeps a null record pointer and no block.
    EXPECT_EQ(f.referenceGroups[1].records, nullptr);
    EXPECT_EQ(f.referenceGroups[2].ownerHash, qkNameHash("barrel"));
    EXPECT_EQ(f.referenceGroups[2].records[0].sourceNameHash, qkNameHash("barrel"));
}

TEST_P(WorldFile, DamagedNodeReferencesStopTheLoad)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldFileBuilder&)> body;
        bool binaryOnly = false; // text reads a word as a number without a type error
    };
    // Each body replaces one count or value of an otherwise valid node-reference chunk placed
    // after the sector.
    const Case cases[] = {
        {"group count beyond the data", [](WorldFileBuilder& b) { b.Tag(kNodeReferencesTag).Int(1000000); }},
        {"negative group count", [](WorldFileBuilder& b) { b.Tag(kNodeReferencesTag).Int(-1); }},
        {"reference count beyond the data", [](WorldFileBuilder& b)
         { b.Tag(kNodeReferencesTag).Int(1).Each([](TokenWriter& w) { w.Hex(1).Int(90000); }); }},
        {"negative reference count", [](WorldFileBuilder& b)
         { b.Tag(kNodeReferencesTag).Int(1).Each([](TokenWriter& w) { w.Hex(1).Int(-3); }); }},
        {"a word where a float belongs",
         [](WorldFileBuilder& b)
         {
             b.Tag(kNodeReferencesTag)
                 .Int(1)
                 .Each(
                     [](TokenWriter& w)
                     {
                         // This writes owner, count 1, target and flags, then a word where the
                         // first float belongs. The trailing zeros give the reader enough values,
                         // so only the type mismatch can stop it.
                         w.Hex(1).Int(1).Hex(2).Int(0).String("oops");
                         for (int i = 0; i < 20; ++i)
                             w.Int(0);
                     });
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.binaryOnly && Text())
            continue;
        TearDown();
        SetUp();
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({}).NoNodes();
        c.body(b);
        b.End();
        // Each damaged chunk must log exactly one line naming the world.
        EXPECT_EQ(LoadCountingLogLines(b.Form(Text())), 1);
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
    }
    // Cut anywhere inside the chunk, what was read is kept whole and given back with the world.
    WorldNodeReferenceDesc r;
    r.room = "Hall";
    WorldFileBuilder whole;
    whole.Header().Settings({}).SectorHead({}).NoNodes();
    // This is the offset where the node-reference chunk will begin, taken one byte earlier in the
    // text form, so the first cut also falls just before the chunk.
    const size_t chunkAt = whole.Form(Text()).size() - (Text() ? 1 : 0);
    whole.NodeReferences(kNodeReferencesTag, {{1u, {r, r, r}}}).End();
    const std::vector<uint8_t> bytes = whole.Form(Text());
    // Cuts step three bytes at a time from the chunk start up to four bytes before the end. After
    // any cut, no kept group may report more than the three references written.
    for (size_t keep = chunkAt; keep + 4 < bytes.size(); keep += 3)
    {
        SCOPED_TRACE(keep);
        TearDown();
        SetUp();
        Load(WorldFileBuilder::Truncated(bytes, keep));
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
        for (int32_t g = 0; g < world->fileState.referenceGroupCount; ++g)
            EXPECT_LE(world->fileState.referenceGroups[g].count, 3);
    }
}

// Nodes offered entity data, in order; "first" takes it.
std::vector<uint32_t> sOfferedTo;
// The world calls this acceptor for each node it offers entity data. Returning true ends the offer
// there. It records each node and fails the test for any stage other than 0.
bool TakeAtFirst(CFWorldNode* node, EntityDataObject*, int32_t stage)
{
    EXPECT_EQ(stage, 0);
    sOfferedTo.push_back(node->NameHash());
    return node->NameHash() == qkNameHash("first");
}

TEST_P(WorldFile, EntityDataFindsItsAnchorAndIsTakenByAnAncestor)
{
    WorldFileBuilder b;
    // After the sector head, 3 is the node total and 1 the number of top-level nodes. Each
    // DummyNode with its children flag set is followed by its child count.
    b.Header().Settings({}).SectorHead({}).Int(3).Int(1);
    b.DummyNode("first", 1).Int(1).DummyNode("child", 1).Int(1).DummyNode("leaf", 0).End();
    ASSERT_GT(Load(b.Form(Text())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);
    // Three objects: anchored at the leaf, at no node, at a name no node has.
    WorldFileState& f = world->fileState;
    const uint32_t anchors[] = {qkNameHash("leaf"), 0, qkNameHash("nowhere")};
    // The entity data is put in by hand after the load, so only the stage pass can place it. Name
    // hashes 1, 2 and 3 keep the entries in rising order.
    f.entityData = new EntityDataEntry[3];
    f.entityDataCount = 3;
    for (int i = 0; i < 3; ++i)
    {
        auto* o = new EntityDataObject();
        o->nameHash = uint32_t(i + 1);
        o->anchorHash = anchors[i];
        f.entityData[i] = {o->nameHash, o};
    }
    sOfferedTo.clear();
    SetEntityDataAcceptor(TakeAtFirst);
    world->currentStage = 0;
    // Stage initialisation starts at stage 0 on the first sector with the pre-pass not yet done. A
    // budget of 0 lets one call run to its end.
    world->stageCursor = world->sectorHead;
    f.prePassDone = 0;
    world->loadBudgetMs = 0.0f;
    EXPECT_EQ(world->RunStageInitialisation(), 1);
    SetEntityDataAcceptor(nullptr);
    // Offered up the chain until one takes it, and only at stage 0.
    EXPECT_EQ(sOfferedTo,
              (std::vector<uint32_t>{qkNameHash("leaf"), qkNameHash("child"), qkNameHash("first")}));
    EntityDataObject* leaf = f.entityData[0].object;
    ASSERT_NE(leaf->anchor, nullptr);
    EXPECT_EQ(leaf->anchor->NameHash(), qkNameHash("leaf"));
    ASSERT_NE(leaf->holder, nullptr);
    EXPECT_EQ(leaf->holder->NameHash(), qkNameHash("first"));
    // An object anchored at hash 0, or at a name no node has, gets neither an anchor nor a holder,
    // and it is offered to no node.
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_EQ(f.entityData[i].object->anchor, nullptr);
        EXPECT_EQ(f.entityData[i].object->holder, nullptr);
    }
}

TEST_P(WorldFile, DummyNodesBuildTheSectorHierarchy)
{
    WorldFileBuilder b;
    // The node total is 3 and there are 2 top-level nodes. First has one child, and second has its
    // children flag set with a count of 0.
    b.Header().Settings({}).SectorHead({}).Int(3).Int(2);
    b.DummyNode("first", 1).Int(1).DummyNode("child", 0);
    b.DummyNode("second", 1).Int(0); // children flag set, but a count of 0: no children
    b.End();
    ASSERT_GT(Load(b.Form(Text())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);
    Sector* s = world->sectorHead->sector;
    EXPECT_EQ(s->nodeCount, 3);
    CFWorldNode* root = s->RootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->NameHash(), qkNameHash("first"));
    CFWorldNode* second = CFWorldNode::FromLink(root->NextSibling());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->NameHash(), qkNameHash("second"));
    EXPECT_EQ(CFWorldNode::FromLink(second->NextSibling()), root); // a ring of two
    CFWorldNode* child = CFWorldNode::FromLink(root->FirstChild());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->NameHash(), qkNameHash("child"));
    EXPECT_EQ(CFWorldNode::FromLink(second->FirstChild()), nullptr);
}

TEST_P(WorldFile, SlicedAndWholeLoadsAgree)
{
    WorldFileBuilder b;
    b.Header()
        .Settings({})
        .Tag("skipme")
        .Tag(kEntityDataTag)
        .Int(1)
        .Each([](TokenWriter& w) { w.String("one").String("<noentclass>"); });
    for (const char* name : {"World", "north", "south", "east"})
    {
        WorldSectorDesc d;
        d.name = name;
        // The length of each name makes settingK differ per sector, so a sector read in the wrong
        // order changes the summary.
        d.settingK = int32_t(strlen(name));
        b.SectorHead(d).NoNodes();
    }
    b.End();
    auto summary = [&]
    {
        std::vector<std::string> out;
        for (Sector* s : Sectors())
            out.push_back(std::string(s->name) + ":" + std::to_string(s->flags) + ":" +
                          std::to_string(s->settingK));
        // The entity-data count shows the earlier chunks were read in the sliced load too.
        out.push_back("data" + std::to_string(world->fileState.entityDataCount));
        return out;
    };
    ASSERT_EQ(Load(b.Form(Text())), 1); // budget 0: one call
    const auto whole = summary();
    TearDown();
    SetUp();
    world->loadBudgetMs = 1e-9f; // spent after every chunk
    const int calls = Load(b.Form(Text()));
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 9); // at least one chunk per call
    EXPECT_EQ(summary(), whole);
    // Four sectors plus the entity-data line, so two empty summaries cannot pass by matching each
    // other.
    EXPECT_EQ(whole.size(), 5u);
}

TEST_P(WorldFile, DamagedFilesStopWithOneLogLine)
{
    WorldSettingsDesc settings;
    settings.records[0] = 1;
    settings.records[1] = 1;
    settings.records[2] = 1;
    WorldFileBuilder good;
    good.Header()
        .Settings(settings)
        .Tag(kEntityDataTag)
        .Int(1)
        .Each([](TokenWriter& w) { w.String("one").String("<noentclass>"); });
    // The good file uses each sized block exactly once, with one entity record, one batch of one
    // sprite and one node. Every cut therefore fails for lack of data.
    good.SectorHead({}, 1).SpriteBatch(1).Int(1).Int(1).DummyNode("n", 0).End();
    const std::vector<uint8_t> bytes = good.Form(Text());
    ASSERT_GT(Load(bytes), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);

    // Every cut before the end tag: stopped, with one line and its reason.
    const size_t endTag = Text() ? bytes.size() - 5 : bytes.size() - 5;
    // The text form is cut at every third byte and the binary form at every byte.
    for (size_t keep = 0; keep < endTag; keep += (Text() ? 3 : 1))
    {
        SCOPED_TRACE(keep);
        TearDown();
        SetUp();
        const int lines = LoadCountingLogLines(WorldFileBuilder::Truncated(bytes, keep));
        EXPECT_EQ(world->worldStream.loadState, 2);
        // A cut inside the header can leave no readable version, and the file is then refused at
        // open. Only cuts that keep version 221 must record a failure and log exactly one line.
        if (world->worldStream.version == 221)
        {
            EXPECT_NE(world->fileState.failure, nullptr);
            EXPECT_EQ(lines, 1);
        }
    }
}

TEST_P(WorldFile, CountsBeyondTheDataAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldFileBuilder&)> body;
    };
    const Case cases[] = {
        {"entity-data count", [](WorldFileBuilder& b) { b.Tag(kEntityDataTag).Int(1000000); }},
        {"negative entity-data count", [](WorldFileBuilder& b) { b.Tag(kEntityDataTag).Int(-1); }},
        {"node count", [](WorldFileBuilder& b) { b.SectorHead({}).Int(5).Int(900000); }},
        {"negative node total", [](WorldFileBuilder& b) { b.SectorHead({}).Int(-2); }},
        {"sprite batches without a block", [](WorldFileBuilder& b) { b.SectorHead({}, 1).SpriteBatch(1); }},
        {"typed node without its reader",
         [](WorldFileBuilder& b)
         {
             // A node typed light has no reader here. The load must stop on it rather than skip
             // it, since its record length is unknown.
             b.SectorHead({}).Int(1).Int(1).Each(
                 [](TokenWriter& w)
                 { w.String("light").String("n").String("").Int(0).Int(0).String("<noentclass>"); });
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WorldFileBuilder b;
        b.Header().Settings({});
        c.body(b);
        b.NoNodes().End();
        EXPECT_EQ(LoadCountingLogLines(b.Form(Text())), 1);
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
    }
}

// The entity-class chunk reads records until its terminator: data that ends first stops the load, in
// the text form too, where reads past the end give empty words and no type error.
TEST_P(WorldFile, EntityClassChunkCutBeforeItsTerminatorStops)
{
    // Zero, one or two records are written with no terminator, so the file simply ends after them.
    for (int records : {0, 1, 2})
    {
        SCOPED_TRACE(records);
        TearDown();
        SetUp();
        WorldFileBuilder b;
        b.Header().Settings({}).Tag(kEntityClassesTag);
        for (int i = 0; i < records; ++i)
            b.Each([](TokenWriter& w) { w.EntityClassRecord("Thing", 0, "", 0, 0); });
        EXPECT_EQ(LoadCountingLogLines(b.Form(Text())), 1);
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
    }
}

TEST_P(WorldFile, ChildrenNestAtMost64Deep)
{
    for (int depth : {64, 65})
    {
        SCOPED_TRACE(depth);
        TearDown();
        SetUp();
        WorldFileBuilder b;
        // This builds a chain of depth nodes, each the only child of the one before; the last has
        // its children flag and count at 0.
        b.Header().Settings({}).SectorHead({}).Int(depth).Int(1);
        for (int i = 0; i < depth; ++i)
            b.DummyNode(("n" + std::to_string(i)).c_str(), i + 1 < depth ? 1 : 0).Int(i + 1 < depth ? 1 : 0);
        b.End();
        Load(b.Form(Text()));
        // Sixty-four levels load. A sixty-fifth level stops the load with a failure.
        EXPECT_EQ(world->fileState.failure == nullptr, depth == 64);
    }
}

// Every WorldFile test runs once per form, named Binary for false and Text for true.
INSTANTIATE_TEST_SUITE_P(Forms, WorldFile, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Text" : "Binary"; });

} // namespace

// Binary only: the builder's binary bytes are patched in place.
TEST(WorldFileBinary, InvalidTypeByteStopsTheLoad)
{
    ConfigStore::Create();
    WorldFileBuilder b;
    b.Header().Settings({}).SectorHead({}).NoNodes().End();
    std::vector<uint8_t> bytes = b.Binary();
    CFMode_World w;
    // The first value after the header's fixed part: the settings tag's type byte.
    WorldFileBuilder head;
    // The length of a header-only binary file is the offset of the first byte after the header's
    // fixed part.
    head.Header();
    // That byte is replaced with 0x09, which this test expects no reader to accept as a type.
    bytes = WorldFileBuilder::WithByte(bytes, head.Binary().size(), 0x09);
    ASSERT_EQ(w.OpenWorldFile(bytes.data(), bytes.size(), 0), 1);
    // The first chunk read must end reading, with a failure recorded and no sector read.
    EXPECT_EQ(w.ReadWorldChunks(), 1);
    EXPECT_EQ(w.worldStream.loadState, 2);
    EXPECT_NE(w.fileState.failure, nullptr);
    ConfigStore::Destroy();
}
