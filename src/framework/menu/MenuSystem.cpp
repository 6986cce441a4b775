// The menu system: collecting its sectors and pages, starting, stopping and resetting the menu, and
// its reactions to the menu requests.
#include "framework/menu/MenuSystem.h"

#include "framework/menu/ExpandItemLoops.h"
#include "world/NodeWalk.h"

#include <cstdio>
#include <initializer_list>
#include <new>

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuFeedbackNotifier.h"
#include "framework/menu/HighlightFollower.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuPageFlow.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/mode/SystemOverlayWatcher.h"
#include "framework/overlays/MenuOverlaySet.h"
#include "framework/user/CUser.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineSession.h"
#include "registry/WorldSystem.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::menu::kDirectionNone;
using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::IsOnlinePage;
using tarsktech::framework::menu::kPageActive;
using tarsktech::framework::menu::kPageAnnounceParam;
using tarsktech::framework::menu::kPageDialogIdParam;
using tarsktech::framework::menu::kPageDialogOnEntryParam;
using tarsktech::framework::menu::kPageLoadList;
using tarsktech::framework::menu::MenuPage;

namespace
{
// Parameters of "Framework_Menu_Properties".
constexpr uint32_t kPropDefaultsNode = 0xC438476Fu;
// Hash keys looked up in the menu properties row by Initialise; each one is read through
// MenuDataInt, MenuDataBool or MenuDataNode.
constexpr uint32_t kPropFlowsRoot = 0x248E1FA1u;
constexpr uint32_t kPropHiddenPage = 0x1990E61Cu;
constexpr uint32_t kPropOverlayNode = 0xE8932615u;
constexpr uint32_t kPropSectorCapacity = 0x8CF46D78u;
constexpr uint32_t kPropPageCapacity = 0xFC684FAFu;
constexpr uint32_t kPropExclusive = 0x8E4B6BE9u;
// "Framework_Menu_Sector", "Framework_Menu_MenuFlow" and its entries, "Framework_MenuDefaultActions".
constexpr uint32_t kSectorOwnMode = 0x1F25938Bu;
constexpr uint32_t kFlowPageId = 0x4D144B32u;
constexpr uint32_t kFlowEntryPage = 0xC9601229u;
constexpr uint32_t kDefaultActionsType = 0x9B9CE469u;
// Bits ORed into the flags of each sector that LoadWorld takes. RefreshBucketFlags is then called
// so the change is picked up.
constexpr uint32_t kMenuSectorFlags = 0x130;

// Constructs a T in memory from the framework pool given by its external index, forwarding the
// arguments. It returns null without constructing anything when the pool gives no memory, so every
// caller checks the result.
template <class T, class... A> T* NewInPool(int32_t pool, A&&... args)
{
    void* memory = FrameworkPoolAllocate(GetFrameworkPoolIndex(pool), uint32_t(sizeof(T)));
    return memory ? new (memory) T(static_cast<A&&>(args)...) : nullptr;
}

// Runs the destructor, frees the memory and nulls the caller's pointer. A second call on the same
// pointer, or a call on a pointer that is already null, does nothing.
template <class T> void DeleteInPool(T*& object)
{
    if (!object)
        return;
    object->~T();
    qkFree(object);
    object = nullptr;
}

// Pre-order over every node of the sector: its root ring and their descendants.
template <class F> void ForEachSectorNode(Sector* sector, F&& fn)
{
    // A null sector gives a null first node, so the loop below does not run and fn is never
    // called.
    CFWorldNode* first = sector ? sector->RootNode() : nullptr;
    // Turns the C++ callable into the plain function-and-user-pointer callback that
    // CFWorldNode::Visit takes.
    struct Walk
    {
        F* fn;
        static int32_t Visit(CFWorldNode* node, void* user)
        {
            (*static_cast<Walk*>(user)->fn)(node);
            return 1;
        }
    } walk{&fn};
    // Caps the ring walk at 65536 roots, so a sibling ring that never comes back to the first node
    // still ends.
    uint32_t guard = 0;
    for (CFWorldNode* n = first; n && guard < 0x10000; ++guard)
    {
        CFWorldNode::Visit(n, Walk::Visit, &walk, 1);
        // The root nodes form a ring through their sibling links. The walk stops on a null link or
        // on coming back to the first root.
        n = CFWorldNode::FromLink(n->NextSibling());
        if (n == first)
            break;
    }
}

// A node counts only while it is valid. Its entity class must also be of the given data type.
bool NodeIsOfType(CFWorldNode* node, uint32_t type)
{
    return node && node->IsValid() && IsOfDataType(node->EntityClass(), type);
}

// Searches the sectors in span order and returns the first match in the first sector that has one.
// The lambda ignores later matches because ForEachSectorNode cannot stop early.
CFWorldNode* FirstNodeOfType(MenuSectorSpan sectors, uint32_t type)
{
    for (uint32_t i = 0; i < sectors.count; ++i)
    {
        CFWorldNode* found = nullptr;
        ForEachSectorNode(sectors.sectors[i], [&](CFWorldNode* n) {
            if (!found && NodeIsOfType(n, type))
                found = n;
        });
        if (found)
            return found;
    }
    return nullptr;
}

// Grows either collection to the capacity that the data names. Either pointer may be null to leave
// that collection alone.
void ReserveFromData(PoolVector<MenuPage*>* pages, PoolVector<MenuSectorEntry>* sectors, int32_t value,
                     const char* what, const char* menu)
{
    // For example, -1 or 1500 only logs a warning and leaves both collections as they are.
    if (value < 0 || value > kMenuCollectionLimit)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "MenuSystem %s: %s capacity %d is outside 0..%d, nothing reserved\n", menu, what, value,
                   kMenuCollectionLimit);
        return;
    }
    // Reserve is called only to grow. A value of 0, the default when the row lacks the parameter,
    // never exceeds the capacity and so reserves nothing.
    if (pages && uint32_t(value) > pages->Capacity())
        pages->Reserve(uint32_t(value));
    if (sectors && uint32_t(value) > sectors->Capacity())
        sectors->Reserve(uint32_t(value));
}
} // namespace

