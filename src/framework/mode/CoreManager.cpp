// The core manager: frame counter, update list, exit starter and framework state.
#include "framework/mode/CoreManager.h"

#include <cstring>
#include <initializer_list>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/AchievementReporter.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkShutdown.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/SystemOverlayWatcher.h"
#include "framework/mode/StartupHookCaller.h"
#include "framework/mode/Updatable.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineClient.h"

// ---- the update list ----

UpdateList::UpdateList() : items(GetFrameworkPoolDescriptor(kPoolFrameworkCore)) {}

// Releases the list's storage; the updatables themselves are not deleted.
UpdateList::~UpdateList()
{
    items.Free();
}

void UpdateList::Add(Updatable* u)
{
    if (!u)
        return;
    // During a walk, adds wait in a fixed array and are appended after it, so they are never
    // updated in the walk that added them. Any beyond kUpdateListPending are dropped with a
    // warning.
    if (walking)
    {
        if (pendingAddCount < kUpdateListPending)
            pendingAdds[pendingAddCount++] = u;
        else
            qkLog("CoreManager: WARNING - more than %d updatables added in one update; one is dropped\n",
                  kUpdateListPending);
        return;
    }
    items.PushBack(u);
}

void UpdateList::Remove(Updatable* u)
{
    // Pending adds are checked first. Removal swaps the last one in, so their order is not kept.
    for (int32_t i = 0; i < pendingAddCount; ++i)
        if (pendingAdds[i] == u)
        {
            pendingAdds[i] = pendingAdds[--pendingAddCount];
            return;
        }
    for (uint32_t i = 0; i < items.Count(); ++i)
        if (items[i] == u)
        {
            // The object is going away now: it leaves the walk at once rather than after it.
            if (walking)
            {
                // The slot is nulled rather than erased so the walk's indices stay valid.
                // UpdateAll skips null slots and compacts them afterwards.
                items[i] = nullptr;
                removedDuringWalk = true;
            }
            else
                items.Erase(i);
            return;
        }
}

void UpdateList::UpdateAll()
{
    walking = true;
    // The count is read each time, but adds are deferred during the walk, so it does not grow
    // here.
    for (uint32_t i = 0; i < items.Count(); ++i)
        if (Updatable* u = items[i])
            u->Update();
    walking = false;
    if (removedDuringWalk)
    {
        // Backwards, so erasing a null slot does not skip the next one.
        for (uint32_t i = items.Count(); i-- > 0;)
            if (!items[i])
                items.Erase(i);
        removedDuringWalk = false;
    }
    for (int32_t i = 0; i < pendingAddCount; ++i)
        items.PushBack(pendingAdds[i]);
    pendingAddCount = 0;
}

// Counts only live entries, leaving out slots nulled during a walk.
uint32_t UpdateList::Count() const
{
    uint32_t n = 0;
    for (Updatable* u : items)
        n += u ? 1 : 0;
    return n;
}

// ---- the core manager ----

namespace
{
void CmUpdatableAdded(const FrameworkEvent* event, void* owner)
{
    static_cast<CoreManager*>(owner)->updateList.Add(static_cast<const UpdatableAdded*>(event)->updatable);
}

void CmUpdatableRemoved(const FrameworkEvent* event, void* owner)
{
    static_cast<CoreManager*>(owner)->updateList.Remove(
        static_cast<const UpdatableRemoved*>(event)->updatable);
}

void CmExitRequest(const FrameworkEvent* event, void* owner)
{
    auto* core = static_cast<CoreManager*>(owner);
    SystemExitStarter& s = core->exitStarter;
    // Only one exit at a time; requests are ignored while one is running.
    if (s.running)
        return;
    const auto* e = static_cast<const SystemExitRequest*>(event);
    // An exit by name copies the name and quits at once, with no fade.
    if (e->byName)
    {
        const char* name = reinterpret_cast<const char*>(e->numberOrName);
        if (name)
            strncpy(s.name, name, sizeof s.name - 1);
        FrameworkQuit();
        return;
    }
    // A numbered exit keeps its number and values, joins the main listener to StateReportChannel
    // so the fade's completion arrives, and fades out over 0.5 s. Bit 0 marks the wait.
    s.number = int32_t(e->numberOrName);
    memcpy(s.values, e->values, sizeof s.values);
    s.running = 1;
    if (StateReportChannel)
        StateReportChannel->AddListener(core->mainListener, 0);
    ScreenFadeRequest fade;
    fade.direction = 1;
    fade.fadeTime = 0.5f;
    fade.value = 1;
    PostIfChannel(StateReportChannel, fade);
    s.flags |= 1;
}

void CmFadeDone(const FrameworkEvent*, void* owner)
{
    auto* core = static_cast<CoreManager*>(owner);
    // Fade completions that no exit is waiting for are ignored. Bit 0 is cleared first, so the
    // quit happens once.
    if (!(core->exitStarter.flags & 1))
        return;
    core->exitStarter.flags &= ~1;
    FrameworkQuit();
}

void CmStateChanged(const FrameworkEvent* event, void* owner)
{
    // The owner of the three state handlers is the state record, not the core manager.
    static_cast<FrameworkStateRecord*>(owner)->state =
        static_cast<const FrameworkStateChanged*>(event)->state;
}

void CmUserJoined(const FrameworkEvent*, void* owner)
{
    static_cast<FrameworkStateRecord*>(owner)->flags |= 1;
}

void CmGameExiting(const FrameworkEvent* event, void* owner)
{
    // Only word 0 clears the joined bit.
    if (static_cast<const GameExiting*>(event)->word == 0)
        static_cast<FrameworkStateRecord*>(owner)->flags &= ~1;
}

EventChannel** const kStateRecordChannels[] = {&FrameworkChannel, &GameChannel, &FrontEndChannel};
} // namespace

