// The static boot screen on a stepped clock with scripted package events and a fake any-button: when
// it fades out, when it ends, the loading underneath holding it, and skipping.
#include <gtest/gtest.h>

#include <vector>

#include <cstring>
#include <memory>
#include <string>

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/boot/BootLoadState.h"
#include "framework/data/FrameworkDataTypes.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "world/CFEntityClass.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "kernel/qkTimer.h"
#include "world/Sector.h"

using namespace tarsktech::framework::boot;

namespace
{
uint64_t g_bsTicks = 1000;
uint64_t BsFakeTicks()
{
    return g_bsTicks;
}
void BsAdvanceSeconds(float seconds)
{
    const double msPerTick = double(qkTicksToMilliseconds(1000000)) / 1000000.0;
    g_bsTicks += uint64_t(double(seconds) * 1000.0 / msPerTick + 0.5);
}

bool g_bsButton = false;
int32_t g_bsFadeFrames = 0; // a fade runs for this many queries
std::vector<int32_t> g_bsFades;
void BsStartFade(CFBehaviour*, int32_t direction)
{
    g_bsFades.push_back(direction);
    g_bsFadeFrames = 3;
}
bool BsFadeRunning(CFBehaviour*)
{
    return g_bsFadeFrames > 0 && g_bsFadeFrames--;
}
bool BsAnyButton(CFBehaviour*)
{
    return g_bsButton;
}

std::vector<int32_t> g_bsShown;
void BsOnShown(const FrameworkEvent* e, void*)
{
    g_bsShown.push_back(static_cast<const BootScreenShown*>(e)->screenId);
}

class StaticBootScreen : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        listener = CreateEventListener(2, 2);
        listener->Subscribe<BootScreenShown>(BsOnShown, nullptr);
        BootChannel->AddListener(listener, 0);
        SetBootStateTickSource(BsFakeTicks);
        BootStateHooks hooks;
        hooks.startFade = BsStartFade;
        hooks.fadeRunning = BsFadeRunning;
        hooks.anyButton = BsAnyButton;
        SetBootStateHooks(hooks);
        g_bsButton = false;
        g_bsFades.clear();
        g_bsShown.clear();
        g_bsFadeFrames = 0;
        sector = new Sector("screen", nullptr, nullptr);
        sector->package = reinterpret_cast<PackageEntry*>(&packageStandIn);
        state = new BootLoadState_Static(nullptr);
        state->sector = sector;
        state->controller = reinterpret_cast<CFBehaviour*>(&packageStandIn); // any non-null controller
    }
    void TearDown() override
    {
        delete state;
        sector->package = nullptr;
        delete sector;
        SetBootStateHooks(BootStateHooks{});
        SetBootStateTickSource(nullptr);
        DestroyFrameworkEventChannels();
        DestroyEventListener(listener);
    }
    void Package(int32_t code)
    {
        PackageEventBlock block{};
        block.entry = sector->package;
        state->OnPackageEvent(code, block);
    }
    void Frame(float seconds = 0.1f)
    {
        state->Update();
        BsAdvanceSeconds(seconds);
        now += seconds;
    }
    // Frames until the screen starts to fade out; the time since the screen appeared.
    float UntilFadeOut(float limit = 30.0f)
    {
        const float start = now;
        while (g_bsFades.size() < 2 && now - start < limit)
        {
            Frame();
            if (state->flags & 0x1)
                continue;
        }
        return now - start;
    }
    void Enter(uint8_t sequenceFlags)
    {
        state->bootFlags = sequenceFlags;
        state->Start();
    }
    int packageStandIn = 0;
    Sector* sector = nullptr;
    BootLoadState_Static* state = nullptr;
    EventListener* listener = nullptr;
    float now = 0.0f;
};
} // namespace

