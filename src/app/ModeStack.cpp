// Mode stack: action queue, pushes and removals, schedule build and application, per-frame walks.
#include "app/ModeStack.h"

#include <algorithm>
#include <cstdio>

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"

// Each key is read by a long and a short name with 20, 16 and 0 passed alongside. The delegated
// constructor raises a depth or queue capacity below 1 to 1.
ModeStack::ModeStack()
    : ModeStack(ConfigStore::GetInt("modestackdepth", "msd", 20),
                ConfigStore::GetInt("modestackactionqueuesize", "msaqs", 16),
                uint32_t(ConfigStore::GetInt("endsceneflags", "esf", 0)))
{
}

ModeStack::ModeStack(int32_t depth, int32_t queueCapacity, uint32_t endSceneFlags)
    : m_depth(std::max(depth, 1)), m_queueCapacity(std::max(queueCapacity, 1)), m_endSceneFlags(endSceneFlags)
{
    m_modes.reserve(size_t(m_depth));
    m_queue.reserve(size_t(m_queueCapacity));
    // The schedule holds at most one entry per stage per mode, the cap BuildSchedule enforces.
    m_schedule.reserve(size_t(m_depth) * MODE_STAGE_COUNT);
    // OnPackageEvent raises this event when no raiseEvent hook is set, and the destructor
    // unregisters it.
    qkRegisterEvent("packagecallback");
}

// Teardown releases queued pushes, which never reached the stack, then force-pops, then leaves the
// modes that are never popped from the top down.
ModeStack::~ModeStack()
{
    // Queued pushes hold a reference each.
    for (ModeAction& a : m_queue)
        if (a.kind == MODE_ACTION_PUSH && a.mode)
            a.mode->Release();
    // Clearing the queue first keeps PopAll from running ProcessActions, so the remaining queued
    // actions are dropped rather than applied.
    m_queue.clear();
    PopAll(true, 0);
    while (!m_modes.empty())
        Leave(int32_t(m_modes.size()) - 1, 0, false); // modes that are never popped go last
    if (CurrentWorldMode && IndexOf(CurrentWorldMode) < 0)
        CurrentWorldMode = nullptr;
    qkUnregisterEvent("packagecallback");
}

CFMode* ModeStack::ModeAt(int32_t index) const
{
    return (index >= 0 && index < int32_t(m_modes.size())) ? m_modes[size_t(index)] : nullptr;
}

int32_t ModeStack::IndexOf(const CFMode* mode) const
{
    if (!mode)
        return -1;
    for (size_t i = 0; i < m_modes.size(); ++i)
        if (m_modes[i] == mode)
            return int32_t(i);
    return -1;
}

void ModeStack::SetCurrent(CFMode* mode)
{
    m_current = mode;
    // CurrentWorldMode follows the current mode only while that mode carries MODE_FLAG_WORLD, and
    // is null otherwise.
    CurrentWorldMode = (mode && (mode->flags & MODE_FLAG_WORLD)) ? mode : nullptr;
}

void ModeStack::SetFrameClock(float deltaTime, float steps)
{
    m_frameDeltaTime = deltaTime;
    m_frameSteps = steps;
}

void* ModeStack::SwapRenderChain(void* chain)
{
    void* old = m_renderChain;
    m_renderChain = chain;
    return old;
}

// ---- queue ----

bool ModeStack::Append(const ModeAction& action)
{
    // A full queue drops the action and reports false, which QueuePush relies on to take no
    // reference for a dropped push.
    if (int32_t(m_queue.size()) >= m_queueCapacity)
    {
        qkLog("ModeStack: action queue full (%d), action %d dropped\n", m_queueCapacity, action.kind);
        return false;
    }
    m_queue.push_back(action);
    return true;
}

bool ModeStack::QueuePush(CFMode* relative, CFMode* mode, int32_t position, int32_t value)
{
    if (!mode || !Append(ModeAction{MODE_ACTION_PUSH, 0, mode, 0, relative, value, 0, position}))
        return false;
    // The reference is taken only once the action is queued. ProcessActions releases it if Push
    // later refuses, and otherwise the stack holds it until Leave.
    mode->AddRef();
    return true;
}

