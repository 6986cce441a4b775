// The transition state machine: cover, covered with a minimum time, finish, uncover, end.
#include "framework/transition/CTransition.h"

#include <cstdio>
#include <cstring>

#include "display/qdVideo.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/boot/BootLoadState.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "kernel/qkKernel.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSharedRandom.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace
{
// Each timer copies this in the constructor, so a tick source set later only reaches transitions
// built after the call.
uint64_t (*g_trTicks)() = nullptr;
// Shared by every single-hint transition: the category to draw from (0 takes any category except
// 2), and whether category-2 hints join the candidates.
int32_t g_hintCategory = 1;
bool g_hintCategory2Allowed = false;
constexpr int32_t kHintIndex = -1; // a setting never changed: random
// The size of ChooseHint's on-stack candidate array; hints past the 50th are never candidates.
constexpr uint32_t kHintCandidateLimit = 50;

template <class T> T TrRead(CFEntityClass* block, uint32_t hash, T fallback)
{
    ReflectedParam p = {};
    // The fallback is used when the block, the parameter or its value is missing, or when a sized
    // value is smaller than T. A size of 0 is taken as big enough. memcpy reads the value whatever
    // its alignment.
    if (!block || !block->FindParam(hash, &p) || !p.value || (p.Size() && p.Size() < sizeof(T)))
        return fallback;
    T value;
    memcpy(&value, p.Element(), sizeof(T));
    return value;
}

bool TrReadBool(CFEntityClass* block, uint32_t hash, bool fallback)
{
    ReflectedParam p = {};
    if (!block || !block->FindParam(hash, &p) || !p.value)
        return fallback;
    // Only the first byte is tested, so any nonzero byte reads as true.
    return *static_cast<const uint8_t*>(p.Element()) != 0;
}

void TrFadeDone(const FrameworkEvent*, void* owner)
{
    auto* self = static_cast<tarsktech::framework::transition::CTransition*>(owner);
    // Fade-done events clear the effect flag only for transitions that use the screen fade. The
    // others clear it in Update from their effect timer.
    if (self->data.useScreenFade)
        self->EffectDone();
}

// A name from data names a file under one folder: no parent step, drive or separator.
bool TrSafeName(const char* name)
{
    if (!name || !*name)
        return false;
    // For example, "intro" passes, while "../x", "c:x", "a/b", "a\\b", an empty name and a null
    // name are refused.
    return !strstr(name, "..") && !strchr(name, ':') && !strchr(name, '/') && !strchr(name, '\\');
}
} // namespace

void tarsktech::framework::transition::ResetSingleHintChoice()
{
    g_hintCategory = 1;
    g_hintCategory2Allowed = false;
}

void SetTransitionTickSource(uint64_t (*getTicks)())
{
    g_trTicks = getTicks;
}

bool PlayVideoByName(const char* name, bool windowed)
{
    (void)windowed;
    if (!TrSafeName(name))
    {
        qkLog("PlayVideoByName: refused video name \"%s\"\n", name ? name : "");
        return false;
    }
    char path[96];
    // snprintf cuts a name too long for the 96-byte buffer instead of writing past it.
    snprintf(path, sizeof path, "videos/%s.wmv", name);
    const int result = qdVideoPlayFile(path, 0, nullptr, 0, 255, 0, nullptr);
    // Only the results 5 and 6 count as failure; any other result is reported as played.
    return result != 5 && result != 6;
}

namespace tarsktech::framework::transition
{
CTransition::CTransition(CFWorldNode* nodeIn) : CFBehaviourRefPoint(nodeIn)
{
    coveredTimer.getTicks = g_trTicks;
    effectTimer.getTicks = g_trTicks;
}

CTransition::~CTransition()
{
    // The listener is taken off the fade channel before it is destroyed, so the channel keeps no
    // pointer to it.
    if (fadeListener)
    {
        if (StateReportChannel)
            StateReportChannel->RemoveListener(fadeListener);
        DestroyEventListener(fadeListener);
        fadeListener = nullptr;
    }
    coveredTimer.Pause();
    effectTimer.Pause();
    flags = 0;
}

void CTransition::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourRefPoint::InitialiseStage(world, stage);
    if (stage != 0)
        return;
    CFEntityClass* block = node ? node->EntityClass() : nullptr;
    // Each parameter falls back to the TransitionData default when it is missing or too small. A
    // node with no parameters therefore gets a 3-second minimum, 0.5-second fades and effects, and
    // finishes when completed.
    data.id = TrRead<int32_t>(block, 0x50D3D2A8u, 0);
    data.minimumTime = TrRead<float>(block, 0xD9598DD3u, 3.0f);
    data.completeAtMinimum = TrReadBool(block, 0xBD3100C5u, false);
    data.finishWhenCompleted = TrReadBool(block, 0x4BF717DAu, true);
    data.pageId = TrRead<int32_t>(block, 0xC9601229u, 0);
    data.useScreenFade = TrReadBool(block, 0xE0E0D184u, true);
    data.fadeTime = TrRead<float>(block, 0xFE3D5014u, 0.5f);
    data.effectTime = TrRead<float>(block, 0xC9E826B2u, 0.5f);
}

