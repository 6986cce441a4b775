// Screen rectangle anchors and containment.
#include "framework/utils/ScreenRect.h"

// kSigns holds one row per anchor code: the sign applied to the half-width and to the half-height.
void ScreenRect::GetAnchor(int32_t code, Vec2f* out, bool local) const
{
    static const int8_t kSigns[9][2] = {{0, 0}, {1, 0},  {-1, 0}, {0, 1},  {0, -1},
                                        {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    // An out-of-range code falls back to row 0, so code 12 gives the centre.
    const int8_t* s = kSigns[(code >= 0 && code <= 8) ? code : 0];
    // For a 100 by 40 rectangle, code 6 gives (50, -20) in local space, and that offset plus the
    // centre otherwise.
    out->x = float(s[0]) * (width * 0.5f);
    out->y = float(s[1]) * (height * 0.5f);
    if (!local)
    {
        out->x += centreX;
        out->y += centreY;
    }
}

bool ScreenRect::ContainsOrClamp(Vec2f* point, bool clamp, bool local) const
{
    float x = point->x, y = point->y;
    if (!local)
    {
        // The point is made centre-relative so one half-extent test serves both spaces.
        x -= centreX;
        y -= centreY;
    }
    const float hw = width * 0.5f, hh = height * 0.5f;
    if (x >= -hw && x <= hw && y >= -hh && y <= hh)
        return true;
    if (!clamp)
        return false;
    // Each axis is clamped on its own, so (200, 5) on a 100 by 40 local rectangle becomes (50, 5).
    x = x < -hw ? -hw : (x > hw ? hw : x);
    y = y < -hh ? -hh : (y > hh ? hh : y);
    point->x = local ? x : x + centreX;
    point->y = local ? y : y + centreY;
    return true;
}