// This is a linear scan by pointer identity. A null sector matches any null slot in the span.
bool MenuSectorSpan::Contains(const Sector* sector) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (sectors[i] == sector)
            return true;
    return false;
}

MenuFlowList::MenuFlowList(int32_t poolIn) : pool(poolIn)
{
    flows.SetDescriptor(GetFrameworkPoolDescriptor(GetFrameworkPoolIndex(pool)));
}

// Each flow was made by Add through NewInPool, so DeleteInPool destroys and frees each one before
// the vector's own storage is freed.
MenuFlowList::~MenuFlowList()
{
    for (MenuFlow*& flow : flows)
        DeleteInPool(flow);
    flows.Free();
}

// The flow's page vector takes the same pool as the list. If the push fails, the flow is destroyed
// and null is returned, so no flow is ever left outside the list.
MenuFlow* MenuFlowList::Add(int32_t pageId)
{
    MenuFlow* flow = NewInPool<MenuFlow>(pool);
    if (!flow)
        return nullptr;
    flow->pageId = pageId;
    flow->pages.SetDescriptor(GetFrameworkPoolDescriptor(GetFrameworkPoolIndex(pool)));
    if (!flows.PushBack(flow))
    {
        DeleteInPool(flow);
        return nullptr;
    }
    return flow;
}

// Linear search. When two flows share a page id, the one added first is returned.
MenuFlow* MenuFlowList::Find(int32_t pageId)
{
    for (MenuFlow* flow : flows)
        if (flow->pageId == pageId)
            return flow;
    return nullptr;
}

MenuPage* FindMenuPageOfNode(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    // Only the first behaviour of the overlay-set kind is checked. If it is not a MenuPage, the
    // result is null even when a later behaviour of that kind is one.
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY_SET);
    return b && b->IsA(MenuPage::ClassNameHash()) ? static_cast<MenuPage*>(b) : nullptr;
}

// The order matters here. The listener, the user record and the handler registration all exist
// before Initialise, which builds the page flow and the other parts that are handed that user
// record.
MenuSystem::MenuSystem(CFMode_World* ownerIn, Sector* const* sectors, uint32_t count, EventChannel* channelIn,
                       int32_t poolIn, const char* nameIn, int32_t priorityIn)
    : owner(ownerIn), flowList(poolIn), pool(GetFrameworkPoolIndex(poolIn)), channel(channelIn)
{
    // A null name becomes empty. A longer name is cut to 31 characters plus the terminator.
    std::snprintf(name, sizeof name, "%s", nameIn ? nameIn : "");
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    pages.SetDescriptor(desc);
    menuSectors.SetDescriptor(desc);
    defaults.Clear();
    listener = CreateEventListener(pool, kDefaultListenerCapacity);
    if (listener)
    {
        // The same listener joins each of the six channels, and null channels are skipped. The
        // destructor walks the same list to detach it.
        for (EventChannel* c : {DialogChannel, EnrolmentChannel, FrontEndChannel, FrameworkChannel,
                                TransitionChannel, channel})
            if (c)
                c->AddListener(listener, 0);
        // Every request type goes to the one static OnEvent, with this menu as the owner pointer.
        // OnEvent then sorts the requests by type id.
        listener->Subscribe<MoveSelectionRequest>(OnEvent, this);
        listener->Subscribe<SelectItemRequest>(OnEvent, this);
        listener->Subscribe<MoveToPage>(OnEvent, this);
        listener->Subscribe<ResetMenuSystem>(OnEvent, this);
        listener->Subscribe<CloseMenus>(OnEvent, this);
        listener->Subscribe<PageEnteringEvent>(OnEvent, this);
        listener->Subscribe<LeaveOnlinePages>(OnEvent, this);
        listener->Subscribe<InputModeEvent>(OnEvent, this);
    }
    // Only the low byte is kept; for example, 300 becomes 44. This byte is the key of the lock
    // requests that Start, Stop and page entry post.
    priority = uint8_t(priorityIn);
    // With item presence on, the menu begins as if no items were shown. The first top page that
    // has items then makes NotifyItemPresence post show=1.
    if (GetProjectFlags() & kProjectFlagItemPresence)
        flags |= MENU_NO_ITEMS_SHOWN;
    user = NewInPool<MenuUserRecord>(pool, pool);
    if (auto* framework = dynamic_cast<FrameworkModeBase*>(owner))
        framework->AddHandler(this);
    // A null sector array gives an empty span, whatever count says.
    const uint32_t limited = count < kFrameworkSectorLimit ? count : kFrameworkSectorLimit;
    Initialise(MenuSectorSpan{sectors, sectors ? limited : 0}, nameIn, priorityIn, poolIn);
}

