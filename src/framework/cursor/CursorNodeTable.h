// The cursor nodes: the overlay children of the cursor nodes' parent that draw the cursors. Each follows
// its cursor's position and fades with its shown state.
#pragma once

#include <cstdint>

#include "app/CFRefCounted.h"
#include "framework/cursor/CursorSet.h"

class CCursor;
class CFEntityClass;
class CFTextureResource;
class CFWorldNode;
class CUser;
class MenuUserRecord;
class EntityClassList;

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
    // A cursor event of a type (1 to 3) and kind (0 to 3); the basic kind ignores it.
    virtual void OnCursorEvent(int32_t, int32_t) {}
    // A texture overlay shows the texture (none: unchanged); the extended kind also moves onto a
    // replacement overlay.
    virtual void SetTarget(uint32_t key, CFTextureResource* texture, tarsktech::overlay::BehaviourOverlay* replacement);

    CCursor* cursor = nullptr;
    tarsktech::overlay::BehaviourOverlay* overlay = nullptr;
};

class CursorNodeBasic : public CursorNode
{
  public:
    CursorNodeBasic() : CursorNode("tarsktech::framework::cursor::CursorNodeBasic") {}
};

// Parameters of "Framework_Cursor_ExtendedCursor": the lists its node runs.
constexpr uint32_t kCursorShownList = 0x0973DA87u;
constexpr uint32_t kCursorKindLists[4] = {0xD1AD4784u, 0xA2F55666u, 0x286E56FDu, 0x54453DDBu};
constexpr uint32_t kCursorNotShownList = 0xD124B485u;
constexpr uint32_t kCursorEventLists[3] = {0x7AA23864u, 0x38367DC9u, 0x441D16EFu};
constexpr uint32_t kCursorHiddenList = 0x4A23A745u;
constexpr uint32_t kCursorUnhiddenList = 0x5E194835u;

// The extended kind runs its data's lists (with the table's user record current) instead of fading.
class CursorNodeExtended : public CursorNode
{
  public:
    CursorNodeExtended() : CursorNode("tarsktech::framework::cursor::CursorNodeExtended") {}
    void Refresh(int32_t first, int32_t second, int32_t third) override;
    void SetHidden(bool hidden) override;
    void OnCursorEvent(int32_t type, int32_t kind) override;
    void SetTarget(uint32_t key, CFTextureResource* texture, tarsktech::overlay::BehaviourOverlay* replacement) override;
    void RunList(uint32_t listHash);

    CFEntityClass* data = nullptr;
    MenuUserRecord* record = nullptr;
};
} // namespace tarsktech::framework::cursor

constexpr int32_t kCursorNodeLimit = 32;
// The rows of the cursor image table ("Framework_Cursor_CursorImage"): a key and the texture it shows.
constexpr uint32_t kCursorImageKey = 0x83E635DBu;
constexpr uint32_t kCursorImageTexture = 0xA26D47C9u;
// The image key every focus kind but 0 shows.
constexpr uint32_t kCursorFocusKey = 3;

class CursorNodeTable : public CursorNodeSink
{
  public:
    // A node (made by its class name) for every overlay child of the parent (at most 32), each hidden at
    // once: extended nodes for the children of "Framework_Cursor_ExtendedCursor" when there are any,
    // else basic nodes for all. The image node's data table holds the cursor images by key.
    explicit CursorNodeTable(CFWorldNode* parent, CFWorldNode* imageNode = nullptr);
    ~CursorNodeTable() override;
    CursorNodeTable(const CursorNodeTable&) = delete;
    CursorNodeTable& operator=(const CursorNodeTable&) = delete;

    // The nodes take the cursor in order; each stores it and refreshes its position.
    void Bind(CCursor* const* cursors, uint32_t count);
    // Every bound node follows its cursor.
    void Update() override;
    void Refresh(CCursor* cursor, int32_t first, int32_t second, int32_t third) override;
    void SetHidden(CCursor* cursor, bool hidden) override;
    void SetTarget(CCursor* cursor, uint32_t key) override;
    // A local user's focus: kind 0 shows the image of the remembered target, any other kind image 3;
    // nothing without a row for the key. Every free bound node takes the image.
    void OnFocus(CUser* focusUser, int32_t kind) override;
    // The image row of a key; null without one.
    CFEntityClass* FindImage(uint32_t key) const;

    tarsktech::framework::cursor::CursorNode* nodes[kCursorNodeLimit] = {};
    int32_t count = 0;
    MenuUserRecord* user = nullptr; // the extended nodes' lists run with it current
    const EntityClassList* images = nullptr;
    uint32_t target = 0; // the last target a cursor set during a frame
    uint8_t flags = 0;   // bit 0: the last focus was of kind 1
};

// Registers the cursor node classes in the ref-counted class-factory table.
void RegisterCursorNodeClasses();
