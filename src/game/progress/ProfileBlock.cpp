// The static profile block and the game's side of the save step.
#include "game/progress/ProfileBlock.h"

#include <cstring>
#include <new>

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "game/core/GameState.h"
#include "game/progress/GameAchievements.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/progress/SaveTransferBlock.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineClient.h"

namespace
{
// One static block for the run; the records are made in it on first use.
alignas(ProfileSaveRecord) uint8_t g_profileBlock[kProfileBlockSize];
bool g_profileBlockMade = false;

ProfileSaveRecord* PbRecords()
{
    auto* records = reinterpret_cast<ProfileSaveRecord*>(g_profileBlock);
    if (!g_profileBlockMade)
    {
        for (int32_t i = 0; i < kProfileRecordCount; ++i)
            new (&records[i]) ProfileSaveRecord();
        g_profileBlockMade = true;
    }
    return records;
}

void PbClearChanged()
{
    ProfileSaveRecord* records = PbRecords();
    for (int32_t i = 0; i < kProfileRecordCount; ++i)
        records[i].SetChanged(false);
}

void PbLogMended(int32_t index, uint32_t mended)
{
    static const struct
    {
        uint32_t bit;
        const char* field;
    } kFields[] = {{kMendCertificateCount, "certificate count"},
                   {kMendLevelsPassed, "levels passed"},
                   {kMendName, "name"},
                   {kMendCertificateName, "certificate name"}};
    for (const auto& f : kFields)
        if (mended & f.bit)
            qkLog("profiles: profile %d of the save had a bad %s; mended\n", int(index), f.field);
}
} // namespace

ProfileSaveRecord* GetProfileRecord(int32_t index)
{
    if (index < 0 || index >= kProfileRecordCount)
        return nullptr;
    return &PbRecords()[index];
}

// The game state points at the first record once the game starts; asking it here would make the state
// early, inside whichever heap is current.
ProfileSaveRecord* GetGameProfile()
{
    return GetProfileRecord(0);
}

void ResetAllProfiles()
{
    ProfileSaveRecord* records = PbRecords();
    for (int32_t i = 0; i < kProfileRecordCount; ++i)
        records[i].Reset();
}

void LoadProfiles(const uint8_t* saveBuffer)
{
    ProfileSaveRecord* records = PbRecords();
    if (saveBuffer)
        std::memcpy(g_profileBlock, saveBuffer + kSaveTransferDataOffset, kProfileBlockSize);
    else
        CopyFromSaveTransferBlock(g_profileBlock, kProfileBlockSize);
    // The file is outside input: its counts index arrays and its names are read to the terminator.
    for (int32_t i = 0; i < kProfileRecordCount; ++i)
        PbLogMended(i, records[i].Mend());
    PbClearChanged();
    RunProfileChecks();
}

bool StoreProfilesIfChanged()
{
    if (!AnyProfileChanged())
        return false;
    PbClearChanged();
    return CopyToSaveTransferBlock(g_profileBlock, kProfileBlockSize);
}

bool AnyProfileChanged()
{
    ProfileSaveRecord* records = PbRecords();
    for (int32_t i = 0; i < kProfileRecordCount; ++i)
        if (records[i].IsChanged())
            return true;
    return false;
}

void RequestProfileSave()
{
    UserManager* users = GetUserManager();
    PoolVector<CUser*>* joined = users ? users->GetJoinedUsers() : nullptr;
    CUser* user = nullptr;
    for (uint32_t i = 0; joined && i < joined->Count() && !user; ++i)
        if ((*joined)[i] && !(*joined)[i]->isRemote)
            user = (*joined)[i];
    if (!user)
        user = GetUserByIndex(0);
    if (!user)
    {
        qkLog("profiles: no local user to save for; the progress waits for the next save\n");
        return;
    }
    SaveGameDataRequest save;
    save.user = user;
    PostIfChannel(StorageChannel, save);
}

void GetFirstUserName(char16_t* out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return;
    char16_t name[65] = {};
    // The name the player typed for the profile comes first; else the store's name for the local user.
    const ProfileSaveRecord* profile = GameState::Instance()->GetProfileSaveRecord();
    if (!profile)
        profile = GetGameProfile();
    if (profile && profile->IsNameSet())
        for (int32_t k = 0; k < 63; ++k)
            name[k] = profile->GetNameUnit(k);
    else
    {
        int32_t length = 64;
        qOnlineGetLocalUserName(0, name, nullptr, &length, nullptr);
    }
    int32_t i = 0;
    for (; i + 1 < capacity && i < 64 && name[i]; ++i)
        out[i] = name[i];
    out[i] = 0;
}

void OnProfileStoreRequest(const FrameworkEvent* event, void*)
{
    // The framework fills in the answer through the event it posted.
    auto* query = const_cast<QueryGameSaveState*>(static_cast<const QueryGameSaveState*>(event));
    if (query->flag == 1)
        StoreProfilesIfChanged();
    query->answer = GetSaveTransferBlock();
}

void OnProfileLoadResult(const FrameworkEvent* event, void*)
{
    const auto* ended = static_cast<const StorageOperationEnded*>(event);
    const auto* operation = static_cast<const StorageOperationRecord*>(ended->operation);
    if (!operation || operation->kind != 2)
        return;
    if (operation->result == 1)
        ResetAllProfiles();
    else if (operation->result == 0 && operation->buffer)
        LoadProfiles(static_cast<const uint8_t*>(operation->buffer)); // the buffer the framework read into
}

void SubscribeProfileSaveHandlers(EventListener* listener)
{
    if (!listener)
        return;
    listener->Subscribe<QueryGameSaveState>(OnProfileStoreRequest, nullptr);
    listener->Subscribe<StorageOperationEnded>(OnProfileLoadResult, nullptr);
}
