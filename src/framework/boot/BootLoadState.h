// Boot states: the boot screens the BootLoad mode shows one after another, each in a sector of its own
// that is shown when its package has loaded and ends after the package has been unloaded.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourRefPoint.h"
#include "framework/mode/StartupSequencer.h"
#include "framework/utils/FrameworkUtilities.h"

class Sector;

// The fade of a boot state (start in a direction, 0 reveals and 1 covers; running or done), installed by
// the screen fade's registration, and the any-button test of its controller (a stand-in until the
// controller behaviours exist). Without hooks a fade is done at once and no button is pressed.
struct BootStateHooks
{
    void (*startFade)(CFBehaviour* screenFade, int32_t direction) = nullptr;
    bool (*fadeRunning)(CFBehaviour* screenFade) = nullptr;
    bool (*anyButton)(CFBehaviour* controller) = nullptr;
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
} // namespace tarsktech::framework::boot

// The boot states of a main sector (nodes of "Framework_BootState" or a derived class), in node order.
int32_t CollectBootStates(Sector* mainSector, StartupBootState** out, int32_t capacity);
// Registers the boot-state classes and installs the sequencer's collector.
void RegisterBootStateClasses();