CFMode* ModeStack::CreateModeByHash(CFMode* relative, uint32_t classHash, int32_t position, int32_t value)
{
    ClassFactoryEntry* entry = FindModeFactory(classHash);
    if (!entry || !entry->create)
    {
        qkLog("ModeStack::CreateModeByHash: no mode class 0x%08X\n", classHash);
        return nullptr;
    }
    auto* mode = static_cast<CFMode*>(entry->create(0, 0, nullptr, entry));
    if (!mode)
        return nullptr;
    // A mode the factory flags as rejected is deleted here and never queued.
    if (mode->flags & MODE_FLAG_REJECTED)
    {
        delete mode;
        return nullptr;
    }
    // The mode is returned before it is on the stack. FindMode sees it only with
    // includeQueuedPushes until ProcessActions pushes it.
    QueuePush(relative, mode, position, value);
    return mode;
}

CFMode* ModeStack::CreateModeByName(CFMode* relative, const char* className, int32_t position, int32_t value)
{
    return CreateModeByHash(relative, qkNameHash(className), position, value);
}

void ModeStack::QueueRemove(CFMode* mode, int32_t value)
{
    // Duplicate removals are ignored, whether the earlier one named the mode by pointer or by name
    // hash.
    if (!mode || IsRemoveQueued(mode))
        return;
    if (!Append(ModeAction{MODE_ACTION_REMOVE, 0, mode, 0, nullptr, value, 0, 0}))
        return;
    // Clearing the requested stages makes the next schedule build leave the mode out while its
    // removal may still wait on IsReady.
    mode->requestedStages &= ~MODE_ALL_STAGES;
    m_dirty = true;
}

void ModeStack::QueueRemoveByName(const char* name, int32_t value)
{
    uint32_t hash = qkNameHash(name);
    if (IsRemoveQueuedByHash(hash))
        return;
    // The mode is resolved only when the queue is processed, as the topmost mode with this hash at
    // that time. Nothing is marked dirty here.
    Append(ModeAction{MODE_ACTION_REMOVE, 0, nullptr, hash, nullptr, value, 0, 0});
}

void ModeStack::QueuePopTo(CFMode* mode, bool popItToo, int32_t value)
{
    Append(ModeAction{MODE_ACTION_POP_TO, popItToo ? 1 : 0, mode, 0, nullptr, value, 0, 0});
}

void ModeStack::QueuePopAll(bool force, int32_t value)
{
    Append(ModeAction{MODE_ACTION_POP_ALL, 0, nullptr, 0, nullptr, value, force ? 1 : 0, 0});
}

void ModeStack::QueueReorder(int32_t type, CFMode* mode, int32_t value)
{
    Append(ModeAction{MODE_ACTION_REORDER, type, mode, 0, nullptr, value, 0, 0});
}

bool ModeStack::IsRemoveQueued(const CFMode* mode) const
{
    if (!mode)
        return false;
    // The hash test needs a non-zero hash, so a pointer action, whose hash is 0, matches only by
    // pointer.
    for (const ModeAction& a : m_queue)
        if ((a.kind == MODE_ACTION_REMOVE || a.kind == MODE_ACTION_REMOVE_RETRY) &&
            (a.mode == mode || (a.modeNameHash && a.modeNameHash == mode->nameHash)))
            return true;
    return false;
}

bool ModeStack::IsRemoveQueuedByHash(uint32_t hash) const
{
    for (const ModeAction& a : m_queue)
        if ((a.kind == MODE_ACTION_REMOVE || a.kind == MODE_ACTION_REMOVE_RETRY) &&
            (a.modeNameHash == hash || (a.mode && a.mode->nameHash == hash)))
            return true;
    return false;
}

CFMode* ModeStack::FindMode(uint32_t hash, bool includeQueuedPushes, bool skipRemoving) const
{
    // Stacked modes are searched from the top, so the highest match wins. Queued pushes are
    // searched only when no stacked mode matches.
    for (size_t i = m_modes.size(); i-- > 0;)
    {
        CFMode* m = m_modes[i];
        // With skipRemoving, a queued removal of any mode with this hash hides the match, and
        // queued pushes are then not consulted.
        if (m && m->nameHash == hash)
            return (skipRemoving && IsRemoveQueuedByHash(hash)) ? nullptr : m;
    }
    if (includeQueuedPushes)
        for (const ModeAction& a : m_queue)
            if (a.kind == MODE_ACTION_PUSH && a.mode && a.mode->nameHash == hash)
                return a.mode;
    return nullptr;
}