MenuSystem::~MenuSystem()
{
    // Each collected page is released before the listener is detached. The parts built in the pool
    // are deleted after that.
    for (MenuPage* page : pages)
        page->Release();
    pages.Clear();
    if (listener)
    {
        for (EventChannel* c : {DialogChannel, EnrolmentChannel, FrontEndChannel, FrameworkChannel,
                                TransitionChannel, channel})
            if (c)
                c->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    DeleteInPool(pageFlow);
    DeleteInPool(highlightFollower);
    DeleteInPool(overlaySet);
    DeleteInPool(feedback);
    DeleteInPool(inputController);
    DeleteInPool(user);
    if (auto* framework = dynamic_cast<FrameworkModeBase*>(owner))
        framework->RemoveHandler(this);
    // The menu leaves the registry that Initialise's RegisterMenuSystem call put it in.
    UnregisterMenuSystem(this);
    pages.Free();
    menuSectors.Free();
    flags = 0;
}

CFEntityClass* MenuSystem::FindProperties(MenuSectorSpan sectors)
{
    CFWorldNode* found = nullptr;
    for (uint32_t i = 0; i < sectors.count; ++i)
    {
        CFWorldNode* first = nullptr;
        ForEachSectorNode(sectors.sectors[i], [&](CFWorldNode* n) {
            if (!first && NodeIsOfType(n, kMenuPropertiesType))
                first = n;
        });
        if (first)
            found = first; // the last sector with one wins
    }
    return found ? found->EntityClass() : nullptr;
}

// The pages must be loaded before ReadFlows runs, because each flow is checked against FindPage.
// The text name parameter goes unused; the name stored by the constructor is used instead.
void MenuSystem::Initialise(MenuSectorSpan sectors, const char*, int32_t priorityIn, int32_t poolIn)
{
    CFEntityClass* properties = FindProperties(sectors);
    if (GetMenuInputMode() == 2)
        SetMenuInputMode(0); // cursors are not enabled before the cursor layer says so
    CFWorldNode* context = nullptr;
    if (properties)
    {
        // The sector capacity reserves only menuSectors, and the page capacity reserves only
        // pages.
        ReserveFromData(nullptr, &menuSectors, MenuDataInt(properties, kPropSectorCapacity, 0), "sector", name);
        ReserveFromData(&pages, nullptr, MenuDataInt(properties, kPropPageCapacity, 0), "page", name);
        // Data node references are resolved relative to this node, which is the first properties
        // node in span order.
        context = FirstNodeOfType(sectors, kMenuPropertiesType);
        defaultsNode = MenuDataNode(properties, kPropDefaultsNode, context);
        // The defaults are loaded only when the referenced node really is a default-actions row.
        // If it is not, they stay as cleared by the constructor.
        if (defaultsNode && IsOfDataType(defaultsNode->EntityClass(), kDefaultActionsType))
            defaults.Initialise(defaultsNode->EntityClass());
        hiddenPage = FindMenuPageOfNode(MenuDataNode(properties, kPropHiddenPage, context));
        overlayNode = MenuDataNode(properties, kPropOverlayNode, context);
        flowsRootNode = MenuDataNode(properties, kPropFlowsRoot, context);
    }
    buttonImageListNode = FirstNodeOfType(sectors, kMenuButtonImageListType);
    // This runs before overlaySet exists, so LoadWorld's AddSectors step is skipped here. The
    // overlay set gets the same sectors through its constructor just below.
    LoadWorld(sectors);
    pageFlow = NewInPool<MenuPageFlow>(pool, kPageStackCapacity, user, channel, pool);
    overlaySet = NewInPool<MenuOverlaySet>(pool, sectors.sectors, sectors.count, &defaults, overlayNode, user,
                                          channel, pool);
    highlightFollower = NewInPool<tarsktech::framework::menu::HighlightFollower>(pool, overlaySet, channel, pool);
    feedback = NewInPool<MenuFeedbackNotifier>(pool, channel, pool);
    inputController = NewInPool<MenuInputController>(pool, channel, pool);
    // The hidden page's node is disabled and made invisible as soon as the parts are built.
    if (hiddenPage && hiddenPage->node && hiddenPage->node->IsValid())
    {
        hiddenPage->node->SetEnabled(false, true);
        hiddenPage->node->SetVisible(false, true);
    }
    ReadFlows();
    // The menu is exclusive by default, when there is no properties row or the row lacks the
    // parameter.
    const bool exclusive = properties ? MenuDataBool(properties, kPropExclusive, true) : true;
    if (!RegisterMenuSystem(this, priorityIn, exclusive, poolIn))
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "MenuSystem %s: not registered\n", name);
}

