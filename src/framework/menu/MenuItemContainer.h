// The item container of a page: collects the page's items, links them to their neighbours (computing
// missing ones from positions), tracks the highlighted item, and hides, inserts and replaces items.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CUser;
class EventChannel;
class EventListener;
class FrameworkEvent;
class CFWorldNode;
class MenuSystem;
class MenuUserRecord;
class MenuDefaults;

namespace tarsktech::framework::menu
{

class MenuItem;
class MenuPage;

// Container flags.
enum : uint8_t
{
    CONTAINER_ACTIVE = 0x01,
    CONTAINER_LOCKED_HIGHLIGHT = 0x02,
};

// At most this many items are kept per page.
constexpr int32_t kMaxPageItems = 1000;

struct MenuItemLayout
{
    bool active = false;
    MenuItem* origin = nullptr;
    float spacingX = 0.0f;
    float spacingY = 0.0f;
};

class MenuItemContainer
{
  public:
    explicit MenuItemContainer(int32_t pool);
    virtual ~MenuItemContainer();

    // Items below the page node (items nested in an item belong to it; unlisted ones are left out).
    void Collect(CFWorldNode* pageNode, CFWorldNode* defaultItemNode);
    void LayoutChain(MenuItem* origin, float spacingX, float spacingY);
    // Listener, neighbours, every item's Initialise, the first item.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel);
    void Activate(const MenuDefaults* defaults, MenuPage* page, int32_t lockedHighlight);
    void OnPageEnter(int32_t flag);
    void OnPageExit(int32_t flag);
    void ResetItems(int32_t clearHighlight);
    int32_t SetHighlighted(MenuItem* item, CUser* user, int32_t direction);
    int32_t SetHighlightedDirect(MenuItem* item);
    void ResetHighlight(int32_t clear, int32_t instant);
    MenuItem* FindNeighbour(MenuItem* item, int32_t direction, bool allowLocked, bool allowCursorOnly);
    MenuItem* FindReplacement(MenuItem* item, MenuItem* previous);
    MenuItem* FindFirstItem();
    bool IsHighlighted(MenuItem* item) const { return item && item == highlighted; }
    int32_t CountSelectable();
    void ValidateHighlight();
    void Release();
    // Answers the item's hidden bit before the call (0 when nothing was done).
    int32_t RemoveItem(MenuItem* item, int32_t shiftDirection);
    int32_t ReplaceItem(MenuItem* item, MenuItem* replacement);
    int32_t InsertItem(MenuItem* item, MenuItem* anchor, int32_t linkDirection, int32_t shiftDirection,
                       int32_t highlight);

    // An item of this container's vector.
    bool Contains(MenuItem* item) const;
    // State present, not hidden, not locked unless the container allows it.
    bool MayHighlight(MenuItem* item) const;
    // The item the reference of the direction names, when it is an item of this container; else null.
    MenuItem* Neighbour(MenuItem* item, int32_t direction);
    void SetNeighbour(MenuItem* item, int32_t direction, MenuItem* target);
    uint32_t Count() const { return items.Count(); }
    MenuItem* At(uint32_t i) const { return items[i]; }

    MenuItemLayout layout;
    MenuItem* defaultItem = nullptr;
    MenuItem* firstItem = nullptr;
    PoolVector<MenuItem*> items;
    uint8_t flags = 0;
    MenuItem* highlighted = nullptr;
    MenuItem* lastHighlighted = nullptr;
    MenuPage* page = nullptr;
    EventListener* listener = nullptr;
    EventChannel* channel = nullptr;
    int32_t pool = 8;

  private:
    void ComputeNeighbours();
    void WrapNeighbours();
    void PostChanged(MenuItem* item);
    static void OnRequest(const FrameworkEvent* event, void* owner);
};

} // namespace tarsktech::framework::menu
