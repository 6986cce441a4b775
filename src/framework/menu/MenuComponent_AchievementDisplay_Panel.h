// The achievement display: a list of achievements laid out on panels copied from one template panel,
// each entry with a title, a body and a picture; the player flips between the panels.
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvent.h"
#include "framework/events/PoolVector.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuTimer.h"

class CFAction;
class EventListener;
class FrameworkEvent;

// One achievement as the achievement service gives it.
struct AchievementRecord
{
    uint32_t flags = 0; // bit 1: earned
    uint32_t word = 0;
    void* picture = nullptr; // texture handle, may be null
    const char* title = nullptr;
    const char* body = nullptr;
};

// The achievement list (on the enrolment channel). count is what the sender claims; carried is how many
// records the array holds. A list whose count is negative or above carried is refused.
struct AchievementListEvent final : FrameworkEventType<AchievementListEvent>
{
    const AchievementRecord* records = nullptr;
    int32_t count = 0;
    uint32_t carried = 0;
};
struct AchievementsClearedEvent final : FrameworkEventType<AchievementsClearedEvent>
{
};

namespace tarsktech::framework::menu
{

// State bits of the display.
enum : uint8_t
{
    ACHIEVEMENTS_READY = 0x1,
    ACHIEVEMENTS_SHOWING = 0x2,
    ACHIEVEMENTS_HIDING = 0x4,
    ACHIEVEMENTS_ACTIVATING = 0x8,
};

// At most this many entries per panel are taken from the template.
constexpr uint32_t kMaxPanelEntries = 50;
constexpr int32_t kAchievementsPageId = 30;

class MenuComponent_AchievementDisplay : public MenuComponent
{
  public:
    explicit MenuComponent_AchievementDisplay(CFWorldNode* node);
    ~MenuComponent_AchievementDisplay() override;
    void Update() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Release() override;
    void OnPageEnter(uint8_t flags) override;
    void OnPageExit(uint8_t flags) override;
    void CancelActionLists(MenuUserRecord* record) override;

    virtual void ShowAchievements(const AchievementRecord* records, uint32_t count);
    virtual void ClearEntries() {}
    virtual void OnHidden();

    void RunDataList(uint32_t hash);

    uint8_t displayState = 0;
    MenuTimer hideTimer;
    MenuTimer activationTimer;
    EventListener* listener = nullptr;

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

class MenuComponent_AchievementDisplay_Panel : public MenuComponent_AchievementDisplay
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_AchievementDisplay_Panel")

  public:
    explicit MenuComponent_AchievementDisplay_Panel(CFWorldNode* node);
    ~MenuComponent_AchievementDisplay_Panel() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void HandleInput(CUser* user, int32_t button, float value) override;
    void OnPageEnter(uint8_t flags) override;
    void CancelActionLists(MenuUserRecord* record) override;
    void ShowAchievements(const AchievementRecord* records, uint32_t count) override;
    void ClearEntries() override;
    void OnHidden() override;

    // The menu's top page is the achievements page (page id 30).
    virtual bool OnAchievementsPage();
    void BuildPanels(uint32_t achievements);
    void FillEntries(const AchievementRecord* records, uint32_t count);
    // Forward (+1) or back (-1), wrapping around.
    void Flip(int32_t direction);
    // List 0 first, 1 select, 2 deselect of a panel.
    void RunPanelList(uint32_t panel, int32_t which);

    uint8_t built = 0;
    PoolVector<tarsktech::overlay::BehaviourOverlay*> panels;
    PoolVector<tarsktech::overlay::BehaviourOverlay*> entries;
    // The copies' own lists (three per copy, panel 1 first); the template uses its data's.
    PoolVector<CFAction*> copyLists;
    int32_t selected = 0;
    CFWorldNode* templatePanel = nullptr;
};

} // namespace tarsktech::framework::menu
