// The game save manager: requests, the options block, the changed-data test, deferral and activity.
#include "framework/mode/GameSaveManager.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/GameIdentity.h"

#include "behaviours/ActionList.h"
#include "framework/controller/CController.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/StorageDevice.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/BuildInformation.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkKernel.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
// Saves and loads one options block through a SaveFileDevice, one operation at a time, driven by
// events from the storage, startup, sign-in, game, user and online channels. A request either
// starts a device operation, is parked in a single deferred slot while the device is busy, or is
// refused and answered at once with a StorageOperationEnded. Update notices the device going idle,
// reports the result, applies loaded options and re-issues the deferred request. A save is skipped
// when the CRC of its data equals the last one written, and three action lists from the properties
// node mark storage activity.
constexpr uint32_t kNoListsFlag = 0x17710D44u;
constexpr uint32_t kSaveStartList = 0xB67A35C1u;
constexpr uint32_t kActivityList = 0xFEAA7492u;
constexpr uint32_t kFollowUpList = 0xEDAB914Fu;
// The steps the exit gives a save still running.
constexpr int32_t kGsExitSaveSteps = 64;

// The listener joins these seven channels in Initialise and is removed from them in the
// destructor; a channel pointer that is still null is skipped both times.
EventChannel** const kGsChannels[] = {&StorageChannel, &StartupChannel, &EnrolmentChannel, &SignInChannel,
                                      &GameChannel,    &UserChannel,    &OnlineChannel};

bool GsSaveDisabled()
{
    return IsDebugFlagSet(kDebugDisableGameSave);
}

// Example: a hook size smaller than kSaveOptionsBlockSize gives kSaveOptionsBlockSize, so the
// buffer always holds the block WriteOptionsBlock fills; a larger hook size is used as it is.
uint32_t GsDataSize()
{
    const int32_t size = GetFrameworkGameHooks().gameSaveDataSize;
    return size > int32_t(kSaveOptionsBlockSize) ? uint32_t(size) : kSaveOptionsBlockSize;
}

// A null user counts as signed in here, so requests without a user are not refused for sign-in.
bool GsSignedOut(CUser* user)
{
    return user && user->SignInState() == 0;
}

// Example: 0.5 scales to 127.5 and stores 127; zero, negative values and NaN fail the greater-than
// test and store 0; 1.0 and above store 255.
uint8_t GsLevelByte(float level)
{
    const float scaled = level * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : uint8_t(scaled); // truncated toward zero
}

// The name hash is computed once; the first node with that name in the main sector supplies the
// properties, or none when the sector or node is missing.
CFEntityClass* GsFindProperties(Sector* mainSector)
{
    static const uint32_t kPropertiesHash = qkNameHash("Framework_GameSave_Properties");
    if (!mainSector)
        return nullptr;
    CFWorldNode* node = mainSector->FindNextNode(kPropertiesHash, 0, nullptr);
    return node ? node->EntityClass() : nullptr;
}

// The first local user whose slot is signed in (its options apply), else none.
CUser* GsStartupUser()
{
    UserManager* users = GetUserManager();
    if (PoolVector<CUserLocal*>* locals = users ? users->GetFirstUser() : nullptr)
        for (CUserLocal* local : *locals)
            if (local && local->SignInState() != 0)
                return local;
    return nullptr;
}

// The creator the global manager table uses for kManagerGameSave; the object comes from the
// storage pool.
FrameworkManager* GsCreate(CFMode* owner)
{
    return NewFrameworkObject<GameSaveManager>(kPoolStorage, owner);
}
} // namespace

GameSaveManager* GetGameSaveManager()
{
    return static_cast<GameSaveManager*>(GetGlobalManager(kManagerGameSave));
}

void InstallGameSaveManager()
{
    SetGlobalManagerCreator(kManagerGameSave, GsCreate);
}

// The running action lists in record take their memory from the storage pool.
GameSaveManager::GameSaveManager(CFMode* ownerMode) : FrameworkManager(ownerMode)
{
    record.running.SetDescriptor(GetFrameworkPoolDescriptor(kPoolStorage));
}

