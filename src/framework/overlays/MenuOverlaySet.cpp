// The menu overlay set: collecting highlights per page and by default, and giving them their lists.
#include "framework/overlays/MenuOverlaySet.h"
#include "world/NodeWalk.h"

#include <new>

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuUserRecord.h"
#include "kernel/qkMemory.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::menu::kPageFrozenParam;
using tarsktech::framework::menu::MenuPage;

namespace
{
bool IsHighlightNode(CFWorldNode* node)
{
    // True for a valid node whose entity class is of kMenuHighLightType; a null node reads false.
    return node && node->IsValid() && IsOfDataType(node->EntityClass(), kMenuHighLightType);
}

// Bundles the callback and its user pointer so the capture-less lambda given to Visit can reach
// both through one void*.
struct PageWalk
{
    void (*fn)(CFWorldNode*, void*);
    void* user;
};

// Every node of the sector whose data is a "Framework_MenuPage".
void ForEachPageNode(Sector* sector, void (*fn)(CFWorldNode*, void*), void* user)
{
    // Walks the root and its siblings, visiting each subtree. The walk stops at a null link, when
    // the links lead back to the first node, or after 0x10000 siblings.
    CFWorldNode* first = sector ? sector->RootNode() : nullptr;
    PageWalk walk{fn, user};
    uint32_t guard = 0;
    for (CFWorldNode* n = first; n && guard < 0x10000; ++guard)
    {
        CFWorldNode::Visit(
            n,
            [](CFWorldNode* node, void* w) -> int32_t {
                if (node->IsValid() && IsOfDataType(node->EntityClass(), kMenuPageType))
                    static_cast<PageWalk*>(w)->fn(node, static_cast<PageWalk*>(w)->user);
                return 1;
            },
            &walk, 1);
        n = CFWorldNode::FromLink(n->NextSibling());
        if (n == first)
            break;
    }
}

bool InSectors(CFWorldNode* node, Sector* const* sectors, uint32_t count)
{
    // True for a valid node in any of the first count sectors; a count of 0 always gives false.
    if (!node || !node->IsValid())
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (node->NodeSector() == sectors[i])
            return true;
    return false;
}
} // namespace

MenuOverlaySet::MenuOverlaySet(Sector* const* sectors, uint32_t count, const MenuDefaults* defaultsIn,
                               CFWorldNode* overlayNodeIn, MenuUserRecord* record, EventChannel* channelIn,
                               int32_t poolIn)
    : defaults(defaultsIn), userRecord(record), channel(channelIn), pool(GetFrameworkPoolIndex(poolIn)),
      overlayNode(overlayNodeIn)
{
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    defaultHighlights.SetDescriptor(desc);
    pageLists.SetDescriptor(desc);
    pendingHides.SetDescriptor(desc);
    // Children are counted first so Reserve gets the exact size, then pushed in a second pass.
    uint32_t found = 0;
    ForEachChildNode(overlayNode, [&](CFWorldNode* n) { found += IsHighlightNode(n) ? 1 : 0; });
    defaultHighlights.Reserve(found);
    ForEachChildNode(overlayNode, [&](CFWorldNode* n) {
        if (IsHighlightNode(n))
            defaultHighlights.PushBack(n);
    });
    // Default highlights are prepared before the page lists are built and prepared.
    for (CFWorldNode* h : defaultHighlights)
        Prepare(h);
    AddPageLists(sectors, count);
    for (const PageHighlightList& list : pageLists)
        for (CFWorldNode* h : *list.highlights)
            Prepare(h);
    // At least one slot is kept reserved for pendingHides, even with no pages.
    if (pendingHides.Capacity() == 0)
        pendingHides.Reserve(1);
    // The listener comes from the same pool. All five event types go to OnEvent, which dispatches
    // on the type id. It joins the channel only when one was given.
    listener = CreateEventListener(pool, kDefaultListenerCapacity);
    if (listener)
    {
        listener->Subscribe<HighlightChangedEvent>(OnEvent, this);
        listener->Subscribe<PageActivatedEvent>(OnEvent, this);
        listener->Subscribe<PageEnteringEvent>(OnEvent, this);
        listener->Subscribe<PageMoveEvent>(OnEvent, this);
        listener->Subscribe<MenuSystemStoppedEvent>(OnEvent, this);
        if (channel)
            channel->AddListener(listener, 0);
    }
}

MenuOverlaySet::~MenuOverlaySet()
{
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    pendingHides.Free();
    // Each page list's vector was placement-constructed in pool memory. It is destroyed
    // explicitly, then its memory is released with qkFree.
    for (PageHighlightList& list : pageLists)
    {
        list.highlights->~PoolVector<CFWorldNode*>();
        qkFree(list.highlights);
    }
    pageLists.Free();
    defaultHighlights.Free();
}

