// The cursor nodes: the overlay children of the cursor nodes' parent that draw the cursors. Each follows
// its cursor's position and fades with its shown state.
#pragma once

#include <cstdint>

#include "app/CFRefCounted.h"
#include "framework/cursor/CursorSet.h"

class CCursor;
class CFWorldNode;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::framework::cursor
{
// A cursor node over one overlay; the basic kind fades its overlay.
class CursorNode : public CFRefCounted
{
  public:
    explicit CursorNode(const char* className) : CFRefCounted(className) {}
    virtual void Bind() {}
    // The cursor's position in virtual units, at once.
    virtual void UpdatePosition();
    virtual void Hide();
    // (shown bit, 1, state bit 0): alpha 127 when shown and free, 50 when shown and held in the front
    // end, else 0; over 0.3 s.
    virtual void Refresh(int32_t first, int32_t second, int32_t third);
    virtual void SetHidden(bool hidden);

    CCursor* cursor = nullptr;
    tarsktech::overlay::BehaviourOverlay* overlay = nullptr;
};

class CursorNodeBasic : public CursorNode
{
  public:
    CursorNodeBasic() : CursorNode("tarsktech::framework::cursor::CursorNodeBasic") {}
};
} // namespace tarsktech::framework::cursor

constexpr int32_t kCursorNodeLimit = 32;

class CursorNodeTable : public CursorNodeSink
{
  public:
    // One basic node (made by its class name) for every overlay child of the parent (at most 32), each
    // hidden at once.
    explicit CursorNodeTable(CFWorldNode* parent);
    ~CursorNodeTable() override;
    CursorNodeTable(const CursorNodeTable&) = delete;
    CursorNodeTable& operator=(const CursorNodeTable&) = delete;

    // The nodes take the cursor in order; each stores it and refreshes its position.
    void Bind(CCursor* const* cursors, uint32_t count);
    // Every bound node follows its cursor.
    void Update() override;
    void Refresh(CCursor* cursor, int32_t first, int32_t second, int32_t third) override;
    void SetHidden(CCursor* cursor, bool hidden) override;

    tarsktech::framework::cursor::CursorNode* nodes[kCursorNodeLimit] = {};
    int32_t count = 0;
};

// Registers the cursor node classes in the ref-counted class-factory table.
void RegisterCursorNodeClasses();