void CTransition::SetChannels(EventChannel* transitionChannel, EventChannel* moduleChannel)
{
    channel = transitionChannel;
    menuChannel = moduleChannel;
    // The listener is created and subscribed only on the first call. Each call adds it to
    // StateReportChannel when that channel exists.
    if (!fadeListener)
    {
        fadeListener = CreateEventListener(13, 5);
        if (fadeListener)
            fadeListener->Subscribe<ScreenFadeDone>(TrFadeDone, this);
    }
    if (fadeListener && StateReportChannel)
        StateReportChannel->AddListener(fadeListener, 0);
}

template <class E> void CTransition::Announce()
{
    E e;
    // Every announcement carries the transition itself and goes out on the transition channel.
    e.transition = this;
    PostIfChannel(channel, e);
}

bool CTransition::IsCoveredAndTimed() const
{
    // The covered timer restarts in Covered, so the minimum counts from the moment of covering.
    // With a minimum of 0, this is true as soon as the covered flag is set.
    return (flags & TRANSITION_COVERED) && coveredTimer.ElapsedSeconds() >= data.minimumTime;
}

void CTransition::Begin(CUser* forUser)
{
    user = forUser;
    // Begin clears neither flags nor timers; End zeroes the flags. The page id is copied from data
    // after OnStart has run.
    state = kTransitionStart;
    running = 1;
    OnStart();
    pageId = uint32_t(data.pageId);
    Announce<TransitionStarted>();
}

void CTransition::End()
{
    running = 0;
    state = kTransitionIdle;
    OnEnded();
    flags = 0;
    Announce<TransitionEnded>();
}

void CTransition::Update()
{
    // Update first raises or retries requests, then advances the state machine at most one step,
    // then runs the subclass hook. settled is read before any request made in this frame.
    const bool settled = (flags & (TRANSITION_COMPLETED | TRANSITION_FINISHING)) == 0;
    // The covered flag is set once the state is covered and the direction-0 effect has ended. A
    // quick transition gets it even while that effect still runs.
    if (state == kTransitionCovered && (!(flags & TRANSITION_EFFECT) || (flags & TRANSITION_QUICK)))
        flags |= TRANSITION_COVERED;
    // With completeAtMinimum, a nonzero minimum completes the transition by itself. For example,
    // minimumTime 3 completes it on the first update at least 3 seconds after covering.
    if (settled && (flags & TRANSITION_COVERED) && data.minimumTime != 0.0f &&
        coveredTimer.ElapsedSeconds() >= data.minimumTime && data.completeAtMinimum)
        AskToComplete();
    // Requests made too early are retried every frame until the minimum time has passed. A finish
    // still held by a state change is not retried, but a pending complete then is.
    if ((flags & (TRANSITION_COMPLETED | TRANSITION_FINISHING)) == 0 && IsCoveredAndTimed())
    {
        if ((flags & TRANSITION_FINISH_ASKED) && !HoldsForStateChange())
            AskToFinish();
        else if (flags & TRANSITION_COMPLETE_ASKED)
            AskToComplete();
    }
    // An interrupted transition owes no minimum time: a finish asked for goes once it is covered.
    if ((flags &
         (TRANSITION_FINISHING | TRANSITION_INTERRUPTED | TRANSITION_FINISH_ASKED | TRANSITION_COVERED)) ==
        (TRANSITION_INTERRUPTED | TRANSITION_FINISH_ASKED | TRANSITION_COVERED))
        AskToFinish();
    // Without the screen fade, the effect is only a timer. It ends effectTime seconds after
    // StartEffect restarted it.
    if (!data.useScreenFade && effectTimer.ElapsedSeconds() >= data.effectTime)
        flags &= uint16_t(~TRANSITION_EFFECT);
    if (running)
    {
        // The steps run as follows. Start posts effect 1. Covering waits for it and IsCoverReady,
        // then posts effect 0. Covered stays until Finish. FinishRequested posts effect 1.
        // Uncovering waits for it and IsRevealReady, then posts effect 0. Uncovered waits for that
        // and calls End.
        const bool effect = (flags & TRANSITION_EFFECT) != 0;
        switch (state)
        {
        case kTransitionStart:
            StartEffect(1);
            state = kTransitionCovering;
            break;
        case kTransitionCovering:
            if (!effect && IsCoverReady())
            {
                StartEffect(0);
                state = kTransitionCovered;
                Covered();
            }
            break;
        case kTransitionFinishRequested:
            StartEffect(1);
            state = kTransitionUncovering;
            break;
        case kTransitionUncovering:
            if (!effect && IsRevealReady())
            {
                StartEffect(0);
                state = kTransitionUncovered;
                OnUncovered();
                Announce<TransitionUncovered>();
            }
            break;
        // Uncovered lasts only until the last effect ends; End then clears the flags and goes back
        // to idle.
        case kTransitionUncovered:
            if (!effect)
                End();
            break;
        default:
            break;
        }
    }
    // The subclass hook runs every frame, also while not running.
    UpdateTransition();
}

