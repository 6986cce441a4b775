// Boot states: the common part and the static screen.
#include "framework/boot/BootLoadState.h"

#include <cstdio>
#include <cstring>

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdVideo.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "kernel/qkKernel.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/NodeQueries.h"
#include "world/Sector.h"

using tarsktech::overlay::BehaviourTextureOverlay;
using tarsktech::overlay::BindOverlayTextureResource;

namespace
{
// A set hook replaces the default package or video call; the fade and button hooks have no
// default, so without them a fade never counts as running and no button is ever seen.
BootStateHooks g_bsHooks;
// Copied into each timer when a state is constructed, so a tick source set later does not reach
// states that already exist.
uint64_t (*g_bsTicks)() = nullptr;

// Hashes of parameter names looked up in a state's data block; each is paired with a default at
// its use.
constexpr uint32_t kStartLoadingParam = 0xFB7C9E24u;
constexpr uint32_t kScreenIdParam = 0xF10C9F57u;
constexpr uint32_t kSkippableParam = 0x2DEE0747u;
constexpr uint32_t kSectorParam = 0xFD5A27EEu;
constexpr uint32_t kDurationParam = 0x6EBD31EDu;
constexpr uint32_t kStrapsIntervalParam = 0x282C3435u;
constexpr uint32_t kStrapsMinimumParam = 0x2D297807u;
constexpr uint32_t kStrapsMaximumParam = 0x1914E25Eu;
constexpr uint32_t kStrapsPackageParam = 0x08A7447Du;
constexpr uint32_t kStrapsImageParams[4] = {0x09BD4D97u, 0x04FE6B4Eu, 0x003F76F9u, 0x1E7826FCu};
// The priority BsLoadPackage passes to the package handler when no load hook is set.
constexpr int kBootPackagePriority = 4;
constexpr uint32_t kIdentsSkippableParam = 0xDAA4A065u;
constexpr uint32_t kIdentIdParam = 0xEA9E8F1Fu;
constexpr uint32_t kIdentIsVideoParam = 0x2AE5B119u;
constexpr uint32_t kIdentOverlayParam = 0xAC4F57E0u;
constexpr uint32_t kIdentVideoNameParam = 0x97C121F2u;
constexpr uint32_t kIdentDurationParam = 0xB99B0EFDu;

// Gives null for a missing block, a missing parameter or value, or a non-zero size smaller than
// the one asked for; a size of 0 is accepted.
const void* BsParam(CFEntityClass* block, uint32_t hash, uint32_t size)
{
    ReflectedParam p = {};
    if (!block || !block->FindParam(hash, &p) || !p.value || (p.Size() && p.Size() < size))
        return nullptr;
    return p.Element();
}
bool BsBool(CFEntityClass* block, uint32_t hash, bool fallback)
{
    const void* v = BsParam(block, hash, 1);
    // Any non-zero byte reads as true; the fallback applies only when the parameter is absent.
    return v ? *static_cast<const uint8_t*>(v) != 0 : fallback;
}
int32_t BsInt(CFEntityClass* block, uint32_t hash, int32_t fallback)
{
    const void* v = BsParam(block, hash, 4);
    int32_t out = fallback;
    // The value is copied with memcpy, so the element need not be aligned for int32_t.
    if (v)
        memcpy(&out, v, sizeof out);
    return out;
}
float BsFloat(CFEntityClass* block, uint32_t hash, float fallback)
{
    const void* v = BsParam(block, hash, 4);
    float out = fallback;
    if (v)
        memcpy(&out, v, sizeof out);
    return out;
}

bool BsIsLoad(int32_t code)
{
    // Codes 1 and 9 both count as a load; code 11 is handled separately by each OnPackageEvent.
    return code == 1 || code == 9;
}

// A name from data names a file under one folder: no parent step, drive or separator.
bool BsSafeName(const char* name)
{
    // "intro" passes, while "../intro", "a/b", "c:x" and an empty name are refused.
    return name && *name && !strstr(name, "..") && !strchr(name, ':') && !strchr(name, '/') &&
           !strchr(name, '\\');
}

void* BsLoadPackage(const char* name, void* owner)
{
    // A set load hook handles the call entirely, and the package handler is not consulted.
    if (g_bsHooks.loadPackage)
        return g_bsHooks.loadPackage(name, owner);
    CFPackageHandler* handler = CFPackageHandler::Instance();
    return handler ? handler->LoadPackage(name, kBootPackagePriority, owner) : nullptr;
}

void BsReleasePackage(void* entry, void* owner)
{
    // A null entry is ignored, so releasing a package that never loaded is harmless.
    if (!entry)
        return;
    if (g_bsHooks.releasePackage)
        return g_bsHooks.releasePackage(entry, owner);
    if (CFPackageHandler* handler = CFPackageHandler::Instance())
        handler->SetRequest(static_cast<PackageEntry*>(entry), 0, owner, 0);
}
int BsVideoEvent(uint32_t event, uint32_t, void*, uintptr_t user)
{
    // Finished, failed to open and closing all end the ident the same way; user is the state
    // pointer that BsOpenVideo received as owner.
    if (event == QD_VIDEO_EV_FINISHED || event == QD_VIDEO_EV_OPEN_FAILED || event == QD_VIDEO_EV_CLOSING)
        reinterpret_cast<tarsktech::framework::boot::BootLoadState_Idents*>(user)->VideoEnded();
    return 0;
}

void* BsOpenVideo(const char* path, uint32_t textureHash, void* owner)
{
    if (g_bsHooks.openVideo)
        return g_bsHooks.openVideo(path, textureHash, owner);
    TextureHandle* target = nullptr;
    // The texture handle is taken from the bound resource, and the resource is released before the
    // stream opens; without a resource the target stays null.
    if (CFTextureResource* t = BindOverlayTextureResource(textureHash, 4))
    {
        target = t->Texture(0);
        t->Release();
    }
    // The owner travels as the stream's user value, which lets BsVideoEvent reach the state that
    // opened it.
    return qdVideoOpenStream(target, path, 0, BsVideoEvent, reinterpret_cast<uintptr_t>(owner), 255, 0, 0,
                             nullptr);
}

TextureHandle* BsVideoTexture(void* stream)
{
    if (g_bsHooks.videoTexture)
        return g_bsHooks.videoTexture(stream);
    auto* s = static_cast<VideoStream*>(stream);
    // A texture is returned only while the stream reports that it is playing.
    return s && s->state == QD_VIDEO_PLAYING ? qdVideoGetStreamTexture(s) : nullptr;
}

void BsCloseVideo(void* stream)
{
    if (g_bsHooks.closeVideo)
        return g_bsHooks.closeVideo(stream);
    qdVideoCloseStream(static_cast<VideoStream*>(stream));
}
} // namespace

