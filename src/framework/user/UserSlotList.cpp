// The user slot list's sign-in handling.
#include "framework/user/UserSlotList.h"

#include <initializer_list>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/user/CUser.h"
#include "framework/user/UserLockMonitor.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"

namespace
{
// While null, every answer is 0, so CheckSignIns confirms no slot and lists every local slot for
// reassignment.
SignInStateQuery g_signInQuery = nullptr;
// The main listener's four channels; the request listener joins only the sign-in and enrolment
// channels.
EventChannel** const kSlotChannels[] = {&OnlineChannel, &EnrolmentChannel, &SignInChannel, &StartupChannel};

void slStepDone(const FrameworkEvent* e, void* owner)
{
    const SequenceStepDoneEvent* s = static_cast<const SequenceStepDoneEvent*>(e);
    // Only the step-done event with kind 4 and step 3 triggers a recheck; other steps are ignored.
    if (s->kind == 4 && s->step == 3)
        static_cast<UserSlotList*>(owner)->CheckSignIns();
}

void slPadSignIn(const FrameworkEvent*, void* owner)
{
    static_cast<UserSlotList*>(owner)->CheckSignIns();
}

void slReassigned(const FrameworkEvent* e, void* owner)
{
    const UsersReassigned* r = static_cast<const UsersReassigned*>(e);
    const UserReassignment* records = static_cast<const UserReassignment*>(r->records);
    PoolVector<UserSlot*>* slots = static_cast<UserSlotList*>(owner)->slots;
    if (!records || !slots)
        return;
    // At most four records are read. A record is skipped when its flags have bit 0x1 set or its
    // index is outside the slot list. Otherwise the slot at that index takes the record's state,
    // with the index as its identity.
    for (int32_t i = 0; i < r->count && i < 4; ++i)
    {
        const UserReassignment& record = records[i];
        if ((record.flags & 0x1) || record.userIndex < 0 || uint32_t(record.userIndex) >= slots->Count())
            continue;
        if (UserSlot* slot = (*slots)[uint32_t(record.userIndex)])
            slot->SetSignIn(record.state, uint32_t(record.userIndex));
    }
}
// A sign-in request completes at once: the user's slot is signed in under the user's index.
void slSignInRequest(const FrameworkEvent* e, void*)
{
    const auto* r = static_cast<const SignInRequestEvent*>(e);
    // The done flag is set even when there is no user or slot to sign in.
    if (r->user && r->user->slot)
        r->user->slot->SetSignIn(1, uint32_t(r->user->index));
    if (r->done)
        *r->done = 1;
}
} // namespace

void SetSignInStateQuery(SignInStateQuery query)
{
    g_signInQuery = query;
}

UserSlotList::UserSlotList(PoolVector<UserSlot*>* list) : slots(list)
{
    // The request listener is made with 5 and the main listener with 8. Null channels are skipped,
    // and the destructor leaves the same channels.
    requestListener = CreateEventListener(kPoolUsers, 5);
    if (requestListener)
    {
        requestListener->Subscribe<SignInRequestEvent>(slSignInRequest, this);
        for (EventChannel** c : {&SignInChannel, &EnrolmentChannel})
            if (*c)
                (*c)->AddListener(requestListener, 0);
    }
    listener = CreateEventListener(kPoolUsers, 8);
    if (!listener)
        return;
    listener->priority = 3; // the slots change before the lock monitor judges them
    listener->Subscribe<SequenceStepDoneEvent>(slStepDone, this);
    listener->Subscribe<PadSignInChanged>(slPadSignIn, this);
    listener->Subscribe<UsersReassigned>(slReassigned, this);
    for (EventChannel** c : kSlotChannels)
        if (*c)
            (*c)->AddListener(listener, 0);
}

UserSlotList::~UserSlotList()
{
    if (requestListener)
    {
        for (EventChannel** c : {&SignInChannel, &EnrolmentChannel})
            if (*c)
                (*c)->RemoveListener(requestListener);
        DestroyEventListener(requestListener);
    }
    if (!listener)
        return;
    for (EventChannel** c : kSlotChannels)
        if (*c)
            (*c)->RemoveListener(listener);
    DestroyEventListener(listener);
}

void UserSlotList::CheckSignIns()
{
    UserReassignment records[4] = {};
    int32_t count = 0;
    // Only the first four slots are checked, and remote slots are skipped.
    for (uint32_t i = 0; slots && i < slots->Count() && i < 4; ++i)
    {
        UserSlot* slot = (*slots)[i];
        if (!slot || slot->IsRemote())
            continue;
        uint32_t identity = kInvalidAccountId;
        slot->GetAccountId(&identity);
        const int32_t answer = g_signInQuery ? g_signInQuery(identity) : 0;
        const int32_t state = slot->GetSignInState();
        // Confirmed needs a valid identity that GetUserByIndex resolves, and a non-zero answer
        // that equals the state or swaps 1 and 2. For example, state 2 with answer 1 is confirmed
        // and re-set to 1. State 1 with answer 3 is not, so a record with state 2 is added.
        const bool confirmed =
            identity != kInvalidAccountId && GetUserByIndex(int32_t(identity)) && answer != 0 &&
            (answer == state || (answer == 1 && state == 2) || (answer == 2 && state == 1));
        if (confirmed)
            slot->SetSignIn(answer, identity);
        else
            records[count++] = UserReassignment{GetUserByIndex(int32_t(i)), 2, 0, int32_t(i)};
    }
    UsersReassigned reassigned;
    reassigned.records = records;
    reassigned.count = count;
    // Posted even when no slot needed reassigning, with a count of 0.
    PostIfChannel(SignInChannel, reassigned);
}
