// The cursor nodes and their table.
#include "framework/cursor/CursorNodeTable.h"

#include "app/ClassFactory.h"
#include "behaviours/CFBehaviourDataTable.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/cursor/CCursor.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/user/CUser.h"
#include "framework/user/UserRecord.h"
#include "framework/utils/FrameworkUtilities.h"
#include "framework/utils/ScreenRect.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamValues.h"
#include "world/CFDataTable.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;
using tarsktech::overlay::OVERLAY_ALPHA;
using tarsktech::overlay::OVERLAY_ROTATION_X;
using tarsktech::overlay::OVERLAY_SCALE_Y;
using tarsktech::overlay::OVERLAY_TYPE_TEXTURE;

namespace tarsktech::framework::cursor
{
void CursorNode::UpdatePosition()
{
    // A node that is unbound or has no overlay does not move.
    if (!cursor || !overlay)
        return;
    float position[2] = {0.0f, 0.0f};
    cursor->GetPosition2(position);
    Vec2f v = {position[0], position[1]};
    // The cursor's normalised position is converted to virtual-screen coordinates, and the overlay
    // is moved there with a zero transition.
    NormalisedToVirtual(&v);
    overlay->AlterPositionXYTo(v.x, v.y, 0.0f, 0, false);
}

void CursorNode::Hide()
{
    if (overlay)
        overlay->AlterAlphaTo(0.0f, 0.0f, 0, false);
}

void CursorNode::Refresh(int32_t first, int32_t second, int32_t third)
{
    if (!overlay)
        return;
    float alpha = 0.0f;
    // Full alpha 127 when first and second are set and third is 0; 50 when they are set, third is
    // nonzero and the framework state is 1; otherwise the node fades out. Every case uses a 0.3
    // transition.
    if (first && second && third == 0)
        alpha = 127.0f;
    else if (first && second && GetFrameworkState() == 1)
        alpha = 50.0f;
    overlay->AlterAlphaTo(alpha, 0.3f, 0, false);
}

void CursorNode::SetHidden(bool hidden)
{
    if (overlay)
        overlay->AlterAlphaTo(hidden ? 0.0f : 127.0f, 0.3f, 0, false);
}
void CursorNode::SetTarget(uint32_t, CFTextureResource* texture, BehaviourOverlay*)
{
    // Only texture overlays take the new image. The key and the replacement are ignored in the
    // base node.
    if (texture && overlay && overlay->IsOverlayType(OVERLAY_TYPE_TEXTURE))
        static_cast<BehaviourTextureOverlay*>(overlay)->SetTexture(texture);
}

void CursorNodeExtended::SetTarget(uint32_t key, CFTextureResource* texture, BehaviourOverlay* replacement)
{
    // The texture swap happens on the current overlay before any hand-over.
    CursorNode::SetTarget(key, texture, replacement);
    if (!replacement || !cursor || !overlay || replacement == overlay)
        return;
    // The replacement takes over where the old overlay stands: alpha, position, rotation and scale.
    replacement->AlterAlphaTo(AlterValueGet(&overlay->values[OVERLAY_ALPHA], 0.0f) * 127.0f, 0.0f, 0, false);
    float x = 0.0f, y = 0.0f;
    overlay->GetPosition(&x, &y);
    replacement->AlterPositionXYTo(x, y, 0.0f, 0, false);
    // Copies every value index from rotation X through scale Y, which relies on those indices
    // being contiguous.
    for (int32_t v = OVERLAY_ROTATION_X; v <= OVERLAY_SCALE_Y; ++v)
        AlterValueSet(&replacement->values[v], AlterValueGet(&overlay->values[v], 0.0f), false);
    replacement->UpdateTransform();
    // The old overlay is hidden at once, and the node drives the replacement from then on.
    overlay->AlterAlphaTo(0.0f, 0.0f, 0, false);
    overlay = replacement;
}

void CursorNodeExtended::RunList(uint32_t listHash)
{
    // Nothing runs when the data has no list under this hash or there is no record.
    CFAction* list = MenuActionList(data, listHash);
    if (!list || !record)
        return;
    // CurrentUser is swapped so that the list acts on this table's record, then restored even when
    // the list changed it.
    UserRecord* const saved = CurrentUser;
    CurrentUser = record;
    record->RunList(list, overlay ? overlay->node : nullptr, nullptr);
    CurrentUser = saved;
}

void CursorNodeExtended::Refresh(int32_t first, int32_t, int32_t)
{
    if (first)
    {
        // A shown cursor also runs the kind-0 list after the shown list.
        RunList(kCursorShownList);
        RunList(kCursorKindLists[0]);
    }
    else
        RunList(kCursorNotShownList);
}

void CursorNodeExtended::SetHidden(bool hidden)
{
    RunList(hidden ? kCursorHiddenList : kCursorUnhiddenList);
}

void CursorNodeExtended::OnCursorEvent(int32_t type, int32_t kind)
{
    // Types 1 to 3 select event lists 0 to 2, and kinds 0 to 3 select their own lists; one call
    // can run both.
    if (type >= 1 && type <= 3)
        RunList(kCursorEventLists[type - 1]);
    if (kind >= 0 && kind <= 3)
        RunList(kCursorKindLists[kind]);
}
} // namespace tarsktech::framework::cursor

