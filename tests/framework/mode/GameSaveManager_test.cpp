// The game save manager over running users and a scripted storage: the golden options block, unchanged
// data, failures, loads by word, the disabled save, auto-save, blocks, deferral, the storage questions;
// and one save and reload through the real storage in a temporary save folder.
#include "../user/UserFixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/GameIdentity.h"
#include "framework/menu/MenuEvents.h"
#include "framework/mode/AudioLevelsManager.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/mode/StorageDevice.h"
#include "framework/utils/BuildInformation.h"
#include "input/qiStorage.h"
#include "kernel/qkNameHash.h"
#include "support/LogCapture.h"

namespace
{
struct ScriptedStorage
{
    int32_t accept = 1;
    int32_t result = 0; // what the next update answers
    std::vector<int32_t> starts;
    QiStorageRequest request = {};
    std::vector<uint8_t> started; // the buffer a save handed over
    int32_t answers[3] = {};
    int32_t cancels = 0;
};
ScriptedStorage g_scripted;

const StorageServiceOps kFakeStorage = {
    [](int type, const QiStorageRequest* r, uint32_t)
    {
        g_scripted.starts.push_back(type);
        g_scripted.request = *r;
        if (type == QI_STORAGE_SAVE)
            g_scripted.started.assign(static_cast<uint8_t*>(r->data),
                                      static_cast<uint8_t*>(r->data) + r->size);
        return g_scripted.accept;
    },
    [](int a1, int a2, int a3)
    {
        g_scripted.answers[0] += a1;
        g_scripted.answers[1] += a2;
        g_scripted.answers[2] += a3;
        return g_scripted.result;
    },
    [] { ++g_scripted.cancels; },
    [] { return uint32_t(6048 + 80); },
    [] { return 0; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct StorageEnded
{
    int32_t kind, result;
    bool buffer;
    int32_t word;
    bool operator==(const StorageEnded& o) const
    {
        return kind == o.kind && result == o.result && buffer == o.buffer && word == o.word;
    }
};
std::ostream& operator<<(std::ostream& os, const StorageEnded& e)
{
    return os << "{" << e.kind << ", " << e.result << ", " << (e.buffer ? "buffer" : "null") << ", " << e.word
              << "}";
}

std::vector<StorageEnded> OneEnded(int32_t kind, int32_t result, bool buffer, int32_t word)
{
    return {StorageEnded{kind, result, buffer, word}};
}

class GameSave : public UserFixture
{
  protected:
    void SetUp() override
    {
        g_scripted = ScriptedStorage{};
        SetStorageServiceOps(&kFakeStorage);
        InstallGameSaveManager();
        SetGameSaveFormat(6048, 2);
        std::memset(&identity, 0, sizeof identity);
        std::strcpy(identity.title, "Korvo");
        SetBuildIdentity(&identity);
        UserFixture::SetUp();
        if (HasFatalFailure())
            return;
        save = GetGameSaveManager();
        ASSERT_NE(save, nullptr);
        ASSERT_NE(save->device, nullptr);
        Local(0)->slot->signInState = 1;
        SetFrameworkState(1);
        posts = CreateEventListener(kPoolUsers, 10);
        posts->Subscribe<StorageOperationEnded>(
            [](const FrameworkEvent* e, void* self)
            {
                const auto* r = static_cast<const StorageOperationRecord*>(
                    static_cast<const StorageOperationEnded*>(e)->operation);
                static_cast<GameSave*>(self)->ended.push_back(
                    {r->kind, r->result, r->buffer != nullptr, r->word});
            },
            this);
        posts->Subscribe<StorageOperationNotice>(
            [](const FrameworkEvent* e, void* self)
            {
                const auto* n = static_cast<const StorageOperationNotice*>(e);
                static_cast<GameSave*>(self)->notices.push_back(n->kind * 10 + n->active);
            },
            this);
        posts->Subscribe<OptionValuesChanged>(
            [](const FrameworkEvent* e, void* self)
            {
                const float* v = static_cast<const OptionValuesChanged*>(e)->values;
                static_cast<GameSave*>(self)->levels.push_back({v[0], v[1], v[2], v[3]});
            },
            this);
        posts->Subscribe<ShowCustomDialog>(
            [](const FrameworkEvent* e, void* self) {
                static_cast<GameSave*>(self)->custom.push_back(
                    static_cast<const ShowCustomDialog*>(e)->words[3]);
            },
            this);
        posts->Subscribe<StorageAvailabilityChanged>(
            [](const FrameworkEvent*, void* self) { ++static_cast<GameSave*>(self)->unavailable; }, this);
        StorageChannel->AddListener(posts, 0);
        CoreChannel->AddListener(posts, 0);
        DialogChannel->AddListener(posts, 0);
    }
    void TearDown() override
    {
        StorageChannel->RemoveListener(posts);
        CoreChannel->RemoveListener(posts);
        DialogChannel->RemoveListener(posts);
        DestroyEventListener(posts);
        UserFixture::TearDown();
        SetGlobalManagerCreator(kManagerGameSave, nullptr);
        SetStorageServiceOps(nullptr);
        ResetFrameworkGameHooks();
        SetBuildIdentity(nullptr);
    }
    void SaveRequest(CUser* user)
    {
        SaveGameDataRequest e;
        e.user = user;
        StorageChannel->Post(&e, 1);
    }
    void LoadRequest(CUser* user, int32_t word, int32_t value = 0)
    {
        MenuStorageRequestEvent e;
        e.user = user;
        e.word = word;
        e.flag = value;
        StorageChannel->Post(&e, 1);
    }
    void Finish(int32_t result) // the storage ends the running operation
    {
        g_scripted.result = result;
        save->Update();
        g_scripted.result = 0;
    }
    template <class E> void PostOn(EventChannel* c, E e) { c->Post(&e, 1); }

    GameIdentityRecord identity;
    GameSaveManager* save = nullptr;
    EventListener* posts = nullptr;
    std::vector<StorageEnded> ended;
    std::vector<int32_t> notices;
    std::vector<std::vector<float>> levels;
    std::vector<uint32_t> custom;
    int32_t unavailable = 0;
};

TEST_F(GameSave, ASaveWritesTheGoldenOptionsBlockAndAnIdenticalSecondSaveWritesNothing)
{
    SaveRequest(Local(0));
    ASSERT_EQ(g_scripted.starts, std::vector<int32_t>{QI_STORAGE_SAVE});
    EXPECT_STREQ(g_scripted.request.baseName, "Korvo 0.save");
    ASSERT_EQ(g_scripted.started.size(), 6048u);
    // Default levels; no second controller; camera: the user's second option and the first remote user's.
    const uint8_t golden[8] = {8, 2, 204, 204, 153, 204, 0, 0x6};
    for (size_t i = 0; i < sizeof golden; ++i)
        EXPECT_EQ(g_scripted.started[i], golden[i]) << i;
    for (size_t i = 8; i < 32; ++i)
        EXPECT_EQ(g_scripted.started[i], 0) << i;
    EXPECT_EQ(save->lastCrc, qkCrc32(g_scripted.started.data(), 6048, 0));
    EXPECT_EQ(notices, std::vector<int32_t>{11});
    Finish(1);
    EXPECT_EQ(ended, OneEnded(1, 0, true, 0));
    EXPECT_EQ(notices, (std::vector<int32_t>{11, 40})); // nothing waits: kind 4, off
    ended.clear();
    notices.clear();
    SaveRequest(Local(0));
    EXPECT_EQ(ended, OneEnded(1, 0, false, 0));
    EXPECT_EQ(g_scripted.starts.size(), 1u);
    EXPECT_TRUE(notices.empty());
}

TEST_F(GameSave, AFailedSaveRestoresTheCrcSoTheSameDataAreWrittenAgain)
{
    SaveRequest(Local(0));
    Finish(2);
    EXPECT_EQ(ended, OneEnded(1, 1, true, 0));
    EXPECT_EQ(save->lastCrc, 0u);
    SaveRequest(Local(0));
    EXPECT_EQ(g_scripted.starts.size(), 2u);
}

TEST_F(GameSave, LoadsAreAnsweredByWordAndALoadedBlockSetsTheOptions)
{
    LoadRequest(Local(0), 1);
    EXPECT_EQ(ended, OneEnded(2, 2, false, 1));
    EXPECT_TRUE(levels.empty());
    EXPECT_TRUE(g_scripted.starts.empty());
    ended.clear();
    LoadRequest(Local(0), 0);
    ASSERT_EQ(g_scripted.starts, std::vector<int32_t>{QI_STORAGE_LOAD});
    auto* block = static_cast<uint8_t*>(g_scripted.request.data);
    const uint8_t stored[8] = {8, 2, 255, 0, 51, 102, 0, 0x1};
    std::memcpy(block, stored, sizeof stored);
    Finish(1);
    EXPECT_EQ(ended, OneEnded(2, 0, true, 0));
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0], (std::vector<float>{1.0f, 0.0f, 0.2f, 0.4f}));
    EXPECT_EQ(Local(0)->slot->GetCameraFirstOption(), 1);
    EXPECT_EQ(Local(0)->slot->GetCameraSecondOption(), 0);
    ended.clear();
    LoadRequest(Local(0), 0);
    EXPECT_EQ(ended, OneEnded(2, 0, false, 0));
    EXPECT_EQ(g_scripted.starts.size(), 1u);
}

TEST_F(GameSave, AFailedLoadAppliesTheDefaultOptionsAndAnswersOne)
{
    LoadRequest(Local(0), 0);
    Finish(2);
    EXPECT_EQ(ended, OneEnded(2, 1, true, 0));
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0], (std::vector<float>{0.8f, 0.8f, 0.6f, 0.8f}));
}

