// Touch points and gestures; on this platform the left mouse button and the cursor act as one finger.
#pragma once

#include <cstdint>

struct InputMap;
struct InputChannel;

constexpr int QI_MAX_TOUCH_POINTS = 10;

enum : int32_t
{
    QI_TOUCH_FREE = -1,
    QI_TOUCH_NEW = 0,
    QI_TOUCH_HELD = 1,
    QI_TOUCH_RELEASED = 3,
};

struct QiTouchPoint
{
    int32_t state;
    uint32_t id;
    float x, y;
    float previousX, previousY;
    int32_t updated;
    uint64_t pressTime; // ticks of the last update in which the point was new
};

// The mouse as a touch source: a private map of "LMB", "Abs-X" and "Abs-Y" and one finger.
class MouseTouchSource
{
  public:
    struct Finger
    {
        float x, y;
        uint32_t id;
        int32_t state;
    };

    bool Create();
    void Destroy();
    // Index 0 refreshes and returns the mouse finger; any other index the idle record.
    const Finger& Update(int index);

    InputMap* map = nullptr;
    InputChannel* button = nullptr;
    InputChannel* absX = nullptr;
    InputChannel* absY = nullptr;
    Finger fingers[2] = {{0, 0, 0, QI_TOUCH_FREE}, {0, 0, 0, QI_TOUCH_FREE}};
};

void qUpdateTouchPointInfo(uint32_t id, int32_t state, float x, float y);
void qiUpdateTouchPoints();
int qiReadTouchDelta(float* dx, float* dy);
int qiTouchMoved();
int qiSwipeLeft();
int qiSwipeRight();
int qiSwipeUp();
int qiSwipeDown();
int qiCountReleasedTouches(int count, int32_t state, int maxMs);

const QiTouchPoint* qiGetTouchPoint(int index);
int qiGetTouchCount();

// Layer internals: start-up and shut-down of the table and the mouse source, the refresh with
// its readings (part of the device poll), and the reader of codes 184-193.
int qiTouchInit();
void qiTouchShutdown();
void qiTouchRefresh();
int qiReadTouchCode(uint32_t code, int32_t* out);
// Called as any map goes, so the mouse source never keeps a destroyed map.
void qiTouchOnMapDestroyed(const InputMap* map);
