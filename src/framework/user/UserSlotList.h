// The user slot list's sign-in handling: at start-up step 3 and on every pad sign-in change it checks
// each local slot against the online layer and reassigns the slots that changed.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class EventListener;
class UserSlot;

class UserSlotList
{
  public:
    explicit UserSlotList(PoolVector<UserSlot*>* slots);
    ~UserSlotList();
    UserSlotList(const UserSlotList&) = delete;
    UserSlotList& operator=(const UserSlotList&) = delete;

    // The sign-in check: posts UsersReassigned with a record for every local slot whose state the
    // online layer does not confirm.
    void CheckSignIns();

    PoolVector<UserSlot*>* slots;
    EventListener* listener = nullptr;
    // The sign-in request handler's: a request completes at once, signing the user's slot in.
    EventListener* requestListener = nullptr;
};

// The online layer's sign-in state of an account identity (0 none, 1 present, 2 signed in); null
// answers 0 until the online layer installs it.
using SignInStateQuery = int32_t (*)(uint32_t identity);
void SetSignInStateQuery(SignInStateQuery query);
