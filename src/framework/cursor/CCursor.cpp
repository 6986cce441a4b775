// Cursors.
#include "framework/cursor/CCursor.h"

#include "app/ClassFactory.h"
#include "app/contexts/CFController.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/support/ValueFilter.h"
#include "framework/cursor/CursorNodeTable.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkWindow.h"
#include "platform/plWindow.h"

namespace
{
CursorClientSizeFn g_clientSize = nullptr;

bool ccClientSize(float* width, float* height)
{
    if (g_clientSize)
        return g_clientSize(width, height);
    const qkWindowState* window = qkGetWindowState();
    plRect rect;
    // Fails when there is no window state, no window, or the client rectangle cannot be read.
    if (!window || !window->window || !plWindowGetClientRect(window->window, &rect))
        return false;
    *width = float(rect.right - rect.left);
    *height = float(rect.bottom - rect.top);
    return true;
}

float ccClamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace

void SetCursorClientSizeSource(CursorClientSizeFn source)
{
    g_clientSize = source;
}

float CCursor::GetPositionComponent(int32_t)
{
    return 0.0f;
}
void CCursor::GetPosition2(float* out)
{
    out[0] = out[1] = 0.0f;
}
void CCursor::GetPosition4(float* out)
{
    // The base cursor reports the homogeneous point (0, 0, 0, 1).
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}
float CCursor::GetPreviousComponent(int32_t)
{
    return 0.0f;
}
void CCursor::GetPrevious2(float* out)
{
    GetPosition2(out);
}
void CCursor::GetPrevious4(float* out)
{
    // This qualified call always gives the base values, even in a subclass that overrides
    // GetPosition4 but not GetPrevious4.
    CCursor::GetPosition4(out);
}
float CCursor::GetChannelValue(int32_t, int32_t)
{
    return 0.0f;
}
uint32_t CCursor::GetChannelEdge(int32_t)
{
    return 0;
}

float CCursorUser::GetPositionComponent(int32_t i)
{
    // An index outside 0 to 3 gives 0.
    return i >= 0 && i < 4 ? current[i] : 0.0f;
}
void CCursorUser::GetPosition2(float* out)
{
    out[0] = current[0];
    out[1] = current[1];
}
void CCursorUser::GetPosition4(float* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = current[i];
}
float CCursorUser::GetPreviousComponent(int32_t i)
{
    return i >= 0 && i < 4 ? previous[i] : 0.0f;
}
void CCursorUser::GetPrevious2(float* out)
{
    out[0] = previous[0];
    out[1] = previous[1];
}
void CCursorUser::GetPrevious4(float* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = previous[i];
}
float CCursorUser::GetChannelValue(int32_t channel, int32_t normalise)
{
    // A null source or an absent channel reads as 0.
    const InputChannel* c = source ? source->ChannelAt(channel) : nullptr;
    if (!c)
        return 0.0f;
    // For example, value 50 with range 200 gives 0.25 when normalise is 1; a zero range gives 0,
    // and any other normalise value returns the raw value.
    if (normalise == 1)
        return c->range ? float(c->value) / float(c->range) : 0.0f;
    return float(c->value);
}
uint32_t CCursorUser::GetChannelEdge(int32_t channel)
{
    const InputChannel* c = source ? source->ChannelAt(channel) : nullptr;
    return c ? c->edge : 0;
}

void CCursorUser::Update()
{
    float width = 0.0f, height = 0.0f;
    // Without a usable client size the cursor keeps both its current and previous positions.
    if (!ccClientSize(&width, &height) || width <= 0.0f || height <= 0.0f)
        return;
    // The menus are drawn on the largest rectangle of the authored screen's aspect centred in the client
    // (bars beside or above it): the pointer is measured from its centre, y upwards, in units of half its
    // size, so that the cursor and the regions it hits line up with what is drawn.
    int32_t shown[4];
    KeptAspectRectangle(int32_t(width), int32_t(height), int32_t(kVirtualScreenWidth), int32_t(kVirtualScreenHeight),
                        shown);
    // Each cursor index owns six channels, and x and y are offsets 3 and 4; index 1, for example,
    // reads channels 9 and 10.
    const float x = GetChannelValue(index * 6 + 3, 0) - width * 0.5f;
    const float y = height * 0.5f - GetChannelValue(index * 6 + 4, 0);
    // For example, in a 1920 by 1080 client showing a 1920 by 1080 rectangle, a pointer at (1440,
    // 270) gives x 480 and y 270, which makes (0.5, 0.5).
    float position[2] = {x / (float(shown[2]) * 0.5f), y / (float(shown[3]) * 0.5f)};
    for (int axis = 0; axis < 2; ++axis)
        if (filters[axis])
            position[axis] = filters[axis]->Filter(position[axis], true);
    // The previous position moves only on frames that compute a new one.
    previous[0] = current[0];
    previous[1] = current[1];
    current[0] = ccClamp(position[0], bounds.minX, bounds.maxX);
    current[1] = ccClamp(position[1], bounds.minY, bounds.maxY);
    timer.Start(true);
    cursorFlags |= 0x3;
    state |= CURSOR_SHOWN;
}

void RegisterCursorClasses()
{
    // CreateFrameworkCursor looks the factory up by the hash of this same name, so the two strings
    // must match.
    RegisterRefCountedFactory("tarsktech::framework::cursor::CCursor", alignof(CCursorUser), true, 0,
                              sizeof(CCursorUser), FactoryCreateOf<CCursorUser>,
                              FactoryPlacementOf<CCursorUser>);
    RegisterRefCountedFactory("CCursor", alignof(CCursor), true, 0, sizeof(CCursor), FactoryCreateOf<CCursor>,
                              FactoryPlacementOf<CCursor>);
    RegisterRefCountedFactory("CCursorNull", alignof(CCursorNull), true, 0, sizeof(CCursorNull),
                              FactoryCreateOf<CCursorNull>, FactoryPlacementOf<CCursorNull>);
    RegisterCursorNodeClasses();
}

CCursor* CreateFrameworkCursor()
{
    const ClassFactoryEntry* entry =
        FindRefCountedFactory(qkNameHash("tarsktech::framework::cursor::CCursor"));
    if (!entry || !entry->create)
        return nullptr;
    // The factory returns untyped memory holding a CCursorUser. Casting through that type first
    // gives the correct CCursor base pointer, because CCursorUser also derives from Updatable.
    return static_cast<CCursor*>(static_cast<CCursorUser*>(entry->create(0, 0, nullptr, entry)));
}