void SetBootStateHooks(const BootStateHooks& hooks)
{
    g_bsHooks = hooks;
}

const BootStateHooks& GetBootStateHooks()
{
    return g_bsHooks;
}

void SetBootStateTickSource(uint64_t (*getTicks)())
{
    g_bsTicks = getTicks;
}

void SetSectorRequired(Sector* sector, bool required, bool active)
{
    if (!sector)
        return;
    // required sets or clears both the wanted and record flags; active sets SHOWN independently,
    // and the bucket flags are refreshed after both changes.
    sector->SetPackageWanted(required ? 1 : 0, 0);
    const uint32_t wanted = SECTOR_PACKAGE_WANTED | SECTOR_RECORD_0x10;
    sector->flags = required ? (sector->flags | wanted) : (sector->flags & ~wanted);
    sector->flags = active ? (sector->flags | SECTOR_SHOWN) : (sector->flags & ~SECTOR_SHOWN);
    sector->RefreshBucketFlags();
}

namespace tarsktech::framework::boot
{
BootLoadState::BootLoadState(CFWorldNode* nodeIn) : CFBehaviourRefPoint(nodeIn) {}

void BootLoadState::Update()
{
    // Only an active value of exactly 1 drives the state.
    if (active == 1)
        UpdateState();
}

bool BootLoadState::StartsSteps() const
{
    // GetEntityClass is not const, hence the const_cast; block 1 is the data block that every
    // Begin reads.
    return BsBool(const_cast<BootLoadState*>(this)->GetEntityClass(1), kStartLoadingParam, false);
}

void BootLoadState::FadeIn()
{
    if (g_bsHooks.startFade)
        g_bsHooks.startFade(screenFade, 0);
}

void BootLoadState::FadeOut()
{
    if (g_bsHooks.startFade)
        g_bsHooks.startFade(screenFade, 1);
}

bool BootLoadState::FadeRunning() const
{
    return g_bsHooks.fadeRunning && g_bsHooks.fadeRunning(screenFade);
}

bool BootLoadState::AnyButton() const
{
    // Needs a controller and the button hook; otherwise skipping is never possible.
    return controller && g_bsHooks.anyButton && g_bsHooks.anyButton(controller);
}

Sector* BootLoadState::ResolveSector(CFEntityClass* block, uint32_t hash, const FrameworkSectors& sectors)
{
    // The framework data parameter is tried first, then the raw parameter at the size of a
    // NodeReference.
    const auto* reference = static_cast<const NodeReference*>(FrameworkDataParam(block, hash));
    if (!reference)
        reference = static_cast<const NodeReference*>(BsParam(block, hash, sizeof(NodeReference)));
    if (!reference)
        return nullptr;
    // A cached sector is returned without the name search.
    if (reference->cached)
        return static_cast<Sector*>(reference->cached);
    // The search stops at the smaller of count and kFrameworkSectorLimit and returns the first
    // sector whose name hash matches.
    for (int32_t i = 0; i < sectors.count && i < kFrameworkSectorLimit; ++i)
        if (sectors.sectors[i] && sectors.sectors[i]->nameHash == reference->nameHash)
            return sectors.sectors[i];
    return nullptr;
}

BootLoadState_Static::BootLoadState_Static(CFWorldNode* nodeIn) : BootLoadState(nodeIn)
{
    displayTimer.getTicks = g_bsTicks;
    finishTimer.getTicks = g_bsTicks;
}

void BootLoadState_Static::Begin(const FrameworkSectors& sectors)
{
    CFEntityClass* data = GetEntityClass(1);
    // The defaults are screen 1, skippable, and 3 seconds.
    screenId = BsInt(data, kScreenIdParam, 1);
    skippable = BsBool(data, kSkippableParam, true);
    duration = BsFloat(data, kDurationParam, 3.0f);
    sector = ResolveSector(data, kSectorParam, sectors);
    // The sector is released until Start asks for it again.
    SetSectorRequired(sector, false, false);
}

void BootLoadState_Static::Start()
{
    // Without a resolved sector the screen never becomes active.
    if (!sector)
        return;
    active = 1;
    SetSectorRequired(sector, true, false);
}

void BootLoadState_Static::OnPackageEvent(int32_t code, const PackageEventBlock& details)
{
    // Events for any package other than this sector's are ignored.
    if (!active || !sector || !sector->package || details.entry != sector->package)
        return;
    if (BsIsLoad(code))
    {
        // On load the sector is shown and faded in, and flag 0x1 asks UpdateState to start the
        // display timer once the fade ends.
        SetSectorRequired(sector, true, true);
        FadeIn();
        flags |= 0x1;
        BootScreenShown shown;
        shown.screenId = screenId;
        PostIfChannel(BootChannel, shown);
    }
    else if (code == 11)
    {
        // Flag 0x4 marks the package as gone; 0.2 seconds later the state deactivates.
        finishTimer.Start(true);
        flags |= 0x4;
    }
}

void BootLoadState_Static::UpdateState()
{
    // With 0x4 set, nothing else runs: only the finish timer is checked.
    if (flags & 0x4)
    {
        if (finishTimer.ElapsedSeconds() >= 0.2f)
            active = 0;
        return;
    }
    if (FadeRunning())
        return;
    if (flags & 0x1)
    {
        // The display time is counted from the end of the fade-in, not from the load.
        displayTimer.Start(true);
        flags &= ~0x1;
        return;
    }
    if (flags & 0x2)
    {
        // While 0x2 is set, every update releases the sector again until the code 11 event sets
        // 0x4.
        SetSectorRequired(sector, false, false);
        return;
    }
    // Loading that still holds the boot keeps the screen up even after its duration.
    if (HeldByLoading())
        return;
    // Ends on timeout or, when skippable, on any button, by fading out and setting 0x2.
    if (displayTimer.ElapsedSeconds() >= duration || (skippable && AnyButton()))
    {
        FadeOut();
        flags |= 0x2;
    }
}

BootLoadState_StrapsWarning::BootLoadState_StrapsWarning(CFWorldNode* nodeIn) : BootLoadState(nodeIn)
{
    cycleTimer.getTicks = g_bsTicks;
    showTimer.getTicks = g_bsTicks;
}

BootLoadState_StrapsWarning::~BootLoadState_StrapsWarning()
{
    // The images are released before the package that holds them.
    ReleaseImages();
    BsReleasePackage(imagePackage, this);
    imagePackage = nullptr;
    flags = 0;
}

void BootLoadState_StrapsWarning::Begin(const FrameworkSectors& sectors)
{
    CFEntityClass* data = GetEntityClass(1);
    // The defaults are a 5 second interval, a 1 second minimum and a 20 second maximum.
    interval = FrameworkDataValue<float>(data, kStrapsIntervalParam, 5.0f);
    minimumTime = FrameworkDataValue<float>(data, kStrapsMinimumParam, 1.0f);
    maximumTime = FrameworkDataValue<float>(data, kStrapsMaximumParam, 20.0f);
    sector = ResolveSector(data, kSectorParam, sectors);
    if (!sector)
        return;
    if (!imageOverlay)
    {
        static const uint32_t kTextureOverlayKey = 1;
        // The overlay is found once, inside the sector, and kept across later Begin calls.
        CFBehaviour* found = FindOverlayBehaviour(sector, nullptr, kTextureOverlayKey, 1, 0);
        imageOverlay = static_cast<BehaviourTextureOverlay*>(found);
    }
    if (!imageOverlay)
        return;
    // The buffer is one byte longer than the copied name, so the name always ends with a zero.
    char name[kResourceRefNameSize + 1] = {};
    if (auto* ref = FrameworkDataParam(data, kStrapsPackageParam))
        if (const char* stored = ResourceRefName(ref, kParamFlagResourceNamed))
            std::memcpy(name, stored, kResourceRefNameSize);
    // A refused name leaves imagePackage null, and Start then never activates the state.
    if (!BsSafeName(name))
    {
        qkLog("BootLoadState_StrapsWarning: image package name \"%s\" refused\n", name);
        return;
    }
    char path[kResourceRefNameSize + 16];
    // The package is opened as "packages/" followed by the name.
    std::snprintf(path, sizeof path, "packages/%s", name);
    imagePackage = BsLoadPackage(path, this);
    SetSectorRequired(sector, true, false);
}

void BootLoadState_StrapsWarning::OnPackageEvent(int32_t code, const PackageEventBlock& details)
{
    // Only load events with an entry are considered.
    if (!BsIsLoad(code) || !details.entry)
        return;
    // The images are bound once, from the image package, up to four of them, skipping empty
    // references and any that fail to bind.
    if (details.entry == imagePackage && !(flags & 0x1))
    {
        CFEntityClass* data = GetEntityClass(1);
        for (uint32_t hash : kStrapsImageParams)
        {
            const auto* ref = static_cast<const ResourceRef*>(FrameworkDataParam(data, hash));
            if (!ref || !ref->nameHash || imageCount >= 4)
                continue;
            if (CFTextureResource* t = BindOverlayTextureResource(ref->nameHash, ref->packageWord))
                images[imageCount++] = t;
        }
        flags |= 0x1;
    }
    // Loading of the sector's own package sets 0x2.
    if (sector && sector->package && details.entry == sector->package)
        flags |= 0x2;
    // Shown once: both packages in, images to show, and not yet fading in, shown or ending.
    if ((flags & 0x3) == 0x3 && !(flags & 0x1C) && imageCount > 0)
    {
        SetSectorRequired(sector, true, true);
        currentImage = 0;
        ShowImage(0);
        FadeIn();
        flags |= 0x4;
    }
}

void BootLoadState_StrapsWarning::ShowImage(int32_t index)
{
    // Out-of-range indexes are ignored.
    if (imageOverlay && index >= 0 && index < imageCount)
        imageOverlay->SetTexture(images[index]);
}

void BootLoadState_StrapsWarning::ReleaseImages()
{
    // The overlay is cleared if it is showing one of these textures, so it does not keep a
    // released one.
    if (imageOverlay && imageCount > 0)
        for (int32_t i = 0; i < imageCount; ++i)
            if (imageOverlay->texture == images[i])
                imageOverlay->SetTexture(nullptr);
    for (int32_t i = 0; i < imageCount; ++i)
        if (images[i])
            images[i]->Release();
    for (CFTextureResource*& t : images)
        t = nullptr;
    imageCount = 0;
}

void BootLoadState_StrapsWarning::UpdateState()
{
    // When the fade-in ends, both timers start and 0x4 gives way to 0x10.
    if ((flags & 0x4) && !FadeRunning())
    {
        cycleTimer.Start(true);
        showTimer.Start(true);
        flags = uint8_t((flags & ~0x4) | 0x10);
    }
    // When ending, the state waits for the fade-out, then releases images, sector and package and
    // deactivates with all flags cleared.
    if (flags & 0x8)
    {
        if (FadeRunning())
            return;
        ReleaseImages();
        SetSectorRequired(sector, false, false);
        BsReleasePackage(imagePackage, this);
        imagePackage = nullptr;
        active = 0;
        flags = 0;
        return;
    }
    if (!(flags & 0x10))
        return;
    if (imageCount > 0 && cycleTimer.ElapsedSeconds() >= interval)
    {
        // The images cycle round: with three images the order is 0, 1, 2, 0.
        currentImage = (currentImage + 1) % imageCount;
        ShowImage(currentImage);
        cycleTimer.Start(true);
    }
    const float shown = showTimer.ElapsedSeconds();
    // With a minimum of 1 and a maximum of 20, a button at 0.5 seconds is ignored and one at 1.5
    // seconds ends the screen; without a button it ends after 20 seconds.
    if (shown > maximumTime || (shown > minimumTime && AnyButton()))
    {
        bootFlags |= 0x2;
        End();
    }
}

void BootLoadState_StrapsWarning::Start()
{
    // All three of sector, overlay and image package are needed, so a failed Begin leaves the
    // state inactive.
    if (sector && imageOverlay && imagePackage)
        active = 1;
}

void BootLoadState_StrapsWarning::End()
{
    FadeOut();
    // Clears 0x10 and sets 0x8, so cycling stops and the ending branch of UpdateState takes over.
    flags = uint8_t((flags & ~0x18) | 0x8);
}

BootLoadState_Idents::BootLoadState_Idents(CFWorldNode* nodeIn) : BootLoadState(nodeIn)
{
    displayTimer.getTicks = g_bsTicks;
    finishTimer.getTicks = g_bsTicks;
}

BootLoadState_Idents::~BootLoadState_Idents()
{
    // The stream is nulled before closing, so a closing event that calls VideoEnded finds no
    // stream and returns.
    if (void* open = stream)
    {
        stream = nullptr;
        BsCloseVideo(open);
    }
    identCount = 0;
    flags = 0;
}

void BootLoadState_Idents::Begin(const FrameworkSectors& sectors)
{
    skippable = FrameworkDataValue<uint8_t>(GetEntityClass(1), kIdentsSkippableParam, 1) != 0;
    identCount = 0;
    // The idents are collected in sector order from every Framework_BootSector_Ident sector, and
    // each one starts released.
    for (int32_t i = 0; i < sectors.count && i < kFrameworkSectorLimit; ++i)
    {
        Sector* s = sectors.sectors[i];
        if (!s || !IsOfDataType(s->entityClass, "Framework_BootSector_Ident"))
            continue;
        // Each ident starts neither loaded nor started.
        idents[identCount++] = BootIdent{s, s->entityClass, 0, 0};
        SetSectorRequired(s, false, false);
    }
    current = 0;
}

void BootLoadState_Idents::Start()
{
    if (identCount == 0)
        return;
    active = 1;
    Prepare();
}

void BootLoadState_Idents::Prepare()
{
    // The current ident's sector is requested but hidden; a video overlay is looked up only for
    // video idents, and only a texture overlay is kept.
    BootIdent& ident = idents[current];
    SetSectorRequired(ident.sector, true, false);
    videoOverlay = nullptr;
    if (FrameworkDataValue<uint8_t>(ident.data, kIdentIsVideoParam, 0))
    {
        CFWorldNode* holder = MenuDataNode(ident.data, kIdentOverlayParam, node);
        CFBehaviour* b = holder ? holder->FirstBehaviourOfKind(BK_OVERLAY) : nullptr;
        if (b && b->IsA(BehaviourTextureOverlay::ClassNameHash()))
            videoOverlay = static_cast<BehaviourTextureOverlay*>(b);
    }
    streamId = 0;
}

void BootLoadState_Idents::Next()
{
    // Past the last ident, current stays on the last one and the state deactivates.
    if (++current >= identCount)
    {
        current = identCount - 1;
        active = 0;
        return;
    }
    Prepare();
}

void BootLoadState_Idents::OnPackageEvent(int32_t code, const PackageEventBlock& details)
{
    // Every ident's loaded flag is updated, not only the current one, so a later ident can already
    // be loaded when its turn comes.
    if (!active || !details.entry)
        return;
    for (int32_t i = 0; i < identCount; ++i)
    {
        BootIdent& ident = idents[i];
        if (!ident.sector || ident.sector->package != details.entry)
            continue;
        if (BsIsLoad(code))
            ident.loaded = 1;
        else if (code == 11)
        {
            ident.loaded = 0;
            // Only the current ident's unload starts the 0.2 second wait before Next.
            if (i == current)
            {
                flags |= 0x8;
                finishTimer.Start(true);
            }
        }
    }
}

void BootLoadState_Idents::UpdateState()
{
    // Guards the index, which stays in range after Next ends the sequence.
    if (current < 0 || current >= identCount)
        return;
    BootIdent& ident = idents[current];
    if (FrameworkDataValue<uint8_t>(ident.data, kIdentIsVideoParam, 0))
        RunVideo(ident);
    else
        RunPicture(ident);
    // Once 0.2 seconds have passed since the current package unloaded, the next ident is prepared.
    if (active && (flags & 0x8) && finishTimer.ElapsedSeconds() >= 0.2f)
    {
        flags &= uint8_t(~0x8);
        Next();
    }
}

void BootLoadState_Idents::RunPicture(BootIdent& ident)
{
    // A picture waits for its package before it is shown.
    if (!ident.loaded)
        return;
    if (!ident.started)
    {
        SetSectorRequired(ident.sector, true, true);
        FadeIn();
        ident.started = 1;
        // 0x1 starts the display timer after the fade-in, as on the static screen.
        flags |= 0x1;
        IdentShown shown;
        shown.identId = FrameworkDataValue<int32_t>(ident.data, kIdentIdParam, 6);
        PostIfChannel(BootChannel, shown);
        return;
    }
    if (FadeRunning())
        return;
    if (flags & 0x1)
    {
        flags &= uint8_t(~0x1);
        displayTimer.Start(true);
        return;
    }
    if (flags & 0x2)
    {
        // Clearing 0x2 and releasing the sector happen once; the code 11 event then sets 0x8.
        flags &= uint8_t(~0x2);
        SetSectorRequired(ident.sector, false, false);
        return;
    }
    // Once let go, the screen waits for its package to unload.
    if (!(ident.sector->flags & SECTOR_PACKAGE_WANTED))
        return;
    // Only the last ident waits for HeldByLoading; the earlier ones move on by time or button
    // alone.
    const bool ready = current != identCount - 1 || !HeldByLoading();
    const float duration = FrameworkDataValue<float>(ident.data, kIdentDurationParam, 3.0f);
    if (ready && (displayTimer.ElapsedSeconds() >= duration || (skippable && AnyButton())))
    {
        FadeOut();
        flags |= 0x2;
    }
}

void BootLoadState_Idents::RunVideo(BootIdent& ident)
{
    // Runs once the package is loaded, or while an end flag is still pending.
    if (!ident.loaded && !(flags & 0x4))
        return;
    if (!stream && !(flags & 0x4))
    {
        // The name buffer holds 32 bytes and a terminating zero.
        char name[33] = {};
        if (const char* stored = static_cast<const char*>(FrameworkDataParam(ident.data, kIdentVideoNameParam)))
            std::memcpy(name, stored, 32);
        if (!BsSafeName(name))
        {
            qkLog("BootLoadState_Idents: video name \"%s\" refused\n", name);
            // A refused name skips the video, but the ident is still marked started and announced,
            // and 0x4 makes it move on in the same update.
            flags |= 0x4;
        }
        else
        {
            char path[48];
            std::snprintf(path, sizeof path, "videos/%s", name);
            // The name's hash serves both as the stream id and as the texture hash passed to
            // BsOpenVideo.
            streamId = qkNameHash(name);
            stream = BsOpenVideo(path, streamId, this);
            if (!stream)
                flags |= 0x4;
        }
        // The ident is marked started and IdentShown is posted whether the open succeeded or not.
        ident.started = 1;
        IdentShown shown;
        shown.identId = FrameworkDataValue<int32_t>(ident.data, kIdentIdParam, 6);
        PostIfChannel(BootChannel, shown);
    }
    if (stream)
        if (TextureHandle* texture = BsVideoTexture(stream))
        {
            if (videoOverlay)
            {
                // The overlay gets the stream's texture on every update while it plays, and its
                // node is made visible.
                videoOverlay->SetTextureHandle(texture);
                if (videoOverlay->node && !videoOverlay->node->IsVisible())
                    videoOverlay->node->SetVisible(true, true);
            }
            if (skippable && AnyButton())
            {
                void* open = stream;
                BsCloseVideo(open);
                VideoEnded(); // when closing did not report it
            }
        }
    // A video ident moves on as soon as 0x4 is set, without the 0.2 second wait pictures use.
    if (flags & 0x4)
    {
        // The video's sector is let go with it.
        SetSectorRequired(ident.sector, false, false);
        streamId = 0;
        flags &= uint8_t(~0x4);
        Next();
    }
}

void BootLoadState_Idents::VideoEnded()
{
    // Guarded by stream, so only the first of several end reports takes effect.
    if (!stream)
        return;
    stream = nullptr;
    if (videoOverlay)
    {
        videoOverlay->SetTextureHandle(nullptr);
        if (videoOverlay->node)
            videoOverlay->node->SetVisible(false, true);
    }
    // 0x4 is acted on by RunVideo in the next update.
    flags |= 0x4;
}
} // namespace tarsktech::framework::boot