TEST_F(GameSave, WithTheSaveDisabledNothingReachesTheStorage)
{
    GetDebugSettings()->flags |= kDebugDisableGameSave;
    SaveRequest(Local(0));
    LoadRequest(Local(0), 0);
    save->StartupCheck();
    EXPECT_TRUE(g_scripted.starts.empty());
    EXPECT_EQ(ended, (std::vector<StorageEnded>{{1, 2, false, 0}, {2, 2, false, 0}}));
    EXPECT_EQ(levels.size(), 1u);
}

TEST_F(GameSave, RejectionsAndBlocksAreAlwaysAnswered)
{
    const char* const cases[] = {"game active", "user lock", "signed out", "auto-save off"};
    for (const char* what : cases)
    {
        ended.clear();
        const std::string c = what;
        if (c == "game active")
        {
            GameActiveChanged e;
            e.active = 1;
            PostOn(GameChannel, e);
        }
        else if (c == "user lock")
        {
            UserLockEngaged e;
            e.locked = 1;
            PostOn(UserChannel, e);
        }
        else if (c == "signed out")
            Local(0)->slot->signInState = 0;
        else
            save->saveState &= uint8_t(~SAVESTATE_AUTO_SAVE);
        SaveRequest(Local(0));
        EXPECT_EQ(ended, OneEnded(1, 2, false, 0)) << what;
        EXPECT_TRUE(g_scripted.starts.empty()) << what;
        save->flags = 0;
        save->saveState = SAVESTATE_AUTO_SAVE;
        Local(0)->slot->signInState = 1;
    }
}

