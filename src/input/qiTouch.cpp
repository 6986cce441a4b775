// Touch points and gestures, fed on this platform by the mouse touch source.
#include "input/qiTouch.h"

#include "input/qiHost.h"
#include "input/qiInput.h"
#include "input/qiInputCodes.h"

#include <cmath>
#include <cstring>

namespace
{
// Shared touch state. position and drag are read through qiReadTouchCode; mouse is null while no
// source exists.
struct TouchState
{
    QiTouchPoint points[QI_MAX_TOUCH_POINTS];
    int32_t count;
    int32_t positionX, positionY;
    int32_t dragX, dragY;
    MouseTouchSource* mouse;
};

TouchState g_touch;
MouseTouchSource g_mouseSource;

void ResetPoints()
{
    for (QiTouchPoint& p : g_touch.points)
    {
        std::memset(&p, 0, sizeof(p));
        p.state = QI_TOUCH_FREE;
    }
    g_touch.count = 0;
}

const QiTouchPoint* FirstInUse()
{
    for (const QiTouchPoint& p : g_touch.points)
    {
        if (p.state != QI_TOUCH_FREE)
            return &p;
    }
    return nullptr;
}

// Keeps a drag within minus and plus full scale.
int32_t ClampDrag(double v)
{
    if (v > QI_FULL_SCALE)
        return QI_FULL_SCALE;
    if (v < -QI_FULL_SCALE)
        return -QI_FULL_SCALE;
    return int32_t(v);
}
} // namespace

bool MouseTouchSource::Create()
{
    fingers[0] = {0, 0, 0, QI_TOUCH_FREE};
    fingers[1] = {0, 0, 0, QI_TOUCH_FREE};
    // Three channels on one map: the left button and the absolute cursor axes, each ranging from 0
    // to full scale.
    map = qiCreateMap(3);
    if (!map)
        return false;
    button = qiCreateChannel(map, "LMB", QI_CHANNEL_BUTTON, 0, QI_FULL_SCALE, 0, 0, 8);
    absX = qiCreateChannel(map, "Abs-X", QI_CHANNEL_AXIS, 0, QI_FULL_SCALE, 0, 0, 8);
    absY = qiCreateChannel(map, "Abs-Y", QI_CHANNEL_AXIS, 0, QI_FULL_SCALE, 0, 0, 8);
    if (!button || !absX || !absY)
    {
        // A partial map is destroyed so a failed create leaves nothing behind.
        Destroy();
        return false;
    }
    qiBindInput(button, QI_MOUSE_LEFT, 0);
    qiBindInput(absX, QI_CURSOR_X, 0);
    qiBindInput(absY, QI_CURSOR_Y, 0);
    return true;
}

void MouseTouchSource::Destroy()
{
    // Pointers are cleared before the map goes, so qiTouchOnMapDestroyed finds nothing to clear
    // and Update sees no button.
    InputMap* old = map;
    map = nullptr;
    button = absX = absY = nullptr;
    qiDestroyMap(old);
}

const MouseTouchSource::Finger& MouseTouchSource::Update(int index)
{
    // Only finger 0 is driven by the mouse; other indices, or a source without a map, get finger
    // 1, which stays free.
    if (index != 0 || !button)
        return fingers[1];
    Finger& f = fingers[0];
    if (button->value != 0)
    {
        // A press after free or release starts a new touch whose id is the tick count at the
        // press.
        if (f.state == QI_TOUCH_FREE || f.state == QI_TOUCH_RELEASED)
        {
            f.state = QI_TOUCH_NEW;
            f.id = uint32_t(qiGetTicks());
        }
        else if (button->activeState > 10)
            f.state = QI_TOUCH_HELD;
        f.x = float(absX->value);
        f.y = float(absY->value);
    }
    else if (f.state == 0 || f.state == 1 || f.state == 2)
        f.state = QI_TOUCH_RELEASED;
    else
        f.state = QI_TOUCH_FREE;
    return f;
}