// This can run again for more sectors. Each pass handles only the sector and page entries it
// appends, from firstNew and firstPage onward, though the pause broadcast at the end reaches every
// page.
void MenuSystem::LoadWorld(MenuSectorSpan sectors)
{
    // Sector moves and page setup run with the owner pushed as the active world. It is popped at
    // the end.
    PushActiveWorld(owner);
    const uint32_t firstNew = menuSectors.Count();
    for (uint32_t i = 0; i < sectors.count; ++i)
    {
        Sector* s = sectors.sectors[i];
        // A sector is skipped if it is null, already taken, or its class is not a menu sector, so
        // a duplicate in the span is taken only once.
        if (!s || FindSectorEntry(s) || !IsOfDataType(s->entityClass, kMenuSectorType))
            continue;
        // With ownMode (the default true), only sectors already in the owner's world are taken.
        // With false, only sectors from other worlds are taken, and those are moved into the owner
        // below.
        const bool ownMode = MenuDataBool(s->entityClass, kSectorOwnMode, true);
        if ((s->world == owner) != ownMode)
            continue;
        // A sector that cannot be recorded is left untouched and is not marked as required.
        if (!menuSectors.PushBack(MenuSectorEntry{s, s->entityClass, s->world}))
            continue;
        s->SetRequired(1, 0);
        s->flags |= kMenuSectorFlags;
        s->RefreshBucketFlags();
    }
    // The owner that was recorded at PushBack time stays in the entry. ReleaseWorld uses it to
    // give these sectors back.
    for (uint32_t i = firstNew; i < menuSectors.Count(); ++i)
        if (menuSectors[i].sector->world != owner)
            menuSectors[i].sector->MoveToMode(owner, nullptr, nullptr);

    const uint32_t firstPage = pages.Count();
    for (uint32_t i = firstNew; i < menuSectors.Count(); ++i)
        ForEachSectorNode(menuSectors[i].sector, [&](CFWorldNode* n) {
            if (!NodeIsOfType(n, kMenuPageType))
                return;
            MenuPage* page = FindMenuPageOfNode(n);
            if (!page)
                return;
            // Pages without an id bind their data first. A page whose id is still 0 after binding
            // is never collected.
            if (!page->pageId)
                page->BindData();
            if (page->pageId)
                pages.PushBack(page);
        });

    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    for (uint32_t i = firstPage; i < pages.Count(); ++i)
    {
        MenuPage* page = pages[i];
        // Each new page is set up in this order: initialise it, merge the default slots into its
        // data, prepare its items, expand its item loops, then run its load list.
        if (!sectors.Contains(page->node->NodeSector()))
            continue;
        page->Initialise(this, user, channel, nullptr, pool);
        MergeMenuSlots(page->Data(), kMenuPageSlots, kMenuPageSlotCount, &defaults, page->node, desc);
        page->PrepareItems(&defaults);
        tarsktech::framework::menu::ExpandPageItemLoops(page);
        page->RunList(kPageLoadList);
    }
    // Each new sector gets its four default slots merged in and then runs its first slot's list.
    // Start later runs the second slot's list and Stop the third.
    for (uint32_t i = firstNew; i < menuSectors.Count(); ++i)
    {
        const MenuSectorEntry& entry = menuSectors[i];
        if (!sectors.Contains(entry.sector))
            continue;
        MergeMenuSlots(entry.data, kMenuSectorSlots, 4, &defaults, nullptr, desc);
        RunSectorList(entry, kMenuSectorSlots[0].list);
    }
    // The pause state is broadcast to every page, old and new, so new pages start in step with the
    // menu.
    if (overlaySet)
        overlaySet->AddSectors(sectors.sectors, sectors.count);
    for (MenuPage* page : pages)
        page->Broadcast(flags & MENU_PAUSED);
    PopActiveWorld();
}