// A save still running is pushed to its end before the device is deleted; the listener leaves
// every channel before it is destroyed, and each running list is reset before the vector is freed.
GameSaveManager::~GameSaveManager()
{
    FinishSaveBeforeExit();
    qkFree(defaultBuffer);
    defaultBuffer = nullptr;
    DeleteFrameworkObject(device);
    device = nullptr;
    if (listener)
    {
        for (EventChannel** c : kGsChannels)
            if (*c)
                (*c)->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    for (const RunningActionList& r : record.running)
        ResetActionList(r.list);
    record.running.Free();
    saveState = savedState = 0;
    deferredCount = 0;
    flags = 0;
}

// Only a running save, operation 1, is pushed on; a load or check is left alone. A save still busy
// after kGsExitSaveSteps updates is cancelled.
void GameSaveManager::FinishSaveBeforeExit()
{
    if (!device || !device->IsBusy() || operation != 1)
        return;
    // The storage writes the file in its first few steps and then only waits out its minimum time, so a
    // bounded number of steps takes the data to the disk without waiting for the clock.
    for (int32_t i = 0; i < kGsExitSaveSteps && device->IsBusy(); ++i)
        device->Update();
    if (device->IsBusy())
        device->Cancel();
}

void GameSaveManager::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    listener = CreateEventListener(kPoolStorage, 11);
    if (listener)
    {
        listener->priority = 2;
        for (EventChannel** c : kGsChannels)
            if (*c)
                (*c)->AddListener(listener, 0);
        listener->Subscribe<UserLockEngaged>(OnEvent, this);
        listener->Subscribe<UserSignInLost>(OnEvent, this);
        listener->Subscribe<SaveGameDataRequest>(OnEvent, this);
        listener->Subscribe<MenuStorageRequestEvent>(OnEvent, this);
        listener->Subscribe<ChangeStorageDeviceRequest>(OnEvent, this);
        listener->Subscribe<AutoSaveRequest>(OnEvent, this);
        listener->Subscribe<QueryStorageOption>(OnEvent, this);
        listener->Subscribe<SequenceStepDoneEvent>(OnEvent, this);
        listener->Subscribe<UsersReassigned>(OnEvent, this);
        listener->Subscribe<GameActiveChanged>(OnEvent, this);
        listener->Subscribe<OnlineSessionEnded>(OnEvent, this);
    }
    // A nonzero no-lists flag wins: none of the three lists is read, and each device save is given
    // 1 for it. Otherwise the follow-up list starts right away.
    CFEntityClass* properties = GsFindProperties(mainSector);
    if (properties && FrameworkDataValue<uint8_t>(properties, kNoListsFlag, 0) != 0)
        flags |= SAVE_NO_LISTS;
    else if (properties)
    {
        saveStartList = FrameworkDataValue<CFAction*>(properties, kSaveStartList, nullptr);
        activityList = FrameworkDataValue<CFAction*>(properties, kActivityList, nullptr);
        followUpList = FrameworkDataValue<CFAction*>(properties, kFollowUpList, nullptr);
        RunList(followUpList);
    }
    // The device is created even when no properties node was found and properties is null.
    device = NewFrameworkObject<SaveFileDevice>(kPoolStorage, properties);
    // Before the first load: the title carries the user's account id by now.
    if (const GameIdentityRecord* identity = GetBuildIdentity())
        AdoptEarlierSave(qkGetSavePath(), identity->title, 0);
}

namespace
{
// The device's file name for a title and user index, cut as the device cuts it.
std::string GsSaveFileName(const char* title, int32_t index)
{
    // Example: title Game42 with index 0 gives Game42 0.save; a title of 31 characters loses the
    // whole suffix to the cut at 31.
    char full[96];
    std::snprintf(full, sizeof full, "%.31s %d.save", title, int(index));
    full[31] = 0;
    return full;
}
} // namespace

