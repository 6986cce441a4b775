// The feedback notifier's reactions to the menu events.
#include "framework/menu/MenuFeedbackNotifier.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::menu::kPageActive;
using tarsktech::framework::menu::MenuPage;

namespace
{
// owner is the this pointer each subscription was registered with in the constructor.
MenuFeedbackNotifier* Self(void* owner)
{
    return static_cast<MenuFeedbackNotifier*>(owner);
}

// Tolerates null, so a posted event can carry a null node.
CFWorldNode* NodeOf(CFBehaviour* b)
{
    return b ? b->node : nullptr;
}

// A push posts code 0 for the new page, remembers it and sets PAGE_MOVED, so the highlight the new
// page makes on arrival is not posted as well. A pop posts code 1 for the remembered page, forgets
// it and clears the flag. A pop with no remembered page does nothing.
void OnPageMove(const FrameworkEvent* event, void* owner)
{
    MenuFeedbackNotifier* n = Self(owner);
    const auto* e = static_cast<const PageMoveEvent*>(event);
    if (e->pushed)
    {
        n->Post(0, e->pushed->node);
        n->page = e->pushed;
        n->flags |= FEEDBACK_PAGE_MOVED;
    }
    else if (n->page)
    {
        n->Post(1, n->page->node);
        n->page = nullptr;
        n->flags &= uint8_t(~FEEDBACK_PAGE_MOVED);
    }
}

void OnPageEntering(const FrameworkEvent* event, void* owner)
{
    Self(owner)->page = static_cast<const PageEnteringEvent*>(event)->page;
}

// A null item leaves the flag alone. Otherwise the flag is cleared whether or not code 2 was
// posted, so only the first highlight change after a push or a stop is silent.
void OnHighlightedItemChanged(const FrameworkEvent* event, void* owner)
{
    MenuFeedbackNotifier* n = Self(owner);
    const auto* e = static_cast<const HighlightedItemChangedEvent*>(event);
    if (!e->item)
        return;
    if (!(n->flags & FEEDBACK_PAGE_MOVED))
        n->Post(2, NodeOf(e->item));
    n->flags &= uint8_t(~FEEDBACK_PAGE_MOVED);
}

void OnItemLockedPress(const FrameworkEvent* event, void* owner)
{
    Self(owner)->Post(3, NodeOf(static_cast<const ItemLockedPressEvent*>(event)->item));
}

// The constructor binds codes 4, 5 and 6 here for state, value and index changes.
template <class E, int32_t Code> void OnItemChanged(const FrameworkEvent* event, void* owner)
{
    MenuFeedbackNotifier* n = Self(owner);
    CFBehaviour* item = static_cast<const E*>(event)->item;
    if (n->InRememberedPage(item))
        n->Post(Code, NodeOf(item));
}

void OnHandleAwareness(const FrameworkEvent* event, void* owner)
{
    const auto* e = static_cast<const HandleAwarenessEvent*>(event);
    if (e->aware && Self(owner)->InRememberedPage(e->handle))
        Self(owner)->Post(11, NodeOf(e->handle));
}

void OnHandleHover(const FrameworkEvent* event, void* owner)
{
    const auto* e = static_cast<const HandleHoverEvent*>(event);
    if (e->hovering && Self(owner)->InRememberedPage(e->handle))
        Self(owner)->Post(12, NodeOf(e->handle));
}

void OnHandlePulse(const FrameworkEvent* event, void* owner)
{
    const auto* e = static_cast<const HandlePulseEvent*>(event);
    if (Self(owner)->InRememberedPage(e->handle))
        Self(owner)->Post(13, NodeOf(e->handle));
}

// Clears only MUTED and keeps the PAGE_MOVED left by a stop. Trace: stop sets both flags, start
// clears MUTED, and the first HighlightedItemChanged then finds PAGE_MOVED and clears it without
// posting.
void OnStarted(const FrameworkEvent*, void* owner)
{
    Self(owner)->flags &= uint8_t(~FEEDBACK_MUTED);
    Self(owner)->page = nullptr;
}

// Code 1 is posted before MUTED is set; if the flag were set first, Post would drop the code. The
// page stays remembered until the next start.
void OnStopped(const FrameworkEvent*, void* owner)
{
    MenuFeedbackNotifier* n = Self(owner);
    if (n->page)
        n->Post(1, n->page->node);
    n->flags |= FEEDBACK_MUTED | FEEDBACK_PAGE_MOVED;
}
} // namespace

// If the listener cannot be created, nothing is subscribed and nothing joins the channel. All
// subscriptions are made before the listener is added to the channel.
MenuFeedbackNotifier::MenuFeedbackNotifier(EventChannel* channelIn, int32_t pool) : channel(channelIn)
{
    listener = CreateEventListener(GetFrameworkPoolIndex(pool), kDefaultListenerCapacity);
    if (!listener)
        return;
    listener->Subscribe<PageMoveEvent>(OnPageMove, this);
    listener->Subscribe<PageEnteringEvent>(OnPageEntering, this);
    listener->Subscribe<HighlightedItemChangedEvent>(OnHighlightedItemChanged, this);
    listener->Subscribe<ItemLockedPressEvent>(OnItemLockedPress, this);
    listener->Subscribe<StateItemChangedEvent>(OnItemChanged<StateItemChangedEvent, 4>, this);
    listener->Subscribe<ValueItemChangedEvent>(OnItemChanged<ValueItemChangedEvent, 5>, this);
    listener->Subscribe<IndexItemChangedEvent>(OnItemChanged<IndexItemChangedEvent, 6>, this);
    listener->Subscribe<HandleAwarenessEvent>(OnHandleAwareness, this);
    listener->Subscribe<HandleHoverEvent>(OnHandleHover, this);
    listener->Subscribe<HandlePulseEvent>(OnHandlePulse, this);
    listener->Subscribe<MenuSystemStartedEvent>(OnStarted, this);
    listener->Subscribe<MenuSystemStoppedEvent>(OnStopped, this);
    if (channel)
        channel->AddListener(listener, 0);
}

// The listener leaves the channel before it is destroyed, so the channel keeps no pointer to a
// freed listener.
MenuFeedbackNotifier::~MenuFeedbackNotifier()
{
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    flags = 0;
}

// Events go to CoreChannel, not to the channel the listener joined. While MUTED is set, every post
// is dropped.
void MenuFeedbackNotifier::Post(int32_t code, CFWorldNode* node)
{
    if (flags & FEEDBACK_MUTED)
        return;
    MenuFeedbackEvent e;
    e.code = code;
    e.value = 0;
    e.node = node;
    PostIfChannel(CoreChannel, e);
}

// True only while the remembered page is active and the behaviour's node is the page's node or
// lies below it. Any null pointer along the way gives false.
bool MenuFeedbackNotifier::InRememberedPage(CFBehaviour* behaviour) const
{
    if (!page || page->state != kPageActive || !behaviour || !behaviour->node || !page->node)
        return false;
    return behaviour->node == page->node || CFWorldNode::IsDescendantOf(behaviour->node, page->node);
}
