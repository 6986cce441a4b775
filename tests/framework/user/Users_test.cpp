// Users: the user list, the joined users, GetUserByIndex, and the lock monitor's requests and modes.
#include "UserFixture.h"

#include <string>

#include "online/qOnlineServices.h"

using Users = UserFixture;
using LockMonitor = UserFixture;

TEST_F(Users, FourLocalThenRemoteUsersIndexedByPosition)
{
    UserList* list = manager->users;
    ASSERT_EQ(list->localUsers.Count(), 4u);
    EXPECT_EQ(list->remoteUsers.Count(), 4u); // the project's default maximum of online players
    ASSERT_EQ(list->allUsers.Count(), 8u);
    for (uint32_t i = 0; i < list->allUsers.Count(); ++i)
    {
        CUser* user = list->allUsers[i];
        EXPECT_EQ(user->index, int32_t(i));
        // The first four entries of allUsers are local and the rest remote, and each slot agrees
        // with its user.
        EXPECT_EQ(user->isRemote, i < 4 ? 0u : 1u);
        ASSERT_NE(user->slot, nullptr);
        EXPECT_EQ(user->slot->IsRemote(), user->isRemote);
    }
    EXPECT_EQ(GetUserByIndex(2), list->localUsers[2]);
    // Only local indexes 0 to 3 answer, even though allUsers holds eight users.
    for (int32_t outside : {-1, 4, 100})
        EXPECT_EQ(GetUserByIndex(outside), nullptr) << outside;
    // Each local user holds its pad's two controllers.
    for (uint32_t pad = 0; pad < 4; ++pad)
    {
        ASSERT_NE(Local(pad)->controllerA, nullptr);
        EXPECT_EQ(Local(pad)->controllerA->pad, int32_t(pad));
        EXPECT_EQ(Local(pad)->controllerB->pad, int32_t(pad));
        EXPECT_NE(Local(pad)->controllerA, Local(pad)->controllerB);
    }
}

// Joins in the order 3, 1, 1, then 0 on the front-end channel still give the list 0, 1, 3; the
// repeated join and the remote user add nothing.
TEST_F(Users, JoinedListStaysSortedAndFlagsFollow)
{
    Join(Local(3));
    Join(Local(1));
    Join(Local(1)); // once only
    UserJoined joined;
    joined.user = manager->users->remoteUsers[0]; // remote: ignored on the front-end channel
    FrontEndChannel->Post(&joined, 1);
    joined.user = Local(0);
    FrontEndChannel->Post(&joined, 1);
    PoolVector<CUser*>& j = *manager->GetJoinedUsers();
    ASSERT_EQ(j.Count(), 3u);
    EXPECT_EQ(j[0], Local(0));
    EXPECT_EQ(j[1], Local(1));
    EXPECT_EQ(j[2], Local(3));
    EXPECT_TRUE(Local(3)->IsJoined());
    UserJoinedChanged leave;
    leave.user = Local(1);
    leave.joined = 0;
    PostUser(leave);
    EXPECT_EQ(j.Count(), 2u);
    EXPECT_FALSE(Local(1)->IsJoined());
    Local(0)->flags |= USER_FOCUSED | USER_RESET_BIT4 | USER_ACTIVE;
    PostUser(UserFlagsReset{});
    EXPECT_EQ(Local(0)->flags, USER_ACTIVE); // only bits 1, 2 and 4 go
}

// With the front end skipped, only kind 4 step 6 joins the first playerCount users, activates them
// and applies mode 7 with a single request; step 5 does nothing.
TEST_F(Users, SkipFrontEndJoinsThePlayerCountAndLocksToThem)
{
    GetDebugSettings()->flags |= kDebugSkipFrontEnd;
    GetDebugSettings()->playerCount = 2;
    SequenceStepDoneEvent other;
    other.kind = 4;
    other.step = 5;
    StartupChannel->Post(&other, 1);
    EXPECT_EQ(manager->GetJoinedUsers()->Count(), 0u);
    SequenceStepDoneEvent done;
    done.kind = 4;
    done.step = 6;
    StartupChannel->Post(&done, 1);
    EXPECT_EQ(manager->GetJoinedUsers()->Count(), 2u);
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(monitor->mode, 7u);
    EXPECT_EQ(monitor->requestCount, 1u);
}

TEST_F(LockMonitor, NoRequestAppliesNoMode)
{
    Local(1)->SetActive(1);
    // No pushed request has key 50, so no mode is applied, nothing is posted and user 1 stays
    // active.
    Set(nullptr, 3, 50); // no request with that key
    EXPECT_EQ(monitor->mode, 0u);
    EXPECT_TRUE(lockModes.empty());
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{1}));
}

