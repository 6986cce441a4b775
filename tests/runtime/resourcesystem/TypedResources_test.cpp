// Typed resources: construction flags, binding each class to package records, animated textures,
// owned render targets, sample names with ".wav", data files, custom get-or-create and the factories.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "display/qdTextureImage.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/CFSoundPatchResource.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "runtime/resourcesystem/PackageRecords.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "runtime/resourcesystem/StereoscopyMaterials.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

namespace
{
// Plain records for the types whose own handlers belong to other layers.
QkResourceRecord* PlainLoad(QkPackage*, const char*, uint32_t, int*, void*)
{
    // Gives back an empty record whatever the entry's bytes are, so any package entry of a plain
    // type produces a findable record.
    return new QkResourceRecord();
}
int PlainRelease(QkResourceRecord* record)
{
    // Frees what PlainLoad allocated; the handler reports success by returning 1.
    delete record;
    return 1;
}
// These types get the plain handlers in SetUp, and TearDown clears them again.
constexpr int kPlainTypes[] = {2, 5, 12, 16, 21, 26};

std::string Tag(int type)
{
    // Unpacks the type's tag low byte first into the four-character string that
    // PackageBuilder::Add takes as an entry type.
    uint32_t t = qkResourceTypeTag(type);
    return std::string{char(t & 0xFF), char(t >> 8), char(t >> 16), char(t >> 24)};
}

std::vector<uint8_t> TargetImage(uint16_t w, uint16_t h, uint8_t colourBits)
{
    // An 84-byte render-target image. The word at 60 has its top bit set for a fixed size, width
    // and height sit at 64 and 66, colour bits at 68, and a float depth at 76.
    std::vector<uint8_t> image(84, 0);
    uint32_t fixed = 0x80000000u; // a fixed size, not relative to the display
    std::memcpy(&image[60], &fixed, 4);
    std::memcpy(&image[64], &w, 2);
    std::memcpy(&image[66], &h, 2);
    image[68] = colourBits;
    image[70] = 255, image[73] = 200;
    image[75] = 1;
    const float depth = 1.0f;
    std::memcpy(&image[76], &depth, 4);
    return image;
}

int CountEvents(int, CFResource*, CFResource*, void* user)
{
    // Counts each time it is called into the int that user points to, so a test can see how many
    // callbacks fired.
    ++*static_cast<int*>(user);
    return 0;
}

class TypedResourceTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        // The display comes up first. The warehouse is created before the manager, and entry is
        // the package entry every Bind searches.
        NullDisplayTest::SetUp();
        qkSetLanguage(1);
        for (int type : kPlainTypes)
        {
            qkSetResourceLoadHandler(type, PlainLoad);
            qkSetResourceReleaseHandler(type, PlainRelease);
        }
        ResWarehouse::Create(16, 1);
        manager = ResourceManager::CreateWith(64, 4);
        entry.flags = PKG_IN_USE | PKG_NO_CONTEXT_NEEDED;
        entry.nameHash = qkNameHash("pack");
    }
    void TearDown() override
    {
        // The manager and warehouse are destroyed first so that resources give up their records.
        // Each tracked record is then released until the kernel no longer finds it, before the
        // package bytes are freed and the table is cleared.
        ResourceManager::Destroy();
        ResWarehouse::Destroy();
        // Records stay with the kernel until released: the package handler does this on unload.
        for (auto [hash, type] : tracked)
            while (QkResourceRecord* r = qkFindResource(hash, type, 0))
            {
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
        package.reset();
        qkClearResources();
        for (int type : kPlainTypes)
        {
            qkSetResourceLoadHandler(type, nullptr);
            qkSetResourceReleaseHandler(type, nullptr);
        }
        NullDisplayTest::TearDown();
    }
    void Load(const PackageBuilder& b)
    {
        package = LoadPackageFromBytes(b.Build(), "typed.pc");
        ASSERT_EQ(package->status, QK_PAK_OK);
        // Processing "PAKLOADED" enters the package's records into the kernel table. Pointing
        // entry.context at the package makes later binds search it.
        qkProcessPackage(package->package, "PAKLOADED");
        entry.context = package->package;
    }
    // Registers the resource as unshared and tries to bind it against entry. In these tests the
    // result is 1 when the resource is bound and 0 when it is not.
    int Bind(CFResource* r) { return manager->TryBind(manager->Register(r, false, false), &entry); }

    // Each pair recorded here is released in TearDown.
    void Track(uint32_t hash, int type) { tracked.push_back({hash, type}); }

    ResourceManager* manager = nullptr;
    std::vector<std::pair<uint32_t, int>> tracked;
    PackageEntry entry;
    std::unique_ptr<LoadedPackage> package;
};
} // namespace