void CTransition::StartEffect(int32_t direction)
{
    // With the screen fade, the ScreenFadeDone event clears the effect flag. Otherwise Update
    // clears it once effectTimer passes effectTime.
    if (data.useScreenFade)
    {
        ScreenFadeRequest request;
        request.direction = direction;
        request.fadeTime = data.fadeTime;
        PostIfChannel(StateReportChannel, request);
    }
    else
    {
        effectTimer.Start(true);
    }
    flags |= TRANSITION_EFFECT;
}

void CTransition::Covered()
{
    qkLog("Transition %d: the screen is covered\n", data.id);
    OnCovered();
    coveredTimer.Start(true);
    Announce<TransitionCovered>();
    // An interruption that did not come from a state change skips the page move and asks to
    // finish. Because the covered flag is set only by a later Update, the ask is stored and
    // granted from there.
    if ((flags & TRANSITION_INTERRUPTED) && !(flags & TRANSITION_BY_STATE_CHANGE))
    {
        AskToFinish();
        return;
    }
    MoveToPage move;
    move.pageId = int32_t(pageId);
    move.user = user;
    PostIfChannel(menuChannel, move);
}

void CTransition::AskToComplete()
{
    // Ignored when not running, already completed or finishing. An ask made too early is kept as a
    // flag for Update to retry.
    if (!running || (flags & (TRANSITION_COMPLETED | TRANSITION_FINISHING)))
        return;
    if (IsCoveredAndTimed())
        Complete();
    else
        flags |= TRANSITION_COMPLETE_ASKED;
}

void CTransition::Complete()
{
    flags |= TRANSITION_COMPLETED;
    OnCompleted();
    Announce<TransitionCompleted>();
    const bool interrupted = (flags & TRANSITION_INTERRUPTED) != 0;
    // An interrupted transition finishes after completing even when finishWhenCompleted is false,
    // and it does not wait for the minimum time.
    if ((data.finishWhenCompleted || interrupted) && running && !(flags & TRANSITION_FINISHING))
    {
        if ((flags & TRANSITION_COVERED) && (IsCoveredAndTimed() || interrupted))
            Finish();
        else
            flags |= TRANSITION_FINISH_ASKED;
    }
}

bool CTransition::HoldsForStateChange() const
{
    // For example, flags 0x20 hold; 0x22 (completed) and 0x30 (interrupted) do not.
    return (flags & (TRANSITION_BY_STATE_CHANGE | TRANSITION_COMPLETED | TRANSITION_INTERRUPTED)) ==
           TRANSITION_BY_STATE_CHANGE;
}

void CTransition::AskToFinish()
{
    if (!running || (flags & TRANSITION_FINISHING))
        return;
    // Finishing needs the cover up, no hold by a state change, and either the minimum time passed
    // or an interruption. Otherwise the request is remembered.
    if ((flags & TRANSITION_COVERED) && !HoldsForStateChange() &&
        (IsCoveredAndTimed() || (flags & TRANSITION_INTERRUPTED)))
        Finish();
    else
        flags |= TRANSITION_FINISH_ASKED;
}

void CTransition::Finish()
{
    // Finish only moves the state, and the next Update starts the uncovering effect. Menus are
    // told to close before the finishing announcement goes out.
    state = kTransitionFinishRequested;
    flags |= TRANSITION_FINISHING;
    OnFinishing();
    CloseMenus close;
    close.value = 1;
    PostIfChannel(menuChannel, close);
    Announce<TransitionFinishing>();
}

