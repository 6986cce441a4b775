// A menu test world with items and components: a page on a menu sector, items placed at positions,
// recording items and components, and a listener that writes the item events in order.
#pragma once

#include <map>
#include <string>

#include "MenuTestWorld.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuComponentList.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/user/CUser.h"
#include "world/Transform.h"

namespace menutest
{
// The alpha an overlay is fading to (0..1).
inline float OverlayAlphaTarget(tarsktech::overlay::BehaviourOverlay* o)
{
    // The target is read from the OVERLAY_ALPHA entry of the overlay's values, so it is the value
    // being faded to, not the alpha shown this frame.
    return AlterValueTarget(&o->values[tarsktech::overlay::OVERLAY_ALPHA]);
}

// A 16-bit text as plain characters (the tests' texts are ASCII).
inline std::string NarrowText(const char16_t* text)
{
    std::string out;
    // A null pointer or the first zero unit ends the loop, so null gives an empty string; each
    // 16-bit unit is cut to a char, which keeps ASCII intact and drops the high byte of anything
    // else.
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}
using tarsktech::framework::menu::MenuComponent;
using tarsktech::framework::menu::MenuItem;

// Records what the container asks of an item while keeping the base behaviour: highlights still
// run MenuItem::OnHighlight, so its return value and events are the real ones.
class RecordingItem : public MenuItem
{
  public:
    using MenuItem::MenuItem;
    int32_t OnHighlight(uint8_t flags) override
    {
        highlightFlags.push_back(flags);
        return MenuItem::OnHighlight(flags);
    }
    int32_t HandleInput(CUser*, int32_t button, float) override
    {
        buttons.push_back(button);
        // Every button is recorded, consumed or not; only a button equal to consumes returns 1,
        // and with the default of -1 only button -1 would be consumed until a test sets it.
        return button == consumes ? 1 : 0;
    }
    std::vector<int32_t> highlightFlags;
    std::vector<int32_t> buttons;
    int32_t consumes = -1;
};

// Counts Initialise calls so a test can tell which components the page set up; the base Initialise
// still runs afterwards.
class RecordingComponent : public MenuComponent
{
  public:
    using MenuComponent::MenuComponent;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override
    {
        ++initialised;
        MenuComponent::Initialise(menu, record, channel, pool);
    }
    // Only records the button; the base handler is not called here.
    void HandleInput(CUser*, int32_t button, float) override { buttons.push_back(button); }
    int32_t initialised = 0;
    std::vector<int32_t> buttons;
};

class ItemWorld : public MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        sector = AddSector(owner, "menus", true, true);
        page = AddPage(sector, 10);
        // One listener, subscribed to every item event type below, funnels all of them into
        // RecordItem with the world as its self pointer, so itemLog keeps the order in which the
        // channel delivered them.
        itemEvents = CreateEventListener(0, 12);
        itemEvents->Subscribe<ItemHighlightedEvent>(RecordItem, this);
        itemEvents->Subscribe<ItemUnhighlightedEvent>(RecordItem, this);
        itemEvents->Subscribe<HighlightedItemChangedEvent>(RecordItem, this);
        itemEvents->Subscribe<HighlightChangedEvent>(RecordItem, this);
        itemEvents->Subscribe<ItemLockChangedEvent>(RecordItem, this);
        itemEvents->Subscribe<ItemHiddenEvent>(RecordItem, this);
        itemEvents->Subscribe<ItemShownEvent>(RecordItem, this);
        itemEvents->Subscribe<ItemSelectedEvent>(RecordItem, this);
        itemEvents->Subscribe<ItemLockedPressEvent>(RecordItem, this);
        MenuChannel->AddListener(itemEvents, 0);
    }
    void TearDown() override
    {
        // The menus go first because they release their pages' items; the behaviours in owned are
        // deleted only after that.
        menus.clear(); // a menu releases its pages' items
        // The listener is taken off the channel before it is destroyed, so nothing can be
        // delivered to it once it is gone.
        MenuChannel->RemoveListener(itemEvents);
        DestroyEventListener(itemEvents);
        record.runner.Clear(); // the lists go with the world
        record.running.Clear();
        for (CFBehaviour* b : owned)
        {
            if (b->node && b->node->IsValid())
            {
                // The transform is the one Place allocated; taking it by reference lets the node's
                // slot be nulled after the release, so the node does not keep a pointer to it.
                if (Transform*& t = b->node->CommittedTransform())
                {
                    t->Release(0);
                    t = nullptr;
                }
                // A node that is gone or invalid is skipped here, but the behaviour is still
                // deleted below.
                b->node->RemoveBehaviour(b, false, false);
            }
            delete b;
        }
        owned.clear();
        MenuWorld::TearDown();
    }

    static void RecordItem(const FrameworkEvent* event, void* self)
    {
        auto* w = static_cast<ItemWorld*>(self);
        // names is indexed with operator[], so a behaviour the world never named gets an empty
        // entry and logs an empty name, while a null item logs "none".
        auto name = [w](CFBehaviour* b) { return b ? w->names[b] : std::string("none"); };
        const EventTypeId type = event->GetTypeId();
        // Event types not handled here log nothing; HighlightChangedEvent carries no item, so its
        // entry has no name.
        if (type == ItemHighlightedEvent::TypeId())
            w->itemLog.push_back("highlighted " + name(static_cast<const ItemHighlightedEvent*>(event)->item));
        else if (type == ItemUnhighlightedEvent::TypeId())
            w->itemLog.push_back("unhighlighted " + name(static_cast<const ItemUnhighlightedEvent*>(event)->item));
        else if (type == HighlightedItemChangedEvent::TypeId())
            w->itemLog.push_back("changed " + name(static_cast<const HighlightedItemChangedEvent*>(event)->item));
        else if (type == HighlightChangedEvent::TypeId())
            w->itemLog.push_back("highlight changed");
        else if (type == ItemLockChangedEvent::TypeId())
            w->itemLog.push_back("lock " + name(static_cast<const ItemLockChangedEvent*>(event)->item));
        else if (type == ItemHiddenEvent::TypeId())
            w->itemLog.push_back("hidden " + name(static_cast<const ItemHiddenEvent*>(event)->item));
        else if (type == ItemShownEvent::TypeId())
            w->itemLog.push_back("shown " + name(static_cast<const ItemShownEvent*>(event)->item));
        else if (type == ItemSelectedEvent::TypeId())
            w->itemLog.push_back("selected " + name(static_cast<const ItemSelectedEvent*>(event)->item));
        else if (type == ItemLockedPressEvent::TypeId())
            w->itemLog.push_back("locked press " + name(static_cast<const ItemLockedPressEvent*>(event)->item));
    }
    std::vector<std::string> TakeItemLog()
    {
        std::vector<std::string> out;
        // Swapping empties the log, so each call returns only the entries posted since the
        // previous call.
        out.swap(itemLog);
        return out;
    }

    static void Place(CFWorldNode* n, float x, float y)
    {
        // A node with no committed transform gets a new one, which TearDown releases; a node that
        // already has one is moved, not given a second.
        Transform*& t = n->CommittedTransform();
        if (!t)
            t = new Transform();
        Vec4 p = {x, y, 0.0f, 1.0f};
        t->SetPosition(p);
    }

    // An item node below the parent (the page when null) at (x, y); every list keeps its own.
    RecordingItem* AddItem(const char* name, float x, float y, CFWorldNode* parent = nullptr,
                           uint32_t type = tarsktech::framework::menu::kMenuItemType)
    {
        auto* item = new RecordingItem(nullptr);
        CFWorldNode* n = AddNode(sector, parent ? parent : page->node, name, type, item);
        Place(n, x, y);
        // Every slot's keepOwn byte is set, so each list attached to this node stays the item's
        // own.
        for (const MenuEventSlot& slot : kMenuItemSlots)
            Set<uint8_t>(n->EntityClass(), slot.keepOwn, 1);
        // owned lets TearDown delete the item, and names gives RecordItem and the tests a readable
        // label for it.
        owned.push_back(item);
        names[item] = name;
        return item;
    }
    RecordingComponent* AddComponent(const char* name, CFWorldNode* parent = nullptr)
    {
        auto* c = new RecordingComponent(nullptr);
        CFWorldNode* n = AddNode(sector, parent ? parent : page->node, name,
                                 tarsktech::framework::menu::kMenuComponentType, c);
        for (const MenuEventSlot& slot : kMenuComponentSlots)
            Set<uint8_t>(n->EntityClass(), slot.keepOwn, 1);
        owned.push_back(c);
        names[c] = name;
        return c;
    }
    // The page as its menu would make it: initialised, defaults merged (none), container active.
    void Ready()
    {
        // Tests add their items and set item and page data first and call this afterwards, so the
        // container is built from the finished layout.
        page->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
        page->PrepareItems(nullptr);
    }
    tarsktech::framework::menu::MenuItemContainer& Items() { return *page->items; }
    void AttachItem(MenuItem* item, int32_t list, const char* text)
    {
        // List numbers are 1-based: list 1 uses slot 0 of kMenuItemSlots.
        Attach(item->Data(), kMenuItemSlots[list - 1].list, text);
    }

    Sector* sector = nullptr;
    RecordingPage* page = nullptr;
    MenuUserRecord record{8};
    CUserLocal user;
    EventListener* itemEvents = nullptr;
    std::vector<std::string> itemLog;
    std::map<CFBehaviour*, std::string> names;
    std::vector<CFBehaviour*> owned;
};
} // namespace menutest