CFMode* ModeStack::FindModeByName(const char* name, bool includeQueuedPushes, bool skipRemoving) const
{
    return FindMode(qkNameHash(name), includeQueuedPushes, skipRemoving);
}

// ---- immediate operations ----

bool ModeStack::Push(CFMode* relative, CFMode* mode, int32_t position, int32_t value)
{
    if (!mode || IndexOf(mode) >= 0)
        return false;
    if (int32_t(m_modes.size()) >= m_depth)
    {
        qkLog("ModeStack::Push: the stack is full (%d), %s not pushed\n", m_depth,
              mode->name ? mode->name : "");
        return false;
    }
    // With the relative mode on the stack, position 1 inserts just above it and any other value
    // just below it. Without it, position 1 means the top and anything else the bottom. Example:
    // with [A, B, C] and relative B, position 1 gives [A, B, X, C] and position 0 gives [A, X, B,
    // C].
    int32_t rel = IndexOf(relative);
    int32_t index;
    if (rel >= 0)
        index = rel + (position == 1 ? 1 : 0);
    else
        index = position == 1 ? int32_t(m_modes.size()) : 0;
    m_modes.insert(m_modes.begin() + index, mode);
    SetCurrent(mode);
    mode->owner = this;
    mode->CreateContexts();
    mode->Activate(value);
    m_dirty = true;
    return true;
}

void ModeStack::Leave(int32_t index, int32_t value, bool leaveHole)
{
    CFMode* mode = ModeAt(index);
    if (!mode)
        return;
    SetCurrent(mode);
    // Lead-lost and stopped notifications come before Exit, so the mode sees all its stages end
    // first.
    if (mode->leadStages)
    {
        mode->OnStageLeadLost(mode->leadStages);
        mode->leadStages = 0;
    }
    if (mode->runningStages)
    {
        mode->OnStagesStopped(mode->runningStages);
        mode->runningStages = 0;
    }
    mode->Exit(value);
    index = IndexOf(mode); // Exit may have reordered nothing, but stay safe
    if (index >= 0)
    {
        // A hole keeps the indices of the modes above unchanged until CompactModes removes it.
        if (leaveHole)
            m_modes[size_t(index)] = nullptr;
        else
            m_modes.erase(m_modes.begin() + index);
    }
    mode->OnRemoved(value);
    mode->owner = nullptr;
    m_dirty = true;
    SetCurrent(nullptr);
    // One reference belongs to the stack. A mode with MODE_FLAG_EXTRA_REFERENCE drops a second one
    // if it is still alive. Example: refCount 2 with the flag goes to 1, then 0, and the mode is
    // deleted; without the flag it stays at 1.
    if (--mode->refCount > 0 && (mode->flags & MODE_FLAG_EXTRA_REFERENCE))
        --mode->refCount;
    if (mode->refCount <= 0)
        delete mode;
}

void ModeStack::Pop(int32_t value)
{
    for (size_t i = m_modes.size(); i-- > 0;)
        if (m_modes[i])
        {
            Leave(int32_t(i), value, false);
            return;
        }
}

void ModeStack::PopTo(CFMode* mode, int32_t value)
{
    int32_t index = IndexOf(mode);
    if (index < 0)
        return;
    // Modes above the given one leave from the top, one at a time; the mode itself stays.
    while (int32_t(m_modes.size()) - 1 > index)
        Leave(int32_t(m_modes.size()) - 1, value, false);
}

void ModeStack::RemoveMode(CFMode* mode, int32_t value, bool leaveHole)
{
    int32_t index = IndexOf(mode);
    if (index < 0)
        return;
    Leave(index, value, leaveHole);
}

void ModeStack::RemoveResolved(CFMode* mode, int32_t value, bool leaveHole)
{
    RemoveMode(mode, value, leaveHole);
}