// Visits each node under the flows root. Flows and entries that name a page id FindPage cannot
// resolve are logged and skipped, and that includes ids 0 and 1.
void MenuSystem::ReadFlows()
{
    if (!flowsRootNode)
        return;
    CFWorldNode::Visit(
        flowsRootNode,
        [](CFWorldNode* n, void* self) -> int32_t {
            auto* menu = static_cast<MenuSystem*>(self);
            if (!NodeIsOfType(n, kMenuFlowType))
                return 1;
            const int32_t pageId = MenuDataInt(n->EntityClass(), kFlowPageId, 0);
            if (!menu->FindPage(pageId))
            {
                qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                           "MenuSystem %s: a menu flow for page id %d, which no page has, is skipped\n", menu->name,
                           pageId);
                return 1;
            }
            // A second flow for the same page is still added, but Find only ever returns the first
            // one.
            MenuFlow* flow = menu->flowList.Add(pageId);
            if (!flow)
                return 1;
            // Only the flow node's children of the flow-entry type are read. Their page ids keep
            // child order and become the stacking order in Start.
            ForEachChildNode(n, [&](CFWorldNode* child) {
                if (!NodeIsOfType(child, kMenuFlowEntryType))
                    return;
                const int32_t id = MenuDataInt(child->EntityClass(), kFlowEntryPage, 0);
                if (!menu->FindPage(id))
                {
                    qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                               "MenuSystem %s: the flow of page %d names page id %d, which no page has; skipped\n",
                               menu->name, pageId, id);
                    return;
                }
                flow->pages.PushBack(id);
            });
            return 1;
        },
        this, 1);
}

// Without a user record, no list runs.
void MenuSystem::RunSectorList(const MenuSectorEntry& entry, uint32_t listHash)
{
    if (user)
        user->RunList(MenuActionList(entry.data, listHash), nullptr, nullptr);
}

const MenuSectorEntry* MenuSystem::FindSectorEntry(const Sector* sector) const
{
    for (const MenuSectorEntry& e : menuSectors)
        if (e.sector == sector)
            return &e;
    return nullptr;
}

// Only sectors whose recorded owner is this mode are moved back. One that cannot be recorded in
// released is neither moved back nor dropped.
void MenuSystem::ReleaseWorld(CFMode_World* mode)
{
    // Every sector given back is collected, however many there are: a page left behind would outlive
    // its world.
    PoolVector<Sector*> released(GetFrameworkPoolDescriptor(pool));
    for (const MenuSectorEntry& e : menuSectors)
        if (e.owner == mode && released.PushBack(e.sector))
            e.sector->MoveToMode(mode, nullptr, nullptr);
    const MenuSectorSpan span{released.begin(), released.Count()};
    // This walks backwards so that Erase does not shift entries not yet visited. Each page is
    // forgotten by the page flow before it is released.
    for (uint32_t i = pages.Count(); i-- > 0;)
    {
        MenuPage* page = pages[i];
        if (!page->node || !page->node->IsValid() || !span.Contains(page->node->NodeSector()))
            continue;
        if (pageFlow)
            pageFlow->Forget(page);
        page->Release();
        pages.Erase(i);
    }
    // Lists still running from any of the sector's slots are cancelled before the entry goes.
    // After that, the overlay set and the input controller drop what they hold from these sectors.
    for (uint32_t i = menuSectors.Count(); i-- > 0;)
    {
        if (!span.Contains(menuSectors[i].sector))
            continue;
        for (const MenuEventSlot& slot : kMenuSectorSlots)
            if (user)
                user->CancelList(MenuActionList(menuSectors[i].data, slot.list));
        menuSectors.Erase(i);
    }
    if (overlaySet)
        overlaySet->RemoveSectors(span.sectors, span.count);
    if (inputController)
        inputController->DropItems(span.sectors, span.count);
}

// Runs once per frame: it steps the user record, the page flow, the overlays and the highlight,
// routes input, then checks item presence and any pending release.
void MenuSystem::Update(CUser* const* localUsers, int32_t routeInput)
{
    if (user)
    {
        // The menu's user record is made current only while it steps, and the previous record is
        // put back afterwards.
        UserRecord* const saved = CurrentUser;
        CurrentUser = user;
        user->Step();
        CurrentUser = saved;
    }
    if (pageFlow && inputController)
        pageFlow->Update(GetMenuInputMode());
    if (overlaySet)
        overlaySet->Update();
    if (highlightFollower)
        highlightFollower->Update();
    // Input is routed only when the menu is not paused, no system overlay is up, and the caller
    // asks for it. The controller's answer becomes the new input mode.
    if (!IsPaused() && !IsSystemOverlayActive() && routeInput && pageFlow && inputController)
        SetMenuInputMode(inputController->Update(localUsers, GetTopPage(), pageFlow->IsReady(), GetMenuInputMode()));
    if (GetProjectFlags() & kProjectFlagItemPresence)
        NotifyItemPresence();
    ReleaseExclusive();
}

