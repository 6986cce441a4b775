// The storage device over the save-storage service: operations, polling, questions as dialogs.
#include "framework/mode/StorageDevice.h"

#include <cstdio>
#include <cstring>

#include "app/GameIdentity.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/user/CUser.h"
#include "framework/utils/BuildInformation.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr uint32_t kFirstAssetReference = 0xDBB1E130u;
constexpr uint32_t kFirstTiming = 0xD600CD8Cu;
constexpr uint32_t kSecondTiming = 0x436F255Du;

// The storage's states with a meaning here: its write step, and its loaded-and-done step.
constexpr int32_t kStateWriteStep = 18;
constexpr int32_t kStateLoadDone = 25;
constexpr int32_t kStateNoFile = 23;
constexpr int32_t kStateSaveReady = 17; // asks before replacing a file the listing found
constexpr int32_t kMessageChanged = 12;
constexpr int32_t kCustomDialogId = 2;
// Copies of refused saves kept beside the save: "<name>.damaged", then "<name>.damaged2" and so on.
constexpr int32_t kMostDamagedCopies = 9;

int QsUpdate(int a1, int a2, int a3)
{
    return qiStorageUpdate(a1, a2, a3, 0, 0);
}

const StorageServiceOps kQiStorage = {
    qiStorageStart,          QsUpdate,           qiStorageCancel,   qiStorageGetRequiredSize,
    qiStorageGetLastMessage, qiStorageSetDevice, qiStorageSetTimes, qiStorageGetStatus,
    qiStorageGetFolder,
};
StorageServiceOps g_ops = kQiStorage;

const char* (*g_titleLookup)(const StorageDevice*) = nullptr;

void SdNotify(int code, void* context)
{
    static_cast<StorageDevice*>(context)->OnState(code);
}

void SdReport(const QiStorageReport* report)
{
    if (!report || !report->context)
        return;
    const uint32_t ids[4] = {report->texts[0].hash, report->texts[1].hash, report->texts[2].hash, 0};
    static_cast<StorageDevice*>(report->context)->OnMessage(0, report->state, ids);
}

uint32_t SdStringTable(CFEntityClass* properties)
{
    const void* at = properties ? FrameworkDataParam(properties, kFirstAssetReference) : nullptr;
    uint32_t hash = 0;
    if (at)
        std::memcpy(&hash, at, sizeof hash);
    return hash;
}
} // namespace

void SetStorageServiceOps(const StorageServiceOps* ops)
{
    g_ops = ops ? *ops : kQiStorage;
}

const StorageServiceOps& GetStorageServiceOps()
{
    return g_ops;
}

void SetStorageProductTitleLookup(const char* (*lookup)(const StorageDevice* device))
{
    g_titleLookup = lookup;
}

StorageDevice::StorageDevice(CFEntityClass* propertiesIn) : properties(propertiesIn)
{
    if (g_ops.setDevice)
        g_ops.setDevice(1, 0);
    const float first = properties ? FrameworkDataValue<float>(properties, kFirstTiming, 1.0f) : 1.0f;
    const float second = properties ? FrameworkDataValue<float>(properties, kSecondTiming, 1.0f) : 1.0f;
    if (g_ops.setTimes)
        g_ops.setTimes(first * 1000.0f, second * 1000.0f);
}

