/*
 * Awards achievements the game reports, through the online layer, and handles that layer's
 * answers. The constructor subscribes the static OnEvent for four event types, joins the given
 * listener to six channels, and registers OnOnlineResult as the statistics call-back with this
 * object as owner; the destructor undoes both. An AchievementEarned event that passes its checks
 * reaches Award, which unlocks online and records the id in store. A code-5 answer queues the
 * award in pending and posts the retry dialog, and closing that dialog awards the pending list
 * again or drops it.
 */
#include "framework/mode/AchievementReporter.h"

#include <cstring>

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "online/qOnlineAchievements.h"
#include "online/qOnlineClient.h"
#include "registry/WorldSystem.h"

namespace
{
// The listener joins and leaves exactly these channels; a null channel is skipped both times.
EventChannel** const kReporterChannels[] = {&EnrolmentChannel, &FrameworkChannel, &DialogChannel,
                                           &GameChannel,      &StartupChannel,   &SignInChannel};

// A plain function for the online layer, which routes the answer back through the owner pointer
// given at registration.
void OnOnlineResult(int32_t userIndex, int32_t achievementId, int32_t code, void* owner)
{
    static_cast<AchievementReporter*>(owner)->OnResult(userIndex, achievementId, code);
}

// True when the signed-in account already holds the achievement.
bool AlreadyHeld(int32_t achievementId)
{
    // Statistics must be enabled and a record must exist before the state is read. Only state 1,
    // for identity 0, counts as held.
    return qOnlineIsStatsEnabled() && qOnlineGetAchievementRecord(achievementId) &&
           qOnlineGetAchievementState(0, achievementId) == 1;
}
} // namespace

AchievementReporter::AchievementReporter(EventListener* l) : store(GetFrameworkPoolDescriptor(kPoolEnrolment)), listener(l)
{
    if (qOnlineIsStatsEnabled())
        store.Reserve(uint32_t(GetFrameworkGameHooks().achievementCount > 0 ? GetFrameworkGameHooks().achievementCount : 0));
    if (listener)
    {
        listener->Subscribe<AchievementEarned>(OnEvent, this);
        listener->Subscribe<GameActiveChanged>(OnEvent, this);
        listener->Subscribe<SequenceStepDoneEvent>(OnEvent, this);
        listener->Subscribe<DialogClosed>(OnEvent, this);
        for (EventChannel** c : kReporterChannels)
            if (*c)
                (*c)->AddListener(listener, 0);
    }
    qOnlineSetStatsCallback(OnOnlineResult, this);
}

AchievementReporter::~AchievementReporter()
{
    // The game's end hook runs while the call-back and subscriptions are still in place.
    if (AchievementEndHookFn hook = GetFrameworkGameHooks().achievementEnd)
        hook(this);
    qOnlineSetStatsCallback(nullptr, nullptr);
    if (listener)
    {
        listener->Unsubscribe(AchievementEarned::TypeId(), OnEvent);
        listener->Unsubscribe(GameActiveChanged::TypeId(), OnEvent);
        listener->Unsubscribe(SequenceStepDoneEvent::TypeId(), OnEvent);
        listener->Unsubscribe(DialogClosed::TypeId(), OnEvent);
        for (EventChannel** c : kReporterChannels)
            if (*c)
                (*c)->RemoveListener(listener);
    }
    store.Free();
}

void AchievementReporter::Award(int32_t achievementId, const CUser* user)
{
    // The online layer awards to the signed-in account, identity 0; any other identity gets nothing.
    uint32_t account = 0;
    // The account stays 0 without a user or slot, or if GetAccountId writes nothing.
    if (user && user->slot)
        user->slot->GetAccountId(&account);
    qOnlineUnlockAchievement(int32_t(account), achievementId);
    // Every call appends, so a retried award is stored again.
    store.PushBack(achievementId);
}