// A missing controller or page flow makes the menu not ready.
bool MenuSystem::IsPageReady() const
{
    return inputController && inputController->IsDelayOver() && pageFlow && pageFlow->IsReady();
}

bool MenuSystem::IsInputReady() const
{
    return inputController && inputController->IsInputReady();
}

// A running menu is always active. A stopped one stays active only while its page flow is not yet
// ready, and never when there is no page flow.
bool MenuSystem::IsActive() const
{
    if (stopped)
        return pageFlow && !pageFlow->IsReady();
    return true;
}

MenuPage* MenuSystem::GetTopPage() const
{
    return pageFlow ? pageFlow->Top() : nullptr;
}

// Ids 0 and 1 never resolve to a page, whatever ids the pages carry.
MenuPage* MenuSystem::FindPage(int32_t pageId) const
{
    if (pageId == 0 || pageId == 1)
        return nullptr;
    for (MenuPage* page : pages)
        if (page->pageId == pageId)
            return page;
    return nullptr;
}

// Only a local user's highlighted item is consulted, and only for link indices 0 to 3. Otherwise
// the top page's own link is used.
MenuPage* MenuSystem::ResolveLink(int32_t linkIndex, CUser* user)
{
    MenuPage* top = GetTopPage();
    if (!top)
        return nullptr;
    // A local user's highlighted item links first; its row begins with the same four link ids as a page's.
    MenuItem* item = AsLocalUser(user) ? top->HighlightedItem() : nullptr;
    if (item && linkIndex >= 0 && linkIndex < 4)
        if (MenuPage* linked = FindPage(MenuDataInt(item->Data(), tarsktech::framework::menu::kPageLinkParams[linkIndex], 0)))
            return linked;
    const int32_t id = top->LinkId(linkIndex);
    MenuPage* found = FindPage(id);
    // Link id 1 and every index other than 0 return whatever FindPage gave, null included. Only an
    // unresolved link 0 falls back to walking the stack.
    if (found || id == 1 || linkIndex != 0)
        return found;
    // The fallback returns the page below the topmost non-online page. For stack [A, B, O] with
    // only O online, this returns A. If the first non-online page found is at the bottom, the
    // result is null.
    const PoolVector<MenuPage*>& stack = pageFlow->stack;
    for (uint32_t i = stack.Count(); i-- > 0;)
        if (!IsOnlinePage(stack[i]))
            return i ? stack[i - 1] : nullptr;
    return nullptr;
}

// An unchanged state returns early, so pages only hear real changes.
void MenuSystem::SetPaused(uint8_t paused)
{
    if (uint8_t(flags & MENU_PAUSED) == (paused ? MENU_PAUSED : 0))
        return;
    if (paused)
        flags |= MENU_PAUSED;
    else
        flags &= uint8_t(~MENU_PAUSED);
    for (MenuPage* page : pages)
        page->Broadcast(paused ? 1 : 0);
}

void MenuSystem::NotifyItemPresence()
{
    if (!GetTopPage())
        return;
    MenuPage* top = GetTopPage();
    const bool hasItems = top->items && top->items->Count() > 0;
    // MENU_NO_ITEMS_SHOWN mirrors the last cursor request sent. For example, when the flag is set
    // and the top page has 3 items, the flag is cleared and show=1 is posted; when nothing has
    // changed, nothing is posted.
    if (((flags & MENU_NO_ITEMS_SHOWN) != 0) == !hasItems)
        return;
    if (hasItems)
        flags &= uint8_t(~MENU_NO_ITEMS_SHOWN);
    else
        flags |= MENU_NO_ITEMS_SHOWN;
    CursorShowRequest e;
    e.show = hasItems ? 1 : 0;
    PostIfChannel(CursorChannel, e);
}

