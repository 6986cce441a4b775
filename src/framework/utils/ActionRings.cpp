// Ring services of action lists and the merge of default actions.
#include "framework/utils/ActionRings.h"

#include "behaviours/ActionList.h"
#include "registry/CFActionListEntry.h"

void UnlinkFromRing(CFAction** head, CFAction* element)
{
    if (!head || !element)
        return;
    // When the element is the head, the head moves to its successor before any links change; a
    // successor equal to the element means it was alone, so the ring becomes empty.
    if (*head == element)
        *head = element->m_next == element ? nullptr : element->m_next;
    element->m_prev->m_next = element->m_next;
    element->m_next->m_prev = element->m_prev;
    // The self-links leave the element a ring of one, which SpliceRing can take on its own.
    element->m_prev = element;
    element->m_next = element;
}

void RemoveFromRing(CFAction** head, CFAction* element)
{
    if (!head || !element)
        return;
    UnlinkFromRing(head, element);
    DestroyActionList(element);
}

void SpliceRing(CFAction** head, CFAction* ring)
{
    if (!head || !ring)
        return;
    if (!*head)
    {
        *head = ring;
        return;
    }
    // The join takes constant time: the head ring's last entry links to ring's first, and ring's
    // last closes back to the head, so the head itself stays the same.
    CFAction* first = *head;
    CFAction* last = first->m_prev;
    CFAction* ringLast = ring->m_prev;
    last->m_next = ring;
    ring->m_prev = last;
    ringLast->m_next = first;
    first->m_prev = ringLast;
}

void MergeDefaultActions(bool keepOwn, int32_t mergeMode, CFAction** slot, CFAction* defaults,
                         CFWorldNode* node, const AllocDesc* desc)
{
    if (!slot)
        return;
    auto copy = [&] { return defaults ? CloneActionList(defaults, nullptr, node, desc) : nullptr; };
    if (!keepOwn)
    {
        DestroyActionList(*slot);
        *slot = copy();
        return;
    }
    if (!*slot)
    {
        if (mergeMode != 2)
            *slot = copy();
        return;
    }
    if (mergeMode == 2 || !defaults)
        return;
    // Mode 0 builds the result from a fresh copy of the defaults and appends a clone of the own
    // list. It then destroys the old own list and stores the merged ring in the slot.
    if (mergeMode == 0)
    {
        CFAction* merged = copy();
        CFAction* own = CloneActionList(*slot, nullptr, node, desc);
        SpliceRing(&merged, own);
        DestroyActionList(*slot);
        *slot = merged;
    }
    else if (mergeMode == 1)
        SpliceRing(slot, copy());
    // Any other mode leaves the slot as it is (no copy is made that nothing would own).
}