bool AdoptEarlierSave(const char* folder, const char* title, int32_t index)
{
    if (!folder || !folder[0] || !title)
        return false;
    // At most 31 characters are read, the same cut the file name applies; a title with no trailing
    // digits, or more than ten, is refused.
    const size_t length = strnlen(title, 31);
    size_t start = length;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(title[start - 1])))
        --start;
    if (start == length || length - start > 10)
        return false; // no account id at the title's end
    if (start > 0 && title[start - 1] == '-')
        --start; // the id is written as a signed number
    const long long number = std::strtoll(title + start, nullptr, 10);
    // Both signed and unsigned 32-bit ids pass, so -5 and 4294967291 name the same account,
    // 0xFFFFFFFB.
    if (number < -2147483648LL || number > 4294967295LL)
        return false;
    const uint32_t account = uint32_t(number);
    const std::string prefix(title, start);
    std::string dir = folder;
    if (dir.back() != '/')
        dir += '/';
    struct stat info{};
    const std::string current = GsSaveFileName(title, index);
    // An existing current file, or any stat failure other than a missing file, stops here, so the
    // rename below cannot replace a save found at the current name.
    if (::stat((dir + current).c_str(), &info) == 0 || errno != ENOENT)
        return false;
    // The store's account id once carried its process's loopback slot in the low four bits.
    std::string newest;
    struct timespec newestTime{};
    for (uint32_t slot = 0; slot < 16; ++slot)
    {
        const uint32_t earlier = (account & ~0xFu) | slot;
        if (earlier == account || earlier == 0)
            continue;
        char earlierTitle[48];
        // Earlier ids are written back as signed numbers, matching how a negative id is read from
        // the title.
        std::snprintf(earlierTitle, sizeof earlierTitle, "%s%d", prefix.c_str(), int(int32_t(earlier)));
        const std::string name = GsSaveFileName(earlierTitle, index);
        if (::stat((dir + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // The first regular file found is taken while newest is empty; after that a later
        // modification time wins, with nanoseconds deciding ties in seconds.
        const bool newer = newest.empty() || info.st_mtim.tv_sec > newestTime.tv_sec ||
                           (info.st_mtim.tv_sec == newestTime.tv_sec && info.st_mtim.tv_nsec > newestTime.tv_nsec);
        if (newer)
        {
            newest = name;
            newestTime = info.st_mtim;
        }
    }
    if (newest.empty())
        return false;
    if (std::rename((dir + newest).c_str(), (dir + current).c_str()) != 0)
    {
        qkLog("GameSaveManager: the earlier save \"%s\" could not be renamed to \"%s\": %s\n", newest.c_str(),
              current.c_str(), std::strerror(errno));
        return false;
    }
    qkLog("GameSaveManager: the earlier save \"%s\" is now \"%s\"\n", newest.c_str(), current.c_str());
    return true;
}

// A null list is ignored, so lists the properties leave unset do nothing; lists start with value
// 0.
void GameSaveManager::RunList(CFAction* list)
{
    if (list)
        record.RunActionListWithValue(list, 0, false);
}

// Each running list is updated with record as CurrentUser, which is restored afterwards. A list
// may change record.running while it runs, so the entry is erased only if index i still holds the
// same list and the update reported done; after an erase i stays put to reach the next entry.
void GameSaveManager::StepRecord()
{
    for (uint32_t i = 0; i < record.running.Count();)
    {
        const RunningActionList entry = record.running[i];
        FrameworkActionContext context;
        context.node = entry.node;
        context.GetWorld();
        context.user = &record;
        context.value = entry.value;
        UserRecord* const saved = CurrentUser;
        CurrentUser = &record;
        const int done = UpdateActionList(entry.list, &context);
        CurrentUser = saved;
        if (i < record.running.Count() && record.running[i].list == entry.list && done)
        {
            ResetActionList(entry.list);
            record.running.Erase(i);
        }
        else
            ++i;
    }
}

// Work happens only on the busy-to-idle edge: the ended operation is reported once, operation
// becomes 4 so no earlier kind remains, and the deferred request is re-issued. SetActivity then
// hides the notice unless that re-issue started a save or load.
void GameSaveManager::Update()
{
    if (device)
    {
        const bool wasBusy = device->IsBusy();
        device->Update();
        if (wasBusy && !device->IsBusy())
        {
            const int32_t failed = device->GetResult() != 1 ? 1 : 0;
            ReportOperationEnded(operation, operationUser, operationBuffer, failed, operationWord);
            // StartSave compares against lastCrc, so putting previousCrc back after a result of 2
            // keeps the next save from being skipped as unchanged.
            if (device->GetResult() == 2 && operation == 1)
                lastCrc = previousCrc; // the same data are written again by the next save
            operation = 4;
            operationBuffer = nullptr;
            const int32_t kind = RunDeferred();
            SetActivity(kind, kind == 1 || kind == 2 ? 1 : 0);
        }
    }
    StepRecord();
    // The follow-up list waits until no list is running, so it does not start while the activity
    // list that set the flag still runs.
    if ((flags & SAVE_FOLLOW_UP_PENDING) && record.running.Empty())
    {
        RunList(followUpList);
        flags &= uint8_t(~SAVE_FOLLOW_UP_PENDING);
    }
}

// Once SAVESTATE_STORAGE_CHANGED is set, RequestSave refuses saves; the notice carries the user's
// index, or -1 without a user.
void GameSaveManager::Check(CUser* user)
{
    if (device && device->HasStorageChanged())
    {
        saveState |= SAVESTATE_STORAGE_CHANGED;
        StorageAvailabilityChanged changed;
        changed.word = user ? user->index : -1;
        changed.value = 0;
        PostIfChannel(StorageChannel, changed);
    }
}

// The record is a local, valid only until Answer returns. Results in this file: 0 for success or
// nothing to write, 1 for a failure, 2 where no storage work was done.
void GameSaveManager::Answer(int32_t kind, int32_t result, void* buffer, int32_t word)
{
    StorageOperationRecord answer{kind, result, buffer, word};
    StorageOperationEnded ended;
    ended.operation = &answer;
    PostIfChannel(StorageChannel, ended);
}

// Another listener may supply the buffer through the query's answer for this kind, 1 for saves and
// 2 for loads; otherwise the manager's own buffer is allocated and zeroed on first need and reused
// after that.
void* GameSaveManager::GetSaveBuffer(CUser*, int32_t kind)
{
    QueryGameSaveState query;
    query.flag = kind;
    PostIfChannel(StorageChannel, query);
    if (query.answer)
        return query.answer;
    if (!defaultBuffer)
    {
        // Every operation covers the save data size, so the manager's own buffer has that size too.
        const AllocDesc* desc = GetFrameworkPoolDescriptor(kPoolStorage);
        defaultBuffer = static_cast<uint8_t*>(qkAllocate(GsDataSize(), desc, QK_KIND_RAW, 32));
        if (defaultBuffer)
            std::memset(defaultBuffer, 0, GsDataSize());
    }
    return defaultBuffer;
}

// operation 0 marks the storage check, whose end ReportOperationEnded handles by testing only for
// a storage change. While the check keeps the device busy, the load below is parked and starts
// when Update sees the check end.
void GameSaveManager::StartupCheck()
{
    if (GsSaveDisabled() || !device)
        return;
    if (void* buffer = GetSaveBuffer(nullptr, 1))
    {
        device->CheckStorage(nullptr, buffer, GsDataSize());
        operation = 0;
        operationUser = nullptr;
    }
    // The save is read once, here, before any page shows progress and before anything can be written
    // over it; the load waits for the check. Later loads of the menus are answered without storage work.
    RequestLoad(GsStartupUser(), 0, 0);
}

// Returns 1 when a save started or was parked, 0 when it was refused or StartSave found nothing to
// do. Auto-save must be on. A refused request is answered with result 2; one refused during the
// game is also kept in saveAfterGame and made when GameActiveChanged reports the game inactive.
int32_t GameSaveManager::RequestSave(CUser* user)
{
    if (!GsSaveDisabled() && (flags & SAVE_GAME_ACTIVE))
        saveAfterGame = user; // refused now, made once the game is over
    if (GsSaveDisabled() || (flags & SAVE_GAME_ACTIVE) || (saveState & SAVESTATE_STORAGE_CHANGED) ||
        GsSignedOut(user) || !(saveState & SAVESTATE_AUTO_SAVE))
    {
        Check(user);
        Answer(1, 2, nullptr, 0);
        return 0;
    }
    // A parked save is answered only later, when Update re-issues it.
    if (DeferRequest(1, user, 0, 0))
        return 1;
    if (!StartSave(user))
        return 0;
    // The activity notice is shown only after the device has taken the save.
    SetActivity(1, 1);
    return 1;
}

// Three outcomes are answered here and return false: no buffer or device gives 2, an unchanged CRC
// gives 0, a device refusal gives 1. On success previousCrc keeps the old value so Update can
// restore it.
bool GameSaveManager::StartSave(CUser* user)
{
    auto* buffer = static_cast<uint8_t*>(GetSaveBuffer(user, 1));
    if (!buffer || !device)
    {
        Check(user);
        Answer(1, 2, nullptr, 0);
        return false;
    }
    WriteOptionsBlock(user, buffer);
    // The CRC covers the whole data size, the options block and whatever game data the buffer
    // holds past it.
    const uint32_t crc = qkCrc32(buffer, GsDataSize(), 0);
    if (crc == lastCrc)
    {
        Check(user);
        Answer(1, 0, nullptr, 0);
        return false;
    }
    if (!device->Save(nullptr, buffer, GsDataSize(), (flags & SAVE_NO_LISTS) ? 1 : 0))
    {
        // Declined by the storage: nothing runs, so answer now and keep the data to be written later.
        Check(user);
        Answer(1, 1, nullptr, 0);
        return false;
    }
    previousCrc = lastCrc;
    lastCrc = crc;
    operationBuffer = buffer;
    operationUser = user;
    operation = 1;
    return true;
}

// Checks run in order: saving disabled answers 2 with defaults; word 1 is answered 2 with no work;
// a load already done answers 0 with no storage work; value 1 or a signed-out user turns auto-save
// on, clears the warning and applies defaults; otherwise the load is parked or started. Only
// word-0 calls copy saveState into savedState, which QueryStorageOption reports.
int32_t GameSaveManager::RequestLoad(CUser* user, int32_t word, int32_t value)
{
    if (GsSaveDisabled())
    {
        Check(user);
        ApplyOptionsBlock(user, nullptr, 2, word);
        if (word == 0)
            savedState = saveState;
        Answer(2, 2, nullptr, word);
        return 0;
    }
    if (word == 1)
    {
        Check(user);
        Answer(2, 2, nullptr, 1);
        return 0;
    }
    if (loaded == 1)
    {
        Check(user);
        if (word == 0)
            savedState = saveState;
        Answer(2, 0, nullptr, word);
        return 0;
    }
    if (value == 1 || GsSignedOut(user))
    {
        saveState = uint8_t((saveState | SAVESTATE_AUTO_SAVE) & ~SAVESTATE_WARNED);
        Check(user);
        ApplyOptionsBlock(user, nullptr, 2, word);
        if (word == 0)
        {
            savedState = saveState;
            loaded = 0;
        }
        Answer(2, 2, nullptr, word);
        return 1;
    }
    // A parked load returns 1 here, before loaded is set; loaded is set only once the load starts.
    if (DeferRequest(2, user, word, value))
        return 1;
    void* buffer = GetSaveBuffer(user, 2);
    if (buffer && device && device->Load(nullptr, buffer, GsDataSize()))
    {
        operation = 2;
        operationValue = value;
        operationWord = word;
        operationUser = user;
        operationBuffer = buffer;
    }
    else
    {
        // Nothing started: the defaults apply and the caller is answered at once.
        Check(user);
        ApplyOptionsBlock(user, nullptr, 1, word);
        if (word == 0)
            savedState = saveState;
        Answer(2, 1, nullptr, word);
        return 0;
    }
    // The load notice and activity list run only when no activity is shown yet; an activity
    // already shown is left as it is.
    if (!(flags & SAVE_ACTIVITY_SHOWN))
    {
        StorageOperationNotice notice;
        notice.kind = 2;
        notice.active = 1;
        PostIfChannel(StorageChannel, notice);
        flags |= SAVE_ACTIVITY_SHOWN;
        RunList(activityList);
        flags |= SAVE_FOLLOW_UP_PENDING;
    }
    // From here later word-0 loads are answered from the applied options, even before this load
    // ends.
    if (word == 0)
        loaded = 1;
    return 1;
}

// Unlike saves and loads this does not use the deferred slot; it ends through Update as operation
// 3, which ReportOperationEnded handles like a load, applying the options read.
void GameSaveManager::RequestDeviceChange(CUser* user)
{
    if (GsSaveDisabled() || GsSignedOut(user) || !device)
        return;
    void* buffer = GetSaveBuffer(user, 2);
    if (!buffer)
        return;
    device->ChangeDevice(nullptr, buffer, GsDataSize());
    operation = 3;
    operationUser = user;
    operationBuffer = buffer;
    operationWord = 0;
    operationValue = 0;
}

// Only on == 0 can show dialog 33, once until SAVESTATE_WARNED is cleared by a defaults load, but
// any value other than 1 clears auto-save.
void GameSaveManager::SetAutoSave(CUser* user, int32_t on)
{
    if (!(saveState & SAVESTATE_WARNED) && on == 0)
    {
        ShowDialog dialog;
        dialog.user = user;
        dialog.dialogId = 33;
        PostIfChannel(DialogChannel, dialog);
        saveState |= SAVESTATE_WARNED;
    }
    saveState = uint8_t(on == 1 ? (saveState | SAVESTATE_AUTO_SAVE) : (saveState & ~SAVESTATE_AUTO_SAVE));
}

// One slot only. Returns 0 only when the device is missing or idle, so the caller goes ahead;
// otherwise 1, with the request parked, matched as a duplicate, or dropped. Example: a second save
// by the same user while busy keeps the single entry, while a load after a parked save is answered
// 2 and lost. Loads match only with the same word and a nonzero value.
int32_t GameSaveManager::DeferRequest(int32_t kind, CUser* user, int32_t word, int32_t value)
{
    if (!device || !device->IsBusy())
        return 0;
    const bool duplicate = deferredCount == 1 && deferred.kind == kind && deferred.user == user &&
                           (kind != 2 || (deferred.word == word && value != 0));
    if (duplicate)
        return 1;
    if (deferredCount == 0)
    {
        deferred = Deferred{kind, user, word, value};
        deferredCount = 1;
        return 1;
    }
    // The slot is taken: the request is dropped, but its caller still hears that nothing was done.
    Answer(kind, 2, nullptr, kind == 2 ? word : 0);
    return 1;
}

// The slot is emptied before the request is re-issued, so that request finds it free; returns the
// kind that started, or 4 when nothing started.
int32_t GameSaveManager::RunDeferred()
{
    if (deferredCount == 0)
        return 4;
    const Deferred entry = deferred;
    deferredCount = 0;
    const int32_t started =
        entry.kind == 2 ? RequestLoad(entry.user, entry.word, entry.value) : RequestSave(entry.user);
    return started ? entry.kind : 4;
}

// Acts only when the shown state changes. Showing a save runs the save-start list; showing any
// other kind, or hiding the activity, runs the activity list and leaves the follow-up list for
// Update.
void GameSaveManager::SetActivity(int32_t kind, int32_t active)
{
    const int32_t shown = (flags & SAVE_ACTIVITY_SHOWN) ? 1 : 0;
    if ((active != 0 ? 1 : 0) == shown)
        return;
    StorageOperationNotice notice;
    notice.kind = kind;
    notice.active = active;
    PostIfChannel(StorageChannel, notice);
    flags = uint8_t(active ? (flags | SAVE_ACTIVITY_SHOWN) : (flags & ~SAVE_ACTIVITY_SHOWN));
    if (active && kind == 1)
        RunList(saveStartList);
    else
    {
        RunList(activityList);
        flags |= SAVE_FOLLOW_UP_PENDING;
    }
}

// op 0 is the startup check: only a storage change is reported, and no answer is posted. Saves
// answer kind 1; loads and device changes, ops 2 and 3, apply the block read, or the defaults on
// failure, and answer kind 2.
void GameSaveManager::ReportOperationEnded(int32_t op, CUser* user, void* buffer, int32_t failed,
                                           int32_t word)
{
    if (op == 0)
    {
        if (device && device->HasStorageChanged())
        {
            saveState |= SAVESTATE_STORAGE_CHANGED;
            StorageAvailabilityChanged changed;
            changed.word = -1;
            changed.value = 0;
            PostIfChannel(StorageChannel, changed);
        }
        return;
    }
    if (op < 1 || op > 3)
        return;
    Check(user);
    if (op != 1)
    {
        if (failed)
            qkLog("GameSaveManager: the save could not be loaded; the default options apply\n");
        ApplyOptionsBlock(user, failed ? nullptr : static_cast<const uint8_t*>(buffer), failed, word);
        if (word == 0)
            savedState = saveState;
    }
    Answer(op == 1 ? 1 : 2, failed, buffer, word);
}

// Byte 0 holds 8, byte 1 the game's save format, bytes 2 to 5 the four option levels as 0 to 255,
// byte 6 the user's controllerB map index and byte 7 the camera bits: 0x1 and 0x2 from the user's
// slot, 0x4 from the first remote user's second option. ApplyOptionsBlock reads the same bytes.
void GameSaveManager::WriteOptionsBlock(CUser* user, uint8_t* block)
{
    // Only the options block is cleared; bytes past it keep what the buffer held.
    std::memset(block, 0, kSaveOptionsBlockSize);
    float levels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    QueryOptionValues query;
    query.values = levels;
    PostIfChannel(CoreChannel, query);
    block[0] = 8;
    block[1] = GetFrameworkGameHooks().gameSaveFormat;
    for (int32_t i = 0; i < 4; ++i)
        block[2 + i] = GsLevelByte(levels[i]);
    CUserLocal* local = AsLocalUser(user);
    block[6] = local && local->controllerB ? uint8_t(local->controllerB->mapIndex) : 0;
    uint8_t bits = 0;
    if (user && user->slot)
    {
        if (user->slot->GetCameraFirstOption())
            bits |= 0x1;
        if (user->slot->GetCameraSecondOption())
            bits |= 0x2;
    }
    UserManager* users = GetUserManager();
    PoolVector<CUser*>* remotes = users ? users->GetRemoteUsers() : nullptr;
    CUser* remote = remotes && !remotes->Empty() ? (*remotes)[0] : nullptr;
    if (remote && remote->slot && remote->slot->GetCameraSecondOption())
        bits |= 0x4;
    block[7] = bits;
}

// Word 1 never applies anything, and flag 0 needs a block. Without a block the levels come from
// the framework defaults, with map 0, a 0 and b and c 1. Example: byte 7 of 0x5 gives a 1, b 0, c
// 1.
void GameSaveManager::ApplyOptionsBlock(CUser* user, const uint8_t* block, int32_t flag, int32_t word)
{
    if (word == 1 || (flag == 0 && !block))
        return;
    float levels[4];
    int32_t mapIndex = 0;
    int32_t a = 0, b = 1, c = 1;
    if (block)
    {
        for (int32_t i = 0; i < 4; ++i)
            levels[i] = float(block[2 + i]) / 255.0f;
        mapIndex = block[6];
        a = block[7] & 0x1;
        b = (block[7] >> 1) & 0x1;
        c = (block[7] >> 2) & 0x1;
    }
    else
        for (int32_t i = 0; i < 4; ++i)
            levels[i] = GetFrameworkSettings().defaultLevels[i];
    OptionValuesChanged changed;
    changed.values = levels;
    PostIfChannel(CoreChannel, changed);
    UserManager* users = GetUserManager();
    CUserLocal* requester = AsLocalUser(user);
    // For each local user a map change is posted with the requesting user's controllerA pad, and
    // each slot gets the same two camera options; without a local requester holding controllerA no
    // local user is touched.
    if (PoolVector<CUserLocal*>* locals = users ? users->GetFirstUser() : nullptr)
        for (CUserLocal* local : *locals)
        {
            if (!local || !requester || !requester->controllerA)
                continue;
            ControllerMapChanged map;
            map.pad = requester->controllerA->pad;
            map.mapIndex = mapIndex;
            PostIfChannel(ControllerChannel, map);
            if (local->slot)
            {
                local->slot->SetCameraFirstOption(a);
                local->slot->SetCameraSecondOption(b);
            }
        }
    // Remote users get only the third bit, as their second camera option.
    if (PoolVector<CUser*>* remotes = users ? users->GetRemoteUsers() : nullptr)
        for (CUser* remote : *remotes)
            if (remote && remote->slot)
                remote->slot->SetCameraSecondOption(c);
}

void GameSaveManager::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<GameSaveManager*>(owner);
    const EventTypeId type = event->GetTypeId();
    // Remote users are filtered out, so only local users can save, load, change the device or set
    // auto-save.
    auto localUser = [](CUser* u) { return u && !u->isRemote ? u : nullptr; };
    if (type == SaveGameDataRequest::TypeId())
    {
        CUser* user = localUser(static_cast<const SaveGameDataRequest*>(event)->user);
        if (!user)
            return;
        // The lock bit is kept by the UserLockEngaged branch below.
        if (self->flags & SAVE_USER_LOCK)
        {
            // Ignored while the users are locked, but a waiting caller still hears that nothing was done.
            self->Answer(1, 2, nullptr, 0);
            return;
        }
        self->RequestSave(user);
    }
    else if (type == MenuStorageRequestEvent::TypeId())
    {
        const auto* e = static_cast<const MenuStorageRequestEvent*>(event);
        if (CUser* user = localUser(e->user))
            self->RequestLoad(user, e->word, e->flag);
    }
    else if (type == ChangeStorageDeviceRequest::TypeId())
    {
        if (CUser* user = localUser(static_cast<const ChangeStorageDeviceRequest*>(event)->user))
            self->RequestDeviceChange(user);
    }
    else if (type == AutoSaveRequest::TypeId())
    {
        const auto* e = static_cast<const AutoSaveRequest*>(event);
        if (CUser* user = localUser(e->user))
            self->SetAutoSave(user, e->on);
    }
    else if (type == QueryStorageOption::TypeId())
    {
        // The answer is savedState, the copy taken at the last word-0 load, not the live
        // saveState.
        if (int32_t* value = static_cast<const QueryStorageOption*>(event)->value)
            *value = (self->savedState & SAVESTATE_AUTO_SAVE) ? 1 : 0;
    }
    else if (type == SequenceStepDoneEvent::TypeId())
    {
        const auto* e = static_cast<const SequenceStepDoneEvent*>(event);
        // The startup check, and the load it starts, begin on this sequence step.
        if (e->kind == 4 && e->step == 3)
            self->StartupCheck();
    }
    else if (type == GameActiveChanged::TypeId())
    {
        const bool active = static_cast<const GameActiveChanged*>(event)->active == 1;
        self->flags = uint8_t(active ? (self->flags | SAVE_GAME_ACTIVE) : (self->flags & ~SAVE_GAME_ACTIVE));
        // Leaving the game makes the save that was refused while it ran.
        if (!active && self->saveAfterGame)
        {
            CUser* user = self->saveAfterGame;
            self->saveAfterGame = nullptr;
            self->RequestSave(user);
        }
    }
    else if (type == UserLockEngaged::TypeId())
    {
        const bool locked = static_cast<const UserLockEngaged*>(event)->locked == 1;
        self->flags = uint8_t(locked ? (self->flags | SAVE_USER_LOCK) : (self->flags & ~SAVE_USER_LOCK));
    }
    else if (type == OnlineSessionEnded::TypeId())
    {
        // Ending the online session cancels whatever operation the device is running.
        if (self->device)
            self->device->Cancel();
    }
}
