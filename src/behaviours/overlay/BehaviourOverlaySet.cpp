// The overlay set: membership and draw order, the tree-order update and the clipped draw of its members.
#include "behaviours/overlay/BehaviourOverlaySet.h"

#include <cmath>
#include <vector>

#include "app/StartupOptions.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "kernel/qmMatrix.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace tarsktech::overlay
{
namespace
{
// The current viewport in pixels: the display's viewport rectangle.
void FullClipRectangle(int32_t* x, int32_t* y, int32_t* w, int32_t* h)
{
    // Origin and size are rounded to the nearest pixel with lround, so an origin of 0.5 becomes 1
    // and a width of 639.4 becomes 639.
    const ScreenParams& s = qdDisplay.screen;
    *x = int32_t(std::lround(s.originX));
    *y = int32_t(std::lround(s.originY));
    *w = int32_t(std::lround(s.screenWidth));
    *h = int32_t(std::lround(s.screenHeight));
}

// r holds x, y, width and height in the order FullClipRectangle fills them; DrawMembers applies it
// after a clipped member so later unclipped members draw across the whole viewport again.
void RestoreFullClip(const int32_t r[4])
{
    qdApplyViewport(r[0], r[1], r[2], r[3]);
}

} // namespace

// head starts at the embedded root, so the ring holds at least the root while the set lives; the
// root sits on a node the set creates for itself rather than on the host node.
BehaviourOverlaySet::BehaviourOverlaySet(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_OVERLAY_SET), head(&root), ownNode(CFWorldNode::Create(false)), root(ownNode)
{
    // Post-update moves the root and refreshes the overlay transforms; the second render pass
    // draws the members.
    phaseFlags = PHASE_POST_UPDATE | PHASE_RENDER2;
    root.set = this;
    // -128 is the smallest int8_t, so no member's layer is lower than the root's.
    root.renderLayer = -128; // the head sorts first
    root.ResetValuesFromNode();
    if (ownNode)
    {
        ownNode->AddBehaviour(&root);
        // The set's own node is made visible, enabled and given the shown bit, so the root is not
        // skipped by the shown test in DrawMembers.
        ownNode->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
        ownNode->FeatureFlags() |= kOverlayShownBit;
    }
}

// Each Remove unlinks one member and clears its parent and set; the loop stops when the root is
// alone, its next pointing at itself.
BehaviourOverlaySet::~BehaviourOverlaySet()
{
    // Members left behind forget the set; the root is embedded and never deleted through its node.
    while (head && head->next != head)
        Remove(head->next);
    head = nullptr;
    root.set = nullptr;
    if (ownNode && ownNode->IsValid())
    {
        // Drops the first-child link that ShareFirstChild copied from the host node, so ownNode no
        // longer names the host's children when it is released.
        ownNode->FirstChild() = NodeLink::None();
        ownNode->Behaviours().RemoveBehaviour(&root);
        // The root is a member of the set, not of the node, so its node pointer is cleared before
        // the node goes.
        root.node = nullptr;
        ownNode->Release();
    }
    ownNode = nullptr;
}

// Lower layer first, then lower order number; equal layer and order gives false, so Sort never
// swaps two equal members.
bool BehaviourOverlaySet::Precedes(const BehaviourOverlay* a, const BehaviourOverlay* b)
{
    if (a->renderLayer != b->renderLayer)
        return a->renderLayer < b->renderLayer;
    return a->orderNumber < b->orderNumber;
}

// With the host's first child as its own, UpdateOverlayTree(ownNode) updates the root and then
// walks the host node's children.
void BehaviourOverlaySet::ShareFirstChild()
{
    if (ownNode && ownNode->IsValid() && node && node->IsValid())
        ownNode->FirstChild() = node->FirstChild();
}

void BehaviourOverlaySet::Insert(BehaviourOverlay* overlay)
{
    if (!overlay || overlay == &root || !head)
        return;
    if (overlay->set)
        overlay->set->Remove(overlay);
    // The parent defaults to the root; the climb below stops at the host node, so only an overlay
    // between the node and the host becomes the parent.
    overlay->parent = &root;
    if (overlay->node && overlay->node->IsValid())
        for (CFWorldNode* n = CFWorldNode::FromLink(overlay->node->Parent()); n && n->IsValid();
             n = CFWorldNode::FromLink(n->Parent()))
        {
            if (node && n->Handle() == node->Handle())
                break;
            if (CFBehaviour* b = n->FirstBehaviourOfKind(BK_OVERLAY))
            {
                overlay->parent = static_cast<BehaviourOverlay*>(b);
                break;
            }
        }
    overlay->set = this;
    // The new member goes before the first one with a higher layer, or the same layer and an equal
    // or higher order. With members 80/1 and 80/3, inserting 80/3 places it before the old 80/3;
    // inserting 90/0 finds none and lands at the end.
    BehaviourOverlay* before = head;
    for (BehaviourOverlay* o = head->next; o != head; o = o->next)
        if (o->renderLayer > overlay->renderLayer ||
            (o->renderLayer == overlay->renderLayer && o->orderNumber >= overlay->orderNumber))
        {
            before = o;
            break;
        }
    // Linked before "before" (the head itself when none: the end of the ring).
    overlay->next = before;
    overlay->prev = before->prev;
    before->prev->next = overlay;
    before->prev = overlay;
    // Membership changed, so the shared child link is taken again from the host.
    ShareFirstChild();
}

void BehaviourOverlaySet::Remove(BehaviourOverlay* overlay)
{
    if (!overlay || overlay->set != this)
        return;
    // When the head itself leaves, the next member becomes the head, or null when it was alone.
    if (overlay == head)
        head = overlay->next != overlay ? overlay->next : nullptr;
    overlay->prev->next = overlay->next;
    overlay->next->prev = overlay->prev;
    // The removed member is left as a one-element ring of itself.
    overlay->prev = overlay->next = overlay;
    overlay->parent = nullptr;
    overlay->set = nullptr;
    if (head)
        ShareFirstChild();
}

// Each pass swaps the first pair out of order and breaks, and the while loop starts again from the
// front until a pass finds none. The scan starts at the second member, so with the root and at
// most one member nothing is tested.
void BehaviourOverlaySet::Sort()
{
    if (!head)
        return;
    // Repeated neighbour swaps until a pass changes nothing: the head stays in front.
    bool swapped = true;
    while (swapped)
    {
        swapped = false;
        for (BehaviourOverlay* o = head->next->next; o != head; o = o->next)
        {
            BehaviourOverlay* before = o->prev;
            if (before == head || !Precedes(o, before))
                continue;
            // Swap o with its predecessor.
            before->prev->next = o;
            o->next->prev = before;
            before->next = o->next;
            o->prev = before->prev;
            o->next = before;
            before->prev = o;
            swapped = true;
            break;
        }
    }
}

int32_t BehaviourOverlaySet::CountMembers() const
{
    if (!head)
        return 0;
    // The head itself counts as one.
    int32_t n = 1;
    for (const BehaviourOverlay* o = head->next; o != head; o = o->next)
        ++n;
    return n;
}

// Each node's overlay transforms are updated before its children are walked, so parents come
// before children. The guard and the stop on the start handle bound a sibling chain that loops
// back; recursion depth into children has no such bound.
void BehaviourOverlaySet::UpdateOverlayTree(CFWorldNode* from)
{
    if (!from || !from->IsValid())
        return;
    CFWorldNode* n = from;
    const uint32_t start = from->Handle();
    for (int32_t guard = 0; n && n->IsValid() && guard < 65536; ++guard)
    {
        n->Behaviours().UpdateOverlayTransforms();
        UpdateOverlayTree(CFWorldNode::FromLink(n->FirstChild()));
        n = CFWorldNode::FromLink(n->NextSibling());
        if (n && n->Handle() == start)
            break;
    }
}

void BehaviourOverlaySet::PostUpdate()
{
    if (!head)
        return;
    // Only a host with a simulation object has its committed transform copied into the root each
    // update.
    if (node && node->IsValid() && node->data->simulationObject[node->slot])
        if (const Transform* t = node->CommittedTransform())
        {
            root.values[OVERLAY_POSITION_X].value = t->position.x;
            root.values[OVERLAY_POSITION_Y].value = t->position.y;
            root.values[OVERLAY_POSITION_Z].value = t->position.z;
            Matrix44 m;
            t->GetMatrixNoScale(m);
            float ex = 0.0f, ey = 0.0f, ez = 0.0f;
            qmMatToEulerZXY(m, &ex, &ey, &ez);
            // 57.295776 is 180/pi, turning radians into degrees: pi/2 gives 90.
            root.values[OVERLAY_ROTATION_X].value = ex * 57.295776f;
            root.values[OVERLAY_ROTATION_Y].value = ey * 57.295776f;
            root.values[OVERLAY_ROTATION_Z].value = ez * 57.295776f;
            root.values[OVERLAY_SCALE_X].value = t->scale.x;
            root.values[OVERLAY_SCALE_Y].value = t->scale.y;
            // 0xFF sets bits 0 to 7, the indices of the eight values written above.
            root.changedMask |= 0xFF;
        }
    UpdateOverlayTree(ownNode);
}

void BehaviourOverlaySet::RefreshVisibilityLevel(int32_t level)
{
    // Only level 2 refreshes the transforms here.
    if (level == 2)
        UpdateOverlayTree(ownNode);
}

int32_t BehaviourOverlaySet::TestVisibility(const CFView*, const CFView*, const ViewportRecord*)
{
    const bool onScreen = root.IsOnScreen();
    if (node && node->IsValid())
        if (DrawRecord* draw = node->GetDrawRecord(false))
        {
            CFMode_World* world = node->World();
            // The viewport index is masked to 0..7, so viewport 10 uses bit 1<<2 = 4.
            const uint8_t bit = uint8_t(1u << ((world ? world->currentViewport : 0) & 7));
            draw->viewMask = onScreen ? uint8_t(draw->viewMask | bit) : uint8_t(draw->viewMask & ~bit);
        }
    // 1 when the root is on screen, otherwise 3.
    return onScreen ? 1 : 3;
}

void BehaviourOverlaySet::Render2(CFDisplayContext*)
{
    DrawMembers();
}

void BehaviourOverlaySet::DrawMembers()
{
    int32_t full[4];
    FullClipRectangle(&full[0], &full[1], &full[2], &full[3]);
    if (!head)
        return;
    if (resort)
    {
        Sort();
        resort = 0;
    }
    ForgetOverlayTexture();
    HoldOverlayFilter(true);
    qdSetWorldIdentity();
    // owner is the overlay whose rectangle is now applied; the viewport changes only when it
    // differs, going back to full in between.
    BehaviourOverlay* owner = nullptr;
    BehaviourOverlay* o = head;
    do
    {
        BehaviourOverlay* following = o->next;
        if (o->colour[3] == 0 || !o->NodeShown())
        {
            // A skipped member's renderer flag is cleared so it does not carry into the next
            // frame.
            o->drawnByRenderer = 0;
            o = following;
            continue;
        }
        // No own clip and no clip inheritance: full viewport.
        if (!(o->inheritFlags & OVERLAY_INHERIT_CLIP) && o->clipMode == 0)
        {
            if (owner)
            {
                RestoreFullClip(full);
                owner = nullptr;
            }
        }
        else if (o->clipMode != 0)
        {
            if (owner != o)
            {
                if (owner)
                    RestoreFullClip(full);
                o->ClipToOverlay();
            }
            owner = o;
        }
        else
        {
            // Climbs parents while each inherits the clip, up to the first with its own clip.
            // Child B inheriting from A with clipMode 1 finds A; when A already owns the clip, no
            // viewport call is made.
            BehaviourOverlay* found = nullptr;
            for (BehaviourOverlay* up = o; up; up = up->parent)
            {
                if (up->clipMode != 0)
                {
                    found = up;
                    break;
                }
                if (!(up->inheritFlags & OVERLAY_INHERIT_CLIP))
                    break;
            }
            if (found)
            {
                if (owner != found)
                {
                    if (owner)
                        RestoreFullClip(full);
                    found->ClipToOverlay();
                }
                owner = found;
            }
            else if (owner)
            {
                RestoreFullClip(full);
                owner = nullptr;
            }
        }
        if (o->drawnByRenderer)
            o->drawnByRenderer = 0; // its quads are already in the pass's layer
        else
        {
            if (o->GetOverlayType() != OVERLAY_TYPE_STRING)
                ReleaseOverlayFilter();
            o->DrawOverlay();
        }
        o = following;
    } while (head && o != head);
    HoldOverlayFilter(false);
    ForgetOverlayTexture();
    RestoreFullClip(full);
    // After the members, the 3D camera projection is set again and the world-in-screen state
    // cleared.
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 0, 0);
}

