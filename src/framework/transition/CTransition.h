// Screen transitions: cover the screen, show a page while covered for at least a minimum time and until
// the work behind them is done, then uncover onto the new mode.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourRefPoint.h"
#include "framework/events/PoolVector.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/utils/FrameworkUtilities.h"

class CUser;
class Sector;
class EventChannel;
class EventListener;
struct ClassFactoryEntry;

struct TransitionData
{
    int32_t id = 0;
    float minimumTime = 3.0f;
    bool completeAtMinimum = false;
    bool finishWhenCompleted = true;
    int32_t pageId = 0;
    bool useScreenFade = true;
    float fadeTime = 0.5f;
    float effectTime = 0.5f;
};

enum : uint16_t
{
    TRANSITION_COMPLETE_ASKED = 0x1,
    TRANSITION_COMPLETED = 0x2,
    TRANSITION_FINISH_ASKED = 0x4,
    TRANSITION_FINISHING = 0x8,
    TRANSITION_INTERRUPTED = 0x10,
    TRANSITION_BY_STATE_CHANGE = 0x20,
    TRANSITION_COVERED = 0x40,
    TRANSITION_QUICK = 0x80,
    TRANSITION_EFFECT = 0x100,
};

enum TransitionState : uint32_t
{
    kTransitionStart,
    kTransitionCovering,
    kTransitionCovered,
    kTransitionFinishRequested,
    kTransitionUncovering,
    kTransitionUncovered,
    kTransitionIdle,
};

namespace tarsktech::framework::transition
{
class CTransition : public CFBehaviourRefPoint
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourRefPoint, "tarsktech::framework::transition::CTransition")

  public:
    explicit CTransition(CFWorldNode* node);
    ~CTransition() override;
    // Stage 0 binds the data from the node's "Framework_Transition" parameters.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Update() override;

    virtual void SetUp(const FrameworkSectors& sectors) { (void)sectors; }
    virtual void OnPackageEvent(int32_t, const void*) {}
    virtual void UpdateTransition() {}
    virtual void OnStart() {}
    virtual void OnEnded() {}
    virtual void OnCompleted() {}
    virtual void OnFinishing() {}
    virtual void OnCovered() {}
    virtual void OnUncovered() {}
    virtual bool IsCoverReady() { return true; }
    virtual bool IsRevealReady() { return true; }

    // The channels the module hands over at start-up; the fade listener goes on StateReportChannel.
    void SetChannels(EventChannel* transitionChannel, EventChannel* moduleChannel);
    void Begin(CUser* forUser);
    void End();
    void AskToComplete();
    void AskToFinish();
    void Interrupt();
    void EffectDone() { flags &= uint16_t(~TRANSITION_EFFECT); }

    bool IsCoveredAndTimed() const;
    // Raised by a state change that has not completed it (and not interrupted): a finish waits for the
    // change, so the cover lasts as long as the loading under it.
    bool HoldsForStateChange() const;

    CUser* user = nullptr;
    EventListener* fadeListener = nullptr;
    EventChannel* channel = nullptr;
    EventChannel* menuChannel = nullptr;
    uint32_t running = 0;
    uint32_t state = kTransitionIdle;
    uint16_t flags = 0;
    Stopwatch coveredTimer;
    Stopwatch effectTimer;
    uint32_t pageId = 0;
    TransitionData data;

  protected:
    void StartEffect(int32_t direction);
    void Covered();
    void Complete();
    void Finish();
    template <class E> void Announce();
};

class CTransition_Quick : public CTransition
{
    KORVO_BEHAVIOUR_CLASS(CTransition, "tarsktech::framework::transition::CTransition_Quick")

  public:
    using CTransition::CTransition;
    void OnCovered() override;
};

// Shows a sector while covered: the cover waits until the sector's package has loaded.
class CTransition_Static : public CTransition
{
    KORVO_BEHAVIOUR_CLASS(CTransition, "tarsktech::framework::transition::CTransition_Static")

  public:
    using CTransition::CTransition;
    // Stage 9 resolves the sector: the reference's resolved sector, else by name in the world.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void OnPackageEvent(int32_t code, const void* packageEntry) override;
    bool IsCoverReady() override;
    void OnCovered() override;
    void OnUncovered() override;

    Sector* sector = nullptr;
    uint8_t staticFlags = 0; // bit 0 sector loaded, bit 1 sector requested
};

// Shows one hint sector while covered: the first single-hint transition of a run a category-1 hint,
// every later one a category-2 hint.
class CTransition_SingleHint : public CTransition
{
    KORVO_BEHAVIOUR_CLASS(CTransition, "tarsktech::framework::transition::CTransition_SingleHint")

  public:
    explicit CTransition_SingleHint(CFWorldNode* node);
    ~CTransition_SingleHint() override;
    // Every sector whose data is "Framework_TransitionSector_SingleHint", in list order.
    void SetUp(const FrameworkSectors& sectors) override;
    void OnPackageEvent(int32_t code, const void* packageEntry) override;
    bool IsCoverReady() override;
    void OnCovered() override;
    void OnUncovered() override;

    struct Hint
    {
        Sector* sector;
        int32_t category;
    };
    PoolVector<Hint> hints;
    Hint* chosen = nullptr;
    uint8_t hintFlags = 0; // bit 0 hint sector loaded, bit 1 hint sector requested

  private:
    Hint* ChooseHint();
};

// The single-hint choice state of a run: the current category (1 at start) and whether category 2 may
// be chosen (not at start).
void ResetSingleHintChoice();

// Plays "videos/<name>.wmv" while covered; with no player for the file the transition finishes at once.
class CTransition_Video : public CTransition
{
    KORVO_BEHAVIOUR_CLASS(CTransition, "tarsktech::framework::transition::CTransition_Video")

  public:
    using CTransition::CTransition;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void OnCovered() override;

    char videoName[33] = {};
    bool windowed = true;
};
} // namespace tarsktech::framework::transition

// Tick source of every transition timer (tests put a fake clock here); null: the kernel's.
void SetTransitionTickSource(uint64_t (*getTicks)());
// Plays a video by name as the game-data path "videos/<name>.wmv" and returns when it ends; false when
// the name is refused or the file cannot be played.
bool PlayVideoByName(const char* name, bool windowed);

// Registers the transition classes in the behaviour factory table.
void RegisterTransitionClasses();
