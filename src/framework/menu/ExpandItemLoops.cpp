// Item loops: finding the markers, copying the body per item and re-aiming the copies.
#include "framework/menu/ExpandItemLoops.h"

#include <vector>

#include "behaviours/ActionList.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuPage.h"
#include "framework/utils/ActionRings.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"

namespace tarsktech::framework::menu
{

namespace
{
constexpr uint32_t kIlForEachItem = 0x020881C5u; // "faFramework_LoopForEachItem"
constexpr uint32_t kIlNextItem = 0xCB0CE631u;    // "faFramework_LoopNextItem"
constexpr uint32_t kIlListParam = 0x26ED1681u;
constexpr uint32_t kIlReverseParam = 0x6DA05977u;
constexpr uint32_t kIlPageLoopLists = 18;

// True only for an action with a table record whose name hash matches; a null action or one
// without a record never matches.
bool IlIsAction(const CFAction* a, uint32_t nameHash)
{
    return a && a->m_record && a->m_record->nameHash == nameHash;
}

// Walks the circular m_next chain once from the head and returns the first match, so when a list
// holds several markers of one kind the one nearest the head is found first.
CFAction* IlFindInRing(CFAction* head, uint32_t nameHash)
{
    if (!head)
        return nullptr;
    CFAction* a = head;
    do
    {
        if (IlIsAction(a, nameHash))
            return a;
        a = a->m_next;
    } while (a != head);
    return nullptr;
}

// Every node reference of the copy that names the template becomes a reference to the item's node.
void IlReaim(CFAction* copy, uint32_t templateHash, CFWorldNode* templ, CFWorldNode* context,
             CFWorldNode* itemNode)
{
    // Every parameter of the copy is checked; the inner walk stops at the first entry that gives
    // no node reference.
    ReflectedParam p{};
    for (uint32_t i = 0; copy->GetParamByIndex(i, &p); ++i)
        for (uint32_t j = 0; j < p.count; ++j)
        {
            NodeReference* reference = p.GetNodeReference(j);
            if (!reference)
                break;
            if (reference->nameHash != templateHash)
                continue;
            // Resolution runs on a copy. A reference is re-aimed only when its name hash matches
            // and it resolves to the same node as the template, so references that share the name
            // but point elsewhere keep their target.
            NodeReference probe = *reference;
            if (NodeReferenceResolve(&probe, context) == templ)
                NodeReferenceSet(reference, itemNode);
        }
}

// Links the ring after the anchor, or at the front of the list when there is no anchor.
void IlInsertRingAfter(CFAction** head, CFAction* anchor, CFAction* ring)
{
    if (!*head)
    {
        *head = ring;
        return;
    }
    // The ring is circular, so its last action is the head's m_prev. With no anchor the ring goes
    // after the list's tail, which is the same place as before the head, and then becomes the new
    // head.
    CFAction* ringLast = ring->m_prev;
    CFAction* before = anchor ? anchor : (*head)->m_prev;
    CFAction* after = before->m_next;
    before->m_next = ring;
    ring->m_prev = before;
    ringLast->m_next = after;
    after->m_prev = ringLast;
    if (!anchor)
        *head = ring;
}
} // namespace

void ExpandItemLoops(MenuPage* page, CFAction** list)
{
    if (!page || !list || !*list)
        return;
    const AllocDesc* desc = GetFrameworkPoolDescriptor(page->pool);
    // Each pass takes out one for-each marker and the first next-item marker, so the loop ends
    // once no for-each marker is left; a lone next-item marker is still removed on that last pass.
    for (;;)
    {
        CFAction* forEach = IlFindInRing(*list, kIlForEachItem);
        CFAction* next = IlFindInRing(*list, kIlNextItem);
        NodeReference templateReference{};
        bool reverse = false;
        CFAction* first = nullptr;
        if (forEach)
        {
            ReflectedParam p{};
            if (forEach->FindParam(kIlListParam, &p) && p.GetNodeReference(0))
                templateReference = *p.GetNodeReference(0);
            if (forEach->FindParam(kIlReverseParam, &p) && p.value)
                reverse = *static_cast<const uint8_t*>(p.value) != 0;
            // The marker that ends the list has no body.
            first = forEach->m_next != *list ? forEach->m_next : nullptr;
            // A loop whose next-item marker follows the for-each marker directly also has no body.
            if (first == next)
                first = nullptr;
            RemoveFromRing(list, forEach);
        }
        CFAction* last = nullptr;
        if (next)
        {
            // Taken before the marker is unlinked: the body ends at the action just before it.
            last = next->m_prev != next ? next->m_prev : nullptr;
            RemoveFromRing(list, next);
        }
        if (!forEach)
            return;
        // A loop with no body, or a list emptied by removing the markers, has nothing to repeat,
        // and the next pass looks for the next loop.
        if (!first || !*list)
            continue;
        // The body: from its first entry to the entry before the next-item marker, else to the end.
        std::vector<CFAction*> body;
        for (CFAction* a = first;;)
        {
            body.push_back(a);
            if (a == last || a->m_next == *list)
                break;
            a = a->m_next;
        }
        // Copies go where the body was: after the action before it, or at the front when the body
        // started at the head. Example: A, for-each, B, next-item, C with three items becomes A,
        // B0, B1, B2, C, because each copy is linked after the last action of the copy before it.
        CFAction* anchor = first == *list ? nullptr : first->m_prev;
        CFAction* bodyRing = nullptr;
        for (CFAction* a : body)
        {
            // The body moves out of the list into a ring of its own, which serves only as the
            // source of the copies.
            UnlinkFromRing(list, a);
            if (bodyRing)
                CFAction::InsertAtTail(bodyRing, a);
            else
                bodyRing = a;
        }
        CFWorldNode* context = page->node;
        NodeReference probe = templateReference;
        // The template is resolved once against the page node, and IlReaim compares every copied
        // reference with this node.
        CFWorldNode* templ = NodeReferenceResolve(&probe, context);
        const uint32_t count = page->items ? page->items->Count() : 0;
        for (uint32_t k = 0; k < count; ++k)
        {
            // With reverse set the items are taken from last to first: for three items, k = 0, 1,
            // 2 reads items 2, 1, 0.
            MenuItem* item = page->items->At(reverse ? count - 1 - k : k);
            CFWorldNode* itemNode = item ? item->node : nullptr;
            CFAction* copy = CloneActionList(bodyRing, nullptr, itemNode, desc);
            // A failed clone leaves that item without a copy.
            if (!copy)
                continue;
            CFAction* a = copy;
            do
            {
                IlReaim(a, templateReference.nameHash, templ, context, itemNode);
                a = a->m_next;
            } while (a != copy);
            CFAction* copyLast = copy->m_prev;
            IlInsertRingAfter(list, anchor, copy);
            anchor = copyLast;
        }
        // The original body is destroyed after the copies are placed, so a page with no items
        // loses the loop body altogether.
        DestroyActionList(bodyRing);
    }
}

void ExpandPageItemLoops(MenuPage* page)
{
    if (!page)
        return;
    CFEntityClass* data = page->Data();
    // Each of the first kIlPageLoopLists slot entries is expanded; a slot with no action list is
    // skipped.
    for (uint32_t i = 0; i < kIlPageLoopLists; ++i)
        if (CFAction** slot = MenuActionSlot(data, kMenuPageSlots[i].list))
            ExpandItemLoops(page, slot);
}

} // namespace tarsktech::framework::menu