// When the source's map is destroyed elsewhere, its pointers are dropped, so Update falls back to
// finger 1.
void qiTouchOnMapDestroyed(const InputMap* map)
{
    if (map && g_mouseSource.map == map)
    {
        g_mouseSource.map = nullptr;
        g_mouseSource.button = g_mouseSource.absX = g_mouseSource.absY = nullptr;
    }
}

int qiTouchInit()
{
    qiTouchShutdown();
    ResetPoints();
    g_touch.positionX = g_touch.positionY = g_touch.dragX = g_touch.dragY = 0;
    if (!g_mouseSource.Create())
        return 0;
    g_touch.mouse = &g_mouseSource;
    return 1;
}

void qiTouchShutdown()
{
    if (g_touch.mouse)
        g_touch.mouse->Destroy();
    g_touch.mouse = nullptr;
    ResetPoints();
}

void qUpdateTouchPointInfo(uint32_t id, int32_t state, float x, float y)
{
    // Points are matched by id among points in use; an unknown id takes the first free slot.
    QiTouchPoint* point = nullptr;
    for (QiTouchPoint& p : g_touch.points)
    {
        if (p.state != QI_TOUCH_FREE && p.id == id)
        {
            point = &p;
            break;
        }
    }
    if (point)
    {
        point->previousX = point->x;
        point->previousY = point->y;
        point->state = state;
    }
    else
    {
        for (QiTouchPoint& p : g_touch.points)
        {
            if (p.state == QI_TOUCH_FREE)
            {
                point = &p;
                break;
            }
        }
        // With all slots in use a new touch is ignored.
        if (!point)
            return;
        // A new point starts with previous equal to current, so its first delta is zero.
        point->previousX = x;
        point->previousY = y;
        point->state = QI_TOUCH_NEW;
    }
    point->id = id;
    point->x = x;
    point->y = y;
    point->updated = 1;
    if (point->state == QI_TOUCH_NEW)
        point->pressTime = qiGetTicks();
}

void qiUpdateTouchPoints()
{
    // Releases from the last refresh become free before this one's input is applied, so a release
    // is seen for exactly one refresh.
    g_touch.count = 0;
    for (QiTouchPoint& p : g_touch.points)
    {
        p.updated = 0;
        if (p.state == QI_TOUCH_RELEASED)
        {
            p.state = QI_TOUCH_FREE;
            p.id = 0;
        }
    }
    for (int source = 0; source < QI_MAX_TOUCH_POINTS; ++source)
    {
        if (!g_touch.mouse)
            break;
        const MouseTouchSource::Finger& f = g_touch.mouse->Update(source);
        if (f.state != QI_TOUCH_FREE)
            qUpdateTouchPointInfo(f.id, f.state, f.x, f.y);
    }
    for (QiTouchPoint& p : g_touch.points)
    {
        // A point no source refreshed is released. Released points still count as in use.
        if (p.state != QI_TOUCH_FREE && !p.updated)
            p.state = QI_TOUCH_RELEASED;
        if (p.state != QI_TOUCH_FREE)
            ++g_touch.count;
    }
}

void qiTouchRefresh()
{
    qiUpdateTouchPoints();
    g_touch.dragX = g_touch.dragY = 0;
    if (const QiTouchPoint* p = FirstInUse())
    {
        g_touch.positionX = int32_t(p->x);
        g_touch.positionY = int32_t(p->y);
        // Scaled by 0.05 of full scale per unit moved: 4 units give 0.2 of full scale, 20 or more
        // give full scale.
        g_touch.dragX = ClampDrag(double(p->x - p->previousX) * 0.05 * QI_FULL_SCALE);
        g_touch.dragY = ClampDrag(double(p->y - p->previousY) * 0.05 * QI_FULL_SCALE);
    }
}