// Trace: key 50 takes mode 2 for all; key 100 rules with mode 5 on user 2; a set on 50 is only
// stored; popping 100 reapplies 50's stored mode 5 on user 1. lockModes is 2, 5, 5.
TEST_F(LockMonitor, HigherKeyRulesAndPopReappliesTheOneBelow)
{
    SetFrameworkState(1);
    Push(50);
    Set(nullptr, 2, 50); // every user
    Push(100);
    Set(Local(2), 5, 100);
    EXPECT_EQ(monitor->mode, 5u);
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{2}));
    Set(Local(1), 5, 50); // not in force: stored only
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{2}));
    Pop(100);
    EXPECT_EQ(monitor->mode, 5u);
    EXPECT_EQ(monitor->target, Local(1));
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{1}));
    Pop(77); // unknown: ignored
    // With no request left nothing is applied and user 1 stays active.
    Pop(50); // nothing left: nothing applied
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{1}));
    EXPECT_EQ(lockModes, (std::vector<int32_t>{2, 5, 5}));
}

// Keys pushed 20 down to 11 fill the ten requests; the repeated 15 and then 200 are dropped, and
// the list is held in ascending key order.
TEST_F(LockMonitor, EleventhRequestAndDuplicateKeysDropped)
{
    for (uint32_t key = 20; key > 10; --key)
        Push(key);
    Push(15);
    Push(200);
    ASSERT_EQ(monitor->requestCount, 10u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(monitor->requests[i].key, 11 + i);
}

// Sign-in states of the four slots, the mode, and the users each mode selects.
TEST_F(LockMonitor, ModesSelectBySlotStatesAndJoins)
{
    struct Case
    {
        int32_t mode;
        int32_t states[4];
        bool needSlot;
        std::vector<int32_t> active;
        bool engaged;
    };
    // Worked rows: mode 3 with states 0, 1, 2, 0 activates users 1 and 2; with all states 0 it
    // activates nobody and engages the lock with one dialog. Mode 6 activates only the target,
    // user 2, when its state is 2.
    const Case cases[] = {
        {1, {0, 0, 0, 0}, false, {0, 1, 2, 3}, false},
        {1, {0, 1, 0, 2}, true, {1, 3}, false},
        {2, {0, 0, 0, 0}, true, {0, 1, 2, 3}, false},
        {3, {0, 1, 2, 0}, false, {1, 2}, false},
        {3, {0, 0, 0, 0}, false, {}, true},
        {4, {1, 2, 1, 2}, false, {1, 3}, false},
        {6, {2, 2, 2, 2}, false, {2}, false},
        {6, {2, 2, 1, 2}, false, {}, true},
    };
    SetFrameworkState(1);
    for (const Case& c : cases)
    {
        SetUserSettingBits(c.needSlot ? uint32_t(kUsersNeedSlot) : 0u);
        // The lock is cleared each row so a lock engaged in an earlier row does not block this
        // one.
        monitor->flags &= uint8_t(~LOCK_LOCKED);
        dialogs.clear();
        for (uint32_t i = 0; i < 4; ++i)
            Local(i)->slot->SetSignIn(c.states[i], i);
        monitor->SetLock(Local(2), c.mode, nullptr, false);
        EXPECT_EQ(ActiveUsers(), c.active) << "mode " << c.mode;
        EXPECT_EQ(dialogs.size(), c.engaged ? 1u : 0u) << "mode " << c.mode;
    }
}

TEST_F(LockMonitor, RemoteTargetFailsAndShowsDialogThree)
{
    SetFrameworkState(1);
    Push(10);
    // A remote target fails: no target, no active user, dialog 3 shown and the monitor locked.
    Set(manager->users->remoteUsers[0], 5, 10);
    EXPECT_EQ(monitor->target, nullptr);
    EXPECT_TRUE(ActiveUsers().empty());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].id, 3);
    EXPECT_TRUE(monitor->flags & LOCK_LOCKED);
    monitor->EngageLock(Local(0), 1); // already locked: ignored
    EXPECT_EQ(dialogs.size(), 1u);
    // UserLockReset clears the lock so EngageLock shows again, this time dialog 4.
    PostUser(UserLockReset{});
    EXPECT_FALSE(monitor->flags & LOCK_LOCKED);
    monitor->EngageLock(Local(0), 1);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].id, 4);
}