TEST(TypedResourceConstruction, FlagsTypesAndDefaults)
{
    const uint32_t h = qkNameHash("thing");
    struct Case
    {
        const char* what;
        std::unique_ptr<CFResource> r;
        int type;
        uint32_t flags;
    };
    // Each class fixes its own type and flags at construction. The two built from "thing" hash
    // that name, so every case is checked against h. Reference counts start at 1.
    Case cases[] = {
        {"texture", std::make_unique<CFTextureResource>(7, h), 0, 0x13084},
        {"string table", std::make_unique<CFStringTableResource>(7, h), 4, 0x13184},
        {"splash by name", std::make_unique<CFSplashResource>(7, "thing"), 5, 0x13004},
        {"sound patch", std::make_unique<CFSoundPatchResource>(7, h), 12, 0x13084},
        {"material", std::make_unique<CFMaterialResource>(7, h), 16, 0x13084},
        {"render target", std::make_unique<CFRenderTargetResource>(7, h), 20, 0x13084},
        {"anim tree", std::make_unique<CFAnimTreeResource>(7, h), 21, 0x13084},
        {"properties", std::make_unique<CFPropertiesResource>(7, h), 26, 0x13084},
        {"data keeps its package", std::make_unique<CFDataResource>(7, h), 38, 0x13080},
        {"data by name", std::make_unique<CFDataResource>(7, "thing"), 38, 0x13000},
        {"anim data", std::make_unique<CFAnimDataResource>(7, h), 39, 0x13180},
        {"custom", std::make_unique<CFCustomResource>(7, h, 27), 27, 0x130A4},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.r->m_type, c.type) << c.what;
        EXPECT_EQ(c.r->m_flags, c.flags) << c.what;
        EXPECT_EQ(c.r->m_nameHash, h) << c.what;
        EXPECT_EQ(c.r->m_refs, 1) << c.what;
        // m_package keeps the given 7 unless the flags carry RESF_NO_PACKAGE, in which case it is
        // RES_NO_PACKAGE.
        EXPECT_EQ(c.r->m_package, (c.flags & RESF_NO_PACKAGE) ? RES_NO_PACKAGE : 7u) << c.what;
    }
    CFSoundPatchResource s(7, h);
    EXPECT_EQ(s.m_settingA, 900000.0f);
    EXPECT_EQ(s.m_settingB, 1000000.0f);
    EXPECT_EQ(s.m_indexA, 255);
    EXPECT_EQ(s.m_indexB, 255);
    EXPECT_EQ(s.m_voice, -1);
    // Emptied first so the check shows that constructing a string table is what sets "NO STRING".
    CFStringTableResource::s_missingString = "";
    CFStringTableResource st(7, h);
    EXPECT_STREQ(CFStringTableResource::s_missingString, "NO STRING");
}