TEST_F(StaticBootScreen, FadesOutAfterItsDurationFromAppearingAndEndsAfterTheUnload)
{
    Enter(0x1);
    EXPECT_EQ(state->active, 1u);
    EXPECT_NE(sector->flags & SECTOR_PACKAGE_WANTED, 0u);
    EXPECT_EQ(sector->flags & SECTOR_SHOWN, 0u);
    for (int32_t i = 0; i < 20; ++i) // the package takes 2 s: not counted
        Frame();
    Package(1);
    EXPECT_EQ(g_bsShown, std::vector<int32_t>{1});
    EXPECT_NE(sector->flags & SECTOR_SHOWN, 0u);
    const float shownFor = UntilFadeOut();
    EXPECT_NEAR(shownFor, 3.0f + 0.4f, 0.25f); // three fade frames and the timer restart
    EXPECT_EQ(g_bsFades, (std::vector<int32_t>{0, 1}));
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(sector->flags & SECTOR_PACKAGE_WANTED, 0u);
    Package(11);
    Frame(0.1f);
    EXPECT_EQ(state->active, 1u);
    Frame(0.15f);
    Frame(0.0f);
    EXPECT_EQ(state->active, 0u);
}

TEST_F(StaticBootScreen, TheLoadingUnderneathHoldsItUntilItsEnd)
{
    Enter(0x1 | 0x4);
    Package(9);
    for (int32_t i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(g_bsFades.size(), 1u); // past its duration, still up
    state->bootFlags |= 0x2;
    state->StepsDone();
    Frame();
    EXPECT_EQ(g_bsFades.size(), 2u); // the duration had passed: at once
}

TEST_F(StaticBootScreen, AButtonSkipsOnlyASkippableScreen)
{
    struct Case
    {
        bool skippable;
        size_t fadesAfterOneSecond;
    };
    for (const Case& c : {Case{true, 2u}, Case{false, 1u}})
    {
        g_bsFades.clear();
        state->active = 0;
        state->flags = 0;
        state->skippable = c.skippable;
        Enter(0x1);
        Package(1);
        g_bsButton = true;
        for (int32_t i = 0; i < 10; ++i)
            Frame();
        g_bsButton = false;
        EXPECT_EQ(g_bsFades.size(), c.fadesAfterOneSecond) << c.skippable;
    }
}

TEST_F(StaticBootScreen, WithoutASectorItNeverStarts)
{
    state->sector = nullptr;
    Enter(0x1);
    EXPECT_EQ(state->active, 0u);
    EXPECT_FALSE(state->IsRunning());
}

namespace
{
int g_bsImagePackage = 0;
std::vector<std::string> g_bsPackages; // "load <name>" and "release"
void* BsLoadPackage(const char* name, void*)
{
    g_bsPackages.push_back(std::string("load ") + name);
    return &g_bsImagePackage;
}
void BsReleasePackage(void* entry, void*)
{
    if (entry == &g_bsImagePackage)
        g_bsPackages.push_back("release");
}

constexpr uint32_t kStrapsType = 0x9E5FE636u;
constexpr uint32_t kStrapsSector = 0xFD5A27EEu;
constexpr uint32_t kStrapsPackage = 0x08A7447Du;

class StrapsWarning : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        SetBootStateTickSource(BsFakeTicks);
        BootStateHooks hooks;
        hooks.startFade = BsStartFade;
        hooks.fadeRunning = BsFadeRunning;
        hooks.anyButton = BsAnyButton;
        hooks.loadPackage = BsLoadPackage;
        hooks.releasePackage = BsReleasePackage;
        SetBootStateHooks(hooks);
        g_bsButton = false;
        g_bsFades.clear();
        g_bsPackages.clear();
        g_bsFadeFrames = 0;
        const int row = FindFrameworkTypeRow(kStrapsType);
        ASSERT_GE(row, 0);
        const TypeTableRecord& r = FrameworkTypeTable()[row];
        data = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
        ASSERT_NE(data, nullptr);
        data->SetDefaults(nullptr); // two images by default, a 5 s interval, 1 s and 20 s limits
        SetPackageName("StrapImages");
        sector = new Sector("straps", nullptr, nullptr);
        sector->package = reinterpret_cast<PackageEntry*>(&sectorPackage);
        static_cast<NodeReference*>(FrameworkDataParam(data, kStrapsSector))->nameHash = sector->nameHash;
        sectors.sectors[0] = sector;
        sectors.count = 1;
        overlay = std::make_unique<tarsktech::overlay::BehaviourTextureOverlay>(nullptr);
        state = new BootLoadState_StrapsWarning(nullptr);
        state->entityClass = data; // the state takes the reference
        state->imageOverlay = overlay.get();
        state->controller = reinterpret_cast<CFBehaviour*>(&sectorPackage); // any non-null controller
    }
    void TearDown() override
    {
        delete state; // the state holds the data's reference
        overlay.reset();
        sector->package = nullptr;
        delete sector;
        SetBootStateHooks(BootStateHooks{});
        SetBootStateTickSource(nullptr);
        DestroyFrameworkEventChannels();
    }
    void SetPackageName(const char* name)
    {
        char* at = ResourceRefName(FrameworkDataParam(data, kStrapsPackage), kParamFlagResourceNamed);
        ASSERT_NE(at, nullptr);
        std::memset(at, 0, kResourceRefNameSize);
        std::strncpy(at, name, kResourceRefNameSize - 1);
    }
    void Package(void* entry)
    {
        PackageEventBlock block{};
        block.entry = entry;
        state->OnPackageEvent(1, block);
    }
    // Begin, Start, both packages in and the fade-in run out: the first image shows from now.
    void Show()
    {
        state->Begin(sectors);
        state->bootFlags = 0x1;
        state->Start();
        Package(&g_bsImagePackage);
        Package(&sectorPackage);
        while (state->flags & 0x4)
            Frame(0.0f);
    }
    void Frame(float seconds)
    {
        state->Update();
        BsAdvanceSeconds(seconds);
    }
    int32_t ShownImage()
    {
        for (int32_t i = 0; i < state->imageCount; ++i)
            if (overlay->texture == state->images[i])
                return i + 1;
        return 0;
    }
    // Runs until the screen starts to fade out (or the limit), pressing the button from `pressAt`; the
    // time that took. Then runs the fade out.
    float UntilEnded(float pressAt, float limit = 30.0f)
    {
        float t = 0.0f;
        while (g_bsFades.size() < 2 && t < limit)
        {
            g_bsButton = t >= pressAt;
            Frame(0.1f);
            t += 0.1f;
        }
        g_bsButton = false;
        for (int32_t i = 0; i < 10 && state->active; ++i)
            Frame(0.1f);
        return t;
    }

    int sectorPackage = 0;
    CFEntityClass* data = nullptr;
    Sector* sector = nullptr;
    FrameworkSectors sectors = {};
    std::unique_ptr<tarsktech::overlay::BehaviourTextureOverlay> overlay;
    BootLoadState_StrapsWarning* state = nullptr;
};