TEST_F(LockMonitor, ModeSevenActivatesTheJoinedUsersOnly)
{
    SetFrameworkState(1);
    Push(10);
    // Nobody has joined yet, so mode 7 fails with a dialog and leaves the monitor locked until the
    // reset below.
    Set(nullptr, 7, 10);
    EXPECT_EQ(dialogs.size(), 1u); // nobody joined: fails
    PostUser(UserLockReset{});
    Join(Local(0));
    Join(Local(2));
    Set(nullptr, 7, 10);
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{0, 2}));
    // Users left out by the lock have their controllers marked inactive; selected users'
    // controllers are not.
    EXPECT_NE(Local(1)->controllerA->flags & CONTROLLER_USER_INACTIVE, 0);
    EXPECT_EQ(Local(0)->controllerB->flags & CONTROLLER_USER_INACTIVE, 0);
    LockedUsers locked;
    QueryLockedUsers query;
    query.result = &locked;
    // The query fills locked with the locked users in index order, here users 0 and 2.
    UserChannel->Post(&query, 1);
    ASSERT_EQ(locked.count, 2u);
    EXPECT_EQ(locked.users[1], Local(2));
}

// Whether the dialog may show, by framework state; a lock that cannot show waits and shows later.
TEST_F(LockMonitor, PendingUntilTheStateAllowsIt)
{
    struct Case
    {
        int32_t state;
        bool shows;
    };
    // The lock dialog may show in states 1 and 2 only.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}})
    {
        SetFrameworkState(c.state);
        EXPECT_EQ(monitor->MayShowLock(), c.shows) << c.state;
    }
    SetFrameworkState(3);
    // In state 3 the lock is pending with no dialog, and user 0 is marked waiting while user 1 is
    // the target.
    monitor->EngageLock(Local(1), 0);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(monitor->flags & LOCK_PENDING);
    EXPECT_TRUE(Local(0)->flags & USER_WAITING_FOR_LOCK);
    monitor->Update();
    EXPECT_TRUE(dialogs.empty());
    SetFrameworkState(2);
    monitor->Update();
    // Once the state allows it, Update shows dialog 3 for user 1 and clears the waiting mark.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].user, Local(1));
    EXPECT_EQ(dialogs[0].id, 3);
    EXPECT_FALSE(Local(0)->flags & USER_WAITING_FOR_LOCK);
}

TEST_F(LockMonitor, DisableKickSkipsTheDialogButLocks)
{
    SetFrameworkState(1);
    // With kick disabled the lock engages without posting a dialog.
    GetDebugSettings()->flags |= kDebugDisableKick;
    monitor->EngageLock(Local(0), 0);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(monitor->flags & LOCK_LOCKED);
}

TEST_F(LockMonitor, SignedOutUsersOfTheModeEngageTheLock)
{
    SetFrameworkState(1);
    for (uint32_t i = 0; i < 4; ++i)
        Local(i)->slot->SetSignIn(i == 1 ? 2 : 0, i);
    Push(10);
    // Mode 4 activates the users in sign-in state 2, here only user 1.
    Set(nullptr, 4, 10);
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{1}));
    monitor->Update();
    EXPECT_TRUE(dialogs.empty());
    Local(1)->slot->SetSignIn(1, 1);
    // With user 1 in state 1, Update finds it no longer fits mode 4 and engages the lock with a
    // dialog for that user.
    monitor->Update();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].user, Local(1));
}