void ModeStack::Reorder(int32_t type, CFMode* mode, int32_t value)
{
    (void)value;
    int32_t index = IndexOf(mode);
    int32_t count = int32_t(m_modes.size());
    if (index < 0)
        return;
    switch (type)
    {
    case 0:
        m_modes.erase(m_modes.begin() + index);
        m_modes.push_back(mode);
        break;
    case 1:
        // Moving the top mode up or the bottom mode down changes nothing but still marks the stack
        // dirty. An unknown type returns without marking it.
        if (index < count - 1)
            std::swap(m_modes[size_t(index)], m_modes[size_t(index) + 1]);
        break;
    case 2:
        if (count >= 2 && index > 0)
            std::swap(m_modes[size_t(index)], m_modes[size_t(index) - 1]);
        break;
    case 3:
        m_modes.erase(m_modes.begin() + index);
        m_modes.insert(m_modes.begin(), mode);
        break;
    default:
        return;
    }
    m_dirty = true;
}

void ModeStack::PopAll(bool force, int32_t value)
{
    if (!m_queue.empty() && !m_processing)
        ProcessActions();
    for (;;)
    {
        int32_t victim = -1;
        // Each round rescans from the top for the highest live mode that may go. Keep-on-pop-all
        // modes go only when forced, and never-popped modes never go. The scan restarts because
        // Leave, and the actions it triggers, can change the stack.
        for (size_t i = m_modes.size(); i-- > 0;)
        {
            CFMode* m = m_modes[i];
            if (m && (!(m->flags & MODE_FLAG_KEEP_ON_POPALL) || force) &&
                !(m->flags & MODE_FLAG_NEVER_POPPED))
            {
                victim = int32_t(i);
                break;
            }
        }
        if (victim < 0)
            return;
        Leave(victim, value, false);
        if (!m_queue.empty() && !m_processing)
            ProcessActions();
    }
}

void ModeStack::CompactModes()
{
    m_modes.erase(std::remove(m_modes.begin(), m_modes.end(), nullptr), m_modes.end());
}

void ModeStack::ProcessActions()
{
    // Re-entry returns at once, so actions queued during the pass are handled by the loop below,
    // not by a nested pass.
    if (m_processing)
        return;
    m_processing = true;
    CompactModes();
    std::vector<ModeAction> kept;
    // Actions appended while processing are handled in the same pass.
    for (size_t i = 0; i < m_queue.size(); ++i)
    {
        // The action is copied by value because actions appended during the pass may reallocate
        // the queue.
        ModeAction a = m_queue[i];
        CFMode* mode = nullptr;
        // A pointer action resolves only if its mode is on the stack now. A name action resolves
        // to the topmost mode with that hash and stores the pointer in its copy, so a retry keeps
        // targeting that instance.
        if (a.mode)
            mode = IndexOf(a.mode) >= 0 ? a.mode : nullptr;
        else if (a.modeNameHash)
            for (size_t k = m_modes.size(); k-- > 0;)
                if (m_modes[k] && m_modes[k]->nameHash == a.modeNameHash)
                {
                    mode = a.mode = m_modes[k];
                    break;
                }
        switch (a.kind)
        {
        case MODE_ACTION_POP_TO:
            if (mode)
            {
                PopTo(mode, a.value);
                if (a.subKind == 1)
                    RemoveMode(mode, a.value, false);
            }
            break;
        case MODE_ACTION_PUSH:
            // Push takes the action's own mode, since a queued mode is not yet on the stack and so
            // never resolves.
            if (a.mode && !Push(a.relative, a.mode, a.position, a.value))
                a.mode->Release(); // the queued reference
            break;
        case MODE_ACTION_REMOVE:
        case MODE_ACTION_REMOVE_RETRY:
            if (!mode)
                break;
            // BeginRemove runs only on the first attempt; retries only poll IsReady.
            if (a.kind == MODE_ACTION_REMOVE)
                mode->BeginRemove(a.value);
            if (mode->IsReady(a.value))
            {
                // Only the top mode is erased at once. A lower one leaves a hole that the final
                // CompactModes removes.
                bool top = IndexOf(mode) == int32_t(m_modes.size()) - 1;
                RemoveResolved(mode, a.value, !top);
            }
            else
            {
                // The queue then stays non-empty, so the next FinishFrame retries the removal.
                a.kind = MODE_ACTION_REMOVE_RETRY;
                kept.push_back(a);
            }
            break;
        case MODE_ACTION_POP_ALL:
            PopAll(a.force != 0, a.value);
            break;
        case MODE_ACTION_REORDER:
            if (mode)
                Reorder(a.subKind, mode, a.value);
            break;
        default:
            break;
        }
    }
    CompactModes();
    // Everything processed is dropped except the retries, and the new vector gets the queue
    // capacity back.
    m_queue = std::move(kept);
    m_queue.reserve(size_t(m_queueCapacity));
    m_processing = false;
    BuildSchedule();
    ApplySchedule();
    m_dirty = false;
}