TEST_F(StrapsWarning, CyclesItsImagesOnTheInterval)
{
    Show();
    EXPECT_EQ(g_bsPackages, std::vector<std::string>{"load packages/StrapImages"});
    EXPECT_EQ(state->imageCount, 2);
    EXPECT_NE(sector->flags & SECTOR_SHOWN, 0u);
    EXPECT_EQ(g_bsFades, std::vector<int32_t>{0});
    std::vector<int32_t> seen;
    for (int32_t tenth = 0; tenth <= 105; ++tenth)
    {
        Frame(0.1f);
        if (tenth % 50 == 5) // at 0.5, 5.5 and 10.5 s
            seen.push_back(ShownImage());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 1}));
}

TEST_F(StrapsWarning, AButtonEndsItOnlyAfterTheMinimumAndTheMaximumEndsItAnyway)
{
    struct Case
    {
        float pressAt;
        float endsBefore;
        float endsAfter;
    } cases[] = {
        {0.5f, 1.3f, 1.0f}, // held from 0.5 s: nothing until past the 1 s minimum
        {1.5f, 1.8f, 1.4f},
        {1000.0f, 20.5f, 19.9f}, // no button: the maximum
    };
    bool first = true;
    for (const Case& c : cases)
    {
        if (!first)
        {
            TearDown();
            SetUp();
        }
        first = false;
        Show();
        const float took = UntilEnded(c.pressAt);
        EXPECT_GT(took, c.endsAfter) << c.pressAt;
        EXPECT_LT(took, c.endsBefore) << c.pressAt;
        EXPECT_EQ(state->active, 0u);
        EXPECT_EQ(g_bsFades, (std::vector<int32_t>{0, 1}));
        EXPECT_NE(state->bootFlags & 0x2, 0);
        EXPECT_EQ(g_bsPackages.back(), "release");
        EXPECT_EQ(sector->flags & SECTOR_PACKAGE_WANTED, 0u);
        EXPECT_EQ(overlay->texture, nullptr);
    }
}

