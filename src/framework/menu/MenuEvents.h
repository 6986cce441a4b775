// The event types the menu system defines: page flow, items, handles, highlights and feedback. Every
// field is one word; "user" fields hold a CUser or none.
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvent.h"

class CFBehaviour;
class CFWorldNode;
class CUser;

namespace tarsktech::framework::menu
{
class MenuPage;
}

// Each event is a final struct deriving from FrameworkEventType instantiated with itself. The
// macro is undefined at the end of the header, so includers never see it.
#define MENU_EVENT(Name) struct Name final : FrameworkEventType<Name>

// ---- CoreChannel, CursorChannel, SignInChannel, UserChannel, OnlineChannel, EnrolmentChannel ----
MENU_EVENT(MenuFeedbackEvent)
{
    // The feedback notifier posts codes 0 to 6 and 11 to 13 here, each naming the node of the
    // page, item or handle concerned.
    int32_t code = 0;
    // The feedback notifier always sets this to 0.
    int32_t value = 0;
    CFWorldNode* node = nullptr;
};
MENU_EVENT(CursorFocusEvent)
{
    CUser* user = nullptr;
    int32_t kind = 0;
};
MENU_EVENT(PadRequestEvent){};
MENU_EVENT(SignInPromptEvent){};
MENU_EVENT(UserFocusChanged)
{
    CUser* user = nullptr;
    int32_t focused = 0;
};
MENU_EVENT(PageDialogRequestEvent)
{
    CUser* user = nullptr;
    int32_t dialogId = 0;
};
MENU_EVENT(AchievementListRequest){};
MENU_EVENT(AchievementDisplayClosed){};
MENU_EVENT(InputNoticeEvent)
{
    int32_t value = 0;
};
MENU_EVENT(MenuStorageRequestEvent)
{
    CUser* user = nullptr;
    int32_t word = 0;
    int32_t flag = 0;
};
MENU_EVENT(SignInRequestEvent)
{
    int32_t words[4] = {};
    // Both reals start at -1 rather than 0.
    float reals[2] = {-1.0f, -1.0f};
    int32_t mode = 0;
    int32_t word = 0;
    void* request = nullptr;
    // The request's user and the done word the answering side sets.
    CUser* user = nullptr;
    int32_t* done = nullptr;
};
MENU_EVENT(LobbyRemoveMember)
{
    int32_t member = 0;
};
MENU_EVENT(InputModeChangedEvent)
{
    int32_t mode = 0;
};

// ---- the menu system's channel ----
MENU_EVENT(ReplayButtonEvent)
{
    CUser* user = nullptr;
    int32_t button = 0;
    float value = 0.0f;
    int32_t modeResult = 0;
};
MENU_EVENT(PageEnteringEvent)
{
    // The feedback notifier remembers this page when the event arrives and posts nothing.
    tarsktech::framework::menu::MenuPage* page = nullptr;
    CUser* user = nullptr;
};
MENU_EVENT(PageMoveEvent)
{
    // The feedback notifier posts code 0 for a pushed page; when this is null it posts code 1 for
    // the page it remembered.
    tarsktech::framework::menu::MenuPage* pushed = nullptr; // none on a pop
    CUser* user = nullptr;
};
MENU_EVENT(PageActivatedEvent)
{
    tarsktech::framework::menu::MenuPage* page = nullptr;
    int32_t inputMode = 0;
};
MENU_EVENT(PageBackEvent)
{
    tarsktech::framework::menu::MenuPage* target = nullptr;
    CUser* user = nullptr;
};
MENU_EVENT(PageTransitionEvent)
{
    tarsktech::framework::menu::MenuPage* page = nullptr;
    int32_t intro = 0; // 1 intro, 0 outro
};
MENU_EVENT(PageIntroFinishedEvent){};
MENU_EVENT(PageOutroFinishedEvent){};
MENU_EVENT(ItemLockChangedEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(ItemHiddenEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(ItemShownEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(ItemHighlightedEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(ItemUnhighlightedEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(FocusRequestEvent)
{
    CUser* user = nullptr;
    CFBehaviour* item = nullptr;
    int32_t kind = 0; // 1 take, 0 release
    int32_t notify = 0;
};
MENU_EVENT(HighlightedItemChangedEvent)
{
    // The feedback notifier ignores a null item, and it does not post the first non-null item
    // after a page push.
    CFBehaviour* item = nullptr;
};
MENU_EVENT(HighlightChangedEvent){};
MENU_EVENT(ItemLockedPressEvent)
{
    // The feedback notifier posts this as code 3 for any item, without checking the remembered
    // page.
    CFBehaviour* item = nullptr;
};
MENU_EVENT(ItemSelectedEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(StateItemChangedEvent)
{
    // State, value and index changes are posted as codes 4, 5 and 6, but only for items inside the
    // remembered active page.
    CFBehaviour* item = nullptr;
};
MENU_EVENT(ValueItemChangedEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(IndexItemChangedEvent)
{
    CFBehaviour* item = nullptr;
};
MENU_EVENT(FocusChangedEvent)
{
    CFBehaviour* item = nullptr;
    int32_t kind = 0;
    CUser* user = nullptr;
};
MENU_EVENT(HandleAwarenessEvent)
{
    CFBehaviour* handle = nullptr;
    // The feedback notifier reacts only when this is nonzero; hovering below is treated the same
    // way.
    int32_t aware = 0;
};
MENU_EVENT(HandleHoverEvent)
{
    CFBehaviour* handle = nullptr;
    int32_t hovering = 0;
};
MENU_EVENT(HandleReleasedEvent)
{
    CFBehaviour* handle = nullptr;
};
MENU_EVENT(HandlePulseEvent)
{
    // A pulse is posted as code 13 with no flag to check, unlike awareness and hover.
    CFBehaviour* handle = nullptr;
};
// The feedback notifier unmutes itself on the started event and mutes itself on the stopped event.
MENU_EVENT(MenuSystemStartedEvent){};
MENU_EVENT(MenuSystemStoppedEvent){};
MENU_EVENT(InputModeEvent)
{
    int32_t mode = 0;
};
MENU_EVENT(ButtonMappingChangedEvent){};

#undef MENU_EVENT