TEST_F(TypedResourceTest, EachClassBindsToItsRecord)
{
    const uint32_t kPresent = qkNameHash("present");
    std::vector<uint8_t> bytes(16, 1);
    PackageBuilder b(16);
    // The same hash is entered under four plain types, giving one record per type, each tracked
    // for TearDown.
    for (int type : {5, 16, 21, 26})
    {
        b.Add(kPresent, Tag(type).c_str(), bytes);
        Track(kPresent, type);
    }
    Load(b);
    struct Case
    {
        const char* what;
        std::function<CFRecordResource*(uint32_t)> make;
        int type;
    };
    const Case cases[] = {
        {"splash", [](uint32_t) { return new CFSplashResource(0, "present"); }, 5},
        {"material", [](uint32_t hash) { return new CFMaterialResource(0, hash); }, 16},
        {"anim tree", [](uint32_t hash) { return new CFAnimTreeResource(0, hash); }, 21},
        {"properties", [](uint32_t hash) { return new CFPropertiesResource(0, hash); }, 26},
    };
    for (const Case& c : cases)
    {
        CFRecordResource* found = c.make(kPresent);
        EXPECT_EQ(Bind(found), 1) << c.what;
        ASSERT_NE(found->Record(), nullptr) << c.what;
        EXPECT_EQ(found->Record(), qkFindResource(kPresent, c.type, 0)) << c.what;
        // A clone carries the record along.
        auto* clone = static_cast<CFRecordResource*>(found->Clone(nullptr));
        EXPECT_EQ(clone->Record(), found->Record()) << c.what;
        EXPECT_EQ(clone->m_type, c.type) << c.what;
        clone->Release();
        found->Release();

        // A hash with no package entry leaves Bind at 0 and the record null.
        CFRecordResource* missing = c.make(qkNameHash("absent"));
        if (c.type == 5)
            missing->SetName("absent", true, false);
        EXPECT_EQ(Bind(missing), 0) << c.what;
        EXPECT_EQ(missing->Record(), nullptr) << c.what;
        missing->Release();
    }
}

TEST_F(TypedResourceTest, AnimatedTextureShowsWhiteForAMissingFrame)
{
    const uint32_t f0 = qkNameHash("frame0"), f1 = qkNameHash("frame1"), f2 = qkNameHash("frame2");
    Load(PackageBuilder(16)
             .Add(f0, "TEXR", TextureImage({.format = 1, .width = 8, .height = 4}))
             .Add(f2, "TEXR", TextureImage({.format = 1, .width = 8, .height = 4})));
    const uint32_t frames[] = {f0, f1, f2};
    Track(f0, 0);
    Track(f2, 0);

    auto* packaged = new CFTextureResource(0, f0);
    // With the entry's package set, a frame missing from the package is answered with the white
    // texture rather than left empty.
    packaged->SetPackage(entry.nameHash, RES_NO_PACKAGE, false, false);
    packaged->SetFrames(frames, 3);
    ASSERT_EQ(Bind(packaged), 1);
    // There is one texture slot per frame. Width and height come from the bound frames, which are
    // all 8x4 here.
    ASSERT_EQ(packaged->m_textures.size(), 3u);
    EXPECT_EQ(packaged->Texture(0), qkFindResource(f0, 0, 0));
    EXPECT_EQ(packaged->Texture(1), qdGetWhiteTexture());
    EXPECT_EQ(packaged->Texture(2), qkFindResource(f2, 0, 0));
    EXPECT_EQ(packaged->m_width, 8);
    EXPECT_EQ(packaged->m_height, 4);
    auto* clone = static_cast<CFTextureResource*>(packaged->Clone(nullptr));
    EXPECT_EQ(clone->m_frameCount, 3u);
    // The clone copies the frame count and the texture list itself.
    EXPECT_EQ(clone->m_textures, packaged->m_textures);
    clone->Release();
    packaged->Release();

    // Without a package the frame stays empty, and a missing first frame fails the bind.
    auto* loose = new CFTextureResource(0, f0);
    // Without a package the bind still succeeds, because the first frame exists; the missing
    // middle frame stays null.
    loose->SetFrames(frames, 3);
    ASSERT_EQ(Bind(loose), 1);
    EXPECT_EQ(loose->Texture(1), nullptr);
    loose->Release();
    auto* noFirst = new CFTextureResource(0, f1);
    // When the first frame is missing, the bind returns 0 even though a later frame exists.
    EXPECT_EQ(Bind(noFirst), 0);
    noFirst->Release();
}

