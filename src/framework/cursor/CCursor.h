// Cursors: one user's pointer input as a normalised screen position that menus and overlays follow.
#pragma once

#include <cstdint>

#include "app/CFRefCounted.h"
#include "framework/mode/Updatable.h"
#include "framework/utils/FrameworkUtilities.h"

class CFController;
class CUser;
class ValueFilter;

enum : uint8_t
{
    CURSOR_LOCK_BIT = 0x1,
    CURSOR_PAD_USABLE = 0x2,
    CURSOR_SHOWN = 0x4,
    CURSOR_PRESSED = 0x8,
};

struct CursorBounds
{
    float minX = -1.0f, minY = -1.0f, maxX = 1.0f, maxY = 1.0f;
};

// The base (and the null cursor) never moves: components 0, four reals {0, 0, 0, 1}, channels 0.
class CCursor : public CFRefCounted
{
  public:
    CCursor() : CCursor("CCursor") {}
    explicit CCursor(const char* className) : CFRefCounted(className) {}

    virtual float GetPositionComponent(int32_t index);
    virtual void GetPosition2(float* out);
    virtual void GetPosition4(float* out);
    virtual float GetPreviousComponent(int32_t index);
    virtual void GetPrevious2(float* out);
    virtual void GetPrevious4(float* out);
    virtual float GetChannelValue(int32_t channel, int32_t normalise);
    virtual uint32_t GetChannelEdge(int32_t channel);

    bool IsShown() const { return (state & CURSOR_SHOWN) != 0; }

    uint8_t frameFlag = 0;
    CUser* user = nullptr;
    uint32_t frameTarget = 0;
    int32_t index = -1;
    CFController* source = nullptr;
    float speed = 7.0f;
    CursorBounds bounds;
    uint8_t state = CURSOR_SHOWN;
    ValueFilter* filters[2] = {};
};

class CCursorNull : public CCursor
{
  public:
    CCursorNull() : CCursor("CCursorNull") {}
};

// Follows the pointer channels of its source: x from channel index x 6 + 3, y from index x 6 + 4,
// relative to the client centre, y upwards, scaled to normalised units of the authored screen as the
// client shows it (its aspect kept) and clamped to the bounds.
class CCursorUser : public CCursor, public Updatable
{
  public:
    CCursorUser() : CCursor("CCursorUser") { current[3] = previous[3] = 1.0f; }

    float GetPositionComponent(int32_t index) override;
    void GetPosition2(float* out) override;
    void GetPosition4(float* out) override;
    float GetPreviousComponent(int32_t index) override;
    void GetPrevious2(float* out) override;
    void GetPrevious4(float* out) override;
    float GetChannelValue(int32_t channel, int32_t normalise) override;
    uint32_t GetChannelEdge(int32_t channel) override;
    void Update() override;

    uint8_t cursorFlags = 0;
    float current[4] = {};
    float previous[4] = {};
    Stopwatch timer;
};

// "tarsktech::framework::cursor::CCursor" (a CCursorUser), "CCursor" and "CCursorNull".
void RegisterCursorClasses();
CCursor* CreateFrameworkCursor();
// The client area the pointer path reads (tests put a fixed one here); null: the application window's.
using CursorClientSizeFn = bool (*)(float* width, float* height);
void SetCursorClientSizeSource(CursorClientSizeFn source);
