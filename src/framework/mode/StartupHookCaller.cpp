/*
 * Ties the game's start-up and shut-down hooks to the lifetime of one StartupHookCaller, and
 * relays framework events to the game and to the online statistics writer. Its listener sits on
 * the start-up, enrolment and game channels. A step-3 done event goes to the startupStep3 hook. A
 * game-active change sets or clears bit 0 of flags. A statistic change is written only while that
 * bit is clear. The flags byte, reached through the owner pointer, is the only state the handlers
 * share.
 */
#include "framework/mode/StartupHookCaller.h"

#include <cmath>

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/mode/FrameworkStatistics.h"
#include "framework/user/CUser.h"
#include "online/qOnlineStatistics.h"

namespace
{
// The same order is used to join and to leave; a channel pointer that is still null is skipped
// both times.
EventChannel** const kCallerChannels[] = {&StartupChannel, &EnrolmentChannel, &GameChannel};

void ShStepDone(const FrameworkEvent* event, void*)
{
    const auto* e = static_cast<const SequenceStepDoneEvent*>(event);
    // Kind 4 is kStartupSequenceKind, so the state-change manager's done events (kind 1 to 3) are
    // ignored; the sequencer posts step 3 once the modes it made at that step have started.
    if (e->kind == 4 && e->step == 3)
        if (FrameworkEventHookFn hook = GetFrameworkGameHooks().startupStep3)
            hook(event);
}

void ShGameActive(const FrameworkEvent* event, void* owner)
{
    auto* caller = static_cast<StartupHookCaller*>(owner);
    // Any value other than 1 clears the bit.
    if (static_cast<const GameActiveChanged*>(event)->active == 1)
        caller->flags |= 1;
    else
        caller->flags &= uint8_t(~1u);
}

void ShStatistic(const FrameworkEvent* event, void* owner)
{
    const auto* caller = static_cast<const StartupHookCaller*>(owner);
    const auto* e = static_cast<const StatisticChanged*>(event);
    // Only a signed-in player's values, and none while a game is being played.
    if ((caller->flags & 1) || !e->user || e->user->SignInState() != 2 || !e->value)
        return;
    qOnlineWriteStatistic(0, FindStatisticIndex(e->statisticId), StatisticValueBits(e->value->value));
}
} // namespace

int32_t StatisticValueBits(float value)
{
    // Example: -1.5f truncates to -1, fmod leaves -1, adding 2^32 gives 4294967295, whose bits
    // read back as -1; 5e9f gives 705032704.
    const double whole = std::trunc(double(value));
    if (!std::isfinite(whole))
        return 0;
    double low = std::fmod(whole, 4294967296.0); // exact for any double
    if (low < 0)
        low += 4294967296.0;
    return int32_t(uint32_t(low));
}

StartupHookCaller* CreateStartupHookCaller()
{
    auto* caller = NewFrameworkObject<StartupHookCaller>(kPoolFrameworkCore);
    if (!caller)
        return nullptr;
    caller->listener = CreateEventListener(kPoolFrameworkCore, 3);
    if (EventListener* l = caller->listener)
    {
        l->Subscribe<SequenceStepDoneEvent>(ShStepDone, caller);
        l->Subscribe<GameActiveChanged>(ShGameActive, caller);
        l->Subscribe<StatisticChanged>(ShStatistic, caller);
        for (EventChannel** c : kCallerChannels)
            if (*c)
                (*c)->AddListener(l, 0);
    }
    // Called even when the listener could not be made; only a failed allocation of the caller
    // skips it.
    if (FrameworkHookFn hook = GetFrameworkGameHooks().startup)
        hook();
    return caller;
}

void DestroyStartupHookCaller(StartupHookCaller* caller)
{
    if (!caller)
        return;
    qOnlineReleaseStatisticsWriter();
    if (FrameworkHookFn hook = GetFrameworkGameHooks().shutdown)
        hook();
    if (caller->listener)
    {
        // The listener leaves every channel before it and the caller are freed, so no later post
        // reaches a handler with a dangling owner.
        for (EventChannel** c : kCallerChannels)
            if (*c)
                (*c)->RemoveListener(caller->listener);
        DestroyEventListener(caller->listener);
    }
    ClearStatistics();
    DeleteFrameworkObject(caller);
}
