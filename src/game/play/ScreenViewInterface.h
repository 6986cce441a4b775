// The game's view of the visible play area: a rectangle of the display with a perspective projection
// and the list of props drawn in it. Other kinds of view can stand in its place.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class PropInterface;

// Three vectors of a bounds record; every component unset (2147483648.0) by default.
struct ScreenBounds
{
    Vec3 centre, minimum, maximum;
};

class ScreenViewInterface
{
  public:
    virtual ~ScreenViewInterface() = default;

    // Appends the prop unless it is listed already; answers its index.
    virtual int32_t AddProp(PropInterface* prop) = 0;
    virtual void RemoveProp(PropInterface* prop) = 0;
    virtual uint32_t GetPropCount() const = 0;
    virtual bool HasProp(PropInterface* prop) const = 0;
    // The pixel position over the view's size, origin included: -1..1, -1 left and top.
    virtual void ProjectNormalised(Vec3* out, const Vec3& point) = 0;
    virtual void ProjectToPixels(Vec3* out, const Vec3& point) = 0;
    virtual uint32_t GetX() const = 0;
    virtual uint32_t GetY() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual float GetAspect() const = 0;
    virtual int32_t GetKind() const = 0;
    virtual ScreenBounds GetDefaultBounds() const = 0;
    virtual void BeginDraw() = 0;
    virtual void EndDraw() = 0;
    virtual void SetOrigin(uint32_t x, uint32_t y) = 0;
    virtual int32_t EnsureProp(PropInterface* prop) = 0;
    // The props' update, then Update.
    virtual void Refresh() = 0;
    // Drops the props that went away, then draws the others.
    virtual void DrawProps() = 0;
    virtual void GetSize(float* width, float* height) const = 0;
    // Normalised to pixels with x corrected for a view off 16:9.
    virtual void NormalisedToPixelsWide(float* px, float* py, float nx, float ny) const = 0;
    virtual void NormalisedToPixels(float* px, float* py, float nx, float ny) const = 0;
    // Takes the game camera's matrix, then updates the props.
    virtual void Update() = 0;
    virtual float GetViewAngle() const = 0;
};