// ---- schedule ----

void ModeStack::BuildSchedule()
{
    // Each mode adds one candidate per requested stage that is in the normal or always state, up
    // to depth times the stage count in all.
    m_schedule.clear();
    size_t capacity = size_t(m_depth) * MODE_STAGE_COUNT;
    for (size_t i = 0; i < m_modes.size(); ++i)
    {
        CFMode* m = m_modes[i];
        if (!m)
            continue;
        for (int s = 0; s < MODE_STAGE_COUNT; ++s)
        {
            if (!(m->requestedStages & (1u << s)) ||
                (m->states[s] != MODE_STATE_NORMAL && m->states[s] != MODE_STATE_ALWAYS))
                continue;
            if (m_schedule.size() >= capacity)
                break;
            // The key is -(priority × 100 + index), so an ascending sort puts higher priority
            // first and, within a priority, the higher mode first while fewer than 100 modes are
            // stacked. Example: priority 2 at index 3 gives -203, priority 2 at index 1 gives
            // -201, and priority 1 at index 5 gives -105.
            m_schedule.push_back({-(float(m->priorities[s]) * 100.0f + float(i)), int16_t(i), uint8_t(s)});
        }
    }
    auto byKey = [](const ModeScheduleEntry& a, const ModeScheduleEntry& b) { return a.key < b.key; };
    std::stable_sort(m_schedule.begin(), m_schedule.end(), byKey);
    // Going from the highest entry down, a mode whose exclusiveStages holds a stage keeps its own
    // entry. Every later entry for that stage is dropped unless it is in the always state.
    bool taken[MODE_STAGE_COUNT] = {};
    size_t out = 0;
    for (size_t k = 0; k < m_schedule.size(); ++k)
    {
        ModeScheduleEntry e = m_schedule[k];
        CFMode* m = m_modes[size_t(e.index)];
        if (taken[e.stage] && m->states[e.stage] != MODE_STATE_ALWAYS)
            continue;
        if (m->exclusiveStages & (1u << e.stage))
            taken[e.stage] = true;
        m_schedule[out++] = e;
    }
    m_schedule.resize(out);
    // Negating and sorting again gives run order, lowest priority and bottom mode first; the
    // example becomes 105, 201, 203.
    for (ModeScheduleEntry& e : m_schedule)
        e.key = -e.key;
    std::stable_sort(m_schedule.begin(), m_schedule.end(), byKey);
}