// Ignored unless the menu is stopped and has a page flow. An unknown page id is logged and changes
// nothing.
void MenuSystem::Start(int32_t pageId, CUser* userIn)
{
    if (!stopped || !pageFlow)
        return;
    CUser* acting = AsLocalUser(userIn);
    MenuPage* page = FindPage(pageId);
    if (!page)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "MenuSystem %s: Start with unknown page id %d ignored\n",
                   name, pageId);
        return;
    }
    // Pushes a lock keyed by the menu's priority. Stop pops it with the same key.
    LockRequestPushed pushed;
    pushed.key = priority;
    PostIfChannel(UserChannel, pushed);
    int32_t flowApplied = 0;
    // The flow's pages are pushed in order under the start page. Pages that are missing or already
    // stacked are skipped, and so is every page while the top page is active. flowApplied becomes
    // 1 even if nothing was pushed.
    if (MenuFlow* flow = flowList.Find(pageId))
    {
        for (int32_t id : flow->pages)
        {
            MenuPage* p = FindPage(id);
            MenuPage* top = pageFlow->Top();
            if (!p || pageFlow->IsOnStack(p) || (top && top->state == kPageActive))
                continue;
            pageFlow->stack.PushBack(p);
            p->OnStacked(0);
        }
        flowApplied = 1;
    }
    // An empty stack pushes the page. A page already on top is flagged as such. A page deeper in
    // the stack is moved to without a push.
    int32_t push = 1;
    int32_t alreadyTop = 0;
    if (MenuPage* top = pageFlow->Top())
    {
        if (top == page)
            alreadyTop = 1;
        else
            push = pageFlow->IsOnStack(page) ? 0 : 1;
    }
    pageFlow->MoveTo(page, push, acting, 0, alreadyTop, flowApplied);
    startPageId = pageId;
    startListRunning = 0;
    // The sector's start list runs only when the start page's sector is taken. startListRunning
    // records this so Stop runs the matching stop list.
    if (const MenuSectorEntry* entry = page->node ? FindSectorEntry(page->node->NodeSector()) : nullptr)
    {
        RunSectorList(*entry, kMenuSectorSlots[1].list);
        startListRunning = 1;
    }
    for (MenuPage* p : pages)
        p->OnMenuStarted();
    MenuSystemStartedEvent started;
    PostIfChannel(channel, started);
    stopped = 0;
    SetMenuSystemActive(this, true);
    ReevaluateMenuSystems();
    // Clearing the pending release keeps a quick restart from being deactivated by
    // ReleaseExclusive.
    flags &= uint8_t(~MENU_RELEASE_PENDING);
}

// Mode 1 closes every page; any other mode leaves them. A menu that is already stopped ignores the
// call.
void MenuSystem::Stop(int32_t mode)
{
    if (stopped)
        return;
    if (pageFlow)
    {
        if (mode == 1)
            pageFlow->CloseAll();
        else
            pageFlow->LeaveAll();
    }
    if (startListRunning)
    {
        MenuPage* start = FindPage(startPageId);
        if (const MenuSectorEntry* entry =
                start && start->node ? FindSectorEntry(start->node->NodeSector()) : nullptr)
            RunSectorList(*entry, kMenuSectorSlots[2].list);
        startListRunning = 0;
    }
    for (MenuPage* p : pages)
        p->OnMenuStopped();
    MenuSystemStoppedEvent stoppedEvent;
    PostIfChannel(channel, stoppedEvent);
    stopped = 1;
    LockRequestPopped popped;
    popped.key = priority;
    PostIfChannel(UserChannel, popped);
    if ((GetProjectFlags() & kProjectFlagItemPresence) && !(flags & MENU_NO_ITEMS_SHOWN))
    {
        flags |= MENU_NO_ITEMS_SHOWN;
        CursorShowRequest e;
        e.show = 0;
        PostIfChannel(CursorChannel, e);
    }
    // Deactivation waits for ReleaseExclusive, which Update calls each frame, so the closing
    // transition can finish first.
    flags |= MENU_RELEASE_PENDING;
}

// Needs all of these: a pending release, a stopped menu, a controller whose delay is over, and a
// page flow that is ready. Then the menu is marked inactive and the menu systems are reevaluated.
void MenuSystem::ReleaseExclusive()
{
    if (!(flags & MENU_RELEASE_PENDING) || !stopped || !inputController || !inputController->IsDelayOver() ||
        !pageFlow || !pageFlow->IsReady())
        return;
    SetMenuSystemActive(this, false);
    ReevaluateMenuSystems();
    flags &= uint8_t(~MENU_RELEASE_PENDING);
}

// Works whether or not the menu is started. An unknown page is logged and ignored, and only then
// are the online session ended and cancelled and every page closed.
void MenuSystem::Reset(int32_t pageId)
{
    if (!pageFlow)
        return;
    MenuPage* page = FindPage(pageId);
    if (!page)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "MenuSystem %s: Reset to unknown page id %d ignored\n",
                   name, pageId);
        return;
    }
    qOnlineEndSession();
    qOnlineCancelSession();
    pageFlow->CloseAll();
    pageFlow->request = MenuPageFlow::Request{page, 1, 0, 0, nullptr};
    // While the page flow is busy, only the stored request stays, and the move is left to the
    // flow.
    if (!pageFlow->IsIdle())
        return;
    // With an empty stack, a popup target starts no move.
    if (pageFlow->stack.Empty())
    {
        if (page->IsPopup())
            return;
    }
    else
    {
        MenuPage* top = pageFlow->Top();
        if (top->pageId == page->pageId || pageFlow->IsOnStack(page))
            return;
        // A popup on top is exited and moved to the closing list before a non-popup target
        // replaces it. Whatever page is then on top exits, with argument 1 only when the target is
        // a popup.
        if (top->IsPopup() && !page->IsPopup())
        {
            top->Exit(0);
            pageFlow->stack.Erase(pageFlow->stack.Count() - 1);
            pageFlow->closing.PushBack(top);
        }
        if (MenuPage* t = pageFlow->Top())
        {
            t->Exit(page->IsPopup() ? 1 : 0);
            pageFlow->pageChange.Restart();
            t->LeaveForward();
        }
    }
    pageFlow->AnnounceMove();
    pageFlow->moveFlags |= MOVE_IN_PROGRESS;
}