CoreManager::CoreManager(CFMode* ownerMode) : FrameworkManager(ownerMode)
{
    clock.Start(true);
    mainListener = CreateEventListener(kPoolFrameworkCore, 5);
    // The second listener is not joined to any channel here; the achievement reporter joins it to
    // its own channels.
    secondListener = CreateEventListener(kPoolFrameworkCore, 20);
    if (mainListener)
    {
        mainListener->priority = 2;
        mainListener->Subscribe<UpdatableAdded>(CmUpdatableAdded, this);
        mainListener->Subscribe<UpdatableRemoved>(CmUpdatableRemoved, this);
        mainListener->Subscribe<SystemExitRequest>(CmExitRequest, this);
        mainListener->Subscribe<ScreenFadeDone>(CmFadeDone, this);
        if (FrameworkChannel)
            FrameworkChannel->AddListener(mainListener, 0);
    }
    if (secondListener)
        secondListener->priority = 2;
}

CoreManager::~CoreManager()
{
    // The reporter is deleted before the second listener is destroyed, so it can still unsubscribe
    // from it.
    DestroySystemOverlayWatcher();
    DestroyStartupHookCaller(hookCaller); // the game's shut-down hook with it
    hookCaller = nullptr;
    DeleteFrameworkObject(reporter);
    reporter = nullptr;
    if (stateRecord)
    {
        for (EventChannel** c : kStateRecordChannels)
            if (*c)
                (*c)->RemoveListener(stateRecord->listener);
        DestroyEventListener(stateRecord->listener);
        DeleteFrameworkObject(stateRecord);
        stateRecord = nullptr;
    }
    for (EventListener* l : {mainListener, secondListener})
    {
        if (!l)
            continue;
        // Each listener may have been added to several channels, here or by others, so it leaves
        // every framework channel before destruction.
        for (const FrameworkChannelRow& row : kFrameworkChannels)
            if (*row.global)
                (*row.global)->RemoveListener(l);
        DestroyEventListener(l);
    }
    mainListener = secondListener = nullptr;
}

void CoreManager::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    // Each helper is created only once. A repeated Initialise leaves existing ones in place.
    if (!GetSystemOverlayWatcher())
        CreateSystemOverlayWatcher(); // announces itself, so the update list updates it
    if (!hookCaller && qOnlineIsMultiplayerEnabled())
        hookCaller = CreateStartupHookCaller();
    // The reporter exists only with statistics enabled and achievements not disabled by the debug
    // flag.
    if (!reporter && qOnlineIsStatsEnabled() && !IsDebugFlagSet(kDebugDisableAchievements))
        reporter = NewFrameworkObject<AchievementReporter>(kPoolFrameworkCore, secondListener);
    if (!stateRecord)
    {
        stateRecord = NewFrameworkObject<FrameworkStateRecord>(kPoolFrameworkCore);
        if (stateRecord)
        {
            stateRecord->listener = CreateEventListener(kPoolFrameworkCore, 3);
            if (EventListener* l = stateRecord->listener)
            {
                l->Subscribe<FrameworkStateChanged>(CmStateChanged, stateRecord);
                l->Subscribe<UserJoined>(CmUserJoined, stateRecord);
                l->Subscribe<GameExiting>(CmGameExiting, stateRecord);
                for (EventChannel** c : kStateRecordChannels)
                    if (*c)
                        (*c)->AddListener(l, 0);
            }
        }
    }
}

void CoreManager::Update()
{
    // The counter rises before the walk, so updatables see this frame's number.
    ++frameCounter;
    updateList.UpdateAll();
}

int32_t GetFrameworkState()
{
    const CoreManager* core = GetCoreManager();
    // 0 while there is no core manager or state record.
    return core && core->stateRecord ? core->stateRecord->state : 0;
}

// 0 while there is no core manager.
uint64_t GetFrameworkFrameCounter()
{
    const CoreManager* core = GetCoreManager();
    return core ? core->frameCounter : 0;
}