// Two packages hold the same texture. A texture resource bound to the first one's record hears that record
// go when the first package is withdrawn and lets go of it; the record itself lives on with the second.
TEST_F(TypedResourceTest, ATextureWhosePackageGoesLetsGoOfIt)
{
    const uint32_t kPanel = qkNameHash("panel");
    Load(PackageBuilder(16).Add(kPanel, "TEXR", TextureImage({.format = 1, .width = 8, .height = 4})));
    std::unique_ptr<LoadedPackage> second =
        LoadPackageFromBytes(PackageBuilder(16).Add(kPanel, "TEXR", TextureImage({.format = 1, .width = 4, .height = 4})).Build(),
                             "second.pc");
    ASSERT_EQ(second->status, QK_PAK_OK);
    qkProcessPackage(second->package, "PAKLOADED");
    // Publishing gives each package its list of records. The first list holds the single "panel"
    // texture.
    PackageRecords* first = PublishPackageResources(package->package);
    PackageRecords* other = PublishPackageResources(second->package);
    ASSERT_EQ(PackageRecordCount(first), 1u);

    auto* texture = new CFTextureResource(0, kPanel);
    ASSERT_EQ(Bind(texture), 1);
    ASSERT_EQ(texture->m_textures.size(), 1u);
    // The texture bound to the first package's 8-wide image, not the second package's 4-wide one.
    EXPECT_EQ(texture->m_width, 8);
    QkResourceRecord* shared = qkFindResource(kPanel, 0, 0);
    ASSERT_NE(shared, nullptr);
    WithdrawPackageResources(first);
    EXPECT_FALSE(texture->Loaded());
    EXPECT_TRUE(texture->m_textures.empty());
    // The second package dropped its own copy when it loaded and shares the first one's record: the record
    // passes to it rather than being freed under it.
    EXPECT_EQ(qkFindResource(kPanel, 0, 0), shared);
    EXPECT_EQ(PackageRecordCount(other), 1u);
    texture->Release();
    // The second package's records are withdrawn before its bytes are freed by reset.
    WithdrawPackageResources(other);
    second.reset();
}

TEST_F(TypedResourceTest, RenderTargetWithOwnFlagOwnsANewOne)
{
    const uint32_t kTarget = qkNameHash("target");
    Load(PackageBuilder(16).Add(kTarget, Tag(QD_RES_RENDER_TARGET).c_str(), TargetImage(100, 50, 32)));
    Track(kTarget, QD_RES_RENDER_TARGET);
    // This is the target the package record itself made; a plain bind is expected to share it.
    RenderTarget* found = qdRenderTargetOfRecord(qkFindResource(kTarget, QD_RES_RENDER_TARGET, 0));
    ASSERT_NE(found, nullptr);

    auto* shared = new CFRenderTargetResource(0, kTarget);
    ASSERT_EQ(Bind(shared), 1);
    EXPECT_EQ(shared->m_target, found);

    const uint32_t before = qdRenderTargetCount();
    auto* owning = new CFRenderTargetResource(0, kTarget);
    owning->m_flags |= RESF_OWN_RENDER_TARGET;
    ASSERT_EQ(Bind(owning), 1);
    ASSERT_NE(owning->m_target, nullptr);
    EXPECT_NE(owning->m_target, found);
    EXPECT_EQ(qdRenderTargetCount(), before + 1);
    uint16_t w = 0, h = 0;
    uint8_t colour = 0, depth = 0;
    qdGetRenderTargetInfo(owning->m_target, &w, &h, &colour, &depth, nullptr, nullptr);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(colour, found->colourBits);
    EXPECT_EQ(depth, found->depthBits);
    EXPECT_EQ(owning->m_width, 100);
    owning->Release(); // its own target goes with it
    EXPECT_EQ(qdRenderTargetCount(), before);
    shared->Release();
}