void BehaviourOverlaySet::Load(TokenStream* stream)
{
    if (!stream)
        return;
    root.width = stream->ReadFloat();
    root.height = stream->ReadFloat();
    root.pivotX = stream->ReadFloat();
    root.pivotY = stream->ReadFloat();
    // Fields are read in a fixed order: size, pivot, clip mode, anchored, the anchor only when
    // anchored, then the space.
    root.clipMode = uint8_t(stream->ReadInt());
    root.anchored = uint32_t(stream->ReadInt());
    if (root.anchored)
    {
        const int32_t a = stream->ReadInt();
        // An anchor outside 0..9 falls back to 4, so 12 gives 4.
        root.anchor = a >= 0 && a <= 9 ? uint32_t(a) : 4;
    }
    const int32_t s = stream->ReadInt();
    // A space outside 0..2 falls back to screen.
    root.space = s >= 0 && s <= 2 ? uint32_t(s) : OVERLAY_SPACE_SCREEN;
    if (root.space != OVERLAY_SPACE_SCREEN)
        SetOverlayWorldBounds(node, root.width, root.height, root.pivotX, root.pivotY);
    // The hideOverlays startup option disables and hides the host node after loading.
    if (StartupOptionInt("hideOverlays") != 0 && node && node->IsValid())
    {
        node->SetEnabled(false, false);
        node->SetVisible(false, false);
    }
}