TEST_F(StrapsWarning, NeedsBothPackagesAndASafeName)
{
    state->Begin(sectors);
    state->bootFlags = 0x1;
    state->Start();
    Package(&sectorPackage); // the sector alone shows nothing
    EXPECT_TRUE(g_bsFades.empty());
    EXPECT_EQ(overlay->texture, nullptr);
    Package(&g_bsImagePackage);
    EXPECT_EQ(g_bsFades, std::vector<int32_t>{0});

    // A package name that leaves its folder is refused: nothing requested, the boot moves on.
    for (const char* name : {"../StrapImages", "a/b", "c:x", ""})
    {
        TearDown();
        SetUp();
        SetPackageName(name);
        state->Begin(sectors);
        state->Start();
        EXPECT_TRUE(g_bsPackages.empty()) << name;
        EXPECT_FALSE(state->IsRunning()) << name;
    }
}
} // namespace

namespace
{
constexpr uint32_t kIdentSectorType = 0x39EC1B37u;
int g_bsVideoStandIn = 0;
int g_bsTextureStandIn = 0;
std::vector<std::string> g_bsVideos; // "open <path>", "close"
void* BsOpenVideo(const char* path, uint32_t, void*)
{
    g_bsVideos.push_back(std::string("open ") + path);
    return std::string(path).find("missing") == std::string::npos ? &g_bsVideoStandIn : nullptr;
}
TextureHandle* BsVideoTexture(void*)
{
    return reinterpret_cast<TextureHandle*>(&g_bsTextureStandIn);
}
void BsCloseVideo(void*)
{
    g_bsVideos.push_back("close");
}
std::vector<int32_t> g_bsIdents;
void BsOnIdent(const FrameworkEvent* e, void*)
{
    g_bsIdents.push_back(static_cast<const IdentShown*>(e)->identId);
}

class BootIdents : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        listener = CreateEventListener(2, 2);
        listener->Subscribe<IdentShown>(BsOnIdent, nullptr);
        BootChannel->AddListener(listener, 0);
        SetBootStateTickSource(BsFakeTicks);
        BootStateHooks hooks;
        hooks.startFade = BsStartFade;
        hooks.fadeRunning = BsFadeRunning;
        hooks.anyButton = BsAnyButton;
        hooks.openVideo = BsOpenVideo;
        hooks.videoTexture = BsVideoTexture;
        hooks.closeVideo = BsCloseVideo;
        SetBootStateHooks(hooks);
        g_bsButton = false;
        g_bsFades.clear();
        g_bsVideos.clear();
        g_bsIdents.clear();
        g_bsFadeFrames = 0;
        state = new BootLoadState_Idents(nullptr);
        state->controller = reinterpret_cast<CFBehaviour*>(&g_bsVideoStandIn); // any non-null controller
    }
    void TearDown() override
    {
        delete state;
        for (Sector* s : owned)
        {
            s->package = nullptr;
            delete s;
        }
        owned.clear();
        packages.clear();
        sectors = {};
        SetBootStateHooks(BootStateHooks{});
        SetBootStateTickSource(nullptr);
        DestroyFrameworkEventChannels();
        DestroyEventListener(listener);
    }
    // An ident sector (video when a name is given), or a plain sector with no ident data.
    Sector* AddSector(const char* name, bool ident, int32_t id = 6, const char* video = nullptr)
    {
        CFEntityClass* d = nullptr;
        if (ident)
        {
            const int row = FindFrameworkTypeRow(kIdentSectorType);
            const TypeTableRecord& r = FrameworkTypeTable()[row];
            d = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
            d->SetDefaults(nullptr);
            std::memcpy(FrameworkDataParam(d, 0xEA9E8F1Fu), &id, 4);
            if (video)
            {
                *static_cast<uint8_t*>(FrameworkDataParam(d, 0x2AE5B119u)) = 1;
                std::strncpy(static_cast<char*>(FrameworkDataParam(d, 0x97C121F2u)), video, 31);
            }
        }
        auto* s = new Sector(name, d, nullptr); // the sector takes the data's reference
        packages.push_back(std::make_unique<int>(0));
        s->package = reinterpret_cast<PackageEntry*>(packages.back().get());
        s->flags |= SECTOR_PACKAGE_WANTED;
        owned.push_back(s);
        sectors.sectors[sectors.count++] = s;
        return s;
    }
    void Package(Sector* s, int32_t code)
    {
        PackageEventBlock block{};
        block.entry = s->package;
        state->OnPackageEvent(code, block);
    }
    void Frame(float seconds = 0.1f)
    {
        state->Update();
        BsAdvanceSeconds(seconds);
    }
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            Frame();
    }

    EventListener* listener = nullptr;
    BootLoadState_Idents* state = nullptr;
    FrameworkSectors sectors = {};
    std::vector<Sector*> owned;
    std::vector<std::unique_ptr<int>> packages;
};