void AchievementReporter::OnResult(int32_t userIndex, int32_t achievementId, int32_t code)
{
    CUser* user = GetUserByIndex(userIndex);
    // Code 4 posts an enrolment notice carrying the achievement id. Codes other than 4 and 5 do
    // nothing.
    if (code == 4)
    {
        EnrolmentNotice notice;
        notice.value = achievementId;
        notice.user = user;
        PostIfChannel(EnrolmentChannel, notice);
    }
    else if (code == 5)
    {
        // At most 10 failed awards are kept; past that none is recorded, but the dialog is still
        // posted.
        if (pendingCount < kAchievementPendingMax)
            pending[pendingCount++] = {achievementId, user};
        ShowDialog dialog;
        dialog.user = user;
        dialog.dialogId = kAchievementRetryDialog;
        // The dialog's caller values carry the text substitution function and the user it names.
        dialog.callerValues[0] = reinterpret_cast<intptr_t>(&AchievementDialogText);
        dialog.callerValues[1] = reinterpret_cast<intptr_t>(user);
        // The dialog is made in the Global mode's world.
        CoreManager* core = GetCoreManager();
        // The Global mode is the core manager's owner; its world is pushed around the post only
        // and popped right after.
        CFMode* global = core ? core->owner : nullptr;
        if (global)
            PushActiveWorld(global);
        PostIfChannel(DialogChannel, dialog);
        if (global)
            PopActiveWorld();
        // Bit 1 lets DialogClosed act. Without it, closing dialog 7 or 32 leaves the pending list
        // alone.
        flags |= 2;
    }
}

void AchievementReporter::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<AchievementReporter*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == AchievementEarned::TypeId())
    {
        const auto* e = static_cast<const AchievementEarned*>(event);
        CUser* user = e->user;
        // Nothing is awarded while a game is active, or for a missing, remote, lock-waiting or
        // signed-out user, or for an achievement already held.
        if ((self->flags & 1) || !user || user->isRemote || (user->flags & USER_WAITING_FOR_LOCK) ||
            user->SignInState() == 0 || AlreadyHeld(e->achievementId))
            return;
        self->Award(e->achievementId, user);
    }
    else if (type == GameActiveChanged::TypeId())
    {
        // Only the value 1 counts as active; any other value clears the bit.
        if (static_cast<const GameActiveChanged*>(event)->active == 1)
            self->flags |= 1;
        else
            self->flags &= uint8_t(~1u);
    }
    else if (type == SequenceStepDoneEvent::TypeId())
    {
        const auto* e = static_cast<const SequenceStepDoneEvent*>(event);
        if (e->kind == 4 && e->step == 3)
            if (FrameworkEventHookFn hook = GetFrameworkGameHooks().achievementStart)
                hook(event);
    }
    else if (type == DialogClosed::TypeId())
    {
        const auto* e = static_cast<const DialogClosed*>(event);
        // Closing dialog 7 or 32 is handled only after a retry was asked for and with awards
        // pending.
        if ((e->id != 7 && e->id != kAchievementRetryDialog) || !(self->flags & 2) || self->pendingCount == 0)
            return;
        // Any result other than 8 just discards the pending awards. The count is reset either way.
        if (e->result == 8) // retry: award them again, without the checks
            for (int32_t i = 0; i < self->pendingCount; ++i)
                self->Award(self->pending[i].achievementId, self->pending[i].user);
        self->pendingCount = 0;
        // Every open retry dialog is taken down, not just the one that closed.
        RemoveDialogsById remove;
        remove.id = kAchievementRetryDialog;
        PostIfChannel(DialogChannel, remove);
    }
}

bool AchievementDialogText(uint32_t, const CUser* user, char* out, uint32_t size)
{
    if (!out || size == 0)
        return false;
    // Only the first name buffer is used; both hold 64 characters plus a terminator.
    char16_t name[65] = {}, unused[65] = {};
    int32_t capacity = 64, other = 64;
    qOnlineGetLocalUserName(user && user->index >= 0 ? user->index : 0, name, unused, &capacity, &other);
    uint32_t n = 0;
    // At most 64 characters and size minus one are copied, with non-ASCII as '?'. Example: size 5
    // and the name "Alexander" give "Alex". An empty name gives false.
    for (; n + 1 < size && n < 64 && name[n]; ++n)
        out[n] = name[n] < 0x80 ? char(name[n]) : '?';
    out[n] = 0;
    return n > 0;
}
