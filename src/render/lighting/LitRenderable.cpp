// Bounds registration of lit renderables.
#include "render/lighting/LitRenderable.h"

#include "behaviours/CFBehaviourRoom.h"
#include "kernel/qmMatrix.h"
#include "world/CFWorldNode.h"
#include "world/RoomBoundsTree.h"
#include "world/Transform.h"

namespace tarsktech::lighting
{
LitNodeState ReadLitNodeState(CFWorldNode* node, RoomBoundsTree** tree)
{
    // A null node or one without data returns the defaults: id 0xFFFF, not visible, zero bounds,
    // and *tree null.
    LitNodeState s;
    if (tree)
        *tree = nullptr;
    if (!node || !node->data)
        return s;
    s.flags = node->FeatureFlags();
    s.visible = (node->StateFlags() & NODE_STATE_VISIBLE) != 0;
    // The id is the draw record's renderMask; a node without a draw record keeps 0xFFFF.
    if (DrawRecord* r = node->GetDrawRecord(false))
        s.id = r->renderMask;
    const Transform* t = node->CommittedTransform();
    const NodeBox* box = node->data->box ? &node->data->box[node->slot] : nullptr;
    // Bounds need both the committed transform and the node's box at its slot; otherwise they stay
    // zero and hasWorldTransform false.
    if (t && box)
    {
        s.hasWorldTransform = true;
        Matrix44 m;
        t->GetMatrix(m);
        // Start values of plus and minus 3.4e38 let the first corner set both min and max.
        float b[6] = {3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f};
        for (int i = 0; i < 8; ++i)
        {
            // Bits 0, 1, 2 of i pick max or min on x, y, z: i = 5 takes max x, min y, max z, so
            // the eight values cover every corner and the result is the world box of the
            // transformed node box.
            const Vec4 p = {i & 1 ? box->max.x : box->min.x, i & 2 ? box->max.y : box->min.y,
                            i & 4 ? box->max.z : box->min.z, 1.0f};
            Vec4 w;
            qmMatTransformPoint(w, m, p);
            const float c[3] = {w.x, w.y, w.z};
            for (int k = 0; k < 3; ++k)
            {
                b[k] = c[k] < b[k] ? c[k] : b[k];
                b[k + 3] = c[k] > b[k + 3] ? c[k] : b[k + 3];
            }
        }
        for (int k = 0; k < 6; ++k)
            s.bounds[k] = b[k];
    }
    if (tree)
        if (CFBehaviour* region = node->GetRegion(true))
            *tree = static_cast<CFBehaviourRoom*>(region)->boundsTree;
    return s;
}

void LitRenderable::Register(void* user, const LitNodeState& node, uint8_t layerA, uint8_t layerB)
{
    if (!tree)
        return;
    // With neither slot bit set the tree is dropped, so nothing registers until OnRegionChanged
    // supplies a tree again.
    if (!(node.flags & (LIT_NODE_SLOT_A | LIT_NODE_SLOT_B)))
    {
        tree = nullptr;
        return;
    }
    BoundsRegistration r = {"", user, layerA, node.id, {}};
    for (int i = 0; i < 6; ++i)
        r.bounds[i] = node.bounds[i];
    if (node.flags & LIT_NODE_SLOT_A)
        slotA = tree->Insert(r);
    if (node.flags & LIT_NODE_SLOT_B)
    {
        r.layer = layerB;
        slotB = tree->Insert(r);
    }
}

void LitRenderable::Unregister()
{
    if (!tree)
        return;
    if (slotA != -1)
        tree->Remove(slotA);
    if (slotB != -1)
        tree->Remove(slotB);
    // The tree is kept, so a later Register goes into the same room.
    slotA = slotB = -1;
}

void LitRenderable::UpdateBounds(const LitNodeState& node)
{
    // Hidden nodes are skipped; their slots were removed on hiding.
    if (!tree || !node.visible)
        return;
    if (slotA != -1)
        tree->UpdateBounds(slotA, node.bounds);
    if (slotB != -1)
        tree->UpdateBounds(slotB, node.bounds);
}

void LitRenderable::OnRegionChanged(void* user, const LitNodeState& node, RoomBoundsTree* newTree,
                                    uint8_t layerA, uint8_t layerB)
{
    // No work when neither tree exists, when the tree is unchanged, or when the node has no world
    // transform, whose bounds would be zeros.
    if ((!tree && !newTree) || !node.hasWorldTransform || newTree == tree)
        return;
    Unregister();
    // The new tree is kept even for a hidden node, so showing it later registers in the right
    // room.
    tree = newTree;
    if (node.visible)
        Register(user, node, layerA, layerB);
}

bool LitRenderable::OnVisibilityChanged(void* user, const LitNodeState& node, bool shown, uint8_t layerA,
                                        uint8_t layerB)
{
    // Returns shown in every case; only a change re-registers.
    if (node.visible == shown)
        return shown;
    Unregister();
    if (shown)
        Register(user, node, layerA, layerB);
    return shown;
}

void LitRenderable::Leave()
{
    if (!tree)
        return;
    Unregister();
    // Unlike Unregister, the tree is forgotten too, so later calls do nothing.
    tree = nullptr;
}
} // namespace tarsktech::lighting
