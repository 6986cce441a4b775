// The screen view: the play area's rectangle and projection, and the props drawn in it. Props are kept
// with their life blocks, so one destroyed without leaving the view is skipped and dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/play/PropInterface.h"
#include "game/play/ScreenViewInterface.h"

// The prop list, the two matrices and the rectangle.
class ScreenViewBase : public virtual ScreenViewInterface
{
  public:
    ScreenViewBase(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    ~ScreenViewBase() override;

    int32_t AddProp(PropInterface* prop) override;
    void RemoveProp(PropInterface* prop) override;
    uint32_t GetPropCount() const override { return uint32_t(m_props.size()); }
    bool HasProp(PropInterface* prop) const override;
    void ProjectNormalised(Vec3* out, const Vec3& point) override;
    uint32_t GetX() const override { return m_x; }
    uint32_t GetY() const override { return m_y; }
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    float GetAspect() const override { return float(m_width) / float(m_height); }
    ScreenBounds GetDefaultBounds() const override;
    void SetOrigin(uint32_t x, uint32_t y) override;
    int32_t EnsureProp(PropInterface* prop) override;
    void Refresh() override;
    void DrawProps() override;
    void GetSize(float* width, float* height) const override;
    void NormalisedToPixelsWide(float* px, float* py, float nx, float ny) const override;
    void NormalisedToPixels(float* px, float* py, float nx, float ny) const override;

    // Pixels to normalised, from the view's origin.
    void PixelsToNormalised(float* nx, float* ny, float px, float py) const;
    // PropInterface::Update of every live prop.
    void UpdateProps();
    const Matrix44& GetProjection() const { return m_projection; }
    const Matrix44& GetCameraMatrix() const { return m_camera; }

  protected:
    struct Handle
    {
        std::shared_ptr<PropLife> life;
        PropInterface* prop;
    };
    std::vector<Handle> m_props;
    Matrix44 m_projection;
    Matrix44 m_camera; // rotation rows and the position, as a 3 x 4 keeps them
    uint32_t m_x, m_y, m_width, m_height;
};

class ScreenView : public ScreenViewBase
{
  public:
    // Projection: near 0, far 1000, x scale (width / height) x pi/3, y scale pi/3.
    ScreenView(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    // Through the display's camera projection with the identity world matrix.
    void ProjectToPixels(Vec3* out, const Vec3& point) override;
    int32_t GetKind() const override { return -1; }
    void BeginDraw() override {}
    void EndDraw() override {}
    void Update() override;
    float GetViewAngle() const override { return kPropUnset; }
};
