// The cursor nodes and their table.
#include "framework/cursor/CursorNodeTable.h"

#include "app/ClassFactory.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/cursor/CCursor.h"
#include "framework/mode/CoreManager.h"
#include "framework/utils/FrameworkUtilities.h"
#include "framework/utils/ScreenRect.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"

using tarsktech::overlay::BehaviourOverlay;

namespace tarsktech::framework::cursor
{
void CursorNode::UpdatePosition()
{
    if (!cursor || !overlay)
        return;
    float position[2] = {0.0f, 0.0f};
    cursor->GetPosition2(position);
    Vec2f v = {position[0], position[1]};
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
} // namespace tarsktech::framework::cursor

using tarsktech::framework::cursor::CursorNode;
using tarsktech::framework::cursor::CursorNodeBasic;

namespace
{
CursorNode* cntCreateBasic()
{
    const ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash("tarsktech::framework::cursor::CursorNodeBasic"));
    if (!entry || !entry->create)
        return nullptr;
    return static_cast<CursorNode*>(static_cast<CursorNodeBasic*>(entry->create(0, 0, nullptr, entry)));
}
} // namespace

CursorNodeTable::CursorNodeTable(CFWorldNode* parent)
{
    if (!parent || !parent->IsValid())
        return;
    bool full = false;
    ForEachChildNode(parent,
                     [&](CFWorldNode* child)
                     {
                         CFBehaviour* b = child->FirstBehaviourOfKind(BK_OVERLAY);
                         if (!b)
                             return;
                         if (count >= kCursorNodeLimit)
                         {
                             full = true;
                             return;
                         }
                         CursorNode* node = cntCreateBasic();
                         if (!node)
                             return;
                         node->overlay = static_cast<BehaviourOverlay*>(b);
                         node->Hide();
                         nodes[count++] = node;
                     });
    if (full)
        qkLog("CursorNodeTable: more than %d cursor nodes, the rest are left out\n", kCursorNodeLimit);
}

CursorNodeTable::~CursorNodeTable()
{
    for (int32_t i = 0; i < count; ++i)
        nodes[i]->Release();
    count = 0;
}

void RegisterCursorNodeClasses()
{
    RegisterRefCountedFactory("tarsktech::framework::cursor::CursorNodeBasic", alignof(CursorNodeBasic), true, 0,
                              sizeof(CursorNodeBasic), FactoryCreateOf<CursorNodeBasic>,
                              FactoryPlacementOf<CursorNodeBasic>);
}

void CursorNodeTable::Bind(CCursor* const* cursors, uint32_t cursorCount)
{
    for (int32_t i = 0; i < count && uint32_t(i) < cursorCount; ++i)
    {
        nodes[i]->cursor = cursors[i];
        nodes[i]->Bind();
        nodes[i]->UpdatePosition();
    }
}

void CursorNodeTable::Update()
{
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
