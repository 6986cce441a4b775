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
    CFWorldNode* own = LiveNode();
    CFWorldNode* childNode = child ? child->GetNode() : nullptr;
    if (!own || !childNode)
        return false;
    CFWorldNode* target = own;
    if (nodeName && *nodeName)
    {
        const int32_t id = FindChildNodeId(nodeName);
        target = id == -1 ? nullptr : FindNodeWithin(uint32_t(id));
    }
    if (!target || !childNode->Reparent(target))
        return false;
    DetachChild(child); // listed once
    m_children.push_back({child, child->GetLife()});
    child->SetParent(this);
    return true;
}

void PropContainer::DetachChild(PropInterface* child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [child](const Child& c) { return c.prop == child; });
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
