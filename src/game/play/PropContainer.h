// A model prop that holds other props under the nodes of its model: a child attached below a node moves
// with the container. The children are not owned.
#pragma once

#include <cstdint>
#include <vector>

#include "game/play/ModelProp.h"

class PropContainer : public ModelProp
{
  public:
    PropContainer(int32_t ownerId, const char* nodeName, ScreenViewInterface* view, int32_t flag);
    ~PropContainer() override;

    // Puts the child's node below the container's node of that name (empty: the container's own node).
    // False when either node is missing.
    bool AttachChild(PropInterface* child, const char* nodeName);
    // As AttachChild with the node's id (0 or the container's own id: its own node; -1: none).
    bool AttachChildAtId(PropInterface* child, int32_t nodeId);
    // The child's node goes back to its sector's root nodes.
    void DetachChild(PropInterface* child);
    uint32_t GetChildCount() const { return uint32_t(m_children.size()); }

  private:
    bool AttachChildToNode(PropInterface* child, CFWorldNode* target);

    struct Child
    {
        PropInterface* prop;
        std::shared_ptr<PropLife> life;
    };
    std::vector<Child> m_children;
};