TEST_F(TypedResourceTest, SoundPatchFindsSamplesUnderTheirWavName)
{
    // A sample is stored under the hash of ".wav" chained onto the name's hash. Binding "boom"
    // therefore finds kWav, while "plain" is stored under its own hash.
    const uint32_t kBoom = qkNameHash("boom"), kWav = qkStrCrc32(".wav", kBoom);
    const uint32_t kPlain = qkNameHash("plain"), kPatch = qkNameHash("patch");
    std::vector<uint8_t> bytes(8, 3);
    Load(PackageBuilder(16).Add(kWav, "SAMP", bytes).Add(kPlain, "SAMP", bytes));
    Track(kWav, 2);
    Track(kPlain, 2);
    // Old-style patches are not fixed up with their package: the audio layer enters them itself.
    QkResourceRecord patch;
    // A stack record, marked not owned and added by hand. It is released at the end of the test,
    // before it goes out of scope.
    patch.nameHash = kPatch;
    patch.type = QK_RES_SOUNDPATCHOLD;
    patch.flags = QK_RESF_NOT_OWNED;
    qkAddResource(&patch, 0, 0, 0);
    struct Case
    {
        uint32_t hash;
        bool sample, patch;
    } cases[] = {{kBoom, true, false}, {kPlain, true, false}, {kPatch, false, true}, {qkNameHash("x"), false, false}};
    for (const Case& c : cases)
    {
        auto* r = new CFSoundPatchResource(0, c.hash);
        // The two samples bind by name, the old-style patch binds as a patch, and an unknown name
        // binds nothing and returns 0.
        EXPECT_EQ(Bind(r), c.sample || c.patch ? 1 : 0) << c.hash;
        EXPECT_EQ(r->m_sample != nullptr, c.sample) << c.hash;
        EXPECT_EQ(r->m_patch != nullptr, c.patch) << c.hash;
        r->Release();
    }
    // Binding "boom" picks exactly the record stored under kWav.
    EXPECT_EQ(qkFindResource(kWav, 2, 0), [&] {
        auto* r = new CFSoundPatchResource(0, kBoom);
        Bind(r);
        QkResourceRecord* s = r->m_sample;
        r->Release();
        return s;
    }());

    // A sound flagged to play at once starts when its sample binds; a patch is not the sampler's.
    static std::vector<QkResourceRecord*> started;
    started.clear();
    SetSoundPatchStart([](QkResourceRecord* sample) -> int32_t {
        started.push_back(sample);
        // The value returned becomes the resource's m_voice and marks it as playing.
        return 5;
    });
    struct Start
    {
        uint32_t hash, flags;
        size_t starts;
        int32_t voice;
    } starts[] = {{kPlain, SOUND_PATCH_PLAY_ON_BIND, 1, 5}, {kPlain, 0, 0, -1}, {kPatch, SOUND_PATCH_PLAY_ON_BIND, 0, -1}};
    for (const Start& c : starts)
    {
        started.clear();
        auto* r = new CFSoundPatchResource(0, c.hash);
        r->m_playFlags = c.flags;
        Bind(r);
        EXPECT_EQ(started.size(), c.starts) << c.hash << "/" << c.flags;
        EXPECT_EQ(r->m_voice, c.voice);
        EXPECT_EQ((r->m_playFlags & SOUND_PATCH_PLAYING) != 0, c.voice >= 0);
        r->Release();
    }
    SetSoundPatchStart(nullptr);
    qkReleaseResource(&patch);
}