void MenuOverlaySet::AddPageLists(Sector* const* sectors, uint32_t count)
{
    // Two passes over the same sectors. The counting pass counts pages that have highlights and
    // are not yet listed, so pageLists is reserved once. The append pass builds them. For example,
    // three pages, one with no highlights and one already listed, reserve Count() + 1.
    struct Adding
    {
        MenuOverlaySet* set;
        uint32_t pages;
        bool append;
    } adding{this, 0, false};
    auto visit = [](CFWorldNode* page, void* user) {
        auto* a = static_cast<Adding*>(user);
        uint32_t highlights = 0;
        ForEachChildNode(page, [&](CFWorldNode* n) { highlights += IsHighlightNode(n) ? 1 : 0; });
        if (!highlights)
            return;
        for (const PageHighlightList& existing : a->set->pageLists)
            if (existing.pageNode == page)
                return;
        if (!a->append)
        {
            ++a->pages;
            return;
        }
        void* memory = FrameworkPoolAllocate(a->set->pool, uint32_t(sizeof(PoolVector<CFWorldNode*>)));
        // When the allocation fails, that page is skipped and gets no list.
        if (!memory)
            return;
        auto* list = new (memory) PoolVector<CFWorldNode*>(GetFrameworkPoolDescriptor(a->set->pool));
        list->Reserve(highlights);
        ForEachChildNode(page, [&](CFWorldNode* n) {
            if (IsHighlightNode(n))
                list->PushBack(n);
        });
        // If the push fails, the new vector is destroyed and its memory freed, so it is not left
        // behind.
        if (!a->set->pageLists.PushBack(PageHighlightList{page, list}))
        {
            list->~PoolVector<CFWorldNode*>();
            qkFree(list);
        }
    };
    for (uint32_t i = 0; i < count; ++i)
        ForEachPageNode(sectors[i], visit, &adding);
    pageLists.Reserve(pageLists.Count() + adding.pages);
    adding.append = true;
    for (uint32_t i = 0; i < count; ++i)
        ForEachPageNode(sectors[i], visit, &adding);
}

void MenuOverlaySet::AddSectors(Sector* const* sectors, uint32_t count)
{
    const uint32_t before = pageLists.Count();
    AddPageLists(sectors, count);
    // Only the lists this call appended, from index before onwards, are prepared.
    for (uint32_t i = before; i < pageLists.Count(); ++i)
        for (CFWorldNode* h : *pageLists[i].highlights)
            Prepare(h);
}

void MenuOverlaySet::Prepare(CFWorldNode* highlight)
{
    CFEntityClass* data = highlight->EntityClass();
    // The four highlight slots are merged with the defaults into the node. Then the first slot's
    // list runs, but only when a user record exists.
    MergeMenuSlots(data, kMenuHighLightSlots, 4, defaults, highlight, GetFrameworkPoolDescriptor(pool));
    if (userRecord)
        userRecord->RunList(MenuActionList(data, kMenuHighLightSlots[0].list), highlight, nullptr);
}

void MenuOverlaySet::CancelLists(CFWorldNode* highlight)
{
    // Cancels every slot's list of a valid highlight; nothing happens without a user record.
    if (!userRecord || !highlight || !highlight->IsValid())
        return;
    for (const MenuEventSlot& slot : kMenuHighLightSlots)
        userRecord->CancelList(MenuActionList(highlight->EntityClass(), slot.list));
}

void MenuOverlaySet::RemoveSectors(Sector* const* sectors, uint32_t count)
{
    // Runs backwards so Erase(i) leaves the unvisited lower indices in place. A page whose node is
    // no longer valid keeps its list.
    for (uint32_t i = pageLists.Count(); i-- > 0;)
    {
        PageHighlightList& list = pageLists[i];
        if (!list.pageNode->IsValid() || !InSectors(list.pageNode, sectors, count))
            continue;
        for (CFWorldNode* h : *list.highlights)
            CancelLists(h);
        list.highlights->~PoolVector<CFWorldNode*>();
        qkFree(list.highlights);
        pageLists.Erase(i);
    }
    // If any default highlight lies in a removed sector, every valid default highlight is
    // reparented under overlayNode.
    bool moved = false;
    for (CFWorldNode* h : defaultHighlights)
        moved |= InSectors(h, sectors, count);
    if (moved && overlayNode && overlayNode->IsValid())
        for (CFWorldNode* h : defaultHighlights)
            if (h->IsValid())
                h->Reparent(overlayNode);
}

void MenuOverlaySet::Update() {}

const PoolVector<CFWorldNode*>& MenuOverlaySet::HighlightsOf(MenuPage* page) const
{
    // A null page, or a page with no list of its own, gets the default highlights.
    if (page)
        for (const PageHighlightList& list : pageLists)
            if (list.pageNode == page->node)
                return *list.highlights;
    return defaultHighlights;
}

void MenuOverlaySet::HideCurrent()
{
    // Nothing happens while no page is current or while bit 0 of frozen is set.
    if (!currentPage || (frozen & 0x1))
        return;
    // Hiding the highlights themselves is the highlight class's; the pending hides go now.
    pendingHides.Clear();
}

void MenuOverlaySet::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* set = static_cast<MenuOverlaySet*>(owner);
    const EventTypeId type = event->GetTypeId();
    // PageActivated sets the current page and reads frozen from its kPageFrozenParam, false when
    // absent. PageEntering clears the current page. PageMove and MenuSystemStopped hide the
    // current one.
    if (type == PageActivatedEvent::TypeId())
    {
        set->currentPage = static_cast<const PageActivatedEvent*>(event)->page;
        set->frozen = set->currentPage && MenuDataBool(set->currentPage->Data(), kPageFrozenParam, false) ? 1 : 0;
    }
    else if (type == PageEnteringEvent::TypeId())
        set->currentPage = nullptr;
    else if (type == PageMoveEvent::TypeId() || type == MenuSystemStoppedEvent::TypeId())
        set->HideCurrent();
    // HighlightChangedEvent moves the follower, which comes with the highlight class.
}
