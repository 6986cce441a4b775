// The prop container.
#include "game/play/PropContainer.h"

#include <algorithm>

#include "world/CFWorldNode.h"

PropContainer::PropContainer(int32_t ownerId, const char* nodeName, ScreenViewInterface* view, int32_t)
    : ModelProp(ownerId, nodeName, view)
{
}

PropContainer::~PropContainer()
{
    // Children that outlive the container keep their nodes: they go back to the sector first.
    const std::vector<Child> children = m_children;
    for (const Child& c : children)
        if (c.life->alive)
            DetachChild(c.prop);
}

bool PropContainer::AttachChild(PropInterface* child, const char* nodeName)
{
    CFWorldNode* target = LiveNode();
    if (target && nodeName && *nodeName)
    {
        const int32_t id = FindChildNodeId(nodeName);
        target = id == -1 ? nullptr : FindNodeWithin(uint32_t(id));
    }
    return AttachChildToNode(child, target);
}

bool PropContainer::AttachChildAtId(PropInterface* child, int32_t nodeId)
{
    CFWorldNode* target = LiveNode();
    if (target && nodeId != 0)
        target = nodeId == -1 ? nullptr : FindNodeWithin(uint32_t(nodeId));
    return AttachChildToNode(child, target);
}

bool PropContainer::AttachChildToNode(PropInterface* child, CFWorldNode* target)
{
    CFWorldNode* childNode = child ? child->GetNode() : nullptr;
    if (!target || !childNode || !childNode->Reparent(target))
        return false;
    DetachChild(child); // listed once
    m_children.push_back({child, child->GetLife()});
    child->SetParent(this);
    return true;
}

void PropContainer::DetachChild(PropInterface* child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const Child& c) { return c.prop == child; });
    if (it == m_children.end())
        return;
    const bool alive = it->life->alive;
    m_children.erase(it);
    if (!alive)
        return;
    if (CFWorldNode* node = child->GetNode())
        node->Reparent(nullptr, node->NodeSector(), nullptr);
    child->SetParent(nullptr);
}