TEST_F(TypedResourceTest, WorldFileIsReadIntoItsOwnBuffer)
{
    const std::vector<uint8_t> world = PackageBuilder::Pattern(300, 9);
    Load(PackageBuilder(16).Add(qkNameHash("level1.fetm"), "CURV", world, true));
    // ForWorld appends ".fetm" to the world name before hashing, as the check on m_nameHash shows.
    CFDataResource* r = CFDataResource::ForWorld(entry.nameHash, "level1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_nameHash, qkNameHash("level1.fetm"));
    ASSERT_EQ(Bind(r), 1);
    ASSERT_EQ(r->Size(), world.size());
    EXPECT_EQ(std::vector<uint8_t>(r->Bytes(), r->Bytes() + r->Size()), world);
    auto* clone = static_cast<CFDataResource*>(r->Clone(nullptr));
    // The clone holds its own copy of the 300 bytes, so it stays readable after the original is
    // released.
    EXPECT_NE(clone->Bytes(), r->Bytes());
    r->Release();
    ASSERT_EQ(clone->Size(), world.size());
    EXPECT_EQ(clone->Bytes()[299], world[299]);
    clone->Release();

    // A world with no entry is still made, but it binds to nothing and has no bytes.
    CFDataResource* none = CFDataResource::ForWorld(entry.nameHash, "level2");
    EXPECT_EQ(Bind(none), 0);
    EXPECT_EQ(none->Bytes(), nullptr);
    none->Release();
    // A 300-character world name makes ForWorld refuse and return null.
    EXPECT_EQ(CFDataResource::ForWorld(0, std::string(300, 'a').c_str()), nullptr);
}

TEST_F(TypedResourceTest, GetOrCreateCustomSharesOneResource)
{
    struct Case
    {
        int type;
        bool custom;
    } cases[] = {{QK_RES_CUSTOM, false}, {40, true}, {27, true}};
    for (const Case& c : cases)
    {
        // Offsetting the hash by the type gives each case its own resource.
        const uint32_t hash = qkNameHash("custom") + uint32_t(c.type);
        int events = 0;
        ResourceCallback* a = manager->GetOrCreateCustom(CountEvents, &events, nullptr, 3, hash, c.type);
        ResourceCallback* b = manager->GetOrCreateCustom(CountEvents, &events, nullptr, 3, hash, c.type);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        // Two calls give two distinct callbacks on one shared resource, which then holds 2
        // references. Type QK_RES_CUSTOM yields a resource that is not a CFCustomResource, while
        // 40 and 27 yield CFCustomResource.
        ASSERT_EQ(a->resource, b->resource) << c.type;
        CFResource* r = a->resource;
        EXPECT_EQ(r->m_refs, 2) << c.type;
        EXPECT_EQ(dynamic_cast<CFCustomResource*>(r) != nullptr, c.custom) << c.type;
        EXPECT_EQ(r->m_flags & RESF_REGISTERED, RESF_REGISTERED);
        EXPECT_EQ(r->m_flags & RESF_SHARED, RESF_SHARED);
        int callbacks = 0;
        for (ResourceCallback* cb = r->m_callbacks; cb; cb = cb->next)
            ++callbacks;
        EXPECT_EQ(callbacks, 2) << c.type;
        // One notification reaches both callbacks, so events goes to 2. The two releases match the
        // two references.
        r->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
        EXPECT_EQ(events, 2);
        r->Release();
        r->Release();
    }
}

TEST_F(TypedResourceTest, CustomResourcesBindByType)
{
    const uint32_t kTex = qkNameHash("tex"), kScript = qkNameHash("script");
    Load(PackageBuilder(16).Add(kTex, "TEXR", TextureImage({})).Add(kScript, "SPLA", {1, 2, 3, 4}));
    Track(kTex, 0);
    Track(kScript, 5);
    // A custom resource of type 0 binds straight to the texture record.
    auto* tex = new CFCustomResource(0, kTex, 0);
    EXPECT_EQ(Bind(tex), 1);
    EXPECT_EQ(tex->m_data, qkFindResource(kTex, 0, 0));
    tex->Release();
    // With a package a missing texture is answered white, which does not count as loaded.
    auto* packagedMissing = new CFCustomResource(0, qkNameHash("gone"), 0);
    packagedMissing->SetPackage(entry.nameHash, RES_NO_PACKAGE, false, false);
    EXPECT_EQ(Bind(packagedMissing), 0);
    packagedMissing->Release();
    auto* other = new CFCustomResource(0, kScript, 5);
    EXPECT_EQ(Bind(other), 1);
    EXPECT_EQ(other->m_data, qkFindResource(kScript, 5, 0));
    other->Release();
    // A string table loads only once its data is given.
    auto* strings = new CFCustomResource(0, qkNameHash("st"), QK_RES_STRINGTABLE);
    EXPECT_EQ(Bind(strings), 0);
    strings->m_data = &entry;
    EXPECT_EQ(Bind(strings), 1);
    strings->Release();
}

TEST(TypedResourceFactories, SevenCallbacksReachTheStockRegistration)
{
    InitActionRegistries();
    RegisterTypedResourceFactories();
    RegisterStockActions();
    SetStockFactoryCallbacks(nullptr, 0);
    struct Case
    {
        uint32_t hash;
        int type;
    } cases[] = {{0x9D9C419D, 39}, {0xD4004675, 21}, {0x83EBBF40, 16}, {0x5E0AEE79, 0},
                 {0xC96EEA9F, 31},  {0x6CD4233D, 38}, {0x1FD34868, 4}};
    // Passed as metadata to each factory. The case that expects type 31 gets its type from this
    // value.
    const int32_t metadata = 31;
    for (const Case& c : cases)
    {
        FactoryCallback fn = FindFactoryCallback(c.hash);
        ASSERT_NE(fn, nullptr) << std::hex << c.hash;
        // The third argument becomes the resource's name hash, here 0x1234.
        auto* r = static_cast<CFResource*>(fn(&metadata, 5, 0x1234));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_type, c.type) << std::hex << c.hash;
        EXPECT_EQ(r->m_nameHash, 0x1234u);
        r->Release();
    }
    EXPECT_EQ(FindFactoryCallback(0xC96EEA9F)(nullptr, 5, 1), nullptr); // a custom type needs its metadata
    ShutdownActionRegistries();
}