TEST_F(GameSave, TurningAutoSaveOffWarnsOnce)
{
    for (int32_t on : {0, 1, 0})
    {
        AutoSaveRequest e;
        e.user = Local(0);
        e.on = on;
        StorageChannel->Post(&e, 1);
    }
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].id, 33);
    int32_t value = 1;
    QueryStorageOption query;
    query.value = &value;
    StorageChannel->Post(&query, 1);
    EXPECT_EQ(value, 1); // the stored option changes with the next load
}

TEST_F(GameSave, ASaveDuringALoadWaitsAndAThirdRequestIsDroppedWithAnAnswer)
{
    LoadRequest(Local(0), 0);
    SaveRequest(Local(0));
    SaveRequest(Local(1));
    EXPECT_EQ(g_scripted.starts.size(), 1u);
    EXPECT_EQ(ended, OneEnded(1, 2, false, 0));
    Finish(1);
    EXPECT_EQ(g_scripted.starts, (std::vector<int32_t>{QI_STORAGE_LOAD, QI_STORAGE_SAVE}));
    EXPECT_EQ(notices, std::vector<int32_t>{21}); // the activity stays on from the load into the save
}

TEST_F(GameSave, StorageQuestionsBecomeDialogsOrAnswers)
{
    SaveRequest(Local(0));
    StorageDevice* device = save->device;
    const uint32_t ids[4] = {0x111, 0x222, 0, 0};
    device->OnMessage(0, 25, ids); // done: button 1 without a dialog
    device->OnMessage(0, 18, ids); // the write step is not shown for this save
    device->OnMessage(2, 20, ids); // above level 1
    EXPECT_TRUE(custom.empty());
    device->Update();
    EXPECT_EQ(g_scripted.answers[0], 1);
    device->OnMessage(0, 20, ids);
    EXPECT_EQ(custom, std::vector<uint32_t>{0x111});
    // The storage found changed while saving: later saves are refused.
    device->OnState(5);
    Finish(2);
    EXPECT_EQ(unavailable, 1);
    ended.clear();
    SaveRequest(Local(0));
    EXPECT_EQ(ended, OneEnded(1, 2, false, 0));
}