StorageDevice::~StorageDevice()
{
    if (menusLocked)
    {
        MenuInputLock unlock;
        unlock.release = 1;
        PostIfChannel(MenuChannel, unlock);
        menusLocked = false;
    }
    if (listener)
    {
        if (DialogChannel)
            DialogChannel->RemoveListener(listener);
        if (FrameworkChannel)
            FrameworkChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    deviceFlags = 0;
}

void StorageDevice::FillRequest(QiStorageRequest* out, CUser*, void* buffer, uint32_t size)
{
    *out = QiStorageRequest{};
    out->baseName = baseName;
    out->data = buffer;
    out->size = size;
    out->title = u"SaveName";
    out->notifier = SdNotify;
    out->notifierContext = this;
    out->reporter = SdReport;
    out->reporterContext = this;
    if (!listener)
    {
        listener = CreateEventListener(kPoolStorage, 5);
        if (listener)
        {
            listener->priority = 2;
            listener->Subscribe<DialogClosed>(OnEvent, this);
            listener->Subscribe<FrameworkStateChanged>(OnEvent, this);
            if (DialogChannel)
                DialogChannel->AddListener(listener, 0);
            if (FrameworkChannel)
            {
                FrameworkChannel->AddListener(listener, 0);
                frameworkListening = true;
            }
        }
    }
}

void SaveFileDevice::FillRequest(QiStorageRequest* out, CUser* forUser, void* buffer, uint32_t size)
{
    const GameIdentityRecord* identity = GetBuildIdentity();
    const int32_t index = forUser && forUser->index >= 0 ? forUser->index : 0;
    char full[96];
    std::snprintf(full, sizeof full, "%.*s %d.save", int(sizeof identity->title),
                  identity ? identity->title : "", int(index));
    std::strncpy(fileName, full, sizeof fileName - 1); // at most 31 characters
    fileName[sizeof fileName - 1] = 0;
    StorageDevice::FillRequest(out, forUser, buffer, size);
    out->baseName = fileName;
}

int32_t StorageDevice::Start(int32_t type, uint32_t flags, int32_t op, CUser* forUser, void* buffer,
                             uint32_t size)
{
    if (operation != STORAGE_OP_NONE)
        return 0;
    deviceFlags &= uint8_t(~DEVICE_STORAGE_CHANGED);
    answers[0] = answers[1] = answers[2] = 0;
    FillRequest(&request, forUser, buffer, size);
    if (!g_ops.start || g_ops.start(type, &request, flags) != 1)
        return 0;
    // The menus' input is held only once a question shows: a save made at a progress point runs while the
    // player goes on through the menus, and holding it would drop the keys pressed meanwhile.
    operation = op;
    user = forUser;
    return 1;
}

int32_t StorageDevice::Save(CUser* forUser, void* buffer, uint32_t size, int32_t showWriteStep)
{
    if (!Start(QI_STORAGE_SAVE, QI_STORAGE_SILENT, STORAGE_OP_SAVE, forUser, buffer, size))
        return 0;
    deviceFlags = uint8_t(showWriteStep == 1 ? (deviceFlags | DEVICE_SHOW_WRITE_STEP)
                                             : (deviceFlags & ~DEVICE_SHOW_WRITE_STEP));
    return 1;
}

int32_t StorageDevice::Load(CUser* forUser, void* buffer, uint32_t size)
{
    return Start(QI_STORAGE_LOAD, QI_STORAGE_SILENT, STORAGE_OP_LOAD, forUser, buffer, size);
}

int32_t StorageDevice::ChangeDevice(CUser*, void*, uint32_t)
{
    return 0;
}

int32_t StorageDevice::CheckStorage(CUser* forUser, void* buffer, uint32_t size)
{
    if (deviceFlags & DEVICE_CHECK_STARTED)
        return 0;
    if (!Start(QI_STORAGE_CHECK, 0, STORAGE_OP_CHECK, forUser, buffer, size))
        return 0;
    deviceFlags |= DEVICE_CHECK_STARTED;
    return 1;
}

void StorageDevice::Cancel()
{
    if (operation != STORAGE_OP_NONE && g_ops.cancel)
        g_ops.cancel();
}

void StorageDevice::Update()
{
    // Taken and cleared before the call: an answer the storage's own messages give during it (a load that
    // finds no file) is kept for the next call instead of being wiped.
    const int32_t given[3] = {answers[0], answers[1], answers[2]};
    answers[0] = answers[1] = answers[2] = 0;
    if (operation != STORAGE_OP_NONE && g_ops.update)
    {
        const int r = g_ops.update(given[0], given[1], given[2]);
        if (r == 1 || r == 2)
            OnOperationEnded(r == 1);
    }
}

std::string StorageDevice::KeepRefusedSave(const char* folder, const char* name)
{
    if (!folder || !name || !name[0])
        return std::string();
    std::string from = folder;
    from += name;
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in)
        return std::string();
    std::string to;
    for (int32_t n = 1; n <= kMostDamagedCopies && to.empty(); ++n)
    {
        std::string candidate = from;
        candidate += ".damaged";
        if (n > 1)
            candidate += std::to_string(n);
        if (FILE* held = std::fopen(candidate.c_str(), "rb"))
            std::fclose(held); // an earlier copy stays
        else
            to = candidate;
    }
    FILE* out = to.empty() ? nullptr : std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char block[4096];
    for (size_t n = 0; ok && (n = std::fread(block, 1, sizeof block, in)) > 0;)
        ok = std::fwrite(block, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (out && std::fclose(out) != 0)
        ok = false;
    if (!ok)
    {
        if (!to.empty())
            std::remove(to.c_str());
        return std::string();
    }
    return to;
}

void StorageDevice::OnOperationEnded(bool success)
{
    const char* name = request.baseName ? request.baseName : "";
    if ((operation == STORAGE_OP_SAVE || operation == STORAGE_OP_LOAD) && success)
        ownFile = name; // read or written by this run: the player's own
    if (!success && operation == STORAGE_OP_LOAD && g_ops.status)
    {
        const int status = g_ops.status();
        if (status == QI_STORAGE_STATUS_NO_FILE)
            ownFile = name; // nothing to keep: a file there later is this run's
        else if (status == QI_STORAGE_STATUS_DAMAGED || status == QI_STORAGE_STATUS_FILE_ERROR)
        {
            const char* folder = g_ops.folder ? g_ops.folder() : nullptr;
            const std::string kept = KeepRefusedSave(folder, request.baseName);
            if (!kept.empty())
            {
                qkLog("StorageDevice: the save \"%s%s\" was refused (%s); it is kept as \"%s\"\n", folder,
                      name, status == QI_STORAGE_STATUS_DAMAGED ? "damaged" : "unreadable", kept.c_str());
                ownFile = name; // the copy holds it: the next save may replace the file
            }
            else
                qkLog("StorageDevice: ERROR - the refused save \"%s%s\" could not be kept aside\n",
                      folder ? folder : "", name);
        }
    }
    wayOut = 0; // the question's removal below is no answer
    replaceAsked = false;
    operation = STORAGE_OP_NONE;
    user = nullptr;
    if (menusLocked)
    {
        MenuInputLock unlock;
        unlock.release = 1;
        PostIfChannel(MenuChannel, unlock);
        menusLocked = false;
    }
    RemoveDialogsOfOwner remove;
    remove.owner = this;
    PostIfChannel(DialogChannel, remove);
    pendingDialog[0] = 0;
    result = success ? 1 : 2;
}

void StorageDevice::OnState(int32_t state)
{
    if (state == 5 && (operation == STORAGE_OP_SAVE || operation == STORAGE_OP_CHECK) &&
        (!g_ops.lastMessage || g_ops.lastMessage() != kMessageChanged))
        deviceFlags |= DEVICE_STORAGE_CHANGED;
}

void StorageDevice::OnMessage(int32_t level, int32_t stateCode, const uint32_t textIds[4])
{
    if (level > 1)
        return;
    if (stateCode == kStateLoadDone)
    {
        answers[0] = 1;
        return;
    }
    // A missing save file on a load is no question for the player: the load fails and the defaults apply.
    if (stateCode == kStateNoFile && operation == STORAGE_OP_LOAD)
    {
        answers[1] = 1;
        return;
    }
    const bool anyText = textIds && (textIds[0] || textIds[1] || textIds[2] || textIds[3]);
    // Replacing the player's own save is no question; a file this run cannot vouch for is asked about. A
    // yes makes it the player's; a no cancels the save, which the manager takes as storage that changed.
    if (stateCode == kStateSaveReady && operation == STORAGE_OP_SAVE && anyText)
    {
        const char* name = request.baseName ? request.baseName : "";
        if (!ownFile.empty() && ownFile == name)
        {
            answers[0] = 1;
            return;
        }
        replaceAsked = true;
    }
    const bool shown = anyText && stateCode != 5 && stateCode != 1 &&
                       (stateCode != kStateWriteStep || (deviceFlags & DEVICE_SHOW_WRITE_STEP));
    if (!shown)
        return;
    const uint32_t table = SdStringTable(properties);
    uint32_t words[kStorageDialogWords] = {};
    words[0] = 1;
    words[3] = table;
    words[4] = textIds[0];
    for (int32_t i = 0; i < 3; ++i)
        if (textIds[i + 1])
        {
            words[5 + 2 * i] = table;
            words[6 + 2 * i] = textIds[i + 1];
        }
    if (GetFrameworkState() == 0 || !GetCoreManager() || !GetCoreManager()->stateRecord)
    {
        std::memcpy(pendingDialog, words, sizeof words);
        return;
    }
    ShowDialog(words);
}

void StorageDevice::ShowDialog(const uint32_t words[kStorageDialogWords])
{
    wayOut = 0; // an earlier question removed here is no answer
    RemoveDialogsOfOwner remove;
    remove.owner = this;
    PostIfChannel(DialogChannel, remove);
    // The labelled buttons are shown first, in order, so that the highlighted first button has a label;
    // each remembers the storage answer (its slot, 1..3) it gives. Set before the show: a dialog box that
    // cannot show the question answers it during the post, by its last button, the way out.
    uint32_t buttons[8] = {};
    int32_t shown = 0;
    for (int32_t i = 0; i < 4; ++i)
        buttonAnswers[i] = 0;
    for (int32_t i = 0; i < 3; ++i)
        if (words[6 + 2 * i])
        {
            buttons[2 * shown] = words[5 + 2 * i];
            buttons[2 * shown + 1] = words[6 + 2 * i];
            buttonAnswers[shown++] = i + 1;
        }
    wayOut = shown > 0 ? buttonAnswers[shown - 1] : 0;
    if (!menusLocked)
    {
        // The menus wait for the player's answer and for the operation the question belongs to.
        MenuInputLock lock;
        lock.release = 0;
        PostIfChannel(MenuChannel, lock);
        menusLocked = true;
    }
    // Custom dialog words: content 0-3, buttons 4-11, caller values 12-13, owner 14, user index 15,
    // priority 16, caller key 17, default button 18. The owner and caller values are words: the owner is
    // recognised by its low 32 bits. The text substitutions and the device travel at full width.
    ShowCustomDialog show;
    for (uint32_t i = 0; i < 4; ++i)
        show.words[i] = words[1 + i];
    for (uint32_t i = 0; i < 8; ++i)
        show.words[4 + i] = buttons[i];
    show.words[14] = uint32_t(reinterpret_cast<uintptr_t>(this));
    show.words[15] = user && user->index >= 0 ? uint32_t(user->index) : 0xFFFFFFFFu; // none: no user
    show.callerValues[0] = reinterpret_cast<intptr_t>(&StorageDialogTextFor);
    show.callerValues[1] = reinterpret_cast<intptr_t>(this);
    show.textCallback = StorageDialogTextFor;
    show.words[16] = 2;
    show.words[17] = 1;
    show.words[18] = 0;
    PostIfChannel(DialogChannel, show);
    pendingDialog[0] = 0;
}

void StorageDevice::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<StorageDevice*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == DialogClosed::TypeId())
    {
        const auto* e = static_cast<const DialogClosed*>(event);
        const bool mine = e->owner == self || uint32_t(reinterpret_cast<uintptr_t>(e->owner)) ==
                                                  uint32_t(reinterpret_cast<uintptr_t>(self));
        if (e->id != kCustomDialogId || e->callerKey != 1 || !mine)
            return;
        const int32_t wayOut = self->wayOut;
        self->wayOut = 0;
        // The result names the shown button (1..4); the storage takes that button's answer.
        const int32_t answer = e->result >= 1 && e->result <= 4 ? self->buttonAnswers[e->result - 1] : 0;
        if (self->replaceAsked && answer == 1)
            self->ownFile = self->request.baseName ? self->request.baseName : "";
        self->replaceAsked = false;
        if (answer >= 1 && answer <= 3)
            self->answers[answer - 1] = 1;
        else if (wayOut != 0 && self->operation != STORAGE_OP_NONE)
        {
            // Nobody can answer it: waiting would hold the storage and the menus' input for good.
            qkLog("StorageDevice: a storage question was closed unanswered; its last choice %d is taken\n",
                  int(wayOut));
            self->answers[wayOut - 1] = 1;
        }
    }
    else if (type == FrameworkStateChanged::TypeId())
    {
        if (static_cast<const FrameworkStateChanged*>(event)->state == 0 || !self->frameworkListening)
            return;
        if (self->pendingDialog[0])
        {
            uint32_t words[kStorageDialogWords];
            std::memcpy(words, self->pendingDialog, sizeof words);
            self->ShowDialog(words);
        }
        if (FrameworkChannel)
            FrameworkChannel->RemoveListener(self->listener);
        self->frameworkListening = false;
    }
}

