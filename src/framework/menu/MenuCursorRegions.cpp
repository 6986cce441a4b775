// Cursor regions of menu items and components.
#include "framework/menu/MenuCursorRegions.h"

#include <new>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "display/qdDisplayState.h"
#include "display/qdTransform.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuData.h"
#include "framework/user/UserManager.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/NodeQueries.h"

namespace tarsktech::framework::menu
{

using tarsktech::overlay::BehaviourOverlay;

namespace
{
// The source interface passes nodes as const void*; this turns them back into world nodes,
// dropping that const, so the world's non-const queries can be called on them.
CFWorldNode* mcrNode(const void* n)
{
    return const_cast<CFWorldNode*>(static_cast<const CFWorldNode*>(n));
}

// The world's nodes as the set's source; every overlay it hands out is kept by the regions.
class MenuRegionNodeSource : public RegionNodeSource
{
  public:
    explicit MenuRegionNodeSource(MenuRegions* r) : regions(r) {}

    // Gathers region nodes below the given node into out, at most capacity of them; kind 0 asks
    // for selection regions and any other kind for awareness regions. A zero capacity returns 0
    // before anything is allocated. The scratch vector holds exactly capacity entries and the
    // collection is told that limit, so the count copied into out never exceeds capacity.
    uint32_t CollectBelow(const void* node, int32_t kind, const void** out, uint32_t capacity) override
    {
        if (!capacity)
            return 0;
        std::vector<CFWorldNode*> found(capacity);
        NodeCollection collection{found.data(), 0, int32_t(capacity)};
        CollectNodes(&collection, nullptr, mcrNode(node),
                     kind == 0 ? kSelectionRegionType : kAwarenessRegionType, kBehaviourKindFree);
        for (int32_t i = 0; i < collection.count; ++i)
            out[i] = found[size_t(i)];
        return uint32_t(collection.count);
    }
    // Maps a node's data type to the set's region kinds: 0 for a selection region, 1 for an
    // awareness region, -1 for any other node.
    int32_t RegionKind(const void* node) override
    {
        CFEntityClass* data = mcrNode(node)->EntityClass();
        if (IsOfDataType(data, kSelectionRegionType))
            return 0;
        return IsOfDataType(data, kAwarenessRegionType) ? 1 : -1;
    }
    // The region's value parameter from the node's data row, or 0 when the row has none.
    int32_t RegionValue(const void* node) override
    {
        return MenuDataInt(mcrNode(node)->EntityClass(), kRegionValueParam, 0);
    }
    // Wraps the node's first overlay behaviour in a new binding and records it in the regions'
    // list, whose destructor deletes it. An invalid node, a node without an overlay and a failed
    // allocation all yield null, and a failed allocation records nothing.
    RegionOverlay* Overlay(const void* node) override
    {
        CFWorldNode* n = mcrNode(node);
        if (!n || !n->IsValid())
            return nullptr;
        auto* overlay = static_cast<BehaviourOverlay*>(n->FirstBehaviourOfKind(BK_OVERLAY));
        if (!overlay)
            return nullptr;
        auto* binding = new (std::nothrow) MenuRegionOverlay(overlay);
        if (binding)
            regions->bindings.push_back(binding);
        return binding;
    }
    bool IsBelow(const void* node, const void* ancestor) override
    {
        return CFWorldNode::IsDescendantOf(mcrNode(node), mcrNode(ancestor));
    }

    MenuRegions* regions;
};
} // namespace

// Worked example: position (100, 50), size 40 by 20 and pivot (0, 1) give x = 100 + 0.5 * 40 = 120
// and y = 50 - (0.5 - 1) * 20 = 60. A null overlay gives an all-zero rectangle.
ScreenRect MenuOverlayRect(BehaviourOverlay* overlay)
{
    if (!overlay)
        return ScreenRect(0.0f, 0.0f, 0.0f, 0.0f);
    float x = 0.0f, y = 0.0f;
    overlay->GetPosition(&x, &y);
    const float w = overlay->width, h = overlay->height;
    return ScreenRect(x + (0.5f - overlay->pivotX) * w, y - (0.5f - overlay->pivotY) * h, w, h);
}

ScreenRect MenuRegionOverlay::GetScreenRect()
{
    return MenuOverlayRect(overlay);
}

void MenuRegionOverlay::GetScreenSize(float* width, float* height)
{
    *width = 0.0f;
    *height = 0.0f;
}

// Any space other than screen space counts as 3-D; a null overlay counts as placed on the screen.
bool MenuRegionOverlay::IsPlacedIn3D()
{
    return overlay && overlay->space != tarsktech::overlay::OVERLAY_SPACE_SCREEN;
}

const float* MenuRegionOverlay::GetWorldMatrix()
{
    return overlay ? &overlay->matrix.m[0][0] : nullptr;
}

// The push and pop of the camera projection mode stay paired around both unproject calls. x and y
// are scaled by half the display size, so on a 1280 by 720 display (0.5, -0.5) becomes (320,
// -180). The direction is far point minus near point and is not normalised: its length spans from
// the near plane to depth 200000.
bool MenuRegionOverlay::GetCursorRay(float x, float y, float* origin, float* direction)
{
    if (!overlay)
        return false;
    overlay->UpdateOverlayTransform();
    qdPushProjectionMode(QD_PROJ_CAMERA_3D, 0);
    // The screen point relative to the centre, in pixels, y up.
    const float sx = x * float(qdDisplay.width) * 0.5f, sy = y * float(qdDisplay.height) * 0.5f;
    Vec3 nearPoint, farPoint;
    qdUnprojectPoint(sx, sy, nearPoint);
    qdUnprojectToDepth(sx, sy, 200000.0f, farPoint, 1);
    qdPopProjectionMode();
    origin[0] = nearPoint.x, origin[1] = nearPoint.y, origin[2] = nearPoint.z;
    direction[0] = farPoint.x - nearPoint.x;
    direction[1] = farPoint.y - nearPoint.y;
    direction[2] = farPoint.z - nearPoint.z;
    return true;
}

// The set is cleared before the bindings are deleted, because the set points at them.
MenuRegions::~MenuRegions()
{
    set.Clear();
    for (MenuRegionOverlay* b : bindings)
        delete b;
}

// Nodes of excludedType under the owner, up to kCollectNodesLimit, are collected first and passed
// as the exclusion list. The set is then built from a source that records every overlay binding
// here, and refreshed. A null or invalid owner leaves the set as it was.
void MenuRegions::Build(CFWorldNode* owner, int32_t ownerKind, uint32_t excludedType)
{
    if (!owner || !owner->IsValid())
        return;
    std::vector<CFWorldNode*> excluded(static_cast<size_t>(kCollectNodesLimit));
    NodeCollection collection{excluded.data(), 0, kCollectNodesLimit};
    CollectNodes(&collection, nullptr, owner, excludedType, kBehaviourKindFree);
    std::vector<const void*> list(excluded.begin(), excluded.begin() + collection.count);
    MenuRegionNodeSource source(this);
    set.Build(&source, owner, ownerKind, list.data(), uint32_t(list.size()));
    set.Refresh();
}

// False when there is no user manager.
bool MenuCursorsEnabled()
{
    UserManager* users = GetUserManager();
    return users && users->cursors;
}

} // namespace tarsktech::framework::menu