// Answers 0 with zero deltas when no point is in use, so callers can read the outputs either way.
int qiReadTouchDelta(float* dx, float* dy)
{
    const QiTouchPoint* p = FirstInUse();
    if (!p)
    {
        *dx = *dy = 0;
        return 0;
    }
    *dx = p->x - p->previousX;
    *dy = p->y - p->previousY;
    return 1;
}

int qiTouchMoved()
{
    float dx = 0, dy = 0;
    qiReadTouchDelta(&dx, &dy);
    // Movement above 10 units on either axis counts as moved.
    return (std::fabs(dx) > 10 || std::fabs(dy) > 10) ? 1 : 0;
}

namespace
{
// A swipe along one axis: its delta passes the limit and dominates the other axis twice over.
int Swipe(bool horizontal, int sign)
{
    float dx = 0, dy = 0;
    qiReadTouchDelta(&dx, &dy);
    const float along = horizontal ? dx : dy;
    const float across = horizontal ? dy : dx;
    const bool passed = sign < 0 ? along < -10 : along > 10;
    // Example: dx -30, dy 10 is a left swipe (20 < 30); dy 16 is not (32 is not below 30).
    return (passed && std::fabs(across) * 2 < std::fabs(along)) ? 1 : 0;
}
} // namespace

int qiSwipeLeft()
{
    return Swipe(true, -1);
}

int qiSwipeRight()
{
    return Swipe(true, 1);
}

int qiSwipeUp()
{
    return Swipe(false, -1);
}

int qiSwipeDown()
{
    return Swipe(false, 1);
}

// Counts points in the given state pressed within maxMs; maxMs below 1 means no time limit.
// Answers 1 only for exactly count points.
int qiCountReleasedTouches(int count, int32_t state, int maxMs)
{
    const uint64_t now = qiGetTicks();
    // Example: 150 ms at 1000 ticks per second gives 150 ticks.
    const uint64_t limit = maxMs >= 1 ? uint64_t(maxMs) * qiTicksPerSecond() / 1000 : 0;
    int n = 0;
    for (const QiTouchPoint& p : g_touch.points)
    {
        if (p.state != state)
            continue;
        if (maxMs >= 1 && now - p.pressTime > limit)
            continue;
        ++n;
    }
    return n == count ? 1 : 0;
}

const QiTouchPoint* qiGetTouchPoint(int index)
{
    return (index >= 0 && index < QI_MAX_TOUCH_POINTS) ? &g_touch.points[index] : nullptr;
}

int qiGetTouchCount()
{
    return g_touch.count;
}

int qiReadTouchCode(uint32_t code, int32_t* out)
{
    *out = 0;
    switch (code)
    {
    case QI_TOUCH_DRAG_X:
        *out = g_touch.dragX;
        return 1;
    case QI_TOUCH_DRAG_Y:
        *out = g_touch.dragY;
        return 1;
    case QI_TOUCH_X:
        *out = g_touch.positionX;
        return 1;
    case QI_TOUCH_Y:
        *out = g_touch.positionY;
        return 1;
    case QI_TOUCH_TAP:
        *out = (!qiTouchMoved() && qiCountReleasedTouches(1, QI_TOUCH_RELEASED, 150)) ? QI_FULL_SCALE : 0;
        return 1;
    case QI_TOUCH_RELEASE:
        *out = (!qiTouchMoved() && qiCountReleasedTouches(1, QI_TOUCH_RELEASED, 0)) ? QI_FULL_SCALE : 0;
        return 1;
    case QI_SWIPE_LEFT:
        *out = qiSwipeLeft() ? QI_FULL_SCALE : 0;
        return 1;
    case QI_SWIPE_RIGHT:
        *out = qiSwipeRight() ? QI_FULL_SCALE : 0;
        return 1;
    case QI_SWIPE_UP:
        *out = qiSwipeUp() ? QI_FULL_SCALE : 0;
        return 1;
    case QI_SWIPE_DOWN:
        *out = qiSwipeDown() ? QI_FULL_SCALE : 0;
        return 1;
    // An unknown code answers 0 with the output cleared.
    default:
        return 0;
    }
}
