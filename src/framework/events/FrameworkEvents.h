// The framework's event types, grouped by the channel they are posted on. Every field is one word:
// an integer, a pointer, a real, or a byte or flag held in a word.
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvent.h"

// Events hold only pointers to these classes, so forward declarations are enough and this header
// never needs their definitions.
class CFMode;
class CUser;
class FrameworkManager;
class Updatable;
template <class T> class PoolVector;

// Each event is a final struct deriving from FrameworkEventType of itself, so it gets its own
// identity word and a CloneInto and SizeInBytes sized by sizeof(Name); final matters because a
// struct derived from an event would share its identity and be cloned cut down to the base.
#define FRAMEWORK_EVENT(Name) struct Name final : FrameworkEventType<Name>

// ---- ManagerChannel ----
FRAMEWORK_EVENT(ManagerCreated)
{
    // Set by the poster; Post delivers to every listener before it returns, so the pointer only
    // needs to stay valid for that call.
    FrameworkManager* manager = nullptr;
};
FRAMEWORK_EVENT(ManagerDestroyed)
{
    FrameworkManager* manager = nullptr;
};

// ---- CoreChannel ----
FRAMEWORK_EVENT(QueryOptionValues)
{
    // A query: the poster passes storage for four floats and listeners write into it during Post,
    // so an array on the poster's stack stays valid throughout, while a null pointer gives
    // listeners nowhere to write.
    float* values = nullptr;
}; // four reals the answer is written to
FRAMEWORK_EVENT(OptionValuesChanged)
{
    float* values = nullptr;
};
FRAMEWORK_EVENT(OptionValueRequest)
{
    int32_t index = 0;
    float value = 0.0f;
};

// ---- FrameworkChannel ----
FRAMEWORK_EVENT(UpdatableAdded)
{
    Updatable* updatable = nullptr;
};
FRAMEWORK_EVENT(UpdatableRemoved)
{
    Updatable* updatable = nullptr;
};
// Events without fields carry only their type: a listener tells them apart by IsType against the
// identity word, and SizeInBytes still counts the object with its vtable pointer, so it is never
// 0.
FRAMEWORK_EVENT(ReleaseMenus){};
FRAMEWORK_EVENT(FrameworkStateChanged)
{
    int32_t state = 0;
}; // 1 front end, 2 game, 3 transition
FRAMEWORK_EVENT(SystemExitRequest)
{
    // Only the value 1 makes numberOrName a name; every other value reads it as a number, and
    // intptr_t keeps a pointer whole on any platform.
    int32_t byName = 0;
    intptr_t numberOrName = 0; // the reason, or a name when byName is 1
    int32_t values[3] = {};
};
FRAMEWORK_EVENT(ModeActivatedEvent)
{
    CFMode* mode = nullptr;
    int32_t value = 0;
};
FRAMEWORK_EVENT(ModeRemovedEvent)
{
    CFMode* mode = nullptr;
    int32_t value = 0;
};
FRAMEWORK_EVENT(ModePauseChangedEvent)
{
    CFMode* mode = nullptr;
    int32_t paused = 0;
};