// A question nobody answers (the dialog box refused it, or it was removed) takes its last button, the way
// out, so the operation ends instead of holding the storage and the menus' input for good; a notice
// without buttons closed that way changes nothing.
TEST_F(GameSave, AQuestionClosedWithoutAnAnswerTakesItsWayOut)
{
    struct Case
    {
        const char* what;
        uint32_t buttons[3];
        int32_t result;
        int32_t answers[3];
    };
    const Case cases[] = {
        {"two buttons, refused: the second", {0x222, 0x333, 0}, 0, {0, 1, 0}},
        {"one button, refused: that one", {0x222, 0, 0}, 0, {1, 0, 0}},
        {"only a second button, refused", {0, 0x333, 0}, 0, {0, 1, 0}},
        {"three buttons, removed: the third", {0x222, 0x333, 0x444}, 0, {0, 0, 1}},
        {"a notice without buttons", {0, 0, 0}, 0, {0, 0, 0}},
        {"answered: the answer given", {0x222, 0x333, 0}, 1, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_scripted.answers[0] = g_scripted.answers[1] = g_scripted.answers[2] = 0;
        ended.clear();
        SaveRequest(Local(0));
        StorageDevice* device = save->device;
        ASSERT_TRUE(device->IsBusy());
        const uint32_t ids[4] = {0x111, c.buttons[0], c.buttons[1], c.buttons[2]};
        device->OnMessage(0, 20, ids);
        DialogClosed closed;
        closed.id = 2;
        closed.callerKey = 1;
        closed.result = c.result;
        closed.owner = device;
        DialogChannel->Post(&closed, 1);
        DialogChannel->Post(&closed, 1); // a second close is no second answer
        device->Update();
        EXPECT_EQ(std::vector<int32_t>(g_scripted.answers, g_scripted.answers + 3),
                  std::vector<int32_t>(c.answers, c.answers + 3));
        Finish(2);
        EXPECT_EQ(ended, OneEnded(1, 1, true, 0));
    }
    // Closed once the operation is over (the device's own removal): nothing is kept for the next one.
    const uint32_t ids[4] = {0x111, 0x222, 0x333, 0};
    SaveRequest(Local(0));
    save->device->OnMessage(0, 20, ids);
    Finish(2);
    g_scripted.answers[0] = g_scripted.answers[1] = g_scripted.answers[2] = 0;
    SaveRequest(Local(0));
    save->device->Update();
    EXPECT_EQ(g_scripted.answers[1], 0);
    Finish(2);
}

TEST_F(GameSave, AStorageDialogRaisedAtBootShowsWhenTheStateFirstChanges)
{
    SetFrameworkState(0);
    save->StartupCheck();
    ASSERT_EQ(g_scripted.starts, std::vector<int32_t>{QI_STORAGE_CHECK});
    const uint32_t ids[4] = {0x333, 0, 0, 0};
    save->device->OnMessage(0, 13, ids);
    EXPECT_TRUE(custom.empty());
    SetFrameworkState(1);
    EXPECT_EQ(custom, std::vector<uint32_t>{0x333});
    SetFrameworkState(2);
    EXPECT_EQ(custom.size(), 1u);
    char text[16];
    ASSERT_TRUE(StorageDialogText(qkNameHash("save.freespace"), save->device, text, sizeof text));
    EXPECT_STREQ(text, "6");
    ASSERT_TRUE(StorageDialogText(qkNameHash("save.producttitle"), save->device, text, sizeof text));
    EXPECT_STREQ(text, "Korvo");
    EXPECT_FALSE(StorageDialogText(qkNameHash("save.other"), save->device, text, sizeof text));
}

TEST_F(GameSave, WithoutAGameBufferTheOwnBufferHoldsTheWholeSaveSize)
{
    void* buffer = save->GetSaveBuffer(Local(0), 1);
    ASSERT_NE(buffer, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < 6048; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(GameSave, OptionsSurviveASaveAndReloadThroughTheRealStorage)
{
    std::string folder = (std::filesystem::temp_directory_path() / "korvosaveXXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    ASSERT_EQ(qiStorageInit(), 1);
    qiStorageSetFolder(folder.c_str());
    qiStorageSetDevice(1, 0);
    SetStorageServiceOps(nullptr);
    qiStorageSetTimes(0.0f, 0.0f);
    auto drive = [&]
    {
        for (int i = 0; i < 1000 && ended.empty(); ++i)
            save->Update();
    };
    OptionValueRequest louder;
    louder.index = 0;
    louder.value = 0.4f;
    CoreChannel->Post(&louder, 1);
    levels.clear();
    SaveRequest(Local(0));
    drive();
    EXPECT_EQ(ended, OneEnded(1, 0, true, 0));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Korvo 0.save"));
    ended.clear();
    LoadRequest(Local(0), 0);
    drive();
    EXPECT_EQ(ended, OneEnded(2, 0, true, 0));
    ASSERT_FALSE(levels.empty());
    EXPECT_FLOAT_EQ(levels.back()[0], float(uint8_t(0.4f * 255.0f)) / 255.0f);
    SetStorageServiceOps(&kFakeStorage);
    qiStorageFree();
    std::filesystem::remove_all(folder);
}
} // namespace

namespace
{
// A dialog box stand-in that closes every storage question at once with the result it is given.
struct GsQuestionCloser
{
    int32_t result = 0;
    int32_t asked = 0;
    static void OnShow(const FrameworkEvent* event, void* self)
    {
        auto* closer = static_cast<GsQuestionCloser*>(self);
        const auto* show = static_cast<const ShowCustomDialog*>(event);
        if (!show->words[5]) // a notice without buttons stays until its owner removes it
            return;
        ++closer->asked;
        DialogClosed closed;
        closed.id = 2;
        closed.callerKey = intptr_t(show->words[17]);
        closed.result = closer->result;
        closed.owner = reinterpret_cast<void*>(uintptr_t(show->words[14]));
        DialogChannel->Post(&closed, 1);
    }
};
} // namespace

// A save over a file this run has neither read nor written (one an earlier run left, the start-up read not
// made) asks before replacing it: yes writes the new data and later saves go on without asking; no, or a
// question the dialog box cannot show, ends that save as failed with the file untouched, and the storage
// counts as changed, so later saves of the run are refused. The menus' input is held only while a question
// shows and is given back either way.
TEST_F(GameSave, ASaveOverAFileOfUnknownOriginAsksOnceAndNeverHangs)
{
    struct Case
    {
        const char* what;
        int32_t result;     // what the dialog box answers
        int32_t saved;      // the second save's result
        StorageEnded third; // the third save's end
        float level;        // the first level the file then holds
    };
    const Case cases[] = {{"answered yes", 1, 0, {1, 0, true, 0}, 0.6f},
                          {"answered no", 2, 1, {1, 2, false, 0}, 0.4f},
                          {"refused by the box", 0, 1, {1, 2, false, 0}, 0.4f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string folder = (std::filesystem::temp_directory_path() / "korvosaveXXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        ASSERT_EQ(qiStorageInit(), 1);
        qiStorageSetFolder(folder.c_str());
        qiStorageSetDevice(1, 0);
        SetStorageServiceOps(nullptr);
        qiStorageSetTimes(0.0f, 0.0f);
        GsQuestionCloser closer;
        closer.result = c.result;
        EventListener* box = CreateEventListener(kPoolUsers, 2);
        box->Subscribe<ShowCustomDialog>(GsQuestionCloser::OnShow, &closer);
        DialogChannel->AddListener(box, 0);
        int32_t locks = 0, lockPosts = 0;
        struct Locks
        {
            int32_t* held;
            int32_t* posts;
        } counts{&locks, &lockPosts};
        EventListener* menus = CreateEventListener(kPoolUsers, 2);
        menus->Subscribe<MenuInputLock>(
            [](const FrameworkEvent* e, void* n)
            {
                auto* k = static_cast<Locks*>(n);
                *k->held += static_cast<const MenuInputLock*>(e)->release ? -1 : 1;
                ++*k->posts;
            },
            &counts);
        MenuChannel->AddListener(menus, 0);
        auto drive = [&]
        {
            for (int i = 0; i < 1000 && ended.empty(); ++i)
                save->Update();
        };
        auto level = [](float value)
        {
            OptionValueRequest request;
            request.index = 0;
            request.value = value;
            CoreChannel->Post(&request, 1);
        };
        level(0.4f);
        ended.clear();
        SaveRequest(Local(0));
        drive();
        EXPECT_EQ(ended, OneEnded(1, 0, true, 0));
        EXPECT_EQ(closer.asked, 0) << "a new file is written without a question";
        EXPECT_EQ(lockPosts, 0) << "a save without a question holds the menus' input";
        save->device->ownFile.clear(); // from here on the file is one this run does not know
        level(0.8f);
        ended.clear();
        SaveRequest(Local(0));
        drive();
        EXPECT_EQ(closer.asked, 1);
        EXPECT_EQ(ended, OneEnded(1, c.saved, true, 0));
        EXPECT_EQ(locks, 0) << "the menus' input stays blocked";
        level(0.6f);
        ended.clear();
        SaveRequest(Local(0));
        drive();
        EXPECT_EQ(closer.asked, 1) << "asked once";
        EXPECT_EQ(ended, std::vector<StorageEnded>{c.third});
        EXPECT_EQ(locks, 0) << "the menus' input stays blocked";
        EXPECT_FALSE(save->device->IsBusy());
        std::ifstream in(folder + "/Korvo 0.save", std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(file.size(), QI_SAVE_HEADER_SIZE + 6048u);
        EXPECT_EQ(file[QI_SAVE_HEADER_SIZE + 2], uint8_t(c.level * 255.0f));
        DialogChannel->RemoveListener(box);
        DestroyEventListener(box);
        MenuChannel->RemoveListener(menus);
        DestroyEventListener(menus);
        SetStorageServiceOps(&kFakeStorage);
        qiStorageFree();
        save->device->ownFile.clear();
        save->device->ClearStorageChanged();
        save->saveState &= uint8_t(~SAVESTATE_STORAGE_CHANGED);
        save->lastCrc = 0;
        std::filesystem::remove_all(folder);
    }
}

// A storage dialog names no user and hands the dialog its text substitutions with the device as their
// context, so the page's "save.freespace" and "save.producttitle" read the device's answers.
TEST_F(GameSave, AStorageDialogCarriesItsTextSubstitutions)
{
    static ShowCustomDialog heard;
    heard = ShowCustomDialog{};
    EventListener* l = CreateEventListener(0, 2);
    l->Subscribe<ShowCustomDialog>([](const FrameworkEvent* e, void*)
                                   { heard = *static_cast<const ShowCustomDialog*>(e); }, nullptr);
    DialogChannel->AddListener(l, 0);
    SetFrameworkState(1);
    const uint32_t ids[4] = {0x444, 0, 0, 0};
    save->device->OnMessage(0, 20, ids);
    DialogChannel->RemoveListener(l);
    DestroyEventListener(l);
    ASSERT_EQ(heard.words[3], 0x444u);
    EXPECT_EQ(heard.words[15], 0xFFFFFFFFu); // no user
    EXPECT_EQ(heard.textCallback, &StorageDialogTextFor);
    EXPECT_EQ(heard.callerValues[1], reinterpret_cast<intptr_t>(save->device));
    char16_t text[8] = {};
    EXPECT_EQ(heard.textCallback(qkNameHash("save.freespace"), save->device, text, 8), 1);
    EXPECT_EQ(std::u16string(text), u"6");
    EXPECT_EQ(heard.textCallback(qkNameHash("save.producttitle"), save->device, text, 3), 2); // cut to fit
    EXPECT_EQ(std::u16string(text), u"Ko");
    EXPECT_EQ(heard.textCallback(qkNameHash("save.other"), save->device, text, 8), 0);
}

// The save is read at start-up, once the storage check is over and before anything asks for it: the
// menus' own load later is answered at once, and a save asked for meanwhile waits for the load.
TEST_F(GameSave, TheStartUpCheckIsFollowedByTheOneLoadOfTheRun)
{
    save->StartupCheck();
    ASSERT_EQ(g_scripted.starts, std::vector<int32_t>{QI_STORAGE_CHECK});
    Finish(1);
    ASSERT_EQ(g_scripted.starts, (std::vector<int32_t>{QI_STORAGE_CHECK, QI_STORAGE_LOAD}));
    SaveRequest(Local(0)); // waits behind the load
    Finish(1);
    EXPECT_EQ(ended.front(), (StorageEnded{2, 0, true, 0}));
    EXPECT_EQ(g_scripted.starts.back(), QI_STORAGE_SAVE) << "the waiting save follows the load";
    Finish(1);
    ended.clear();
    LoadRequest(Local(0), 0);
    EXPECT_EQ(ended, OneEnded(2, 0, false, 0)) << "the menus' load is answered without storage work";
    EXPECT_EQ(g_scripted.starts.size(), 3u);
}

// A storage question's labelled buttons come first, so the highlighted first button has a label and
// choosing it gives the storage the answer of that label's slot.
TEST_F(GameSave, AQuestionShowsItsLabelledButtonsFirstAndMapsTheChoiceBack)
{
    struct Case
    {
        const char* what;
        uint32_t labels[3];   // the storage's answer slots 1..3
        uint32_t shown[3];    // the dialog's buttons 1..3
        int32_t result;       // the button chosen
        int32_t answers[3];
    };
    const Case cases[] = {
        {"only the second: shown first", {0, 0x333, 0}, {0x333, 0, 0}, 1, {0, 1, 0}},
        {"both: in order, the first", {0x222, 0x333, 0}, {0x222, 0x333, 0}, 1, {1, 0, 0}},
        {"both: in order, the second", {0x222, 0x333, 0}, {0x222, 0x333, 0}, 2, {0, 1, 0}},
        {"the first and third", {0x222, 0, 0x444}, {0x222, 0x444, 0}, 2, {0, 0, 1}},
        {"a button not shown: the way out", {0, 0x333, 0}, {0x333, 0, 0}, 2, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        static ShowCustomDialog heard;
        heard = ShowCustomDialog{};
        EventListener* l = CreateEventListener(0, 2);
        l->Subscribe<ShowCustomDialog>([](const FrameworkEvent* e, void*)
                                       { heard = *static_cast<const ShowCustomDialog*>(e); }, nullptr);
        DialogChannel->AddListener(l, 0);
        g_scripted.answers[0] = g_scripted.answers[1] = g_scripted.answers[2] = 0;
        SaveRequest(Local(0));
        StorageDevice* device = save->device;
        const uint32_t ids[4] = {0x111, c.labels[0], c.labels[1], c.labels[2]};
        device->OnMessage(0, 27, ids);
        DialogChannel->RemoveListener(l);
        DestroyEventListener(l);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(heard.words[5 + 2 * i], c.shown[i]) << "button " << i + 1;
        EXPECT_EQ(heard.words[18], 0u) << "the first button is the default";
        DialogClosed closed;
        closed.id = 2;
        closed.callerKey = 1;
        closed.result = c.result;
        closed.owner = device;
        DialogChannel->Post(&closed, 1);
        device->Update();
        EXPECT_EQ(std::vector<int32_t>(g_scripted.answers, g_scripted.answers + 3),
                  std::vector<int32_t>(c.answers, c.answers + 3));
        Finish(2);
    }
}

namespace
{
// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> GsReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// A save the storage refuses (a later version, a bad checksum, a short file) is kept beside it as
// "<name>.damaged" before anything can write over it, and the log says where; the refusal's question is
// answered by its one labelled button, the first shown, so the load ends instead of waiting for good.
TEST_F(GameSave, ARefusedSaveIsKeptBesideItAndItsQuestionEndsTheLoad)
{
    struct Case
    {
        const char* what;
        void (*spoil)(std::vector<uint8_t>* file);
    };
    const Case cases[] = {
        {"a later version",
         [](std::vector<uint8_t>* f)
         {
             (*f)[0] = QI_SAVE_VERSION + 1;
             const uint32_t crc = qkCrc32(f->data(), 76, 0);
             std::memcpy(f->data() + 76, &crc, 4);
         }},
        {"a bad checksum", [](std::vector<uint8_t>* f) { (*f)[QI_SAVE_HEADER_SIZE + 100] ^= 0x5A; }},
        {"a short file", [](std::vector<uint8_t>* f) { f->resize(40); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        save->lastCrc = 0; // a new folder: the data are written again
        ended.clear();
        std::string folder = (std::filesystem::temp_directory_path() / "korvosaveXXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        ASSERT_EQ(qiStorageInit(), 1);
        qiStorageSetFolder(folder.c_str());
        qiStorageSetDevice(1, 0);
        SetStorageServiceOps(nullptr);
        qiStorageSetTimes(0.0f, 0.0f);
        GsQuestionCloser closer;
        closer.result = 1; // the highlighted first button, as Return picks it
        EventListener* box = CreateEventListener(kPoolUsers, 2);
        box->Subscribe<ShowCustomDialog>(GsQuestionCloser::OnShow, &closer);
        DialogChannel->AddListener(box, 0);
        auto drive = [&]
        {
            for (int i = 0; i < 1000 && ended.empty(); ++i)
                save->Update();
        };
        SaveRequest(Local(0));
        drive();
        ASSERT_EQ(ended, OneEnded(1, 0, true, 0));
        const std::string path = folder + "/Korvo 0.save";
        std::vector<uint8_t> file = GsReadFile(path);
        c.spoil(&file);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        }
        ended.clear();
        std::string caught;
        {
            LogCapture capture;
            LoadRequest(Local(0), 0);
            drive();
            caught = LogCapture::Text();
        }
        EXPECT_EQ(ended, OneEnded(2, 1, true, 0)) << "the refused load ends as failed";
        EXPECT_EQ(closer.asked, 1);
        EXPECT_FALSE(save->device->IsBusy());
        EXPECT_EQ(GsReadFile(path + ".damaged"), file) << "the refused file is kept whole";
        EXPECT_NE(caught.find(path + ".damaged"), std::string::npos) << caught;
        DialogChannel->RemoveListener(box);
        DestroyEventListener(box);
        SetStorageServiceOps(&kFakeStorage);
        qiStorageFree();
        save->loaded = 0;
        std::filesystem::remove_all(folder);
    }
}

// The player's own save (read at start-up, missing then, or refused then and kept aside) is replaced at
// every progress point without a question and without holding the menus' input; only the damaged file's
// own question, at the start-up read, is shown.
TEST_F(GameSave, TheOwnSaveIsReplacedAtEveryProgressPointWithoutAQuestion)
{
    struct Case
    {
        const char* what;
        int32_t before;  // the file there at start-up: 0 none, 1 a good one, 2 a damaged one
        int32_t loaded;  // the start-up read's result
        int32_t asked;   // questions shown: only the damaged file's, at the read
    };
    const Case cases[] = {{"no file", 0, 1, 0}, {"a file read at start-up", 1, 0, 0}, {"a damaged file", 2, 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string folder = (std::filesystem::temp_directory_path() / "korvosaveXXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        ASSERT_EQ(qiStorageInit(), 1);
        qiStorageSetFolder(folder.c_str());
        qiStorageSetDevice(1, 0);
        SetStorageServiceOps(nullptr);
        qiStorageSetTimes(0.0f, 0.0f);
        auto drive = [&]
        {
            for (int i = 0; i < 1000 && ended.empty(); ++i)
                save->Update();
        };
        auto level = [](float value)
        {
            OptionValueRequest request;
            request.index = 0;
            request.value = value;
            CoreChannel->Post(&request, 1);
        };
        const std::string path = folder + "/Korvo 0.save";
        if (c.before > 0)
        {
            level(0.2f);
            ended.clear();
            SaveRequest(Local(0));
            drive();
            ASSERT_EQ(ended, OneEnded(1, 0, true, 0));
            if (c.before == 2)
            {
                std::vector<uint8_t> file = GsReadFile(path);
                file[QI_SAVE_HEADER_SIZE + 100] ^= 0x5A;
                std::ofstream(path, std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
            }
            save->device->ownFile.clear(); // a new run knows nothing of the file yet
            save->lastCrc = 0;
        }
        GsQuestionCloser closer;
        closer.result = 1;
        EventListener* box = CreateEventListener(kPoolUsers, 2);
        box->Subscribe<ShowCustomDialog>(GsQuestionCloser::OnShow, &closer);
        DialogChannel->AddListener(box, 0);
        int32_t locks = 0;
        EventListener* menus = CreateEventListener(kPoolUsers, 2);
        menus->Subscribe<MenuInputLock>([](const FrameworkEvent*, void* n) { ++*static_cast<int32_t*>(n); },
                                        &locks);
        MenuChannel->AddListener(menus, 0);
        ended.clear();
        LoadRequest(Local(0), 0);
        drive();
        EXPECT_EQ(ended, OneEnded(2, c.loaded, true, 0));
        EXPECT_EQ(locks % 2, 0) << "the read's notices give the menus' input back";
        locks = 0;
        for (float value : {0.5f, 0.7f})
        {
            level(value);
            ended.clear();
            SaveRequest(Local(0));
            drive();
            EXPECT_EQ(ended, OneEnded(1, 0, true, 0)) << value;
        }
        EXPECT_EQ(closer.asked, c.asked);
        EXPECT_EQ(locks, 0) << "a save with no question holds the menus' input";
        const std::vector<uint8_t> file = GsReadFile(path);
        ASSERT_EQ(file.size(), QI_SAVE_HEADER_SIZE + 6048u);
        EXPECT_EQ(file[QI_SAVE_HEADER_SIZE + 2], uint8_t(0.7f * 255.0f));
        EXPECT_EQ(std::filesystem::exists(path + ".damaged"), c.before == 2);
        DialogChannel->RemoveListener(box);
        DestroyEventListener(box);
        MenuChannel->RemoveListener(menus);
        DestroyEventListener(menus);
        SetStorageServiceOps(&kFakeStorage);
        qiStorageFree();
        save->device->ownFile.clear();
        save->loaded = 0;
        save->lastCrc = 0;
        std::filesystem::remove_all(folder);
    }
}

// An earlier copy is never written over: the next refusal takes the next free name.
TEST(StorageDeviceKeep, AnEarlierCopyStaysAndTheNextTakesTheNextName)
{
    std::string folder = (std::filesystem::temp_directory_path() / "korvokeepXXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    folder += "/";
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(folder + name) << text; };
    write("Korvo 0.save", "first");
    EXPECT_EQ(StorageDevice::KeepRefusedSave(folder.c_str(), "Korvo 0.save"), folder + "Korvo 0.save.damaged");
    write("Korvo 0.save", "second");
    EXPECT_EQ(StorageDevice::KeepRefusedSave(folder.c_str(), "Korvo 0.save"), folder + "Korvo 0.save.damaged2");
    EXPECT_EQ(GsReadFile(folder + "Korvo 0.save.damaged"), (std::vector<uint8_t>{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(StorageDevice::KeepRefusedSave(folder.c_str(), "missing.save"), "");
    std::filesystem::remove_all(folder);
}

// A save refused while the game is active (a level's end in a game run without players) is not lost: it is
// made once the game is over.
TEST_F(GameSave, ASaveRefusedDuringTheGameIsMadeWhenTheGameEnds)
{
    GameActiveChanged active;
    active.active = 1;
    PostOn(GameChannel, active);
    SaveRequest(Local(0));
    EXPECT_EQ(ended, OneEnded(1, 2, false, 0));
    EXPECT_TRUE(g_scripted.starts.empty());
    active.active = 0;
    PostOn(GameChannel, active);
    EXPECT_EQ(g_scripted.starts, std::vector<int32_t>{QI_STORAGE_SAVE});
    Finish(1);
    PostOn(GameChannel, active);
    EXPECT_EQ(g_scripted.starts.size(), 1u) << "made once";
}

// A save under an earlier form of the user's account id (the store once put its loopback slot in the low
// four bits) is taken for this run's name when that name has no save yet: the newest of them, renamed.
TEST(EarlierSave, TheNewestEarlierSaveOfTheUserIsTakenWhenTheNameIsFree)
{
    struct File
    {
        const char* name;
        int ageSeconds;
    };
    struct Case
    {
        const char* what;
        const char* title;
        std::vector<File> files;
        bool taken;
        std::vector<std::string> after; // the folder's files afterwards, sorted
    };
    const Case cases[] = {
        {"newest of two", "Korvo16", {{"Korvo17 0.save", 20}, {"Korvo18 0.save", 10}}, true,
         {"Korvo16 0.save", "Korvo17 0.save"}},
        {"the name has a save", "Korvo16", {{"Korvo16 0.save", 30}, {"Korvo17 0.save", 10}}, false,
         {"Korvo16 0.save", "Korvo17 0.save"}},
        {"another user's, another index, another game", "Korvo16016",
         {{"Korvo32 0.save", 5}, {"Korvo16017 1.save", 5}, {"Other16017 0.save", 5}, {"Korvo160170 0.save", 5}},
         false, {"Korvo16017 1.save", "Korvo160170 0.save", "Korvo32 0.save", "Other16017 0.save"}},
        {"the largest accounts print negative", "Korvo-32", {{"Korvo-27 0.save", 5}}, true, {"Korvo-32 0.save"}},
        {"no account in the title", "Korvo", {{"Korvo1 0.save", 5}}, false, {"Korvo1 0.save"}},
    };
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "korvo-earlier-save";
    for (const Case& c : cases)
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const auto now = std::filesystem::file_time_type::clock::now();
        for (const File& f : c.files)
        {
            std::ofstream(root / f.name) << f.name;
            std::filesystem::last_write_time(root / f.name, now - std::chrono::seconds(f.ageSeconds));
        }
        const std::string folder = root.string() + "/";
        EXPECT_EQ(AdoptEarlierSave(folder.c_str(), c.title, 0), c.taken) << c.what;
        std::vector<std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            after.push_back(entry.path().filename().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.after) << c.what;
        if (c.taken)
        {
            std::ifstream in(root / (std::string(c.title) + " 0.save"));
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, c.what == std::string("newest of two") ? "Korvo18 0.save" : c.files[0].name) << c.what;
        }
    }
    std::filesystem::remove_all(root);
    EXPECT_FALSE(AdoptEarlierSave("", "Korvo16", 0));
    EXPECT_FALSE(AdoptEarlierSave(nullptr, "Korvo16", 0));
}