int32_t CollectBootStates(Sector* mainSector, StartupBootState** out, int32_t capacity)
{
    using tarsktech::framework::boot::BootLoadState;
    if (!mainSector)
        return 0;
    // The data type's hash is computed once, on the first call.
    static const uint32_t kDataType = qkNameHash("Framework_BootState");
    int32_t count = 0;
    for (CFWorldNode* n = mainSector->FindNextNode(kDataType, 0, nullptr); n;
         n = mainSector->FindNextNode(kDataType, 0, n))
    {
        CFBehaviour* b = n->FirstBehaviourOfKind(BK_REF_POINT);
        if (!b || !b->IsA(BootLoadState::ClassNameHash()))
            continue;
        // Matches are counted even beyond capacity or with a null out, so a first call with null
        // gives the size; with capacity 2 and three states, two are stored and 3 is returned.
        if (out && count < capacity)
            out[count] = static_cast<BootLoadState*>(b);
        ++count;
    }
    return count;
}

void RegisterBootStateClasses()
{
    using namespace tarsktech::framework::boot;
    // Registers the three boot state classes, then the collector the boot code uses to find their
    // instances.
    RegisterBehaviourClass("tarsktech::framework::boot::BootLoadState_Static",
                           uint32_t(sizeof(BootLoadState_Static)), uint32_t(alignof(BootLoadState_Static)), 1,
                           CreateBehaviourOf<BootLoadState_Static>);
    RegisterBehaviourClass("tarsktech::framework::boot::BootLoadState_StrapsWarning",
                           uint32_t(sizeof(BootLoadState_StrapsWarning)),
                           uint32_t(alignof(BootLoadState_StrapsWarning)), 1,
                           CreateBehaviourOf<BootLoadState_StrapsWarning>);
    RegisterBehaviourClass("tarsktech::framework::boot::BootLoadState_Idents",
                           uint32_t(sizeof(BootLoadState_Idents)), uint32_t(alignof(BootLoadState_Idents)), 1,
                           CreateBehaviourOf<BootLoadState_Idents>);
    SetBootStateCollector(CollectBootStates);
}
