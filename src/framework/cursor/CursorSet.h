// The cursor set: the one cursor entry all local users share, its show counts and axis filters, the
// cursor nodes that draw it, and the OS cursor's visibility every frame.
#pragma once

#include <cstdint>

#include "framework/user/CursorEntry.h"

class CCursor;
class CFEntityClass;
class CUser;
class CFWorldNode;
class EventListener;
class ValueFilter;

// What draws a cursor: the cursor node table (CursorNodeTable.h) over the overlay nodes of the world.
class CursorNodeSink
{
  public:
    virtual ~CursorNodeSink() = default;
    // Every frame: the nodes follow their cursors.
    virtual void Update() {}
    // (shown bit, 1, state bit 0) for every node bound to the cursor.
    virtual void Refresh(CCursor* cursor, int32_t first, int32_t second, int32_t third) = 0;
    virtual void SetHidden(CCursor* cursor, bool hidden) = 0;
    // A cursor's new frame target.
    virtual void SetTarget(CCursor*, uint32_t) {}
    // A page's item took or lost a user's focus (CursorFocusEvent).
    virtual void OnFocus(CUser*, int32_t) {}
};

enum : uint8_t
{
    CURSOR_SHOW_FLAG = 0x1,
    CURSOR_SHOWN_SEEN = 0x2,
};

class CursorSet
{
  public:
    CursorSet();
    ~CursorSet();
    CursorSet(const CursorSet&) = delete;
    CursorSet& operator=(const CursorSet&) = delete;

    // Nothing unless the properties' first parameter is 1. The properties node resolves the cursor
    // source node (whose controller moves the cursor) and the cursor nodes' parent.
    void Build(CFEntityClass* properties, CFWorldNode* propertiesNode = nullptr);
    void Update();
    // refreshNodes: tell the nodes of every cursor whose shown bit changed.
    void Refresh(bool refreshNodes);
    void RefreshNodes(CCursor* cursor);
    void OnShowRequest(int32_t show);

    CursorEntry entries[kCursorEntryCapacity];
    uint32_t entryCount = 0;
    int32_t showCounts[kCursorEntryCapacity] = {};
    uint8_t showFlags[kCursorEntryCapacity] = {};
    uint32_t rememberedTargets[kCursorEntryCapacity] = {};
    ValueFilter* filters[2 * kCursorEntryCapacity] = {};
    EventListener* listener = nullptr;
    CursorNodeSink* nodes = nullptr;
};

// The x and y filters of the properties (parameters 6 to 16): kind 0 one real, 1 two, 2 five, 3 a
// sample count. False when filters are off.
bool MakeCursorFilters(CFEntityClass* properties, ValueFilter** x, ValueFilter** y);

// Shows the OS cursor while the pointer is outside the client area of a window (and hides the set's
// cursor nodes), hides it inside; in full screen hides and clips it. Every frame; set may be null.
void UpdateSystemCursor(CursorSet* set);
// Whether the framework's own cursors are visible (the opposite of the OS cursor).
bool AreFrameworkCursorsVisible();
// Tests: the window's windowed flag and the pointer's inside test come from here; null: the real ones.
struct SystemCursorSource
{
    bool (*hasWindow)();
    bool (*windowed)();
    bool (*pointerInside)();
};
void SetSystemCursorSource(const SystemCursorSource* source);
void ResetSystemCursor();

// Installs the cursor classes' registration and the set into the user manager.
void InstallCursors();
