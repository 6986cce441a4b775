// A screen rectangle {width, height, centre} with its anchor points and containment test.
#pragma once

#include <cstdint>

struct Vec2f
{
    float x, y;
};

class ScreenRect
{
  public:
    ScreenRect() = default;
    ScreenRect(float centreX, float centreY, float w, float h)
        : width(w), height(h), centreX(centreX), centreY(centreY)
    {
    }
    virtual ~ScreenRect() = default;
    ScreenRect(const ScreenRect&) = default;
    ScreenRect& operator=(const ScreenRect&) = default;

    // Codes 0 centre; 1 (+w/2, 0); 2 (-w/2, 0); 3 (0, +h/2); 4 (0, -h/2); 5 (+w/2, +h/2); 6 (+w/2, -h/2);
    // 7 (-w/2, +h/2); 8 (-w/2, -h/2); anything else the centre. The centre is added unless local.
    void GetAnchor(int32_t code, Vec2f* out, bool local) const;
    // Inside (edges included) answers true; outside answers false unless clamp, which moves the point
    // onto the rectangle and answers true.
    bool ContainsOrClamp(Vec2f* point, bool clamp, bool local) const;

    float width = 0.0f;
    float height = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
};