bool StorageDialogText(uint32_t tagHash, const StorageDevice* device, char* out, uint32_t size)
{
    static const uint32_t kTitle = qkNameHash("save.producttitle");
    static const uint32_t kFreeSpace = qkNameHash("save.freespace");
    if (!out || size == 0)
        return false;
    if (tagHash == kTitle)
    {
        const char* title = g_titleLookup ? g_titleLookup(device) : nullptr;
        if (!title)
        {
            const GameIdentityRecord* identity = GetBuildIdentity();
            title = identity ? identity->title : "";
        }
        std::snprintf(out, size < 128 ? size : 128, "%s", title);
        return true;
    }
    if (tagHash == kFreeSpace)
    {
        const uint32_t bytes = g_ops.requiredSize ? g_ops.requiredSize() : 0;
        std::snprintf(out, size, "%d", int((uint64_t(bytes) + 1023) / 1024));
        return true;
    }
    return false;
}

int32_t StorageDialogTextFor(uint32_t tagHash, const void* device, char16_t* out, uint32_t capacity)
{
    char text[128];
    if (!out || capacity == 0 ||
        !StorageDialogText(tagHash, static_cast<const StorageDevice*>(device), text, uint32_t(sizeof text)))
        return 0;
    uint32_t n = 0;
    for (; n + 1 < capacity && text[n]; ++n)
        out[n] = char16_t(static_cast<unsigned char>(text[n]));
    out[n] = 0;
    return int32_t(n);
}