TEST_F(Users, SignInCheckAtStepThreeSignsTheLocalSlotsIn)
{
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Local(i)->SignInState(), 0);
    SequenceStepDoneEvent done;
    done.kind = 4;
    done.step = 3;
    // Kind 4 step 3 signs every local slot in at state 2 with its index as account id; remote
    // slots stay at 0.
    StartupChannel->Post(&done, 1);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Local(i)->SignInState(), 2) << i;
        uint32_t identity = 0;
        Local(i)->slot->GetAccountId(&identity);
        EXPECT_EQ(identity, i);
        EXPECT_EQ(Local(i)->slot->IsAvailable(), 1);
    }
    EXPECT_EQ(manager->users->remoteUsers[0]->SignInState(), 0);
    SetFrameworkState(1);
    Push(10);
    Set(nullptr, 4, 10);
    // After that sign-in, mode 4 selects all four local users without a dialog.
    EXPECT_EQ(ActiveUsers(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Users, FocusFollowsTheLastFocusedUserOnly)
{
    struct Step
    {
        uint32_t user;
        int32_t focused;
        // Focusing a user clears focus on the others; unfocusing a user that is not focused
        // changes nothing, and unfocusing the focused one leaves none.
        uint8_t expected; // bit i: local user i focused
    } steps[] = {
        {1, 1, 0x2}, {2, 1, 0x4}, {2, 1, 0x4}, {1, 0, 0x4}, {2, 0, 0x0}, {0, 1, 0x1},
    };
    for (const Step& s : steps)
    {
        UserFocusChanged e;
        e.user = Local(s.user);
        e.focused = s.focused;
        PostUser(e);
        uint8_t focused = 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (Local(i)->flags & USER_FOCUSED)
                focused |= uint8_t(1u << i);
        EXPECT_EQ(focused, s.expected) << s.user << " " << s.focused;
    }
}

TEST_F(Users, ASignInRequestCompletesAtOnceOnEitherChannel)
{
    for (EventChannel* channel : {SignInChannel, EnrolmentChannel})
    {
        // Users 2 and 3 are used so each channel's request starts from a signed-out slot.
        CUserLocal* user = Local(channel == SignInChannel ? 2 : 3);
        user->slot->SetSignIn(0, kInvalidAccountId);
        int32_t done = 0;
        SignInRequestEvent e;
        e.user = user;
        e.done = &done;
        channel->Post(&e, 1);
        // The request completes during the post: done is 1, the slot is at state 1 and its account
        // id is the user's index.
        EXPECT_EQ(done, 1);
        EXPECT_EQ(user->SignInState(), 1);
        uint32_t identity = kInvalidAccountId;
        user->slot->GetAccountId(&identity);
        EXPECT_EQ(identity, uint32_t(user->index));
    }
    SignInRequestEvent none; // no user, no done word: nothing to do, nothing breaks
    SignInChannel->Post(&none, 1);
}

namespace
{
// Answers P followed by the digit of identities 0 to 9; fails for larger identities or a buffer
// under three characters.
bool FakeNames(uint32_t identity, char16_t* out, uint32_t capacity)
{
    if (identity > 9 || capacity < 3)
        return false;
    out[0] = u'P';
    out[1] = char16_t(u'0' + identity);
    out[2] = 0;
    return true;
}
} // namespace

TEST_F(Users, SlotNamesFollowSignInAndProfile)
{
    SetUserNameSource(FakeNames);
    UserSlot* slot = Local(1)->slot;
    // Signed out, the name is empty.
    EXPECT_EQ(std::u16string(slot->GetName(0)), u"");
    slot->SetSignIn(2, 1);
    EXPECT_EQ(std::u16string(slot->GetName(0)), u"P1");
    EXPECT_EQ(std::u16string(slot->GetDisplayName(0)), u"P1");
    std::u16string(u"Alt").copy(slot->names.alternate, 3);
    slot->names.flags |= 0x2;
    // Flag 0x2 makes variant 0 answer the alternate name; variant 1 still answers the name from
    // the source.
    EXPECT_EQ(std::u16string(slot->GetName(0)), u"Alt");
    EXPECT_EQ(std::u16string(slot->GetName(1)), u"P1"); // variant 1 keeps the primary
    OnlineServiceMember member = {};
    std::u16string(u"Remote Pat").copy(member.name, 10);
    slot->SetProfile(&member);
    EXPECT_EQ(std::u16string(slot->GetProfileName()), u"Remote Pat");
    // A profile's name takes over the display name until the profile is removed.
    EXPECT_EQ(std::u16string(slot->GetDisplayName(0)), u"Remote Pat");
    slot->SetProfile(nullptr);
    EXPECT_EQ(std::u16string(slot->GetDisplayName(1)), u"P1");
    slot->SetSignIn(0, 1); // signed out: no name
    EXPECT_EQ(std::u16string(slot->GetName(1)), u"");
    SetUserNameSource(nullptr);
}

TEST_F(Users, SlotPicturesAnswerTheDefaultUntilSignedInThenWhatIsFiled)
{
    int defaultPicture = 0, picture = 0;
    UserSlot::SetDefaultPicture(&defaultPicture);
    UserSlot* local = Local(0)->slot;
    UserSlot* remote = manager->users->remoteUsers[0]->slot;
    // The default picture answers until a local slot has an account id or a remote slot has a
    // profile.
    EXPECT_EQ(local->GetPicture(0), &defaultPicture); // no identity yet
    EXPECT_EQ(remote->GetPicture(0), &defaultPicture); // no profile
    local->SetSignIn(2, 0);
    local->SetPictureEntry(0, 0, &picture, 1); // nothing asked for yet: ignored
    // The first request for a missing picture answers null and records it as wanted.
    EXPECT_EQ(local->GetPicture(1), nullptr);  // missing: now wanted
    local->SetPictureEntry(1, 0, &picture, 1); // a, b not both 0: ignored
    EXPECT_EQ(local->GetPicture(1), nullptr);
    local->SetPictureEntry(0, 0, &picture, 1);
    // Once filed with both leading arguments 0, the picture answers for indexes 1 and 3; index 7
    // answers null.
    EXPECT_EQ(local->GetPicture(1), &picture);
    EXPECT_EQ(local->GetPicture(3), &picture);
    EXPECT_EQ(local->GetPicture(7), nullptr); // outside the table
    UserSlot::SetDefaultPicture(nullptr);
}
