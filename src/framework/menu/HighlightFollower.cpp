// The highlight follower.
#include "framework/menu/HighlightFollower.h"

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/menu/HighLight.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "framework/overlays/MenuOverlaySet.h"
#include "kernel/qkKernel.h"

namespace tarsktech::framework::menu
{

HighlightFollower::HighlightFollower(MenuOverlaySet* setIn, EventChannel* channelIn, int32_t pool)
    : set(setIn), channel(channelIn)
{
    // Without a listener nothing is subscribed and the destructor does nothing, so the follower
    // never reacts to events.
    listener = CreateEventListener(pool, kDefaultListenerCapacity);
    if (!listener)
        return;
    // All five event types go to the one static handler, with this follower passed back as the
    // owner.
    listener->Subscribe<HighlightChangedEvent>(OnEvent, this);
    listener->Subscribe<PageActivatedEvent>(OnEvent, this);
    listener->Subscribe<PageEnteringEvent>(OnEvent, this);
    listener->Subscribe<PageMoveEvent>(OnEvent, this);
    listener->Subscribe<MenuSystemStoppedEvent>(OnEvent, this);
    if (channel)
        channel->AddListener(listener, 0);
}

HighlightFollower::~HighlightFollower()
{
    if (!listener)
        return;
    // The listener leaves the channel before it is destroyed.
    if (channel)
        channel->RemoveListener(listener);
    DestroyEventListener(listener);
}

void HighlightFollower::OnPageActivated(MenuPage* activated)
{
    if (!activated)
        return;
    // Frozen is read from the page's data row, default false. Force 1 snaps the highlight straight
    // onto the item.
    frozen = MenuDataBool(activated->Data(), kPageFrozenParam, false);
    page = activated;
    Follow(1);
}

void HighlightFollower::Follow(int32_t force)
{
    if (!page || frozen || !set)
        return;
    const PoolVector<CFWorldNode*>& list = set->HighlightsOf(page);
    if (list.Count() == 0)
        return;
    // Only the first highlight of a page follows.
    CFWorldNode* node = list[0];
    HighLight* h = HighlightOfNode(node);
    if (!h)
        return;
    if (!h->record)
        h->record = set->userRecord;
    // With no item, a shown highlight gets one pending hide stamped with the current tick. A
    // second request while one is pending is dropped, and Update carries out the hide later.
    MenuItem* item = page->HighlightedItem();
    if (!item)
    {
        if (!h->IsShown())
            return;
        for (const PendingHighlightHide& p : set->pendingHides)
            if (p.highlight == node)
                return;
        set->pendingHides.PushBack(PendingHighlightHide{0x2, qkKernelTicksNow(), node});
        return;
    }
    h->target = item;
    // A hidden highlight, or a forced follow, jumps to the item with zero duration and is shown; a
    // highlight that is already shown only runs its move list.
    if (!h->IsShown() || force == 1)
    {
        h->MoveToItem(0.0f, 0);
        h->SetShown(1);
    }
    else
        h->RunMoveList();
    // The page has an item again, so any pending hide of this highlight is dropped. Walking
    // backwards keeps the indices valid, since Erase moves the later entries down.
    for (uint32_t i = set->pendingHides.Count(); i-- > 0;)
        if (set->pendingHides[i].highlight == node)
            set->pendingHides.Erase(i);
}

void HighlightFollower::HideAll()
{
    if (!page || frozen || !set)
        return;
    for (CFWorldNode* node : set->HighlightsOf(page))
        if (HighLight* h = HighlightOfNode(node))
            h->SetShown(0);
    // Clears every pending hide in the set, not only those of this page.
    set->pendingHides.Clear();
}

void HighlightFollower::Update()
{
    if (!set)
        return;
    const uint64_t now = qkKernelTicksNow();
    for (uint32_t i = set->pendingHides.Count(); i-- > 0;)
    {
        // Copied before Erase, which overwrites slot i. A clock reading earlier than the stamp
        // counts as no time passed.
        const PendingHighlightHide p = set->pendingHides[i];
        const uint64_t ran = now > p.start ? now - p.start : 0;
        // Example: stamped at 1000 ms, an update at 1400 ms keeps it waiting, and one at 1500 ms
        // removes it and hides the highlight if it is still shown.
        if (qkKernelTicksToMilliseconds(ran) < kHighlightHideMilliseconds)
            continue;
        set->pendingHides.Erase(i);
        HighLight* h = HighlightOfNode(p.highlight);
        if (h && h->IsShown())
            h->SetShown(0);
    }
}

void HighlightFollower::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<HighlightFollower*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == PageActivatedEvent::TypeId())
        self->OnPageActivated(static_cast<const PageActivatedEvent*>(event)->page);
    else if (type == HighlightChangedEvent::TypeId())
        self->Follow(0);
    else if (type == PageEnteringEvent::TypeId())
        self->page = nullptr;
    else if (type == PageMoveEvent::TypeId() || type == MenuSystemStoppedEvent::TypeId())
        self->HideAll();
}

} // namespace tarsktech::framework::menu
