// The page flow: the stack of a menu system's pages, the moves between them with their optional intro
// and outro timing, and whether the menu is ready (no transition, 200 ms since the last change, the
// user record idle).
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"
#include "framework/menu/MenuTimer.h"

class CUser;
class EventChannel;
class EventListener;
class FrameworkEvent;
class MenuUserRecord;

namespace tarsktech::framework::menu
{
class MenuPage;
}


enum MenuTransitionState : int32_t
{
    kPageTransitionIntro = 0,
    kPageTransitionOutro = 1,
    kPageTransitionIdle = 2,
};

enum : uint8_t
{
    MOVE_IN_PROGRESS = 0x1,
    MOVE_PAGE_ENTERED = 0x2,
};

constexpr float kPageChangeSettleMs = 200.0f;
constexpr uint32_t kPageStackCapacity = 25;

class MenuPageFlow
{
  public:
    using MenuPage = tarsktech::framework::menu::MenuPage;

    MenuPageFlow(uint32_t capacity, MenuUserRecord* record, EventChannel* channel, int32_t pool);
    ~MenuPageFlow();
    MenuPageFlow(const MenuPageFlow&) = delete;
    MenuPageFlow& operator=(const MenuPageFlow&) = delete;

    MenuPage* Top() const { return stack.Empty() ? nullptr : stack[stack.Count() - 1]; }
    bool IsOnStack(const MenuPage* page) const;
    bool IsReady() const;
    bool IsIdle() const { return transitionState == kPageTransitionIdle && !(moveFlags & MOVE_IN_PROGRESS); }
    void MoveTo(MenuPage* page, int32_t push, CUser* user, int32_t force, int32_t replace, int32_t keep);
    void BeginMove(int32_t push, int32_t force, int32_t replace, int32_t keep);
    void AnnounceMove();
    void Update(int32_t inputMode);
    void CloseAll();
    void LeaveAll();
    MenuPage* FirstBelowOnline() const;
    // A page whose world goes: out of the closing list and the stack, no longer the transitioning page.
    void Forget(MenuPage* page);

    // Transition part.
    MenuPage* transitioningPage = nullptr;
    int32_t transitionState = kPageTransitionIdle;
    float duration = 0.0f;
    MenuTimer timer;
    uint8_t deferredOutro = 0;
    EventListener* listener = nullptr;

    // Flow part.
    PoolVector<MenuPage*> stack;
    PoolVector<MenuPage*> closing;
    MenuUserRecord* userRecord = nullptr;
    EventChannel* channel = nullptr;
    struct Request
    {
        MenuPage* target;
        int32_t push;
        int32_t replace;
        int32_t returnToCovered;
        CUser* user;
    } request = {};
    uint8_t moveFlags = 0;
    MenuTimer pageChange;

  private:
    void ProcessClosing();
    void TransitionTimer();
    void MoveUpdate();
    // True when an outro started (the move waits for it).
    bool BeginOutro();
    bool BeginIntro(MenuPage* page);
    void EnterTop(MenuPage* page);
    void PopTo(MenuPage* page);
    void OnTransitionFinished(int32_t outro);
    void PopTop(bool toClosing);
    static void OnIntroFinished(const FrameworkEvent* event, void* owner);
    static void OnOutroFinished(const FrameworkEvent* event, void* owner);
};
