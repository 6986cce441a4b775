// Small walks over a node's behaviour chain and its rings, shared by the sector and node operations.
#pragma once

#include <cstddef>
#include <vector>

#include "world/CFWorldNode.h"

// Every behaviour of the node's chain, in block order. The callback may not remove behaviours.
template <class F> inline void ForEachNodeBehaviour(CFWorldNode* node, F&& f)
{
    if (!node || !node->data)
        return;
    for (BehaviourBlock* b = &node->Behaviours(); b; b = b->next)
        for (CFBehaviour* behaviour : b->behaviours)
            if (behaviour)
                f(behaviour);
}

// A copy of the node's chain, so a behaviour that leaves the node during a call does not upset a walk.
// The usual few are held inline: the stage walks take one per node and stage.
class NodeBehaviourSnapshot
{
  public:
    explicit NodeBehaviourSnapshot(CFWorldNode* node)
    {
        ForEachNodeBehaviour(node, [this](CFBehaviour* b) { Add(b); });
    }
    NodeBehaviourSnapshot(const NodeBehaviourSnapshot&) = delete;
    NodeBehaviourSnapshot& operator=(const NodeBehaviourSnapshot&) = delete;

    CFBehaviour* const* begin() const { return m_more.empty() ? m_inline : m_more.data(); }
    CFBehaviour* const* end() const { return begin() + m_count; }
    size_t size() const { return m_count; }

  private:
    static constexpr size_t kInline = 8;

    void Add(CFBehaviour* b)
    {
        if (m_more.empty() && m_count < kInline)
        {
            m_inline[m_count++] = b;
            return;
        }
        if (m_more.empty())
            m_more.assign(m_inline, m_inline + m_count);
        m_more.push_back(b);
        ++m_count;
    }

    CFBehaviour* m_inline[kInline];
    std::vector<CFBehaviour*> m_more;
    size_t m_count = 0;
};

// The first behaviour for which the test answers true, or null.
template <class F> inline CFBehaviour* FindNodeBehaviour(CFWorldNode* node, F&& test)
{
    if (!node || !node->data)
        return nullptr;
    for (BehaviourBlock* b = &node->Behaviours(); b; b = b->next)
        for (CFBehaviour* behaviour : b->behaviours)
            if (behaviour && test(behaviour))
                return behaviour;
    return nullptr;
}

// Every child: the first child, then around through the previous-sibling links. The next link is read
// before the callback runs, so the callback may unlink the child it is given.
template <class F> inline void ForEachChildBackward(CFWorldNode* node, F&& f)
{
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    if (!first)
        return;
    CFWorldNode* c = first;
    for (uint32_t guard = 0; c && guard < 0x10000; ++guard)
    {
        CFWorldNode* prev = CFWorldNode::FromLink(c->PrevSibling());
        f(c);
        if (!prev || prev == first)
            break;
        c = prev;
    }
}

// Every member of the ring that starts at the node, through the next-sibling links.
template <class F> inline void ForEachInRing(CFWorldNode* start, F&& f)
{
    CFWorldNode* c = start;
    for (uint32_t guard = 0; c && guard < 0x10000; ++guard)
    {
        CFWorldNode* next = CFWorldNode::FromLink(c->NextSibling());
        f(c);
        if (!next || next == start)
            break;
        c = next;
    }
}

// Every child of a live parent: the first child, then around through the next-sibling links.
template <class F> inline void ForEachChildNode(CFWorldNode* parent, F&& f)
{
    if (parent && parent->IsValid())
        ForEachInRing(CFWorldNode::FromLink(parent->FirstChild()), f);
}
