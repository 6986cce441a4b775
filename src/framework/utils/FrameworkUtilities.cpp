// Screen-space conversions, the stopwatch, node references and the build-date texts.
#include "framework/utils/FrameworkUtilities.h"

#include <cstdio>
#include <cstring>

#include "app/managers/DisplayManager.h"
#include "kernel/qkTimer.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "world/BehaviourBlock.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"

namespace
{
// A width or height of 0 stands for the virtual screen's own size, so callers can pass 0 to get
// the default.
float FuWidth(float w)
{
    return w != 0.0f ? w : kVirtualScreenWidth;
}
float FuHeight(float h)
{
    return h != 0.0f ? h : kVirtualScreenHeight;
}
} // namespace

void ScreenPixelsToVirtual(Vec2f* v, float width, float height)
{
    const DisplayManager* display = GetDisplayManager();
    if (!display || !display->width || !display->height)
        return; // no display size to convert from
    // Example: x 960 on a 1920-pixel display with width 0 becomes half of kVirtualScreenWidth.
    v->x = v->x / float(display->width) * FuWidth(width);
    v->y = v->y / float(display->height) * FuHeight(height);
}

void VirtualToNormalised(Vec2f* v, float width, float height)
{
    // The division by half the width maps the range -width/2..width/2 onto -1..1. Example: width
    // 640 and x 320 give 1.
    v->x = v->x / (FuWidth(width) / 2.0f);
    v->y = v->y / (FuHeight(height) / 2.0f);
}

void VirtualToNormalisedCopy(Vec2f* dst, const Vec2f& src, float width, float height)
{
    *dst = src;
    VirtualToNormalised(dst, width, height);
}

void NormalisedToVirtual(Vec2f* v, float width, float height)
{
    // This is the inverse of VirtualToNormalised for the same width and height.
    v->x = v->x * FuWidth(width) / 2.0f;
    v->y = v->y * FuHeight(height) / 2.0f;
}

void Stopwatch::Reset()
{
    startTicks = getTicks ? getTicks() : qkGetTicks();
}

void Stopwatch::Start(bool restart)
{
    if (restart)
        Reset();
    // Starting a paused watch resets the start ticks, so Pause does not keep the elapsed time
    // across a later Start.
    if (!IsRunning())
    {
        flags |= 0x2;
        Reset();
    }
}

void Stopwatch::Pause()
{
    flags &= ~0x2;
}

float Stopwatch::ElapsedSeconds() const
{
    // A paused watch reports 0 rather than the time it had reached before the pause.
    if (!IsRunning())
        return 0.0f;
    const uint64_t now = getTicks ? getTicks() : qkGetTicks();
    return qkTicksToMilliseconds(qkTicksDiff(startTicks, now)) * 0.001f;
}

void Stopwatch::ElapsedHoursMinutesSeconds(int32_t* hours, int32_t* minutes, int32_t* seconds) const
{
    SplitSeconds(ElapsedSeconds(), hours, minutes, seconds);
}

void SplitSeconds(float elapsed, int32_t* hours, int32_t* minutes, int32_t* seconds)
{
    // Negative and NaN times give 0. Example: 3725.9 seconds truncate to 3725, which gives 1 hour,
    // 2 minutes and 5 seconds.
    const int32_t s = elapsed > 0.0f ? int32_t(elapsed) : 0;
    *hours = s / 3600;
    *minutes = (s / 60) % 60;
    *seconds = s % 60;
}

uint32_t PackNodeReferenceHandle(uint8_t pool, uint8_t slot, uint16_t serial)
{
    // The pool goes in bits 0-7, the slot in bits 8-15, and only the low byte of the serial in
    // bits 16-23. Example: pool 2, slot 5 and serial 0x0107 give 0x00070502.
    return uint32_t(pool) | uint32_t(slot) << 8 | uint32_t(serial & 0xFF) << 16;
}

void SetNodeReference(NodeReference* reference, CFWorldNode* node)
{
    if (!reference)
        return;
    reference->searchMode = 0;
    // A null node, or one without data, is stored as name hash 0 and kNoNodeHandle.
    if (!node || !node->data)
    {
        reference->nameHash = 0;
        reference->handle = kNoNodeHandle;
        return;
    }
    reference->nameHash = node->NameHash();
    reference->handle = PackNodeReferenceHandle(node->page, node->slot, node->serial);
}

CFBehaviour* GetAncestorPageBehaviour(CFWorldNode* node, uint32_t typeHash, int32_t exact)
{
    CFWorldNode* page = node ? CFWorldNode::FindAncestorByClass(node, typeHash, exact) : nullptr;
    return page ? BehaviourBlock::GetByKind(page, 24) : nullptr;
}

CFBehaviour* GetOwningMenuPage(CFBehaviour* behaviour)
{
    // The hash is computed once, on the first call.
    static const uint32_t kMenuPage = qkNameHash("Framework_MenuPage");
    return behaviour ? GetAncestorPageBehaviour(behaviour->node, kMenuPage, 0) : nullptr;
}

const char* NameOrNull(const void* object, const char* name)
{
    return object ? name : "NULL";
}

int32_t BuildDateMonth(const char* date)
{
    static const char* const kMonths[12] = {"Jan",  "Feb", "Mar", "Apr", "May", "June",
                                            "July", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Only the first three characters are compared, so the June and July entries match Jun and
    // Jul. Text shorter than three characters, or an unknown month, gives 13.
    if (!date || strnlen(date, 3) < 3)
        return 13;
    for (int32_t i = 0; i < 12; ++i)
        if (strncmp(kMonths[i], date, 3) == 0)
            return i + 1;
    return 13;
}

int32_t BuildDateDay(const char* date)
{
    if (!date || strnlen(date, 6) < 6)
        return 0;
    int32_t day = 0;
    // Characters 4 and 5 hold the day. Non-digits are skipped, so a space before a single digit
    // gives that digit alone.
    for (int i = 4; i < 6; ++i)
        if (date[i] >= '0' && date[i] <= '9')
            day = day * 10 + (date[i] - '0');
    return day;
}

char* FormatBuildNumber(char* out, size_t size, const void*, int32_t a, int32_t b, const char* date)
{
    if (out && size)
        snprintf(out, size, "%02d%02d.%02d.%04d", int(BuildDateMonth(date)), int(BuildDateDay(date)), int(b),
                 int(a));
    return out;
}

char* FormatBuildVersion(char* out, size_t size, const void*, int32_t a, int32_t, const char* date)
{
    int32_t year = 0;
    const size_t n = date ? strnlen(date, 64) : 0;
    // The year comes from the last two characters of the date only when both are digits; otherwise
    // it is 0. A null date with a 45 gives 00.13.00.0045.
    if (n >= 2 && date[n - 2] >= '0' && date[n - 2] <= '9' && date[n - 1] >= '0' && date[n - 1] <= '9')
        year = (date[n - 2] - '0') * 10 + (date[n - 1] - '0');
    if (out && size)
        snprintf(out, size, "%02d.%02d.%02d.%04d", int(year), int(BuildDateMonth(date)),
                 int(BuildDateDay(date)), int(a));
    return out;
}