void ModeStack::ApplySchedule()
{
    for (CFMode* m : m_modes)
        if (m)
        {
            m->previousLeadStages = m->leadStages;
            m->leadStages = 0;
            m->previousRunningStages = m->runningStages;
            m->runningStages = 0;
        }
    bool led[MODE_STAGE_COUNT] = {};
    // Walking from the end visits the highest entry first. The first entry not in the always state
    // leads its stage, and every scheduled entry counts as running.
    for (size_t k = m_schedule.size(); k-- > 0;)
    {
        const ModeScheduleEntry& e = m_schedule[k];
        CFMode* m = ModeAt(e.index);
        if (!m)
            continue;
        if (!led[e.stage] && m->states[e.stage] != MODE_STATE_ALWAYS)
        {
            led[e.stage] = true;
            m->leadStages |= 1u << e.stage;
        }
        m->runningStages |= 1u << e.stage;
    }
    // Each notification in its own pass from the bottom; the list is copied as modes may queue actions.
    std::vector<CFMode*> modes = m_modes;
    // The passes run lead lost, stopped, started, then lead gained, with one call per mode per
    // pass carrying the stages that changed that way. Example: previous running 0b011 and current
    // 0b110 give stopped 0b001 and started 0b100.
    for (int pass = 0; pass < 4; ++pass)
        for (CFMode* m : modes)
        {
            if (!m)
                continue;
            uint32_t bits = 0;
            switch (pass)
            {
            case 0:
                bits = m->previousLeadStages & ~m->leadStages;
                break;
            case 1:
                bits = m->previousRunningStages & ~m->runningStages;
                break;
            case 2:
                bits = m->runningStages & ~m->previousRunningStages;
                break;
            default:
                bits = m->leadStages & ~m->previousLeadStages;
                break;
            }
            if (!bits)
                continue;
            SetCurrent(m);
            switch (pass)
            {
            case 0:
                m->OnStageLeadLost(bits);
                break;
            case 1:
                m->OnStagesStopped(bits);
                break;
            case 2:
                m->OnStagesStarted(bits);
                break;
            default:
                m->OnStageLeadGained(bits);
                break;
            }
        }
    SetCurrent(nullptr);
}

// ---- per frame ----

void ModeStack::RunStage(CFMode* m, int stage, float seconds, bool withDisplay)
{
    // Paused modes skip controllers and run UpdatePaused instead of Update, but still late-update
    // and render. Suspension counts only with display.
    bool paused = m->IsPaused();
    const bool suspended = withDisplay && m_hooks.displaySuspended && m_hooks.displaySuspended();
    switch (stage)
    {
    case MODE_STAGE_CONTROLLERS:
        if (!paused && !suspended)
            m->UpdateControllers(seconds);
        break;
    case MODE_STAGE_UPDATE:
        if (suspended)
            break;
        // With frame skip on, only frames whose number is a multiple of 10 update. Frames 0, 10
        // and 20 update; frames 1 to 9 do not.
        if (withDisplay && m_hooks.frameSkip && m_hooks.frameSkip() && m_frameNumber % 10 != 0)
            break;
        if (paused)
            m->UpdatePaused();
        else
            m->Update();
        break;
    case MODE_STAGE_LATE_UPDATE:
        if (withDisplay)
            m->LateUpdate();
        break;
    case MODE_STAGE_RENDER:
        if (!withDisplay)
            break;
        // The eye is 1 with both stereo flags, 0 with MODE_FLAG_STEREO_A alone, and -1 without it.
        if (m_hooks.renderSettings)
            m_hooks.renderSettings(
                m, (m->flags & MODE_FLAG_STEREO_A) ? ((m->flags & MODE_FLAG_STEREO_B) ? 1 : 0) : -1);
        m->Render();
        break;
    default:
        if (withDisplay)
            m->PostRender();
        break;
    }
}

void ModeStack::FinishFrame()
{
    SetCurrent(nullptr);
    // ProcessActions rebuilds the schedule itself, so the dirty rebuild is needed only when
    // nothing is queued.
    if (!m_queue.empty())
        ProcessActions();
    else if (m_dirty)
    {
        BuildSchedule();
        ApplySchedule();
        m_dirty = false;
    }
}

template <typename Visit> void ModeStack::WalkSchedule(Visit visit)
{
    std::vector<ModeScheduleEntry> schedule = m_schedule; // a mode may change the stack's schedule
    for (const ModeScheduleEntry& e : schedule)
    {
        // The hook runs before every entry, including entries whose mode has since left.
        if (m_hooks.tickModules)
            m_hooks.tickModules(2.0f);
        CFMode* m = ModeAt(e.index);
        if (!m)
            continue;
        SetCurrent(m);
        visit(m, e);
    }
}

