// The menu overlay set: a menu system's highlight markers, one list per page that has highlight children
// plus the default list below the menu's overlay node, each given its action lists and the menu's user
// record. The follower that moves them comes with the highlight class; until then the set holds the
// highlight nodes and runs their lists.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CFWorldNode;
class EventChannel;
class EventListener;
class FrameworkEvent;
class MenuDefaults;
class MenuUserRecord;
class Sector;

namespace tarsktech::framework::menu
{
class MenuPage;
}

struct PageHighlightList
{
    CFWorldNode* pageNode;
    PoolVector<CFWorldNode*>* highlights;
};

struct PendingHighlightHide
{
    uint8_t flags; // bit 1 timer running
    uint64_t start;
    CFWorldNode* highlight;
};

class MenuOverlaySet
{
  public:
    MenuOverlaySet(Sector* const* sectors, uint32_t count, const MenuDefaults* defaults, CFWorldNode* overlayNode,
                   MenuUserRecord* record, EventChannel* channel, int32_t pool);
    virtual ~MenuOverlaySet();
    MenuOverlaySet(const MenuOverlaySet&) = delete;
    MenuOverlaySet& operator=(const MenuOverlaySet&) = delete;

    // New page lists for the sectors; only the highlights added now get their lists and arrive run.
    void AddSectors(Sector* const* sectors, uint32_t count);
    // Drops the page lists of those sectors (their highlights' lists cancelled); default highlights
    // parented in one of them go back under the overlay node.
    void RemoveSectors(Sector* const* sectors, uint32_t count);
    // The pending hides of the follower (none until the highlight class lands).
    void Update();
    // The page's list, else the default highlights.
    const PoolVector<CFWorldNode*>& HighlightsOf(tarsktech::framework::menu::MenuPage* page) const;

    const MenuDefaults* defaults = nullptr;
    MenuUserRecord* userRecord = nullptr;
    EventListener* listener = nullptr;
    EventChannel* channel = nullptr;
    int32_t pool = 8;
    CFWorldNode* overlayNode = nullptr;
    PoolVector<CFWorldNode*> defaultHighlights;
    PoolVector<PageHighlightList> pageLists;
    PoolVector<PendingHighlightHide> pendingHides;
    tarsktech::framework::menu::MenuPage* currentPage = nullptr;
    uint8_t frozen = 0;

  private:
    void AddPageLists(Sector* const* sectors, uint32_t count);
    void Prepare(CFWorldNode* highlight);
    void CancelLists(CFWorldNode* highlight);
    void HideCurrent();
    static void OnEvent(const FrameworkEvent* event, void* owner);
};