using tarsktech::framework::cursor::CursorNode;
using tarsktech::framework::cursor::CursorNodeExtended;
using tarsktech::framework::cursor::CursorNodeBasic;

namespace
{
CursorNode* cntCreate(bool extended)
{
    const char* name = extended ? "tarsktech::framework::cursor::CursorNodeExtended"
                                : "tarsktech::framework::cursor::CursorNodeBasic";
    const ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash(name));
    if (!entry || !entry->create)
        return nullptr;
    void* made = entry->create(0, 0, nullptr, entry);
    // The cast goes through the concrete type so that the CursorNode base pointer is adjusted
    // correctly.
    return extended ? static_cast<CursorNode*>(static_cast<CursorNodeExtended*>(made))
                    : static_cast<CursorNode*>(static_cast<CursorNodeBasic*>(made));
}

bool cntIsExtended(CFWorldNode* child)
{
    return IsOfDataType(child->EntityClass(), "Framework_Cursor_ExtendedCursor");
}
} // namespace

CursorNodeTable::CursorNodeTable(CFWorldNode* parent, CFWorldNode* imageNode)
{
    // The image table is optional; without it, FindImage finds nothing and OnFocus does nothing.
    if (imageNode && imageNode->IsValid())
    {
        CFBehaviour* b = imageNode->FirstBehaviourOfKind(BK_DATA_TABLE);
        if (b && b->IsA(CFBehaviourDataTable::ClassNameHash()))
            images = &static_cast<CFBehaviourDataTable*>(b)->table;
    }
    // Without a valid parent, the table has no record and no nodes.
    if (!parent || !parent->IsValid())
        return;
    user = NewFrameworkObject<MenuUserRecord>(kPoolUsers, int32_t(kPoolUsers));
    bool extended = false;
    // First pass: if any overlay child is an extended cursor, the whole table uses extended nodes
    // and skips the other children.
    ForEachChildNode(parent,
                     [&](CFWorldNode* child)
                     { extended = extended || (child->FirstBehaviourOfKind(BK_OVERLAY) && cntIsExtended(child)); });
    bool full = false;
    ForEachChildNode(parent,
                     [&](CFWorldNode* child)
                     {
                         // Every overlay child is hidden, including those left out or past the
                         // limit.
                         CFBehaviour* b = child->FirstBehaviourOfKind(BK_OVERLAY);
                         if (b)
                             static_cast<BehaviourOverlay*>(b)->AlterAlphaTo(0.0f, 0.0f, 0, false);
                         if (!b || (extended && !cntIsExtended(child)))
                             return;
                         // Children past the limit are only counted, and one log line follows the
                         // walk.
                         if (count >= kCursorNodeLimit)
                         {
                             full = true;
                             return;
                         }
                         CursorNode* node = cntCreate(extended);
                         if (!node)
                             return;
                         node->overlay = static_cast<BehaviourOverlay*>(b);
                         if (extended)
                         {
                             auto* e = static_cast<CursorNodeExtended*>(node);
                             e->data = child->EntityClass();
                             // All extended nodes share the table's single record.
                             e->record = user;
                         }
                         node->Hide();
                         nodes[count++] = node;
                     });
    if (full)
        qkLog("CursorNodeTable: more than %d cursor nodes, the rest are left out\n", kCursorNodeLimit);
}