void CTransition::Interrupt()
{
    // Once finishing has begun, an interruption changes nothing.
    if (state == kTransitionFinishRequested || state == kTransitionUncovering ||
        state == kTransitionUncovered)
        return;
    flags |= TRANSITION_INTERRUPTED;
    // Before the cover is up, only the flag is recorded; Covered and Update then bring the finish
    // forward.
    if ((flags & TRANSITION_COVERED) &&
        (!(flags & TRANSITION_BY_STATE_CHANGE) || (flags & TRANSITION_COMPLETED)))
        AskToFinish();
}

void CTransition_Quick::OnCovered()
{
    // The quick flag lets Update set the covered flag without waiting for the direction-0 effect.
    // So the finish asked here goes as soon as the minimum time has passed.
    flags |= TRANSITION_QUICK;
    AskToFinish();
}

void CTransition_Static::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CTransition::InitialiseStage(world, stage);
    // The sector is resolved at stage 9, after the base class has read its data at stage 0.
    if (stage != 9)
        return;
    CFEntityClass* block = node ? node->EntityClass() : nullptr;
    ReflectedParam p = {};
    if (!block || !block->FindParam(0xFD5A27EEu, &p) || !p.value ||
        (p.Size() && p.Size() < sizeof(NodeReference)))
        return;
    const auto* reference = static_cast<const NodeReference*>(p.Element());
    // If neither the reference nor the world's list yields the sector, sector stays null, and
    // IsCoverReady then has nothing to wait for.
    sector = static_cast<Sector*>(reference->cached);
    for (WorldSectorCell* c = world ? world->sectorHead : nullptr; c && !sector; c = c->next)
        if (c->sector && c->sector->nameHash == reference->nameHash)
            sector = c->sector;
}

void CTransition_Static::OnPackageEvent(int32_t code, const void* packageEntry)
{
    // Codes 1 and 9 for this sector's package mark it loaded; any other code leaves the bit as it
    // is.
    if (running && sector && sector->package && packageEntry == sector->package && (code == 1 || code == 9))
        staticFlags |= 0x1;
}

bool CTransition_Static::IsCoverReady()
{
    if (!sector)
    {
        // With no sector, both bits are set, so the cover is ready at once.
        staticFlags |= 0x3;
        return true;
    }
    // The sector is requested once per cover, and the loaded bit then decides readiness.
    if (!(staticFlags & 0x2))
    {
        SetSectorRequired(sector, true, false);
        staticFlags |= 0x2;
    }
    return (staticFlags & 0x1) != 0;
}

void CTransition_Static::OnCovered()
{
    SetSectorRequired(sector, true, true);
}

void CTransition_Static::OnUncovered()
{
    SetSectorRequired(sector, false, false);
    // Clearing the requested bit makes the next cover request the sector again.
    staticFlags &= uint8_t(~0x2);
}

// The hint list uses framework pool 13.
CTransition_SingleHint::CTransition_SingleHint(CFWorldNode* nodeIn)
    : CTransition(nodeIn), hints(GetFrameworkPoolDescriptor(13))
{
}

CTransition_SingleHint::~CTransition_SingleHint()
{
    hints.Free();
}

void CTransition_SingleHint::SetUp(const FrameworkSectors& sectors)
{
    static const uint32_t kHintData = qkNameHash("Framework_TransitionSector_SingleHint");
    hints.Clear();
    // At most kFrameworkSectorLimit sectors are scanned. A hint sector with no category parameter
    // gets category 2.
    for (int32_t i = 0; i < sectors.count && i < kFrameworkSectorLimit; ++i)
    {
        Sector* sector = sectors.sectors[i];
        CFEntityClass* data = sector ? sector->entityClass : nullptr;
        if (!data || !(data->classHash == kHintData || data->IsA(kHintData)))
            continue;
        hints.PushBack(Hint{sector, TrRead<int32_t>(data, 0xB30B04C0u, 2)});
    }
}

void CTransition_SingleHint::OnPackageEvent(int32_t code, const void* packageEntry)
{
    if (!running || !chosen || !chosen->sector || !chosen->sector->package ||
        packageEntry != chosen->sector->package)
        return;
    // Code 11 clears the loaded bit, so a hint package that unloads makes the cover wait again.
    if (code == 1 || code == 9)
        hintFlags |= 0x1;
    else if (code == 11)
        hintFlags &= uint8_t(~0x1);
}