void ModeStack::Update(float seconds)
{
    bool begun = false, ended = false;
    WalkSchedule(
        [&](CFMode* m, const ModeScheduleEntry& e)
        {
            // The schedule runs in ascending priority. Entries below m_sceneStart therefore run
            // before the scene begins, and the scene ends just before the first entry at
            // m_sceneEnd or above. A single entry can both begin and end it.
            int8_t priority = m->priorities[e.stage];
            if (!begun && priority >= m_sceneStart)
            {
                begun = true;
                if (m_hooks.beginScene)
                    m_hooks.beginScene();
                if (m_hooks.lockContainers)
                    m_hooks.lockContainers();
            }
            if (begun && !ended && priority >= m_sceneEnd)
            {
                ended = true;
                EndScene();
            }
            if (m_hooks.publishRenderingMode)
                m_hooks.publishRenderingMode((m->flags & MODE_FLAG_WORLD) ? m : nullptr);
            // This is rechecked because a mode can drop its stages mid-frame, as QueueRemove does.
            if (m->requestedStages & (1u << e.stage))
                RunStage(m, e.stage, seconds, true);
        });
    // If no entry reaches the end priority, the scene is ended after the walk.
    if (begun && !ended)
        EndScene();
    ++m_frameNumber;
    if (m_hooks.frameEnd)
        m_hooks.frameEnd();
    FinishFrame();
    if (m_hooks.publishRenderingMode)
        m_hooks.publishRenderingMode(nullptr);
}

void ModeStack::UpdateWithoutDisplay(float seconds)
{
    WalkSchedule(
        [&](CFMode* m, const ModeScheduleEntry& e)
        {
            // Without display, only controllers and update run, only for unpaused modes, with no
            // scene, no frame count and no frame-end hook.
            if (m->IsPaused() || !(m->requestedStages & (1u << e.stage)))
                return;
            if (e.stage == MODE_STAGE_CONTROLLERS || e.stage == MODE_STAGE_UPDATE)
                RunStage(m, e.stage, seconds, false);
        });
    FinishFrame();
}

void ModeStack::EndScene()
{
    if (m_hooks.unlockContainers)
        m_hooks.unlockContainers();
    if (m_hooks.endScene)
        m_hooks.endScene(m_endSceneFlags);
}

// ---- pausing and package events ----

void ModeStack::SetPausedGroups(bool set, uint32_t groups)
{
    uint32_t old = m_pausedGroups;
    // Example: paused 0b0101 with groups 0b0100 cleared gives 0b0001 and changed 0b0100, so only
    // modes in group 2 are told.
    m_pausedGroups = set ? (old | groups) : (old & ~groups);
    uint32_t changed = old ^ m_pausedGroups;
    if (!changed)
        return;
    // Each mode, bottom to top, hears about changed groups 2, 1 and 0, then 3 to 6. Groups above 6
    // are stored but never notified.
    static const int kOrder[] = {2, 1, 0, 3, 4, 5, 6};
    std::vector<CFMode*> modes = m_modes;
    for (CFMode* m : modes)
    {
        if (!m)
            continue;
        for (int bit : kOrder)
        {
            uint32_t b = 1u << bit;
            if ((changed & b) && (m->pauseGroups & b))
            {
                SetCurrent(m);
                m->OnPauseChanged((m_pausedGroups & b) != 0);
            }
        }
    }
    SetCurrent(nullptr);
}

void ModeStack::AddPackageCallback(void (*fn)(const PackageEventBlock&, void*), void* argument)
{
    if (fn)
        m_packageCallbacks.push_back({fn, argument});
}

void ModeStack::OnPackageEvent(int32_t event, void* entry, int32_t value)
{
    PackageEventBlock block{};
    block.entry = entry;
    block.value = value;
    block.event = event;
    std::snprintf(block.eventText, sizeof block.eventText, "%d", event);
    if (m_hooks.raiseEvent)
        m_hooks.raiseEvent("packagecallback", block);
    else
        qkGenerateEvent("packagecallback", block.eventText, &block,
                        1); // queue clients keep the first 16 bytes
    // The event goes to every mode bottom to top on a copy of the list, then to the registered
    // callbacks in order, then to the entry's callbacks when an entry is given.
    std::vector<CFMode*> modes = m_modes;
    for (CFMode* m : modes)
        if (m)
            m->OnPackageEvent(event, block);
    for (const Callback& c : m_packageCallbacks)
        c.fn(block, c.argument);
    if (m_hooks.entryCallbacks && entry)
        m_hooks.entryCallbacks(entry, block);
}
