// A running user manager in the Global mode's table, with the channels, the class tables and a core
// manager for the framework state; a recorder of the events the users post.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/ClassFactory.h"
#include "framework/controller/CController.h"
#include "framework/controller/PadMonitor.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkRegistration.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/user/CUser.h"
#include "framework/user/UserList.h"
#include "framework/user/UserLockMonitor.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/FrameworkSettings.h"
#include "input/qiDevices.h"

// One ShowDialog as recorded: its dialog id, user and text callback.
struct PostedDialog
{
    int32_t id;
    CUser* user;
    DialogTextFn textCallback;
};

class UserFixture : public ::testing::Test
{
  protected:
    // Settings and debug settings are reset and the class tables filled before the channels and
    // the user manager are created. The global managers are then created and initialised so the
    // user list and lock monitor exist for the asserts below.
    void SetUp() override
    {
        ResetFrameworkSettings();
        ApplyProjectSettings(ProjectSettingsData{}); // four online players
        *GetDebugSettings() = DebugSettings{};
        SetUserSettingBits(0);
        CreateRefCountedFactoryTable(64);
        RegisterUserClasses();
        RegisterControllerClasses();
        CreateFrameworkEventChannels();
        InstallUserManager();
        ClearFrameworkRegistrations();
        CreateGlobalManagers(nullptr);
        InitialiseGlobalManagers(nullptr, FrameworkSectors{{}, 0});
        manager = GetUserManager();
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->users, nullptr);
        monitor = manager->users->lockMonitor;
        ASSERT_NE(monitor, nullptr);
        // The recorder keeps dialogs, lock modes and pause requests from the dialog, user and game
        // channels in arrival order.
        recorder = CreateEventListener(kPoolUsers, 10);
        recorder->Subscribe<ShowDialog>(
            [](const FrameworkEvent* e, void* owner)
            {
                const auto* d = static_cast<const ShowDialog*>(e);
                static_cast<UserFixture*>(owner)->dialogs.push_back({d->dialogId, d->user, d->textCallback});
            },
            this);
        recorder->Subscribe<UserLockChanged>(
            [](const FrameworkEvent* e, void* owner) {
                static_cast<UserFixture*>(owner)->lockModes.push_back(
                    static_cast<const UserLockChanged*>(e)->mode);
            },
            this);
        recorder->Subscribe<PauseMenuRequest>(
            [](const FrameworkEvent* e, void* owner)
            {
                const auto* p = static_cast<const PauseMenuRequest*>(e);
                // Each pause is stored as open, 1 if a user was given and 0 if not, page id and
                // flags.
                static_cast<UserFixture*>(owner)->pauses.push_back(
                    {p->open, p->user == nullptr ? 0 : 1, p->pageId, int32_t(p->flags)});
            },
            this);
        DialogChannel->AddListener(recorder, 0);
        UserChannel->AddListener(recorder, 0);
        GameChannel->AddListener(recorder, 0);
    }
    // The recorder leaves its channels before it is destroyed; the manager and pad watcher
    // creators are cleared so the next SetUp installs its own.
    void TearDown() override
    {
        DialogChannel->RemoveListener(recorder);
        UserChannel->RemoveListener(recorder);
        GameChannel->RemoveListener(recorder);
        DestroyEventListener(recorder);
        DestroyGlobalManagers();
        SetGlobalManagerCreator(kManagerUsers, nullptr);
        SetPadWatcherCreator(nullptr);
        DestroyFrameworkEventChannels();
        DestroyFactoryTables();
        *GetDebugSettings() = DebugSettings{};
    }

    // The lock monitor reads this state when it decides whether a lock dialog may show.
    void SetFrameworkState(int32_t state)
    {
        FrameworkStateChanged changed;
        changed.state = state;
        FrameworkChannel->Post(&changed, 1);
    }
    CUserLocal* Local(uint32_t i) { return manager->users->localUsers[i]; }
    // Indexes of the local users now active, in list order.
    std::vector<int32_t> ActiveUsers()
    {
        std::vector<int32_t> out;
        for (CUserLocal* u : manager->users->localUsers)
            if (u->IsActive())
                out.push_back(u->index);
        return out;
    }
    // Takes the event by value so callers can pass a temporary.
    template <class E> void PostUser(E event) { UserChannel->Post(&event, 1); }
    void Push(uint32_t key)
    {
        LockRequestPushed e;
        e.key = key;
        PostUser(e);
    }
    void Pop(uint32_t key)
    {
        LockRequestPopped e;
        e.key = key;
        PostUser(e);
    }
    // target null applies the mode to every user; key picks the pushed request the mode is stored
    // on.
    void Set(CUser* target, int32_t mode, uint32_t key)
    {
        LockRequestSet e;
        e.target = target;
        e.mode = mode;
        e.key = key;
        PostUser(e);
    }
    void Join(CUser* user)
    {
        UserJoinedChanged e;
        e.user = user;
        e.joined = 1;
        PostUser(e);
    }

    UserManager* manager = nullptr;
    UserLockMonitor* monitor = nullptr;
    EventListener* recorder = nullptr;
    std::vector<PostedDialog> dialogs;
    std::vector<int32_t> lockModes;
    std::vector<std::vector<int32_t>> pauses;
};