void BehaviourOverlaySet::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage == 0)
        ShareFirstChild();
    // Stage 0 only shares the child link; the rest runs at stage 2 with a head.
    if (stage != 2 || !head)
        return;
    Sort();
    resort = 0;
    if (node && node->IsValid())
        if (const Transform* t = node->CommittedTransform())
        {
            // Position and scale come from the host's committed transform; rotation is left as it
            // is.
            root.values[OVERLAY_POSITION_X].value = t->position.x;
            root.values[OVERLAY_POSITION_Y].value = t->position.y;
            root.values[OVERLAY_POSITION_Z].value = t->position.z;
            root.values[OVERLAY_SCALE_X].value = t->scale.x;
            root.values[OVERLAY_SCALE_Y].value = t->scale.y;
        }
    // A world-space root passes nothing down to its members.
    if (root.space != OVERLAY_SPACE_SCREEN)
        root.inheritFlags = 0;
    BehaviourOverlay* o = head;
    do
    {
        o->UpdateTransform();
        if (o != &root && o->anchored && o->space == OVERLAY_SPACE_SCREEN)
        {
            o->inheritFlags &= ~(OVERLAY_INHERIT_POSITION | OVERLAY_INHERIT_ROTATION | OVERLAY_INHERIT_SCALE);
            // An anchored screen member stops inheriting placement and has its position
            // pre-scaled: x 100 with scale 0.5 becomes 50. The set's scale mode then becomes 2.
            o->values[OVERLAY_POSITION_X].value *= o->values[OVERLAY_SCALE_X].value;
            o->values[OVERLAY_POSITION_Y].value *= o->values[OVERLAY_SCALE_Y].value;
            scaleMode = 2;
            o->UpdateTransform();
        }
        o = o->next;
    } while (o != head);
}

void BehaviourOverlaySet::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                 const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    auto* clone = static_cast<BehaviourOverlaySet*>(target);
    // Only the scale mode and the root's layout fields are copied here.
    clone->scaleMode = scaleMode;
    clone->root.space = root.space;
    clone->root.width = root.width, clone->root.height = root.height;
    clone->root.pivotX = root.pivotX, clone->root.pivotY = root.pivotY;
    clone->root.clipMode = root.clipMode;
}

} // namespace tarsktech::overlay
