// Cursor regions of menu items and components: the overlays of an owner node and of the region nodes
// below it, bound to the cursor-region set, and whether the framework's cursors are on at all.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/cursor/CursorRegionSet.h"

class CFWorldNode;
namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::framework::menu
{

constexpr uint32_t kSelectionRegionType = 0x20B3F103u; // "Framework_Cursor_SelectionRegion"
constexpr uint32_t kAwarenessRegionType = 0x72EFC0F3u; // "Framework_Cursor_AwarenessRegion"
constexpr uint32_t kRegionValueParam = 0x6D975BB1u;

// The rectangle of an overlay on its screen: its position, size and the centre taken from its anchor,
// x + (0.5 - ax) * w and y - (0.5 - ay) * h.
ScreenRect MenuOverlayRect(tarsktech::overlay::BehaviourOverlay* overlay);

// An overlay behaviour as a region; one placed in the 3-D scene is hit by the camera's ray from the
// near plane to depth 200000 through the cursor's point.
class MenuRegionOverlay : public RegionOverlay
{
  public:
    explicit MenuRegionOverlay(tarsktech::overlay::BehaviourOverlay* o) : overlay(o) {}
    ScreenRect GetScreenRect() override;
    void GetScreenSize(float* width, float* height) override;
    bool IsPlacedIn3D() override;
    const float* GetWorldMatrix() override;
    bool GetCursorRay(float x, float y, float* origin, float* direction) override;

    tarsktech::overlay::BehaviourOverlay* overlay;
};

// A region set with the overlay bindings it points at. Owned by its item or component.
class MenuRegions
{
  public:
    explicit MenuRegions(int32_t pool) : set(pool) {}
    ~MenuRegions();
    MenuRegions(const MenuRegions&) = delete;
    MenuRegions& operator=(const MenuRegions&) = delete;

    // ownerKind as the set's Build; region nodes below nodes of excludedType under the owner are left out.
    void Build(CFWorldNode* owner, int32_t ownerKind, uint32_t excludedType);
    void Refresh() { set.Refresh(); }

    CursorRegionSet set;
    std::vector<MenuRegionOverlay*> bindings;
};

// True while the user manager holds a cursor set (the controller properties turned cursors on).
bool MenuCursorsEnabled();

} // namespace tarsktech::framework::menu