// ---- StorageChannel ----
FRAMEWORK_EVENT(StorageOperationEnded)
{
    void* operation = nullptr;
};
FRAMEWORK_EVENT(StorageOperationNotice)
{
    int32_t kind = 0;
    int32_t active = 0;
};
// Another query answered through a pointer: listeners write into *value, so the poster supplies an
// int that outlives the post.
FRAMEWORK_EVENT(QueryStorageOption)
{
    int32_t* value = nullptr;
};
FRAMEWORK_EVENT(StorageAvailabilityChanged)
{
    int32_t word = 0;
    int32_t value = 0;
};
FRAMEWORK_EVENT(QueryGameSaveState)
{
    int32_t flag = 0;       // 1 a save is asked for (the game prepares its data first), 2 a load
    void* answer = nullptr; // the game's save buffer
};
FRAMEWORK_EVENT(SaveGameDataRequest)
{
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(ChangeStorageDeviceRequest)
{
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(AutoSaveRequest)
{
    CUser* user = nullptr;
    int32_t on = 0;
};

// ---- EnrolmentChannel ----
FRAMEWORK_EVENT(SystemMessagesAllowed)
{
    int32_t allowed = 0;
};
FRAMEWORK_EVENT(EnrolmentNotice)
{
    int32_t value = 0;
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(EnrolmentStateNotice)
{
    int32_t words[2] = {};
};
FRAMEWORK_EVENT(AchievementEarned)
{
    int32_t achievementId = 0;
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(EnrolmentStateRequest)
{
    int32_t state = 0;
    int32_t flag = 0;
};
FRAMEWORK_EVENT(EnrolmentRerollRequest)
{
    // Defaults to -1 rather than 0, as SystemGuideRequest::value does, so a poster that leaves it
    // unset sends -1.
    int32_t player = -1;
};
FRAMEWORK_EVENT(EnrolmentRerollCancel){};
FRAMEWORK_EVENT(SystemGuideRequest)
{
    CUser* user = nullptr;
    int32_t value = -1;
};
// Reaches StatisticChanged by pointer: copying or cloning the event copies only the pointer, so
// the poster's StatisticValue must still exist wherever a copy is read.
struct StatisticValue
{
    int32_t kind;
    float value;
};
FRAMEWORK_EVENT(StatisticChanged)
{
    CUser* user = nullptr;
    int32_t statisticId = 0;
    const StatisticValue* value = nullptr;
};

// ---- FrontEndChannel ----
FRAMEWORK_EVENT(FrontEndStateChanged)
{
    int32_t state = 0;
};
FRAMEWORK_EVENT(UserJoined)
{
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(FrontEndStartGame)
{
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(FrontEndNotice){};
FRAMEWORK_EVENT(StartGameRequest)
{
    CUser* user = nullptr;
    int32_t gameType = 0;
};
FRAMEWORK_EVENT(ExitToSystemRequest)
{
    int32_t reason = 0;
    CUser* user = nullptr;
    int32_t flag = 0;
};
FRAMEWORK_EVENT(ExitToSystemConfirmed)
{
    int32_t reason = 0;
};

// ---- OnlineChannel ----
FRAMEWORK_EVENT(OnlineSessionReady){};
FRAMEWORK_EVENT(OnlineSessionEnded){};
FRAMEWORK_EVENT(OnlineNotice1)
{
    int32_t words[4] = {};
};
FRAMEWORK_EVENT(OnlineNotice2)
{
    int32_t words[4] = {};
};
FRAMEWORK_EVENT(OnlineNotice3)
{
    int32_t words[4] = {};
};
FRAMEWORK_EVENT(OnlineStateEntered)
{
    int32_t state = 0;
};
FRAMEWORK_EVENT(OnlineStateLeft)
{
    int32_t state = 0;
};
FRAMEWORK_EVENT(OnlineOverlayNotice)
{
    int32_t value = 0;
};
FRAMEWORK_EVENT(LobbyUserChanged)
{
    CUser* user = nullptr;
    int32_t joined = 0;
};
FRAMEWORK_EVENT(MatchListRefreshRequest){};
FRAMEWORK_EVENT(LobbyKickRequest)
{
    int32_t playerIndex = 0;
};

// ---- DialogChannel ----
// A dialog's text source: the text of a markup variable (by name hash) into out; answers the units
// written, 0 for none. The context is the dialog's user, else its second caller value.
using DialogTextFn = int32_t (*)(uint32_t tagHash, const void* context, char16_t* out, uint32_t capacity);
FRAMEWORK_EVENT(ShowDialog)
{
    CUser* user = nullptr;
    int32_t dialogId = 0;
    // Pointer-wide, so a caller can pass a pointer through the dialog as well as a number.
    intptr_t callerValues[2] = {};
    void* owner = nullptr;
    DialogTextFn textCallback = nullptr;
};
FRAMEWORK_EVENT(ShowSystemMessage)
{
    CUser* user = nullptr;
    int32_t messageId = 0;
    void* owner = nullptr;
};
constexpr uint32_t kCustomDialogWords = 19;
FRAMEWORK_EVENT(ShowCustomDialog)
{
    // Each word is 32 bits on every platform, which is why the pointer-sized caller values and the
    // text function sit in the fields below rather than in words.
    uint32_t words[kCustomDialogWords] = {};
    // The two caller values at full width (words 12 and 13 cannot hold a pointer) and the text
    // substitution function; all zero: the words' values and no substitutions.
    intptr_t callerValues[2] = {};
    DialogTextFn textCallback = nullptr;
};
FRAMEWORK_EVENT(ShowScreenMessage)
{
    uint32_t slotKey = 0;
    uint32_t textReference[2] = {};
    uint32_t stringKey = 0;
    // intptr_t, so the string argument can be a pointer as well as a number.
    intptr_t stringArgument = 0;
    int32_t values[2] = {};
};
FRAMEWORK_EVENT(ResetScreenMessage)
{
    void* overlay = nullptr;
};
FRAMEWORK_EVENT(DialogClosed)
{
    int32_t id = 0;
    intptr_t callerKey = 0;
    int32_t result = 0;
    CUser* user = nullptr;
    void* owner = nullptr;
};
FRAMEWORK_EVENT(SystemMessageAnswered)
{
    int32_t layout = 0;
    int32_t messageId = 0;
    int32_t answer = 0;
    CUser* user = nullptr;
    void* owner = nullptr;
};
FRAMEWORK_EVENT(DialogButtonSelected)
{
    int32_t button = 0;
};
FRAMEWORK_EVENT(RemoveDialogsById)
{
    int32_t id = 0;
};
FRAMEWORK_EVENT(RemoveDialogsUpToPriority)
{
    int32_t priority = 0;
};
FRAMEWORK_EVENT(RemoveDialogsOfOwner)
{
    void* owner = nullptr;
};
FRAMEWORK_EVENT(DialogPageOpening)
{
    int32_t pageId = 0;
    int32_t lockMode = 0;
};

// ---- StateReportChannel ----
FRAMEWORK_EVENT(ScreenFadeRequest)
{
    int32_t direction = 0;
    float fadeTime = 0.0f;
    int32_t value = 0;
};
FRAMEWORK_EVENT(ScreenFadeDone){};

// ---- UserChannel ----
FRAMEWORK_EVENT(UserJoinedChanged)
{
    CUser* user = nullptr;
    int32_t joined = 0;
};
FRAMEWORK_EVENT(UserProfileChanged)
{
    CUser* user = nullptr;
    void* profile = nullptr;
};
FRAMEWORK_EVENT(UserFlagsReset){};
FRAMEWORK_EVENT(UserSignInLost)
{
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(UserLockChanged)
{
    int32_t mode = 0;
};
FRAMEWORK_EVENT(UserLockEngaged)
{
    int32_t locked = 0;
};
FRAMEWORK_EVENT(UserLockReset){};
FRAMEWORK_EVENT(LockRequestPushed)
{
    uint32_t key = 0;
};
FRAMEWORK_EVENT(LockRequestPopped)
{
    uint32_t key = 0;
};
FRAMEWORK_EVENT(LockRequestSet)
{
    CUser* target = nullptr;
    int32_t mode = 0;
    uint32_t key = 0;
};
FRAMEWORK_EVENT(QueryLockedUsers)
{
    // Untyped, so the poster and the listeners must agree on what result points to; listeners fill
    // it during the post.
    void* result = nullptr;
};

// ---- CursorChannel ----
FRAMEWORK_EVENT(CursorShowRequest)
{
    int32_t show = 0;
};
FRAMEWORK_EVENT(CursorsAssignedToUser)
{
    CUser* user = nullptr;
};

// ---- ControllerChannel ----
FRAMEWORK_EVENT(PadConnectionChanged)
{
    int32_t pad = 0;
    int32_t state = 0;
};
FRAMEWORK_EVENT(PadDeviceChanged)
{
    int32_t deviceType = 0;
    int32_t removed = 0;
};
FRAMEWORK_EVENT(ControllerKindChanged)
{
    int32_t pad = 0;
};
FRAMEWORK_EVENT(PadStatesChanged)
{
    // Only the address of the poster's pad states is passed; they are read in place during the
    // post, and neither a copy of the event nor a clone duplicates them.
    const void* padStates = nullptr;
};
FRAMEWORK_EVENT(ControllerMapChanged)
{
    int32_t pad = 0;
    int32_t mapIndex = 0;
};
FRAMEWORK_EVENT(ControllerSetUpRequest)
{
    CUser* user = nullptr;
    int32_t checkOption = 0;
};

// ---- SignInChannel ----
// Its destruction also zeroes its last field.
FRAMEWORK_EVENT(PadSignInChanged)
{
    int32_t pad = 0;
    int32_t value = 0;
    int32_t last = 0;
    // Virtual through FrameworkEvent, so it also runs when a clone is destroyed through a base
    // pointer; each object zeroes only its own field, leaving the event it was cloned from
    // untouched.
    ~PadSignInChanged() override
    {
        last = 0;
    }
};
FRAMEWORK_EVENT(UserSlotRefresh)
{
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(UserSignedOut)
{
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(UserSlotsReset){};
FRAMEWORK_EVENT(UsersReassigned)
{
    // count is the number of records behind the pointer; as they are untyped, listeners cast them
    // as agreed with the poster, and a copy of the event shares the records instead of duplicating
    // them.
    const void* records = nullptr;
    int32_t count = 0;
};

// ---- GameChannel ----
FRAMEWORK_EVENT(GamePauseRequest)
{
    int32_t paused = 0;
};
FRAMEWORK_EVENT(GameActiveChanged)
{
    int32_t active = 0;
};
FRAMEWORK_EVENT(GameStateChanged)
{
    int32_t state = 0;
};
FRAMEWORK_EVENT(GameExiting)
{
    int32_t word = 0;
    int32_t toMenu = 0;
};
FRAMEWORK_EVENT(PauseMenuShown)
{
    int32_t shown = 0;
};
// The pause page of the main menus.
constexpr int32_t kPausePageId = 19;
FRAMEWORK_EVENT(PauseMenuRequest)
{
    int32_t open = 0;
    CUser* user = nullptr;
    int32_t pageId = 0;
    uint32_t flags = 0;
};
FRAMEWORK_EVENT(PauseMenuBlocked)
{
    int32_t blocked = 0;
};
FRAMEWORK_EVENT(ExitGameRequest)
{
    int32_t value = 0;
};

// ---- MenuChannel, and the private channels of the menu hosts ----
FRAMEWORK_EVENT(MoveToPage)
{
    int32_t pageId = 0;
    CUser* user = nullptr;
    int32_t replace = 0;
};
FRAMEWORK_EVENT(CloseMenus)
{
    int32_t value = 0;
}; // 1 every page closes at once
FRAMEWORK_EVENT(MenuInputLock)
{
    int32_t release = 0;
};
FRAMEWORK_EVENT(MenuInputChannelMask)
{
    int32_t channel = 0;
    int32_t mask = 0;
};
FRAMEWORK_EVENT(ResetMenuSystem)
{
    int32_t pageId = 0;
};
FRAMEWORK_EVENT(LeaveOnlinePages){};

// ---- BootChannel ----
FRAMEWORK_EVENT(IdentShown)
{
    int32_t identId = 0;
};
FRAMEWORK_EVENT(BootScreenShown)
{
    int32_t screenId = 0;
};

// ---- StartupChannel ----
FRAMEWORK_EVENT(SequenceStepEvent)
{
    int32_t kind = 0;
    int32_t step = 0;
    // The poster's own vector, not a copy: since the event is never queued, a vector on the
    // poster's stack stays valid for every listener, and whatever a listener leaves in it is
    // visible to the poster once Post returns.
    PoolVector<CFMode*>* createdModes = nullptr;
};
FRAMEWORK_EVENT(SequenceStepDoneEvent)
{
    int32_t kind = 0;
    int32_t step = 0;
};
FRAMEWORK_EVENT(SequenceCompleteEvent)
{
    int32_t kind = 0;
};

// ---- TransitionChannel ----
FRAMEWORK_EVENT(StartTransition)
{
    // An int here, whereas the transition events further down carry an untyped pointer.
    int32_t transition = 0;
    CUser* user = nullptr;
    int32_t value = 0;
};
FRAMEWORK_EVENT(StopTransition){};
FRAMEWORK_EVENT(ExitTransition){};
FRAMEWORK_EVENT(TransitionRequested){};
FRAMEWORK_EVENT(TransitionStarted)
{
    // Each of these transition notices carries only that untyped pointer, so listeners compare it
    // or cast it as agreed with the poster.
    void* transition = nullptr;
};
FRAMEWORK_EVENT(TransitionCovered)
{
    void* transition = nullptr;
};
FRAMEWORK_EVENT(TransitionCompleted)
{
    void* transition = nullptr;
};
FRAMEWORK_EVENT(TransitionFinishing)
{
    void* transition = nullptr;
};
FRAMEWORK_EVENT(TransitionUncovered)
{
    void* transition = nullptr;
};
FRAMEWORK_EVENT(TransitionEnded)
{
    void* transition = nullptr;
};
FRAMEWORK_EVENT(TransitionsIdle){};

// ---- the channel of the menu system that owns the target ----
FRAMEWORK_EVENT(MoveSelectionRequest)
{
    int32_t direction = 0;
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(SelectItemRequest)
{
    void* item = nullptr;
    CUser* user = nullptr;
};
FRAMEWORK_EVENT(InsertItemRequest)
{
    void* page = nullptr;
    void* item = nullptr;
    void* anchor = nullptr;
    int32_t linkDirection = 0;
    int32_t shiftDirection = 0;
};
FRAMEWORK_EVENT(RemoveItemRequest)
{
    void* page = nullptr;
    void* item = nullptr;
    int32_t shiftDirection = 0;
};
FRAMEWORK_EVENT(ReplaceItemRequest)
{
    void* page = nullptr;
    void* oldItem = nullptr;
    void* newItem = nullptr;
};

#undef FRAMEWORK_EVENT
