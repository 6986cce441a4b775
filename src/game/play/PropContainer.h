// A model prop that holds other props under the nodes of its model: a child attached below a node moves
// with the container. The children are not owned: one may be deleted at any time, and its entries are
// dropped before the next pass over the list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/play/ModelProp.h"

class PropContainer : public ModelProp
{
  public:
    PropContainer(int32_t ownerId, const char* nodeName, ScreenViewInterface* view, int32_t flag);
    ~PropContainer() override;

    // Puts the child's node below the container's node of that name (empty: the container's own node).
    // The same child at the same node is listed once; at two nodes twice. A node the model lacks hangs
    // the child at the world root (listed, false).
    bool AttachChild(PropInterface* child, const char* nodeName);
    // As AttachChild with the node's id (0 or the container's own id: its own node; -1: none).
    bool AttachChildAtId(PropInterface* child, int32_t nodeId);
    // Every entry of the child goes; its node goes back to its sector's root nodes.
    void DetachChild(PropInterface* child);
    void DetachAll();
    bool IsAttached(PropInterface* child, int32_t nodeId);
    // Live entries.
    uint32_t GetChildCount();

  private:
    struct Child
    {
        PropInterface* prop;
        std::shared_ptr<PropLife> life;
        int32_t nodeId;
    };

    bool Place(PropInterface* child, int32_t nodeId);
    void PruneDead();

    std::vector<Child> m_children;
};
