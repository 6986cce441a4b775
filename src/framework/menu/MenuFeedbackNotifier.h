// The feedback notifier: turns menu events into MenuFeedbackEvent codes on CoreChannel for sound and
// effects, muted while its menu system is stopped.
#pragma once

#include <cstdint>

class CFBehaviour;
class CFWorldNode;
class EventChannel;
class EventListener;
class FrameworkEvent;

namespace tarsktech::framework::menu
{
class MenuPage;
}

enum : uint8_t
{
    FEEDBACK_MUTED = 0x1,
    FEEDBACK_PAGE_MOVED = 0x2,
};

class MenuFeedbackNotifier
{
  public:
    MenuFeedbackNotifier(EventChannel* channel, int32_t pool);
    virtual ~MenuFeedbackNotifier();
    MenuFeedbackNotifier(const MenuFeedbackNotifier&) = delete;
    MenuFeedbackNotifier& operator=(const MenuFeedbackNotifier&) = delete;

    // Unless muted.
    void Post(int32_t code, CFWorldNode* node);
    // The remembered page is active and the behaviour's node lies in it.
    bool InRememberedPage(CFBehaviour* behaviour) const;

    EventListener* listener = nullptr;
    EventChannel* channel = nullptr;
    tarsktech::framework::menu::MenuPage* page = nullptr; // last page seen
    uint8_t flags = FEEDBACK_MUTED;
};
