// The cursor set and the OS cursor.
#include "framework/cursor/CursorSet.h"

#include <new>

#include "app/support/ValueFilter.h"
#include "behaviours/CFBehaviourController.h"
#include "display/qdDisplayState.h"
#include "framework/cursor/CCursor.h"
#include "framework/cursor/CursorNodeTable.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/FrameworkRegistration.h"
#include "framework/user/UserLockMonitor.h"
#include "framework/user/UserManager.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkWindow.h"
#include "platform/plCursor.h"
#include "registry/ReflectedParam.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace
{
// Parameters of "Framework_Controller_Properties" in order.
constexpr uint32_t kCursorsEnabled = 0xD32A9CF7;
constexpr uint32_t kCursorSpeed = 0xE65D78BA;
constexpr uint32_t kCursorSourceNode = 0x4A5C843Eu;
constexpr uint32_t kCursorNodesParent = 0xA88E991Fu;
constexpr uint32_t kCursorImagesNode = 0xA1FA1B97u;
constexpr uint32_t kFiltersEnabled = 0x95C2D1D9;
constexpr uint32_t kFilterKind = 0x786389AF;
constexpr uint32_t kFilterReals[8] = {0xB158D092, 0xFD41E542, 0xABD023B0, 0x438322EA,
                                      0x6AB72097, 0x0FD307EC, 0x11FC552C, 0x8D5B8291};
constexpr uint32_t kFilterSamples = 0xC2BC73AD;

EventChannel** const kSetChannels[] = {&CursorChannel, &UserChannel, &ControllerChannel};

// A parameter is found only when the block and its value exist and its size, if nonzero, is at
// least size; a zero size is accepted.
const void* csParam(CFEntityClass* block, uint32_t hash, size_t size)
{
    ReflectedParam p = {};
    if (!block || !block->FindParam(hash, &p) || !p.value || (p.Size() && p.Size() < size))
        return nullptr;
    return p.Element();
}
// Only a stored byte of exactly 1 reads as true and any other stored value reads false; the
// fallback applies only when the parameter is missing or too small.
bool csReadBool(CFEntityClass* block, uint32_t hash, bool fallback)
{
    const void* v = csParam(block, hash, 1);
    return v ? *static_cast<const uint8_t*>(v) == 1 : fallback;
}
int32_t csReadInt(CFEntityClass* block, uint32_t hash, int32_t fallback)
{
    const void* v = csParam(block, hash, 4);
    return v ? *static_cast<const int32_t*>(v) : fallback;
}
float csReadFloat(CFEntityClass* block, uint32_t hash, float fallback)
{
    const void* v = csParam(block, hash, 4);
    return v ? *static_cast<const float*>(v) : fallback;
}

// All eight reals are read with their defaults whatever the kind, and each kind uses its own
// slice: 0 the first, 1 the second and third, 2 the last five, 3 only the sample count (default
// 10). Other kinds give null.
ValueFilter* csMakeFilter(CFEntityClass* p, int32_t kind)
{
    float r[8];
    const float defaults[8] = {0.4f, 0.4f, 0.25f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f};
    for (int i = 0; i < 8; ++i)
        r[i] = csReadFloat(p, kFilterReals[i], defaults[i]);
    switch (kind)
    {
    case 0:
    {
        AlphaBetaFilter* f = new AlphaBetaFilter();
        f->SetParameters(r[0], 0.0f, 0.0f, 0.0f, 0.0f);
        return f;
    }
    case 1:
    {
        JitterPredictFilter* f = new JitterPredictFilter();
        f->SetParameters(r[1], r[2], 0.0f, 0.0f, 0.0f);
        return f;
    }
    case 2:
    {
        DoubleExponentialFilter* f = new DoubleExponentialFilter();
        f->SetParameters(r[3], r[4], r[5], r[6], r[7]);
        return f;
    }
    case 3:
    {
        MovingAverageFilter* f = new MovingAverageFilter();
        f->SetWindow(csReadInt(p, kFilterSamples, 10));
        return f;
    }
    default:
        return nullptr;
    }
}

// Visits every non-null cursor slot of every entry, capping each entry at kCursorEntryCapacity,
// and passes the slot index within its entry, which indexes the per-slot show and target arrays.
template <class F> void csEachCursor(CursorSet* set, F f)
{
    for (uint32_t e = 0; e < set->entryCount; ++e)
        for (uint32_t c = 0; c < set->entries[e].count && c < kCursorEntryCapacity; ++c)
            if (CCursor* cursor = set->entries[e].cursors[c])
                f(cursor, c);
}

void csShowRequest(const FrameworkEvent* e, void* owner)
{
    static_cast<CursorSet*>(owner)->OnShowRequest(static_cast<const CursorShowRequest*>(e)->show);
}

void csPadStates(const FrameworkEvent* e, void* owner)
{
    const int32_t* states = static_cast<const int32_t*>(static_cast<const PadStatesChanged*>(e)->padStates);
    CursorSet* set = static_cast<CursorSet*>(owner);
    csEachCursor(set,
                 [&](CCursor* cursor, uint32_t)
                 {
                     // Only the first pad state decides: nonzero marks every cursor pad-usable,
                     // while zero or a null array clears the bit; each cursor's nodes are
                     // refreshed either way.
                     if (states && states[0] != 0)
                         cursor->state |= CURSOR_PAD_USABLE;
                     else
                         cursor->state &= uint8_t(~CURSOR_PAD_USABLE);
                     set->RefreshNodes(cursor);
                 });
}

void csFocus(const FrameworkEvent* e, void* owner)
{
    const auto* focus = static_cast<const CursorFocusEvent*>(e);
    if (CursorNodeSink* nodes = static_cast<CursorSet*>(owner)->nodes)
        nodes->OnFocus(focus->user, focus->kind);
}

void csAssigned(const FrameworkEvent* e, void* owner)
{
    CUser* user = static_cast<const CursorsAssignedToUser*>(e)->user;
    csEachCursor(static_cast<CursorSet*>(owner), [&](CCursor* cursor, uint32_t) { cursor->user = user; });
}

void csLockChanged(const FrameworkEvent*, void* owner)
{
    CursorSet* set = static_cast<CursorSet*>(owner);
    LockedUsers locked;
    QueryLockedUsers query;
    query.result = &locked;
    PostIfChannel(UserChannel, query);
    // Clears the lock bit on every cursor and refreshes its nodes.
    csEachCursor(set,
                 [&](CCursor* cursor, uint32_t)
                 {
                     cursor->state &= uint8_t(~CURSOR_LOCK_BIT);
                     set->RefreshNodes(cursor);
                 });
}

bool g_frameworkCursorsVisible = false;
bool g_visibilityKnown = false;
SystemCursorSource g_source = {};

// Each check uses the installed source's function when it has one, else the window and display
// state.
bool scHasWindow()
{
    if (g_source.hasWindow)
        return g_source.hasWindow();
    const qkWindowState* w = qkGetWindowState();
    return w && w->window && w->windowExists;
}
bool scWindowed()
{
    return g_source.windowed ? g_source.windowed() : (qdDisplay.flags & QD_DISPLAY_WINDOWED) != 0;
}
bool scPointerInside()
{
    if (g_source.pointerInside)
        return g_source.pointerInside();
    const plWindowHandle window = qkGetWindowState()->window;
    int32_t x = 0, y = 0;
    plRect client;
    if (!plCursorGetClientPosition(window, &x, &y) || !plWindowGetClientRect(window, &client))
        return false;
    // The client rectangle is half-open: a pointer on the right or bottom edge counts as outside.
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

CursorSet* csBuildForManager(CFEntityClass* properties, CFWorldNode* propertiesNode)
{
    // Returns null when cursors are disabled or the set can't be made.
    if (!csReadBool(properties, kCursorsEnabled, false))
        return nullptr;
    CursorSet* set = NewFrameworkObject<CursorSet>(kPoolUsers);
    if (set)
        set->Build(properties, propertiesNode);
    return set;
}
void csUpdateForManager(CursorSet* set)
{
    set->Update();
}
void csDestroyForManager(CursorSet* set)
{
    DeleteFrameworkObject(set);
}
void csBootLoadFrame()
{
    UpdateSystemCursor(nullptr);
}
const CursorEntry* csFirstEntry(CursorSet* set)
{
    return set->entryCount ? &set->entries[0] : nullptr;
}
} // namespace

// Every slot starts with a zero show count and the show flag set. Null channels are skipped, and
// without a listener the set subscribes to nothing.
CursorSet::CursorSet()
{
    for (uint32_t i = 0; i < kCursorEntryCapacity; ++i)
    {
        showCounts[i] = 0;
        showFlags[i] = CURSOR_SHOW_FLAG;
    }
    listener = CreateEventListener(kPoolUsers, 5);
    if (!listener)
        return;
    for (EventChannel** c : kSetChannels)
        if (*c)
            (*c)->AddListener(listener, 0);
    listener->Subscribe<PadStatesChanged>(csPadStates, this);
    listener->Subscribe<CursorShowRequest>(csShowRequest, this);
    listener->Subscribe<CursorsAssignedToUser>(csAssigned, this);
    listener->Subscribe<UserLockChanged>(csLockChanged, this);
    listener->Subscribe<CursorFocusEvent>(csFocus, this);
}

// Releases every held cursor before deleting the node table, then detaches the listener from each
// non-null channel and frees the filters.
CursorSet::~CursorSet()
{
    csEachCursor(this, [](CCursor* cursor, uint32_t) { cursor->Release(); });
    entryCount = 0;
    delete nodes;
    if (listener)
    {
        for (EventChannel** c : kSetChannels)
            if (*c)
                (*c)->RemoveListener(listener);
        DestroyEventListener(listener);
    }
    for (ValueFilter*& f : filters)
    {
        delete f;
        f = nullptr;
    }
}

// Returns at once when cursors are disabled, leaving the set empty. The source is used only when
// the node's first controller behaviour is a CFBehaviourController; otherwise the cursor gets a
// null source.
void CursorSet::Build(CFEntityClass* properties, CFWorldNode* propertiesNode)
{
    if (!csReadBool(properties, kCursorsEnabled, false))
        return;
    CFWorldNode* sourceNode = MenuDataNode(properties, kCursorSourceNode, propertiesNode);
    CFBehaviour* sourceBehaviour = sourceNode ? sourceNode->FirstBehaviourOfKind(BK_CONTROLLER) : nullptr;
    auto* source = sourceBehaviour && sourceBehaviour->IsA(CFBehaviourController::ClassNameHash())
                       ? static_cast<CFBehaviourController*>(sourceBehaviour)
                       : nullptr;
    // One entry with one cursor, for the first user.
    if (entryCount < kCursorEntryCapacity)
    {
        // The entry is taken even if no cursor can be made, leaving it with count 0.
        CursorEntry& entry = entries[entryCount++];
        if (CCursor* cursor = CreateFrameworkCursor())
        {
            cursor->user = GetUserByIndex(0);
            cursor->index = 0;
            cursor->speed = csReadFloat(properties, kCursorSpeed, 7.0f);
            cursor->source = source ? source->PadController(0) : nullptr;
            entry.cursors[entry.count++] = cursor;
        }
    }
    const uint16_t projectFlags = GetProjectFlags();
    // A hide request goes out on the cursor channel, which this set's listener subscribes to, when
    // flag 0x100 is set or 0x200 is clear.
    if ((projectFlags & 0x100) || !(projectFlags & 0x200))
    {
        CursorShowRequest hide;
        hide.show = 0;
        PostIfChannel(CursorChannel, hide);
    }
    // The cursors share the set's two filters; if either one fails, no cursor gets a filter and
    // whichever was made stays in filters for the destructor.
    if (MakeCursorFilters(properties, &filters[0], &filters[1]))
        csEachCursor(this,
                     [&](CCursor* cursor, uint32_t)
                     {
                         cursor->filters[0] = filters[0];
                         cursor->filters[1] = filters[1];
                     });
    // The node table binds only the first entry's cursors; nodes is set even when the allocation
    // fails, which leaves it null.
    if (CFWorldNode* parent = MenuDataNode(properties, kCursorNodesParent, propertiesNode))
    {
        auto* table =
            new (std::nothrow) CursorNodeTable(parent, MenuDataNode(properties, kCursorImagesNode, propertiesNode));
        if (table && entryCount)
            table->Bind(entries[0].cursors, entries[0].count);
        nodes = table;
    }
    // Records each cursor's shown state without refreshing nodes, so the first Update refreshes
    // them only on a later change.
    Refresh(false);
}

// Both outputs start null; with filters off the answer is false, and otherwise the kind (default
// 1) builds one filter per axis.
bool MakeCursorFilters(CFEntityClass* properties, ValueFilter** x, ValueFilter** y)
{
    *x = *y = nullptr;
    if (!csReadBool(properties, kFiltersEnabled, true))
        return false;
    const int32_t kind = csReadInt(properties, kFilterKind, 1);
    *x = csMakeFilter(properties, kind);
    *y = csMakeFilter(properties, kind);
    return *x && *y;
}

// Counts are per slot: show 1 adds one, any other value removes one, and the cursor is shown only
// while the count is above 0. Example: from 0, hide, hide, show leaves -1, so the cursor stays
// hidden.
void CursorSet::OnShowRequest(int32_t show)
{
    csEachCursor(this,
                 [&](CCursor* cursor, uint32_t i)
                 {
                     if (show == 1)
                     {
                         if (++showCounts[i] > 0)
                         {
                             showFlags[i] |= CURSOR_SHOW_FLAG;
                             cursor->state |= CURSOR_SHOWN;
                         }
                     }
                     else if (--showCounts[i] < 1)
                     {
                         showFlags[i] &= uint8_t(~CURSOR_SHOW_FLAG);
                         cursor->state &= uint8_t(~CURSOR_SHOWN);
                     }
                 });
}

// Passes shown as 1 or 0, a fixed 1, and the cursor's lock bit as the node's three refresh values.
void CursorSet::RefreshNodes(CCursor* cursor)
{
    if (nodes)
        nodes->Refresh(cursor, cursor->IsShown() ? 1 : 0, 1, cursor->state & CURSOR_LOCK_BIT);
}

// Per slot, this forwards a changed frame target unless bit 0 of the frame flag is set, which
// Update sets after each frame. It then clears the shown bit if the show flag was dropped and
// compares shown against the last seen state.
void CursorSet::Refresh(bool refreshNodes)
{
    bool differed = false;
    csEachCursor(this,
                 [&](CCursor* cursor, uint32_t i)
                 {
                     if (cursor->frameTarget != rememberedTargets[i] && !(cursor->frameFlag & 0x1))
                     {
                         if (nodes)
                             nodes->SetTarget(cursor, cursor->frameTarget);
                         rememberedTargets[i] = cursor->frameTarget;
                     }
                     if (!(showFlags[i] & CURSOR_SHOW_FLAG))
                         cursor->state &= uint8_t(~CURSOR_SHOWN);
                     const bool shown = cursor->IsShown();
                     // differed stays true once any cursor changes, so every later cursor in the
                     // walk is refreshed too.
                     differed = differed || shown != ((showFlags[i] & CURSOR_SHOWN_SEEN) != 0);
                     if (shown)
                         showFlags[i] |= CURSOR_SHOWN_SEEN;
                     else
                         showFlags[i] &= uint8_t(~CURSOR_SHOWN_SEEN);
                     if (differed && refreshNodes)
                     {
                         RefreshNodes(cursor);
                         // A hidden cursor forgets its target, so the same target can be forwarded
                         // again when it shows.
                         if (!shown)
                             rememberedTargets[i] = 0;
                     }
                 });
}

// Order matters: targets and shown states are pushed to the nodes, the nodes follow their cursors,
// and then each cursor's frame target is cleared and flag bit 0 set before the OS cursor is
// updated.
void CursorSet::Update()
{
    Refresh(true);
    if (nodes)
        nodes->Update();
    csEachCursor(this,
                 [](CCursor* cursor, uint32_t)
                 {
                     cursor->frameTarget = 0;
                     cursor->frameFlag |= 0x1;
                 });
    UpdateSystemCursor(this);
}

void UpdateSystemCursor(CursorSet* set)
{
    // Without a window nothing changes, not even the remembered visibility.
    if (!scHasWindow())
        return;
    const plWindowHandle window = qkGetWindowState()->window;
    bool osShown = false;
    // Windowed, the OS pointer is unclipped and shown only while it is outside the client area;
    // fullscreen clips it to the window and keeps it hidden.
    if (scWindowed())
    {
        plCursorClipToWindow(window, false);
        osShown = !scPointerInside();
    }
    else
        plCursorClipToWindow(window, true);
    // Show and hide are repeated until the returned count reaches 1 or falls to 0, so earlier
    // unbalanced calls are undone.
    if (osShown)
        while (plCursorShow(true) < 1)
        {
        }
    else
        while (plCursorShow(false) > 0)
        {
        }
    const bool visible = !osShown;
    // Nodes are told only when framework visibility changes, or on the first call; a call with a
    // null set records the state without telling any nodes.
    if (g_visibilityKnown && visible == g_frameworkCursorsVisible)
        return;
    g_visibilityKnown = true;
    g_frameworkCursorsVisible = visible;
    if (set && set->nodes)
        csEachCursor(set, [&](CCursor* cursor, uint32_t) { set->nodes->SetHidden(cursor, osShown); });
}

bool AreFrameworkCursorsVisible()
{
    return g_frameworkCursorsVisible;
}

void SetSystemCursorSource(const SystemCursorSource* source)
{
    g_source = source ? *source : SystemCursorSource{};
}

// Clearing the known flag makes the next call resend the hidden state to the nodes.
void ResetSystemCursor()
{
    g_frameworkCursorsVisible = false;
    g_visibilityKnown = false;
    plCursorReset();
}

// Installs the manager hooks, a boot-load hook that updates the OS cursor without a set, and the
// cursor class registration.
void InstallCursors()
{
    static const CursorSetHooks kHooks = {csBuildForManager, csUpdateForManager, csDestroyForManager,
                                          csFirstEntry};
    SetCursorSetHooks(&kHooks);
    tarsktech::framework::mode::SetBootLoadFrameHook(csBootLoadFrame);
    AddFrameworkRegistration(kRegisterControllersCursors, RegisterCursorClasses);
}
