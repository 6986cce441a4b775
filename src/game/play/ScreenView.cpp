// The screen view.
#include "game/play/ScreenView.h"

#include <algorithm>

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "display/qdDisplayState.h"
#include "display/qdTransform.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/GameCamera.h"
#include "game/play/GameScreen.h"
#include "kernel/qmMatrix34.h"
#include "world/CFMode_World.h"

namespace
{
constexpr float kViewScale = 1.0471976f; // pi / 3

// The camera the view's props are drawn through: the game camera when the game set one, else the camera of
// the current world, whose nodes the props stand on.
CFCamera* ScreenViewCamera()
{
    if (CFCamera* camera = GetGameCamera())
        return camera;
    CFMode_World* world = GetCurrentWorld();
    if (!world)
        return nullptr;
    // Prefers the camera context's active camera. The viewport-0 camera is the last resort.
    if (world->cameraContext && world->cameraContext->activeCamera)
        return world->cameraContext->activeCamera;
    return world->GetViewportCamera(0, nullptr);
}
} // namespace

ScreenViewBase::ScreenViewBase(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    : m_x(x), m_y(y), m_width(width), m_height(height)
{
    qmMatrix44Identity(m_projection);
    // Both matrices start as identity; ScreenView fills the projection and Update fills the
    // camera.
    qmMatrix44Identity(m_camera);
}

ScreenViewBase::~ScreenViewBase() = default;

int32_t ScreenViewBase::AddProp(PropInterface* prop)
{
    // The duplicate check comes first, so a listed prop answers its index even if its life block
    // is dead. Example: with [A, B], adding B gives 1 and adding C gives 2.
    for (size_t i = 0; i < m_props.size(); ++i)
        if (m_props[i].prop == prop)
            return int32_t(i);
    if (!prop)
        return -1;
    // The life block taken here is what the update, draw and HasProp checks read later.
    m_props.push_back({prop->GetLife(), prop});
    return int32_t(m_props.size() - 1);
}

void ScreenViewBase::RemoveProp(PropInterface* prop)
{
    // Removes every entry holding that pointer.
    m_props.erase(std::remove_if(m_props.begin(), m_props.end(), [prop](const Handle& h) { return h.prop == prop; }),
                  m_props.end());
}

bool ScreenViewBase::HasProp(PropInterface* prop) const
{
    for (const Handle& h : m_props)
        if (h.prop == prop && h.life->alive)
            return true;
    return false;
}

void ScreenViewBase::ProjectNormalised(Vec3* out, const Vec3& point)
{
    Vec3 pixels;
    ProjectToPixels(&pixels, point);
    // Example: width 640 and pixel x 480 give 480 / 640 x 2 - 1 = 0.5. The pixels include m_x, so
    // a view away from the left edge shifts the result.
    out->x = pixels.x / float(m_width) * 2.0f - 1.0f;
    out->y = pixels.y / float(m_height) * 2.0f - 1.0f;
    out->z = pixels.z;
}

ScreenBounds ScreenViewBase::GetDefaultBounds() const
{
    const Vec3 unset = {kPropUnset, kPropUnset, kPropUnset};
    return {unset, unset, unset};
}

void ScreenViewBase::SetOrigin(uint32_t x, uint32_t y)
{
    m_x = x;
    m_y = y;
}

int32_t ScreenViewBase::EnsureProp(PropInterface* prop)
{
    // Answers 0 for a live prop, which is not its index. Otherwise it answers AddProp's index, or
    // -1 for null.
    if (HasProp(prop))
        return 0;
    return AddProp(prop);
}

void ScreenViewBase::UpdateProps()
{
    // An update may add or remove props: walk a copy of the list.
    const std::vector<Handle> props = m_props;
    // Props added during the walk wait for the next pass, and a removed prop is still tested
    // through its life block.
    for (const Handle& h : props)
        if (h.life->alive)
            h.prop->Update();
}

void ScreenViewBase::Refresh()
{
    UpdateProps();
    // For a ScreenView, Update runs UpdateProps again, so each live prop's Update runs twice per
    // Refresh.
    Update();
}

void ScreenViewBase::DrawProps()
{
    // Dead entries are only pruned here, not in UpdateProps.
    m_props.erase(
        std::remove_if(m_props.begin(), m_props.end(), [](const Handle& h) { return !h.life->alive; }),
        m_props.end());
    const std::vector<Handle> props = m_props;
    for (const Handle& h : props)
        if (h.life->alive)
            h.prop->Draw();
}

void ScreenViewBase::GetSize(float* width, float* height) const
{
    *width = float(m_width);
    *height = float(m_height);
}

// x is scaled by the view's aspect over kGameScreenAspect. At that aspect the result equals
// NormalisedToPixels. Neither method adds the origin.
void ScreenViewBase::NormalisedToPixelsWide(float* px, float* py, float nx, float ny) const
{
    *px = ((nx * GetAspect() / kGameScreenAspect) + 1.0f) * 0.5f * float(m_width);
    *py = (ny + 1.0f) * 0.5f * float(m_height);
}

void ScreenViewBase::NormalisedToPixels(float* px, float* py, float nx, float ny) const
{
    *px = (nx + 1.0f) * 0.5f * float(m_width);
    *py = (ny + 1.0f) * 0.5f * float(m_height);
}

// Example: origin x 100, width 200 and px 200 give (100 / 200) x 2 - 1 = 0.
void ScreenViewBase::PixelsToNormalised(float* nx, float* ny, float px, float py) const
{
    *nx = (px - float(m_x)) / float(m_width) * 2.0f - 1.0f;
    *ny = (py - float(m_y)) / float(m_height) * 2.0f - 1.0f;
}

ScreenView::ScreenView(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    : ScreenViewBase(x, y, width, height)
{
    // A zero height gives aspect 0 instead of dividing. Example: 1280 x 720 gives an aspect of
    // about 1.778 and an x scale of about 1.862.
    const float aspect = height ? float(width) / float(height) : 0.0f;
    qdBuildPerspective(m_projection, 0.0f, 1000.0f, aspect * kViewScale, kViewScale, 0.0f);
}

void ScreenView::ProjectToPixels(Vec3* out, const Vec3& point)
{
    // The display keeps the camera of whatever drew last (a menu's, another world's): the point goes through
    // the camera that draws the view's props, and the display's transforms are put back after.
    const TransformState saved = qdDisplay.transforms;
    if (CFCamera* camera = ScreenViewCamera())
        camera->Apply(nullptr);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    Vec4 projected;
    qdProjectPoints(&projected, &point, 1);
    qdDisplay.transforms = saved;
    // The projected point is relative to the view's centre with y up, hence the subtraction.
    // Example: a 640 x 480 view at (0, 0) with projected (10, 20) gives (330, 220).
    out->x = float(m_x) + float(m_width) / 2.0f + projected.x;
    out->y = float(m_y) + float(m_height) / 2.0f - projected.y;
    out->z = projected.z;
}

void ScreenView::Update()
{
    // With no game camera, m_camera keeps its last value.
    if (CFCamera* camera = GetGameCamera())
        camera->GetCameraToWorld(&m_camera); // recomputed first when the camera marks itself changed
    UpdateProps();
}