TEST_F(BootIdents, APictureThenAVideoRunInSectorOrder)
{
    Sector* picture = AddSector("picture", true, 7);
    Sector* plain = AddSector("plain", false);
    Sector* video = AddSector("video", true, 8, "intro.ogv");
    state->Begin(sectors);
    EXPECT_EQ(state->identCount, 2);
    EXPECT_EQ(picture->flags & SECTOR_PACKAGE_WANTED, 0u);
    EXPECT_NE(plain->flags & SECTOR_PACKAGE_WANTED, 0u); // not an ident: untouched
    state->bootFlags = 0x1;
    state->Start();
    EXPECT_NE(picture->flags & SECTOR_PACKAGE_WANTED, 0u);
    EXPECT_EQ(picture->flags & SECTOR_SHOWN, 0u);

    Package(picture, 1);
    Frame();
    EXPECT_EQ(g_bsIdents, std::vector<int32_t>{7});
    EXPECT_NE(picture->flags & SECTOR_SHOWN, 0u);
    Frames(36); // the fade, then its 3 s
    EXPECT_EQ(g_bsFades, (std::vector<int32_t>{0, 1}));
    Frames(5);
    EXPECT_EQ(picture->flags & SECTOR_PACKAGE_WANTED, 0u);
    Package(picture, 11);
    Frames(4); // 0.2 s after the unload the video's turn comes
    EXPECT_NE(video->flags & SECTOR_PACKAGE_WANTED, 0u);
    EXPECT_TRUE(g_bsVideos.empty()); // not before its sector has loaded
    Package(video, 9);
    Frame();
    EXPECT_EQ(g_bsVideos, std::vector<std::string>{"open videos/intro.ogv"});
    EXPECT_EQ(g_bsIdents, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(state->streamId, qkNameHash("intro.ogv"));
    Frames(5);
    EXPECT_EQ(state->active, 1u);
    state->VideoEnded(); // the stream reports its end
    Frame();
    EXPECT_EQ(state->active, 0u);
    EXPECT_EQ(state->streamId, 0u);
}

TEST_F(BootIdents, AVideoThatCannotPlayIsSkipped)
{
    AddSector("gone", true, 1, "missing.ogv");
    AddSector("unsafe", true, 2, "../intro.ogv");
    Sector* last = AddSector("last", true, 3, "intro.ogv");
    state->Begin(sectors);
    state->Start();
    for (Sector* s : owned)
        Package(s, 1);
    Frames(3);
    // The missing file was tried, the unsafe name never was; each moved on at once.
    EXPECT_EQ(g_bsVideos, (std::vector<std::string>{"open videos/missing.ogv", "open videos/intro.ogv"}));
    EXPECT_EQ(state->current, 2);
    EXPECT_NE(last->flags & SECTOR_PACKAGE_WANTED, 0u);
    EXPECT_EQ(state->active, 1u);
}

TEST_F(BootIdents, AButtonStopsASkippableVideoOnly)
{
    for (bool skippable : {true, false})
    {
        TearDown();
        SetUp();
        AddSector("video", true, 8, "intro.ogv");
        state->Begin(sectors);
        state->skippable = skippable;
        state->Start();
        Package(owned[0], 1);
        Frame();
        g_bsButton = true;
        Frames(2);
        g_bsButton = false;
        EXPECT_EQ(state->active, skippable ? 0u : 1u) << skippable;
        EXPECT_EQ(g_bsVideos.back(), skippable ? "close" : "open videos/intro.ogv") << skippable;
    }
}

TEST_F(BootIdents, WithoutIdentSectorsItNeverStarts)
{
    AddSector("plain", false);
    state->Begin(sectors);
    state->Start();
    EXPECT_FALSE(state->IsRunning());
}
} // namespace