CTransition_SingleHint::Hint* CTransition_SingleHint::ChooseHint()
{
    Hint* candidates[kHintCandidateLimit];
    uint32_t count = 0;
    // At the start of a run (category 1, category 2 not allowed), only category-1 hints are
    // candidates. Afterwards (category 2, allowed), the first pass finds nothing and only
    // category-2 hints are candidates.
    for (Hint& h : hints)
        if (count < kHintCandidateLimit && h.category != 2 &&
            (g_hintCategory == 0 || h.category == g_hintCategory))
            candidates[count++] = &h;
    if (g_hintCategory2Allowed)
        for (Hint& h : hints)
            if (count < kHintCandidateLimit && h.category == 2)
                candidates[count++] = &h;
    if (count == 0)
        return nullptr;
    // kHintIndex is -1, so the index is a shared random number modulo the count. For example, 3
    // candidates and a random 7 pick candidates[1].
    const int32_t index = kHintIndex >= 0 ? kHintIndex : int32_t(uint32_t(qkSharedRandom()) % count);
    return index < int32_t(count) ? candidates[index] : nullptr;
}

bool CTransition_SingleHint::IsCoverReady()
{
    // Once this cover has chosen and requested its hint, later calls only check the loaded bit.
    if (hintFlags & 0x2)
        return (hintFlags & 0x1) != 0;
    hintFlags &= uint8_t(~0x1);
    chosen = ChooseHint();
    if (!chosen)
    {
        // With no hint of the current kind, category 2 stays allowed from here on and the choice
        // is tried again.
        g_hintCategory2Allowed = true;
        chosen = ChooseHint();
    }
    SetSectorRequired(chosen ? chosen->sector : nullptr, true, false);
    hintFlags |= 0x2;
    if (!chosen || !chosen->sector)
        hintFlags |= 0x1; // nothing to wait for
    // Switching the shared category here is what limits category 1 to one pick per run;
    // ResetSingleHintChoice restores it.
    if (g_hintCategory == 1)
    {
        g_hintCategory = 2;
        g_hintCategory2Allowed = true;
    }
    return (hintFlags & 0x1) != 0;
}

void CTransition_SingleHint::OnCovered()
{
    SetSectorRequired(chosen ? chosen->sector : nullptr, true, true);
}

void CTransition_SingleHint::OnUncovered()
{
    SetSectorRequired(chosen ? chosen->sector : nullptr, false, false);
    hintFlags &= uint8_t(~0x2);
}

void CTransition_Video::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CTransition::InitialiseStage(world, stage);
    if (stage != 0)
        return;
    CFEntityClass* block = node ? node->EntityClass() : nullptr;
    ReflectedParam p = {};
    videoName[0] = 0;
    if (block && block->FindParam(0x97C121F2u, &p) && p.value)
    {
        // A value size of 1 to 32 bytes is copied as it is; an unknown (0) or larger size copies
        // 32 bytes. The name is terminated inside its 33 bytes either way.
        const size_t size = p.Size() && p.Size() < sizeof videoName ? p.Size() : sizeof videoName - 1;
        memcpy(videoName, p.Element(), size);
        videoName[size < sizeof videoName ? size : sizeof videoName - 1] = 0;
    }
    windowed = TrReadBool(block, 0xD9DFB223u, true);
}

void CTransition_Video::OnCovered()
{
    // Blocks the frame while the video plays; a missing or unplayable file ends at once.
    PlayVideoByName(videoName, windowed);
    // The finish is asked once the call returns, and it still waits for the minimum time like any
    // other.
    AskToFinish();
}
} // namespace tarsktech::framework::transition

void RegisterTransitionClasses()
{
    using namespace tarsktech::framework::transition;
    // Only the four concrete kinds are registered, each with its size, alignment and creator; the
    // base CTransition is not.
    RegisterBehaviourClass("tarsktech::framework::transition::CTransition_Static",
                           uint32_t(sizeof(CTransition_Static)), uint32_t(alignof(CTransition_Static)), 1,
                           CreateBehaviourOf<CTransition_Static>);
    RegisterBehaviourClass(
        "tarsktech::framework::transition::CTransition_SingleHint", uint32_t(sizeof(CTransition_SingleHint)),
        uint32_t(alignof(CTransition_SingleHint)), 1, CreateBehaviourOf<CTransition_SingleHint>);
    RegisterBehaviourClass("tarsktech::framework::transition::CTransition_Video",
                           uint32_t(sizeof(CTransition_Video)), uint32_t(alignof(CTransition_Video)), 1,
                           CreateBehaviourOf<CTransition_Video>);
    RegisterBehaviourClass("tarsktech::framework::transition::CTransition_Quick",
                           uint32_t(sizeof(CTransition_Quick)), uint32_t(alignof(CTransition_Quick)), 1,
                           CreateBehaviourOf<CTransition_Quick>);
}