namespace
{
struct BuiltObject
{
    std::string text;
};
// Counts objects given back through ReleaseObject; it is reset at the start of the properties
// test.
int g_propertiesReleased = 0;
void* ReadDescription(const uint8_t* description, uint32_t size)
{
    // The descriptions here are text up to a zero byte, never read past the image.
    const void* end = std::memchr(description, 0, size);
    return new BuiltObject{std::string(reinterpret_cast<const char*>(description),
                                       end ? static_cast<const uint8_t*>(end) - description : size)};
}
void ReleaseObject(void* object)
{
    ++g_propertiesReleased;
    delete static_cast<BuiltObject*>(object);
}

void PutWord(std::vector<uint8_t>& image, size_t at, uint32_t v)
{
    // Writes v in host byte order at the given offset.
    std::memcpy(&image[at], &v, 4);
}

// Four entries: two described, one without a description, one pointing past the image.
std::vector<uint8_t> PropertiesImage()
{
    // Words at 56 and 60 give the count (4) and the table offset (64), and each entry is 8 bytes.
    // Descriptions are appended after the 96-byte table: "door" at 96, then "lamp" at 101, as
    // "door" plus its zero byte takes 5 bytes. Entry 2 keeps offset 0, and entry 3 points at
    // 100000.
    std::vector<uint8_t> image(64 + 4 * 8, 0);
    PutWord(image, 56, 4);
    PutWord(image, 60, 64);
    const char* texts[] = {"door", "lamp"};
    for (int i = 0; i < 2; ++i)
    {
        PutWord(image, 64 + i * 8 + 4, uint32_t(image.size()));
        image.insert(image.end(), texts[i], texts[i] + std::strlen(texts[i]) + 1);
    }
    PutWord(image, 64 + 3 * 8 + 4, 100000);
    return image;
}
} // namespace

