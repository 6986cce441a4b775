// The game save manager's storage device: starts the input layer's save-storage operations, polls
// them, turns the storage's questions into dialogs (held back during boot) and hands the answers back.
// SaveFileDevice names the file "<game title> <user index>.save". Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "input/qiStorage.h"

class CFEntityClass;
class CUser;
class EventListener;
class FrameworkEvent;

// The storage service the device drives; the input layer's by default, a scripted fake in tests.
struct StorageServiceOps
{
    int (*start)(int type, const QiStorageRequest* request, uint32_t flags);
    int (*update)(int answer1, int answer2, int answer3);
    void (*cancel)();
    uint32_t (*requiredSize)();
    int (*lastMessage)();
    void (*setDevice)(int present, int alternative);
    void (*setTimes)(float firstMs, float secondMs);
    int (*status)();            // the last operation's status code (null: none known)
    const char* (*folder)();    // the save folder, ending in '/' (null: none known)
};
// null restores the input layer's service.
void SetStorageServiceOps(const StorageServiceOps* ops);
const StorageServiceOps& GetStorageServiceOps();

enum : int32_t
{
    STORAGE_OP_NONE = 0,
    STORAGE_OP_SAVE = 1,
    STORAGE_OP_LOAD = 2,
    STORAGE_OP_CHECK = 3,
};

enum : uint8_t
{
    DEVICE_CHECK_STARTED = 0x1,
    DEVICE_SHOW_WRITE_STEP = 0x2,
    DEVICE_STORAGE_CHANGED = 0x4,
};

constexpr uint32_t kStorageDialogWords = 13;

class StorageDevice
{
  public:
    // properties: the "Framework_GameSave_Properties" data (may be null). Tells the service a device is
    // present and hands it the two timing reals (seconds) in milliseconds.
    explicit StorageDevice(CFEntityClass* properties);
    virtual ~StorageDevice();
    StorageDevice(const StorageDevice&) = delete;
    StorageDevice& operator=(const StorageDevice&) = delete;

    virtual void Update();
    virtual void Cancel();
    // Each answers 1 when the operation started, 0 when one runs or the service declined.
    virtual int32_t Save(CUser* user, void* buffer, uint32_t size, int32_t showWriteStep);
    virtual int32_t Load(CUser* user, void* buffer, uint32_t size);
    virtual int32_t ChangeDevice(CUser* user, void* buffer, uint32_t size); // no device choice here: 0
    virtual int32_t CheckStorage(CUser* user, void* buffer, uint32_t size); // once in the device's life
    virtual bool IsBusy() const { return operation != STORAGE_OP_NONE; }
    virtual int32_t GetResult() const { return result; }
    virtual bool HasStorageChanged() const { return (deviceFlags & DEVICE_STORAGE_CHANGED) != 0; }
    virtual void ClearStorageChanged() { deviceFlags &= uint8_t(~DEVICE_STORAGE_CHANGED); }
    virtual void FillRequest(QiStorageRequest* out, CUser* user, void* buffer, uint32_t size);

    // The service's call-backs. state: its notification code; a message: the state it waits in and the
    // text ids of up to four entries (message, then buttons).
    void OnState(int32_t state);
    void OnMessage(int32_t level, int32_t stateCode, const uint32_t textIds[4]);
    void OnOperationEnded(bool success);
    void ShowDialog(const uint32_t words[kStorageDialogWords]);

    int32_t operation = STORAGE_OP_NONE;
    int32_t result = 0; // 1 success, 2 failure
    CUser* user = nullptr;
    QiStorageRequest request = {};
    CFEntityClass* properties = nullptr;
    EventListener* listener = nullptr;
    int32_t answers[3] = {};
    uint32_t pendingDialog[kStorageDialogWords] = {};
    uint8_t deviceFlags = 0;
    bool frameworkListening = false;
    // The answer (1..3) the question on show takes when it is closed without one (refused by the dialog
    // box, removed): its last button, the way out. 0 while no question with buttons shows.
    int32_t wayOut = 0;
    // The storage's answer (1..3) each shown button gives: the question's labelled buttons are shown
    // first, so the highlighted first button always has a label. 0 for a button not shown.
    int32_t buttonAnswers[4] = {};

    // The save file this run may write over without asking: one it read, found missing, kept a copy of,
    // wrote itself or was told to replace. Empty while none is known.
    std::string ownFile;
    // Set while a storage dialog holds the menus' input, until the operation ends.
    bool menusLocked = false;
    // The question on show asks to replace the save file.
    bool replaceAsked = false;

    // A load the storage refused as damaged or unreadable keeps the file it refused beside it, as
    // "<name>.damaged" (or "<name>.damaged2" .. when that is taken), before anything can write over it.
    // The copy's path; empty when none was made.
    static std::string KeepRefusedSave(const char* folder, const char* name);

  protected:
    const char* baseName = "Save";

  private:
    int32_t Start(int32_t type, uint32_t flags, int32_t op, CUser* user, void* buffer, uint32_t size);
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

class SaveFileDevice : public StorageDevice
{
  public:
    explicit SaveFileDevice(CFEntityClass* properties) : StorageDevice(properties) {}
    // "%s %d.save" from the game title and the user's index (0 without a user), at most 31 characters.
    void FillRequest(QiStorageRequest* out, CUser* user, void* buffer, uint32_t size) override;

    char fileName[32] = {};
};

// The dialogs' text substitutions: "save.producttitle" and "save.freespace" (kilobytes of the size the
// storage needs, rounded up). Writes at most size characters with the end; false for any other tag.
bool StorageDialogText(uint32_t tagHash, const StorageDevice* device, char* out, uint32_t size);
// The same as a dialog page's text source: the context is the device; the text's length, 0 for none.
int32_t StorageDialogTextFor(uint32_t tagHash, const void* device, char16_t* out, uint32_t capacity);
// The product title "save.producttitle" gives; null: the game identity's title.
void SetStorageProductTitleLookup(const char* (*lookup)(const StorageDevice* device));
