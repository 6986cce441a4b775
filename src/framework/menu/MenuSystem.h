// The menu system: one independent, data-driven menu. It collects the menu pages of its sectors, stacks
// them with its page flow, runs their action lists with its user record current and talks with them on
// its channel. Main thread only.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"
#include "framework/menu/MenuData.h"
#include "framework/mode/FrameworkModeBase.h"

class CFMode_World;
class CUser;
class EventChannel;
class EventListener;
class FrameworkEvent;
class MenuFeedbackNotifier;
class MenuInputController;
class MenuOverlaySet;
class MenuPageFlow;
class MenuUserRecord;
class Sector;

namespace tarsktech::framework::menu
{
class HighlightFollower;
class MenuPage;
}

enum : uint8_t
{
    MENU_PAUSED = 0x1,
    MENU_RELEASE_PENDING = 0x2,
    MENU_NO_ITEMS_SHOWN = 0x4,
};

// Data that names more than this many sectors or pages reserves nothing.
constexpr int32_t kMenuCollectionLimit = 1000;
constexpr uint16_t kProjectFlagItemPresence = 0x100;

struct MenuSectorEntry
{
    Sector* sector;
    CFEntityClass* data; // its "Framework_Menu_Sector" row
    CFMode_World* owner; // the mode that owned it when the menu took it
};

// A menu flow: the pages put on the stack under the start page when the menu starts there.
struct MenuFlow
{
    int32_t pageId;
    PoolVector<int32_t> pages;
};

class MenuFlowList
{
  public:
    explicit MenuFlowList(int32_t pool);
    virtual ~MenuFlowList();
    MenuFlow* Add(int32_t pageId);
    MenuFlow* Find(int32_t pageId);
    PoolVector<MenuFlow*> flows;
    int32_t pool;
};

// A range of sectors handed to the menu.
struct MenuSectorSpan
{
    Sector* const* sectors;
    uint32_t count;
    bool Contains(const Sector* sector) const;
};

class MenuSystem : public FrameworkModeHandler
{
  public:
    using MenuPage = tarsktech::framework::menu::MenuPage;

    // sectors: the owner's world sectors (count at most 200). A framework mode owner keeps the menu in
    // its handler list.
    MenuSystem(CFMode_World* owner, Sector* const* sectors, uint32_t count, EventChannel* channel, int32_t pool,
               const char* name, int32_t priority);
    ~MenuSystem() override;
    MenuSystem(const MenuSystem&) = delete;
    MenuSystem& operator=(const MenuSystem&) = delete;

    void Initialise(MenuSectorSpan sectors, const char* name, int32_t priority, int32_t pool);
    void LoadWorld(MenuSectorSpan sectors);
    // Gives back the sectors taken from that mode and forgets their pages, every one of them.
    void ReleaseWorld(CFMode_World* mode);
    void Update(CUser* const* localUsers, int32_t routeInput);
    void Start(int32_t pageId, CUser* user);
    void Stop(int32_t mode);
    void Reset(int32_t pageId);
    void ReleaseExclusive();
    void OnMoveToPage(int32_t pageId, CUser* user, int32_t replace);
    void NotifyItemPresence();

    bool IsPageReady() const;
    bool IsInputReady() const;
    bool IsActive() const;
    int32_t IsStopped() const { return stopped; }
    MenuPage* GetTopPage() const;
    MenuPage* FindPage(int32_t pageId) const;
    MenuPage* ResolveLink(int32_t linkIndex, CUser* user);
    // Sets the paused bit; on a change every page hears it (Broadcast).
    void SetPaused(uint8_t paused);
    bool IsPaused() const { return (flags & MENU_PAUSED) != 0; }
    const MenuSectorEntry* FindSectorEntry(const Sector* sector) const;

    CFMode_World* owner = nullptr;
    MenuFlowList flowList;
    int32_t pool = 8;
    MenuDefaults defaults;
    CFWorldNode* defaultsNode = nullptr;
    uint8_t flags = 0;
    EventListener* listener = nullptr;
    EventChannel* channel = nullptr;
    MenuUserRecord* user = nullptr;
    PoolVector<MenuPage*> pages;
    PoolVector<MenuSectorEntry> menuSectors;
    MenuPage* hiddenPage = nullptr;
    CFWorldNode* overlayNode = nullptr;
    int32_t startPageId = 0;
    int32_t startListRunning = 0;
    int32_t stopped = 1;
    CFWorldNode* buttonImageListNode = nullptr;
    CFWorldNode* flowsRootNode = nullptr;
    MenuPageFlow* pageFlow = nullptr;
    MenuOverlaySet* overlaySet = nullptr;
    tarsktech::framework::menu::HighlightFollower* highlightFollower = nullptr;
    MenuInputController* inputController = nullptr;
    MenuFeedbackNotifier* feedback = nullptr;
    uint8_t priority = 0;
    char name[32] = {};

  private:
    void CollectPages(MenuSectorSpan sectors);
    void ReadFlows();
    void RunSectorList(const MenuSectorEntry& entry, uint32_t listHash);
    CFEntityClass* FindProperties(MenuSectorSpan sectors);
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// The node's MenuPage behaviour, or null.
tarsktech::framework::menu::MenuPage* FindMenuPageOfNode(CFWorldNode* node);
