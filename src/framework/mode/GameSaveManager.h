// The game save manager, fourth of the Global mode's managers: keeps the game's save data and the
// framework's options in one save file, saves only changed data, holds the auto-save setting, checks
// the storage once at start-up, answers every request on StorageChannel and blocks menu input while
// the storage works. Main thread only, inside event delivery and the manager update.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkManager.h"
#include "framework/user/UserRecord.h"

class CFAction;
class CUser;
class EventListener;
class FrameworkEvent;
class StorageDevice;

// Carried by pointer in StorageOperationEnded; valid during the post only.
struct StorageOperationRecord
{
    int32_t kind;   // 1 save, 2 load (a device change reports 2)
    int32_t result; // 0 done (or nothing to write), 1 failed, 2 not done
    void* buffer;   // null when none was used
    int32_t word;
};

constexpr uint32_t kSaveOptionsBlockSize = 32;

enum : uint8_t
{
    SAVE_ACTIVITY_SHOWN = 0x1,
    SAVE_FOLLOW_UP_PENDING = 0x2,
    SAVE_NO_LISTS = 0x4,
    SAVE_GAME_ACTIVE = 0x8,
    SAVE_USER_LOCK = 0x10,
};

enum : uint8_t
{
    SAVESTATE_AUTO_SAVE = 0x1,
    SAVESTATE_WARNED = 0x2,
    SAVESTATE_STORAGE_CHANGED = 0x4,
};

class GameSaveManager : public FrameworkManager
{
  public:
    explicit GameSaveManager(CFMode* owner);
    // The default buffer, the device, the listener and the record's running lists go.
    ~GameSaveManager() override;

    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    void Update() override;

    // 1 accepted or deferred, 0 rejected or nothing to do; every path is answered on StorageChannel.
    int32_t RequestSave(CUser* user);
    int32_t RequestLoad(CUser* user, int32_t word, int32_t value);
    void RequestDeviceChange(CUser* user);
    void SetAutoSave(CUser* user, int32_t on);
    void StartupCheck();

    // The game's buffer, else the manager's own (the save data size, zeroed).
    void* GetSaveBuffer(CUser* user, int32_t kind);
    void WriteOptionsBlock(CUser* user, uint8_t* block);
    void ApplyOptionsBlock(CUser* user, const uint8_t* block, int32_t flag, int32_t word);

    uint8_t flags = 0;
    struct Deferred
    {
        int32_t kind;
        CUser* user;
        int32_t word;
        int32_t value;
    } deferred = {};
    uint32_t deferredCount = 0;
    uint8_t* defaultBuffer = nullptr;
    uint32_t lastCrc = 0;
    uint32_t previousCrc = 0;
    int32_t operation = 4;
    CUser* operationUser = nullptr;
    int32_t operationWord = 0;
    int32_t operationValue = 0;
    void* operationBuffer = nullptr;
    uint8_t saveState = SAVESTATE_AUTO_SAVE;
    uint8_t savedState = SAVESTATE_AUTO_SAVE;
    StorageDevice* device = nullptr;
    CFAction* saveStartList = nullptr;
    CFAction* activityList = nullptr;
    CFAction* followUpList = nullptr;
    UserRecord record;
    EventListener* listener = nullptr;
    int32_t loaded = 0;
    // The user of a save refused while the game was active: it is made when the game ends.
    CUser* saveAfterGame = nullptr;

  private:
    // At exit: a save still running is given the storage steps that write its file, so that the progress
    // it carries reaches the disk.
    void FinishSaveBeforeExit();
    bool StartSave(CUser* user);
    int32_t DeferRequest(int32_t kind, CUser* user, int32_t word, int32_t value);
    int32_t RunDeferred();
    void SetActivity(int32_t kind, int32_t active);
    void ReportOperationEnded(int32_t op, CUser* user, void* buffer, int32_t failed, int32_t word);
    void Check(CUser* user);
    void Answer(int32_t kind, int32_t result, void* buffer, int32_t word);
    void RunList(CFAction* list);
    void StepRecord();
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// When the folder has no save of this title and user index ("<title> <index>.save"), takes the newest save
// an earlier run of the same user left under an earlier form of its account id (the title's ending number
// with other low four bits) and renames it to this name. True when one was taken.
bool AdoptEarlierSave(const char* folder, const char* title, int32_t index);

GameSaveManager* GetGameSaveManager();
// Installs the manager in the Global mode's table.
void InstallGameSaveManager();