// A stopped menu starts at the page instead of moving. A running one pushes the page only if it is
// not already on the stack.
void MenuSystem::OnMoveToPage(int32_t pageId, CUser* userIn, int32_t replace)
{
    CUser* acting = AsLocalUser(userIn);
    MenuPage* page = FindPage(pageId);
    if (!page)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "MenuSystem %s: MoveToPage to unknown page id %d ignored\n", name, pageId);
        return;
    }
    if (stopped)
    {
        Start(pageId, acting);
        return;
    }
    if (pageFlow)
        pageFlow->MoveTo(page, pageFlow->IsOnStack(page) ? 0 : 1, acting, 1, replace, 0);
}

// The static callback that every subscription shares. Owner is the MenuSystem that passed itself
// to Subscribe in the constructor.
void MenuSystem::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* menu = static_cast<MenuSystem*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == MoveToPage::TypeId())
    {
        const auto* e = static_cast<const MoveToPage*>(event);
        menu->OnMoveToPage(e->pageId, e->user, e->replace);
    }
    else if (type == ResetMenuSystem::TypeId())
        menu->Reset(static_cast<const ResetMenuSystem*>(event)->pageId);
    else if (type == CloseMenus::TypeId())
        menu->Stop(static_cast<const CloseMenus*>(event)->value);
    else if (type == PageEnteringEvent::TypeId())
    {
        const auto* e = static_cast<const PageEnteringEvent*>(event);
        if (!e->page)
            return;
        qkLog("MenuSystem %s: page %d entered\n", menu->name, e->page->pageId);
        CFEntityClass* data = e->page->Data();
        // On page entry, a lock set for the entering user is posted, with the page's announce
        // value and the menu's priority as key. An entry dialog is requested only when the page
        // asks for one and a user is given.
        LockRequestSet set;
        set.target = e->user;
        set.mode = MenuDataInt(data, kPageAnnounceParam, 0);
        set.key = menu->priority;
        PostIfChannel(UserChannel, set);
        if (MenuDataBool(data, kPageDialogOnEntryParam, false) && e->user)
        {
            PageDialogRequestEvent dialog;
            dialog.user = e->user;
            dialog.dialogId = MenuDataInt(data, kPageDialogIdParam, 0);
            PostIfChannel(OnlineChannel, dialog);
        }
    }
    else if (type == LeaveOnlinePages::TypeId())
    {
        MenuPageFlow* flow = menu->pageFlow;
        // A stack of fewer than two pages, or one with no page below the online ones, is left
        // alone.
        if (!flow || flow->stack.Count() < 2)
            return;
        MenuPage* below = flow->FirstBelowOnline();
        if (!below)
            return;
        flow->request = MenuPageFlow::Request{below, 0, 0, 0, nullptr};
        flow->BeginMove(0, 1, 0, 0);
    }
    else if (type == InputModeEvent::TypeId())
    {
        const int32_t mode = static_cast<const InputModeEvent*>(event)->mode;
        // Mode 2 is never applied from this event; any other mode is set directly.
        if (mode != 2)
            SetMenuInputMode(mode);
    }
    else if (type == MoveSelectionRequest::TypeId())
    {
        const auto* e = static_cast<const MoveSelectionRequest*>(event);
        // A highlight move needs both a top page and a user.
        if (MenuPage* top = menu->GetTopPage())
            if (e->user)
                top->MoveHighlight(e->direction, e->user);
    }
    else if (type == SelectItemRequest::TypeId())
    {
        const auto* e = static_cast<const SelectItemRequest*>(event);
        MenuPage* top = menu->GetTopPage();
        auto* item = static_cast<MenuItem*>(e->item);
        // The item must be one of the top page's: the event's pointer is not trusted further.
        if (!top || !top->items || !top->items->Contains(item))
            return;
        // A local user highlights with no direction. With no user at all, the item is highlighted
        // directly only in input mode 0, and a user that is not local changes nothing.
        if (AsLocalUser(e->user))
            top->items->SetHighlighted(item, e->user, kDirectionNone);
        else if (!e->user && GetMenuInputMode() == 0)
            top->items->SetHighlightedDirect(item);
    }
}
