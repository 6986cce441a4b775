// The prop container.
#include "game/play/PropContainer.h"

#include "world/CFWorldNode.h"

// The last parameter is accepted and not used.
PropContainer::PropContainer(int32_t ownerId, const char* nodeName, ScreenViewInterface* view, int32_t)
    : ModelProp(ownerId, nodeName, view)
{
}

PropContainer::~PropContainer()
{
    // Children that outlive the container keep their nodes: they go back to the sector first.
    DetachAll();
}

bool PropContainer::AttachChild(PropInterface* child, const char* nodeName)
{
    // A null or empty name selects id 0, the container's own node.
    const int32_t id = nodeName && *nodeName ? FindChildNodeId(nodeName) : 0;
    return AttachChildAtId(child, id);
}

bool PropContainer::AttachChildAtId(PropInterface* child, int32_t nodeId)
{
    if (!child || !child->GetNode())
        return false;
    // The container's own id is folded into 0, so attaching by name or by own id matches one
    // entry.
    if (nodeId == GetNodeId())
        nodeId = 0;
    // Dead entries are pruned first, so a new child at a freed child's address is not mistaken for
    // it.
    PruneDead();
    if (IsAttached(child, nodeId))
        return true;
    const bool found = Place(child, nodeId);
    // The entry is listed even when Place failed and left the child at its sector root, so
    // DetachChild still finds it. The shared life lets later passes drop it once the child is
    // destroyed.
    m_children.push_back({child, child->GetLife(), nodeId});
    return found;
}

bool PropContainer::Place(PropInterface* child, int32_t nodeId)
{
    child->SetParent(this);
    CFWorldNode* childNode = child->GetNode();
    CFWorldNode* own = LiveNode();
    CFWorldNode* target = own;
    if (own && nodeId != 0)
        target = nodeId == -1 ? nullptr : FindNodeWithin(uint32_t(nodeId));
    // A child under a hidden container must not show through it.
    if (own && (own->StateFlags() & NODE_STATE_VISIBLE))
    {
        // If the container is visible, the child is enabled and shown and the container
        // re-enabled. Otherwise both are disabled.
        childNode->SetEnabledAndVisible(true, true, true, false);
        own->SetEnabled(true, false);
    }
    else
    {
        childNode->SetEnabledAndVisible(false, false, true, false);
        if (own)
            own->SetEnabled(false, false);
    }
    if (own)
        own->PropagateTransform(true);
    if (target && childNode->Reparent(target))
        return true;
    // If there is no target or the reparent fails, the child goes to its own sector's root and
    // false is returned.
    childNode->Reparent(nullptr, childNode->NodeSector(), nullptr);
    return false;
}

void PropContainer::PruneDead()
{
    // Walks backwards so each erase leaves the unvisited entries in place. An entry without a life
    // object counts as dead.
    for (size_t i = m_children.size(); i-- > 0;)
        if (!m_children[i].life || !m_children[i].life->alive)
            m_children.erase(m_children.begin() + std::ptrdiff_t(i));
}

bool PropContainer::IsAttached(PropInterface* child, int32_t nodeId)
{
    PruneDead();
    for (const Child& c : m_children)
        if (c.prop == child && c.nodeId == nodeId)
            return true;
    return false;
}

uint32_t PropContainer::GetChildCount()
{
    PruneDead();
    return uint32_t(m_children.size());
}

void PropContainer::DetachChild(PropInterface* child)
{
    PruneDead();
    bool listed = false;
    for (size_t i = m_children.size(); i-- > 0;)
        if (m_children[i].prop == child)
        {
            m_children.erase(m_children.begin() + std::ptrdiff_t(i));
            listed = true;
        }
    // A null child, or one not listed, keeps its node and parent as they were.
    if (!listed || !child)
        return;
    if (CFWorldNode* node = child->GetNode())
        node->Reparent(nullptr, node->NodeSector(), nullptr);
    child->SetParent(nullptr);
}

void PropContainer::DetachAll()
{
    PruneDead();
    // Each DetachChild erases all of the front child's entries, so the list shrinks on every
    // round.
    while (!m_children.empty())
        DetachChild(m_children.front().prop);
}