TEST_F(TypedResourceTest, PropertiesObjectsAreBuiltByTheFirstUserAndReleasedByTheLast)
{
    SetPropertiesObjectHooks(ReadDescription, ReleaseObject);
    g_propertiesReleased = 0;
    const uint32_t kProps = qkNameHash("pack");
    Load(PackageBuilder(16).Add(kProps, Tag(26).c_str(), PropertiesImage()));
    Track(kProps, 26);

    auto* first = new CFPropertiesResource(0, kProps);
    ASSERT_EQ(Bind(first), 1);
    // Binding builds every described object through ReadDescription. The count includes the two
    // entries that got no object.
    ASSERT_EQ(first->ObjectCount(), 4u);
    auto* door = static_cast<BuiltObject*>(first->Object(0));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->text, "door");
    EXPECT_EQ(static_cast<BuiltObject*>(first->Object(1))->text, "lamp");
    EXPECT_EQ(first->Object(2), nullptr); // no description
    EXPECT_EQ(first->Object(3), nullptr); // refused: outside the image
    // An index past the count also gives null.
    EXPECT_EQ(first->Object(4), nullptr);

    // A second user shares the objects; they go only with the last one.
    auto* clone = static_cast<CFPropertiesResource*>(first->Clone(nullptr));
    EXPECT_EQ(clone->Object(0), door);
    first->Release();
    EXPECT_EQ(g_propertiesReleased, 0);
    EXPECT_EQ(clone->Object(0), door);
    clone->Release();
    // The clone shares the same objects. They are given back only when the last user goes, one
    // release each for "door" and "lamp".
    EXPECT_EQ(g_propertiesReleased, 2);

    // Bound again, the objects are built afresh.
    auto* again = new CFPropertiesResource(0, kProps);
    ASSERT_EQ(Bind(again), 1);
    EXPECT_EQ(static_cast<BuiltObject*>(again->Object(1))->text, "lamp");
    again->Release();
    // A new bind builds fresh objects, and releasing it gives back two more, for 4 in all.
    EXPECT_EQ(g_propertiesReleased, 4);
    SetPropertiesObjectHooks(nullptr, nullptr);
}

TEST_F(TypedResourceTest, StereoscopyMaterialsComeAndGoWithTheSwitch)
{
    const uint32_t kClear = qkNameHash("mat_stock_specialclear");
    const uint32_t kPlain = qkNameHash("mat_stock_stereoscopy");
    const uint32_t kOscillating = qkNameHash("mat_stock_stereoscopy_oscillating");
    struct Case
    {
        bool clearHasData;
    };
    // The first pass has no special-clear material; the second binds one first.
    for (const Case c : {Case{false}, Case{true}})
    {
        CFMaterialResource* bound = nullptr;
        if (c.clearHasData)
        {
            Load(PackageBuilder(16).Add(kClear, Tag(16).c_str(), std::vector<uint8_t>(16, 1)));
            Track(kClear, 16);
            bound = new CFMaterialResource(RES_NO_PACKAGE, "mat_stock_specialclear");
            // Registered as shared, so SwitchOn finds this one instead of making another.
            manager->Register(bound, true, false);
            ASSERT_EQ(manager->TryBind(bound, &entry), 1);
        }
        StereoscopyMaterials s;
        EXPECT_FALSE(s.On());
        EXPECT_EQ(s.Current(false), nullptr);
        // SwitchOn makes the plain and oscillating materials as shared, package-less resources.
        // Current(true) picks the oscillating one.
        s.SwitchOn();
        ASSERT_TRUE(s.On());
        EXPECT_EQ(s.m_plain->m_nameHash, kPlain);
        EXPECT_EQ(s.m_oscillating->m_nameHash, kOscillating);
        EXPECT_EQ(s.m_plain->m_flags & RESF_NO_PACKAGE, uint32_t(RESF_NO_PACKAGE));
        EXPECT_EQ(s.Current(true), s.m_oscillating);
        EXPECT_EQ(s.Current(false), s.m_plain);
        EXPECT_EQ(manager->Find(kPlain, 16, RES_NO_PACKAGE, RES_FIND_SHARED_ONLY), s.m_plain);
        // SpecialClear is true only when the special-clear material has bound data.
        EXPECT_EQ(s.SpecialClear(), c.clearHasData);
        if (bound)
            EXPECT_EQ(s.m_specialClear, bound); // de-duplicated onto the one already there
        CFMaterialResource* first = s.m_plain;
        s.SwitchOn(); // on again: the same three
        EXPECT_EQ(s.m_plain, first);
        s.SwitchOff();
        EXPECT_FALSE(s.On());
        EXPECT_FALSE(s.SpecialClear());
        // SwitchOff drops the shared materials, so the manager no longer finds them.
        EXPECT_EQ(manager->Find(kPlain, 16, RES_NO_PACKAGE, RES_FIND_SHARED_ONLY), nullptr);
        if (bound)
            bound->Release();
    }
}