CursorNodeTable::~CursorNodeTable()
{
    // The nodes are released before the record they point at is deleted.
    for (int32_t i = 0; i < count; ++i)
        nodes[i]->Release();
    count = 0;
    DeleteFrameworkObject(user);
    user = nullptr;
}

void RegisterCursorNodeClasses()
{
    RegisterRefCountedFactory("tarsktech::framework::cursor::CursorNodeBasic", alignof(CursorNodeBasic), true, 0,
                              sizeof(CursorNodeBasic), FactoryCreateOf<CursorNodeBasic>,
                              FactoryPlacementOf<CursorNodeBasic>);
    RegisterRefCountedFactory("tarsktech::framework::cursor::CursorNodeExtended", alignof(CursorNodeExtended), true,
                              0, sizeof(CursorNodeExtended), FactoryCreateOf<CursorNodeExtended>,
                              FactoryPlacementOf<CursorNodeExtended>);
}

void CursorNodeTable::Bind(CCursor* const* cursors, uint32_t cursorCount)
{
    // Node i is paired with cursor i; for example, with 3 nodes and 2 cursors, node 2 stays
    // unbound.
    for (int32_t i = 0; i < count && uint32_t(i) < cursorCount; ++i)
    {
        nodes[i]->cursor = cursors[i];
        nodes[i]->Bind();
        nodes[i]->UpdatePosition();
    }
}

void CursorNodeTable::Update()
{
    if (user)
    {
        // The record steps with CurrentUser swapped, the same way RunList does it.
        UserRecord* const saved = CurrentUser;
        CurrentUser = user;
        user->Step();
        CurrentUser = saved;
    }
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i]->cursor)
            nodes[i]->UpdatePosition();
}

void CursorNodeTable::Refresh(CCursor* cursor, int32_t first, int32_t second, int32_t third)
{
    for (int32_t i = 0; i < count; ++i)
        if (cursor && nodes[i]->cursor == cursor)
            nodes[i]->Refresh(first, second, third);
}

void CursorNodeTable::SetHidden(CCursor* cursor, bool hidden)
{
    for (int32_t i = 0; i < count; ++i)
        if (cursor && nodes[i]->cursor == cursor)
            nodes[i]->SetHidden(hidden);
}

void CursorNodeTable::SetTarget(CCursor*, uint32_t key)
{
    // Only stored; OnFocus uses it when kind is 0.
    target = key;
}

CFEntityClass* CursorNodeTable::FindImage(uint32_t key) const
{
    if (!images || !images->entries)
        return nullptr;
    for (uint32_t i = 0; i < images->count; ++i)
    {
        CFEntityClass* row = images->entries[i];
        // Rows without the key parameter are skipped rather than compared against its default.
        if (row && FrameworkDataParam(row, kCursorImageKey) &&
            FrameworkDataValue<uint32_t>(row, kCursorImageKey, 0) == key)
            return row;
    }
    return nullptr;
}

void CursorNodeTable::OnFocus(CUser* focusUser, int32_t kind)
{
    // Only local users change the cursor image.
    if (!focusUser || !AsLocalUser(focusUser))
        return;
    // A nonzero kind uses the focus image and kind 0 uses the key from SetTarget; when no row
    // matches, flags are left unchanged.
    const uint32_t key = kind != 0 ? kCursorFocusKey : target;
    CFEntityClass* row = FindImage(key);
    if (!row)
        return;
    // Bit 0 is set only for kind 1 and cleared for any other kind.
    flags = uint8_t((flags & ~0x1) | (kind == 1 ? 0x1 : 0));
    const auto* ref = static_cast<const ResourceRef*>(FrameworkDataParam(row, kCursorImageTexture));
    auto* texture = ref ? static_cast<CFTextureResource*>(ref->resource) : nullptr;
    // Cursors with the lock bit keep their image. No replacement is passed, so extended nodes only
    // swap the texture.
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i]->cursor && !(nodes[i]->cursor->state & CURSOR_LOCK_BIT))
            nodes[i]->SetTarget(key, texture, nullptr);
}
