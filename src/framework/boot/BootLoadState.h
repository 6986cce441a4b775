// Boot states: the boot screens the BootLoad mode shows one after another, each in a sector of its own
// that is shown when its package has loaded and ends after the package has been unloaded.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourRefPoint.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/mode/StartupSequencer.h"
#include "framework/utils/FrameworkUtilities.h"

class CFTextureResource;
class Sector;
struct TextureHandle;

namespace tarsktech::overlay
{
class BehaviourTextureOverlay;
}

// The fade of a boot state (start in a direction, 0 reveals and 1 covers; running or done), installed by
// the screen fade's registration, and the any-button test of its controller (a stand-in until the
// controller behaviours exist). Without hooks a fade is done at once and no button is pressed.
struct BootStateHooks
{
    void (*startFade)(CFBehaviour* screenFade, int32_t direction) = nullptr;
    bool (*fadeRunning)(CFBehaviour* screenFade) = nullptr;
    bool (*anyButton)(CFBehaviour* controller) = nullptr;
    // A package requested for the state (its entry) and released again; the package handler's when null.
    void* (*loadPackage)(const char* name, void* owner) = nullptr;
    void (*releasePackage)(void* entry, void* owner) = nullptr;
    // An ident's video: opened as a stream into the texture of that name hash (null: failed; owner's
    // VideoEnded is called at its end, on an error or when it closes), its texture while it plays, and
    // closing it. The display layer's when null.
    void* (*openVideo)(const char* path, uint32_t textureHash, void* owner) = nullptr;
    TextureHandle* (*videoTexture)(void* stream) = nullptr;
    void (*closeVideo)(void* stream) = nullptr;
};
void SetBootStateHooks(const BootStateHooks& hooks);
const BootStateHooks& GetBootStateHooks();
// Tick source of every boot-state timer (tests put a fake clock here); null: the kernel's.
void SetBootStateTickSource(uint64_t (*getTicks)());

// Marks a sector required (flags 0x100 and 0x10) or not, and active (0x20) or not, then refreshes it;
// a null sector is ignored.
void SetSectorRequired(Sector* sector, bool required, bool active);

namespace tarsktech::framework::boot
{
class BootLoadState : public CFBehaviourRefPoint, public StartupBootState
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourRefPoint, "tarsktech::framework::boot::BootLoadState")

  public:
    explicit BootLoadState(CFWorldNode* node);
    // Both bases' per-frame update: the state's update while active.
    void Update() override;
    void Initialise(const FrameworkSectors& sectors) override { Begin(sectors); }
    void Enter() override { Start(); }
    void StepsDone() override { End(); }
    bool IsRunning() const override { return active != 0; }
    bool StartsSteps() const override;

    virtual void Begin(const FrameworkSectors& sectors) = 0;
    virtual void UpdateState() = 0;
    virtual void Start() = 0;
    virtual void End() = 0;

    // The loading underneath holds the screen: it ran when the state started and has not ended.
    bool HeldByLoading() const { return (bootFlags & 0x6) == 0x4; }
    void FadeIn();
    void FadeOut();
    bool FadeRunning() const;
    bool AnyButton() const;
    // The sector of the data's sector reference: its resolved sector, else by name among the sectors.
    static Sector* ResolveSector(CFEntityClass* block, uint32_t hash, const FrameworkSectors& sectors);

    uint32_t active = 0;
};

class BootLoadState_Static : public BootLoadState
{
    KORVO_BEHAVIOUR_CLASS(BootLoadState, "tarsktech::framework::boot::BootLoadState_Static")

  public:
    explicit BootLoadState_Static(CFWorldNode* node);
    void Begin(const FrameworkSectors& sectors) override;
    void OnPackageEvent(int32_t code, const PackageEventBlock& details) override;
    void UpdateState() override;
    void Start() override;
    void End() override {} // the sequence flags alone release a screen held by the loading

    Sector* sector = nullptr;
    uint8_t flags = 0; // bit 0 restart the display timer, bit 1 fading out, bit 2 finishing
    Stopwatch displayTimer;
    Stopwatch finishTimer;
    int32_t screenId = 1;
    bool skippable = true;
    float duration = 3.0f;
};

// A screen of up to four images from an image package, cycled until a button (after the minimum time) or
// the maximum time ends it.
class BootLoadState_StrapsWarning : public BootLoadState
{
    KORVO_BEHAVIOUR_CLASS(BootLoadState, "tarsktech::framework::boot::BootLoadState_StrapsWarning")

  public:
    explicit BootLoadState_StrapsWarning(CFWorldNode* node);
    ~BootLoadState_StrapsWarning() override;
    void Begin(const FrameworkSectors& sectors) override;
    void OnPackageEvent(int32_t code, const PackageEventBlock& details) override;
    void UpdateState() override;
    // Runs only with what Begin found (sector, image overlay, image package): else the boot moves on.
    void Start() override;
    void End() override;
    void ShowImage(int32_t index);
    void ReleaseImages();

    Sector* sector = nullptr;
    tarsktech::overlay::BehaviourTextureOverlay* imageOverlay = nullptr;
    void* imagePackage = nullptr;
    CFTextureResource* images[4] = {};
    int32_t imageCount = 0;
    int32_t currentImage = 0;
    // bit 0 images loaded, bit 1 sector loaded, bit 2 fading in, bit 3 fading out, bit 4 showing
    uint8_t flags = 0;
    Stopwatch cycleTimer;
    Stopwatch showTimer;
    float interval = 5.0f;
    float minimumTime = 1.0f;
    float maximumTime = 20.0f;
};

struct BootIdent
{
    Sector* sector;
    CFEntityClass* data; // "Framework_BootSector_Ident"
    uint8_t loaded;
    uint8_t started;
};

// The ident screens: every ident sector of the boot world in turn, a picture for its duration or a video
// to its end.
class BootLoadState_Idents : public BootLoadState
{
    KORVO_BEHAVIOUR_CLASS(BootLoadState, "tarsktech::framework::boot::BootLoadState_Idents")

  public:
    explicit BootLoadState_Idents(CFWorldNode* node);
    ~BootLoadState_Idents() override;
    void Begin(const FrameworkSectors& sectors) override;
    void OnPackageEvent(int32_t code, const PackageEventBlock& details) override;
    void UpdateState() override;
    void Start() override;
    void End() override {}
    void VideoEnded();

    BootIdent idents[kFrameworkSectorLimit] = {};
    int32_t identCount = 0;
    int32_t current = 0;
    // bit 0 restart the display timer, bit 1 fading out, bit 2 video finished or failed, bit 3 the
    // current ident's package unloaded
    uint8_t flags = 0;
    uint32_t streamId = 0;
    void* stream = nullptr;
    tarsktech::overlay::BehaviourTextureOverlay* videoOverlay = nullptr;
    Stopwatch displayTimer;
    Stopwatch finishTimer;
    bool skippable = true;

  private:
    void Prepare();
    void Next();
    void RunPicture(BootIdent& ident);
    void RunVideo(BootIdent& ident);
};
} // namespace tarsktech::framework::boot

// The boot states of a main sector (nodes of "Framework_BootState" or a derived class), in node order.
int32_t CollectBootStates(Sector* mainSector, StartupBootState** out, int32_t capacity);
// Registers the boot-state classes and installs the sequencer's collector.
void RegisterBootStateClasses();
