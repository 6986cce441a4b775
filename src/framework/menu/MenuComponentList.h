// The component list of a page: the page's components, collected once from its node tree, in order.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CFWorldNode;
class CUser;
struct CursorEntry;
class EventChannel;
class MenuDefaults;
class MenuSystem;
class MenuUserRecord;

namespace tarsktech::framework::menu
{

class MenuComponent;

// At most this many components are kept per page.
constexpr int32_t kMaxPageComponents = 1000;

class MenuComponentList
{
  public:
    explicit MenuComponentList(int32_t pool);
    virtual ~MenuComponentList();

    // Components below the page node; one nested in another component, or not listed, is left out.
    void Collect(CFWorldNode* pageNode);
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel);
    void MergeDefaults(const MenuDefaults* defaults);
    void OnPageEnter(uint8_t flags);
    void OnPageExit(uint8_t flags);
    // Every component sees the button; none consumes it.
    void HandleInput(CUser* user, int32_t button, float value);
    void Broadcast(int32_t value);
    // Every component sees the entry; user: the cursors' user (their controller).
    void HandleCursor(CUser* user, const CursorEntry* entry);
    void Release();

    uint32_t Count() const { return components.Count(); }
    MenuComponent* At(uint32_t i) const { return components[i]; }

    PoolVector<MenuComponent*> components;
    int32_t pool = 8;
};

} // namespace tarsktech::framework::menu
